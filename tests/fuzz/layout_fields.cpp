// Layout components' scene fields from arbitrary bytes: a group of each kind, a fitter and size
// hints read them, over a handful of children whose hints read them too; a rebuild and the
// registry's run end, every size a linear group sets is at least 0 or not a number, and the groups'
// own sizes keep preferred >= minimum.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/core/outside_json.h"
#include "platform/ui/ui.h"
#include "tests/fuzz/silent_log.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
bool NotNegative(float v) { return std::isnan(v) || v >= 0; }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vd_fuzz::SilenceLog();
  vd::ui::RegisterComponentTypes();
  vd::ui::RegisterLayoutTypes();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vd::OutsideJson read = vd::ParseOutsideJson(std::string_view(reinterpret_cast<const char*>(data), size), "");
  if (!read.parsed() || !read.value.is_object()) return 0;
  const nlohmann::json& fields = read.value;
  vd::Engine::Reset();
  vd::Screen::SetResolution(320, 240);
  vd::SceneObject* canvas = vd::SceneObject::Create("Canvas");
  canvas->AddComponent<vd::ui::Canvas>();
  const char* groups[] = {"vd.UI.HorizontalLayout", "vd.UI.VerticalLayout", "vd.UI.GridLayout"};
  for (const char* type : groups) {
    vd::SceneObject* go = vd::SceneObject::Create("Group");
    go->transform()->SetParent(canvas->transform(), false);
    Check(vd::ComponentTypes::Create("vd.RectTransform", *go, fields) != nullptr);
    Check(vd::ComponentTypes::Create(type, *go, fields) != nullptr);
    Check(vd::ComponentTypes::Create("vd.UI.SizeToContent", *go, fields) != nullptr);
    for (int i = 0; i < 5; ++i) {
      vd::SceneObject* child = vd::SceneObject::Create("Child");
      child->transform()->SetParent(go->transform(), false);
      Check(vd::ComponentTypes::Create("vd.RectTransform", *child, fields) != nullptr);
      if (i % 2 == 0) Check(vd::ComponentTypes::Create("vd.UI.LayoutSizes", *child, fields) != nullptr);
    }
    auto* rt = go->GetComponent<vd::ui::RectTransform>();
    vd::ui::ForceRebuildLayoutImmediate(rt);
    for (int axis = 0; axis < 2; ++axis) {
      const vd::ui::AxisSizes s = vd::ui::LayoutSizesOf(rt, axis);
      Check(std::isnan(s.min) || std::isnan(s.preferred) || s.preferred >= s.min);
    }
    if (std::string_view(type) != "vd.UI.GridLayout") {
      const auto* group = go->GetComponent<vd::ui::LinearLayout>();
      const bool controls[2] = {group->childControlWidth(), group->childControlHeight()};
      for (vd::Transform* t : go->transform()->children()) {
        if (t->sceneObject()->GetComponent<vd::ui::LayoutSizes>()) continue;  // may ignore layout
        const vd::Vector2 d = t->sceneObject()->GetComponent<vd::ui::RectTransform>()->sizeDelta();
        if (controls[0]) Check(NotNegative(d.x));
        if (controls[1]) Check(NotNegative(d.y));
      }
    }
  }
  vd::ui::RunLayoutRebuilds();
  vd::Engine::Get().StepFrame(1 / 60.0f);
  return 0;
}

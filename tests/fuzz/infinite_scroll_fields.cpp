// An infinite scroll list's scene fields from arbitrary bytes, then a refill and a few coasting
// frames: whatever the fields hold, the enumerations stay within their values, the numbers read
// are finite, the children stay the cells itemTypeStart .. itemTypeEnd - 1, and the content's
// position stays finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/core/outside_json.h"
#include "platform/ui/ui.h"
#include "presentation/infinite_scroll.h"
#include "presentation/infinite_scroll_controls.h"
#include "tests/fuzz/silent_log.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}

// Hands out cells of one fixed size whatever index is asked for. At 40 high, five of them fill the
// 200-high list built below.
struct Cells : InfiniteScrollTemplateSource {
  vd::SceneObject* GetObject(int32_t) override {
    vd::SceneObject* go = vd::SceneObject::Create("Cell");
    vd::ui::RectTransform::Of(go)->SetSizeDelta({40, 40});
    go->AddComponent<vd::ui::LayoutSizes>()->SetPreferredHeight(40);
    return go;
  }
  // Nothing is pooled: a returned cell is destroyed, and the next GetObject builds a new one.
  void ReturnObject(vd::Transform* t) override { vd::Object::Destroy(t->sceneObject()); }
};
}  // namespace

// Runs once, before any input, because the list is created by its type name and that name has to
// be registered first.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vd_fuzz::SilenceLog();
  vd::ui::RegisterComponentTypes();
  vd::ui::RegisterLayoutTypes();
  RegisterInfiniteScrollTypes();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vd::OutsideJson read = vd::ParseOutsideJson(std::string_view(reinterpret_cast<const char*>(data), size), "");
  if (!read.parsed() || !read.value.is_object()) return 0;
  vd::Engine::Reset();
  vd::SceneObject* go = vd::SceneObject::Create("List");
  vd::ui::RectTransform::Of(go)->SetSizeDelta({200, 200});
  vd::SceneObject* content = vd::SceneObject::Create("Content");
  content->transform()->SetParent(go->transform(), false);
  auto* rt = vd::ui::RectTransform::Of(content);
  // Both anchors lie on the parent's top edge and the pivot is top centre, so the content spans
  // the list's width and grows downwards as cells are added.
  rt->SetAnchorMin({0, 1});
  rt->SetAnchorMax({1, 1});
  rt->SetPivot({0.5f, 1});
  content->AddComponent<vd::ui::VerticalLayout>()->SetChildForceExpandHeight(false);
  content->AddComponent<vd::ui::SizeToContent>()->SetVerticalFit(vd::ui::SizeToContent::Fit::PreferredSize);
  nlohmann::json fields = read.value;
  // Overrides whatever the input gave for this field, since the checks at the end dereference
  // m_Content. The object of that name already exists at this point.
  fields["m_Content"] = "Content";
  auto* list = dynamic_cast<InfiniteScroll*>(vd::ComponentTypes::Create("vd.UI.InfiniteVerticalScroll", *go, fields));
  Check(list != nullptr);
  // The enumerations come from input numbers, so each is checked as an integer: only 0, 1 and 2
  // pass.
  Check(static_cast<int>(list->m_MovementType) >= 0 && static_cast<int>(list->m_MovementType) < 3);
  Check(static_cast<int>(list->m_HorizontalScrollbarVisibility) >= 0 && static_cast<int>(list->m_HorizontalScrollbarVisibility) < 3);
  Check(static_cast<int>(list->m_VerticalScrollbarVisibility) >= 0 && static_cast<int>(list->m_VerticalScrollbarVisibility) < 3);
  for (float v : {list->threshold, list->m_Elasticity, list->m_DecelerationRate, list->m_ScrollSensitivity,
                  list->m_HorizontalScrollbarSpacing, list->m_VerticalScrollbarSpacing})
    Check(std::isfinite(v));
  // Keep the work of one input small: the count only decides finite or endless here.
  list->totalCount = list->totalCount < 0 ? -1 : list->totalCount % 50;
  // The source has to be in place before RefillCells, which needs it to obtain cells.
  list->templateSource = std::make_shared<Cells>();
  list->RefillCells(0);
  // Before any slowing, 3000 units a second at 1/30 s a frame is 100 units, or two and a half
  // cells, so coasting can carry cells past the list's edges.
  list->SetVelocity({0, 3000});
  for (int i = 0; i < 4; ++i) vd::Engine::Get().StepFrame(1 / 30.0f);
  // The range is half open: a start of 3 and an end of 8 mean five children. A cell given back
  // must therefore no longer count as a child here.
  Check(list->m_Content->transform()->childCount() == list->itemTypeEnd - list->itemTypeStart);
  Check(std::isfinite(list->m_Content->anchoredPosition().x) && std::isfinite(list->m_Content->anchoredPosition().y));
  vd::Engine::Reset();
  return 0;
}

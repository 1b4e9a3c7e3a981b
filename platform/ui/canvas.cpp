#include "platform/ui/canvas.h"

#include <algorithm>

#include "platform/core/fields.h"

namespace vd::ui {

namespace {
// Enabled canvases in order of enabling.
std::vector<Ref<Canvas>>& Enabled() {
  static std::vector<Ref<Canvas>> list;
  return list;
}
}  // namespace

void Canvas::ReadFields(const FieldReader& f) { sortingOrder_ = f.Int("sortingOrder", sortingOrder_); }

void Canvas::OnEnable() { Enabled().push_back(this); }

void Canvas::OnDisable() {
  std::erase_if(Enabled(), [this](const Ref<Canvas>& c) { return !c || c.get() == this; });
}

bool Canvas::isRootCanvas() const { return rootCanvas() == this; }

Canvas* Canvas::rootCanvas() const {
  const Canvas* root = this;
  if (!sceneObject()) return const_cast<Canvas*>(root);
  for (Transform* t = transform()->parent(); t; t = t->parent())
    if (auto* c = t->sceneObject()->GetComponent<Canvas>()) root = c;
  return const_cast<Canvas*>(root);
}

std::vector<Canvas*> Canvas::RootCanvasesFrontToBack() {
  std::vector<Canvas*> out;
  for (const Ref<Canvas>& ref : Enabled())
    if (Canvas* c = ref.get(); c && c->isActiveAndEnabled() && c->isRootCanvas()) out.push_back(c);
  // Later-enabled first, then a stable sort by order, higher first.
  std::reverse(out.begin(), out.end());
  std::stable_sort(out.begin(), out.end(), [](const Canvas* a, const Canvas* b) { return a->sortingOrder() > b->sortingOrder(); });
  return out;
}

}  // namespace vd::ui

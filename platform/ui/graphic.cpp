#include "platform/ui/graphic.h"

#include "platform/core/fields.h"
#include "platform/ui/canvas.h"
#include "platform/ui/rect_transform.h"

namespace vd::ui {

void Graphic::ReadFields(const FieldReader& f) {
  color_ = f.Col("color", color_);
  raycastTarget_ = f.Bool("raycastTarget", raycastTarget_);
}

void Graphic::Awake() { RectTransform::Of(sceneObject()); }

RectTransform* Graphic::rectTransform() const { return RectTransform::Of(sceneObject()); }

Canvas* Graphic::canvas() const { return sceneObject() ? sceneObject()->GetComponentInParent<Canvas>() : nullptr; }

void Image::ReadFields(const FieldReader& f) {
  Graphic::ReadFields(f);
  spritePath_ = f.String("sprite", spritePath_);
}

void Text::ReadFields(const FieldReader& f) {
  Graphic::ReadFields(f);
  text_ = f.String("text", text_);
  fontSize_ = f.Int("fontSize", fontSize_);
  int a = f.Int("alignment", static_cast<int>(alignment_));
  if (a >= 0 && a <= 8) alignment_ = static_cast<TextAnchor>(a);
}

}  // namespace vd::ui

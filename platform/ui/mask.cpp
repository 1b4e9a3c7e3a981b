#include "platform/ui/mask.h"

#include <algorithm>
#include <cmath>

#include "platform/core/fields.h"

namespace vd::ui {

void Mask::ReadFields(const FieldReader& f) { showMaskGraphic_ = f.Bool("showMaskGraphic", showMaskGraphic_); }

void CanvasGroup::ReadFields(const FieldReader& f) {
  SetAlpha(f.Float("alpha", alpha_));
  interactable_ = f.Bool("interactable", interactable_);
  blocksRaycasts_ = f.Bool("blocksRaycasts", blocksRaycasts_);
  ignoreParentGroups_ = f.Bool("ignoreParentGroups", ignoreParentGroups_);
}

void CanvasGroup::SetAlpha(float a) { alpha_ = std::isnan(a) ? 0.0f : std::clamp(a, 0.0f, 1.0f); }

}  // namespace vd::ui

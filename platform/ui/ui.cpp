/*
 * Fills the component registry with the names scene files use, and opens one method to scene-set
 * listeners.
 */
#include "platform/ui/ui.h"

#include "platform/core/fields.h"

namespace vd::ui {

void RegisterComponentTypes() {
  ComponentTypes::Register<RectTransform>("vd.RectTransform");
  ComponentTypes::Register<Canvas>("vd.Canvas");
  ComponentTypes::Register<Image>("vd.UI.Image");
  ComponentTypes::Register<Text>("vd.UI.Text");
  ComponentTypes::Register<RawImage>("vd.UI.RawImage");
  ComponentTypes::Register<Mask>("vd.UI.Mask");
  ComponentTypes::Register<RectMask2D>("vd.UI.RectMask2D");
  ComponentTypes::Register<CanvasGroup>("vd.CanvasGroup");
  ComponentTypes::Register<Button>("vd.UI.Button");
  ComponentTypes::Register<Slider>("vd.UI.Slider");
  ComponentTypes::Register<Toggle>("vd.UI.Toggle");
  ComponentTypes::Register<InputField>("vd.UI.InputField");
  // Naming both template arguments selects the one-argument overload, which reads the bool from
  // the listener's json. TargetOn maps this type name to the object itself.
  PersistentMethods::Register<SceneObject, bool>("vd.SceneObject", "SetActive", &SceneObject::SetActive);
}

}  // namespace vd::ui

#include "platform/ui/ui.h"

#include "platform/core/fields.h"

namespace vd::ui {

void RegisterComponentTypes() {
  ComponentTypes::Register<RectTransform>("UnityEngine.RectTransform");
  ComponentTypes::Register<Canvas>("UnityEngine.Canvas");
  ComponentTypes::Register<Image>("UnityEngine.UI.Image");
  ComponentTypes::Register<Text>("UnityEngine.UI.Text");
  ComponentTypes::Register<Button>("UnityEngine.UI.Button");
  ComponentTypes::Register<Slider>("UnityEngine.UI.Slider");
  ComponentTypes::Register<InputField>("UnityEngine.UI.InputField");
  PersistentMethods::Register<GameObject, bool>("UnityEngine.GameObject", "SetActive", &GameObject::SetActive);
}

}  // namespace vd::ui

#pragma once
// Object references in scene files, written as paths.
//
// A scene file cannot hold pointers, so a field that refers to another object of the scene (a
// slider's fill rectangle, the target of a button's scene-set listener) holds a path:
//   ""  or "."        the object that carries the component
//   "Fill"            a child by name; "Fill Area/Fill" walks down several levels
//   "../TipPanel"     ".." steps to the parent, so siblings and cousins are reachable
//   "/UIRoot/Panel"   a leading "/" starts at a root object of the same scene
// Names match exactly, the first child of that name wins, inactive objects are included.
// Paths are resolved when they are used, so they may name objects built after the component.
#include <string_view>

#include "platform/core/scene.h"

namespace vd::ui {

// The object at `path` seen from `from`; null when `from` is null or nothing matches.
SceneObject* ResolvePath(const Transform* from, std::string_view path);

// The first component of type T on the object at `path`; null when there is none.
template <class T>
T* ResolveComponent(const Transform* from, std::string_view path) {
  SceneObject* go = ResolvePath(from, path);
  return go ? go->GetComponent<T>() : nullptr;
}

}  // namespace vd::ui

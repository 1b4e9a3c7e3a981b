#pragma once
// Serialized fields of components and data assets (scene files, templates), and the registry of
// named component types through which scene files and templates create components.
//
// A component type is registered explicitly under its full dotted name
// (ComponentTypes::Register<vandorill::GameMain>("vandorill.GameMain")); an unknown type in a scene
// file is logged and skipped.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/math.h"
#include "platform/core/scene.h"

namespace vd {

class FieldReader {
 public:
  explicit FieldReader(const nlohmann::json& j) : j_(j) {}
  bool Has(std::string_view key) const { return j_.is_object() && j_.contains(key); }
  const nlohmann::json& json() const { return j_; }
  // The value of a field, or the fallback when it is missing or of another type.
  bool Bool(std::string_view key, bool fallback = false) const;
  int Int(std::string_view key, int fallback = 0) const;
  float Float(std::string_view key, float fallback = 0) const;
  std::string String(std::string_view key, std::string fallback = {}) const;
  Vector2 Vec2(std::string_view key, Vector2 fallback = {}) const;
  Vector3 Vec3(std::string_view key, Vector3 fallback = {}) const;
  Color Col(std::string_view key, Color fallback = {}) const;
  // A nested object or array (null json when missing).
  const nlohmann::json& Raw(std::string_view key) const;

 private:
  const nlohmann::json& j_;
};

class ComponentTypes {
 public:
  using Factory = std::function<Component*(SceneObject&, const FieldReader&)>;
  template <class T>
  static void Register(std::string name) {
    RegisterFactory(std::move(name), [](SceneObject& go, const FieldReader& f) -> Component* {
      return go.Attach(std::make_unique<T>(), HookMaskOf<T>(), &f);
    });
  }
  static void RegisterFactory(std::string name, Factory factory);
  static bool Has(std::string_view name);
  // Adds a component of the named type to the object; null (and a log line) for an unknown name.
  static Component* Create(std::string_view name, SceneObject& go, const nlohmann::json& fields);
};

}  // namespace vd

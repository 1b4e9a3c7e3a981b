#pragma once
// Shader property ids, material values by id, and global values and keywords.
//
// Rules:
// - PropertyId(name) gives every property name one int for the life of the process (the same name
//   always gives the same id; ids count from 1, 0 is never handed out). PropertyName(id) turns it back
//   ("" for an id never handed out).
// - Materials keep their values by name; the by-id forms here go through the name table.
// - Look-ups (Find*) read the material first, then the globals, then the fallback. A keyword is on
//   when the material or the globals enable it.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/assets/asset_types.h"

namespace vd::render {

int PropertyId(std::string_view name);
const std::string& PropertyName(int id);

// Material values by id.
void SetFloat(Material& m, int id, float v);
void SetColor(Material& m, int id, Color c);
void SetVector(Material& m, int id, Vector4 v);
void SetTexture(Material& m, int id, std::shared_ptr<Texture2D> t);
float GetFloat(const Material& m, int id);
Color GetColor(const Material& m, int id);
Vector4 GetVector(const Material& m, int id);
std::shared_ptr<Texture2D> GetTexture(const Material& m, int id);
bool HasProperty(const Material& m, int id);

// Values and keywords every material sees when it has none of its own.
class GlobalProperties {
 public:
  static void SetFloat(int id, float v);
  static void SetColor(int id, Color c);
  static void SetVector(int id, Vector4 v);
  static void SetTexture(int id, std::shared_ptr<Texture2D> t);
  static void SetFloat(std::string_view name, float v) { SetFloat(PropertyId(name), v); }
  static void SetColor(std::string_view name, Color c) { SetColor(PropertyId(name), c); }
  static void SetVector(std::string_view name, Vector4 v) { SetVector(PropertyId(name), v); }
  static void SetTexture(std::string_view name, std::shared_ptr<Texture2D> t) { SetTexture(PropertyId(name), std::move(t)); }
  static std::optional<float> Float(int id);
  static std::optional<Color> ColorValue(int id);
  static std::optional<Vector4> Vector(int id);
  static std::shared_ptr<Texture2D> Texture(int id);

  static void EnableKeyword(std::string_view keyword);
  static void DisableKeyword(std::string_view keyword);
  static bool IsKeywordEnabled(std::string_view keyword);
  // Forgets every global value and keyword (tests).
  static void Clear();
};

// Material first, then global, then the fallback. A null material reads the globals only.
float FindFloat(const Material* m, int id, float fallback = 0);
Color FindColor(const Material* m, int id, Color fallback = Color::white());
Vector4 FindVector(const Material* m, int id, Vector4 fallback = {});
// Raw pointer for the duration of a draw; none when neither has a live texture.
const Texture2D* FindTexture(const Material* m, int id);
bool KeywordOn(const Material* m, std::string_view keyword);

}  // namespace vd::render

/*
 * Maps shader property names to small integer ids and finds values by id in a material or in
 * process-wide tables. PropertyId hands out the ids; the by-id material functions turn an id back
 * into its name, while the global maps are keyed by the id itself. The Find functions join the
 * two, reading the material's own map first and going on to the globals when it has no entry.
 * Names and globals live in separate function-local statics, so clearing the globals leaves the
 * ids valid.
 */
#include "platform/render/properties.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace vd::render {
namespace {

// An id is the index of its name in names. Slot 0 is filled from the start, so the first name
// added gets id 1.
struct NameTable {
  std::unordered_map<std::string, int> ids;
  std::vector<std::string> names{""};
};
NameTable& Names() {
  static NameTable t;
  return t;
}

struct Globals {
  std::unordered_map<int, float> floats;
  std::unordered_map<int, Color> colors;
  std::unordered_map<int, Vector4> vectors;
  std::unordered_map<int, std::shared_ptr<Texture2D>> textures;
  std::vector<std::string> keywords;
};
Globals& G() {
  static Globals g;
  return g;
}

template <class M>
auto FindIn(const M& map, int id) -> const typename M::mapped_type* {
  auto it = map.find(id);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

int PropertyId(std::string_view name) {
  auto& t = Names();
  std::string key(name);
  if (auto it = t.ids.find(key); it != t.ids.end()) return it->second;
  int id = static_cast<int>(t.names.size());
  // The key is copied into names before it is moved into ids; the other order would store a
  // moved-from string.
  t.names.push_back(key);
  t.ids.emplace(std::move(key), id);
  return id;
}

const std::string& PropertyName(int id) {
  auto& t = Names();
  // The reference points into the names vector, so use it before the next PropertyId call, which
  // may add a name and move the strings.
  return id > 0 && id < static_cast<int>(t.names.size()) ? t.names[id] : t.names[0];
}

void SetFloat(Material& m, int id, float v) { m.SetFloat(PropertyName(id), v); }
void SetColor(Material& m, int id, Color c) { m.SetColor(PropertyName(id), c); }
void SetVector(Material& m, int id, Vector4 v) { m.SetVector(PropertyName(id), v); }
void SetTexture(Material& m, int id, std::shared_ptr<Texture2D> t) { m.SetTexture(PropertyName(id), std::move(t)); }
float GetFloat(const Material& m, int id) { return m.GetFloat(PropertyName(id)); }
Color GetColor(const Material& m, int id) { return m.GetColor(PropertyName(id)); }
Vector4 GetVector(const Material& m, int id) { return m.GetVector(PropertyName(id)); }
std::shared_ptr<Texture2D> GetTexture(const Material& m, int id) { return m.GetTexture(PropertyName(id)); }
bool HasProperty(const Material& m, int id) { return m.HasProperty(PropertyName(id)); }

void GlobalProperties::SetFloat(int id, float v) { G().floats[id] = v; }
void GlobalProperties::SetColor(int id, Color c) { G().colors[id] = c; }
void GlobalProperties::SetVector(int id, Vector4 v) { G().vectors[id] = v; }
void GlobalProperties::SetTexture(int id, std::shared_ptr<Texture2D> t) { G().textures[id] = std::move(t); }
std::optional<float> GlobalProperties::Float(int id) {
  if (auto* v = FindIn(G().floats, id)) return *v;
  return std::nullopt;
}
std::optional<Color> GlobalProperties::ColorValue(int id) {
  if (auto* v = FindIn(G().colors, id)) return *v;
  return std::nullopt;
}
std::optional<Vector4> GlobalProperties::Vector(int id) {
  if (auto* v = FindIn(G().vectors, id)) return *v;
  return std::nullopt;
}
std::shared_ptr<Texture2D> GlobalProperties::Texture(int id) {
  auto* v = FindIn(G().textures, id);
  return v && *v && !(*v)->IsDestroyed() ? *v : nullptr;
}
void GlobalProperties::EnableKeyword(std::string_view keyword) {
  // Enabling is not counted: a second enable adds nothing, and one disable turns the keyword off.
  if (!IsKeywordEnabled(keyword)) G().keywords.emplace_back(keyword);
}
void GlobalProperties::DisableKeyword(std::string_view keyword) {
  std::erase_if(G().keywords, [&](const std::string& k) { return k == keyword; });
}
bool GlobalProperties::IsKeywordEnabled(std::string_view keyword) {
  return std::find(G().keywords.begin(), G().keywords.end(), keyword) != G().keywords.end();
}
void GlobalProperties::Clear() { G() = Globals{}; }

float FindFloat(const Material* m, int id, float fallback) {
  if (m) {
    // Looks in the map itself, so a stored value of 0 still counts as set and hides the global
    // one.
    const auto& map = m->floats();
    if (auto it = map.find(PropertyName(id)); it != map.end()) return it->second;
  }
  return GlobalProperties::Float(id).value_or(fallback);
}
Color FindColor(const Material* m, int id, Color fallback) {
  if (m) {
    const auto& map = m->colors();
    if (auto it = map.find(PropertyName(id)); it != map.end()) return it->second;
  }
  return GlobalProperties::ColorValue(id).value_or(fallback);
}
Vector4 FindVector(const Material* m, int id, Vector4 fallback) {
  if (m) {
    const auto& map = m->vectors();
    if (auto it = map.find(PropertyName(id)); it != map.end()) return it->second;
  }
  return GlobalProperties::Vector(id).value_or(fallback);
}
const Texture2D* FindTexture(const Material* m, int id) {
  if (m) {
    const auto& map = m->textures();
    // A null or destroyed texture on the material counts as not set, so the global one shows
    // through.
    if (auto it = map.find(PropertyName(id)); it != map.end() && it->second && !it->second->IsDestroyed())
      return it->second.get();
  }
  // The temporary shared pointer ends with this statement; the texture lives on through the
  // globals' own reference, until that entry is replaced or cleared.
  return GlobalProperties::Texture(id).get();
}
bool KeywordOn(const Material* m, std::string_view keyword) {
  return (m && m->IsKeywordEnabled(keyword)) || GlobalProperties::IsKeywordEnabled(keyword);
}

}  // namespace vd::render

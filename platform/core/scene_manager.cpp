/*
 * Turns JSON object trees into live scene objects, either as a whole scene or as one tree added to
 * what is loaded. A load by name gets its JSON from the registered sources or a text resource;
 * ActivateScene then tears down the loaded scenes, builds the new one and calls the listeners. The
 * async load does the same lookup at once but queues the result in the engine's pendingLoads.
 * Scene loads and Instantiate both build through Batch, which holds back the components' waking.
 */
#include "platform/core/scene_manager.h"

#include <map>
#include <nlohmann/json.hpp>

#include "platform/core/engine_impl.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/core/outside_json.h"
#include "platform/core/resources.h"

namespace vd {

namespace {
Engine::Impl& E() { return Engine::Get().impl(); }
}  // namespace

// Scene file (JSON): {"name": "Start", "objects": [tree...]}, where a tree is
//   {"name": "UIRoot", "active": true, "tag": "Untagged", "layer": 5,
//    "position": [x,y,z], "rotation": [ex,ey,ez] (Euler degrees), "scale": [x,y,z],
//    "components": [{"type": "vandorill.GameMain", "enabled": true, "fields": {...}}],
//    "children": [tree...]}

namespace {
// Created on first use, so a source can be added even while other files' statics are still being
// initialised.
std::vector<SceneManager::Source>& Sources() {
  static std::vector<SceneManager::Source> s;
  return s;
}
std::map<int, std::function<void(Scene&)>>& LoadedListeners() {
  static std::map<int, std::function<void(Scene&)>> l;
  return l;
}
int g_nextListener = 1;

std::optional<nlohmann::json> FindScene(const std::string& name) {
  // The first source that answers wins, so a source can stand in for a scene file of the same
  // name.
  for (auto& src : Sources())
    if (auto j = src(name)) return j;
  auto text = Resources::Load<TextAsset>("Scenes/" + name);
  if (!text) return std::nullopt;
  // The nesting limit works out as 2 * (256 + 1) + 32 = 546 levels.
  OutsideJson parsed =
      ParseOutsideJson(text->text(), "[Scene] scene file \"" + name + "\"", SceneManager::kTreeJsonMaxDepth);
  if (parsed.fault == OutsideJsonFault::TooDeep) return std::nullopt;  // logged
  nlohmann::json j = std::move(parsed.value);
  if (j.is_discarded() || !j.is_object()) {
    Log::Error("[Scene] scene file \"" + name + "\" is not valid");
    return std::nullopt;
  }
  return j;
}

// Recurses once per tree level. A null result drops only that subtree: the caller's loop ignores
// it and goes on with the next sibling.
SceneObject* Build(const nlohmann::json& tree, Transform* parent, int depth) {
  if (!tree.is_object() || depth > SceneManager::kMaxTreeDepth) return nullptr;
  FieldReader f(tree);
  // Every member is read with its type checked: a file's member of another type takes the default.
  SceneObject* go = SceneObject::Create(f.String("name", "SceneObject"));
  // Keeping the world pose would be wasted work here, since the local values are all set from the
  // file just below.
  if (parent) go->transform()->SetParent(parent, false);
  Transform* t = go->transform();
  t->SetLocalPosition(f.Vec3("position"));
  t->SetLocalEulerAngles(f.Vec3("rotation"));
  t->SetLocalScale(f.Vec3("scale", Vector3::one()));
  go->set_tag(f.String("tag", "Untagged"));
  go->set_layer(f.Int("layer", 0));
  // Set before components and children are added, so they join an object that is already inactive.
  if (!f.Bool("active", true)) go->SetActive(false);
  const auto& comps = f.Raw("components");
  if (comps.is_array())
    for (const auto& c : comps) {
      if (!c.is_object() || !c.contains("type") || !c["type"].is_string()) continue;
      Component* made = ComponentTypes::Create(c["type"].get<std::string>(), *go, c.value("fields", nlohmann::json::object()));
      // The wake pass runs after Build, so the flag is already off by then. A missing or
      // non-boolean value changes nothing.
      if (made && c.contains("enabled") && c["enabled"].is_boolean() && !c["enabled"].get<bool>()) made->set_enabled(false);
    }
  const auto& children = f.Raw("children");
  if (children.is_array())
    for (const auto& ch : children) Build(ch, t, depth + 1);
  return go;
}

// Builds trees with awake deferred until the whole tree exists, then wakes in tree order.
template <class F>
void Batch(F&& build) {
  auto& e = E();
  // Only the outermost Batch wakes components; a nested one just builds and leaves its components
  // to the outer pass.
  bool outer = !e.batch;
  e.batch = true;
  build();
  if (!outer) return;
  e.batch = false;
  // The list is taken out and the flag cleared before any hook runs, because an Awake may itself
  // instantiate a tree and start a Batch of its own.
  auto pending = std::move(e.pendingAwake);
  e.pendingAwake.clear();
  for (Component* c : pending) {
    // An earlier hook in this loop may have destroyed or deactivated a later entry.
    if (c->IsDestroyed() || !c->sceneObject()->activeInHierarchy()) continue;
    detail::AwakeAndEnable(c);
  }
}
}  // namespace

void ActivateScene(const std::string& name, const nlohmann::json& data) {
  auto& e = E();
  // Unload every loaded scene but the one that survives loads.
  while (e.scenes.size() > 1) {
    // A copy, so that the loop does not walk the scene's own list while its roots are being
    // destroyed.
    auto roots = e.scenes.back()->roots();
    for (SceneObject* go : roots) Object::DestroyImmediate(go);
    e.scenes.back()->loaded_ = false;
    e.scenes.pop_back();
  }
  auto s = std::make_unique<Scene>();
  s->name_ = name;
  s->handle_ = e.nextSceneHandle++;
  s->loaded_ = true;
  e.scenes.push_back(std::move(s));
  // Must be set before the build, as SceneObject::Create puts new roots into the active scene.
  e.active = e.scenes.back().get();
  const auto& objects = data.contains("objects") ? data["objects"] : nlohmann::json::array();
  Batch([&] {
    if (objects.is_array())
      for (const auto& tree : objects) Build(tree, nullptr, 0);
  });
  Scene* scene = e.active;
  // Copied so that a listener may add another during the calls; the new one is first called at the
  // next load.
  auto listeners = LoadedListeners();
  for (auto& [_, fn] : listeners) fn(*scene);
}

void SceneManager::AddSource(Source source) { Sources().push_back(std::move(source)); }
void SceneManager::ClearSources() { Sources().clear(); }

bool SceneManager::LoadScene(const std::string& name) {
  auto data = FindScene(name);
  if (!data) {
    Log::Error("[Scene] Scene '" + name + "' couldn't be loaded: no scene source has it.");
    return false;
  }
  ActivateScene(name, *data);
  return true;
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(const std::string& name) {
  auto data = FindScene(name);
  if (!data) {
    Log::Error("[Scene] Scene '" + name + "' couldn't be loaded: no scene source has it.");
    return nullptr;
  }
  auto op = std::make_shared<AsyncOperation>();
  E().pendingLoads.push_back({name, std::make_shared<nlohmann::json>(std::move(*data)), op, E().frameCount});
  return op;
}

Scene* SceneManager::GetActiveScene() { return E().active; }

int SceneManager::AddSceneLoadedListener(std::function<void(Scene&)> listener) {
  int t = g_nextListener++;
  LoadedListeners()[t] = std::move(listener);
  return t;
}

// Null when the tree is not a JSON object. Called during another Batch, it returns an object whose
// components are not yet awake.
SceneObject* SceneManager::Instantiate(const nlohmann::json& objectTree, Transform* parent) {
  SceneObject* root = nullptr;
  Batch([&] { root = Build(objectTree, parent, 0); });
  return root;
}

}  // namespace vd

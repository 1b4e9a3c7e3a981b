// Time, application settings and notices, scenes and scene files, platform messages, fields.
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "platform/core/engine.h"
#include "platform/core/engine_impl.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/core/resources.h"

namespace vd {

namespace {
Engine::Impl& E() { return Engine::Get().impl(); }
}  // namespace

// ---------------------------------------------------------------- Time

float Time::time() { return static_cast<float>(E().inFixedStep ? E().fixedTime : E().time); }
double Time::timeAsDouble() { return E().inFixedStep ? E().fixedTime : E().time; }
float Time::deltaTime() { return E().inFixedStep ? E().fixedDeltaTime : E().deltaTime; }
float Time::unscaledTime() { return static_cast<float>(E().unscaledTime); }
double Time::unscaledTimeAsDouble() { return E().unscaledTime; }
float Time::unscaledDeltaTime() { return E().unscaledDeltaTime; }
double Time::realtimeSinceStartupAsDouble() {
  auto& e = E();
  if (Engine::Get().virtualClock()) return e.realTime;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - e.realStart).count();
}
float Time::realtimeSinceStartup() { return static_cast<float>(realtimeSinceStartupAsDouble()); }
float Time::timeScale() { return E().timeScale; }
void Time::SetTimeScale(float scale) { E().timeScale = std::max(0.0f, scale); }
int Time::frameCount() { return E().frameCount; }
float Time::fixedDeltaTime() { return E().fixedDeltaTime; }
void Time::SetFixedDeltaTime(float dt) {
  if (dt > 0) E().fixedDeltaTime = dt;
}
float Time::fixedTime() { return static_cast<float>(E().fixedTime); }
float Time::maximumDeltaTime() { return E().maximumDeltaTime; }

// ---------------------------------------------------------------- Application

namespace {
struct AppState {
  bool runInBackground = false;
  int targetFrameRate = -1;
  int vSyncCount = 1;
  SkinWeights skinWeights = SkinWeights::TwoBones;
  int sleepTimeout = Screen::SystemSetting;
  int width = 1280, height = 720;
  bool quitting = false;
  std::string version = "1.0.0";
  std::string identifier = "com.tarnwick.vandorill";
  std::string streaming, persistent, temporary;
  int nextToken = 1;
  std::map<int, std::function<void()>> lowMemory;
  std::map<int, std::function<void()>> quittingListeners;
  std::vector<std::function<void()>> unloadHandlers;
};
AppState& A() {
  static AppState a;
  return a;
}

std::string LanguageFromLocale() {
  const char* vars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::string loc;
  for (const char* v : vars) {
    const char* val = std::getenv(v);
    if (val && *val) {
      loc = val;
      break;
    }
  }
  std::string lang = loc.substr(0, loc.find_first_of("_.@"));
  if (lang == "zh") {
    if (loc.find("TW") != std::string::npos || loc.find("HK") != std::string::npos || loc.find("Hant") != std::string::npos)
      return "ChineseTraditional";
    return "ChineseSimplified";
  }
  static const std::map<std::string, std::string> names{
      {"en", "English"}, {"ja", "Japanese"}, {"ko", "Korean"}, {"fr", "French"}, {"de", "German"},
      {"es", "Spanish"}, {"ru", "Russian"}, {"pt", "Portuguese"}, {"it", "Italian"}, {"th", "Thai"},
      {"vi", "Vietnamese"}, {"id", "Indonesian"}, {"C", "English"}, {"POSIX", "English"}};
  auto it = names.find(lang);
  return it == names.end() ? (lang.empty() ? "English" : "Unknown") : it->second;
}
}  // namespace

void RunQuitting() {
  auto& a = A();
  a.quitting = true;
  auto listeners = a.quittingListeners;
  for (auto& [_, fn] : listeners) fn();
}

bool Application::runInBackground() { return A().runInBackground; }
void Application::SetRunInBackground(bool v) { A().runInBackground = v; }
int Application::targetFrameRate() { return A().targetFrameRate; }
void Application::SetTargetFrameRate(int fps) { A().targetFrameRate = fps; }
bool Application::isPlaying() { return true; }
bool Application::isQuitting() { return A().quitting; }
std::string Application::platform() { return "LinuxPlayer"; }
std::string Application::version() { return A().version; }
void Application::SetVersion(std::string v) { A().version = std::move(v); }
std::string Application::identifier() { return A().identifier; }
void Application::SetIdentifier(std::string id) { A().identifier = std::move(id); }
std::string Application::systemLanguage() { return LanguageFromLocale(); }
std::string Application::deviceUniqueIdentifier() {
  std::ifstream in("/etc/machine-id");
  std::string id;
  if (in >> id && !id.empty()) return id;
  return "00000000000000000000000000000000";
}
const std::string& Application::streamingAssetsPath() { return A().streaming; }
const std::string& Application::persistentDataPath() { return A().persistent; }
const std::string& Application::temporaryCachePath() { return A().temporary; }
void Application::SetFolders(std::string streamingAssets, std::string persistentData, std::string temporaryCache) {
  A().streaming = std::move(streamingAssets);
  A().persistent = std::move(persistentData);
  A().temporary = std::move(temporaryCache);
}
int Application::AddLowMemoryListener(std::function<void()> listener) {
  int t = A().nextToken++;
  A().lowMemory[t] = std::move(listener);
  return t;
}
void Application::RemoveLowMemoryListener(int token) { A().lowMemory.erase(token); }
int Application::AddQuittingListener(std::function<void()> listener) {
  int t = A().nextToken++;
  A().quittingListeners[t] = std::move(listener);
  return t;
}
void Application::Quit() { Engine::Get().RequestQuit(); }

std::shared_ptr<AsyncOperation> Application::UnloadUnusedAssets() {
  for (auto& h : A().unloadHandlers) h();
  auto op = std::make_shared<AsyncOperation>();
  if (Engine::Get().inFrame())
    E().pendingUnloads.push_back(op);
  else
    op->Complete();
  return op;
}
void Application::AddUnloadUnusedAssetsHandler(std::function<void()> handler) { A().unloadHandlers.push_back(std::move(handler)); }
void Application::CollectGarbage() { malloc_trim(0); }

void Engine::SendLowMemory() {
  auto listeners = A().lowMemory;
  for (auto& [_, fn] : listeners) {
    try {
      fn();
    } catch (const std::exception& ex) {
      Log::Error(std::string("[Engine] low-memory listener failed: ") + ex.what());
    }
  }
}

int QualitySettings::vSyncCount() { return A().vSyncCount; }
void QualitySettings::SetVSyncCount(int n) { A().vSyncCount = std::clamp(n, 0, 4); }
SkinWeights QualitySettings::skinWeights() { return A().skinWeights; }
void QualitySettings::SetSkinWeights(SkinWeights w) { A().skinWeights = w; }
int Screen::sleepTimeout() { return A().sleepTimeout; }
void Screen::SetSleepTimeout(int t) { A().sleepTimeout = t; }
int Screen::width() { return A().width; }
int Screen::height() { return A().height; }
void Screen::SetResolution(int w, int h) {
  if (w > 0 && h > 0) {
    A().width = w;
    A().height = h;
  }
}

// ---------------------------------------------------------------- fields and component types

bool FieldReader::Bool(std::string_view key, bool fallback) const {
  if (!Has(key)) return fallback;
  const auto& v = j_.at(std::string(key));
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_integer()) return v.get<int64_t>() != 0;
  return fallback;
}
int FieldReader::Int(std::string_view key, int fallback) const {
  if (!Has(key)) return fallback;
  const auto& v = j_.at(std::string(key));
  return v.is_number() ? v.get<int>() : fallback;
}
float FieldReader::Float(std::string_view key, float fallback) const {
  if (!Has(key)) return fallback;
  const auto& v = j_.at(std::string(key));
  return v.is_number() ? v.get<float>() : fallback;
}
std::string FieldReader::String(std::string_view key, std::string fallback) const {
  if (!Has(key)) return fallback;
  const auto& v = j_.at(std::string(key));
  return v.is_string() ? v.get<std::string>() : fallback;
}
namespace {
bool Floats(const nlohmann::json& v, float* out, size_t n) {
  if (!v.is_array() || v.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (!v[i].is_number()) return false;
    out[i] = v[i].get<float>();
  }
  return true;
}
}  // namespace
Vector2 FieldReader::Vec2(std::string_view key, Vector2 fallback) const {
  float f[2];
  return Has(key) && Floats(j_.at(std::string(key)), f, 2) ? Vector2{f[0], f[1]} : fallback;
}
Vector3 FieldReader::Vec3(std::string_view key, Vector3 fallback) const {
  float f[3];
  return Has(key) && Floats(j_.at(std::string(key)), f, 3) ? Vector3{f[0], f[1], f[2]} : fallback;
}
Color FieldReader::Col(std::string_view key, Color fallback) const {
  float f[4];
  if (!Has(key)) return fallback;
  const auto& v = j_.at(std::string(key));
  if (Floats(v, f, 4)) return {f[0], f[1], f[2], f[3]};
  if (Floats(v, f, 3)) return {f[0], f[1], f[2], 1};
  return fallback;
}
const nlohmann::json& FieldReader::Raw(std::string_view key) const {
  static const nlohmann::json null;
  return Has(key) ? j_.at(std::string(key)) : null;
}

namespace {
std::unordered_map<std::string, ComponentTypes::Factory>& Factories() {
  static std::unordered_map<std::string, ComponentTypes::Factory> f;
  return f;
}
}  // namespace
void ComponentTypes::RegisterFactory(std::string name, Factory factory) { Factories()[std::move(name)] = std::move(factory); }
bool ComponentTypes::Has(std::string_view name) { return Factories().count(std::string(name)) > 0; }
Component* ComponentTypes::Create(std::string_view name, SceneObject& go, const nlohmann::json& fields) {
  auto it = Factories().find(std::string(name));
  if (it == Factories().end()) {
    Log::Error("[Scene] unknown component type \"" + std::string(name) + "\" on " + go.name());
    return nullptr;
  }
  static const nlohmann::json empty = nlohmann::json::object();
  FieldReader reader(fields.is_object() ? fields : empty);
  return it->second(go, reader);
}

// ---------------------------------------------------------------- scene files and scenes
//
// Scene file (JSON): {"name": "Start", "objects": [tree...]}, where a tree is
//   {"name": "UIRoot", "active": true, "tag": "Untagged", "layer": 5,
//    "position": [x,y,z], "rotation": [ex,ey,ez] (Euler degrees), "scale": [x,y,z],
//    "components": [{"type": "vandorill.GameMain", "enabled": true, "fields": {...}}],
//    "children": [tree...]}

namespace {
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
  for (auto& src : Sources())
    if (auto j = src(name)) return j;
  auto text = Resources::Load<TextAsset>("Scenes/" + name);
  if (!text) return std::nullopt;
  auto j = nlohmann::json::parse(text->text(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    Log::Error("[Scene] scene file \"" + name + "\" is not valid");
    return std::nullopt;
  }
  return j;
}

SceneObject* Build(const nlohmann::json& tree, Transform* parent, int depth) {
  if (!tree.is_object() || depth > 256) return nullptr;
  std::string name = tree.value("name", std::string("SceneObject"));
  SceneObject* go = SceneObject::Create(name);
  if (parent) go->transform()->SetParent(parent, false);
  FieldReader f(tree);
  Transform* t = go->transform();
  t->SetLocalPosition(f.Vec3("position"));
  t->SetLocalEulerAngles(f.Vec3("rotation"));
  t->SetLocalScale(f.Vec3("scale", Vector3::one()));
  go->set_tag(f.String("tag", "Untagged"));
  go->set_layer(f.Int("layer", 0));
  if (!f.Bool("active", true)) go->SetActive(false);
  const auto& comps = f.Raw("components");
  if (comps.is_array())
    for (const auto& c : comps) {
      if (!c.is_object() || !c.contains("type") || !c["type"].is_string()) continue;
      Component* made = ComponentTypes::Create(c["type"].get<std::string>(), *go, c.value("fields", nlohmann::json::object()));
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
  bool outer = !e.batch;
  e.batch = true;
  build();
  if (!outer) return;
  e.batch = false;
  auto pending = std::move(e.pendingAwake);
  e.pendingAwake.clear();
  for (Component* c : pending) {
    if (c->IsDestroyed() || !c->sceneObject()->activeInHierarchy()) continue;
    detail::AwakeAndEnable(c);
  }
}
}  // namespace

void ActivateScene(const std::string& name, const nlohmann::json& data) {
  auto& e = E();
  // Unload every loaded scene but the one that survives loads.
  while (e.scenes.size() > 1) {
    auto roots = e.scenes.back()->roots_;
    for (SceneObject* go : roots) Object::DestroyImmediate(go);
    e.scenes.back()->loaded_ = false;
    e.scenes.pop_back();
  }
  auto s = std::make_unique<Scene>();
  s->name_ = name;
  s->handle_ = e.nextSceneHandle++;
  s->loaded_ = true;
  e.scenes.push_back(std::move(s));
  e.active = e.scenes.back().get();
  const auto& objects = data.contains("objects") ? data["objects"] : nlohmann::json::array();
  Batch([&] {
    if (objects.is_array())
      for (const auto& tree : objects) Build(tree, nullptr, 0);
  });
  Scene* scene = e.active;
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

SceneObject* SceneManager::Instantiate(const nlohmann::json& objectTree, Transform* parent) {
  SceneObject* root = nullptr;
  Batch([&] { root = Build(objectTree, parent, 0); });
  return root;
}

// ---------------------------------------------------------------- platform messages

namespace {
struct Message {
  std::string object, method, text;
};
struct MessageState {
  std::mutex mutex;
  std::vector<Message> queue;
  std::vector<Message> delivering;  // reused between frames: delivery allocates nothing when idle
  struct Entry {
    int token;
    std::string object, method;
    PlatformMessages::Handler handler;
  };
  std::vector<Entry> handlers;
  int nextToken = 1;
};
MessageState& M() {
  static MessageState* m = new MessageState();  // posted to by other threads until exit
  return *m;
}
}  // namespace

void PlatformMessages::Post(std::string objectName, std::string method, std::string text) {
  auto& m = M();
  std::lock_guard lock(m.mutex);
  m.queue.push_back({std::move(objectName), std::move(method), std::move(text)});
}

int PlatformMessages::Register(std::string objectName, std::string method, Handler handler) {
  auto& m = M();
  int t = m.nextToken++;
  m.handlers.push_back({t, std::move(objectName), std::move(method), std::move(handler)});
  return t;
}

void PlatformMessages::Unregister(int token) {
  std::erase_if(M().handlers, [&](const MessageState::Entry& e) { return e.token == token; });
}

size_t PlatformMessages::Pending() {
  auto& m = M();
  std::lock_guard lock(m.mutex);
  return m.queue.size();
}

void PlatformMessages::Deliver() {
  auto& m = M();
  auto& batch = m.delivering;
  {
    std::lock_guard lock(m.mutex);
    if (m.queue.empty()) return;
    batch.swap(m.queue);
  }
  for (auto& msg : batch) {
    bool delivered = false;
    auto handlers = m.handlers;  // a handler may register or unregister
    for (auto& h : handlers) {
      if (h.object != msg.object || h.method != msg.method) continue;
      delivered = true;
      try {
        h.handler(msg.text);
      } catch (const std::exception& ex) {
        Log::Error("[PlatformMessages] " + msg.object + "." + msg.method + " failed: " + ex.what());
      }
    }
    if (!delivered) Log::Error("[PlatformMessages] no handler for " + msg.object + "." + msg.method + "; message dropped");
  }
  batch.clear();
}

}  // namespace vd

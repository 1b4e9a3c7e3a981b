/*
 * Opens bundle files, keeps the process-wide list of loaded ones and builds their assets on
 * demand. Open reads only the header and the table; a payload is read when its asset is first
 * wanted, on the path from Find through LoadMain or LoadSub to Make, and Keep stores the result in
 * the bundle's slot. The registry's owner map mirrors those slots, so whatever empties a slot must
 * erase its record too. Asynchronous requests are queued as jobs that Pump runs in a later frame
 * through the same synchronous calls. The registry has no lock, so calls must not overlap across
 * threads.
 */
#include "platform/assets/asset_bundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <unordered_map>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/outside_json.h"
#include "platform/core/scene_manager.h"

namespace vd {

namespace {

// `loaded` holds strong references, so a bundle stays alive until Unload even if its caller drops
// the pointer. A job's `frame` is the one in which it was queued.
struct Registry {
  std::vector<std::shared_ptr<AssetBundle>> loaded;  // in order of loading
  // The way back from an asset to its bundle and slot. Keys are bare addresses, so a record must
  // go before its asset is freed, or a new asset at the same address would match it.
  std::unordered_map<const Asset*, std::pair<AssetBundle*, size_t>> owners;
  struct Job {
    int frame;
    std::function<void()> work;
  };
  std::deque<Job> jobs;
  bool hooked = false;
};
Registry& R() {
  static Registry r;
  return r;
}

// pread may return less than asked, so the loop continues where it stopped: if 4 of 10 bytes at
// offset 100 arrive, it asks for 6 at 104. An interrupted call is repeated; the end of the file
// before `size` bytes is a failure.
bool ReadExact(int fd, uint64_t offset, void* dst, size_t size) {
  auto* p = static_cast<uint8_t*>(dst);
  while (size > 0) {
    ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string_view AsText(const std::vector<uint8_t>& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

float Num(const nlohmann::json& j, size_t i, float fallback = 0) {
  return j.is_array() && i < j.size() && j[i].is_number() ? j[i].get<float>() : fallback;
}

bool Matches(AssetType have, AssetType want) { return want == AssetType::Any || have == want; }

}  // namespace

// ---------------------------------------------------------------- opening

AssetBundle::AssetBundle(std::string path, int fd, BundleTable table)
    : Asset(table.bundleName), path_(std::move(path)), fd_(fd), table_(std::move(table)) {
  // Each entry takes one slot for itself and one for each sub-asset. Entries with 2, 0 and 1
  // sub-assets start at 0, 3 and 4, and 6 slots are made. The vector is not resized later, so
  // references into it stay valid during nested loads.
  slotBase_.reserve(table_.assets.size());
  size_t n = 0;
  for (const auto& e : table_.assets) {
    slotBase_.push_back(n);
    n += 1 + e.subAssets.size();
  }
  slots_.resize(n);
}

AssetBundle::~AssetBundle() {
  if (fd_ >= 0) ::close(fd_);
}

// Without `registerIt` this is only a check: the bundle returned has no descriptor and is not
// listed, so it cannot read payloads. `failure` must not be null, because it is written through
// unchecked.
std::shared_ptr<AssetBundle> AssetBundle::Open(const std::string& path, bool registerIt, std::string* failure) {
  auto fail = [&](const std::string& why) -> std::shared_ptr<AssetBundle> {
    *failure = why;
    return nullptr;
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::string("cannot open: ") + std::strerror(errno));
  // Closes the descriptor on each return until fd is set to -1, which hands it to the bundle. The
  // check without registration also relies on this.
  struct CloseOnFail {
    int fd;
    ~CloseOnFail() {
      if (fd >= 0) ::close(fd);
    }
  } guard{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail("not a regular file");
  uint64_t size = static_cast<uint64_t>(st.st_size);
  uint8_t head[kBundleHeaderSize] = {};
  if (size >= kBundleHeaderSize && !ReadExact(fd, 0, head, sizeof head)) return fail("cannot read the header");
  std::string reason;
  // A file shorter than the header is passed on as an empty span, so ReadBundleHeader gives the
  // verdict on it.
  auto header = ReadBundleHeader(std::span(head, size >= kBundleHeaderSize ? kBundleHeaderSize : 0), size, &reason);
  if (!header) return fail(reason);
  std::vector<uint8_t> tableBytes(header->tableSize);
  if (!ReadExact(fd, kBundleHeaderSize, tableBytes.data(), tableBytes.size())) return fail("cannot read the table");
  auto table = ParseBundleTable(tableBytes, *header, size, &reason);
  if (!table) return fail(reason);
  // Comes before the name test, so IsBundleFile also accepts a file whose bundle is already
  // loaded.
  if (!registerIt) return std::shared_ptr<AssetBundle>(new AssetBundle(path, -1, std::move(*table)));
  for (const auto& b : R().loaded)
    if (b->bundleName() == table->bundleName)
      return fail("another AssetBundle with the same name '" + table->bundleName + "' is already loaded");
  guard.fd = -1;
  auto bundle = std::shared_ptr<AssetBundle>(new AssetBundle(path, fd, std::move(*table)));
  R().loaded.push_back(bundle);
  EnsureHooks();
  return bundle;
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path, std::string* failure) {
  std::string local;
  return Open(path, true, failure ? failure : &local);
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path) {
  std::string reason;
  auto b = Open(path, true, &reason);
  if (!b) Log::Error("[AssetBundle] The AssetBundle '" + path + "' can't be loaded: " + reason);
  return b;
}

bool AssetBundle::IsBundleFile(const std::string& path) {
  std::string reason;
  return Open(path, false, &reason) != nullptr;
}

std::vector<std::shared_ptr<AssetBundle>> AssetBundle::GetAllLoadedAssetBundles() { return R().loaded; }

void AssetBundle::UnloadAllAssetBundles(bool unloadAllObjects) {
  // Works on a copy, because Unload erases from R().loaded and would invalidate a loop over it.
  auto all = R().loaded;
  for (auto& b : all) b->Unload(unloadAllObjects);
}

// Runs from Open and from the asynchronous calls, since a queued job needs Pump even when no
// bundle is loaded yet.
void AssetBundle::EnsureHooks() {
  auto& r = R();
  if (r.hooked) return;
  r.hooked = true;
  Engine::Get().AddPhaseHandler(Phase::Invokes, &AssetBundle::Pump);
  Application::AddUnloadUnusedAssetsHandler(&AssetBundle::ReleaseUnusedAssets);
  // Scenes of loaded bundles, by object name or full path.
  SceneManager::AddSource([](const std::string& name) -> std::optional<nlohmann::json> {
    // The object name must match exactly, while the path is compared in lower case. If a match
    // fails to load, the search goes on to later entries and bundles.
    std::string lower = AsciiLower(name);
    for (const auto& b : R().loaded) {
      for (size_t i = 0; i < b->table_.assets.size(); ++i) {
        const auto& e = b->table_.assets[i];
        if (e.type != AssetType::Scene || (e.name != name && e.path != lower)) continue;
        if (auto scene = std::dynamic_pointer_cast<SceneAsset>(b->LoadMain(static_cast<int>(i)))) return scene->scene();
      }
    }
    return std::nullopt;
  });
}

// ---------------------------------------------------------------- asynchronous forms

void AssetBundle::Pump() {
  auto& jobs = R().jobs;
  int now = Time::frameCount();
  // Jobs queued while running wait for a later frame, so stop at the first one of this frame.
  while (!jobs.empty() && jobs.front().frame < now) {
    // Taken off the queue before it runs, because the work may queue further jobs and change the
    // deque.
    auto job = std::move(jobs.front());
    jobs.pop_front();
    job.work();
  }
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromFileAsync(const std::string& path) {
  EnsureHooks();
  auto req = std::make_shared<AssetBundleCreateRequest>(path);
  // The file is not touched until the job runs. The request completes on failure too, with a null
  // bundle, so waiting code must test the result.
  R().jobs.push_back({Time::frameCount(), [req] {
                        req->bundle_ = LoadFromFile(req->path_);
                        req->SetProgress(1);
                        req->Complete();
                      }});
  return req;
}

std::shared_ptr<AssetBundleRequest> AssetBundle::QueueAssetRequest(std::string_view path, AssetType type, bool withSubAssets) {
  EnsureHooks();
  auto req = std::make_shared<AssetBundleRequest>();
  // A weak reference, so a waiting request does not keep its bundle alive. If the bundle is
  // unloaded first, the request completes without assets.
  std::weak_ptr<AssetBundle> weak;
  for (const auto& b : R().loaded)
    if (b.get() == this) weak = b;
  // The path is copied into a string because the caller's view may be gone when the job runs.
  R().jobs.push_back({Time::frameCount(), [req, weak, p = std::string(path), type, withSubAssets] {
                        if (auto b = weak.lock(); b && !b->unloaded_) {
                          if (withSubAssets) {
                            req->all_ = b->LoadAssetWithSubAssets(p, type);
                            if (!req->all_.empty()) req->asset_ = req->all_.front();
                          } else if ((req->asset_ = b->LoadAsset(p, type))) {
                            req->all_.push_back(req->asset_);
                          }
                        }
                        req->SetProgress(1);
                        req->Complete();
                      }});
  return req;
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetAsync(std::string_view path, AssetType type) {
  return QueueAssetRequest(path, type, false);
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetWithSubAssetsAsync(std::string_view path, AssetType type) {
  return QueueAssetRequest(path, type, true);
}

// ---------------------------------------------------------------- lookup and loading

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
  std::vector<std::string> out;
  if (unloaded_) return out;
  out.reserve(table_.assets.size());
  for (const auto& e : table_.assets) out.push_back(e.path);
  return out;
}

std::vector<std::string> AssetBundle::GetAllScenePaths() const {
  std::vector<std::string> out;
  if (unloaded_) return out;
  for (const auto& e : table_.assets)
    if (e.type == AssetType::Scene) out.push_back(e.path);
  return out;
}

bool AssetBundle::Contains(std::string_view path) const { return Find(path) >= 0; }

// Tries the paths of all entries before any name, so a path match wins over an earlier entry's
// name. "Icons/Star.PNG" finds the path "icons/star.png", but the name "Star" needs the same case.
// Of equal names the first entry is taken.
int AssetBundle::Find(std::string_view path) const {
  if (unloaded_ || path.empty()) return -1;
  std::string lower = AsciiLower(path);
  for (size_t i = 0; i < table_.assets.size(); ++i)
    if (table_.assets[i].path == lower) return static_cast<int>(i);
  for (size_t i = 0; i < table_.assets.size(); ++i)
    if (table_.assets[i].name == path) return static_cast<int>(i);
  return -1;
}

// `offset` counts from the start of the payload area, not of the file.
std::optional<std::vector<uint8_t>> AssetBundle::ReadPayload(uint64_t offset, uint64_t size) const {
  std::vector<uint8_t> bytes(size);
  if (fd_ < 0 || !ReadExact(fd_, table_.payloadStart + offset, bytes.data(), bytes.size())) {
    Log::Error("[AssetBundle] cannot read a payload of '" + path_ + "' (file changed since it was loaded?)");
    return std::nullopt;
  }
  return bytes;
}

// A null result is not stored, so a failed asset is tried again on the next load. A built-in
// shader takes no slot either, so DropSlots cannot destroy it.
std::shared_ptr<Asset> AssetBundle::Keep(size_t slot, std::shared_ptr<Asset> asset) {
  if (!asset) return nullptr;
  // Built-in shaders belong to the process, not to a bundle.
  if (auto* sh = dynamic_cast<Shader*>(asset.get()); sh && sh->builtin()) return asset;
  auto& s = slots_[slot];
  // Drops the record of a destroyed predecessor, whose address would otherwise still lead to this
  // slot.
  if (s.resident) R().owners.erase(s.resident.get());
  s.resident = asset;
  R().owners[asset.get()] = {this, slot};
  return asset;
}

// Repeated loads share one object while the slot holds it; an object that was destroyed is built
// anew.
std::shared_ptr<Asset> AssetBundle::LoadMain(int entry) {
  auto& slot = slots_[SlotOf(entry, -1)];
  if (slot.resident && !slot.resident->IsDestroyed()) return slot.resident;
  return Keep(SlotOf(entry, -1), Make(entry, -1));
}

std::shared_ptr<Asset> AssetBundle::LoadSub(int entry, int sub) {
  auto& slot = slots_[SlotOf(entry, sub)];
  if (slot.resident && !slot.resident->IsDestroyed()) return slot.resident;
  return Keep(SlotOf(entry, sub), Make(entry, sub));
}

// The main asset is preferred; otherwise the first sub-asset of the wanted type is taken, so
// asking a texture entry for a sprite gives its first sprite. If the main asset matches but fails
// to load, the sub-assets are not tried.
std::shared_ptr<Asset> AssetBundle::LoadAsset(std::string_view path, AssetType type) {
  int i = Find(path);
  if (i < 0) return nullptr;
  const auto& e = table_.assets[i];
  if (Matches(e.type, type)) return LoadMain(i);
  for (size_t s = 0; s < e.subAssets.size(); ++s)
    if (e.subAssets[s].type == type) return LoadSub(i, static_cast<int>(s));
  return nullptr;
}

std::vector<std::shared_ptr<Asset>> AssetBundle::LoadAssetWithSubAssets(std::string_view path, AssetType type) {
  std::vector<std::shared_ptr<Asset>> out;
  int i = Find(path);
  if (i < 0) return out;
  const auto& e = table_.assets[i];
  if (Matches(e.type, type))
    if (auto a = LoadMain(i)) out.push_back(std::move(a));
  for (size_t s = 0; s < e.subAssets.size(); ++s)
    if (Matches(e.subAssets[s].type, type))
      if (auto a = LoadSub(i, static_cast<int>(s))) out.push_back(std::move(a));
  return out;
}

// The bundle's own entry comes first, then the others in order of loading. A bundle that contains
// the path ends the search, even if it yields no texture.
std::shared_ptr<Texture2D> AssetBundle::ResolveTexture(const std::string& path) {
  if (Contains(path)) return LoadAsset<Texture2D>(path);
  for (const auto& b : R().loaded)
    if (b.get() != this && b->Contains(path)) return b->LoadAsset<Texture2D>(path);
  return nullptr;
}

// Builds a new object without looking at the slot, so calls should go through LoadMain or LoadSub.
// A `sub` below 0 means the main asset.
std::shared_ptr<Asset> AssetBundle::Make(int entry, int sub) {
  const auto& e = table_.assets[entry];
  AssetType type = sub < 0 ? e.type : e.subAssets[sub].type;
  const std::string& name = sub < 0 ? e.name : e.subAssets[sub].name;
  auto bytes = sub < 0 ? ReadPayload(e.offset, e.size) : ReadPayload(e.subAssets[sub].offset, e.subAssets[sub].size);
  if (!bytes) return nullptr;
  std::string refused;  // set when the JSON of the asset nests too deep; reported instead of the usual cause
  auto bad = [&](const std::string& why) -> std::shared_ptr<Asset> {
    Log::Error("[AssetBundle] asset '" + e.path + (sub < 0 ? "" : "/" + name) + "' of '" + path_ +
               "' is not valid: " + (refused.empty() ? why : refused));
    return nullptr;
  };
  auto json = [&](std::size_t maxDepth = kOutsideJsonMaxDepth) {
    OutsideJson parsed = ParseOutsideJson(AsText(*bytes), "", maxDepth);
    if (parsed.fault == OutsideJsonFault::TooDeep) refused = "nested deeper than " + std::to_string(maxDepth) + " levels";
    return std::move(parsed.value);
  };
  switch (type) {
    case AssetType::Any:
      return nullptr;
    case AssetType::Text:
      return std::make_shared<TextAsset>(name, std::move(*bytes));
    case AssetType::Texture: {
      auto tex = std::make_shared<Texture2D>(0, 0, name);
      if (!tex->LoadImage(*bytes)) return nullptr;
      return tex;
    }
    case AssetType::Sprite: {
      auto j = json();
      if (!j.is_object()) return bad("sprite description is not a JSON object");
      std::shared_ptr<Texture2D> tex;
      if (auto t = j.find("texture"); t != j.end() && t->is_string()) {
        // Going through LoadSub lets sprites that name the same texture share one object.
        for (size_t s = 0; s < e.subAssets.size(); ++s)
          if (e.subAssets[s].type == AssetType::Texture && e.subAssets[s].name == t->get<std::string>())
            tex = std::dynamic_pointer_cast<Texture2D>(LoadSub(entry, static_cast<int>(s)));
      } else if (e.type == AssetType::Texture) {
        // A sprite inside a texture entry that names no texture is cut from the main image.
        tex = std::dynamic_pointer_cast<Texture2D>(LoadMain(entry));
      }
      if (!tex) return bad("sprite has no texture");
      const auto& r = j.value("rect", nlohmann::json::array());
      Rect rect{Num(r, 0), Num(r, 1), Num(r, 2), Num(r, 3)};
      const auto& p = j.value("pivot", nlohmann::json::array());
      const auto& b = j.value("border", nlohmann::json::array());
      float ppu = j.value("pixelsPerUnit", 100.0f);
      auto sprite = Sprite::Create(tex, rect, {Num(p, 0, 0.5f), Num(p, 1, 0.5f)}, ppu, {Num(b, 0), Num(b, 1), Num(b, 2), Num(b, 3)});
      sprite->set_name(name);
      const auto& v = j.value("vertices", nlohmann::json::array());
      const auto& t = j.value("triangles", nlohmann::json::array());
      if (!t.empty()) {
        std::vector<Vector2> verts;
        std::vector<uint16_t> tris;
        // The list is flat, x then y, and a last odd number is ignored: 7 numbers give 3 vertices.
        for (size_t k = 0; k + 1 < v.size(); k += 2) verts.push_back({Num(v, k), Num(v, k + 1)});
        for (const auto& idx : t) {
          // Indices are stored in 16 bits, so 65535 passes and 65536 is refused, as are negative
          // numbers and fractions.
          if (!idx.is_number_unsigned() || idx.get<uint64_t>() > 65535) return bad("bad triangle index");
          tris.push_back(static_cast<uint16_t>(idx.get<uint64_t>()));
        }
        if (!sprite->OverrideGeometry(std::move(verts), std::move(tris))) return bad("triangles do not fit the vertices");
      }
      return sprite;
    }
    case AssetType::SpriteAtlas: {
      auto atlas = std::make_shared<SpriteAtlas>(name);
      for (size_t s = 0; s < e.subAssets.size(); ++s)
        if (e.subAssets[s].type == AssetType::Sprite)
          atlas->Add(std::dynamic_pointer_cast<Sprite>(LoadSub(entry, static_cast<int>(s))));
      return atlas;
    }
    case AssetType::AudioClip:
      return AudioClip::Decode(name, AudioFormatFromPath(sub < 0 ? e.path : name), std::move(*bytes));
    case AssetType::Shader: {
      auto j = json();
      // Called only for its error line; the null it returns is dropped on purpose.
      if (!refused.empty()) bad(refused);  // the shader then goes by the asset's name
      std::string shaderName = j.is_object() ? j.value("name", name) : name;
      // A shader that Find already knows by this name is used instead of registering a second one.
      if (auto builtin = Shader::Find(shaderName)) return builtin;
      auto shader = std::make_shared<Shader>(shaderName);
      Shader::RegisterLoaded(shader);
      return shader;
    }
    case AssetType::Material: {
      auto j = json();
      if (!j.is_object()) return bad("material is not a JSON object");
      auto mat = std::make_shared<Material>(nullptr, name);
      mat->SetShaderName(j.value("shader", std::string()));
      if (auto k = j.find("keywords"); k != j.end() && k->is_array())
        for (const auto& w : *k)
          if (w.is_string()) mat->EnableKeyword(w.get<std::string>());
      if (auto f = j.find("floats"); f != j.end() && f->is_object())
        for (auto it = f->begin(); it != f->end(); ++it)
          if (it->is_number()) mat->SetFloat(it.key(), it->get<float>());
      if (auto c = j.find("colors"); c != j.end() && c->is_object())
        for (auto it = c->begin(); it != c->end(); ++it)
          mat->SetColor(it.key(), {Num(*it, 0), Num(*it, 1), Num(*it, 2), Num(*it, 3, 1)});
      if (auto v = j.find("vectors"); v != j.end() && v->is_object())
        for (auto it = v->begin(); it != v->end(); ++it)
          mat->SetVector(it.key(), {Num(*it, 0), Num(*it, 1), Num(*it, 2), Num(*it, 3)});
      if (auto t = j.find("textures"); t != j.end() && t->is_object())
        for (auto it = t->begin(); it != t->end(); ++it) {
          if (!it->is_string()) continue;
          auto tex = ResolveTexture(it->get<std::string>());
          if (!tex) Log::Warning("[AssetBundle] material '" + e.path + "': texture '" + it->get<std::string>() + "' is not loaded");
          mat->SetTexture(it.key(), std::move(tex));
        }
      return mat;
    }
    case AssetType::Template: {
      // Object trees are parsed with SceneManager's depth limit, not the default one for outside
      // JSON.
      auto j = json(SceneManager::kTreeJsonMaxDepth);
      if (!j.is_object()) return bad("template is not an object tree");
      return std::make_shared<Template>(name, std::move(j));
    }
    case AssetType::Scene: {
      auto j = json(SceneManager::kTreeJsonMaxDepth);
      if (!j.is_object()) return bad("scene is not a scene file");
      return std::make_shared<SceneAsset>(name, std::move(j));
    }
    case AssetType::Data: {
      std::string reason;
      auto data = DataAsset::FromJson(name, AsText(*bytes), &reason);
      if (!data) return bad(reason);
      return data;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------- unloading

size_t AssetBundle::residentCount() const {
  size_t n = 0;
  for (const auto& s : slots_)
    if (s.resident && !s.resident->IsDestroyed()) ++n;
  return n;
}

void AssetBundle::DropSlots(bool destroy) {
  auto& owners = R().owners;
  // All references are moved out first, so slots and owner records are already empty if destroying
  // an asset leads back into this class. Without `destroy`, an object lives on only if someone
  // else holds it.
  std::vector<std::shared_ptr<Asset>> held;
  for (auto& s : slots_) {
    if (!s.resident) continue;
    owners.erase(s.resident.get());
    held.push_back(std::move(s.resident));
    s.resident.reset();
  }
  if (destroy)
    for (auto& a : held) Object::DestroyImmediate(a.get());
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
  if (unloaded_) return;
  // Set before anything else, because destroying the bundle at the end reaches OnDestroyObject,
  // which would otherwise call Unload again.
  unloaded_ = true;
  auto self = std::find_if(R().loaded.begin(), R().loaded.end(), [&](const auto& b) { return b.get() == this; });
  std::shared_ptr<AssetBundle> keepAlive;
  if (self != R().loaded.end()) {
    // The registry's reference may be the last one; without this copy, erasing it would free the
    // bundle while Unload still runs.
    keepAlive = *self;
    R().loaded.erase(self);
  }
  DropSlots(unloadAllLoadedObjects);
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  Object::DestroyImmediate(this);
}

// Destroying a bundle unloads it without its objects.
void AssetBundle::OnDestroyObject() {
  if (!unloaded_) Unload(false);
  Asset::OnDestroyObject();
}

void AssetBundle::ForgetLoadedAsset(const Asset* asset) {
  auto& owners = R().owners;
  auto it = owners.find(asset);
  if (it == owners.end()) return;
  // Copied out because the erase below invalidates `it`. Resetting the slot may free the asset, so
  // a caller without its own reference must not use the pointer afterwards.
  auto [bundle, slot] = it->second;
  owners.erase(it);
  bundle->slots_[slot].resident.reset();
}

void AssetBundle::ReleaseUnusedAssets() {
  // An object that only its bundle holds is released; releasing a sprite or a material can leave
  // its texture unused in turn, so repeat until nothing changes.
  auto& owners = R().owners;
  // Ends for certain, since each further pass requires that the last one emptied at least one
  // slot.
  bool changed = true;
  while (changed) {
    changed = false;
    for (const auto& b : R().loaded)
      for (auto& s : b->slots_) {
        if (!s.resident) continue;
        // A count of 1 is the slot's own reference. A texture held by its slot and one sprite
        // counts 2; once the sprite goes it counts 1 and is released in the same pass or the next.
        // Destroyed assets leave whatever their count.
        if (s.resident->IsDestroyed() || s.resident.use_count() == 1) {
          owners.erase(s.resident.get());
          s.resident.reset();
          changed = true;
        }
      }
  }
}

}  // namespace vd

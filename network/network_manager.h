#pragma once
// ZV::AbstractNetworkManager<T>: HTTP requests for scripts as routines on the manager's component,
// at once or through a one-at-a-time queue, with a file cache and a weak texture cache.
// ZV::NetworkManager: the operations offered to scripts.
//
// Rules:
// - A record sent without the queue runs in a routine of its own at once; queued records run one
//   after another in the order they were queued, beside the unqueued ones.
// - Cache files live in the persistent-data folder under a name the caller gives. The name must
//   be one path component (not empty, ".", "..", no "/", "\\" or NUL); another name gets none at
//   once with one line, and nothing is fetched or deleted. Files are written to a temporary file
//   and renamed, so a failed write never leaves half a file under the name.
// - A hit answers before the call returns: a file that exists (unless forced), a texture of the
//   cache that is still alive (unless forced), a cached image file that decodes. A cached file that
//   does not decode into a usable image is deleted and fetched again.
// - The texture cache never keeps a texture alive. Its textures are named
//   "NetworkManager Cache Texture" and stay readable, so a cached texture can be encoded again
//   (uploaded).
// - Bodies keep the request layer's cap; images the texture layer's size limits.
// Main thread only.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/network_request.h"
#include "content/network_util.h"
#include "foundation/singleton_manager.h"
#include "platform/assets/asset_types.h"
#include "platform/core/log.h"
#include "platform/core/log_text.h"
#include "platform/core/routine.h"

namespace ZV {

using Bytes = std::vector<uint8_t>;

struct NetworkRequestInternal {
  std::shared_ptr<Network::NetworkRequest> request;
  std::function<void()> preCallback;
  std::function<void(const std::optional<Bytes>&)> callback;
};

namespace NetworkCache {
inline constexpr const char* kTextureName = "NetworkManager Cache Texture";
// True when the name can be a file of its own directly in the cache folder.
bool IsOneComponent(std::string_view name);
// The folder + "/" + name; the caller has checked the name.
std::string PathOf(std::string_view name);
bool Exists(const std::string& path);
std::optional<Bytes> ReadAll(const std::string& path);
// Writes by temporary file and rename; false (one line) when it cannot.
bool WriteAll(const std::string& path, const Bytes& bytes);
void Remove(const std::string& path);
// A new cache texture from image bytes; none when they do not decode into a usable image.
std::shared_ptr<vd::Texture2D> Decode(const Bytes& bytes);
void Destroy(const std::shared_ptr<vd::Texture2D>& texture);
}  // namespace NetworkCache

template <class T>
class AbstractNetworkManager : public SingletonManager<T> {
 public:
  using PreCallback = std::function<void()>;
  using BodyCallback = std::function<void(const std::optional<Bytes>&)>;
  using PathCallback = std::function<void(const std::optional<std::string>&)>;
  using TextureCallback = std::function<void(const std::shared_ptr<vd::Texture2D>&)>;

  std::map<std::string, std::weak_ptr<vd::Texture2D>> textureCaches;
  std::deque<NetworkRequestInternal> pendingQueue;
  bool queueRunning = false;

  void Get(const std::string& url, bool inQueue, PreCallback preCallback, BodyCallback callback, uint32_t retryTime,
           float timeout) {
    Send({std::make_shared<Network::NetworkRequestGet>(url, retryTime, timeout), std::move(preCallback), std::move(callback)},
         inQueue);
  }
  void Post(const std::string& url, const Util::FormFields& formFields, bool inQueue, PreCallback preCallback,
            BodyCallback callback, uint32_t retryTime, float timeout) {
    Send({std::make_shared<Network::NetworkRequestPost>(url, retryTime, timeout, formFields), std::move(preCallback),
          std::move(callback)},
         inQueue);
  }
  void Post(const std::string& url, const Util::FormSections& multipartFormSections, bool inQueue, PreCallback preCallback,
            BodyCallback callback, uint32_t retryTime, float timeout) {
    Send({std::make_shared<Network::NetworkRequestPost>(url, retryTime, timeout, multipartFormSections),
          std::move(preCallback), std::move(callback)},
         inQueue);
  }

  void GetFile(const std::string& url, const std::string& cacheFileName, bool forceDownload, bool inQueue,
               PreCallback preCallback, PathCallback callback, uint32_t retryTime, float timeout) {
    if (!NetworkCache::IsOneComponent(cacheFileName)) {
      vd::Log::Error("[NetworkManager] GetFile refused the cache file name '" + vd::TextForLog(cacheFileName) +
                     "': it must be one path component");
      if (callback) callback(std::nullopt);
      return;
    }
    const std::string path = NetworkCache::PathOf(cacheFileName);
    if (forceDownload) {
      NetworkCache::Remove(path);
    } else if (NetworkCache::Exists(path)) {
      if (callback) callback(path);
      return;
    }
    Get(url, inQueue, std::move(preCallback),
        [path, callback = std::move(callback)](const std::optional<Bytes>& body) {
          std::optional<std::string> answer;
          if (body && NetworkCache::WriteAll(path, *body)) answer = path;
          if (callback) callback(answer);
        },
        retryTime, timeout);
  }

  void GetTexture(const std::string& url, const std::string& cacheFileName, bool forceDownload, bool inQueue,
                  PreCallback preCallback, TextureCallback successCallback, uint32_t retryTime, float timeout) {
    if (!NetworkCache::IsOneComponent(cacheFileName)) {
      vd::Log::Error("[NetworkManager] GetTexture refused the cache file name '" + vd::TextForLog(cacheFileName) +
                     "': it must be one path component");
      if (successCallback) successCallback(nullptr);
      return;
    }
    if (auto it = textureCaches.find(url); it != textureCaches.end()) {
      std::shared_ptr<vd::Texture2D> alive = it->second.lock();
      if (!forceDownload && !vd::IsNone(alive)) {
        if (successCallback) successCallback(alive);
        return;
      }
      textureCaches.erase(it);
    }
    const std::string path = NetworkCache::PathOf(cacheFileName);
    if (forceDownload) {
      NetworkCache::Remove(path);
    } else if (NetworkCache::Exists(path)) {
      std::optional<Bytes> bytes = NetworkCache::ReadAll(path);
      std::shared_ptr<vd::Texture2D> texture = bytes ? NetworkCache::Decode(*bytes) : nullptr;
      if (texture) {
        textureCaches[url] = texture;
        if (successCallback) successCallback(texture);
        return;
      }
      vd::Log::Error("[NetworkManager] the cached image '" + vd::TextForLog(cacheFileName) +
                     "' does not decode: deleted, fetched again");
      NetworkCache::Remove(path);
    }
    Get(url, inQueue, std::move(preCallback),
        [self = vd::Ref<T>(static_cast<T*>(this)), url, path, successCallback = std::move(successCallback)](
            const std::optional<Bytes>& body) {
          std::shared_ptr<vd::Texture2D> texture = body ? NetworkCache::Decode(*body) : nullptr;
          if (texture) {
            if (self) self->textureCaches[url] = texture;
            NetworkCache::WriteAll(path, texture->EncodeToPNG());
          }
          if (successCallback) successCallback(texture);
        },
        retryTime, timeout);
  }

  void Send(NetworkRequestInternal req, bool inQueue) {
    if (!inQueue) {
      this->StartCoroutine(RunRecord(std::move(req)));
      return;
    }
    pendingQueue.push_back(std::move(req));
    if (!queueRunning) this->StartCoroutine(RunQueue(vd::Ref<T>(static_cast<T*>(this))));
  }

 private:
  static vd::Routine RunRecord(NetworkRequestInternal req) {
    if (req.preCallback) req.preCallback();
    co_yield req.request->Send();
    if (req.callback) req.callback(req.request->Data());
  }
  static vd::Routine RunQueue(vd::Ref<T> self) {
    self->queueRunning = true;
    while (self && !self->pendingQueue.empty()) {
      NetworkRequestInternal next = std::move(self->pendingQueue.front());
      self->pendingQueue.pop_front();
      co_yield RunRecord(std::move(next));
    }
    if (self) self->queueRunning = false;
  }
};

class NetworkManager : public AbstractNetworkManager<NetworkManager> {
 public:
  static constexpr const char* kServiceName = "ZV.NetworkManager";
  std::string TypeName() const override { return kServiceName; }

  // The setting that holds the fixed text of the upload sign (an environment variable).
  static constexpr const char* kSignKeySetting = "VD_UPLOAD_SIGN_KEY";

  using TextCallback = std::function<void(const std::optional<std::string>&)>;

  void LuaGet(const std::string& url, bool inQueue, BodyCallback successCallback);
  void LuaGetFile(const std::string& url, const std::string& cacheFileName, bool forceDownload, bool inQueue,
                  PathCallback successCallback);
  void LuaGetTexture(const std::string& url, const std::string& cacheFileName, bool inQueue, TextureCallback successCallback);
  void LuaPost(const std::string& url, const Util::FormFields& parameters, bool inQueue, BodyCallback successCallback);
  void LuaPostWithString(const std::string& url, const Util::FormFields& parameters, bool inQueue,
                         TextCallback successCallback);
  void LuaPostBody(const std::string& url, const Bytes& param, bool inQueue, BodyCallback successCallback);
  void UploadContent(const std::string& uerId, const std::string& path, const std::string& sourceString,
                     TextCallback successCallback, TextCallback errorCallback);
  void LuaUploadImage(const std::string& url, const std::string& appid, const std::string& serverid,
                      const std::shared_ptr<vd::Texture2D>& tex, bool inQueue, TextCallback successCallback,
                      TextCallback errorCallback);

  static std::string Md5Sum(std::string_view strToEncrypt);
  // The address of a signed upload: url + appid, serverid and sign as url-encoded pairs; none when
  // the sign key is not set.
  static std::optional<std::string> SignedUploadAddress(const std::string& url, const std::string& appid,
                                                        const std::string& serverid);
};

}  // namespace ZV

/*
 * Holds the cache-file helpers and the script-facing requests of the network manager. Each request
 * is packed into a record and reaches Send in the base class, which runs it in its own routine or
 * queues it; the reply comes back later through the callback stored in the record. The file and
 * texture requests first check the name with IsOneComponent, and only then build a path and look
 * for a cached copy. An image upload also needs a sign, and without one nothing is sent.
 */
#include "network/network_manager.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "content/hash_util.h"
#include "foundation/game_config.h"
#include "foundation/platform_util.h"
#include "platform/core/application.h"
#include "platform/core/atomic_file.h"
#include "platform/core/log.h"
#include "platform/core/log_text.h"

namespace ZV {

namespace NetworkCache {

bool IsOneComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 3 keeps the NUL in the search set. Built from the bare literal, the view
  // would end before it and hold only the two slashes.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string PathOf(std::string_view name) { return vd::Application::persistentDataPath() + "/" + std::string(name); }

bool Exists(const std::string& path) {
  std::error_code ec;
  // The error_code form returns false where the other would throw. A folder with this name does
  // not count as a cached file.
  return std::filesystem::is_regular_file(path, ec);
}

std::optional<Bytes> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Without the extra parentheses around the first argument, this line would declare a function.
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool WriteAll(const std::string& path, const Bytes& bytes) {
  std::string reason;
  if (vd::WriteFileAtomically(path, bytes, &reason)) return true;
  vd::Log::Error("[NetworkManager] cannot write the cache file " + vd::TextForLog(path) + ": " + reason);
  return false;
}

void Remove(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// Starts from a 1x1 texture that LoadImage fills from the bytes. One that fails to load or is
// judged bogus is destroyed before null is returned, so callers need only test the pointer.
std::shared_ptr<vd::Texture2D> Decode(const Bytes& bytes) {
  auto texture = std::make_shared<vd::Texture2D>(1, 1, kTextureName);
  if (!texture->LoadImage(bytes) || Util::Platform::PlatformUtil::isBogus(texture.get())) {
    Destroy(texture);
    return nullptr;
  }
  return texture;
}

void Destroy(const std::shared_ptr<vd::Texture2D>& texture) {
  if (texture) vd::Object::DestroyImmediate(texture.get());
}

}  // namespace NetworkCache

namespace {

// Keeps a missing body apart from an empty one: none stays none, and zero bytes give an empty
// text.
std::optional<std::string> AsText(const std::optional<Bytes>& body) {
  if (!body) return std::nullopt;
  return std::string(body->begin(), body->end());
}

}  // namespace

// Runs at once whatever the flag says, with a retry count of 2 and a timeout of 5. LuaGetFile, in
// contrast, passes its queue flag on.
void NetworkManager::LuaGet(const std::string& url, bool, BodyCallback successCallback) {
  Get(url, false, nullptr, std::move(successCallback), 2, 5.0f);
}

void NetworkManager::LuaGetFile(const std::string& url, const std::string& cacheFileName, bool forceDownload, bool inQueue,
                                PathCallback successCallback) {
  GetFile(url, cacheFileName, forceDownload, inQueue, nullptr, std::move(successCallback), 2, 15.0f);
}

void NetworkManager::LuaGetTexture(const std::string& url, const std::string& cacheFileName, bool,
                                   TextureCallback successCallback) {
  GetTexture(url, cacheFileName, false, false, nullptr, std::move(successCallback), 2, 15.0f);
}

void NetworkManager::LuaPost(const std::string& url, const Util::FormFields& parameters, bool, BodyCallback successCallback) {
  Post(url, parameters, false, nullptr, std::move(successCallback), 2, 5.0f);
}

void NetworkManager::LuaPostWithString(const std::string& url, const Util::FormFields& parameters, bool,
                                       TextCallback successCallback) {
  Post(url, parameters, false, nullptr,
       [cb = std::move(successCallback)](const std::optional<Bytes>& body) {
         if (cb) cb(AsText(body));
       },
       2, 5.0f);
}

// Builds the record itself because the Post overloads take only form fields or multipart sections,
// not raw bytes. The queue flag is honoured here.
void NetworkManager::LuaPostBody(const std::string& url, const Bytes& param, bool inQueue, BodyCallback successCallback) {
  Send({std::make_shared<Network::NetworkRequestPost>(url, 5, 10.0f, param, "text/plain"), nullptr,
        std::move(successCallback)},
       inQueue);
}

// Goes through the queue, so it waits for the records queued before it.
void NetworkManager::UploadContent(const std::string& uerId, const std::string& path, const std::string& sourceString,
                                   TextCallback successCallback, TextCallback) {
  const Util::FormFields form = {{"user_id", uerId},
                                 {"catalog", path},
                                 {"base64_content", sourceString},
                                 {"app_id", "11"},
                                 {"filename", "source.png"}};
  const std::string address = Conf::GameConfig::UploadURL().value_or("");
  Send({std::make_shared<Network::NetworkRequestPost>(address, 2, 5.0f, form), nullptr,
        [cb = std::move(successCallback)](const std::optional<Bytes>& body) {
          // Calls back only for a body of at least one byte, whereas LuaUploadImage also passes on
          // a missing body as none.
          if (cb && body && !body->empty()) cb(AsText(body));
        }},
       true);
}

std::string NetworkManager::Md5Sum(std::string_view strToEncrypt) { return Util::HashUtil::Get(strToEncrypt); }

std::optional<std::string> NetworkManager::SignedUploadAddress(const std::string& url, const std::string& appid,
                                                               const std::string& serverid) {
  const char* key = std::getenv(kSignKeySetting);
  // The setting is read at each call; unset and empty both count as no key.
  if (!key || !*key) return std::nullopt;
  // The key stands between two copies of the id: for appid "7" and key "K" the text hashed is
  // "7K7".
  const std::string sign = Md5Sum(appid + key + appid);
  return url + Util::NetworkUtil::ConcatFormFields({{"appid", appid}, {"serverid", serverid}, {"sign", sign}});
}

void NetworkManager::LuaUploadImage(const std::string& url, const std::string& appid, const std::string& serverid,
                                    const std::shared_ptr<vd::Texture2D>& tex, bool, TextCallback successCallback,
                                    TextCallback) {
  // Checked before the image is encoded, so a missing key costs no PNG work. On this path and the
  // next, the callback runs with none before the call returns.
  std::optional<std::string> address = SignedUploadAddress(url, appid, serverid);
  if (!address) {
    vd::Log::Error(std::string("[NetworkManager] LuaUploadImage sent nothing: the setting ") + kSignKeySetting +
                   " is not set");
    if (successCallback) successCallback(std::nullopt);
    return;
  }
  // IsNone guards the EncodeToPNG call. A missing texture and a failed encoding both end as empty
  // bytes, so the one test below covers them.
  Bytes png = vd::IsNone(tex) ? Bytes{} : tex->EncodeToPNG();
  if (png.empty()) {
    vd::Log::Error("[NetworkManager] LuaUploadImage sent nothing: no image to upload");
    if (successCallback) successCallback(std::nullopt);
    return;
  }
  // The PNG bytes are moved into the section, so png must not be used after this.
  const Util::FormSections sections = {
      std::make_shared<Util::MultipartFormSection>("photo", std::move(png), "icon.png", "image/png")};
  Post(*address, sections, false, nullptr,
       [cb = std::move(successCallback)](const std::optional<Bytes>& body) {
         if (cb) cb(AsText(body));
       },
       2, 15.0f);
}

}  // namespace ZV

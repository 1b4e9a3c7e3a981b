// ZV.NetworkManager offered to scripts.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "network/network_bind.h"
#include "network/network_manager.h"
#include "platform/lua/bind_support.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;
using vd::lua::LuaFunction;

// Form fields from scripts: a sequence of {key, value} pairs, in order (as ZV.Util.NetworkUtil).
Util::FormFields Fields(const std::vector<std::vector<std::string>>& pairs) {
  // Order and duplicate keys survive, since pairs are appended rather than looked up:
  // {{"a","1"},{"a","2"}} gives two fields named a. An empty list gives an empty form.
  Util::FormFields out;
  out.reserve(pairs.size());
  for (const auto& p : pairs) {
    // The check runs while the arguments of LuaPost or LuaPostWithString are being built, so one
    // bad entry, such as {"a"} or {"a","1","2"}, raises the error before the manager is called
    // with a partly filled form.
    if (p.size() != 2) throw vd::lua::Error("ZV.NetworkManager: a form field is a {key, value} pair");
    out.emplace_back(p[0], p[1]);
  }
  return out;
}

}  // namespace

// The method lambdas receive arguments already converted to C++ types, wrap the script functions
// with ToCallback in the callback type that the manager method expects, and forward the rest. They
// return nothing, so a script gets its result through the callback; only the static Md5Sum returns
// a value directly.
void BindNetworkManager(lua_State* L) {
  using M = NetworkManager;
  Class<M, vd::Component>(L, "ZV.NetworkManager")
      .Include(kServiceMembers)
      .Static("Md5Sum", [](const std::string& text) { return M::Md5Sum(text); })
      .Method("LuaGet",
              [](M& m, const std::string& url, bool inQueue, LuaFunction cb) {
                m.LuaGet(url, inQueue, ToCallback<M::BodyCallback>(std::move(cb)));
              })
      .Method("LuaGetFile",
              [](M& m, const std::string& url, const std::string& name, bool force, bool inQueue, LuaFunction cb) {
                m.LuaGetFile(url, name, force, inQueue, ToCallback<M::PathCallback>(std::move(cb)));
              })
      .Method("LuaGetTexture",
              [](M& m, const std::string& url, const std::string& name, bool inQueue, LuaFunction cb) {
                m.LuaGetTexture(url, name, inQueue, ToCallback<M::TextureCallback>(std::move(cb)));
              })
      .Method("LuaPost",
              [](M& m, const std::string& url, const std::vector<std::vector<std::string>>& parameters, bool inQueue,
                 LuaFunction cb) { m.LuaPost(url, Fields(parameters), inQueue, ToCallback<M::BodyCallback>(std::move(cb))); })
      .Method("LuaPostWithString",
              [](M& m, const std::string& url, const std::vector<std::vector<std::string>>& parameters, bool inQueue,
                 LuaFunction cb) {
                m.LuaPostWithString(url, Fields(parameters), inQueue, ToCallback<M::TextCallback>(std::move(cb)));
              })
      .Method("LuaPostBody",
              [](M& m, const std::string& url, const std::vector<uint8_t>& param, bool inQueue, LuaFunction cb) {
                // The bytes go on as given: Fields is not involved, so no pair check applies and
                // the script supplies the whole body.
                m.LuaPostBody(url, param, inQueue, ToCallback<M::BodyCallback>(std::move(cb)));
              })
      .Method("UploadContent",
              [](M& m, const std::string& uerId, const std::string& path, const std::string& sourceString,
                 LuaFunction success, LuaFunction error) {
                // A script may leave out both functions: Defaults fills the last two parameters
                // with empty LuaFunction values, which still pass through ToCallback here.
                m.UploadContent(uerId, path, sourceString, ToCallback<M::TextCallback>(std::move(success)),
                                ToCallback<M::TextCallback>(std::move(error)));
              },
              vd::lua::Defaults(LuaFunction{}, LuaFunction{}))
      .Method("LuaUploadImage",
              [](M& m, const std::string& url, const std::string& appid, const std::string& serverid,
                 std::shared_ptr<vd::Texture2D> tex, bool inQueue, LuaFunction success, LuaFunction error) {
                // The shared_ptr parameter keeps the texture alive for the length of this call,
                // even if the script drops its own reference.
                m.LuaUploadImage(url, appid, serverid, tex, inQueue, ToCallback<M::TextCallback>(std::move(success)),
                                 ToCallback<M::TextCallback>(std::move(error)));
              },
              vd::lua::Defaults(LuaFunction{}, LuaFunction{}));
}

}  // namespace ZV::Script

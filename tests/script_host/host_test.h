#pragma once
// Test fixture: a fresh engine and script host per test, module sources in memory (a resource
// path -> bytes map standing in for the resource manager, with its companion rule), the log
// captured.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/system_registration.h"
#include "content/encryption.h"
#include "foundation/coroutine_manager.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/lua/binding.h"
#include "script_host/bind_lists.h"
#include "script_host/lua_facade.h"
#include "script_host/zv_lua_script_mng.h"
#include "tests/support/host_reset.h"

namespace vd::script_host::test {

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    RegisterSystemBindLists();
    ZvLuaScriptMng::SetSourceReader([this](const std::string& path) { return Read(path); });
  }
  void TearDown() override {
    Reset();
    ZvLuaScriptMng::SetSourceReader(nullptr);
  }
  static void Reset() { vd::testing::ResetHost(); }

  // What the resource manager's LoadEncryptBytes answers: the scrambled companion unscrambled
  // when it exists, else the plain asset.
  std::optional<std::vector<uint8_t>> Read(const std::string& path) {
    requested.push_back(path);
    if (std::optional<std::string> companion = ZV::Util::EncryptedCompanionPath(path)) {
      if (auto it = assets.find(*companion); it != assets.end()) {
        std::vector<uint8_t> bytes(it->second.begin(), it->second.end());
        ZV::Util::Encryption::ProcessBytes(bytes);
        return bytes;
      }
    }
    if (auto it = assets.find(path); it != assets.end()) return std::vector<uint8_t>(it->second.begin(), it->second.end());
    return std::nullopt;
  }
  void Plain(const std::string& path, std::string_view text) { assets[path] = std::string(text); }
  void Scrambled(const std::string& path, std::string_view text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    ZV::Util::Encryption::ProcessBytes(bytes);
    assets[path] = std::string(bytes.begin(), bytes.end());
  }
  void Main(std::string_view text) { Plain("Lua/main.txt", text); }

  static ZvLuaScriptMng* Host() { return ZvLuaScriptMng::Instance(); }
  static void Frame(float dt = 1.0f / 60) { vd::Engine::Get().StepFrame(dt); }
  // Starts the host and steps frames until it is started; false when it never is.
  static bool Start() {
    Host()->InitializeLuaSvrAsync();
    for (int i = 0; i < 200 && !Host()->Initialized(); ++i) Frame();
    return Host()->Initialized();
  }
  // Starts the host and runs the main script.
  void StartWith(std::string_view mainText) {
    Main(mainText);
    ASSERT_TRUE(Start()) << LogText();
    Host()->InitializeZvLuaScriptMng();
  }

  std::string LogText() const {
    std::string s;
    for (const auto& line : log->Texts()) s += line + "\n";
    return s;
  }
  size_t ErrorLines() const { return log->Texts(vd::LogLevel::Error).size(); }
  // Runs a chunk that must run through.
  void Run(std::string_view code) { ASSERT_TRUE(vd::lua::RunChunk(code, "test")) << LogText(); }
  // The value of a Lua expression (nil after an error, which fails the test).
  vd::lua::Value Eval(std::string_view expr) {
    std::string error;
    lua_State* L = vd::lua::MainState();
    if (!vd::lua::LoadChunk(L, "return " + std::string(expr), "eval", &error)) {
      ADD_FAILURE() << error;
      return {};
    }
    vd::lua::LuaFunction fn(vd::lua::LuaRef::FromStack(L, -1));
    lua_pop(L, 1);
    std::optional<vd::lua::Value> v = fn.Call();
    if (!v) ADD_FAILURE() << LogText();
    return v.value_or(vd::lua::Value());
  }
  std::string EvalText(std::string_view expr) {
    vd::lua::Value v = Eval(expr);
    return v.kind() == vd::lua::Value::Kind::String ? v.As<std::string>() : "<" + std::string(v.TypeName()) + ">";
  }

  std::map<std::string, std::string> assets;
  std::vector<std::string> requested;
  vd::ScopedLogCapture log;
};

}  // namespace vd::script_host::test

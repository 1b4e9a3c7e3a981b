#pragma once
// A fresh engine and script state with every exported class registered, the log captured.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "app/system_registration.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/lua/binding.h"
#include "script_host/bind_lists.h"
#include "tests/support/host_reset.h"

namespace ZV::Script::test {

class ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vd::testing::ResetHost();
    L = vd::lua::CreateMainState();
    RegisterAll();
  }
  void TearDown() override { vd::testing::ResetHost(); }

  // Runs every list to completion, as the host does over frames; the test fails on a failed
  // registration.
  static void RegisterAll() {
    RegisterSystemBindLists();
    bool done = false;
    vd::lua::StartRegistration(GetAllBindLists(), nullptr, [&] { done = true; });
    for (int i = 0; i < 10000 && !done; ++i) vd::lua::Step();
    ASSERT_TRUE(done);
  }

  std::string LogText() const {
    std::string s;
    for (const auto& line : log->Texts()) s += line + "\n";
    return s;
  }
  bool LogHas(std::string_view text) const { return LogText().find(text) != std::string::npos; }

  void Run(std::string_view code) { ASSERT_TRUE(vd::lua::RunChunk(code, "test")) << LogText(); }
  // Runs a chunk that must fail; the error text is returned.
  std::string Fail(std::string_view code) {
    std::string error;
    if (!vd::lua::LoadChunk(L, code, "test", &error)) return error;
    if (vd::lua::detail::ProtectedCall(L, 0, 0, &error)) ADD_FAILURE() << "ran through: " << code;
    return error;
  }
  vd::lua::Value Eval(std::string_view expr) {
    std::string code = "return " + std::string(expr);
    std::string error;
    if (!vd::lua::LoadChunk(L, code, "eval", &error)) {
      ADD_FAILURE() << error;
      return {};
    }
    vd::lua::LuaFunction fn(vd::lua::LuaRef::FromStack(L, -1));
    lua_pop(L, 1);
    auto v = fn.Call();
    if (!v) ADD_FAILURE() << LogText();
    return v.value_or(vd::lua::Value());
  }
  template <class T>
  void SetGlobal(const char* name, const T& value) {
    vd::lua::PushValue(L, value);
    lua_setglobal(L, name);
  }
  static std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  lua_State* L = nullptr;
  vd::ScopedLogCapture log;
};

}  // namespace ZV::Script::test

#pragma once
// Test fixture: a fresh script state per test, with the log captured.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/core/log.h"
#include "platform/lua/binding.h"

namespace vd::lua::test {

class LuaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForTests();
    L = CreateMainState();
  }
  void TearDown() override { ResetForTests(); }

  std::string LogText() const {
    std::string s;
    for (const auto& line : log->Texts()) s += line + "\n";
    return s;
  }
  // Runs a chunk that must run through.
  void Run(std::string_view code) { ASSERT_TRUE(RunChunk(code, "test")) << LogText(); }
  // Runs a chunk that must fail; the error text (with traceback) is returned.
  std::string Fail(std::string_view code) {
    std::string error;
    if (!LoadChunk(L, code, "test", &error)) return error;
    if (detail::ProtectedCall(L, 0, 0, &error)) ADD_FAILURE() << "ran through: " << code;
    return error;
  }
  // The value of a Lua expression.
  Value Eval(std::string_view expr) {
    std::string error;
    std::string code = "return " + std::string(expr);
    if (!LoadChunk(L, code, "eval", &error)) {
      ADD_FAILURE() << error;
      return Value();
    }
    LuaFunction fn(LuaRef::FromStack(L, -1));
    lua_pop(L, 1);
    std::optional<Value> v = fn.Call();
    if (!v) ADD_FAILURE() << LogText();
    return v.value_or(Value());
  }

  lua_State* L = nullptr;
  ScopedLogCapture log;
};

}  // namespace vd::lua::test

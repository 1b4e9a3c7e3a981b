// Module sources through the host's loader: resource paths, the companion rule, the search order,
// dofile and loadfile, text chunks only.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/script_host/host_test.h"

namespace vd::script_host::test {
namespace {

class LoaderTest : public HostTest {};

TEST_F(LoaderTest, ModuleNamesBecomeResourcePaths) {
  Plain("Lua/ui/login/panel.txt", "x");
  std::optional<std::vector<uint8_t>> bytes = ZvLuaScriptMng::LuaZVResourcesFileLoader("ui.login.panel");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "x");
  EXPECT_EQ(requested, std::vector<std::string>{"Lua/ui/login/panel.txt"});

  requested.clear();
  EXPECT_FALSE(ZvLuaScriptMng::LuaZVResourcesFileLoader(""));
  EXPECT_TRUE(requested.empty()) << "an empty name reads nothing";
}

TEST_F(LoaderTest, CompanionIsPreferredOverThePlainText) {
  struct Case {
    const char* name;
    bool companion, plain;
    const char* expected;  // the module's value, or null when it is missing
  };
  const Case cases[] = {
      {"companion only", true, false, "companion"},
      {"plain only", false, true, "plain"},
      {"both", true, true, "companion"},
      {"neither", false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    assets.clear();
    if (c.companion) Scrambled("Lua/a/b_e.bytes", "return 'companion'");
    if (c.plain) Plain("Lua/a/b.txt", "return 'plain'");
    ASSERT_TRUE(Start());
    Run("ok, value = pcall(require, 'a.b')");
    if (c.expected) {
      EXPECT_EQ(EvalText("value"), c.expected);
    } else {
      EXPECT_FALSE(Eval("ok").As<bool>());
      EXPECT_NE(EvalText("value").find("no module 'a.b' in the host loader"), std::string::npos) << EvalText("value");
    }
  }
}

TEST_F(LoaderTest, RequireTriesPreloadThenTheHostLoaderThenLuasOwnSearchers) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("vd_loader_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "both.lua") << "return 'from path'";
  std::ofstream(dir / "pathonly.lua") << "return 'from path'";
  Plain("Lua/both.txt", "return 'from loader'");
  Plain("Lua/lpeg.txt", "return 'a script module shadowing lpeg'");
  ASSERT_TRUE(Start());
  Run("package.path = '" + (dir / "?.lua").string() + "'");
  EXPECT_EQ(EvalText("require('both')"), "from loader");
  EXPECT_EQ(EvalText("require('pathonly')"), "from path");
  EXPECT_EQ(EvalText("type(require('lpeg').match)"), "function");
  for (const std::string& p : requested) EXPECT_NE(p, "Lua/lpeg.txt") << "the loader is not asked for preloaded names";
  fs::remove_all(dir);
}

TEST_F(LoaderTest, DofileAndLoadfileReadThroughTheLoader) {
  Plain("Lua/lib/util.txt", "local a, b = ... return (a or 1) + (b or 1), 'second'");
  Plain("Lua/lib/env.txt", "return answer");
  ASSERT_TRUE(Start());
  Run("x, y = dofile('lib.util')");
  EXPECT_EQ(Eval("x").As<int>(), 2);
  EXPECT_EQ(EvalText("y"), "second");
  EXPECT_EQ(Eval("loadfile('lib.util')(20, 22)").As<int>(), 42);
  EXPECT_EQ(Eval("loadfile('lib.env', 't', {answer = 7})()").As<int>(), 7);
  Run("f, msg = loadfile('lib.missing')");
  EXPECT_TRUE(Eval("f == nil").As<bool>());
  EXPECT_EQ(EvalText("msg"), "cannot open lib.missing: no such module");
  Run("ok, msg = pcall(dofile, 'lib.missing')");
  EXPECT_FALSE(Eval("ok").As<bool>());
  Run("ok, msg = pcall(dofile)");
  EXPECT_NE(EvalText("msg").find("module name expected"), std::string::npos);
}

TEST_F(LoaderTest, PrecompiledChunksAreRefusedEverywhere) {
  ASSERT_TRUE(Start());
  // Make a binary chunk in the state and offer it as a module.
  std::string binary = Eval("string.dump(function() return 'compiled' end)").As<std::string>();
  ASSERT_FALSE(binary.empty());
  Plain("Lua/compiled.txt", binary);
  Run("okr, msgr = pcall(require, 'compiled')\n"
      "okd, msgd = pcall(dofile, 'compiled')\n"
      "f, msgl = loadfile('compiled', 'b')");
  EXPECT_FALSE(Eval("okr").As<bool>());
  EXPECT_FALSE(Eval("okd").As<bool>());
  EXPECT_TRUE(Eval("f == nil").As<bool>());
  for (const char* msg : {"msgr", "msgd", "msgl"})
    EXPECT_NE(EvalText(msg).find("attempt to load a binary chunk"), std::string::npos) << EvalText(msg);
  Main(binary);
  Host()->InitializeZvLuaScriptMng();
  EXPECT_TRUE(log->Contains("attempt to load a binary chunk")) << LogText();
}

}  // namespace
}  // namespace vd::script_host::test

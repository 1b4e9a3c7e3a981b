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

// Feeds module sources from the fixture's asset map through the host's loader, and checks which
// source wins, which paths are asked for and which chunks are refused. A module name becomes a
// resource path, the fixture's reader answers it with bytes, and Lua compiles those as text;
// require, dofile and loadfile all take this route. Assets can be added after Start, since the
// reader looks them up at the moment of the request. Some tests also write real files to disk, to
// show that require does not find them.
class LoaderTest : public HostTest {};

TEST_F(LoaderTest, ModuleNamesBecomeResourcePaths) {
  Plain("Lua/ui/login/panel.txt", "x");
  // The loader is called directly, without starting the host. Dots turn into slashes between the
  // "Lua/" prefix and the ".txt" ending. Only the plain path is requested, because choosing the
  // companion is left to the reader.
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
    // Each case needs a new script state: require keeps loaded modules, so 'a.b' would otherwise
    // return the value of the case before.
    Reset();
    assets.clear();
    // Scrambled and the fixture's Read apply the same ProcessBytes, so the text comes back only
    // because the transform undoes itself.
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

TEST_F(LoaderTest, RequireTriesPreloadThenTheHostLoaderThenLuasOwnSearchersWithEmptyPaths) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("vd_loader_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The module 'both' exists on disk and as an asset with different return values, so the value
  // shows which source was used. The module 'pathonly' exists only on disk and must therefore not
  // be found.
  std::ofstream(dir / "both.lua") << "return 'from path'";
  std::ofstream(dir / "pathonly.lua") << "return 'from path'";
  Plain("Lua/both.txt", "return 'from loader'");
  Plain("Lua/lpeg.txt", "return 'a script module shadowing lpeg'");
  ASSERT_TRUE(Start());
  Run("package.path = '" + (dir / "?.lua").string() + "'");  // ignored: Lua's own searchers find no file
  EXPECT_EQ(EvalText("require('both')"), "from loader");
  EXPECT_EQ(EvalText("type(require('lpeg').match)"), "function");
  for (const std::string& p : requested) EXPECT_NE(p, "Lua/lpeg.txt") << "the loader is not asked for preloaded names";
  // The message lists the searchers in their order: preload, the host loader, Lua's own three.
  Run("ok, msg = pcall(require, 'pathonly')");
  EXPECT_FALSE(Eval("ok").As<bool>());
  const std::string msg = EvalText("msg");
  const size_t preload = msg.find("no field package.preload['pathonly']");
  const size_t host = msg.find("no module 'pathonly' in the host loader");
  EXPECT_NE(preload, std::string::npos) << msg;
  EXPECT_LT(preload, host) << msg;
  EXPECT_EQ(msg.find("from path"), std::string::npos) << msg;
  EXPECT_EQ(Eval("#package.searchers").As<int>(), 5);
  fs::remove_all(dir);
}

// Scripts from the content reach no file, process or native library outside the script state.
TEST_F(LoaderTest, ScriptsStayInsideTheScriptState) {
  namespace fs = std::filesystem;
  const std::string module = "vd_cwd_probe_" + std::to_string(::getpid());
  // Lua's usual search path includes the working directory. With a real file waiting there, a
  // failing require shows that the path is not used, not merely that the module is absent.
  const fs::path inWorkingDir = fs::current_path() / (module + ".lua");
  std::ofstream(inWorkingDir) << "return 'from the working directory'";
  // The destructor deletes the probe file even when a failed ASSERT leaves the test early.
  struct RemoveAtEnd {
    fs::path file;
    ~RemoveAtEnd() { fs::remove(file); }
  } removeAtEnd{inWorkingDir};
  ASSERT_TRUE(Start());
  Run("Binary = string.dump(function() return 'compiled' end)");
  // Cuts the binary chunk into strings of 7 bytes for the load case that takes a reader function.
  // That case removes the pieces one by one, and the nil from the emptied table ends the input.
  // The pieces are used up by it, so it can run only once.
  Run("Pieces = {} for i = 1, #Binary, 7 do Pieces[#Pieces + 1] = Binary:sub(i, i + 6) end");
  struct Case {
    const char* what;
    const char* check;  // a Lua expression that must be true
  };
  // The case table keeps a pointer into this string, so the string must outlive the loop.
  const std::string requireCwd = "not pcall(require, '" + module + "')";
  // The mode argument cannot widen or narrow what load takes: a binary chunk is refused under 'b'
  // and 'bt', and text still loads under 'b', where standard Lua would refuse it.
  const Case cases[] = {
      {"package.loadlib is gone", "package.loadlib == nil"},
      {"os.execute is gone", "os.execute == nil"},
      {"io.popen is gone", "io.popen == nil"},
      {"the search paths are empty", "package.path == '' and package.cpath == ''"},
      {"assigned search paths stay empty", "(function() package.path = './?.lua' package.cpath = './?.so' "
                                           "return package.path == '' and package.cpath == '' end)()"},
      {"no module from the working directory", requireCwd.c_str()},
      {"no native library from a search path",  // nor a native file named in the message
       "(function() local ok, msg = pcall(require, 'mime.core') return not ok and not msg:find('%.so') end)()"},
      {"load refuses a precompiled chunk", "load(Binary) == nil"},
      {"load refuses one even when asked for binary", "load(Binary, 'b', 'b') == nil and load(Binary, 'bt', 'bt') == nil"},
      {"load refuses one read in pieces",
       "load(function() local p = table.remove(Pieces, 1) return p end) == nil"},
      {"load still takes text, with its environment", "load('return answer', 'text', 'b', {answer = 7})() == 7"},
      {"loadstring refuses a precompiled chunk", "loadstring == nil or loadstring(Binary) == nil"},
      {"loadfile refuses a precompiled chunk", "loadfile('compiled', 'b') == nil"},
      {"dofile refuses a precompiled chunk", "not pcall(dofile, 'compiled')"},
  };
  // The loadfile and dofile cases read this asset, so it must be in place before the loop
  // evaluates them.
  Plain("Lua/compiled.txt", Eval("Binary").As<std::string>());
  for (const Case& c : cases) {
    // The kind is checked first, so a check that yields some other truthy value, or nil after an
    // error, counts as a failure.
    const vd::lua::Value v = Eval(c.check);
    EXPECT_TRUE(v.kind() == vd::lua::Value::Kind::Boolean && v.As<bool>()) << c.what << "\n" << LogText();
  }
  // A refused load returns nil and a message instead of raising, and select(2, ...) picks out the
  // message.
  EXPECT_NE(EvalText("select(2, load(Binary, 'b', 'b'))").find("attempt to load a binary chunk"), std::string::npos);
}

TEST_F(LoaderTest, DofileAndLoadfileReadThroughTheLoader) {
  // The chunk reads its arguments from '...'. Through dofile it gets none and gives 1 + 1 = 2,
  // with the second result passed on too; the function from loadfile is called with 20 and 22 and
  // gives 42.
  Plain("Lua/lib/util.txt", "local a, b = ... return (a or 1) + (b or 1), 'second'");
  // Here answer is a global name, so it resolves through the environment table given as the third
  // argument of loadfile.
  Plain("Lua/lib/env.txt", "return answer");
  ASSERT_TRUE(Start());
  Run("x, y = dofile('lib.util')");
  EXPECT_EQ(Eval("x").As<int>(), 2);
  EXPECT_EQ(EvalText("y"), "second");
  EXPECT_EQ(Eval("loadfile('lib.util')(20, 22)").As<int>(), 42);
  EXPECT_EQ(Eval("loadfile('lib.env', 't', {answer = 7})()").As<int>(), 7);
  // For a missing module loadfile returns nil and a message, while dofile raises an error and
  // needs pcall.
  Run("f, msg = loadfile('lib.missing')");
  EXPECT_TRUE(Eval("f == nil").As<bool>());
  EXPECT_EQ(EvalText("msg"), "cannot open lib.missing: no such module");
  Run("ok, msg = pcall(dofile, 'lib.missing')");
  EXPECT_FALSE(Eval("ok").As<bool>());
  // Standard dofile reads standard input when it gets no name; here the name is required.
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
  // The main script is loaded by the host itself and not by a script call, so there is no result
  // to inspect and the refusal is looked for in the log.
  Main(binary);
  Host()->InitializeZvLuaScriptMng();
  EXPECT_TRUE(log->Contains("attempt to load a binary chunk")) << LogText();
}

}  // namespace
}  // namespace vd::script_host::test

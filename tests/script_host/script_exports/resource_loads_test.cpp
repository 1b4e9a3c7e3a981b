// Scripts load content by resource path through ZV.ResourceManager: synchronously and through its
// wait objects with uCoroutine, over bundles built by the content tool and installed as the game
// installs them, with the script host started as the game starts it.
#include <string>

#include "app/system_registration.h"
#include "content/resource_manager.h"
#include "foundation/coroutine_manager.h"
#include "platform/lua/binding.h"
#include "script_host/bind_lists.h"
#include "script_host/zv_lua_script_mng.h"
#include "tests/content/resources/resources_fixture.h"

namespace ZV::Script::test {
namespace {

// Joins the installed bundles to a running script host, so that Lua code exercises the real
// resource manager. Run executes statements, Holds evaluates one Lua expression as a test fact,
// ErrorOf collects the message of a failing call, and Frame moves pending loads and coroutines
// along. Results travel between these calls in Lua globals such as rm, done and msg.
class ScriptLoads : public resfix::ContentTest {
 protected:
  // Content is loaded and the bind lists are registered before the host starts, so the classes are
  // known when its Lua state comes up.
  void SetUp() override {
    ContentTest::SetUp();
    LoadAll();
    RegisterSystemBindLists();
    ZvLuaScriptMng* host = ZvLuaScriptMng::Instance();
    host->InitializeLuaSvrAsync();
    // Start-up is asynchronous and needs frames to finish. The limit turns a host that never gets
    // ready into a failure instead of a hang.
    for (int i = 0; i < 200 && !host->Initialized(); ++i) Frame();
    // A fatal failure in SetUp makes the test framework skip the test body, so no test runs on a
    // host that is not ready.
    ASSERT_TRUE(host->Initialized()) << LogText();
    Run("rm = ZV.ResourceManager.Instance");
  }
  void TearDown() override {
    // The scripts' holds on assets and wait objects go first.
    vd::testing::ResetHost();
    ContentTest::TearDown();
  }

  std::string LogText() const {
    std::string s;
    for (const auto& line : log->Texts()) s += line + "\n";
    return s;
  }
  // The assertion returns from this helper alone, not from the test calling it: after a failed
  // chunk the test goes on, and its later checks may fail as a consequence.
  void Run(const std::string& code) { ASSERT_TRUE(vd::lua::RunChunk(code, "test")) << LogText(); }
  // Compiles the expression behind a return, calls it and accepts nothing but the boolean true. A
  // compile or run-time error is recorded as a test failure and also answers false.
  bool Holds(const std::string& expr) {
    std::string error;
    lua_State* L = vd::lua::MainState();
    if (!vd::lua::LoadChunk(L, "return " + expr, "eval", &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    // The reference is taken while the function is still on the stack; after the pop it is what
    // keeps the function from being collected.
    vd::lua::LuaFunction fn(vd::lua::LuaRef::FromStack(L, -1));
    lua_pop(L, 1);
    auto v = fn.Call();
    if (!v) ADD_FAILURE() << LogText();
    // Lua's own notion of truth is not used: a number or a string gives false here, so facts are
    // written as comparisons, such as done == true while done may still be nil.
    return v && v->kind() == vd::lua::Value::Kind::Boolean && v->As<bool>();
  }
  // The error text of a call that must fail.
  std::string ErrorOf(const std::string& call) {
    // The pcall sits inside the chunk, so the expected error ends up in the globals ok and msg and
    // the chunk itself succeeds. The call is placed as a statement, which lets assignments be
    // tested as well.
    Run("ok, msg = pcall(function() " + call + " end)");
    if (Holds("ok")) ADD_FAILURE() << "ran through: " << call;
    // An error value that is not a string, or no error, gives an empty text, which then fails the
    // caller's search for its message.
    return Holds("type(msg) == 'string'") ? vd::lua::GetGlobal("msg").As<std::string>() : std::string();
  }
  // Steps frames until the global `done` is true.
  void FramesUntilDone(int limit = 30) {
    // The condition is checked before each frame, so a done that is already set costs none. It
    // must not be left over from an earlier step of the same test.
    for (int i = 0; i < limit && !Holds("done == true"); ++i) Frame();
    ASSERT_TRUE(Holds("done == true")) << LogText();
  }
};

TEST_F(ScriptLoads, SynchronousLoadsByResourcePath) {
  // Each string is evaluated by itself, so a failure names the expression and the remaining ones
  // still run. The rawequal rows ask for the very same Lua object, not just an equal asset.
  const char* facts[] = {
      "rm:IsReady()",
      // a text, a texture and a sprite of a sheet
      "rm:Load('Base/readme.txt', false, vd.TextAsset).text == 'base text'",
      "rm:Load('Base/readme.txt', false, vd.TextAsset).bytes == 'base text'",
      "rm:Load('Common/Textures/bg.png', true, vd.Texture2D).width == 4",
      "rawequal(rm:Load('Common/Textures/bg.png', true, vd.Texture2D), rm:Load('Common/Textures/bg.png', true, vd.Object))",
      "rm:LoadSprite('UI/Common/icons.png', 'btn_ok', true).rect.width == 32",
      "rm:LoadSprite('UI/Common/icons.png', 'btn_ok', true).texture.width == 64",
      "rm:LoadSprite('UI/Common/icons.png', 'btn_ok', true).border.y == 2",
      "rm:LoadSprite('UI/Common/icons.png', 'btn_cancel', true).pivot.y == 32",
      // no sheet: the sprite-sheet information finds it
      "rawequal(rm:LoadSprite(nil, 'btn_cancel', true), rm:LoadSprite('UI/Common/icons.png', 'btn_cancel', true))",
      "rm:LoadSprite('', 'no_such_sprite', true) == nil",
      "rm:LoadSpriteFromSpriteAtlas('UI/Atlas/items.spriteatlas', 'gem', false).rect.width == 8",
      // an asset of another class, and none at all, are nil
      "rm:Exists('Base/readme.txt')",
      "rm:Load('Common/Tuning.asset', false, vd.Texture2D) == nil",
      "rm:Load('No/such.txt', false, vd.TextAsset) == nil and not rm:Exists('No/such.txt')",
      // scrambled companions
      "rm:LoadEncryptText('Lua/main.txt') == \"return 'main'\"",
      "rm:LoadEncryptBytes('Lua/both.txt') == 'scrambled both'",
      "rm:LoadEncryptText('Lua/empty.txt') == nil and rm:LoadEncryptBytes('Lua/none.txt') == nil",
      // bundle paths and the file-name index
      "rm:GetNoPackPath('ui.bundle') ~= nil and rm:GetNoPackPath('none.bundle') == nil",
      "(function() ZV.ZVResourcePath.Instance:LoadAssetPath('/UI/Common')"
      "  return ZV.ZVResourcePath.Instance:GetAssetPath('ICONS.png') == 'ui/common/icons.png' end)()",
  };
  for (const char* fact : facts) EXPECT_TRUE(Holds(fact)) << fact << "\n" << LogText();
  // Several facts ask for missing assets or for the wrong class. Those must answer nil or false
  // quietly, without a line at error level.
  EXPECT_TRUE(log->Texts(vd::LogLevel::Error).empty()) << LogText();
}

// The two results run in parallel: paths[i] belongs to objects[i]. The ending matches in either
// case, as .PNG finds the .png files, and the visiting function receives bare file names where the
// load returns full lower-case paths.
TEST_F(ScriptLoads, FolderLoadsAnswerObjectsAndPathsInStep) {
  Run(R"(
    objects, paths = rm:LoadAllInFolder('UI/Common', '.png', false, vd.Texture2D)
    seen = {}
    rm:ForeachAllInFolder('UI/Common', '.PNG', function(p) seen[#seen + 1] = p end)
    none, nonePaths = rm:LoadAllInFolder('No/Folder', '', false, vd.Object)
  )");
  EXPECT_TRUE(Holds("#objects == 2 and #paths == 2"));
  EXPECT_TRUE(Holds("paths[1] == 'assets/zvresources/ui/common/icons.png' and objects[1].width == 64"));
  EXPECT_TRUE(Holds("paths[2] == 'assets/zvresources/ui/common/icons_mask.png' and objects[2].width == 8"));
  EXPECT_TRUE(Holds("#seen == 2 and seen[1] == 'icons.png' and seen[2] == 'icons_mask.png'"));
  // A folder that does not exist gives two empty tables, not nil, so scripts can loop over them
  // without a check.
  EXPECT_TRUE(Holds("#none == 0 and #nonePaths == 0"));
}

TEST_F(ScriptLoads, WaitObjectsResumeCoroutinesWithTheirAssets) {
  // The first three loads are started before the first yield, so they are under way together
  // although they are awaited in turn. The missing and the cached load are read without a yield,
  // which works because such waits are ready when they are returned.
  Run(R"(
    results = {}
    uCoroutine.create(function()
      local text = rm:LoadAsync('Base/readme.txt', false, vd.TextAsset)
      local texture = rm:LoadAsync('Common/Textures/bg.png', true, vd.Texture2D)
      local sprite = rm:LoadSpriteAsync('UI/Common/icons.png', 'btn_cancel', false)
      results.pendingAtFirst = text.keepWaiting and not text.Ready and text.Path == 'Base/readme.txt'
      uCoroutine.yield(text)
      results.text = text.Resource.text
      uCoroutine.yield(texture)
      results.width = texture.Resource.width
      uCoroutine.yield(sprite)
      results.sprite = sprite.Ready and sprite.Resource.name
      local missing = rm:LoadAsync('No/such.png', false, vd.Texture2D)
      results.missingAtOnce = missing.Ready and not missing.keepWaiting and missing.Resource == nil
      local cached = rm:LoadAsync('Common/Textures/bg.png', true, vd.Texture2D)
      results.cachedAtOnce = cached.Ready and rawequal(cached.Resource, texture.Resource)
      done = true
    end)
  )");
  // Checked with no frame stepped since the coroutine was created, when it has run no further than
  // a yield on a pending load.
  EXPECT_FALSE(Holds("done == true")) << "the loads take frames";
  FramesUntilDone();
  const char* facts[] = {
      "results.pendingAtFirst",
      "results.text == 'base text'",
      "results.width == 4",
      "results.sprite == 'btn_cancel'",
      "results.missingAtOnce",
      "results.cachedAtOnce",
  };
  for (const char* fact : facts) EXPECT_TRUE(Holds(fact)) << fact << "\n" << LogText();
}

// A wait object that a script constructs has no load behind it, so its coroutine stays suspended
// until script code fills in the result and sets Ready.
TEST_F(ScriptLoads, WaitObjectsMadeByScriptsAreResolvedByScripts) {
  Run(R"(
    texture = rm:Load('Common/Textures/bg.png', true, vd.Texture2D)
    one = ZV.Yield.WaitForAssetLoad('mine')
    all = ZV.Yield.WaitForAllAssetsLoad('sheet')
    uCoroutine.create(function()
      uCoroutine.yield(one)
      uCoroutine.yield(all)
      got = one.Resource.width + #all.Resources
      done = true
    end)
  )");
  // These frames give the coroutine a chance to resume too early; checking without them would
  // prove nothing.
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_FALSE(Holds("done == true")) << "a wait made by a script waits until it is ready";
  // The result and the flag are set in one chunk, with no frame in between, so the coroutine
  // cannot resume to find a ready wait without its asset.
  Run("one.Resource = texture; one.Ready = true; all.Resources = {texture, texture}; all.Ready = true");
  FramesUntilDone();
  // The texture is 4 wide and the list holds it twice: 4 + 2 = 6.
  EXPECT_TRUE(Holds("got == 6"));
}

TEST_F(ScriptLoads, WrongTypesAreRefusedNamingTheOperation) {
  struct Case {
    const char* call;
    const char* message;
  };
  // The message is searched for as a part of the error text, since Lua may add a position around
  // it. In the row for argument #3 the class is passed as a string; the count leaves out the
  // object before the colon, so path, flag and class are 1, 2 and 3.
  const Case cases[] = {
      {"rm:Load('Base/readme.txt', false, vd.SceneObject)",
       "ZV.ResourceManager.Load: vd.SceneObject is not an asset class"},
      {"rm:LoadAsync('Base/readme.txt', false, ZV.TimerManager)",
       "ZV.ResourceManager.LoadAsync: ZV.TimerManager is not an asset class"},
      {"rm:LoadAllInFolder('UI', '', false, vd.Transform)",
       "ZV.ResourceManager.LoadAllInFolder: vd.Transform is not an asset class"},
      {"rm:Load('Base/readme.txt', false, 'vd.TextAsset')", "bad argument #3"},
      {"rm:Load('Base/readme.txt', vd.TextAsset)", "ZV.ResourceManager.Load"},
      // a sprite wait takes sprites only; a wait of its own takes any asset
      {"rm:LoadSpriteAsync('UI/Common/icons.png', 'btn_ok', false).Resource = rm:Load('Base/readme.txt', false, vd.TextAsset)",
       "ZV.Yield.WaitForAssetLoad.Resource: the asset is not of the type the wait loads"},
      {"ZV.Yield.WaitForAllAssetsLoad('x').Resources = {1}", "ZV.Yield.WaitForAllAssetsLoad.Resources"},
  };
  for (const Case& c : cases) {
    std::string error = ErrorOf(c.call);
    EXPECT_NE(error.find(c.message), std::string::npos) << c.call << "\n  gave: " << error;
  }
  // The counterpart to the refused sprite wait: the same text asset is accepted by a wait the
  // script made itself, which is bound to no asset type.
  EXPECT_TRUE(Holds("(function() local w = ZV.Yield.WaitForAssetLoad('x') w.Resource = rm:Load('Base/readme.txt', false,"
                    " vd.TextAsset) return w.Resource.text == 'base text' end)()"));
}

}  // namespace
}  // namespace ZV::Script::test

/*
 * Exercises scene loading, resource lookup, preferences, messages from other threads and component
 * destruction against real files in temporary folders. The scene fixture writes small JSON scenes,
 * points the resource root at them and loads them by name, and a marker component records which
 * fields it was given and when it was woken. Order matters throughout: the marker type is
 * registered before any load, and asynchronous loads and posted messages take effect only once the
 * engine steps a frame.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/core/preferences.h"
#include "platform/core/resources.h"
#include "platform/core/scene.h"

using namespace vd;
namespace fs = std::filesystem;

namespace {
// A probe component: it keeps the label from the scene file and counts its Awake calls, so a test
// can tell built, filled and woken apart.
struct Marker : Component {
  std::string label;
  int awakeCount = 0;
  bool sawSiblingInAwake = false;
  void ReadFields(const FieldReader& f) override { label = f.String("label"); }
  void Awake() override {
    ++awakeCount;
    // The whole tree exists before the first Awake.
    sawSiblingInAwake = SceneObject::Find("Root/First") != nullptr;
  }
};

fs::path TempDir(const std::string& name) {
  // The process id keeps test processes running at the same time out of each other's folders;
  // anything left under the same name is removed first.
  fs::path p = fs::temp_directory_path() / ("vd_core_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    // The name must match the "type" string in the scene files, because a component with an
    // unregistered type is reported in the log and left out.
    ComponentTypes::Register<Marker>("test.Marker");
    dir = TempDir("scenes");
    fs::create_directories(dir / "Scenes");
    // Second starts inactive and holds one known and one unknown type, so a single load covers
    // delayed waking and a skipped component.
    Write("Scenes/One.scene", R"({"name":"One","objects":[
      {"name":"Root","components":[{"type":"test.Marker","fields":{"label":"root"}}],
       "children":[{"name":"First","position":[1,2,3]},{"name":"Second","active":false,
                    "components":[{"type":"test.Marker"},{"type":"no.Such"}]}]}]})");
    Write("Scenes/Two.scene", R"({"name":"Two","objects":[{"name":"Other"}]})");
    Resources::SetRoot(dir.string());
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // loader reads it. The folder must already exist.
  void Write(const std::string& rel, const std::string& text) { std::ofstream(dir / rel) << text; }
  fs::path dir;
};
}  // namespace

TEST_F(SceneTest, LoadBuildsTreeReadsFieldsAndAwakesAfterBuild) {
  ScopedLogCapture log;
  ASSERT_TRUE(SceneManager::LoadScene("One"));
  auto* root = SceneObject::Find("Root");
  ASSERT_NE(root, nullptr);
  auto* m = root->GetComponent<Marker>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->label, "root");
  EXPECT_TRUE(m->sawSiblingInAwake);
  EXPECT_EQ(root->transform()->Find("First")->localPosition(), (Vector3{1, 2, 3}));
  auto* second = root->transform()->Find("Second")->sceneObject();
  EXPECT_EQ(second->GetComponent<Marker>()->awakeCount, 0);  // inactive: not awake yet
  // Activation is what triggers the Awake that was held back.
  second->SetActive(true);
  EXPECT_EQ(second->GetComponent<Marker>()->awakeCount, 1);
  EXPECT_TRUE(log->Contains("unknown component type \"no.Such\""));
  EXPECT_EQ(SceneManager::GetActiveScene()->name(), "One");
}

// Members of a tree of another type than the form's take their defaults; the scene still loads.
TEST_F(SceneTest, MembersOfAnotherTypeTakeTheirDefaults) {
  struct Case {
    const char* tree;
    const char* path;  // the object that must exist afterwards
  };
  // A name that is not a string falls back to "SceneObject", so {"name":7} is looked up under that
  // path, while a bad component list or child list leaves the object itself in place.
  const Case cases[] = {
      {R"({"name":[1,2,3]})", "SceneObject"},
      {R"({"name":{"a":1},"children":[{"name":"Kid"}]})", "SceneObject/Kid"},
      {R"({"name":7,"tag":[],"layer":"x","active":"no","position":"up","scale":{}})", "SceneObject"},
      {R"({"name":"Comps","components":[{"type":5},{"type":"test.Marker","fields":5},{"type":"test.Marker","enabled":"no"}]})", "Comps"},
      {R"({"name":"Odd","components":{"type":"test.Marker"},"children":"none"})", "Odd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tree);
    ScopedLogCapture log;
    Write("Scenes/Odd.scene", std::string(R"({"name":"Odd","objects":[)") + c.tree + "]}");
    // Each case rewrites the same Odd.scene, so what was loaded for the previous case has to be
    // dropped first.
    Resources::UnloadAll();
    ASSERT_TRUE(SceneManager::LoadScene("Odd"));
    EXPECT_NE(SceneObject::Find(c.path), nullptr);
  }
}

TEST_F(SceneTest, AsyncLoadReplacesScenesAndKeepsSurvivors) {
  ASSERT_TRUE(SceneManager::LoadScene("One"));
  auto* keep = SceneObject::Create("Keeper");
  KeepAcrossSceneLoads(keep);
  // A Ref turns false once its object is destroyed, so it can still be tested after the load, when
  // a raw pointer would dangle.
  Ref<SceneObject> root = SceneObject::Find("Root");
  auto op = SceneManager::LoadSceneAsync("Two");
  ASSERT_TRUE(op);
  // Until the next frame the old scene stays whole; the swap happens inside StepFrame.
  EXPECT_FALSE(op->isDone());
  EXPECT_TRUE(root);
  Engine::Get().StepFrame(0.01f);
  EXPECT_TRUE(op->isDone());
  EXPECT_FALSE(root);
  EXPECT_NE(SceneObject::Find("Other"), nullptr);
  EXPECT_EQ(SceneObject::Find("Keeper"), keep);
  EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Two");
  EXPECT_FALSE(SceneManager::LoadScene("Missing"));
  // An unknown scene yields no operation at all, so callers must check for null before waiting on
  // it.
  EXPECT_EQ(SceneManager::LoadSceneAsync("Missing"), nullptr);
}

TEST_F(SceneTest, SceneFilesNestedDeeperThanTheTreesAreRefused) {
  // The deepest tree the builder keeps still loads; a field nested 100,000 deep refuses the file.
  std::string chain;
  // Nests objects L0 to L(kMaxTreeDepth), one more object than the constant's value. With a depth
  // of 2, L0 holds L1 and L1 holds L2.
  for (int level = 0; level <= SceneManager::kMaxTreeDepth; ++level)
    chain += R"({"name":"L)" + std::to_string(level) + "\"" + (level < SceneManager::kMaxTreeDepth ? R"(,"children":[)" : "");
  // Only the innermost object gets a component, and this text also closes that object; the next
  // loop closes the children array and the object of each level above it.
  chain += R"(,"components":[{"type":"test.Marker","fields":{"label":"deepest"}}]})";
  for (int level = 0; level < SceneManager::kMaxTreeDepth; ++level) chain += "]}";
  Write("Scenes/Chain.scene", R"({"name":"Chain","objects":[)" + chain + "]}");
  Write("Scenes/Deep.scene", R"({"name":"Deep","objects":[{"name":"X","components":[{"type":"test.Marker","fields":{"label":)" +
                                 std::string(100000, '[') + std::string(100000, ']') + "}}]}]}");
  ScopedLogCapture log;
  ASSERT_TRUE(SceneManager::LoadScene("Chain"));
  Transform* t = SceneObject::Find("L0")->transform();
  // A missing level makes t null and ends the walk, which the following assertion reports.
  for (int level = 1; level <= SceneManager::kMaxTreeDepth && t; ++level) t = t->Find("L" + std::to_string(level));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->sceneObject()->GetComponent<Marker>()->label, "deepest");
  EXPECT_TRUE(log->Texts(LogLevel::Error).empty());
  EXPECT_FALSE(SceneManager::LoadScene("Deep"));
  EXPECT_TRUE(log->Contains("[Scene] scene file \"Deep\" is nested deeper than " +
                            std::to_string(SceneManager::kTreeJsonMaxDepth) + " levels, refused"));
  // The refused file left the earlier scene active.
  EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Chain");
}

TEST_F(SceneTest, ResourcesRefuseEscapingPaths) {
  Write("Configuration.json", "{}");
  // Resource names leave out the file ending: "Configuration" finds Configuration.json.
  EXPECT_TRUE(Resources::Load<TextAsset>("Configuration"));
  EXPECT_EQ(Resources::Load("../x"), nullptr);
  EXPECT_EQ(Resources::Load("/etc/passwd"), nullptr);
  EXPECT_EQ(Resources::Load("Nope"), nullptr);
  // Repeated loads give the same object, not a second copy.
  EXPECT_EQ(Resources::Load("Configuration"), Resources::Load("Configuration"));
}

TEST(PrefsTest, SavedValuesSurviveReopenUnsavedDoNot) {
  fs::path dir = TempDir("prefs");
  ASSERT_TRUE(Preferences::Open(dir.string()));
  Preferences::DeleteAll();
  Preferences::SetInt("AgreePrivacy", 1);
  Preferences::SetFloat("vol", 0.25f);
  // Both kinds of quote must come back unchanged from storage.
  Preferences::SetString("name", "a'b\"c");
  ASSERT_TRUE(Preferences::Save());
  Preferences::SetInt("unsaved", 7);
  Preferences::DeleteKey("vol");  // unsaved delete
  // Closing does not save, so the two changes made since Save are lost: "unsaved" is absent and
  // "vol" is back at 0.25.
  Preferences::Close();
  ASSERT_TRUE(Preferences::Open(dir.string()));
  EXPECT_EQ(Preferences::GetInt("AgreePrivacy"), 1);
  EXPECT_FLOAT_EQ(Preferences::GetFloat("vol"), 0.25f);
  EXPECT_EQ(Preferences::GetString("name"), "a'b\"c");
  EXPECT_FALSE(Preferences::HasKey("unsaved"));
  EXPECT_EQ(Preferences::GetInt("name", -3), -3);  // another kind answers the default
  // Storing a string under an integer's key replaces the old value together with its kind, so
  // GetInt answers the default 9 and not the earlier 1.
  Preferences::SetString("AgreePrivacy", "x");
  EXPECT_EQ(Preferences::GetInt("AgreePrivacy", 9), 9);
  Preferences::Close();
}

TEST(PlatformMessagesTest, DeliveredOnlyToRegisteredHandlersFromAnyThread) {
  Engine::Reset();
  ScopedLogCapture log;
  std::vector<std::string> got;
  int token = PlatformMessages::Register("SingletonManagers", "GrantPermissionCallback", [&](const std::string& t) { got.push_back(t); });
  // Joining ensures that both messages are queued before the frame. The handler has not run by
  // then, so it can use the local vector without a lock.
  std::thread([] {
    PlatformMessages::Post("SingletonManagers", "GrantPermissionCallback", "ok");
    PlatformMessages::Post("SingletonManagers", "Other", "x");
  }).join();
  EXPECT_TRUE(got.empty());
  Engine::Get().StepFrame(0.01f);
  EXPECT_EQ(got, std::vector<std::string>{"ok"});
  EXPECT_TRUE(log->Contains("no handler for SingletonManagers.Other"));
  // The handler refers to a local vector, so it must be gone before the test returns.
  PlatformMessages::Unregister(token);
}

namespace {
// Destroys itself, or its whole object, inside its own Awake.
struct SelfDestroying : Component {
  bool wholeObject = false;
  explicit SelfDestroying(bool whole) : wholeObject(whole) {}
  void Awake() override {
    if (wholeObject)
      Object::DestroyImmediate(sceneObject());
    else
      Object::DestroyImmediate(this);
  }
  // Enabling normally follows Awake; reaching this would mean that the engine went on using a
  // destroyed component.
  void OnEnable() override { ADD_FAILURE() << "enabled after destroying itself in Awake"; }
};
}  // namespace

TEST(ComponentLifeTest, DestroyingItselfInAwakeEndsItsLifeThere) {
  Engine::Reset();
  for (bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "the object" : "the component");
    SceneObject* go = SceneObject::Create("Host");
    Ref<SceneObject> held(go);
    // The component is already destroyed when this returns, so the result is not kept. In the
    // whole-object round go is dangling as well, and only held may be asked.
    go->AddComponent<SelfDestroying>(whole);
    if (whole) {
      EXPECT_FALSE(held);
    } else {
      ASSERT_TRUE(held);
      EXPECT_EQ(go->GetComponent<SelfDestroying>(), nullptr);
    }
    // A full frame shows that nothing still tries to run the destroyed component.
    Engine::Get().StepFrame(1.0f / 60);
  }
  Engine::Reset();
}

/*
 * Tests the components that bring templates into a scene: a loader that replaces its own object
 * with an instance, a batch loader that scatters pooled instances in timed waves, and a saver that
 * only removes itself. Apart from the root test, each puts the component on the middle one of
 * three children, so a wrong sibling place shows up in the order of names. Template sources are
 * registered before the tests run, and component types before a tree that uses them is built.
 * Frames move the game time on, and the batch tests must also tick the timer manager, because
 * instances go back to the pool by timers.
 */
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/system_registration.h"
#include "content/template_batch_loader.h"
#include "content/template_loader.h"
#include "content/template_saver.h"
#include "foundation/pool_manager.h"
#include "foundation/timer_manager.h"
#include "platform/core/scene_manager.h"
#include "tests/support/installed_content.h"

using nlohmann::json;
using ZV::Template::TemplateBatchLoader;
using ZV::Template::TemplateLoader;
using ZV::Template::TemplateSaver;

namespace {

// Env/Tree and Tree at the root differ in their placement; Env/Rock is the batch loaders' template.
json WriteSource(const std::filesystem::path& s) {
  // The tree inside is named Oak, but instances made from this file are expected to be called
  // Tree, so the inner name does not survive. The Leaf child is what tells an instance from the
  // placeholder it replaces.
  fixture::WriteText(s / "Env/Tree.prefab", R"({"name":"Oak","position":[1,2,3],"children":[{"name":"Leaf"}]})");
  fixture::WriteText(s / "Tree.prefab", R"({"name":"Tree","position":[4,5,6]})");
  fixture::WriteText(s / "Env/Rock.prefab", R"({"name":"Rock","position":[0,7,0]})");
  return {{"version", "1.0.0001"}, {"bundles", {{{"name", "env.bundle"}, {"files", {"Env/*", "Tree.prefab"}}}}}};
}

// The initialiser runs with the program's static set-up, before main, so the source writer is
// registered before a fixture needs the content.
const bool kUsesContent = [] {
  contentfix::InstalledContentTest::Use("template_loaders", WriteSource);
  return true;
}();

class TemplateLoadersTest : public contentfix::InstalledContentTest {
 public:
  void SetUp() override {
    InstalledContentTest::SetUp();
    // The trees below refer to components by type name, so the types are registered before Holder
    // builds one.
    RegisterSystemComponentTypes();
  }
  // A holder with three children; the middle one is `name` with the component given.
  vd::SceneObject* Holder(const std::string& name, json component) {
    json tree = {
        {"name", "Holder"},
        {"children", {{{"name", "Before"}}, {{"name", name}, {"components", {component}}}, {{"name", "After"}}}}};
    return vd::SceneManager::Instantiate(tree);
  }
  static std::vector<std::string> ChildNames(vd::SceneObject* go) {
    std::vector<std::string> out;
    for (vd::Transform* c : go->transform()->children()) out.push_back(c->sceneObject()->name());
    return out;
  }
  // Steps frames of `dt` until the game time reaches t, ticking the timers as the main object does.
  void RunTo(double t, float dt = 0.25f) {
    // The small margin keeps a rounding error in the summed time from costing an extra frame. With
    // the default step, going from 0.5 to 1.75 takes five frames; a time already reached takes
    // none. Timers are ticked after each frame, so they see the time that frame has set.
    while (vd::Time::timeAsDouble() + 1e-6 < t) {
      Frame(dt);
      ZV::TimerManager::Instance()->ZVUpdate();
    }
  }
};

json LoaderComponent(std::string path, bool autoLoad, int delay) {
  return {{"type", TemplateLoader::kTypeName},
          {"fields", {{"templatePath", path}, {"autoLoad", autoLoad}, {"autoLoadDelayFrames", delay}}}};
}

}  // namespace

// The start frame counts as 0, so a delay of 3 replaces the object in the fourth frame stepped. A
// negative delay behaves like none.
TEST_F(TemplateLoadersTest, AnAutomaticLoaderReplacesItselfInTheFrameItsDelayEnds) {
  struct Case {
    const char* name;
    bool autoLoad;
    int delay;
    int replacedAfter;  // frames after the start frame; -1: never
  } cases[] = {
      {"three frames", true, 3, 3}, {"no delay", true, 0, 0},        {"negative delay", true, -2, 0},
      {"one frame", true, 1, 1},    {"not automatic", false, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vd::SceneObject* holder = Holder("Tree", LoaderComponent("Env", c.autoLoad, c.delay));
    vd::Ref<TemplateLoader> loader = holder->transform()->GetChild(1)->sceneObject()->GetComponent<TemplateLoader>();
    ASSERT_TRUE(loader);
    // Placeholder and instance are both called Tree, so a name lookup could not tell when the swap
    // happens. This Ref empties at that moment.
    vd::Ref<vd::SceneObject> placeholder = loader->sceneObject();
    int replacedAt = -1;
    // Six frames go well past the longest delay of 3, so a loader still present afterwards counts
    // as never replaced.
    for (int frame = 0; frame <= 5 && replacedAt < 0; ++frame) {
      Frame();  // frame 0 runs the start hooks
      if (!placeholder) replacedAt = frame;
    }
    EXPECT_EQ(replacedAt, c.replacedAfter);
    if (c.replacedAfter < 0) {
      EXPECT_EQ(ChildNames(holder), (std::vector<std::string>{"Before", "Tree", "After"}));
      vd::Object::DestroyImmediate(holder);
      continue;
    }
    // The instance stands where the loader stood, with the template's name and local placement.
    ASSERT_EQ(ChildNames(holder), (std::vector<std::string>{"Before", "Tree", "After"}));
    // The list of names is the same before and after the swap. The position, the Leaf child and
    // the absent loader component are what prove this is the instance.
    vd::Transform* instance = holder->transform()->GetChild(1);
    EXPECT_EQ(instance->localPosition(), (vd::Vector3{1, 2, 3}));
    EXPECT_NE(instance->Find("Leaf"), nullptr);
    EXPECT_EQ(instance->sceneObject()->GetComponent<TemplateLoader>(), nullptr);
    vd::Object::DestroyImmediate(holder);
  }
  EXPECT_EQ(log->Texts(vd::LogLevel::Warning), std::vector<std::string>{});
}

TEST_F(TemplateLoadersTest, TheTemplateComesFromTheFolderAndTheObjectsName) {
  struct Case {
    const char* folder;
    const char* path;
    bool loads;
    vd::Vector3 position;
  } cases[] = {
      {"Env", "Env/Tree.prefab", true, {1, 2, 3}},
      {"", "Tree.prefab", true, {4, 5, 6}},
      {"Nowhere", "Nowhere/Tree.prefab", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    vd::SceneObject* holder = Holder("Tree", LoaderComponent(c.folder, false, 0));
    vd::Ref<TemplateLoader> loader = holder->transform()->GetChild(1)->sceneObject()->GetComponent<TemplateLoader>();
    // The path is the folder, the object's own name and the extension: Env and Tree give
    // Env/Tree.prefab. Renaming the object therefore changes which template it loads.
    EXPECT_EQ(loader->TemplateResourcePath(), c.path);
    // Called outside a frame with automatic loading off, so the result and the placeholder's end
    // can be checked straight away, without stepping.
    vd::SceneObject* instance = loader->LoadTemplate();
    EXPECT_EQ(instance != nullptr, c.loads);
    EXPECT_EQ(!loader, c.loads);  // the placeholder is gone at once, or stays
    if (instance) {
      EXPECT_EQ(instance->name(), "Tree");
      EXPECT_EQ(instance->transform()->parent(), holder->transform());
      EXPECT_EQ(instance->transform()->GetSiblingIndex(), 1);
      EXPECT_EQ(instance->transform()->localPosition(), c.position);
    }
    vd::Object::DestroyImmediate(holder);
  }
  EXPECT_EQ(log->Texts(vd::LogLevel::Warning), std::vector<std::string>{});  // a missing template is silent
}

// The two failures name different things: with no template the line carries the loader object's
// name, Tree, and with one that cannot be built it carries the template's name, Bad. A JSON array
// is used for the second because it describes no object.
TEST_F(TemplateLoadersTest, ATemplateThatIsNoneOrBuildsNothingIsLoggedAndLeavesTheLoader) {
  struct Case {
    const char* name;
    std::shared_ptr<vd::Template> tmpl;
    const char* line;
  } cases[] = {
      {"none", nullptr, "[TemplateLoader] Tree not found"},
      {"no object tree", std::make_shared<vd::Template>("Bad", json::array()),
       "[TemplateLoader] Bad cannot be instantiated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case compares the whole list of errors, so lines from the case before must be gone.
    log->Clear();
    vd::SceneObject* holder = Holder("Tree", LoaderComponent("Env", false, 0));
    vd::Ref<TemplateLoader> loader = holder->transform()->GetChild(1)->sceneObject()->GetComponent<TemplateLoader>();
    EXPECT_EQ(loader->InstanceAndReplace(c.tmpl), nullptr);
    EXPECT_TRUE(loader);
    EXPECT_EQ(ChildNames(holder), (std::vector<std::string>{"Before", "Tree", "After"}));
    EXPECT_EQ(log->Texts(vd::LogLevel::Error), std::vector<std::string>{c.line});
    vd::Object::DestroyImmediate(holder);
  }
}

TEST_F(TemplateLoadersTest, ALoaderAtTheRootKeepsItsPlaceAmongTheRoots) {
  vd::SceneObject* first = vd::SceneObject::Create("First");
  vd::SceneManager::Instantiate(json{{"name", "Tree"}, {"components", {LoaderComponent("", true, 0)}}});
  vd::SceneObject* last = vd::SceneObject::Create("Last");
  Frame();
  vd::SceneObject* tree = vd::SceneObject::Find("/Tree");
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->transform()->localPosition(), (vd::Vector3{4, 5, 6}));
  // Neighbouring indices are compared instead of fixed numbers, so other roots in the scene do not
  // disturb the check.
  EXPECT_EQ(first->transform()->GetSiblingIndex() + 1, tree->transform()->GetSiblingIndex());
  EXPECT_EQ(tree->transform()->GetSiblingIndex() + 1, last->transform()->GetSiblingIndex());
}

namespace {

json BatchComponent(const char* name, int count, float interval, float range = 2) {
  json fields = {{"folder", "Env"}, {"templateName", name}, {"range", range}, {"count", count}, {"lifeTime", 3}};
  // JSON has no form for NaN or infinity, so such an interval is left out and the component keeps
  // its own default. A test that needs one must set the member directly.
  if (std::isfinite(interval)) fields["generateInterval"] = interval;
  return {{"type", TemplateBatchLoader::kTypeName}, {"fields", fields}};
}

}  // namespace

TEST_F(TemplateLoadersTest, WavesAreScatteredOnTheDiscAndGoBackAfterTwoSeconds) {
  vd::SceneObject* holder = Holder("Rocks", BatchComponent("Rock.prefab", 3, 5));
  vd::Transform* rocks = holder->transform()->GetChild(1);
  // Samples between the moments things happen: waves at 0, 5, 10; give-backs 2 s after each.
  struct Sample {
    double time;
    int out;
  } samples[] = {{0.5, 3}, {1.75, 3}, {2.5, 0}, {4.75, 0}, {5.5, 3}, {7.5, 0}, {10.5, 3}, {12.5, 0}};
  std::vector<int> firstWave;
  for (const auto& s : samples) {
    RunTo(s.time);
    SCOPED_TRACE(s.time);
    ASSERT_EQ(rocks->childCount(), s.out);
    std::vector<int> ids;
    for (vd::Transform* r : rocks->children()) {
      ids.push_back(r->sceneObject()->GetInstanceID());
      EXPECT_TRUE(r->sceneObject()->activeSelf());
      const vd::Vector3 p = r->localPosition();
      EXPECT_EQ(p.y, 0);
      // The range is the radius of a flat disc around the loader: 2 squared is 4, and the small
      // addition allows for float rounding.
      EXPECT_LE(p.x * p.x + p.z * p.z, 4.0f + 1e-4f);
    }
    // The ids of the first wave are kept for comparison. The samples at 5.5 and 10.5 are the ones
    // that prove reuse, as the first sample is compared with itself.
    if (s.out > 0 && firstWave.empty()) firstWave = ids;
    if (s.out > 0) {
      // The pool's three instances are taken again (in some order): nothing new is made.
      std::sort(ids.begin(), ids.end());
      auto sorted = firstWave;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(ids, sorted);
    }
  }
  EXPECT_EQ(log->Texts(vd::LogLevel::Warning), std::vector<std::string>{});
}

// Enabling again at 1.0 returns the three instances and starts a new wave, whose own give-back
// falls at 3 and whose successor falls at 6. The times checked below sit between these moments and
// the old wave's at 2.
TEST_F(TemplateLoadersTest, EnablingGivesChildrenBackLastFirstAndOldTimersLeaveNewTakesAlone) {
  vd::SceneObject* holder = Holder("Rocks", BatchComponent("Rock.prefab", 3, 5));
  vd::Transform* rocks = holder->transform()->GetChild(1);
  auto* loader = rocks->sceneObject()->GetComponent<TemplateBatchLoader>();
  RunTo(0.5);
  ASSERT_EQ(rocks->childCount(), 3);
  std::vector<int> before;
  for (vd::Transform* r : rocks->children()) before.push_back(r->sceneObject()->GetInstanceID());
  loader->set_enabled(false);
  RunTo(1.0);
  EXPECT_EQ(rocks->childCount(), 3);  // disabling takes nothing back
  loader->set_enabled(true);
  RunTo(1.5);
  // Given back last child first, so the pool hands them out in the reverse order.
  std::vector<int> after;
  for (vd::Transform* r : rocks->children()) after.push_back(r->sceneObject()->GetInstanceID());
  // The pool serves first in, first out: children 0, 1, 2 go back as 2, 1, 0 and are taken again
  // in that same order. A pool that handed out the latest return first would restore the original
  // order.
  EXPECT_EQ(after, (std::vector<int>{before[2], before[1], before[0]}));
  // The first wave's timers (due at 2) belong to takes that are over: the new ones stay out their
  // two seconds.
  RunTo(2.75);
  // At 2.75 the old timers have fired and the new ones have not. Had a timer returned its instance
  // without checking which take it belonged to, the count would already have dropped.
  EXPECT_EQ(rocks->childCount(), 3);
  RunTo(3.5);
  EXPECT_EQ(rocks->childCount(), 0);
  // Disabled: no more waves, and what is out still goes back.
  RunTo(6.5);
  ASSERT_EQ(rocks->childCount(), 3);
  loader->set_enabled(false);
  // The wave that was out at 6.5 is due back at 8. The check at 12 then lies past 11, when another
  // wave would have come had the loader stayed enabled.
  RunTo(9);
  EXPECT_EQ(rocks->childCount(), 0);
  RunTo(12);
  EXPECT_EQ(rocks->childCount(), 0);
}

TEST_F(TemplateLoadersTest, AnIntervalThatIsNoPositiveTimeRunsOneWaveWithAWarning) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const float kInf = std::numeric_limits<float>::infinity();
  for (float interval : {0.0f, -1.0f, kNaN, kInf}) {
    SCOPED_TRACE(interval);
    log->Clear();
    vd::SceneObject* holder = Holder("Rocks", BatchComponent("Rock.prefab", 2, 5));
    vd::Transform* rocks = holder->transform()->GetChild(1);
    // The loader is built with a valid interval and switched off before a frame runs. Enabling it
    // again makes it start with the value under test, which is set directly because BatchComponent
    // drops non-finite ones.
    rocks->sceneObject()->GetComponent<TemplateBatchLoader>()->set_enabled(false);
    rocks->sceneObject()->GetComponent<TemplateBatchLoader>()->generateInterval = interval;
    rocks->sceneObject()->GetComponent<TemplateBatchLoader>()->set_enabled(true);
    // Game time runs on from one interval to the next, so each case measures from its own start:
    // the wave is out at 0.5 and back by 3.
    const double start = vd::Time::timeAsDouble();
    RunTo(start + 0.5);
    EXPECT_EQ(rocks->childCount(), 2);
    RunTo(start + 3);
    EXPECT_EQ(rocks->childCount(), 0);
    RunTo(start + 12);
    EXPECT_EQ(rocks->childCount(), 0);
    auto lines = log->Texts(vd::LogLevel::Warning);
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0].rfind("[TemplateBatchLoader] Rocks: generateInterval ", 0), 0u) << lines[0];
    vd::Object::DestroyImmediate(holder);
  }
}

TEST_F(TemplateLoadersTest, AWaveTakesNoMoreThanAPoolMayHold) {
  constexpr int kMax = ZV::Pool::SceneObjectPool::kMaxPoolSize;
  vd::SceneObject* holder = Holder("Rocks", BatchComponent("Rock.prefab", kMax + 5, 5));
  vd::Transform* rocks = holder->transform()->GetChild(1);
  RunTo(0.5);
  EXPECT_EQ(rocks->childCount(), kMax);
  // The message spells out the numbers: the limit is 65536, and five more make 65541. Changing
  // kMaxPoolSize means changing this text too. It must appear once for the whole wave, not once
  // for each instance refused.
  EXPECT_EQ(log->Count("[SceneObjectPool] size 65541 of Env/Rock.prefab held to 65536"), 1u);
}

TEST_F(TemplateLoadersTest, APoolThatAnswersNothingSkipsItsInstances) {
  vd::SceneObject* holder = Holder("Rocks", BatchComponent("Missing.prefab", 3, 1));
  vd::Transform* rocks = holder->transform()->GetChild(1);
  // With an interval of 1, waves fall at 0, 1, 2 and 3, so a dozen takes in all come back empty
  // and the loader has to carry on after each.
  RunTo(3.5);
  EXPECT_EQ(rocks->childCount(), 0);
}

// The saver is given the same fields as a loader, with automatic loading on and a delay of 2, yet
// it is gone after one frame and its object is not replaced.
TEST_F(TemplateLoadersTest, ASaverRemovesItselfAndLeavesItsObject) {
  json saver = {{"type", TemplateSaver::kTypeName},
                {"fields", {{"templatePath", "Env"}, {"autoLoad", true}, {"autoLoadDelayFrames", 2}}}};
  vd::SceneObject* holder = Holder("Marked", saver);
  vd::Ref<vd::SceneObject> marked = holder->transform()->GetChild(1)->sceneObject();
  Frame();
  ASSERT_TRUE(marked);
  EXPECT_EQ(marked->GetComponent<TemplateSaver>(), nullptr);
  EXPECT_EQ(ChildNames(holder), (std::vector<std::string>{"Before", "Marked", "After"}));
  // Three more frames run past the delay of 2, so a replacement that was merely postponed would
  // show here.
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_TRUE(marked);
}

// The toggle: clicks through injected taps, silent and repeated sets, scene-set listeners.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "platform/core/engine.h"
#include "platform/input/injector.h"
#include "platform/input/input.h"
#include "platform/ui/ui.h"

using namespace vd;
using namespace vd::ui;
using vd::input::Input;

namespace {

// A 200 x 100 toggle at (100, 100) whose changes set the active flag of "Mark" (dynamic).
constexpr const char* kToggle = R"({"name":"Canvas","components":[{"type":"vd.Canvas"}],"children":[
  {"name":"T","components":[{"type":"vd.RectTransform","fields":{"anchorMin":[0,0],"anchorMax":[0,0],"pivot":[0,0],
     "anchoredPosition":[100,100],"sizeDelta":[200,100]}},{"type":"vd.UI.Image"},
     {"type":"vd.UI.Toggle","fields":{"isOn":true,"onValueChanged":[
       {"target":"../Mark","type":"vd.SceneObject","method":"SetActive","dynamic":true}]}}]},
  {"name":"Mark"}]})";

// Builds the toggle scene from JSON and watches each change through two listeners: the scene-set
// one, which switches Mark's active flag, and one added in code, which appends the new value to
// changes.
class ToggleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    EventSystem::Reset();
    Input::Reset();
    Screen::SetResolution(1280, 720);
    // Has to come before Instantiate(), which looks up the scene's components by their type names.
    RegisterComponentTypes();
    SceneManager::Instantiate(nlohmann::json::parse(kToggle));
    toggle = SceneObject::Find("Canvas/T")->GetComponent<Toggle>();
    mark = SceneObject::Find("Canvas/Mark");
    toggle->onValueChanged().AddListener([this](bool v) { changes.push_back(v); });
  }
  void TearDown() override {
    Input::Reset();
    EventSystem::Reset();
  }
  // The injected tap plays out as frames step, so three are run to let press and release both
  // arrive before the caller checks anything.
  void Tap(Vector2 at) {
    injector.Tap(at);
    for (int i = 0; i < 3; ++i) Engine::Get().StepFrame(0.02f);
  }
  Toggle* toggle = nullptr;
  SceneObject* mark = nullptr;
  std::vector<bool> changes;
  input::InputInjector injector;
};

// The toggle covers x 100 to 300 and y 100 to 200, so (150,150) hits it and (50,50) misses.
TEST_F(ToggleTest, TapsTurnItOverAndTellBothKindsOfListener) {
  ASSERT_TRUE(toggle->isOn()) << "read from the scene";
  ASSERT_TRUE(mark->activeSelf());
  Tap({150, 150});
  EXPECT_FALSE(toggle->isOn());
  EXPECT_FALSE(mark->activeSelf()) << "the scene-set listener got the new value";
  Tap({150, 150});
  Tap({50, 50});  // beside it
  EXPECT_TRUE(toggle->isOn());
  // Starting from on, two hits give false, then true; a reaction to the miss would add a third
  // entry.
  EXPECT_EQ(changes, (std::vector<bool>{false, true}));
}

TEST_F(ToggleTest, OnlyRealChangesFromAnInteractableActiveToggleNotify) {
  struct Case {
    const char* what;
    void (*act)(Toggle&);
    bool tap;
    bool isOn;
    size_t changes;
  } cases[] = {
      {"setting the same value", [](Toggle& t) { t.SetIsOn(true); }, false, true, 0},
      {"a silent set", [](Toggle& t) { t.SetIsOnWithoutNotify(false); }, false, false, 0},
      {"a set that changes", [](Toggle& t) { t.SetIsOn(false); }, false, false, 1},
      {"a tap while not interactable", [](Toggle& t) { t.SetInteractable(false); }, true, true, 0},
      {"a tap while disabled", [](Toggle& t) { t.set_enabled(false); }, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Earlier cases leave the toggle off, non-interactable or disabled, so all three are restored.
    // Turning it on notifies nobody, and the record is cleared before the case acts.
    toggle->SetIsOnWithoutNotify(true);
    toggle->SetInteractable(true);
    toggle->set_enabled(true);
    changes.clear();
    // Runs before the tap, because in the last two cases it sets the state that must block it.
    c.act(*toggle);
    if (c.tap) Tap({150, 150});
    EXPECT_EQ(toggle->isOn(), c.isOn);
    EXPECT_EQ(changes.size(), c.changes);
  }
}

}  // namespace

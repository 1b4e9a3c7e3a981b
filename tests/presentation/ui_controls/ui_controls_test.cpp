// The framework's button, toggle, slider and hit areas, pressed through the event system by the
// input injector and by posted touches: long presses, cooldowns, click sounds and their
// preference, the press animation, disabling mid-press, and the slider's and hit area's geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/core/fields.h"
#include "platform/core/preferences.h"
#include "platform/input/injector.h"
#include "platform/input/input.h"
#include "platform/ui/ui.h"
#include "presentation/default_audio_manager.h"
#include "presentation/empty4raycast.h"
#include "presentation/zv_button.h"
#include "presentation/zv_slider.h"
#include "presentation/zv_toggle.h"
#include "tests/support/host_reset.h"

namespace vd::ui {
namespace {

using input::Input;
using input::TouchAction;

// Builds each control on a canvas, most often from JSON, feeds touches in through the injector or
// PostTouch, steps frames so that the event system delivers them, and compares what listeners and
// the recording audio service noted. The slider tests need no touches and read the fill's anchors
// directly. Table tests call SetUp and TearDown themselves for each case, on top of the calls
// around the test, so both must stand being repeated. SetUp does not clear the fixture's counters;
// tests that loop reset those they compare.
constexpr const char* kEffectKey = "ui_controls_test.effect";

// The audio service, recording the click sounds asked of it.
class RecordingAudio : public ZV::DefaultAudioManager {
 public:
  using ZV::DefaultAudioManager::PlayEffect;
  struct Played {
    std::string name;
    float rate;
    bool loop;
    std::string folder;
    bool fadeIn;
  };
  std::vector<Played> played;
  AudioSource* PlayEffect(const std::string& name, float rate, bool loop, const std::string& folder, bool fadeIn) override {
    played.push_back({name, rate, loop, folder, fadeIn});
    return nullptr;
  }
};

class UiControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vd::testing::ResetHost();
    EventSystem::Reset();
    Input::Reset();
    Time::SetTimeScale(1);
    // Touch positions in these tests are screen pixels, so the resolution is fixed.
    Screen::SetResolution(1280, 720);
    RegisterComponentTypes();
    // The JSON trees name components by these strings, so they have to be registered before
    // anything is instantiated.
    ComponentTypes::Register<ZVButton>("vd.UI.ZVButton");
    ComponentTypes::Register<ZVToggle>("vd.UI.ZVToggle");
    ComponentTypes::Register<ZVSlider>("vd.UI.ZVSlider");
    ComponentTypes::Register<Empty4RaycastOnly>("vd.UI.Empty4RaycastOnly");
    ComponentTypes::Register<Empty4RaycastWithClick>("vd.UI.Empty4RaycastWithClick");
    // Registered before instance() is read, since the cast on the next line is valid only if the
    // service is a RecordingAudio.
    ZV::AudioManager::RegisterCustomManager<RecordingAudio>(true);
    audio = static_cast<RecordingAudio*>(ZV::AudioManager::instance());
    // The effect name is the preference key the button reads before it plays a click sound; a
    // value kept from earlier would change the outcome, so it is deleted.
    audio->SetEffectName(kEffectKey);
    Preferences::DeleteKey(kEffectKey);
  }
  void TearDown() override {
    injector.Clear();
    Input::Reset();
    EventSystem::Reset();
    Preferences::DeleteKey(kEffectKey);
    vd::testing::ResetHost();
  }

  // Builds the canvas with one 100 x 40 control "B" at (100, 100), of the type with the fields,
  // over an image that draws it.
  SceneObject* Build(const std::string& type, const nlohmann::json& fields, bool withImage = true) {
    nlohmann::json components = nlohmann::json::array();
    // With anchors and pivot at 0 the position is the lower left corner in pixels: the control
    // covers x 100 to 200 and y 100 to 140.
    components.push_back({{"type", "vd.RectTransform"},
                          {"fields",
                           {{"anchorMin", {0, 0}}, {"anchorMax", {0, 0}}, {"pivot", {0, 0}}, {"anchoredPosition", {100, 100}},
                            {"sizeDelta", {100, 40}}}}});
    if (withImage) components.push_back({{"type", "vd.UI.Image"}});
    components.push_back({{"type", type}, {"fields", fields}});
    nlohmann::json tree = {{"name", "Canvas"},
                           {"components", {{{"type", "vd.Canvas"}}}},
                           {"children", {{{"name", "B"}, {"components", components}}}}};
    SceneManager::Instantiate(tree);
    return SceneObject::Find("Canvas/B");
  }
  // The listeners write into the fixture, with times in game seconds. Long presses are stored
  // relative to pressedAt, which the pointer-down listener sets, so they mean something only after
  // a press was reported.
  ZVButton* BuildButton(const nlohmann::json& fields) {
    auto* b = Build("vd.UI.ZVButton", fields)->GetComponent<ZVButton>();
    b->onClick().AddListener([this] { clicks.push_back(Now()); });
    b->onLongPress().AddListener([this] { longPresses.push_back(Now() - pressedAt); });
    b->onPointerDown().AddListener([this] {
      pressedAt = Now();
      ++downs;
    });
    b->onPointerUp().AddListener([this] { ++ups; });
    return b;
  }
  static float Now() { return Time::time(); }
  // At the default step, 20 frames make one second of game time, as SetUp sets the time scale to
  // 1.
  static void Frames(int n, float dt = 0.05f) {
    for (int i = 0; i < n; ++i) Engine::Get().StepFrame(dt);
  }
  // One frame with the touch posted first.
  static void Touch(TouchAction action, Vector2 at) {
    Input::PostTouch(0, action, at);
    Frames(1);
  }

  RecordingAudio* audio = nullptr;
  input::InputInjector injector;
  std::vector<float> clicks, longPresses;
  float pressedAt = 0;
  int downs = 0, ups = 0;
};

// The centre of the control: 100 + 100 / 2 and 100 + 40 / 2.
constexpr Vector2 kOn{150, 120};
constexpr Vector2 kOff{600, 500};

TEST_F(UiControlsTest, LongPressesFollowTheirModeAndDropTheClick) {
  struct Case {
    const char* what;
    int status;
    float hold;
    std::vector<float> longPresses;  // seconds after the press
    size_t clicks;
  } cases[] = {
      {"MULTIPLY held 0.7 s", 2, 0.7f, {0.2f, 0.4f, 0.6f}, 0},
      {"ONCE held 0.1 s", 1, 0.1f, {}, 1},
      {"ONCE held 0.3 s", 1, 0.3f, {0.2f}, 0},
      {"DISABLE held 0.7 s", 0, 0.7f, {}, 1},
  };
  // The threshold is 0.2 s. In mode 2 it repeats, so a hold of 0.7 s reaches 0.2, 0.4 and 0.6 but
  // not 0.8; in mode 1 it fires once; a hold of 0.1 s stays under it and is a click. Once a long
  // press has fired, the release brings no click.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    clicks.clear(), longPresses.clear();
    ZVButton* b = BuildButton({{"longPressStatus", c.status}, {"timeThreshold", 0.2}});
    injector.LongPress(kOn, c.hold);
    // 30 frames are 1.5 s, longer than the longest hold, so the release is over by then.
    Frames(30);
    ASSERT_EQ(longPresses.size(), c.longPresses.size());
    for (size_t i = 0; i < longPresses.size(); ++i) EXPECT_NEAR(longPresses[i], c.longPresses[i], 1e-4);
    EXPECT_EQ(clicks.size(), c.clicks);
    EXPECT_FALSE(b->IsInvoking()) << "the release cancels what is pending";
    EXPECT_FALSE(b->clicking);
    TearDown();
  }
}

TEST_F(UiControlsTest, CooldownCountsGameTimeFromTheFirstClick) {
  struct Case {
    const char* what;
    const char* type;
    float cooldown;
    float gap;  // seconds between the two taps
    size_t clicks;
    size_t sounds;
  } cases[] = {
      {"button, second tap inside the cooldown", "vd.UI.ZVButton", 1, 0.5f, 1, 1},
      {"button, second tap after the cooldown", "vd.UI.ZVButton", 1, 1.1f, 2, 2},
      {"button without cooldown", "vd.UI.ZVButton", 0, 0.15f, 2, 2},
      {"hit area: the dropped click still sounds", "vd.UI.Empty4RaycastWithClick", 1, 0.5f, 1, 2},
      {"hit area, second tap after the cooldown", "vd.UI.Empty4RaycastWithClick", 1, 1.1f, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    SceneObject* go = Build(c.type, {{"clickCooldown", c.cooldown}, {"buttonEffect", "click"}});
    size_t n = 0;
    if (auto* b = go->GetComponent<ZVButton>()) b->onClick().AddListener([&] { ++n; });
    if (auto* h = go->GetComponent<Empty4RaycastWithClick>()) h->onClick().AddListener([&] { ++n; });
    Frames(2);  // game time is under the cooldown at the first tap
    // This early tap must count: a last click time that started at 0 would put it inside the 1 s
    // cooldown.
    injector.Tap(kOn);
    Frames(3);
    // The 3 frames already run are part of the gap: 0.5 s is 10 frames, so 7 remain, and 0.15 s
    // leaves none. Rounding guards against a quotient just below a whole number, which the cast
    // alone would cut down by one frame.
    Frames(static_cast<int>(std::lround(c.gap / 0.05f)) - 3);
    injector.Tap(kOn);
    Frames(3);
    EXPECT_EQ(n, c.clicks);
    // A button's dropped click is silent; the hit area's is not, so its sounds can outnumber its
    // clicks.
    EXPECT_EQ(audio->played.size(), c.sounds);
    TearDown();
  }
}

TEST_F(UiControlsTest, ClickSoundsFollowTheEffectPreference) {
  struct Case {
    const char* what;
    const char* type;
    std::string effectName;  // the audio service's EffectName
    int preference;          // 0: not set
    float duration;
    size_t sounds;
    // For the button this equals buttonEffectDuration; the hit area plays at 1 although its
    // duration is 0.5. Unused where no sound is expected.
    float rate;
  } cases[] = {
      {"no preference stored", "vd.UI.ZVButton", kEffectKey, 0, 0.5f, 1, 0.5f},
      {"preference 1", "vd.UI.ZVButton", kEffectKey, 1, 0.5f, 1, 0.5f},
      {"preference 2 silences", "vd.UI.ZVButton", kEffectKey, 2, 0.5f, 0, 0},
      {"no EffectName: no preference to read", "vd.UI.ZVButton", "", 2, 0.5f, 1, 0.5f},
      {"duration 0: no sound", "vd.UI.ZVButton", kEffectKey, 0, 0, 0, 0},
      {"the hit area ignores the preference", "vd.UI.Empty4RaycastWithClick", kEffectKey, 2, 0.5f, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    audio->SetEffectName(c.effectName);
    if (c.preference) Preferences::SetInt(kEffectKey, c.preference);
    if (c.preference) Preferences::SetInt("", c.preference);
    SceneObject* go = Build(c.type, {{"buttonEffect", "tick"}, {"buttonEffectDuration", c.duration}});
    size_t n = 0;
    if (auto* b = go->GetComponent<ZVButton>()) b->onClick().AddListener([&] { ++n; });
    if (auto* h = go->GetComponent<Empty4RaycastWithClick>()) h->onClick().AddListener([&] { ++n; });
    injector.Tap(kOn);
    Frames(3);
    EXPECT_EQ(n, 1u) << "the click fires either way";
    ASSERT_EQ(audio->played.size(), c.sounds);
    if (c.sounds) {
      const auto& p = audio->played[0];
      EXPECT_EQ(p.name, "tick");
      EXPECT_FLOAT_EQ(p.rate, c.rate);
      EXPECT_FALSE(p.loop);
      EXPECT_EQ(p.folder, "Sound/Effect/");
      EXPECT_FALSE(p.fadeIn);
    }
    Preferences::DeleteKey("");
    TearDown();
  }
}

TEST_F(UiControlsTest, PressAnimationShrinksInThreeStepsOnlyWhileInteractable) {
  struct Case {
    const char* what;
    bool interactable;
    std::vector<float> held;  // the scale after each frame of 0.04 s while held (the first is the press)
    int downs, ups;
    size_t clicks;
  } cases[] = {
      {"interactable", true, {1, 1 - 0.1f / 3, 1 - 0.2f / 3, 0.9f, 0.9f}, 1, 1, 1},
      {"not interactable: no shrink, no down, still up", false, {1, 1, 1, 1, 1}, 0, 1, 0},
  };
  // Shrinking by 0.1 is spread over three frames: 1 - 0.1 / 3 = 0.967, then 0.933, then 0.9, where
  // the scale stays. The frame that delivers the press still shows 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    downs = ups = 0;
    clicks.clear();
    ZVButton* b = BuildButton({{"interactable", c.interactable}});
    Input::PostTouch(0, TouchAction::Down, kOn);
    for (float expected : c.held) {
      Frames(1, 0.04f);
      EXPECT_NEAR(b->transform()->localScale().x, expected, 1e-5);
    }
    Input::PostTouch(0, TouchAction::Up, kOn);
    Frames(6, 0.04f);
    EXPECT_FLOAT_EQ(b->transform()->localScale().x, 1) << "grown back";
    EXPECT_EQ(downs, c.downs);
    // The release is reported even when the button is not interactable, so ups can exceed downs.
    EXPECT_EQ(ups, c.ups);
    EXPECT_EQ(clicks.size(), c.clicks);
    TearDown();
  }
}

TEST_F(UiControlsTest, LeavingWhileHeldIsAReleaseAndComingBackANewPress) {
  struct Case {
    const char* what;
    std::vector<Vector2> moves;  // after the down on the button; the finger lifts where it ends
    int downs, ups;
    size_t clicks;
  } cases[] = {
      // The exit and then the up each invoke onPointerUp.
      {"out and released outside", {kOff}, 1, 2, 0},
      {"out and back, released on it", {kOff, kOn}, 2, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    downs = ups = 0;
    clicks.clear();
    BuildButton({});
    Touch(TouchAction::Down, kOn);
    // Going out and back counts two presses, the down and the return, and two releases, the exit
    // and the lift; the click belongs to the second press. Lifting outside gives no click.
    for (Vector2 at : c.moves) Touch(TouchAction::Move, at);
    Touch(TouchAction::Up, c.moves.back());
    Frames(2);
    EXPECT_EQ(downs, c.downs);
    EXPECT_EQ(ups, c.ups);
    EXPECT_EQ(clicks.size(), c.clicks);
    TearDown();
  }
}

TEST_F(UiControlsTest, DisablingDuringALongPressLeavesNothingBehind) {
  // In the repeating mode another long press is due at 0.4 s, so the disable below has something
  // to cancel.
  ZVButton* b = BuildButton({{"longPressStatus", 2}, {"timeThreshold", 0.2}});
  Touch(TouchAction::Down, kOn);
  Frames(5);  // 0.3 s held: one long press, the press animation done
  ASSERT_EQ(longPresses.size(), 1u);
  ASSERT_TRUE(b->skipClick && b->clicking);
  b->set_enabled(false);
  EXPECT_FALSE(b->IsInvoking()) << "no long press may fire for a disabled button";
  EXPECT_FALSE(b->clicking);
  EXPECT_FALSE(b->skipClick);
  EXPECT_FLOAT_EQ(b->transform()->localScale().x, 1);
  // 0.5 s more, enough for two further long presses if any were still pending.
  Frames(10);
  EXPECT_EQ(longPresses.size(), 1u);
  // The finger lifts while the button is disabled, so enabling it again starts with no touch in
  // progress.
  Touch(TouchAction::Up, kOn);
  b->set_enabled(true);
  // A finger that slides onto the button is no press of it.
  Touch(TouchAction::Down, kOff);
  Touch(TouchAction::Move, kOn);
  Frames(10);
  EXPECT_EQ(longPresses.size(), 1u);
  // Unlike the return of a finger that had pressed the button, this entry adds no press: the 1 is
  // from before the disable.
  EXPECT_EQ(downs, 1);
  Touch(TouchAction::Up, kOn);
  injector.Tap(kOn);
  Frames(3);
  // Exactly one also shows that neither the disabled press nor the slide clicked, and that no old
  // skipClick swallowed the tap.
  EXPECT_EQ(clicks.size(), 1u) << "a later tap clicks";
}

TEST_F(UiControlsTest, SliderShowsTheValueByAnchorsOrFillAmount) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The fill shows (value - min) / (max - min), here 50 / 200 = 0.25. Directions 1 and 3 start
  // from the far end, so the lower anchor is 1 - 0.25 = 0.75. With max 100 it is 50 / 100; with
  // min -50 it is 100 / 250 = 0.4. Where the bounds meet there is no range to divide by and the
  // fill shows 0.
  struct Case {
    const char* what;
    int direction;
    bool filled;
    // Applied after the tree is built; null means the state straight from the JSON is checked.
    std::function<void(ZVSlider&)> act;
    Vector2 anchorMin, anchorMax;
    // Compared only in the cases with a filled image, where the anchors must stay untouched.
    float fillAmount;
    float value;
  } cases[] = {
      {"left to right", 0, false, nullptr, {0, 0}, {0.25f, 1}, 1, 50},
      {"right to left", 1, false, nullptr, {0.75f, 0}, {1, 1}, 1, 50},
      {"bottom to top", 2, false, nullptr, {0, 0}, {1, 0.25f}, 1, 50},
      {"top to bottom", 3, false, nullptr, {0, 0.75f}, {1, 1}, 1, 50},
      {"a filled image: anchors left alone", 0, true, nullptr, {0.5f, 0.5f}, {0.5f, 0.5f}, 0.25f, 50},
      {"value clamped", 0, false, [](ZVSlider& s) { s.SetValue(500); }, {0, 0}, {1, 1}, 1, 200},
      {"a new bound that keeps the value moves the fill", 0, false, [](ZVSlider& s) { s.SetMaxValue(100); }, {0, 0}, {0.5f, 1}, 1, 50},
      {"and with a filled image", 0, true, [](ZVSlider& s) { s.SetMinValue(-50); }, {0.5f, 0.5f}, {0.5f, 0.5f}, 0.4f, 50},
      {"a bound that clamps the value", 0, false, [](ZVSlider& s) { s.SetMaxValue(40); }, {0, 0}, {1, 1}, 1, 40},
      {"normalised set", 0, false, [](ZVSlider& s) { s.SetNormalizedValue(0.5f); }, {0, 0}, {0.5f, 1}, 1, 100},
      {"NaN value reads as 0", 0, false, [=](ZVSlider& s) { s.SetValue(nan); }, {0, 0}, {0, 1}, 1, 0},
      {"NaN bound reads as 0", 0, false, [=](ZVSlider& s) { s.SetMaxValue(nan); }, {0, 0}, {0, 1}, 1, 0},
      {"equal bounds show 0", 0, false, [](ZVSlider& s) { s.SetMinValue(200); }, {0, 0}, {0, 1}, 1, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    nlohmann::json fill = {{"name", "Fill"}, {"components", {{{"type", "vd.RectTransform"}}}}};
    // With this image the slider writes the fill amount instead of moving anchors.
    if (c.filled) fill["components"].push_back({{"type", "vd.UI.Image"}, {"fields", {{"type", 3}, {"fillMethod", 0}}}});
    nlohmann::json tree = {
        {"name", "Canvas"},
        {"components", {{{"type", "vd.Canvas"}}}},
        {"children",
         {{{"name", "S"},
           {"components",
            {{{"type", "vd.UI.ZVSlider"},
              {"fields",
               {{"m_FillRect", "Area/Fill"}, {"m_Direction", c.direction}, {"m_MinValue", 0}, {"m_MaxValue", 200}, {"m_Value", 50}}}}}},
           {"children", {{{"name", "Area"}, {"components", {{{"type", "vd.RectTransform"}}}}, {"children", {fill}}}}}}}}};
    SceneManager::Instantiate(tree);
    auto* s = SceneObject::Find("Canvas/S")->GetComponent<ZVSlider>();
    ASSERT_TRUE(s->m_FillContainerRect);
    if (c.act) c.act(*s);
    auto* rt = s->fillRect();
    // No frame has run since the change, so the setters must have updated value and fill at once.
    EXPECT_FLOAT_EQ(s->value(), c.value);
    EXPECT_FLOAT_EQ(rt->anchorMin().x, c.anchorMin.x);
    EXPECT_FLOAT_EQ(rt->anchorMin().y, c.anchorMin.y);
    EXPECT_FLOAT_EQ(rt->anchorMax().x, c.anchorMax.x);
    EXPECT_FLOAT_EQ(rt->anchorMax().y, c.anchorMax.y);
    if (c.filled) {
      EXPECT_FLOAT_EQ(s->m_FillImage->fillAmount(), c.fillAmount);
    }
    TearDown();
  }
}

// The slider sets its fill again whenever its own rectangle changes size, whatever changed it; a
// fill moved by someone else shows the value again only then.
TEST_F(UiControlsTest, SliderRefreshesWhenItsRectangleChangesSize) {
  struct Case {
    const char* what;
    std::function<void(SceneObject&)> act;
    float fillEdge;  // the fill's right anchor after the next frame
  } cases[] = {
      {"its own size", [](SceneObject& s) { RectTransform::Of(&s)->SetSizeDelta({300, 20}); }, 0.25f},
      {"the screen it stretches over", [](SceneObject&) { Screen::SetResolution(640, 480); }, 0.25f},
      {"a move keeps the size", [](SceneObject& s) { RectTransform::Of(&s)->SetAnchoredPosition({40, 0}); }, 1},
      {"resized while disabled",
       [](SceneObject& s) {
         s.GetComponent<ZVSlider>()->set_enabled(false);
         RectTransform::Of(&s)->SetSizeDelta({300, 20});
       },
       1},
  };
  // An expected edge of 0.25 means the slider wrote its fill again; 1 means the edge forced by the
  // test stayed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // Anchors from 0 to 1 with a size delta of -20 make the slider 20 smaller than the canvas on
    // each axis, so a new resolution resizes it.
    nlohmann::json tree = {
        {"name", "Canvas"},
        {"components", {{{"type", "vd.Canvas"}}}},
        {"children",
         {{{"name", "S"},
           {"components",
            {{{"type", "vd.RectTransform"}, {"fields", {{"anchorMin", {0, 0}}, {"anchorMax", {1, 1}}, {"sizeDelta", {-20, -20}}}}},
             {{"type", "vd.UI.ZVSlider"},
              {"fields", {{"m_FillRect", "Area/Fill"}, {"m_MinValue", 0}, {"m_MaxValue", 200}, {"m_Value", 50}}}}}},
           {"children",
            {{{"name", "Area"},
              {"components", {{{"type", "vd.RectTransform"}}}},
              {"children", {{{"name", "Fill"}, {"components", {{{"type", "vd.RectTransform"}}}}}}}}}}}}}};
    SceneManager::Instantiate(tree);
    SceneObject* s = SceneObject::Find("Canvas/S");
    RectTransform* fill = s->GetComponent<ZVSlider>()->fillRect();
    ASSERT_FLOAT_EQ(fill->anchorMax().x, 0.25f);
    Frames(1);
    // An edge the slider would not choose for this value, so that a refresh is visible as a return
    // to 0.25.
    fill->SetAnchorMax({1, 1});
    Frames(1);
    EXPECT_FLOAT_EQ(fill->anchorMax().x, 1) << "an unchanged size leaves the fill alone";
    c.act(*s);
    Frames(1);
    EXPECT_FLOAT_EQ(fill->anchorMax().x, c.fillEdge);
    TearDown();
  }
}

TEST_F(UiControlsTest, HitAreaGrowsTheButtonBySides) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Left and down move the corner, all four add to the size: with 30 left and 15 down, (100, 100)
  // becomes (70, 85) and 100 x 40 becomes 130 x 55.
  struct Case {
    const char* what;
    Vector4 delta;  // right, up, left, down
    bool existingChild;
    Rect expected;  // the hit area on the screen; zero for none
  } cases[] = {
      {"20 each side on 100 x 40", {20, 0, 20, 0}, false, {80, 100, 140, 40}},
      {"right and up only", {10, 5, 0, 0}, false, {100, 100, 110, 45}},
      {"left and down", {0, 0, 30, 15}, false, {70, 85, 130, 55}},
      {"a NaN part reads as 0", {nan, 0, 20, 0}, false, {80, 100, 120, 40}},
      {"no delta: no hit area", {0, 0, 0, 0}, false, {0, 0, 0, 0}},
      {"a child named for it is taken", {20, 0, 20, 0}, true, {80, 100, 140, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    nlohmann::json delta = nlohmann::json::array();
    // JSON has no NaN, so 0 is written in its place; the real value is assigned to the field
    // further down.
    for (float v : {c.delta.x, c.delta.y, c.delta.z, c.delta.w}) delta.push_back(std::isnan(v) ? nlohmann::json(0) : nlohmann::json(v));
    // B starts inactive, so the button does not set up its hit area before the test has assigned
    // raycastAreaDelta.
    nlohmann::json tree = {
        {"name", "Canvas"},
        {"components", {{{"type", "vd.Canvas"}}}},
        {"children",
         {{{"name", "B"},
           {"active", false},
           {"components",
            {{{"type", "vd.RectTransform"},
              {"fields",
               {{"anchorMin", {0, 0}}, {"anchorMax", {0, 0}}, {"pivot", {0, 0}}, {"anchoredPosition", {100, 100}}, {"sizeDelta", {100, 40}}}}},
             {{"type", "vd.UI.Image"}},
             {{"type", "vd.UI.ZVButton"}, {"fields", {{"raycastAreaDelta", delta}}}}}}}}}};
    if (c.existingChild)
      tree["children"][0]["children"] = {{{"name", "Label"}}, {{"name", "Mine@RaycastArea"},
          {"components",
           {{{"type", "vd.RectTransform"}, {"fields", {{"anchorMin", {0, 0}}, {"anchorMax", {1, 1}}}}},
            {{"type", "vd.UI.Empty4RaycastOnly"}}}}}};
    SceneManager::Instantiate(tree);
    SceneObject* go = SceneObject::Find("Canvas")->transform()->Find("B")->sceneObject();
    auto* b = go->GetComponent<ZVButton>();
    b->raycastAreaDelta = c.delta;  // NaN can only come from code
    size_t n = 0;
    b->onClick().AddListener([&] { ++n; });
    // Activating builds the hit area or takes over the existing child, so the children are counted
    // afterwards.
    go->SetActive(true);
    const int children = go->transform()->childCount();
    if (c.expected.width == 0) {
      EXPECT_FALSE(b->raycastAreaRectTransform);
      EXPECT_EQ(children, 0);
      TearDown();
      continue;
    }
    ASSERT_TRUE(b->raycastAreaRectTransform);
    // The two are Label and Mine@RaycastArea: the area is recognised although its name does not
    // start with the button's.
    EXPECT_EQ(children, c.existingChild ? 2 : 1) << "no second hit area";
    SceneObject* area = b->raycastAreaRectTransform->sceneObject();
    if (!c.existingChild) {
      EXPECT_EQ(area->name(), "B@RaycastArea");
      EXPECT_EQ(area->objectFlags(), kHiddenInTree | kNotSaved);
      EXPECT_NE(area->GetComponent<Empty4RaycastOnly>(), nullptr);
    }
    Rect r = b->raycastAreaRectTransform->ScreenRect();
    EXPECT_FLOAT_EQ(r.x, c.expected.x);
    EXPECT_FLOAT_EQ(r.y, c.expected.y);
    EXPECT_FLOAT_EQ(r.width, c.expected.width);
    EXPECT_FLOAT_EQ(r.height, c.expected.height);
    // A tap inside the grown area but outside the button is the button's click.
    injector.Tap({c.expected.x + 1, c.expected.y + 1});
    Frames(3);
    // The tap is 1 pixel inside the area's lower left corner, (81, 101) in the first case, left of
    // the button's edge at 100. It must reach the button once, not once per object hit.
    EXPECT_EQ(n, 1u);
    TearDown();
  }
}

TEST_F(UiControlsTest, ZVToggleShowsTheObjectOfItsState) {
  // Off starts hidden and On shown, the opposite of what isOn false asks for, so creation itself
  // has to switch both.
  nlohmann::json tree = nlohmann::json::parse(R"({"name":"Canvas","components":[{"type":"vd.Canvas"}],"children":[
    {"name":"T","components":[{"type":"vd.RectTransform","fields":{"anchorMin":[0,0],"anchorMax":[0,0],"pivot":[0,0],
       "anchoredPosition":[100,100],"sizeDelta":[100,40]}},{"type":"vd.UI.Image"},
       {"type":"vd.UI.ZVToggle","fields":{"isOn":false,"objIsOnFalse":"Off","objIsOnTrue":"On"}}],
     "children":[{"name":"Off","active":false},{"name":"On"}]}]})");
  SceneManager::Instantiate(tree);
  Transform* t = SceneObject::Find("Canvas/T")->transform();
  SceneObject* off = t->Find("Off")->sceneObject();
  SceneObject* on = t->Find("On")->sceneObject();
  EXPECT_TRUE(off->activeSelf()) << "shown from creation";
  EXPECT_FALSE(on->activeSelf());
  injector.Tap(kOn);
  Frames(3);
  EXPECT_TRUE(t->sceneObject()->GetComponent<ZVToggle>()->isOn());
  EXPECT_FALSE(off->activeSelf());
  EXPECT_TRUE(on->activeSelf());
}

}  // namespace
}  // namespace vd::ui

// The extension operations: trigger entries, bone followers, pointer hits by name, polygon
// extents, stepped colour gradients (kept, refused and drawn) and the two from-to tweens.
#include "presentation/extention.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/render_texture.h"
#include "platform/render/renderers.h"
#include "platform/skeleton/skeleton_renderer.h"
#include "platform/ui/ui.h"
#include "tests/support/log_count.h"

using namespace vd;
using namespace vd::ui;
using vd::render::ColorGradient;
using vd::render::LineRenderer;

namespace {

// Checks a set of static helpers against real engine objects: each test builds the scene it needs,
// calls the helper and reads the result back from the component, the drawn pixels or the log. The
// gradient helper keeps its colour keys in static state shared between calls, so the fixture calls
// ResetSteps before and after each test. Tests of removal and tweens also step the engine, since
// their effects come with the frames. Null objects are passed to many helpers to show that they do
// nothing or answer with an empty value.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class ExtentionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    EventSystem::Reset();
    Screen::SetResolution(100, 100);
    Extention::ResetSteps();
  }
  // Resets the shared gradient keys and sets the screen to 720 x 1280, so the small 100 x 100
  // screen used here does not reach tests that run later in the same process.
  void TearDown() override {
    Extention::ResetSteps();
    Engine::Reset();
    Screen::SetResolution(720, 1280);
  }
};

// An entry whose callback, when invoked, notes its tag.
EventTrigger::Entry Tagged(EventTriggerType id, std::string tag, std::vector<std::string>* notes) {
  EventTrigger::Entry e;
  e.eventID = id;
  e.callback->AddListener([tag, notes](PointerEventData&) { notes->push_back(tag); });
  return e;
}

// An entry matches when it has the same id and a callback. Each match is overwritten where it
// stands, so two matches leave the new entry in the list twice; it is appended just when nothing
// matched.
TEST_F(ExtentionTest, AddEntryReplacesEveryEntryOfItsIdInPlaceOrAppends) {
  using T = EventTriggerType;
  struct Existing {
    T id;
    const char* tag;  // nullptr: an entry without a callback
  };
  struct Case {
    const char* name;
    std::vector<Existing> before;
    T added;
    std::vector<std::string> after;  // the tags in list order ("new" for the added entry, "-" none)
  };
  const Case cases[] = {
      {"empty list appends", {}, T::PointerClick, {"new"}},
      {"another id appends", {{T::PointerDown, "a"}}, T::PointerClick, {"a", "new"}},
      {"same id replaces in place", {{T::PointerDown, "a"}, {T::PointerClick, "b"}, {T::Drag, "c"}}, T::PointerClick,
       {"a", "new", "c"}},
      {"two of the id are both replaced, nothing appended",
       {{T::PointerClick, "a"}, {T::PointerUp, "b"}, {T::PointerClick, "c"}}, T::PointerClick, {"new", "b", "new"}},
      {"an entry without a callback is not replaced", {{T::PointerClick, nullptr}}, T::PointerClick, {"-", "new"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine::Reset();
    std::vector<std::string> notes;
    auto* trigger = SceneObject::Create("t")->AddComponent<EventTrigger>();
    for (const Existing& e : c.before) {
      if (e.tag) {
        // The order of these entries is part of the test, since replacing must not move the
        // others.
        trigger->triggers().push_back(Tagged(e.id, e.tag, &notes));
      } else {
        EventTrigger::Entry bare;
        bare.eventID = e.id;
        bare.callback = nullptr;
        trigger->triggers().push_back(bare);
      }
    }
    Extention::AddEntry(trigger, Tagged(c.added, "new", &notes));
    std::vector<std::string> tags;
    PointerEventData data;
    // Reads the list by invoking each callback in order and noting which tag answers. Notes are
    // cleared before each call, so a tag belongs to that entry alone; "?" stands for a callback
    // that noted nothing and fits no expected list.
    for (auto& e : trigger->triggers()) {
      if (!e.callback) {
        tags.push_back("-");
        continue;
      }
      notes.clear();
      e.callback->Invoke(data);
      tags.push_back(notes.empty() ? "?" : notes.front());
    }
    EXPECT_EQ(tags, c.after);
  }
  auto* trigger = SceneObject::Create("t")->AddComponent<EventTrigger>();
  trigger->Add(EventTriggerType::Drag);
  Extention::ClearEntry(trigger);
  EXPECT_TRUE(trigger->triggers().empty());
  // With no trigger there is nothing to change, and neither call may crash.
  Extention::AddEntry(nullptr, EventTrigger::Entry{});
  Extention::ClearEntry(nullptr);
}

TEST_F(ExtentionTest, BoneFollowerIsAddedOnceWithoutRotationAndRemovedWithItsBoneName) {
  auto* skeleton = SceneObject::Create("skeleton")->AddComponent<skel::SkeletonRenderer>();
  auto* other = SceneObject::Create("other")->AddComponent<skel::SkeletonRenderer>();
  SceneObject* go = SceneObject::Create("hat");
  Extention::AddBoneFollower(go, skeleton, "head");
  // A different skeleton and bone are passed on purpose: the checks below show that the existing
  // follower keeps the first ones.
  Extention::AddBoneFollower(go, other, "hand");
  auto followers = go->GetComponents<skel::BoneFollower>();
  ASSERT_EQ(followers.size(), 1u) << "the second call finds one and adds none";
  EXPECT_EQ(followers[0]->skeletonRenderer.get(), skeleton);
  EXPECT_EQ(followers[0]->boneName, "head");
  EXPECT_FALSE(followers[0]->followRotation);

  // Removed inside a frame, the follower stays in memory until the frame's end, its name cleared.
  struct Remover : Component {
    SceneObject* target = nullptr;
    skel::BoneFollower* follower = nullptr;
    std::string nameSeen = "unset";
    void Update() override {
      if (!follower) return;
      Extention::RemoveBoneFollower(target);
      nameSeen = follower->boneName;
      follower = nullptr;
    }
  };
  auto* remover = SceneObject::Create("remover")->AddComponent<Remover>();
  remover->target = go;
  remover->follower = followers[0];
  Ref<skel::BoneFollower> follower(followers[0]);
  Engine::Get().StepFrame(0.1f);
  // The starting value "unset" tells a cleared name apart from an Update that never ran.
  EXPECT_EQ(remover->nameSeen, "");
  EXPECT_EQ(go->GetComponent<skel::BoneFollower>(), nullptr);
  Extention::RemoveBoneFollower(go);  // none left: nothing happens
  Extention::AddBoneFollower(nullptr, skeleton, "head");
}

// Three overlapping images named A, B, A under one canvas (the last drawn in front), a fourth A
// elsewhere; the pointer at (5, 5) hits the three, front first: A(2), B(1), A(0).
TEST_F(ExtentionTest, PointerHelpersFindHitsByExactName) {
  SceneObject* canvas = SceneObject::Create("canvas");
  canvas->AddComponent<Canvas>();
  // With anchors and pivot at the lower left corner, the anchored position is that corner's
  // distance from the canvas corner, so each rectangle can be given in plain screen pixels.
  auto place = [&](const char* name, Rect r) {
    SceneObject* go = SceneObject::Create(name);
    go->transform()->SetParent(canvas->transform(), false);
    auto* rt = RectTransform::Of(go);
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({0, 0});
    rt->SetPivot({0, 0});
    rt->SetSizeDelta({r.width, r.height});
    rt->SetAnchoredPosition({r.x, r.y});
    go->AddComponent<Image>();
    return go;
  };
  SceneObject* back = place("A", {0, 0, 10, 10});
  place("B", {0, 0, 10, 10});
  SceneObject* front = place("A", {0, 0, 10, 10});
  place("A", {50, 50, 10, 10});
  PointerEventData at;
  at.position = {5, 5};
  struct Case {
    const char* name;
    SceneObject* first;
    bool any;
    int sibling;
  };
  // For "A" the helpers pick different hits. GetPointerGo returns the first, the front image at
  // sibling index 2, while IsPointerSubGo answers 0, the index of the last hit, which is the back
  // image. Names must match exactly: another case, a trailing space or an empty name finds nothing
  // and gives -1.
  const Case cases[] = {
      {"A", front, true, 0},
      {"B", canvas->transform()->GetChild(1)->sceneObject(), true, 1},
      {"a", nullptr, false, -1},
      {"A ", nullptr, false, -1},
      {"", nullptr, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Extention::GetPointerGo(&at, c.name), c.first);
    EXPECT_EQ(Extention::IsPointerGo(&at, c.name), c.any);
    EXPECT_EQ(Extention::IsPointerSubGo(&at, c.name), c.sibling);
  }
  EXPECT_EQ(back->transform()->GetSiblingIndex(), 0) << "the later hit in raycast order is the back one";
  PointerEventData away;
  // No image covers this point, so a name that does exist in the scene is still not found.
  away.position = {90, 5};
  EXPECT_FALSE(Extention::IsPointerGo(&away, "A"));
  EXPECT_EQ(Extention::GetPointerGo(nullptr, "A"), nullptr);
  EXPECT_EQ(Extention::IsPointerSubGo(nullptr, "A"), -1);
}

// Only the two x extents include the collider's offset: with points from -2 to 4 and an offset of
// 10 they are 8 and 14. The average and the highest y leave it out. The average is the middle of
// the two extremes, not the mean of the points: for x values -1, 3 and 0 it is (-1 + 3) / 2 = 1,
// where the mean would be 2/3.
TEST_F(ExtentionTest, PolygonExtentsOfTheFirstColliderInTheObjectOrItsChildren) {
  struct Case {
    const char* name;
    bool onChild;
    bool childInactive;
    std::vector<Vector2> points;
    Vector2 offset;
    float minX, maxX, avgX, maxY;
    Vector2 offsetSeen;
  };
  const Case cases[] = {
      {"on the object", false, false, {{-2, 1}, {4, 3}, {1, -5}}, {10, 20}, 8, 14, 1, 3, {10, 20}},
      {"on a child", true, false, {{-1, 0}, {3, 7}, {0, 2}}, {-1, 0}, -2, 2, 1, 7, {-1, 0}},
      {"an inactive child is not looked into", true, true, {{-1, 0}, {3, 7}, {0, 2}}, {5, 5}, 0, 0, 0, 0, {0, 0}},
      {"no points answer 0 but keep the offset", false, false, {}, {2, 3}, 0, 0, 0, 0, {2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine::Reset();
    SceneObject* go = SceneObject::Create("ground");
    SceneObject* holder = go;
    if (c.onChild) {
      holder = SceneObject::Create("child");
      holder->transform()->SetParent(go->transform(), false);
      // An inactive child is skipped by the search, so its points and its offset both read as 0.
      if (c.childInactive) holder->SetActive(false);
    }
    auto* poly = holder->AddComponent<PolygonCollider2D>();
    poly->SetPoints(c.points);
    poly->offset = c.offset;
    // The flag chooses the side: false asks for the smallest x, true for the largest.
    EXPECT_FLOAT_EQ(Extention::GetPolygonColliderOffsetX(go, false), c.minX);
    EXPECT_FLOAT_EQ(Extention::GetPolygonColliderOffsetX(go, true), c.maxX);
    EXPECT_FLOAT_EQ(Extention::GetPolygonColliderAvgX(go), c.avgX);
    EXPECT_FLOAT_EQ(Extention::GetPolygonColliderMaxY(go), c.maxY);
    EXPECT_EQ(Extention::GetPolygonColliderOffset(go), c.offsetSeen);
  }
  SceneObject* bare = SceneObject::Create("bare");
  SceneObject::Create("box")->AddComponent<BoxCollider2D>();
  EXPECT_EQ(Extention::GetPolygonColliderOffsetX(bare, true), 0);
  EXPECT_EQ(Extention::GetPolygonColliderAvgX(nullptr), 0);
  EXPECT_EQ(Extention::GetPolygonColliderOffset(nullptr), (Vector2{0, 0}));
}

Color StepColor(int r, int g, int b) { return {r / 255.0f, g / 255.0f, b / 255.0f, 1}; }
const Color kOne = StepColor(48, 27, 107), kTwo = StepColor(64, 81, 158), kThree = StepColor(43, 117, 193),
            kFour = StepColor(26, 163, 193), kFive = StepColor(2, 204, 197);

struct Key {
  float time;
  Color color;
};
std::vector<Key> KeysOf(const LineRenderer& line) {
  std::vector<Key> out;
  for (const auto& k : line.colorGradient().keys) out.push_back({k.time, k.color});
  return out;
}
// A different count ends this helper at once, which keeps the loop below inside both lists. The
// calling test goes on.
void ExpectKeys(const std::vector<Key>& seen, const std::vector<Key>& want) {
  ASSERT_EQ(seen.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_FLOAT_EQ(seen[i].time, want[i].time) << "key " << i;
    EXPECT_EQ(seen[i].color, want[i].color) << "key " << i;
  }
}

// The times come from a heap block of exactly their count, so a read past them is caught.
void SetGradient(LineRenderer* line, float current, const std::vector<float>& times) {
  std::unique_ptr<float[]> exact(new float[times.size()]);
  std::copy(times.begin(), times.end(), exact.get());
  Extention::SetColorGradient(line, 0, current, std::span<const float>(exact.get(), times.size()));
}

// Each time is divided by current to give a key's place from 0 to 1. With three or more times the
// last key is always the fifth colour at 1, and the last time is not read, which is why NaN may
// stand there. Three times use colours one, three and five; four leave out the fourth.
TEST_F(ExtentionTest, SteppedGradientKeysByCount) {
  struct Case {
    const char* name;
    float current;
    std::vector<float> times;
    std::vector<Key> keys;
  };
  // The order of the cases matters, because the keys are shared between calls. Five times with
  // current 8 put the second key at 2 / 8 = 0.25; the last case writes only the first key, 1 / 2 =
  // 0.5, and so still shows 0.25 for the second.
  const Case cases[] = {
      {"one time: the first colour at 1, whatever the time", 4, {3}, {{1, kOne}}},
      {"three", 10, {2, 5, 9}, {{0.2f, kOne}, {0.5f, kThree}, {1, kFive}}},
      {"four", 10, {1, 2, 3, 4}, {{0.1f, kOne}, {0.2f, kTwo}, {0.3f, kThree}, {1, kFive}}},
      {"five, the last not read", 8, {1, 2, 4, 6, kNaN}, {{0.125f, kOne}, {0.25f, kTwo}, {0.5f, kThree}, {0.75f, kFour}, {1, kFive}}},
      {"two: the second key at its kept time (0.25 from the call before)", 2, {1, 7}, {{0.5f, kOne}, {0.25f, kTwo}}},
  };
  auto* line = SceneObject::Create("line")->AddComponent<LineRenderer>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetGradient(line, c.current, c.times);
    ExpectKeys(KeysOf(*line), c.keys);
  }
  EXPECT_FLOAT_EQ(Extention::_stepOne.time, 0.5f);
  // The values left by the last two cases: the first key comes from the call with two times, the
  // second, third and fourth still from the call with five.
  EXPECT_FLOAT_EQ(Extention::_stepTwo.time, 0.25f);
  EXPECT_FLOAT_EQ(Extention::_stepThree.time, 0.5f);
  EXPECT_FLOAT_EQ(Extention::_stepFour.time, 0.75f);
  EXPECT_FLOAT_EQ(Extention::StepFive.time, 1) << "the last key's time stays 1";
  EXPECT_EQ(Extention::StepFive.color, kFive);
}

// The input is checked as a whole before anything is written, so a refused call changes neither
// the line nor the shared keys. The overflow case has finite inputs, but 1e38 / 1e-38 is about
// 1e76, beyond the largest float of about 3.4e38.
TEST_F(ExtentionTest, BadGradientInputLogsOneLineAndLeavesTheLine) {
  struct Case {
    const char* name;
    float current;
    std::vector<float> times;
  };
  const Case cases[] = {
      {"current 0", 0, {1, 2, 3}},
      {"current below 0", -2, {1, 2, 3}},
      {"current NaN", kNaN, {1, 2, 3}},
      {"current infinite", kInf, {1, 2, 3}},
      {"no times", 10, {}},
      {"six times", 10, {1, 2, 3, 4, 5, 6}},
      {"a time that is not finite", 10, {1, kInf, 3, 4}},
      {"a tiny current overflows a time", 1e-38f, {1e38f, 2, 3}},
  };
  auto* line = SceneObject::Create("line")->AddComponent<LineRenderer>();
  // Two colours that no step uses, so any write to the line would show in the checks below.
  const ColorGradient before{{{0, Color{1, 0, 0, 1}}, {0.5f, Color{0, 1, 0, 1}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    line->SetColorGradient(before);
    // Puts the key times back to 1. In the case with an infinite second time the first one is
    // valid and would give 0.1, so a first key still at 1 proves that all times were checked
    // first.
    Extention::ResetSteps();
    ScopedLogCapture log;
    SetGradient(line, c.current, c.times);
    EXPECT_EQ(vd::testing::LoggedTimes(*log, "[Extention] SetColorGradient"), 1u);
    ASSERT_EQ(line->colorGradient().keys.size(), 2u);
    EXPECT_EQ(line->colorGradient().keys[1].color, (Color{0, 1, 0, 1}));
    EXPECT_FLOAT_EQ(Extention::_stepOne.time, 1) << "no shared key is written either";
    EXPECT_FLOAT_EQ(Extention::_stepTwo.time, 1);
  }
  // A missing line is ignored even when the other arguments are good.
  SetGradient(nullptr, 10, {1});
}

// A line across a 10 x 10 target, one unit per pixel, in ten segments: each segment shows the key
// at or before its start (the first key before its time).
TEST_F(ExtentionTest, SteppedGradientIsDrawnSegmentBySegment) {
  auto target = render::RenderTexture::Create(10, 10);
  auto* camGo = SceneObject::Create("cam");
  camGo->transform()->SetPosition({0, 0, -10});
  auto* cam = camGo->AddComponent<render::Camera>();
  cam->SetOrthographic(true);
  // The orthographic size is half the visible height, so 5 shows 10 units on 10 pixels, one unit
  // each.
  cam->SetOrthographicSize(5);
  cam->SetClearFlags(render::ClearFlags::SolidColor);
  cam->SetBackgroundColor(Color::black());
  cam->SetTargetTexture(target);
  auto* line = SceneObject::Create("line")->AddComponent<LineRenderer>();
  std::vector<Vector3> points;
  // Eleven points make ten segments, each one pixel column wide, running from x = -5 to 5.
  for (int i = 0; i <= 10; ++i) points.push_back({-5.0f + i, 0, 0});
  line->SetPositions(points);
  line->SetStartWidth(2);
  line->SetEndWidth(2);
  const Color32 one = ToColor32(kOne), two = ToColor32(kTwo), three = ToColor32(kThree), four = ToColor32(kFour);
  struct Case {
    const char* name;
    std::vector<float> times;
    std::vector<Color32> columns;
  };
  // Segment i starts at i / 10 of the line. With three times the keys are at 0.35, 0.65 and 1:
  // columns 0 to 6 start before 0.65 and show the first colour, columns 7 to 9 the third. The
  // fifth colour is not seen, since the last segment starts at 0.9. Times ending in .5 keep the
  // keys between segment starts, so rounding cannot move a column.
  const Case cases[] = {
      {"three", {3.5f, 6.5f, 0}, {one, one, one, one, one, one, one, three, three, three}},
      {"five", {1.5f, 3.5f, 5.5f, 7.5f, 0}, {one, one, one, one, two, two, three, three, four, four}},
      {"one", {5}, {one, one, one, one, one, one, one, one, one, one}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetGradient(line, 10, c.times);
    cam->Render();
    std::vector<Color32> seen;
    // The line is 2 units wide around y = 0, so it covers rows 4 and 5 and this row lies inside
    // it.
    for (int x = 0; x < 10; ++x) seen.push_back(target->GetPixel(x, 5));
    EXPECT_EQ(seen, c.columns);
  }
}

TEST_F(ExtentionTest, FromToTweensOfAlphaAndCameraSizeCallBackOnce) {
  auto* group = SceneObject::Create("panel")->AddComponent<CanvasGroup>();
  auto* cam = SceneObject::Create("cam")->AddComponent<render::Camera>();
  // The start is given as a function, so both tweens run through the same steps; read then looks
  // at the property being changed.
  struct Case {
    const char* name;
    std::function<tween::TweenHandle(std::function<void()>)> start;
    std::function<float()> read;
    float half, end;
  };
  const Case cases[] = {
      {"canvas fade", [&](auto done) { return Extention::DoCanvasFade(group, 0.2f, 1, 1, done); },
       [&] { return group->alpha(); }, 0.6f, 1},
      {"camera size", [&](auto done) { return Extention::DoCameraSize(cam, 8, 4, 1, done); },
       [&] { return cam->orthographicSize(); }, 6, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    auto t = c.start([&] { ++calls; });
    ASSERT_TRUE(t);
    EXPECT_EQ(t->target(), c.name == std::string("canvas fade") ? static_cast<Object*>(group) : cam);
    // Four steps of 0.125 are exactly half of the one-second tween. The fade is then at 0.2 + 0.8
    // / 2 = 0.6 and the camera size at 8 - 4 / 2 = 6.
    for (int i = 0; i < 4; ++i) Engine::Get().StepFrame(0.125f);
    EXPECT_NEAR(c.read(), c.half, 1e-5f) << "from the given start, not the current value";
    EXPECT_EQ(calls, 0);
    // Brings the total to 1.25 seconds, past the end, so the value must stop at its target and the
    // action must run once, not on each later frame.
    for (int i = 0; i < 6; ++i) Engine::Get().StepFrame(0.125f);
    EXPECT_FLOAT_EQ(c.read(), c.end);
    EXPECT_EQ(calls, 1);
  }
  // Without a target no tween is made and the handle is null.
  EXPECT_EQ(Extention::DoCanvasFade(nullptr, 0, 1, 1, nullptr), nullptr);
  EXPECT_EQ(Extention::DoCameraSize(nullptr, 0, 1, 1, nullptr), nullptr);
  EXPECT_TRUE(Extention::DoCanvasFade(group, 1, 0, 1, nullptr)) << "an action is optional";
}

}  // namespace

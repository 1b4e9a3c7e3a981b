// Posing and playing: channel sampling, clips through the animation state, mixing, the order of
// notices, pooled entries, IK, skins and weighted meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/skeleton/animation_state.h"
#include "platform/skeleton/skeleton.h"
#include "tests/platform/skeleton/fixture.h"

namespace vd::skel {
namespace {

using nlohmann::json;

// Builds the fixture skeleton anew on each call, after an optional edit of its JSON, so a test may
// change the data it gets without touching another test's. The edited tree is dumped back to text
// because the parser takes text. A refused description is marked as a failure here and comes back
// as null.
std::shared_ptr<SkeletonData> Hero(const std::function<void(json&)>& change = {}) {
  json j = json::parse(testing::kHeroDescription);
  if (change) change(j);
  auto data = ParseSkeletonDescription(j.dump(), "hero");
  EXPECT_TRUE(data);
  return data;
}

// World position of the bone's far end, the point (length, 0) in the bone's own space. The answer
// follows the world matrices, so call UpdateWorldTransform first.
Vector2 Tip(const Bone& b) { return b.LocalToWorld({b.Data().length, 0}); }

TEST(SkeletonChannel, SamplesEachCurve) {
  // Sets the first value component alone, which is the one compared below. The four bezier numbers
  // matter for CurveType::Bezier; the other cases leave them at zero.
  auto key = [](float t, float v, CurveType c, std::array<float, 4> bz = {}) {
    Key k;
    k.time = t;
    k.value[0] = v;
    k.curve = c;
    for (int i = 0; i < 4; ++i) k.bezier[i] = bz[static_cast<std::size_t>(i)];
    return k;
  };
  // Case times run from 1 to 2 and are stretched onto keys at 1 and 3. For "linear", 1.25 becomes
  // 1.5, a quarter of the way, so 0 to 10 gives 2.5. A Bezier share is looked up as the curve's x:
  // for "ease out starts fast" x is 0.1, reached at curve parameter 0.296, where y is about 0.475,
  // hence 4.751.
  const struct {
    const char* name;
    Key first;
    float time;
    float want;
    // Zero where a key's own value must come back unchanged; wider for interpolated values.
    float tolerance;
  } cases[] = {
      {"linear", key(1, 0, CurveType::Linear), 1.25f, 2.5f, 1e-5f},
      {"stepped holds", key(1, 0, CurveType::Stepped), 1.99f, 0, 0},
      {"before the first key", key(1, 0, CurveType::Linear), 0, 0, 0},
      {"after the last key", key(1, 0, CurveType::Linear), 7, 10, 0},
      {"straight bezier is linear", key(1, 0, CurveType::Bezier, {1 / 3.f, 1 / 3.f, 2 / 3.f, 2 / 3.f}), 1.25f, 2.5f, 1e-3f},
      {"ease in-out midpoint", key(1, 0, CurveType::Bezier, {0.42f, 0, 0.58f, 1}), 1.5f, 5, 1e-3f},
      {"ease in-out starts slow", key(1, 0, CurveType::Bezier, {0.42f, 0, 0.58f, 1}), 1.25f, 1.29f, 0.05f},
      {"ease out starts fast", key(1, 0, CurveType::Bezier, {0, 0.6f, 0.4f, 1}), 1.1f, 4.751f, 0.01f},
  };
  for (const auto& c : cases) {
    Channel ch;
    ch.keys = {c.first, key(3, 10, CurveType::Linear)};
    // Keys put in by hand are packed before the channel is sampled, so keep this call after the
    // keys are set.
    ch.Pack();
    // The second key ends at 3: shares are over two seconds.
    float out[4];
    SampleChannel(ch, 1 + (c.time - 1) * 2, out);
    EXPECT_NEAR(out[0], c.want, c.tolerance) << c.name;
  }
}

TEST(SkeletonPose, ClipPosesBonesAndWorldMatrices) {
  auto data = Hero();
  Skeleton skeleton(data);
  AnimationState state(data);
  state.SetAnimation(0, "wave", false);
  // Update moves the clip's time, Apply writes the local pose, and UpdateWorldTransform turns that
  // pose into matrices. The order matters: each step reads what the one before it left.
  state.Update(0.5f);
  state.Apply(skeleton);
  skeleton.UpdateWorldTransform();
  Bone& upper = *skeleton.FindBone("upper");
  EXPECT_FLOAT_EQ(upper.rotation, 45);
  EXPECT_FLOAT_EQ(upper.x, 0);  // stepped: held until the next key
  Bone& lower = *skeleton.FindBone("lower");
  // The elbow sits 10 along the upper bone, which is turned by 45 degrees, so both coordinates are
  // 10 times the square root of a half. The fixture's IK mix is 0 and does not bend the arm here.
  EXPECT_NEAR(lower.worldX, 10 * std::sqrt(0.5f), 1e-4);
  EXPECT_NEAR(lower.worldY, 10 * std::sqrt(0.5f), 1e-4);
  state.Update(0.75f);  // past the end of a clip that does not loop: the last key holds
  state.Apply(skeleton);
  EXPECT_FLOAT_EQ(upper.rotation, 90);
  EXPECT_FLOAT_EQ(upper.x, 4);
  EXPECT_FLOAT_EQ(upper.y, 2);

  // Mirrored, the skeleton shows to the left.
  skeleton.SetScaleX(-1);
  // Needed for the new pose as well as the mirroring, since no matrices were computed after the
  // second Apply. Upper stands at (4, 2) pointing up, so the elbow is at (4, 12) and the tip at
  // (4, 22), mirrored to (-4, 22).
  skeleton.UpdateWorldTransform();
  EXPECT_NEAR(Tip(lower).x, -4, 1e-4);
  EXPECT_NEAR(Tip(lower).y, 22, 1e-4);
}

TEST(SkeletonPose, MixesOverTheMixTimeAndBackToSetup) {
  auto data = Hero();
  Skeleton skeleton(data);
  AnimationState state(data);
  // Set before the first clip, so that the change from wave to raise below picks up one second of
  // mixing.
  state.SetDefaultMix(1);
  Bone& upper = *skeleton.FindBone("upper");
  Bone& lower = *skeleton.FindBone("lower");
  Slot& glow = *skeleton.FindSlot("glow");
  state.SetAnimation(0, "wave", false);
  state.Update(1);
  state.Apply(skeleton);
  // The angles below are mixed from this 90, so the test stops here if it is wrong.
  ASSERT_FLOAT_EQ(upper.rotation, 90);
  TrackEntry* raise = state.SetAnimation(0, "raise", false);
  EXPECT_FLOAT_EQ(raise->MixDuration(), 1);
  // Steps are added up: the frames fall at 0.25, 0.5 and 1 second of raise. Angles blend from 90
  // to 60, so half way gives 75. An attachment cannot be blended, and the spark shows in full from
  // the first mixed frame.
  const struct {
    float step, angle;
    bool sparkShown;
  } frames[] = {
      {0.25f, 82.5f, true},  // a quarter of the way from wave's 90 to raise's 60
      {0.25f, 75, true},
      {0.5f, 60, false},  // mixed in; raise's key at 1 hides the spark
  };
  float time = 0;
  for (const auto& f : frames) {
    state.Update(f.step);
    state.Apply(skeleton);
    time += f.step;
    EXPECT_NEAR(upper.rotation, f.angle, 1e-3) << time;
    EXPECT_EQ(glow.GetAttachment() != nullptr, f.sparkShown) << time;
  }
  // Once the mix is over, the entry lets go of the one it was mixing from.
  EXPECT_EQ(raise->MixingFrom(), nullptr);
  // Raise is half way between its keys at 0 and 2, and the symmetric ease gives one half there, so
  // the scale is midway between 2 and 1.
  EXPECT_NEAR(lower.scaleX, 1.5f, 1e-3);
  EXPECT_EQ(skeleton.DrawOrder()[0], &glow);
  EXPECT_EQ(skeleton.FindSlot("body")->color, Color(0, 0, 0, 0));

  // The empty animation takes every property back to setup over its mix time.
  state.SetEmptyAnimation(0, 0.5f);
  state.Update(0.25f);
  state.Apply(skeleton);
  // Half of the 0.5 second mix has passed, so 60 is half way back to the setup angle 0. The body's
  // red is likewise half way from 0 to its setup value 1.
  EXPECT_NEAR(upper.rotation, 30, 1e-3);
  EXPECT_NEAR(skeleton.FindSlot("body")->color.r, 0.5f, 1e-3);
  state.Update(0.5f);
  state.Apply(skeleton);
  EXPECT_FLOAT_EQ(upper.rotation, 0);
  EXPECT_FLOAT_EQ(lower.scaleX, 1);
  EXPECT_EQ(glow.GetAttachment(), nullptr);
  // Setup draw order is the order of the slots in the description, with the body first.
  EXPECT_EQ(skeleton.DrawOrder()[0], skeleton.FindSlot("body"));
  EXPECT_EQ(skeleton.FindSlot("body")->color, data->slots[0].color);
}

TEST(SkeletonPose, HigherTrackPosesOverLowerOnes) {
  auto data = Hero();
  Skeleton skeleton(data);
  AnimationState state(data);
  state.SetAnimation(0, "wave", true);
  state.SetAnimation(1, "raise", true);
  state.Update(0.5f);
  state.Apply(skeleton);
  // Both clips turn the upper bone. Wave alone would give 45 here, but track 1 is applied after
  // track 0 and its 60 wins.
  EXPECT_FLOAT_EQ(skeleton.FindBone("upper")->rotation, 60);
  state.ClearTrack(1);
  state.Update(0.25f);
  state.Apply(skeleton);
  // With track 1 cleared, track 0 shows again. Its time kept running underneath, so it stands at
  // 0.75 and gives 0.75 * 90 = 67.5.
  EXPECT_FLOAT_EQ(skeleton.FindBone("upper")->rotation, 67.5f);
}

// Writes notices down as text so that their order can be compared as a list. The listener holds a
// pointer to this object, so a Recorder must stay where it is while the state can still send
// notices.
struct Recorder {
  std::vector<std::string> lines;
  void Attach(AnimationState& state) {
    state.AddListener([this](NoticeType type, TrackEntry& e, const Event* ev) {
      std::string line = std::string(NoticeName(type)) + " " + e.Animation()->name;
      // Event notices carry an Event; for the others the pointer is null. The time is written in
      // whole tenths, so the key at 0.5 reads "step@5:right".
      if (ev) line += " " + ev->Name() + "@" + std::to_string(static_cast<int>(ev->time * 10)) + ":" + ev->StringValue();
      lines.push_back(line);
    });
  }
  // Hands over the lines and leaves the list empty, so a check sees just what came since the last
  // one.
  std::vector<std::string> Take() { return std::exchange(lines, {}); }
};

TEST(SkeletonState, NoticesComeInOrderAfterUpdateAndApply) {
  auto data = Hero();
  Skeleton skeleton(data);
  AnimationState state(data);
  Recorder rec;
  rec.Attach(state);
  using V = std::vector<std::string>;
  state.SetAnimation(0, "wave", true);
  // The start notice is sent by SetAnimation itself, without waiting for Update or Apply.
  EXPECT_EQ(rec.Take(), V{"start wave"});
  // Track time reaches 0, 0.5, 0.75, 1.1 and 3.1. The last step crosses two loop ends, yet the
  // list holds each key and the completion once: a long step does not replay the loops it jumps
  // over.
  const struct {
    float step;
    V want;
  } frames[] = {
      {0, {"event wave step@0:left"}},
      {0.5f, {"event wave step@5:right"}},
      {0.25f, {}},
      // The loop wraps: the key at the end, the completion, then the key at the start of the next loop.
      {0.35f, {"event wave step@10:left", "complete wave", "event wave step@0:left"}},
      {2.0f, {"event wave step@5:right", "event wave step@10:left", "complete wave", "event wave step@0:left"}},
  };
  for (const auto& f : frames) {
    state.Update(f.step);
    EXPECT_TRUE(rec.lines.empty()) << "notices wait for apply";
    state.Apply(skeleton);
    EXPECT_EQ(rec.Take(), f.want) << f.step;
  }
  state.Apply(skeleton);
  EXPECT_EQ(rec.Take(), V{}) << "a second apply repeats nothing";

  state.SetAnimation(0, "raise", false);
  // No mix time is set, but the replaced entry is interrupted first and ended by the next update
  // and apply, not inside SetAnimation.
  EXPECT_EQ(rec.Take(), (V{"interrupt wave", "start raise"}));
  state.Update(0.1f);
  state.Apply(skeleton);
  EXPECT_EQ(rec.Take(), (V{"end wave", "dispose wave"}));
  state.Update(2);
  state.Apply(skeleton);
  // Raise is at 2.1 here, past its two seconds.
  EXPECT_EQ(rec.Take(), V{"complete raise"});
  state.Update(1);
  state.Apply(skeleton);
  EXPECT_EQ(rec.Take(), V{}) << "a clip that does not loop completes once";
  state.ClearTracks();
  // Clearing ends and disposes the entries at once, with no Apply in between.
  EXPECT_EQ(rec.Take(), (V{"end raise", "dispose raise"}));
}

TEST(SkeletonState, QueuedEntryFollowsAndListenersMayChangeTheState) {
  auto data = Hero();
  Skeleton skeleton(data);
  AnimationState state(data);
  Recorder rec;
  rec.Attach(state);
  using V = std::vector<std::string>;
  state.SetAnimation(0, "wave", false);
  // With a delay of 0 the queued entry takes over where wave ends, at 1 second.
  TrackEntry* raise = state.AddAnimation(0, "raise", false, 0);
  EXPECT_EQ(state.GetCurrent(0)->Next(), raise);
  rec.Take();
  state.Update(0.5f);
  state.Apply(skeleton);
  state.Update(0.75f);
  state.Apply(skeleton);
  // One Apply delivers the end of wave and the change to raise together. Wave had already
  // completed when its follower took over, and no interrupt is sent for it.
  EXPECT_EQ(rec.Take(), (V{"event wave step@0:left", "event wave step@5:right", "event wave step@10:left",
                           "complete wave", "start raise", "end wave", "dispose wave"}));
  EXPECT_EQ(state.GetCurrent(0), raise);
  // The two updates add up to 1.25, and the 0.25 left over after wave's end is carried into raise.
  EXPECT_NEAR(raise->TrackTime(), 0.25f, 1e-5);

  // A listener that plays another clip on completion: its notices join the same delivery.
  raise->listener = [&](NoticeType type, TrackEntry&, const Event*) {
    // SetAnimation is called here while notices are being delivered. The interrupt and start it
    // causes are placed behind the completion, and wave's event at 0 is not in the list because
    // wave has not been applied yet.
    if (type == NoticeType::Complete) state.SetAnimation(0, "wave", true);
  };
  state.Update(2);
  state.Apply(skeleton);
  EXPECT_EQ(rec.Take(), (V{"complete raise", "interrupt raise", "start wave"}));
  EXPECT_EQ(state.GetCurrent(0)->Animation()->name, "wave");
}

TEST(SkeletonState, PooledEntriesKnowWhenTheyAreStale) {
  auto data = Hero();
  Skeleton skeleton(data);
  AnimationState state(data);
  TrackEntry* wave = state.SetAnimation(0, "wave", true);
  // The raw pointer stays the same when the pool reuses the entry, so it cannot tell old use from
  // new. The ref can, which is why both are compared below.
  TrackEntryRef hold(wave);
  std::vector<NoticeType> seen;
  // Set after SetAnimation has already sent the start notice, so Start is not among the notices
  // seen.
  wave->listener = [&](NoticeType type, TrackEntry&, const Event*) { seen.push_back(type); };
  state.SetAnimation(0, "raise", true);
  EXPECT_EQ(hold.Get(), wave) << "still mixing out";
  state.Update(0.1f);
  state.Apply(skeleton);
  EXPECT_EQ(seen, (std::vector<NoticeType>{NoticeType::Interrupt, NoticeType::End, NoticeType::Dispose}));
  EXPECT_EQ(hold.Get(), nullptr);
  TrackEntry* again = state.SetAnimation(1, "wave", false);
  // This reuse is the precondition for the next check: the same address is live again, and the old
  // ref must still read as empty.
  EXPECT_EQ(again, wave) << "the pool hands the entry out again";
  EXPECT_FALSE(hold) << "an old hold stays stale";
  EXPECT_TRUE(TrackEntryRef(again));
  EXPECT_FALSE(again->listener) << "listeners do not carry over";
  // An unknown clip name throws and is not silently ignored.
  EXPECT_THROW(state.SetAnimation(0, "dance", false), std::invalid_argument);
}

TEST(SkeletonState, StartEndAndTimeScaleShapeTheTime) {
  auto data = Hero();
  Skeleton skeleton(data);
  AnimationState state(data);
  // The two scales multiply: 2 on the state and 0.5 on the entry let track time run at normal
  // speed.
  state.SetTimeScale(2);
  TrackEntry* e = state.SetAnimation(0, "wave", true);
  e->SetTimeScale(0.5f);
  e->SetAnimationStart(0.5f);
  state.Update(0.25f);  // 0.25 of track time
  EXPECT_FLOAT_EQ(e->AnimationTime(), 0.75f);
  state.Update(0.5f);  // 0.75: wraps inside [0.5, 1)
  // The start at 0.5 leaves a loop of half a second. Track time 0.75 is one loop and 0.25 more,
  // and 0.5 + 0.25 is 0.75 again.
  EXPECT_FLOAT_EQ(e->AnimationTime(), 0.75f);
  EXPECT_TRUE(e->IsComplete());
  state.Apply(skeleton);
  EXPECT_FLOAT_EQ(skeleton.FindBone("upper")->rotation, 67.5f);
}

TEST(SkeletonIk, TwoBonesReachTheTargetOnTheirBendSide) {
  // Both bones are 10 long, so the reach is 20. For the target (10, 10) the elbow can lie at (0,
  // 10) or (10, 0), and the bend direction picks one. Mirroring flips the finished pose, elbow
  // included: (10, 0) becomes (-10, 0), and the same bend value keeps its meaning.
  const struct {
    const char* name;
    Vector2 target;  // the hand's local position
    int bend;
    float scaleX;
    Vector2 tip, elbow;
  } cases[] = {
      {"bend up", {10, 10}, 1, 1, {10, 10}, {0, 10}},
      {"bend down", {10, 10}, -1, 1, {10, 10}, {10, 0}},
      {"mirrored", {10, 10}, 1, -1, {-10, 10}, {0, 10}},
      {"mirrored bend down", {10, 10}, -1, -1, {-10, 10}, {-10, 0}},
      {"out of reach stretches towards it", {30, 0}, 1, 1, {20, 0}, {10, 0}},
      {"straight up", {0, 20}, 1, 1, {0, 20}, {0, 10}},
  };
  auto data = Hero();
  for (const auto& c : cases) {
    // A new skeleton for each case keeps scale, bend and target from leaking into the next one.
    Skeleton skeleton(data);
    skeleton.SetScaleX(c.scaleX);
    skeleton.IkConstraints()[0].mix = 1;
    skeleton.IkConstraints()[0].bendDirection = c.bend;
    Bone& hand = *skeleton.FindBone("hand");
    // The hand hangs on the root, so its local position is the target in the skeleton's space,
    // before any mirroring.
    hand.x = c.target.x, hand.y = c.target.y;
    skeleton.UpdateWorldTransform();
    Bone& lower = *skeleton.FindBone("lower");
    EXPECT_NEAR(Tip(lower).x, c.tip.x, 1e-3) << c.name;
    EXPECT_NEAR(Tip(lower).y, c.tip.y, 1e-3) << c.name;
    EXPECT_NEAR(lower.worldX, c.elbow.x, 1e-3) << c.name;
    EXPECT_NEAR(lower.worldY, c.elbow.y, 1e-3) << c.name;
    // IK bends the world matrices and leaves the local rotation alone, so solving again next frame
    // starts from the same pose.
    EXPECT_FLOAT_EQ(skeleton.FindBone("upper")->rotation, 0) << c.name << ": the local pose is kept";
  }
}

TEST(SkeletonIk, OneBonePointsAtTheTargetByItsMix) {
  // With one bone in the chain, upper just turns towards the hand. The hand is at (10, 10), so the
  // full angle is 45 degrees and a mix of one half gives 22.5.
  auto data = Hero([](json& j) { j["ik"][0]["bones"] = {"upper"}; });
  const struct {
    float mix;
    float rotation;
  } cases[] = {{1, 45}, {0.5f, 22.5f}, {0, 0}};
  for (const auto& c : cases) {
    Skeleton skeleton(data);
    skeleton.IkConstraints()[0].mix = c.mix;
    skeleton.UpdateWorldTransform();
    EXPECT_NEAR(skeleton.FindBone("upper")->WorldRotationX(), c.rotation, 1e-3) << c.mix;
    // Its child follows the bent bone.
    EXPECT_NEAR(skeleton.FindBone("lower")->WorldRotationX(), c.rotation, 1e-3) << c.mix;
  }
}

TEST(SkeletonSkins, SetSkinSwapsMatchingAttachments) {
  auto data = Hero();
  Skeleton skeleton(data);
  Slot& arm = *skeleton.FindSlot("arm");
  auto plain = arm.GetAttachment();
  // A null here would make the later comparison with the restored attachment prove nothing.
  ASSERT_TRUE(plain);
  skeleton.SetSkin("armoured");
  // Slot 1 is the arm. Both skins have an attachment under the same name for it, which is what
  // makes the swap match.
  EXPECT_EQ(arm.GetAttachment(), data->FindSkin("armoured")->GetAttachment(1, "arm"));
  EXPECT_EQ(skeleton.FindSlot("body")->GetAttachment()->Name(), "body") << "kept from the default skin";
  EXPECT_THROW(skeleton.SetSkin("winter"), std::invalid_argument);
  // The failed SetSkin above leaves the current skin in place.
  EXPECT_EQ(skeleton.GetSkin()->Name(), "armoured");
  skeleton.SetSkin("default");
  EXPECT_EQ(arm.GetAttachment(), plain);
  // Slot data is shared and settable: a new setup name shows after the reset.
  data->slots[2].SetAttachmentName("spark");
  skeleton.SetSlotsToSetupPose();
  EXPECT_EQ(skeleton.FindSlot("glow")->GetAttachment()->Name(), "spark");
}

TEST(SkeletonSkins, WeightedMeshFollowsItsBones) {
  auto data = Hero();
  Skeleton skeleton(data);
  skeleton.FindBone("upper")->rotation = 90;
  skeleton.UpdateWorldTransform();
  Slot& arm = *skeleton.FindSlot("arm");
  auto mesh = std::static_pointer_cast<MeshAttachment>(arm.GetAttachment());
  // Three vertices, written as x and y pairs.
  float out[6];
  mesh->ComputeWorldVertices(skeleton, arm, out);
  // Upper turned by 90 sends (x, y) to (-y, x), so (0, 2) becomes (-2, 0). The second vertex is
  // 0.5 * (0, 2) + 0.5 * (0, 10) = (0, 6), with the elbow at (0, 10).
  const float want[6] = {-2, 0, 0, 6, 0, 5};  // (0, 2) on upper; half (2, 0) on upper, half the elbow; (5, 0)
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i], want[i], 1e-4) << i;
}

TEST(SkeletonBones, ChildrenListIsTheCallersOnly) {
  auto data = Hero();
  Skeleton skeleton(data);
  Bone& root = *skeleton.RootBone();
  EXPECT_EQ(root.Children().size(), 2u);
  root.Children().clear();
  skeleton.x = 5;
  skeleton.UpdateWorldTransform();
  // Moving the skeleton by 5 still reaches lower, 10 further along, although the root's list is
  // now empty.
  EXPECT_FLOAT_EQ(skeleton.FindBone("lower")->worldX, 15) << "world transforms do not walk the list";
}

}  // namespace
}  // namespace vd::skel

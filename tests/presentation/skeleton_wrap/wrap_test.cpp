// Skeleton handles: the operations' answers and effects over a small skeleton, the failures that
// change nothing, weak entries, the base skeleton, packed and loose pictures, timed starts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "foundation/coroutine_manager.h"
#include "platform/core/application.h"
#include "platform/render/screen_buffer.h"
#include "platform/core/random.h"
#include "tests/presentation/skeleton_wrap/wrap_fixture.h"

namespace vd::skel::testing {
namespace {

const std::shared_ptr<Clip>& Empty() { return AnimationState::EmptyAnimation(); }

TEST_F(WrapTest, PlayingAnswersDurationsAndSetsTracksAsTheirRulesSay) {
  auto* r = Hero();
  auto e = EntryOf(r);
  ASSERT_TRUE(e);
  AnimationState& state = *r->State();
  Skeleton* sk = r->GetSkeleton();

  // An unknown name still sets the scales, mixes track 0 out to the empty animation and answers 0.
  EXPECT_EQ(e->PlayAnimation("nope", true, -1, 2), 0.0f);
  EXPECT_EQ(sk->ScaleX(), -1.0f);
  EXPECT_EQ(sk->ScaleY(), 2.0f);
  ASSERT_TRUE(state.GetCurrent(0));
  EXPECT_EQ(state.GetCurrent(0)->Animation(), Empty());
  EXPECT_FLOAT_EQ(state.GetCurrent(0)->MixDuration(), 0.1f);
  EXPECT_EQ(e->GetFaceID(), -1.0f);

  // PlayAnimation always restarts; PlayAnimationOnTrack leaves the same unfinished animation alone.
  EXPECT_FLOAT_EQ(e->PlayAnimation("idle_b", true, 1, 1), 2.0f);
  TrackEntry* first = state.GetCurrent(0);
  EXPECT_FLOAT_EQ(e->PlayAnimation("idle_b", true, 1, 1), 2.0f);
  EXPECT_NE(state.GetCurrent(0), first);
  TrackEntry* second = state.GetCurrent(0);
  EXPECT_EQ(e->PlayAnimationOnTrack("idle_b", true, 0, 1, 1), 0.0f);
  EXPECT_EQ(state.GetCurrent(0), second);
  EXPECT_FLOAT_EQ(e->PlayAnimationOnTrack("idle_a", false, 2, 1, 1), 1.0f);
  ASSERT_TRUE(state.GetCurrent(2));
  EXPECT_EQ(state.GetCurrent(2)->Animation()->Name(), "idle_a");
  // Once complete the same animation is set again.
  state.Update(1.5f);
  state.Apply(*sk);
  TrackEntry* done = state.GetCurrent(2);
  ASSERT_TRUE(done && done->IsComplete());
  EXPECT_FLOAT_EQ(e->PlayAnimationOnTrack("idle_a", false, 2, 1, 1), 1.0f);
  EXPECT_NE(state.GetCurrent(2), done);

  e->SkeletonSpeed(0.5f);
  EXPECT_EQ(state.TimeScale(), 0.5f);
  e->SetAnimationReset();
  ASSERT_TRUE(state.GetCurrent(0));
  EXPECT_EQ(state.GetCurrent(0)->Animation(), Empty());
  EXPECT_EQ(state.GetCurrent(2), nullptr);
}

TEST_F(WrapTest, RandomChoicesAndStartsFollowTheSeededEngineGenerator) {
  auto* r = Hero();
  auto e = EntryOf(r);
  AnimationState& state = *r->State();
  for (uint32_t seed : {1u, 99u, 12345u}) {
    // What the generator gives for this seed, drawn first.
    Random::InitState(seed);
    const int pick = Random::Range(0, 2);
    Random::InitState(seed);
    const float r1 = Random::value();
    const float r2 = Random::value();

    Random::InitState(seed);
    EXPECT_EQ(e->GetRandomAnimationName("idle"), pick == 0 ? "idle_a" : "idle_b") << seed;
    EXPECT_EQ(e->GetRandomAnimationName("dance"), "") << seed;

    e->PlayAnimation("idle_b", true, 1, 1);
    TrackEntry* played = state.GetCurrent(0);
    Random::InitState(seed);
    EXPECT_FLOAT_EQ(e->SetAnimationStart("idle_b", -1), 2.0f) << seed;
    EXPECT_FLOAT_EQ(played->AnimationStart(), 2.0f * r1) << seed;
    EXPECT_EQ(state.GetCurrent(0)->Animation(), Empty()) << "then the empty animation is set";

    e->PlayAnimationOnTrack("idle_a", true, 1, 1, 1);
    Random::InitState(seed);
    Random::value();
    const float s = e->AtStartPlayAnimation("idle_a", 1);
    EXPECT_FLOAT_EQ(s, 1.0f * r2) << seed;
    EXPECT_FLOAT_EQ(state.GetCurrent(1)->AnimationStart(), s) << seed;
  }
  // A given start is taken as it is.
  e->PlayAnimation("idle_b", true, 1, 1);
  TrackEntry* played = state.GetCurrent(0);
  EXPECT_FLOAT_EQ(e->SetAnimationStart("idle_b", 0.75f), 2.0f);
  EXPECT_FLOAT_EQ(played->AnimationStart(), 0.75f);
  EXPECT_EQ(e->SetAnimationStart("nope", 1), 0.0f);
  EXPECT_EQ(e->AtStartPlayAnimation("nope", 0), 0.0f);
}

TEST_F(WrapTest, OperationsThatLackWhatTheyNeedFailNamingItAndChangeNothing) {
  struct Case {
    const char* operation;
    std::function<void(SkeletonEntry&)> call;
  };
  const Case cases[] = {
      {"SetAnimationStart", [](SkeletonEntry& e) { e.SetAnimationStart("idle_a", 0.5f); }},
      {"AtStartPlayAnimation", [](SkeletonEntry& e) { e.AtStartPlayAnimation("idle_a", 3); }},
      {"SetEntrySkin", [](SkeletonEntry& e) { e.SetEntrySkin("silver"); }},
      {"GetEntrySkinName", [](SkeletonEntry& e) { e.GetEntrySkinName(); }},
      {"SwapSkeletonSlot", [](SkeletonEntry& e) { e.SwapSkeletonSlot("body", "missing"); }},
  };
  for (const Case& c : cases) {
    auto* r = Hero(c.operation);
    auto e = EntryOf(r);
    auto before = r->GetSkeleton()->FindSlot("body")->GetAttachment();
    try {
      c.call(*e);
      ADD_FAILURE() << c.operation << " did not fail";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.operation), std::string::npos) << error.what();
    }
    EXPECT_EQ(r->State()->GetCurrent(0), nullptr) << c.operation;
    EXPECT_EQ(r->GetSkeleton()->GetSkin(), nullptr) << c.operation;
    EXPECT_EQ(r->GetSkeleton()->FindSlot("body")->GetAttachment(), before) << c.operation;
  }
  // SetAlpha needs an animated scene skeleton on the object.
  auto* plain = Hero<SkeletonRenderer>("plain");
  EXPECT_THROW(Wrap().SetAlpha(plain->sceneObject(), 0.5f), std::runtime_error);
  auto* animated = Hero();
  Wrap().SetAlpha(animated->sceneObject(), 0.25f);
  EXPECT_EQ(animated->GetSkeleton()->color.a, 0.25f);
  // With the skin there, the name is answered.
  auto e = EntryOf(animated);
  e->SetEntrySkin("gold");
  EXPECT_EQ(e->GetEntrySkinName(), "gold");
}

TEST_F(WrapTest, SlotListsColourClearAndDressTheNamedSlots) {
  auto* r = Hero();
  auto e = EntryOf(r);
  Skeleton* sk = r->GetSkeleton();
  Slot& body = *sk->FindSlot("body");
  Slot& hat = *sk->FindSlot("hat");
  Slot& cape = *sk->FindSlot("cape");
  // Colours: red, green, blue from hex over 255; the list ends at the first unknown slot.
  e->SetSlotsColor("body|nobody|hat", "FF0000|00FF00", "1");
  EXPECT_EQ(body.color, (Color{1, 0, 0, 1}));
  EXPECT_EQ(hat.color, Color::white());
  e->SetSlotsColor("hat", "80ff40", "0.5");
  EXPECT_FLOAT_EQ(hat.color.r, 128 / 255.0f);
  EXPECT_FLOAT_EQ(hat.color.g, 1.0f);
  EXPECT_FLOAT_EQ(hat.color.a, 0.5f);
  struct Bad {
    const char* color;
    const char* alpha;
    const char* line;
  };
  for (Bad b : {Bad{"FF00", "1", "fewer than six"}, Bad{"GG0000", "1", "fewer than six"}, Bad{"", "1", "fewer than six"},
                Bad{"FFFFFF", "half", "not a number"}, Bad{"FFFFFF", "", "not a number"}, Bad{"FFFFFF", "1x", "not a number"}}) {
    log->Clear();
    e->SetSlotsColor("cape", b.color, b.alpha);
    EXPECT_EQ(cape.color, Color::white()) << b.color << " " << b.alpha;
    EXPECT_EQ(log->Count("[SkelentonEntry] SetSlotsColor"), 1u) << b.color << " " << b.alpha;
    EXPECT_EQ(log->Count(b.line), 1u) << b.color << " " << b.alpha;
  }

  // Clearing named slots (unknown names skipped), every slot, and back to the setup attachments.
  e->ClearSlot("hat|nobody");
  EXPECT_EQ(hat.GetAttachment(), nullptr);
  EXPECT_EQ(hat.Data().AttachmentName(), std::nullopt);
  EXPECT_NE(body.GetAttachment(), nullptr);
  e->ClearAllSlot();
  for (Slot& s : sk->Slots()) EXPECT_EQ(s.GetAttachment(), nullptr) << s.Data().name;
  // The setup names were emptied too, so setup shows nothing; a skin shows its names again.
  e->PerViewSkin();
  EXPECT_EQ(body.GetAttachment(), nullptr);

  // Swapping onto a region of the skeleton's own atlas keeps the attachment's name.
  auto* other = Hero("swap");
  auto swap = EntryOf(other);
  log->Clear();
  swap->SwapSkeletonSlot("nobody", "dot");
  EXPECT_EQ(log->Count("[SkelentonEntry] Can't find slot by name nobody"), 1u);
  swap->SwapSkeletonSlot("body", "dot");
  auto* swapped = dynamic_cast<RegionAttachment*>(other->GetSkeleton()->FindSlot("body")->GetAttachment().get());
  ASSERT_TRUE(swapped);
  EXPECT_EQ(swapped->region->name, "dot");
  EXPECT_FLOAT_EQ(swapped->width, 0.01f);
}

TEST_F(WrapTest, BonesAndTheFirstIkConstraint) {
  auto* r = Hero();
  auto* rider = Hero("rider");
  auto e = EntryOf(r);
  ASSERT_TRUE(e->GetBone("tip"));
  EXPECT_EQ(e->GetBone("tip")->Data().name, "tip");
  EXPECT_EQ(e->GetBone("nope"), nullptr);
  e->AddToBone(rider, "tip");
  EXPECT_EQ(e->GetBone("tip")->Children().size(), 2u);
  e->AddToBone(rider, "nope");
  e->RemoveFromBone(nullptr, "tip");
  EXPECT_TRUE(e->GetBone("tip")->Children().empty());
  EXPECT_EQ(e->GetRotateMix(), 0.0f);
  e->SetBoneRotation(0.5f);
  EXPECT_EQ(e->GetRotateMix(), 0.0f);
  e->SetRenderQueue(7);
  EXPECT_EQ(r->sortingOrder(), 7);
  e->SetOrder("Default", 9);
  EXPECT_EQ(r->sortingOrder(), 9);
}

TEST_F(WrapTest, AnEntryWhoseComponentIsGoneDoesNothingAndAnswersNothing) {
  auto* r = Hero();
  auto e = EntryOf(r);
  e->PlayAnimation("idle_a", true, 1, 1);
  SceneObject* go = r->sceneObject();
  Object::DestroyImmediate(r);
  ASSERT_EQ(e->Entry(), nullptr);
  EXPECT_EQ(e->PlayAnimation("idle_a", true, 1, 1), 0.0f);
  EXPECT_EQ(e->PlayAnimationOnTrack("idle_a", true, 1, 1, 1), 0.0f);
  EXPECT_EQ(e->SetAnimationStart("idle_a", 1), 0.0f);
  EXPECT_EQ(e->AtStartPlayAnimation("idle_a", 0), 0.0f);
  EXPECT_EQ(e->PlayTrackAnimation("idle_a", true, 1, 1, 0, 0.1f), 0.0f);
  EXPECT_EQ(e->GetRandomAnimationName("idle"), "");
  EXPECT_EQ(e->GetEntrySkinName(), "");
  EXPECT_EQ(e->GetFaceID(), 0.0f);
  EXPECT_EQ(e->GetRotateMix(), 0.0f);
  EXPECT_EQ(e->GetBone("tip"), nullptr);
  e->SetEntrySkin("gold");
  e->SetSlotsColor("body", "FF0000", "1");
  e->SwapSkeletonSlot("body", "missing");
  e->SetSkeletonSkin("body", "body", "Skins/a.png", "");
  e->AttachSkin("body", "body", "Skins/a.png", "");
  e->ClearAllSlot();
  e->SetAnimationReset();
  e->Clear();
  bool called = false;
  e->OnCutImage(MakeCamera(nullptr), 1, {0, 0, 0}, [&](const std::string&) { called = true; });
  EXPECT_FALSE(called);
  EXPECT_TRUE(log->Texts(LogLevel::Warning).empty());
  // The object stays cached until dropped; the next request then finds no skeleton.
  EXPECT_EQ(Wrap().GetSkeletonComponent(go), e);
  Wrap().DropEntry(go);
  EXPECT_EQ(Wrap().GetSkeletonComponent(go), nullptr);
}

TEST_F(WrapTest, DropEntryClearsTheDataAndEmptiesTheHandle) {
  auto* r = Hero();
  auto e = EntryOf(r);
  auto asset = r->skeletonDataAsset();
  ASSERT_TRUE(asset->IsLoaded());
  Wrap().DropEntry(r->sceneObject());
  EXPECT_FALSE(asset->IsLoaded());
  EXPECT_EQ(e->Entry(), nullptr);
  EXPECT_NE(r->GetSkeleton(), nullptr) << "the skeleton keeps its data";
  // A new request makes a new entry for the same component.
  auto again = Wrap().GetSkeletonComponent(r->sceneObject());
  ASSERT_TRUE(again);
  EXPECT_NE(again, e);
  EXPECT_EQ(again->Entry(), r);
}

TEST_F(WrapTest, ABareObjectWithoutABaseSkeletonGetsNoneAndOneLine) {
  SceneObject* bare = SceneObject::Create("bare");
  EXPECT_EQ(Wrap().GetSkeletonComponent(bare, false), nullptr);
  EXPECT_EQ(log->Count("[SkeletonWrap] no base skeleton"), 1u);
  EXPECT_EQ(FindSkeletonComponent(bare), nullptr);
  EXPECT_EQ(Wrap().GetSkeletonComponent(bare), nullptr);
}

TEST_F(WrapTest, TheBaseSkeletonComesFromOurResourcePaths) {
  SceneObject* bare = SceneObject::Create("bare");
  std::string description = kWrapDescription;
  Offer(SkeletonWrap::kBaseSkeletonPath,
        std::make_shared<TextAsset>("base", std::vector<uint8_t>(description.begin(), description.end())));
  std::string atlas = kWrapAtlas;
  Offer(SkeletonWrap::kBaseAtlasPath, std::make_shared<TextAsset>("atlas", std::vector<uint8_t>(atlas.begin(), atlas.end())));
  Offer("Skeletons/Base/white.png", Picture(2, 2, {255, 255, 255, 255}, "white"));
  auto scene = Wrap().GetSkeletonComponent(bare, false);
  ASSERT_TRUE(scene) << ::testing::PrintToString(log->Texts());
  auto* animated = dynamic_cast<AnimatedSkeletonRenderer*>(scene->Entry());
  ASSERT_TRUE(animated && animated->GetSkeleton());
  EXPECT_FLOAT_EQ(animated->GetSkeleton()->Data().scale, 0.01f);
  // Its material list holds the wrap's scene material, so a swap of the list (the hidden look) shows.
  ASSERT_EQ(animated->sharedMaterials().size(), 1u);
  EXPECT_EQ(animated->sharedMaterials()[0], Wrap()._normal);
  auto* body = dynamic_cast<RegionAttachment*>(animated->GetSkeleton()->FindSlot("body")->GetAttachment().get());
  ASSERT_TRUE(body && body->region && body->region->page && body->region->page->texture);
  EXPECT_EQ(Wrap().GetSkeletonComponent(bare, true), scene) << "cached under the object";

  SceneObject* ui = SceneObject::Create("ui");
  auto graphic = Wrap().GetSkeletonComponent(ui, true);
  ASSERT_TRUE(graphic);
  auto* g = dynamic_cast<SkeletonGraphic*>(graphic->Entry());
  ASSERT_TRUE(g);
  EXPECT_EQ(g->material(), Wrap()._graphic);
  EXPECT_TRUE(g->allowMultipleCanvasRenderers);
}

TEST_F(WrapTest, PackedPicturesAreCopiedOnceAndShareOneAttachment) {
  Offer("Skins/red.png", Picture(4, 4, {255, 0, 0, 255}, "red"));
  auto first = Wrap().MakeAtlas("Skins/red.png");
  auto second = Wrap().MakeAtlas("Skins/red.png");
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->ReferenceCount, 1);
  ASSERT_EQ(Wrap()._baseAtlas.size(), 1u);
  auto* runtime = dynamic_cast<ZVSkeletonAtlasAsset*>(Wrap()._baseAtlas[0].get());
  ASSERT_TRUE(runtime);
  EXPECT_EQ(runtime->Page()->InsertedRegions().size(), 1u);
  // A picture no atlas takes leaves no new atlas behind.
  EXPECT_EQ(Wrap().MakeAtlas("Skins/none.png"), nullptr);
  Offer("Skins/huge.png", Picture(4096, 1, {1, 1, 1, 255}, "huge"));
  EXPECT_EQ(Wrap().MakeAtlas("Skins/huge.png"), nullptr);
  EXPECT_EQ(Wrap()._baseAtlas.size(), 1u);

  // A skeleton whose data lists the runtime atlas beside its own.
  auto* r = Hero();
  r->SetSkeletonDataAsset(
      SkeletonDataAsset::CreateRuntimeInstance(kWrapDescription, {FileAtlas(), Wrap()._baseAtlas[0]}, 0.01f, true));
  auto e = EntryOf(r);
  Skeleton* sk = r->GetSkeleton();
  e->SetSkeletonSkin("body|hat|cape|nobody", "body|hat", "Skins/red.png", "ignored");
  auto body = sk->FindSlot("body")->GetAttachment();
  ASSERT_TRUE(body);
  EXPECT_EQ(sk->FindSlot("hat")->GetAttachment(), body) << "one attachment per picture";
  EXPECT_EQ(e->CachedAttachmentCount(), 1u);
  EXPECT_EQ(sk->FindSlot("cape")->GetAttachment(), nullptr) << "a slot res does not name is emptied";
  EXPECT_EQ(sk->FindSlot("cape")->Data().AttachmentName(), std::nullopt);
  EXPECT_EQ(sk->Data().FindSkin("default")->GetAttachment(sk->FindSlotIndex("body"), "body"), body);
  EXPECT_EQ(first->ReferenceCount, 1);

  // Cleared runtime atlases detach their regions; the next picture of that path is a new region,
  // which gets its own attachment rather than the one made for the old place.
  e->Clear();
  EXPECT_FALSE(runtime->IsLoaded());
  EXPECT_EQ(first->page, nullptr);
  auto third = Wrap().MakeAtlas("Skins/red.png");
  ASSERT_TRUE(third);
  EXPECT_NE(third, first);
  EXPECT_NE(e->MakeAttachment(third, body), body);
}

TEST_F(WrapTest, TimedStartsMoveTheStartEachFrameUntilTheEntryIsReplaced) {
  auto* r = Hero();
  auto e = EntryOf(r);
  AnimationState& state = *r->State();
  // Refused totals change nothing.
  for (float total : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    log->Clear();
    EXPECT_EQ(e->PlayTrackAnimation("idle_b", true, total, 1, 0, 0.5f), 0.0f) << total;
    EXPECT_EQ(log->Count("[SkelentonEntry] PlayTrackAnimation"), 1u) << total;
    EXPECT_EQ(state.GetCurrent(0), nullptr) << total;
  }
  // t <= 0: the start is b at once. b = (1 - 1 / 4) x 2.
  EXPECT_FLOAT_EQ(e->PlayTrackAnimation("idle_b", true, 4, 1, 0, 0), 2.0f);
  ASSERT_TRUE(state.GetCurrent(0));
  EXPECT_FLOAT_EQ(state.GetCurrent(0)->AnimationStart(), 1.5f);

  // t = 0.25 from a = 0 on track 1: 0.375 at once, then 0.75, 1.125, 1.5 frame by frame.
  e->PlayTrackAnimation("idle_b", true, 4, 1, 1, 0.25f);
  TrackEntry* entry = state.GetCurrent(1);
  ASSERT_TRUE(entry);
  std::vector<float> starts{entry->AnimationStart()};
  for (int i = 0; i < 4; ++i) {
    Engine::Get().StepFrame(0.0f);
    starts.push_back(entry->AnimationStart());
  }
  const std::vector<float> want{0.375f, 0.75f, 1.125f, 1.5f, 1.5f};
  ASSERT_EQ(starts.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(starts[i], want[i], 1e-5f) << i;

  // An entry replaced on its track (and still mixing out) is left alone by the routine.
  state.SetDefaultMix(1.0f);
  e->PlayTrackAnimation("idle_b", true, 4, 1, 2, 0.25f);
  TrackEntryRef old(state.GetCurrent(2));
  state.SetAnimation(2, "idle_a", true);
  Engine::Get().StepFrame(0.0f);
  ASSERT_TRUE(old);
  EXPECT_FLOAT_EQ(old.Get()->AnimationStart(), 0.375f);

  // A routine whose component (and with it the state and its entries) is gone ends untouched.
  e->PlayTrackAnimation("idle_b", true, 4, 1, 3, 0.25f);
  Object::DestroyImmediate(r);
  Engine::Get().StepFrame(0.0f);
  Engine::Get().StepFrame(0.0f);
}

TEST_F(WrapTest, ASkeletonDressedFromALoosePictureDrawsIt) {
  auto target = render::RenderTexture::Create(20, 20, 24);
  render::Camera* camera = MakeCamera(target);
  Offer("Skins/blue.png", Picture(4, 4, {0, 0, 255, 255}, "blue"));
  auto* r = Hero();
  auto e = EntryOf(r);
  e->AttachSkin("body|hat|cape", "body", "Skins/blue.png", "");
  Skeleton* sk = r->GetSkeleton();
  EXPECT_EQ(sk->FindSlot("hat")->GetAttachment(), nullptr);
  EXPECT_EQ(sk->FindSlot("body")->Data().AttachmentName(), "body");
  Engine::Get().StepFrame(0.02f);
  camera->Render();
  // The body is the picture's original size (4 x 4 pixels) centred on the origin (10, 10).
  EXPECT_EQ(target->GetPixel(10, 10), (Color32{0, 0, 255, 255}));
  EXPECT_EQ(target->GetPixel(8, 8), (Color32{0, 0, 255, 255}));
  EXPECT_EQ(target->GetPixel(11, 11), (Color32{0, 0, 255, 255}));
  EXPECT_EQ(target->GetPixel(13, 10), (Color32{0, 0, 0, 255})) << "past the picture";
  EXPECT_EQ(target->GetPixel(15, 10), (Color32{0, 0, 0, 255})) << "the hat was emptied";
  // A missing picture skips the slot.
  auto blue = sk->FindSlot("body")->GetAttachment();
  e->AttachSkin("body", "body", "Skins/missing.png", "");
  EXPECT_EQ(sk->FindSlot("body")->GetAttachment(), blue);
}

}  // namespace
}  // namespace vd::skel::testing

namespace vd::skel::testing {
namespace {

// The width and height in a PNG's header, from its Base64 text; (0, 0) when it is not one.
std::pair<int, int> PngSize(const std::string& base64) {
  std::vector<unsigned char> bytes(base64.size());
  const int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                                static_cast<int>(base64.size()));
  if (n < 24 || bytes[1] != 'P' || bytes[2] != 'N' || bytes[3] != 'G') return {0, 0};
  auto be = [&](int at) { return (bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]; };
  return {be(16), be(20)};
}

TEST_F(WrapTest, ACutOfTheScreenIsItsRectangleAsABase64PngAtTheEndOfTheFrame) {
  Screen::SetResolution(1080, 2400);
  render::InstallRenderPhase();
  // Ortho size 10 over 2400 rows: 120 pixels a unit. The screen is taller than 16:9 (2.22), so
  // half = 133 x 0.01 x 0.8 = 1.064 units, 255.36 pixels across: 255 whole pixels.
  render::Camera* camera = MakeCamera(nullptr);
  auto e = EntryOf(Hero());
  struct Case {
    const char* name;
    Vector3 center;
    std::pair<int, int> size;
  };
  const Case cases[] = {
      {"in the middle", {0, 0, 0}, {255, 255}},
      {"half over the right edge: clamped", {4.5f, 0, 0}, {127, 255}},
      {"off the screen: empty", {10, 0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    e->OnCutImage(camera, 0.01f, c.center, [&](const std::string& text) { got.push_back(text); });
    if (c.size.first == 0) {
      ASSERT_EQ(got.size(), 1u) << c.name << ": an empty rectangle answers at once";
      EXPECT_EQ(got[0], "") << c.name;
      continue;
    }
    EXPECT_TRUE(got.empty()) << c.name << ": read at the end of the frame";
    Engine::Get().StepFrame(0.02f);
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(PngSize(got[0]), c.size) << c.name;
  }
  Screen::SetResolution(720, 1280);
}

}  // namespace
}  // namespace vd::skel::testing

namespace vd::skel::testing {
namespace {

TEST_F(WrapTest, AFullRuntimeAtlasSendsPicturesToTheNextOrANewOne) {
  Offer("Skins/page.png", Picture(2048, 2048, {9, 9, 9, 255}, "page"));
  Offer("Skins/small.png", Picture(8, 8, {1, 2, 3, 255}, "small"));
  Offer("Skins/other.png", Picture(8, 8, {4, 5, 6, 255}, "other"));
  // A file atlas in the list is neither searched nor packed into.
  Wrap()._baseAtlas.push_back(FileAtlas());
  auto full = Wrap().MakeAtlas("Skins/page.png");
  ASSERT_TRUE(full);
  ASSERT_EQ(Wrap()._baseAtlas.size(), 2u);
  auto small = Wrap().MakeAtlas("Skins/small.png");
  ASSERT_TRUE(small);
  ASSERT_EQ(Wrap()._baseAtlas.size(), 3u) << "the full page refused it: a new runtime atlas";
  auto* second = dynamic_cast<ZVSkeletonAtlasAsset*>(Wrap()._baseAtlas[2].get());
  ASSERT_TRUE(second);
  EXPECT_EQ(small->page.get(), second->Page().get());
  // The next picture goes to the first runtime atlas that takes it, and a packed path is found
  // in whichever atlas holds it.
  auto other = Wrap().MakeAtlas("Skins/other.png");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->page.get(), second->Page().get());
  EXPECT_EQ(Wrap()._baseAtlas.size(), 3u);
  EXPECT_EQ(Wrap().MakeAtlas("Skins/small.png"), small);
  EXPECT_EQ(Wrap().MakeAtlas("Skins/page.png"), full);
}

TEST_F(WrapTest, NewDataOnAnEntryKeepsItsAttachmentCache) {
  Offer("Skins/red.png", Picture(4, 4, {255, 0, 0, 255}, "red"));
  auto* r = Hero();
  auto e = EntryOf(r);
  e->SetSkeletonSkin("body", "body", "Skins/red.png", "");
  ASSERT_EQ(e->CachedAttachmentCount(), 1u);
  auto* ui = Hero<SkeletonGraphic>("ui");
  e->SetNewData(ui);
  EXPECT_EQ(e->Entry(), ui);
  EXPECT_EQ(e->CachedAttachmentCount(), 1u);
  // The entry's material follows the component's kind: with a state (the UI skeleton has one) the
  // scene flip shader, without one the UI flip shader.
  EXPECT_EQ(e->material()->shaderName(), kFlipShader);
  e->SetNewData(Hero<SkeletonRenderer>("plain"));
  EXPECT_EQ(e->material()->shaderName(), kUIFlipShader);
  e->SetNewData(ui);
  // Through the new component, the cached attachment dresses its slot.
  e->SetSkeletonSkin("body", "body", "Skins/red.png", "");
  EXPECT_EQ(ui->GetSkeleton()->FindSlot("body")->GetAttachment(), r->GetSkeleton()->FindSlot("body")->GetAttachment());
}

}  // namespace
}  // namespace vd::skel::testing

namespace vd::skel::testing {
namespace {

TEST_F(WrapTest, APackedPictureDrawsUntilItsAtlasIsClearedThenNothing) {
  auto target = render::RenderTexture::Create(20, 20, 24);
  render::Camera* camera = MakeCamera(target);
  Offer("Skins/red.png", Picture(4, 4, {255, 0, 0, 255}, "red"));
  ASSERT_TRUE(Wrap().MakeAtlas("Skins/red.png"));
  auto* r = Hero();
  r->SetSkeletonDataAsset(
      SkeletonDataAsset::CreateRuntimeInstance(kWrapDescription, {FileAtlas(), Wrap()._baseAtlas[0]}, 0.01f, true));
  auto e = EntryOf(r);
  e->SetSkeletonSkin("body|hat|cape", "body", "Skins/red.png", "");
  camera->Render();
  // The outer ring of the place is left out of the uvs; the middle of the picture is red.
  EXPECT_EQ(target->GetPixel(10, 10), (Color32{255, 0, 0, 255}));
  EXPECT_EQ(target->GetPixel(9, 9), (Color32{255, 0, 0, 255}));
  EXPECT_EQ(target->GetPixel(13, 10), (Color32{0, 0, 0, 255}));
  e->Clear();
  camera->Render();
  for (auto [x, y] : {std::pair{10, 10}, {9, 9}, {8, 11}})
    EXPECT_EQ(target->GetPixel(x, y), (Color32{0, 0, 0, 255})) << "a cleared place draws nothing, at " << x << "," << y;
}

}  // namespace
}  // namespace vd::skel::testing

// The pixels of a drawn skeleton: slot x skeleton colour, per-slot blend, mirrored skeletons, draw
// order, and the animated variant stepping its state each frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/core/engine.h"
#include "platform/render/camera.h"
#include "platform/render/properties.h"
#include "platform/render/render_settings.h"
#include "platform/render/renderers.h"
#include "platform/render/screen_buffer.h"
#include "platform/skeleton/skeleton_graphic.h"
#include "platform/skeleton/skeleton_renderer.h"
#include "platform/ui/canvas_render.h"
#include "platform/ui/ui.h"

namespace vd::skel {
namespace {

using render::Camera;
using render::RenderTexture;

// Two slots on the root: a 6 x 4 body centred at (5, 0) and an additive 2 x 2 glow on its centre.
const char* kTwoSlots = R"({"format": "vd-skeleton", "version": 1,
 "bones": [{"name": "root"}, {"name": "tip", "parent": "root", "x": 5}],
 "slots": [{"name": "body", "bone": "root", "attachment": "body", "tint": "FF8000FF"},
           {"name": "glow", "bone": "tip", "attachment": "glow", "tint": "0000FFFF", "blend": "additive"}],
 "skins": [{"name": "default", "attachments": {
   "body": {"body": {"region": "white", "x": 5, "width": 6, "height": 4}},
   "glow": {"glow": {"region": "white", "width": 2, "height": 2}}}}],
 "clips": [{"name": "fade", "channels": [{"target": "slot", "name": "body", "property": "tint",
   "keys": [{"time": 0, "value": "FF8000FF"}, {"time": 1, "value": "00000000"}]}]}]})";

// A 20 x 20 target seen by an orthographic camera: one pixel per world unit, the origin at (10, 10).
class SkeletonRenderTest : public ::testing::Test {
 protected:
  // The engine, render settings, global properties, sorting layers and texture pool are shared by
  // the whole process, so they are put back to a known state before the scene is built. The reset
  // comes first because the camera object created below lives in the engine.
  void SetUp() override {
    Engine::Reset();
    render::RegisterPlatformShaders();
    render::RenderSettings::Reset();
    render::GlobalProperties::Clear();
    render::SortingLayers::Reset();
    RenderTexture::ClearPool();
    target = RenderTexture::Create(20, 20, 24);
    auto* go = SceneObject::Create("camera");
    go->transform()->SetPosition({0, 0, -10});
    camera = go->AddComponent<Camera>();
    camera->SetOrthographic(true);
    // The orthographic size is half the view's height: 10 gives 20 world units over 20 pixels,
    // which is what lets At() turn units into pixels by adding 10.
    camera->SetOrthographicSize(10);
    camera->SetClearFlags(render::ClearFlags::SolidColor);
    camera->SetBackgroundColor(Color::black());
    camera->SetTargetTexture(target);

    auto page = std::make_shared<AtlasPage>();
    page->name = "page";
    page->width = page->height = 2;
    page->texture = std::make_shared<Texture2D>(2, 2, "white");
    // A white page leaves the slot and skeleton colours unchanged when multiplied in, so the
    // expected pixels follow from the tints alone.
    for (auto& p : page->texture->mutablePixels()) p = {255, 255, 255, 255};
    auto region = std::make_shared<AtlasRegion>();
    region->page = page;
    region->name = "white";
    region->width = region->height = region->originalWidth = region->originalHeight = 2;
    // The coordinates derive from the region's place and the page's size, so both have to be
    // filled in first.
    region->ComputeUVs();
    auto atlas = std::make_shared<Atlas>();
    atlas->AddPage(page);
    atlas->AddRegion(region);
    data = ParseSkeletonDescription(kTwoSlots, "two slots", 1, {atlas});
    ASSERT_TRUE(data);
  }

  // The renderer type is chosen by the test: the plain one draws the pose as set, the animated one
  // also steps a state. The data is assigned here because callers dereference GetSkeleton() right
  // after. The returned pointer is owned by its scene object and is good until the engine is
  // reset.
  template <class R>
  R* MakeSkeleton() {
    auto* r = SceneObject::Create("skeleton")->AddComponent<R>();
    r->SetSkeletonData(data);
    return r;
  }
  // Reads the pixel whose lower left corner is the given world point. At(3, 1) is pixel (13, 11),
  // covering x 3 to 4 and y 1 to 2: inside the body (2 to 8, -2 to 2) but clear of the glow (4 to
  // 6, -1 to 1).
  Color32 At(int worldX, int worldY) { return target->GetPixel(10 + worldX, 10 + worldY); }

  std::shared_ptr<RenderTexture> target;
  Camera* camera = nullptr;
  std::shared_ptr<SkeletonData> data;
};

// One step of difference is allowed because half of 255 is 127.5 and may land on 127 or 128. Alpha
// is not compared.
void ExpectNear(Color32 got, Color32 want, const std::string& where) {
  EXPECT_LE(std::abs(got.r - want.r), 1) << where;
  EXPECT_LE(std::abs(got.g - want.g), 1) << where;
  EXPECT_LE(std::abs(got.b - want.b), 1) << where;
}

TEST_F(SkeletonRenderTest, DrawsSlotsInColourBlendAndMirror) {
  auto* r = MakeSkeleton<SkeletonRenderer>();
  Skeleton& sk = *r->GetSkeleton();
  // Halving red turns the body's FF8000 into about (128, 128, 0). The glow has no red, so its blue
  // stays 255.
  sk.color = {0.5f, 1, 1, 1};
  const struct {
    const char* name;
    float scaleX;
    int x, y;
    Color32 want;
  } cases[] = {
      {"body: slot x skeleton colour", 1, 3, 1, {128, 128, 0, 255}},
      {"glow adds onto the body", 1, 5, 0, {128, 128, 255, 255}},
      {"outside the body", 1, -3, 1, {0, 0, 0, 255}},
      {"mirrored: the body shows on the left", -1, -3, 1, {128, 128, 0, 255}},
      {"mirrored glow", -1, -5, 0, {128, 128, 255, 255}},
      {"mirrored: nothing on the right", -1, 3, 1, {0, 0, 0, 255}},
  };
  for (const auto& c : cases) {
    sk.SetScaleX(c.scaleX);
    // No frame is stepped in this test, so the new scale must be carried into the bones by hand
    // before rendering. With -1 the body's span of 2 to 8 becomes -8 to -2.
    sk.UpdateWorldTransform();
    camera->Render();
    ExpectNear(At(c.x, c.y), c.want, c.name);
  }
  // Drawn first, the glow is covered by the body.
  std::swap(sk.DrawOrder()[0], sk.DrawOrder()[1]);
  camera->Render();
  // The skeleton is still mirrored from the last case, so the glow's centre is at x = -5. Its blue
  // is added to the black background first and then hidden by the opaque body.
  ExpectNear(At(-5, 0), {128, 128, 0, 255}, "draw order");
}

// A grey glow over the orange body in each slot blend: screen lightens without reaching white, unlike
// additive; multiply darkens; normal covers.
TEST_F(SkeletonRenderTest, EachSlotBlendDrawsWithItsOwnRule) {
  auto* r = MakeSkeleton<SkeletonRenderer>();
  Skeleton& sk = *r->GetSkeleton();
  Slot* glow = sk.FindSlot("glow");
  glow->color = {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1};
  // The body under the glow is (255, 128, 0). Additive clamps 255 + 128 and 128 + 128 to 255;
  // multiply gives green 128 * 128 / 255 = 64; screen gives green 128 + 128 - 64 = 192 and leaves
  // blue at 128.
  const struct {
    BlendMode blend;
    Color32 want;
  } cases[] = {
      {BlendMode::Normal, {128, 128, 128, 255}},
      {BlendMode::Additive, {255, 255, 128, 255}},
      {BlendMode::Multiply, {128, 64, 0, 255}},
      {BlendMode::Screen, {255, 192, 128, 255}},
  };
  for (const auto& c : cases) {
    // The blend mode belongs to the skeleton data, not to the slot instance, so it is changed
    // through the slot's index. SetUp parses new data for each test, which keeps the change from
    // reaching the others.
    data->slots[glow->Data().index].blendMode = c.blend;
    sk.UpdateWorldTransform();
    camera->Render();
    ExpectNear(At(5, 0), c.want, "blend " + std::to_string(static_cast<int>(c.blend)));
    ExpectNear(At(3, 1), {255, 128, 0, 255}, "the body beside the glow");
  }
}

TEST_F(SkeletonRenderTest, AnimatedSkeletonStepsItsStateEachFrame) {
  auto* r = MakeSkeleton<AnimatedSkeletonRenderer>();
  r->State()->SetAnimation(0, "fade", false);
  r->GetSkeleton()->FindSlot("glow")->SetAttachment(nullptr);
  // Four thirds of a second run past the last key at 1. As the clip does not loop, it holds that
  // key; a looping one would be back at a third of a second, with the body partly visible.
  for (int frame = 0; frame < 4; ++frame) Engine::Get().StepFrame(1.0f / 3);
  camera->Render();
  // The last key is 00000000, so the body adds nothing and the black background shows.
  ExpectNear(At(3, 1), {0, 0, 0, 255}, "faded out after a second");
}

TEST_F(SkeletonRenderTest, BoneFollowerSitsOnItsBoneAfterTheSkeletonMoved) {
  auto* r = MakeSkeleton<AnimatedSkeletonRenderer>();
  r->transform()->SetPosition({1, 2, 0});
  auto* follower = SceneObject::Create("hat")->AddComponent<BoneFollower>();
  follower->skeletonRenderer = r;
  follower->boneName = "tip";
  // A quarter turn carries the tip from (5, 0) to (0, 5), and the object's position (1, 2) then
  // puts it at (1, 7).
  r->GetSkeleton()->FindBone("root")->rotation = 90;
  Engine::Get().StepFrame(1.0f / 60);  // the state poses in Update, the follower follows in LateUpdate
  // The state's apply leaves the root's rotation alone (no clip touches it).
  const Vector3 at = follower->transform()->position();
  EXPECT_NEAR(at.x, 1, 1e-4);
  EXPECT_NEAR(at.y, 7, 1e-4);
  EXPECT_NEAR(follower->transform()->eulerAngles().z, 90, 1e-3);
  r->GetSkeleton()->SetScaleX(-1);
  r->GetSkeleton()->FindBone("root")->rotation = 0;
  Engine::Get().StepFrame(1.0f / 60);
  // Mirrored without rotation, the tip is at (-5, 0) from the object, so x is 1 - 5 = -4. The
  // bone's x axis now points left, which reads as 180 degrees.
  EXPECT_NEAR(follower->transform()->position().x, -4, 1e-4) << "mirrored";
  EXPECT_NEAR(follower->transform()->eulerAngles().z, 180, 1e-3);
  follower->boneName = "tail";
  // The follower is moved off the tip first; otherwise staying put could not be told from still
  // following.
  follower->transform()->SetPosition({0, 0, 0});
  Engine::Get().StepFrame(1.0f / 60);
  EXPECT_EQ(follower->transform()->position(), Vector3(0, 0, 0)) << "an unknown bone leaves it";
}

TEST_F(SkeletonRenderTest, UiSkeletonBuildsItsMeshInItsColoursAndFollowsItsState) {
  auto* g = SceneObject::Create("ui skeleton")->AddComponent<SkeletonGraphic>();
  g->SetSkeletonData(data);
  g->SetColor({1, 1, 1, 0.5f});
  g->GetSkeleton()->color = {0.5f, 1, 1, 1};
  const ui::UIMesh& mesh = g->UpdateMesh({-10, -10, 20, 20});
  // Two region slots give four vertices and two triangles each: 8 vertices and 12 indices.
  ASSERT_EQ(mesh.vertices.size(), 8u);
  ASSERT_EQ(mesh.indices.size(), 12u);
  // Body: graphic x skeleton x slot ("FF8000FF"); corners bottom-left first, centred on (5, 0).
  EXPECT_EQ(mesh.vertices[0].color, (Color32{128, 128, 0, 128}));
  // Centred on (5, 0) and 6 x 4 in size, the body reaches from (2, -2) to (8, 2). Vertices 0 and 2
  // are opposite corners.
  EXPECT_EQ(mesh.vertices[0].position, Vector3(2, -2, 0));
  EXPECT_EQ(mesh.vertices[2].position, Vector3(8, 2, 0));
  EXPECT_EQ(mesh.vertices[4].color, (Color32{0, 0, 255, 128})) << "the skeleton's red does not reach blue";
  EXPECT_EQ(mesh.indices[6], 4u) << "the second slot's triangles index its own vertices";
  auto body = std::static_pointer_cast<RegionAttachment>(data->defaultSkin->GetAttachment(0, "body"));
  EXPECT_EQ(g->mainTexture(), body->region->page->texture);

  g->State()->SetAnimation(0, "fade", false);
  // The graphic advances its state within the frame step, just past the clip's end, and has to
  // mark its vertices dirty itself for the faded colours to reach the mesh.
  for (int frame = 0; frame < 4; ++frame) Engine::Get().StepFrame(1.0f / 3);
  EXPECT_TRUE(g->verticesDirty());
  const ui::UIMesh& faded = g->UpdateMesh({-10, -10, 20, 20});
  EXPECT_EQ(faded.vertices[0].color, (Color32{0, 0, 0, 0}));
  g->GetSkeleton()->SetScaleX(-1);
  g->GetSkeleton()->UpdateWorldTransform();
  // The pose was changed outside a frame step, so the mesh is marked stale by hand before it is
  // asked for again.
  g->SetVerticesDirty();
  EXPECT_EQ(g->UpdateMesh({-10, -10, 20, 20}).vertices[0].position, Vector3(-2, -2, 0)) << "mirrored";
}

// Three slots over two pages, in draw order: a red back, a green middle, a red front (12 x 4, 8 x 2,
// 2 x 2, all centred on the origin). Drawn as one mesh they would all take the first page's picture.
const char* kTwoPages = R"({"format": "vd-skeleton", "version": 1,
 "bones": [{"name": "root"}],
 "slots": [{"name": "back", "bone": "root", "attachment": "back"},
           {"name": "middle", "bone": "root", "attachment": "middle"},
           {"name": "front", "bone": "root", "attachment": "front"}],
 "skins": [{"name": "default", "attachments": {
   "back": {"back": {"region": "red", "width": 12, "height": 4}},
   "middle": {"middle": {"region": "green", "width": 8, "height": 2}},
   "front": {"front": {"region": "red", "width": 2, "height": 2}}}}]})";

// An overlay canvas on a 20 x 20 screen with the UI skeleton's origin at its centre.
class SkeletonPagesTest : public ::testing::Test {
 protected:
  // The canvas path also needs the event system, screen size, screen buffer and component types in
  // a known state. Canvas rendering is installed here and must be removed again in TearDown.
  void SetUp() override {
    Engine::Reset();
    ui::EventSystem::Reset();
    Screen::SetResolution(20, 20);
    render::ScreenBuffer::Reset();
    ui::RegisterComponentTypes();
    render::RegisterComponentTypes();
    ui::InstallCanvasRendering();
    auto atlas = std::make_shared<Atlas>();
    // One solid colour per page means that a pixel's colour tells which page's picture was used.
    for (auto [name, colour] : {std::pair{"red", Color32{255, 0, 0, 255}}, std::pair{"green", Color32{0, 255, 0, 255}}}) {
      auto page = std::make_shared<AtlasPage>();
      page->name = name;
      page->width = page->height = 2;
      page->texture = std::make_shared<Texture2D>(2, 2, name);
      for (auto& p : page->texture->mutablePixels()) p = colour;
      auto region = std::make_shared<AtlasRegion>();
      region->page = page;
      region->name = name;
      region->width = region->height = region->originalWidth = region->originalHeight = 2;
      region->ComputeUVs();
      atlas->AddPage(page);
      atlas->AddRegion(region);
    }
    data = ParseSkeletonDescription(kTwoPages, "two pages", 1, {atlas});
    ASSERT_TRUE(data);
  }
  // The fixture changes settings that outlive it, so it removes the canvas hook, drops the scene
  // and sets the resolution to 720 x 1280 for the tests that run afterwards.
  void TearDown() override {
    ui::RemoveCanvasRendering();
    Engine::Reset();
    Screen::SetResolution(720, 1280);
    render::ScreenBuffer::Reset();
  }
  SkeletonGraphic* MakeGraphic(bool split) {
    SceneObject* canvas = SceneObject::Create("canvas");
    canvas->AddComponent<ui::Canvas>();
    SceneObject* go = SceneObject::Create("ui skeleton");
    go->transform()->SetParent(canvas->transform(), false);
    ui::RectTransform::Of(go)->SetSizeDelta({20, 20});
    auto* g = go->AddComponent<SkeletonGraphic>();
    // The choice is made before the data is set, so the graphic never holds this skeleton under
    // the other mode.
    g->allowMultipleCanvasRenderers = split;
    g->SetSkeletonData(data);
    return g;
  }
  // What row 10 of the screen shows: one letter per column, r(ed), g(reen), k (black), ? (other).
  static std::string Row() {
    const Texture2D& screen = render::ScreenBuffer::texture();
    std::string out;
    for (int x = 0; x < screen.width(); ++x) {
      const Color32 c = screen.GetPixel(x, 10);
      // The match is exact, alpha included, so a blended or filtered pixel shows up as '?' and not
      // as the nearest colour.
      out += c == Color32{255, 0, 0, 255} ? 'r' : c == Color32{0, 255, 0, 255} ? 'g' : c == Color32{0, 0, 0, 255} ? 'k' : '?';
    }
    return out;
  }

  std::shared_ptr<SkeletonData> data;
};

TEST_F(SkeletonPagesTest, EachPageRunDrawsWithItsOwnPictureInDrawOrder) {
  SkeletonGraphic* g = MakeGraphic(true);
  Engine::Get().StepFrame(1.0f / 60);
  render::RenderFrame();
  // With the origin at column 10, the back covers columns 4 to 15, the middle 6 to 13 and the
  // front 9 and 10. Row 10 lies just above the origin and crosses all three.
  EXPECT_EQ(Row(), "kkkkrrgggrrgggrrkkkk");
  // Runs follow the draw order, not the pages: red, green, red makes three runs although there are
  // two pages.
  EXPECT_EQ(g->RunCount(), 3);
  EXPECT_EQ(g->transform()->childCount(), 2) << "one part per run after the first";

  // The front slot moved behind the middle: two runs, and the spare part draws nothing.
  auto& order = g->GetSkeleton()->DrawOrder();
  std::swap(order[1], order[2]);
  Engine::Get().StepFrame(1.0f / 60);
  render::RenderFrame();
  // Now the order is red, red, green: the two red slots join into one run and the middle covers
  // the front. The second child is kept for reuse, so the child count below stays at 2.
  EXPECT_EQ(Row(), "kkkkrrggggggggrrkkkk");
  EXPECT_EQ(g->RunCount(), 2);
  EXPECT_EQ(g->transform()->childCount(), 2);

  // Without a skeleton the parts draw nothing either.
  g->SetSkeletonData(nullptr);
  // No frame is stepped in between, so dropping the data must itself be enough to empty the parts
  // already built.
  render::RenderFrame();
  EXPECT_EQ(Row(), "kkkkkkkkkkkkkkkkkkkk");
}

TEST_F(SkeletonPagesTest, OneMeshTakesTheFirstPagesPictureWithoutSplitting) {
  SkeletonGraphic* g = MakeGraphic(false);
  Engine::Get().StepFrame(1.0f / 60);
  render::RenderFrame();
  // The green slot's quads are drawn with the red page, so its columns 6 to 13 turn red inside the
  // back's 4 to 15.
  EXPECT_EQ(Row(), "kkkkrrrrrrrrrrrrkkkk");
  EXPECT_EQ(g->transform()->childCount(), 0);
}

}  // namespace
}  // namespace vd::skel

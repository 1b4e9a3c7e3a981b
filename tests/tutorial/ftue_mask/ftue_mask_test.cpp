// The highlight mask: its geometry as pure functions, screen rectangles of the kinds of target,
// touch routing through the real event system with injected touches, and the long press.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/core/application.h"
#include "platform/skeleton/skeleton_renderer.h"
#include "tests/platform/skeleton/fixture.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/core/scene_manager.h"
#include "platform/core/time.h"
#include "platform/input/injector.h"
#include "platform/input/input.h"
#include "platform/render/camera.h"
#include "platform/render/renderers.h"
#include "platform/ui/ui.h"
#include "presentation/empty4raycast.h"
#include "tests/support/host_reset.h"
#include "tutorial/ftue_mask.h"

namespace ZV::FTUE {
namespace {

using namespace FtueMaskGeometry;
using vd::Vector2;
using vd::Vector3;
using vd::input::Input;
using vd::input::TouchAction;

// True when the point lies in one of the triangles (border included).
bool Covered(const std::vector<Vector3>& pos, const std::vector<int32_t>& idx, Vector2 p) {
  // Twice the signed area of the triangle a, b, c; the sign tells on which side of the line a-b
  // the point c lies.
  auto cross = [](Vector2 a, Vector2 b, Vector2 c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); };
  for (size_t i = 0; i + 2 < idx.size(); i += 3) {
    const Vector2 a{pos[idx[i]].x, pos[idx[i]].y}, b{pos[idx[i + 1]].x, pos[idx[i + 1]].y},
        c{pos[idx[i + 2]].x, pos[idx[i + 2]].y};
    const float d1 = cross(a, b, p), d2 = cross(b, c, p), d3 = cross(c, a, p);
    // Mixed signs mean the point is outside. Testing for both signs makes the result independent
    // of the winding, and a zero on an edge does not exclude the point.
    const bool neg = d1 < 0 || d2 < 0 || d3 < 0, posv = d1 > 0 || d2 > 0 || d3 > 0;
    if (!(neg && posv)) return true;
  }
  return false;
}

// Adds the unsigned area of each triangle, so an overlap counts twice. Compared with the expected
// dark area, this finds overlaps that Covered cannot see.
float Area(const std::vector<Vector3>& pos, const std::vector<int32_t>& idx) {
  float a = 0;
  for (size_t i = 0; i + 2 < idx.size(); i += 3) {
    const Vector3 p = pos[idx[i]], q = pos[idx[i + 1]], r = pos[idx[i + 2]];
    a += std::fabs((q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x)) * 0.5f;
  }
  return a;
}

TEST(FtueMaskGeometryTest, ScaleAboutKeepsTheCentre) {
  // At scale 0.5 the rectangle (100, 100)-(200, 140) keeps its centre (150, 120) and has half
  // sizes 25 and 10, which gives (125, 110)-(175, 130). The empty rectangle must stay empty.
  struct Case {
    ScreenRect in;
    float scale;
    ScreenRect out;
  } cases[] = {
      {{{100, 100}, {200, 140}}, 1, {{100, 100}, {200, 140}}},
      {{{100, 100}, {200, 140}}, 0.5f, {{125, 110}, {175, 130}}},
      {{{100, 100}, {200, 140}}, 2, {{50, 80}, {250, 160}}},
      {{{0, 0}, {0, 0}}, 0.95f, {{0, 0}, {0, 0}}},
  };
  for (const Case& c : cases) {
    const ScreenRect r = ScaleAbout(c.in, c.scale);
    EXPECT_FLOAT_EQ(r.lb.x, c.out.lb.x);
    EXPECT_FLOAT_EQ(r.lb.y, c.out.lb.y);
    EXPECT_FLOAT_EQ(r.rt.x, c.out.rt.x);
    EXPECT_FLOAT_EQ(r.rt.y, c.out.rt.y);
  }
}

// The dark area is built from up to four quads around the hole, and a side where the hole touches
// the outer box needs none. A hole at the left edge therefore leaves three quads, and a hole as
// large as the box leaves none.
TEST(FtueMaskGeometryTest, RectangleStripsDarkenAllButTheHole) {
  const Box outer{-10, -10, 110, 110};
  struct Case {
    const char* what;
    Box hole;
    size_t quads;
    // Covered counts borders as dark, so the light points lie strictly inside the hole, such as
    // (41, 59) rather than (40, 60).
    std::vector<Vector2> dark, light;
  } cases[] = {
      {"hole in the middle", {40, 40, 60, 60}, 4, {{0, 0}, {50, 100}, {50, 0}, {100, 50}, {0, 50}}, {{50, 50}, {41, 59}}},
      {"hole as large as the outer box", outer, 0, {}, {{0, 0}, {50, 50}}},
      {"hole of zero size at a corner", {-10, -10, -10, -10}, 1, {{0, 0}, {50, 50}, {109, 109}}, {}},
      {"hole touching the left edge", {-10, 40, 20, 60}, 3, {{0, 0}, {50, 50}}, {{0, 50}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Vector3> pos;
    std::vector<int32_t> idx;
    AddRectangleStrips(pos, idx, outer, c.hole);
    // Each quad has its own four vertices and two triangles, that is six indices.
    EXPECT_EQ(pos.size(), c.quads * 4);
    EXPECT_EQ(idx.size(), c.quads * 6);
    for (Vector2 p : c.dark) EXPECT_TRUE(Covered(pos, idx, p)) << p.x << "," << p.y;
    for (Vector2 p : c.light) EXPECT_FALSE(Covered(pos, idx, p)) << p.x << "," << p.y;
    const float holeArea = (c.hole.right - c.hole.left) * (c.hole.top - c.hole.bottom);
    // The outer box is 120 by 120. With the 20 by 20 hole in the middle, 14400 - 400 = 14000 must
    // be dark.
    EXPECT_NEAR(Area(pos, idx), 120.0f * 120.0f - holeArea, 1e-2f) << "strips do not overlap";
  }
}

// The corners are given as top, right, bottom and left. Four strips surround the box (30, 30)-(70,
// 70), and four triangles fill the corners between that box and the diamond.
TEST(FtueMaskGeometryTest, DiamondLeavesOnlyTheDiamondLight) {
  const Box outer{-10, -10, 110, 110};
  std::vector<Vector3> pos;
  std::vector<int32_t> idx;
  AddDiamondStrips(pos, idx, outer, {50, 70}, {70, 50}, {50, 30}, {30, 50});
  // Four quads of four vertices and four triangles of three make 28.
  EXPECT_EQ(pos.size(), 4u * 4 + 4 * 3);
  for (Vector2 p : {Vector2{50, 50}, Vector2{40, 50}, Vector2{50, 62}}) EXPECT_FALSE(Covered(pos, idx, p));
  // (32, 32) is inside the bounding box but outside the diamond, so it tests a corner triangle and
  // not a strip.
  for (Vector2 p : {Vector2{32, 32}, Vector2{68, 68}, Vector2{0, 50}, Vector2{50, 100}}) EXPECT_TRUE(Covered(pos, idx, p));
  // A diamond covers half of its bounding box: 14400 - 800 = 13600.
  EXPECT_NEAR(Area(pos, idx), 120.0f * 120.0f - 40 * 40 / 2.0f, 1e-2f);
}

// A 720 x 1280 screen: a canvas with a button "B" at (100, 100)-(200, 140) under a full-screen mask
// "M", which has a hint "H" (an image: a raycast target without handlers) as its child.
class FtueMaskTest : public ::testing::Test {
 protected:
  // Two tests also call SetUp and TearDown themselves for each table row. The log and the recorded
  // presses are not reset here, so those tests clear them. The type registration has to precede
  // Build, which creates components by their type names.
  void SetUp() override {
    vd::testing::ResetHost();
    vd::ui::EventSystem::Reset();
    Input::Reset();
    vd::Time::SetTimeScale(1);
    vd::Screen::SetResolution(720, 1280);
    vd::ui::RegisterComponentTypes();
    vd::ComponentTypes::Register<vd::ui::Empty4RaycastWithClick>("vd.UI.Empty4RaycastWithClick");
    vd::ComponentTypes::Register<FTUEMask>("ZV.FTUE.FTUEMask");
  }
  void TearDown() override {
    injector.Clear();
    Input::Reset();
    vd::ui::EventSystem::Reset();
    vd::testing::ResetHost();
  }

  // With anchors and pivot at zero, the position is the lower-left corner measured from that of
  // the parent, so under a full-screen parent the numbers can be read as screen pixels.
  static nlohmann::json Rect(Vector2 at, Vector2 size) {
    return {{"type", "vd.RectTransform"},
            {"fields",
             {{"anchorMin", {0, 0}}, {"anchorMax", {0, 0}}, {"pivot", {0, 0}}, {"anchoredPosition", {at.x, at.y}},
              {"sizeDelta", {size.x, size.y}}}}};
  }
  // Builds the scene from JSON, so that maskFields can set serialized fields such as
  // longPressStatus before the mask runs.
  void Build(const nlohmann::json& maskFields = nlohmann::json::object()) {
    nlohmann::json button = {{"name", "B"},
                             {"components", {Rect({100, 100}, {100, 40}), {{"type", "vd.UI.Empty4RaycastWithClick"}}}}};
    nlohmann::json hint = {{"name", "H"}, {"components", {Rect({0, 0}, {10, 10}), {{"type", "vd.UI.Image"}}}}};
    nlohmann::json mask = {
        {"name", "M"},
        {"components",
         {{{"type", "vd.RectTransform"},
           {"fields", {{"anchorMin", {0, 0}}, {"anchorMax", {1, 1}}, {"sizeDelta", {0, 0}}}}},
          {{"type", "ZV.FTUE.FTUEMask"}, {"fields", maskFields}}}},
        {"children", {hint}}};
    // The mask follows the button among the children and therefore lies over it; touches reach the
    // button only if the mask lets them through.
    nlohmann::json tree = {
        {"name", "Canvas"}, {"components", {{{"type", "vd.Canvas"}}}}, {"children", {button, mask}}};
    vd::SceneManager::Instantiate(tree);
    mask_ = vd::SceneObject::Find("Canvas/M")->GetComponent<FTUEMask>();
    button_ = vd::SceneObject::Find("Canvas/B")->GetComponent<vd::ui::Empty4RaycastWithClick>();
    hint_ = vd::SceneObject::Find("Canvas/M/H")->transform();
    button_->onClick().AddListener([this] { log += "click;"; });
    button_->onPointerDown().AddListener([this] { log += "down;"; });
    button_->onPointerUp().AddListener([this] { log += "up;"; });
    // Both setters take the callback for a touch outside the hole first and the one for inside
    // second.
    mask_->SetCallback([this] { log += "outside;"; }, [this] { log += "inside;"; });
    mask_->SetPointerDownCallback([this] { log += "outsideDown;"; }, [this] { log += "insideDown;"; });
    // Stores the time since pressedAt, which the test sets just before the press.
    mask_->onLongPress().AddListener([this] { longPresses.push_back(vd::Time::time() - pressedAt); });
  }
  static void Frames(int n, float dt = 0.05f) {
    for (int i = 0; i < n; ++i) vd::Engine::Get().StepFrame(dt);
  }
  // A posted touch takes effect in a frame, so one is stepped at once; successive calls thus
  // arrive in separate frames.
  static void Touch(TouchAction action, Vector2 at) {
    Input::PostTouch(0, action, at);
    Frames(1);
  }

  FTUEMask* mask_ = nullptr;
  vd::ui::Empty4RaycastWithClick* button_ = nullptr;
  vd::Transform* hint_ = nullptr;
  std::string log;
  std::vector<float> longPresses;
  float pressedAt = 0;
  vd::input::InputInjector injector;
};

// Compares the same screen rectangle reached through different canvas kinds, then through mesh
// bounds and a skeleton. Each kind converts to pixels in its own way, but the result must be in
// the same screen coordinates.
TEST_F(FtueMaskTest, ScreenRectanglesOfEachCanvasKind) {
  // A camera that maps world (x, y) to screen (x + 360, y + 640).
  vd::SceneObject* camObj = vd::SceneObject::Create("Cam");
  camObj->transform()->SetPosition({0, 0, -10});
  auto* cam = camObj->AddComponent<vd::render::Camera>();
  cam->SetOrthographic(true);
  // The orthographic size is half the visible height: 640 units for 1280 pixels, so one unit is
  // one pixel.
  cam->SetOrthographicSize(640);
  // The world canvas and the scene object cases pass no camera and find it through this tag.
  camObj->set_tag("MainCamera");
  struct Case {
    const char* what;
    // 0 is an overlay canvas, 1 a camera canvas and 2 a world canvas. With scale factor 2 the
    // canvas values are doubled on screen: 50 becomes 100, and the size 50 by 20 becomes 100 by
    // 40.
    int mode;
    float scaleFactor;
    Vector2 at, size;
    float scale;
    ScreenRect want;
  } cases[] = {
      {"overlay", 0, 1, {100, 100}, {100, 40}, 1, {{100, 100}, {200, 140}}},
      {"overlay at scale factor 2", 0, 2, {50, 50}, {50, 20}, 1, {{100, 100}, {200, 140}}},
      {"camera canvas at scale factor 2", 1, 2, {50, 50}, {50, 20}, 1, {{100, 100}, {200, 140}}},
      {"world canvas through the main camera", 2, 1, {100, 100}, {100, 40}, 1, {{100, 100}, {200, 140}}},
      {"overlay, scale 0.5", 0, 1, {100, 100}, {100, 40}, 0.5f, {{125, 110}, {175, 130}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vd::SceneObject* root = vd::SceneObject::Create("Root");
    auto* canvas = root->AddComponent<vd::ui::Canvas>();
    canvas->SetRenderMode(static_cast<vd::ui::RenderMode>(c.mode));
    canvas->SetScaleFactor(c.scaleFactor);
    if (c.mode == 1) canvas->SetWorldCamera(cam);
    auto* rootRect = vd::ui::RectTransform::Of(root);
    // For the world canvas this puts the lower-left corner at world (-360, -640), which the camera
    // maps to screen (0, 0).
    rootRect->SetSizeDelta({720, 1280});
    vd::SceneObject* e = vd::SceneObject::Create("E");
    e->transform()->SetParent(root->transform(), false);
    auto* er = vd::ui::RectTransform::Of(e);
    er->SetAnchorMin({0, 0}), er->SetAnchorMax({0, 0}), er->SetPivot({0, 0});
    er->SetAnchoredPosition(c.at), er->SetSizeDelta(c.size);
    const ScreenRect r = FTUEMask::UIElementScreenRect(e->transform(), c.scale);
    EXPECT_NEAR(r.lb.x, c.want.lb.x, 1e-3);
    EXPECT_NEAR(r.lb.y, c.want.lb.y, 1e-3);
    EXPECT_NEAR(r.rt.x, c.want.rt.x, 1e-3);
    EXPECT_NEAR(r.rt.y, c.want.rt.y, 1e-3);
    // Removed at once, so the canvases of the cases do not pile up.
    vd::Object::DestroyImmediate(root);
  }
  // No canvas above: nothing.
  vd::SceneObject* loose = vd::SceneObject::Create("Loose");
  vd::ui::RectTransform::Of(loose);
  const ScreenRect none = FTUEMask::UIElementScreenRect(loose->transform(), 0.5f);
  EXPECT_EQ(none.lb.x, 0);
  EXPECT_EQ(none.rt.y, 0);

  // A mesh of +-50 around (10, 20): its renderer's bounds through the camera, and the scene object's
  // meshes through the main camera (a child's mesh counts, an inactive child's does not).
  auto mesh = std::make_shared<vd::render::Mesh>("quad");
  // The parent at (10, 20) moves the mesh to x from -40 to 60 and y from -30 to 70. Adding (360,
  // 640) gives the screen rectangle (320, 610)-(420, 710).
  mesh->SetVertices({{-50, -50, 0}, {-50, 50, 0}, {50, 50, 0}, {50, -50, 0}});
  vd::SceneObject* obj = vd::SceneObject::Create("Obj");
  obj->transform()->SetPosition({10, 20, 5});
  vd::SceneObject* child = vd::SceneObject::Create("Child");
  child->transform()->SetParent(obj->transform(), false);
  auto* mr = child->AddComponent<vd::render::MeshRenderer>();
  mr->SetMesh(mesh);
  vd::SceneObject* hidden = vd::SceneObject::Create("Hidden");
  hidden->transform()->SetParent(obj->transform(), false);
  // Placed far to the side so that counting it by mistake would show: the right edge would move
  // from 420 to 1420.
  hidden->transform()->SetLocalPosition({1000, 0, 0});
  hidden->AddComponent<vd::render::MeshRenderer>()->SetMesh(mesh);
  hidden->SetActive(false);
  const ScreenRect rr = FTUEMask::RendererScreenRect(mr, cam, 1);
  EXPECT_NEAR(rr.lb.x, 320, 1e-2);
  EXPECT_NEAR(rr.lb.y, 610, 1e-2);
  EXPECT_NEAR(rr.rt.x, 420, 1e-2);
  EXPECT_NEAR(rr.rt.y, 710, 1e-2);
  // Half size about the centre (370, 660): 25 to each side gives (345, 635)-(395, 685).
  const ScreenRect so = FTUEMask::SceneObjectScreenRect(obj, 0.5f);
  EXPECT_NEAR(so.lb.x, 345, 1e-2);
  EXPECT_NEAR(so.lb.y, 635, 1e-2);
  EXPECT_NEAR(so.rt.x, 395, 1e-2);
  EXPECT_NEAR(so.rt.y, 685, 1e-2);
  // An object without meshes gives the zero rectangle.
  const ScreenRect empty = FTUEMask::SceneObjectScreenRect(loose, 1);
  EXPECT_EQ(empty.lb.x, 0);
  EXPECT_EQ(empty.rt.x, 0);

  // A scene skeleton counts as a deformed mesh: its posed bounds through the main camera.
  vd::SceneObject* hero = vd::SceneObject::Create("Hero");
  hero->transform()->SetPosition({-30, 40, 5});
  auto* skeleton = hero->AddComponent<vd::skel::SkeletonRenderer>();
  skeleton->SetSkeletonData(vd::skel::ParseSkeletonDescription(vd::skel::testing::kHeroDescription, "hero"));
  ASSERT_TRUE(skeleton->GetSkeleton());
  // The expected values come from the skeleton's own bounds, so the test does not depend on the
  // numbers of the description.
  const vd::render::Bounds b = skeleton->bounds();
  const vd::Vector3 lo = cam->WorldToScreenPoint(b.min()), hi = cam->WorldToScreenPoint(b.max());
  const ScreenRect sk = FTUEMask::SceneObjectScreenRect(hero, 1);
  EXPECT_NEAR(sk.lb.x, lo.x, 1e-2);
  EXPECT_NEAR(sk.lb.y, lo.y, 1e-2);
  EXPECT_NEAR(sk.rt.x, hi.x, 1e-2);
  EXPECT_NEAR(sk.rt.y, hi.y, 1e-2);
  // Bounds collapsed to a point would pass the four comparisons above, so the width is checked
  // too.
  EXPECT_LT(sk.lb.x, sk.rt.x);
}

// Each setter changes three things: the ranges that let touches through, the dark triangles and
// the hint's rectangle. Ranges are tested in screen coordinates and triangles in mask-local ones,
// hence the subtraction of (360, 640) from the points given to Covered.
TEST_F(FtueMaskTest, SettersBuildHolesAndPlaceTheHint) {
  Build();
  vd::Transform* b = button_->transform();
  mask_->SetRectangleMask(b, hint_, true, nullptr, false, 1);
  // Mask-local = screen - (360, 640); the outer box is the screen grown by 10.
  ASSERT_EQ(mask_->clickRangeArr.size(), 1u);
  EXPECT_EQ(mask_->clickRangeArr[0]->targetPath, "/Canvas/B");
  EXPECT_TRUE(mask_->InsideClickRange({150, 120}));
  EXPECT_FALSE(mask_->InsideClickRange({250, 120}));
  // Four strips of four vertices surround the hole.
  EXPECT_EQ(mask_->positions.size(), 16u);
  EXPECT_FALSE(Covered(mask_->positions, mask_->indices, {150 - 360, 120 - 640}));
  // The outer box begins at (-370, -650), so this point is one unit inside its corner and proves
  // that the mask reaches past the screen edge.
  EXPECT_TRUE(Covered(mask_->positions, mask_->indices, {-369, -649}));
  EXPECT_TRUE(hint_->sceneObject()->activeSelf()) << "the hint gets its active flag back";
  // The hint started as a 10 by 10 image at the corner; it now has the rectangle of the button.
  EXPECT_EQ(vd::ui::RectTransform::Of(hint_->sceneObject())->ScreenRect().xMin(), 100);
  EXPECT_EQ(vd::ui::RectTransform::Of(hint_->sceneObject())->ScreenRect().yMax(), 140);
  // A second hole with isHintCellArr keeps the first.
  vd::SceneObject* other = vd::SceneObject::Create("Other");
  other->transform()->SetParent(b->parent(), false);
  auto* orr = vd::ui::RectTransform::Of(other);
  orr->SetAnchorMin({0, 0}), orr->SetAnchorMax({0, 0}), orr->SetPivot({0, 0}), orr->SetAnchoredPosition({400, 400});
  mask_->SetRectangleMask(other->transform(), nullptr, true, nullptr, true, 1);
  EXPECT_EQ(mask_->clickRangeArr.size(), 2u);
  EXPECT_TRUE(mask_->InsideClickRange({150, 120}));
  EXPECT_TRUE(mask_->InsideClickRange({450, 450}));
  // The second hole adds its own 16 vertices to those of the first.
  EXPECT_EQ(mask_->positions.size(), 32u);
  // No hollow: the whole outer box is one quad, the rectangle still passes touches.
  mask_->SetRectangleMaskNoHollow(b, nullptr, true, nullptr, false, 1);
  EXPECT_EQ(mask_->positions.size(), 4u);
  EXPECT_TRUE(mask_->InsideClickRange({150, 120}));
  // No target: a zero hole at the lower-left corner darkens everything.
  mask_->SetRectangleMask(nullptr, nullptr, true, nullptr, false, 0.95f);
  EXPECT_TRUE(Covered(mask_->positions, mask_->indices, {0, 0}));
  // The screen grown by 10 on each side is 740 by 1300.
  EXPECT_NEAR(Area(mask_->positions, mask_->indices), 740.0f * 1300.0f, 1);
  // A diamond over the 100 x 100 element: its centre passes, a corner does not.
  orr->SetSizeDelta({100, 100});
  // The element covers (400, 400)-(500, 500). The diamond reaches 50 from the centre along each
  // axis, and (405, 405) is off by 45 + 45 = 90, so it is outside although the rectangle contains
  // it.
  mask_->SetDiamondMask(other->transform(), nullptr, true, nullptr, 1);
  EXPECT_TRUE(mask_->InsideClickRange({450, 450}));
  EXPECT_FALSE(mask_->InsideClickRange({405, 405}));
  EXPECT_FALSE(Covered(mask_->positions, mask_->indices, {450 - 360, 450 - 640}));
  EXPECT_TRUE(Covered(mask_->positions, mask_->indices, {405 - 360, 405 - 640}));
}

// Being enabled and being visible are separate states. DisableMask clears both, a setter brings
// back the first, and the mesh stays empty until SetMaskVisible(true).
TEST_F(FtueMaskTest, MeshFollowsVisibilityAndDisableKeepsItHidden) {
  Build();
  mask_->SetRectangleMask(button_->transform(), nullptr, true, nullptr, false, 1);
  const vd::Rect r = vd::ui::RectTransform::Of(mask_->sceneObject())->rect();
  EXPECT_EQ(mask_->UpdateMesh(r).vertices.size(), 16u);
  mask_->DisableMask();
  EXPECT_FALSE(mask_->enabled());
  mask_->SetRectangleMask(button_->transform(), nullptr, true, nullptr, false, 1);
  EXPECT_TRUE(mask_->enabled());
  EXPECT_TRUE(mask_->UpdateMesh(r).vertices.empty()) << "a setter does not make the mask visible again";
  mask_->SetMaskVisible(true);
  EXPECT_EQ(mask_->UpdateMesh(r).vertices.size(), 16u);
}

// NaN would spread into each coordinate computed from it, so it is replaced by 1 and reported
// once.
TEST_F(FtueMaskTest, NonFiniteScaleCountsAsOneWithOneLine) {
  Build();
  vd::ScopedLogCapture logs;
  mask_->SetRectangleMask(button_->transform(), nullptr, true, nullptr, false, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(logs->Count("[FTUEMask]"), 1u);
  // These points lie one pixel inside opposite corners. Even a scale of 0.95 would move the left
  // edge to 102.5 and exclude the first.
  EXPECT_TRUE(mask_->InsideClickRange({101, 101}));
  EXPECT_TRUE(mask_->InsideClickRange({199, 139}));
}

// Sends touches through the event system, and the log shows both who heard them and in which
// order. On a tap in the hole the button gets its down and up events, and the inside callback
// comes between up and click. Without click-through the button hears nothing, and a tap anywhere
// counts as outside, reported on release.
TEST_F(FtueMaskTest, RoutesTouchesByHoleAndClickThrough) {
  constexpr Vector2 kIn{150, 120}, kOut{500, 900};
  struct Case {
    const char* what;
    bool clickThrough;
    Vector2 at;
    int gesture;  // 0 tap, 1 press only, 2 release after a press begun inside
    const char* log;
  } cases[] = {
      {"tap inside", true, kIn, 0, "insideDown;down;up;inside;click;"},
      {"tap outside", true, kOut, 0, "outsideDown;outside;"},
      {"press inside", true, kIn, 1, "insideDown;down;"},
      {"press outside", true, kOut, 1, "outsideDown;"},
      {"release outside after a press inside", true, kOut, 2, "insideDown;down;outside;"},
      {"tap inside, no click-through", false, kIn, 0, "outside;"},
      {"tap outside, no click-through", false, kOut, 0, "outside;"},
      {"press inside, no click-through", false, kIn, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh scene, so pointer state from one gesture cannot reach the next.
    SetUp();
    Build();
    // The hint (a raycast target, child of the mask) lies over the hole.
    mask_->SetRectangleMask(button_->transform(), hint_, c.clickThrough, nullptr, false, 1);
    Frames(1);
    // The log is a member and survives SetUp, so it is emptied before the gesture.
    log.clear();
    if (c.gesture == 2) {
      Touch(TouchAction::Down, kIn);
      // The finger leaves the hole while still down. The release then reports outside, and the
      // button gets no click.
      Touch(TouchAction::Move, c.at);
      Touch(TouchAction::Up, c.at);
    } else {
      Touch(TouchAction::Down, c.at);
      if (c.gesture == 0) Touch(TouchAction::Up, c.at);
    }
    EXPECT_EQ(log, c.log);
    TearDown();
  }
}

// A held touch reports once or repeatedly depending on longPressStatus, and just when it began
// inside the hole. Both the count during the hold and the silence after the release matter.
TEST_F(FtueMaskTest, LongPressRepeatsUntilTheRelease) {
  struct Case {
    const char* what;
    int status;
    bool inside;
    // A hold of 1 s at a threshold of 0.2 s gives about five reports. The range 4 to 6 allows for
    // the 0.05 s frames in which time is measured.
    size_t least, most;
  } cases[] = {
      {"MULTIPLY held 1 s", 2, true, 4, 6},
      {"ONCE held 1 s", 1, true, 1, 1},
      {"DISABLE held 1 s", 0, true, 0, 0},
      {"MULTIPLY held outside", 2, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Build({{"longPressStatus", c.status}, {"timeThreshold", 0.2}});
    mask_->SetRectangleMask(button_->transform(), nullptr, true, nullptr, false, 1);
    Frames(1);
    longPresses.clear();
    pressedAt = vd::Time::time();
    injector.LongPress(c.inside ? Vector2{150, 120} : Vector2{500, 900}, 1.0f);
    // 25 frames of 0.05 s are 1.25 s, enough for the whole hold and its release.
    Frames(25, 0.05f);
    const size_t during = longPresses.size();
    EXPECT_GE(during, c.least);
    EXPECT_LE(during, c.most);
    // Another second, in which a repeat still running would add about five reports.
    Frames(20, 0.05f);
    EXPECT_EQ(longPresses.size(), during) << "the release stops it";
    // No repeating call may stay scheduled on the mask, even if it would do nothing.
    EXPECT_FALSE(mask_->IsInvoking());
    TearDown();
  }
}

}  // namespace
}  // namespace ZV::FTUE

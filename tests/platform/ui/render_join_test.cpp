// Canvases drawn by the renderer: overlay and camera canvases reach their targets' pixels, masks
// clip through scissor and stencil, and labels are laid out and drawn from the font's atlas.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/zv_localize.h"
#include "platform/core/engine.h"
#include "platform/core/utf8.h"
#include "platform/render/camera.h"
#include "platform/render/renderers.h"
#include "platform/render/screen_buffer.h"
#include "platform/ui/canvas_render.h"
#include "platform/ui/ui.h"

using namespace vd;
using namespace vd::ui;

namespace {

// Pixels that nothing covers are expected to read as this colour; the overlay test counts them.
constexpr Color32 kBlack{0, 0, 0, 255};
constexpr Color32 kRed{255, 0, 0, 255};
constexpr Color32 kBlue{0, 0, 255, 255};

class RenderJoinTest : public ::testing::Test {
 protected:
  // The resolution is set before the screen buffer is reset, an order the label tests repeat when
  // they change the size. At 20 x 10 the expected pixels can be written as short lists of column
  // numbers.
  void SetUp() override {
    Engine::Reset();
    EventSystem::Reset();
    Screen::SetResolution(20, 10);
    render::ScreenBuffer::Reset();
    RegisterComponentTypes();
    render::RegisterComponentTypes();
    InstallCanvasRendering();
  }
  // Puts back the global state the fixture changed, so that tests running later in the same
  // process do not inherit the tiny screen or the installed canvas rendering.
  void TearDown() override {
    RemoveCanvasRendering();
    Engine::Reset();
    Screen::SetResolution(720, 1280);
    render::ScreenBuffer::Reset();
  }

  static SceneObject* MakeCanvas() {
    SceneObject* go = SceneObject::Create("canvas");
    go->AddComponent<Canvas>();
    return go;
  }
  // With anchors and pivot at the lower-left corner, r is measured from the parent's lower-left
  // corner with y going up. Offsets add up through nesting: a child at x -10 inside a mask at x 4
  // starts at canvas x -6.
  static SceneObject* Place(SceneObject* parent, const char* name, Rect r) {
    SceneObject* go = SceneObject::Create(name);
    go->transform()->SetParent(parent->transform(), false);
    auto* rt = RectTransform::Of(go);
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({0, 0});
    rt->SetPivot({0, 0});
    rt->SetSizeDelta({r.width, r.height});
    rt->SetAnchoredPosition({r.x, r.y});
    return go;
  }
  static Image* Fill(SceneObject* parent, const char* name, Rect r, Color c) {
    auto* img = Place(parent, name, r)->AddComponent<Image>();
    img->SetColor(c);
    return img;
  }
  // A stencil mask at r whose own graphic does not show.
  static SceneObject* StencilMask(SceneObject* parent, const char* name, Rect r) {
    // The Image supplies the shape that the Mask clips to. Hiding that graphic keeps its own
    // colour off the target, so only the children's pixels are counted.
    SceneObject* go = Place(parent, name, r);
    go->AddComponent<Image>();
    go->AddComponent<Mask>()->SetShowMaskGraphic(false);
    return go;
  }
  // A 6 x 1 alpha texture: red 255 on its left half, 0 on its right, sampled by point.
  static std::shared_ptr<Texture2D> HalfMask() {
    // Six texels over an image six units wide give one texel per pixel: placed at x 2, columns 2
    // to 4 read 255 and 5 to 7 read 0. Alpha is 255 throughout, so only the red channel can cause
    // the difference, and point sampling keeps the edge sharp.
    auto t = std::make_shared<Texture2D>(6, 1);
    for (int x = 0; x < 6; ++x) t->SetPixel(x, 0, x < 3 ? Color32{255, 0, 0, 255} : Color32{0, 0, 0, 255});
    t->SetFilter(TextureFilter::Point);
    return t;
  }
  // The columns of row y that hold colour c.
  static std::vector<int> Columns(const Texture2D& t, int y, Color32 c) {
    // Columns come out in ascending order, so the result can be compared directly with Range.
    std::vector<int> out;
    for (int x = 0; x < t.width(); ++x)
      if (t.GetPixel(x, y) == c) out.push_back(x);
    return out;
  }
  // The end is excluded: Range(2, 5) is 2, 3, 4, which matches an image at x 2 with width 3.
  static std::vector<int> Range(int from, int to) {
    std::vector<int> out;
    for (int x = from; x < to; ++x) out.push_back(x);
    return out;
  }
};

TEST_F(RenderJoinTest, OverlayCanvasesDrawIntoTheScreenThroughScissorAndStencil) {
  struct Case {
    const char* name;
    std::function<void(SceneObject* canvas)> build;
    Color32 colour;
    std::vector<int> columns;  // of row 5
  };
  const Case cases[] = {
      {"a plain image", [](SceneObject* c) { Fill(c, "img", {2, 0, 6, 10}, Color{1, 0, 0, 1}); }, kRed, Range(2, 8)},
      {"a rectangle mask clips its children",
       [](SceneObject* c) {
         // The child spans x -10 to 30 and overflows the clip on both sides, so an exact 0 to 4
         // can only come from clipping.
         SceneObject* clip = Place(c, "clip", {0, 0, 5, 10});
         clip->AddComponent<RectMask2D>();
         Fill(clip, "img", {-10, 0, 40, 10}, Color{0, 0, 1, 1});
       },
       kBlue, Range(0, 5)},
      {"a stencil mask clips its children",
       [](SceneObject* c) { Fill(StencilMask(c, "mask", {4, 0, 8, 10}), "img", {-10, 0, 40, 10}, Color{0, 0, 1, 1}); },
       kBlue, Range(4, 12)},
      {"nested stencil masks draw only where both cover",
       [](SceneObject* c) {
         // The outer mask covers columns 0 to 11 and the inner one 6 to 15; the overlap is 6 to
         // 11.
         SceneObject* outer = StencilMask(c, "outer", {0, 0, 12, 10});
         SceneObject* inner = StencilMask(outer, "inner", {6, 0, 10, 10});
         Fill(inner, "img", {-10, 0, 40, 10}, Color{0, 0, 1, 1});
       },
       kBlue, Range(6, 12)},
      {"a sibling after a nested mask is clipped by the outer one only",
       [](SceneObject* c) {
         SceneObject* outer = StencilMask(c, "outer", {0, 0, 12, 10});
         SceneObject* inner = StencilMask(outer, "inner", {6, 0, 10, 10});
         Fill(inner, "img", {-10, 0, 40, 10}, Color{0, 0, 1, 1});
         // Spans x -10 to 3, so the outer mask leaves columns 0 to 2. These lie outside the inner
         // mask, and no red would show if that mask were still in force after its children.
         Fill(outer, "after", {-10, 0, 13, 10}, Color{1, 0, 0, 1});
       },
       kRed, Range(0, 3)},
      {"an alpha texture hides where its red channel is 0, under the default material",
       [](SceneObject* c) { Fill(c, "img", {2, 0, 6, 10}, Color{1, 0, 0, 1})->SetAlphaTexture(HalfMask()); }, kRed, Range(2, 5)},
      {"and the next image without one shows whole",
       [](SceneObject* c) {
         // The order matters: the image with the alpha texture is drawn first, so a texture left
         // bound would cut columns out of the plain one.
         Fill(c, "masked", {2, 0, 6, 10}, Color{1, 0, 0, 1})->SetAlphaTexture(HalfMask());
         Fill(c, "plain", {12, 0, 4, 10}, Color{1, 0, 0, 1});
       },
       kRed, {2, 3, 4, 12, 13, 14, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's canvas, which would otherwise be drawn into this frame as well.
    Engine::Reset();
    c.build(MakeCanvas());
    render::RenderFrame();
    const Texture2D& screen = render::ScreenBuffer::texture();
    EXPECT_EQ(Columns(screen, 5, c.colour), c.columns);
    const std::vector<int> black = Columns(screen, 5, kBlack);
    // Accounts for the whole row. In the sibling case 3 red, 6 blue and 11 black make 20. Blue is
    // added only when red is the colour under test, so a stray red pixel in a blue case breaks the
    // sum.
    EXPECT_EQ(black.size() + c.columns.size() + (c.colour == kRed ? Columns(screen, 5, kBlue).size() : 0),
              size_t(screen.width()))
        << "nothing else is drawn";
  }
}

TEST_F(RenderJoinTest, CameraCanvasesDrawIntoTheirCamerasTarget) {
  auto target = render::RenderTexture::Create(20, 10, 24);
  SceneObject* camObject = SceneObject::Create("camera");
  camObject->transform()->SetPosition({0, 0, -10});
  auto* camera = camObject->AddComponent<render::Camera>();
  camera->SetOrthographic(true);
  camera->SetClearFlags(render::ClearFlags::SolidColor);
  camera->SetBackgroundColor(Color::black());
  camera->SetTargetTexture(target);
  // Both modes must give the same columns. The screen-space pass comes first, before any
  // orthographic size has been set, so its canvas has to fit the target without help from the
  // test.
  for (RenderMode mode : {RenderMode::ScreenSpaceCamera, RenderMode::WorldSpace}) {
    SCOPED_TRACE(static_cast<int>(mode));
    SceneObject* canvasObject = MakeCanvas();
    Canvas* canvas = canvasObject->GetComponent<Canvas>();
    canvas->SetRenderMode(mode);
    canvas->SetWorldCamera(camera);
    canvas->SetPlaneDistance(5);
    if (mode == RenderMode::WorldSpace) {
      // One world unit per canvas unit: the camera shows x -10..10, y -5..5, and the canvas's
      // rectangle is placed on exactly that.
      camera->SetOrthographicSize(5);
      auto* rt = RectTransform::Of(canvasObject);
      // With the pivot in the lower-left corner, the position below names that corner: x runs from
      // -10 to -10 + 20 = 10, and canvas x 2 lands on target column 2.
      rt->SetPivot({0, 0});
      rt->SetSizeDelta({20, 10});
      canvasObject->transform()->SetPosition({-10, -5, 0});
    }
    Fill(canvasObject, "img", {2, 0, 6, 10}, Color{1, 0, 0, 1});
    // A stencil mask inside a camera canvas uses the target's stencil.
    Fill(StencilMask(canvasObject, "mask", {14, 0, 3, 10}), "img", {-100, -100, 400, 400}, Color{0, 0, 1, 1});
    render::RenderFrame();
    EXPECT_EQ(Columns(*target, 5, kRed), Range(2, 8));
    EXPECT_EQ(Columns(*target, 5, kBlue), Range(14, 17));
    EXPECT_EQ(Columns(render::ScreenBuffer::texture(), 5, kRed), std::vector<int>{}) << "not on the screen";
    // Both modes share one camera and target, so this canvas has to be gone before the next is
    // built; the frame step after Destroy belongs to that clean-up.
    SceneObject::Destroy(canvasObject);
    Engine::Get().StepFrame(1.0f / 60);
  }
}

// The bounding box of the pixels brighter than black.
RectInt Ink(const Texture2D& t) {
  // The minimums start past the far edges and the maximums at -1, so the first lit pixel sets all
  // four. If x1 is still -1 at the end, there was no ink and the result is an empty rectangle.
  int x0 = t.width(), y0 = t.height(), x1 = -1, y1 = -1;
  for (int y = 0; y < t.height(); ++y)
    for (int x = 0; x < t.width(); ++x) {
      Color32 p = t.GetPixel(x, y);
      // The sum is taken in int, so it can't wrap, and alpha is left out because an opaque black
      // pixel is not ink.
      if (p.r + p.g + p.b == 0) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  if (x1 < 0) return {};
  // The maximums are inclusive, hence the + 1: ink in columns 3 to 5 has width 3.
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

TEST_F(RenderJoinTest, LabelsAreLaidOutAndDrawnFromTheAtlas) {
  Screen::SetResolution(200, 100);
  render::ScreenBuffer::Reset();
  struct Case {
    TextAnchor alignment;
    int column, row;  // thirds of the label's rectangle that hold the ink's centre (row 0: top)
  };
  const Case cases[] = {
      {TextAnchor::UpperLeft, 0, 0},    {TextAnchor::MiddleCenter, 1, 1}, {TextAnchor::LowerRight, 2, 2},
      {TextAnchor::UpperRight, 2, 0},   {TextAnchor::LowerLeft, 0, 2},
  };
  // Covers x 20 to 170 and y 10 to 90, so a third is 50 wide and about 26.7 high.
  const Rect rect{20, 10, 150, 80};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.alignment));
    Engine::Reset();
    SceneObject* canvas = MakeCanvas();
    auto* label = Place(canvas, "label", rect)->AddComponent<Text>();
    label->SetFontSize(16);
    label->SetAlignment(c.alignment);
    label->SetColor({1, 1, 0, 1});
    label->SetText("Hi");
    render::RenderFrame();
    const Texture2D& screen = render::ScreenBuffer::texture();
    ASSERT_NE(TextAtlasTexture(), nullptr);
    const RectInt ink = Ink(screen);
    // These stop the test when there is little or no ink, since the centre worked out below would
    // then mean nothing.
    ASSERT_GT(ink.width, 4);
    ASSERT_GT(ink.height, 8);
    EXPECT_GE(ink.x, int(rect.x));
    EXPECT_LE(ink.x + ink.width, int(rect.xMax()));
    EXPECT_GE(ink.y, int(rect.y));
    EXPECT_LE(ink.y + ink.height, int(rect.yMax()));
    const float cx = ink.x + ink.width / 2.0f, cy = ink.y + ink.height / 2.0f;
    // An ink centre at x 95 gives 75 / 50 = 1.5, cut to column 1. The cast also turns a small
    // negative value into 0, which is why the ink is checked against the rectangle's edges first.
    EXPECT_EQ(int((cx - rect.x) / (rect.width / 3)), c.column);
    // Measured down from the top edge because y grows upward: a centre at y 50 gives 40 / 26.7 =
    // 1.5, so row 1.
    EXPECT_EQ(int((rect.yMax() - cy) / (rect.height / 3)), c.row);
    // The glyphs' cores take the label's colour at full coverage.
    bool solid = false;
    for (int y = ink.y; y < ink.y + ink.height; ++y)
      for (int x = ink.x; x < ink.x + ink.width; ++x) solid |= screen.GetPixel(x, y) == Color32{255, 255, 0, 255};
    EXPECT_TRUE(solid);
  }
}

TEST_F(RenderJoinTest, AtlasGrowthReachesLabelsLaidOutEarlier) {
  Screen::SetResolution(400, 100);
  render::ScreenBuffer::Reset();
  SceneObject* canvas = MakeCanvas();
  // The two labels take separate halves of the screen, and only columns 0 to 199 are compared, so
  // the second label's own area does not enter the result.
  auto* first = Place(canvas, "first", {0, 0, 200, 100})->AddComponent<Text>();
  first->SetFontSize(24);
  first->SetText("ABC");
  render::RenderFrame();
  const RectInt before = Ink(render::ScreenBuffer::texture());
  std::vector<Color32> firstPixels;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) firstPixels.push_back(render::ScreenBuffer::texture().GetPixel(x, y));
  // Many new glyphs in another label fill and grow the atlas.
  std::string many;
  // Writes each code point as three UTF-8 bytes, which is right only from 0x800 to 0xFFFF. 0x4E00
  // becomes E4 B8 80.
  for (char32_t c = 0x4E00; c < 0x4E00 + 600; ++c) {
    many += char(0xE0 | (c >> 12));
    many += char(0x80 | ((c >> 6) & 0x3F));
    many += char(0x80 | (c & 0x3F));
  }
  auto* second = Place(canvas, "second", {200, 0, 200, 100})->AddComponent<Text>();
  second->SetFontSize(40);
  second->SetText(many);
  render::RenderFrame();
  // The pixels are read after a second frame, so the first label has been drawn once more since
  // the new glyphs came in.
  render::RenderFrame();
  std::vector<Color32> after;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) after.push_back(render::ScreenBuffer::texture().GetPixel(x, y));
  // Two blank images would also compare equal; this makes sure that the first label had drawn
  // something.
  EXPECT_GT(before.width, 0);
  EXPECT_EQ(after, firstPixels) << "the first label draws the same after the atlas changed";
}

// Gathers the vertices of successive batches into one list in drawing order, so a quad can be
// found by its place in the text wherever the batches split. A fresh one is needed for each text
// because it only appends.
struct BatchCopy : ICanvasBatchSink {
  std::vector<CanvasVertex> vertices;
  void DrawBatch(const CanvasBatch& b) override { vertices.insert(vertices.end(), b.vertices.begin(), b.vertices.end()); }
};

// Every text of the update screen, in every language it has, shows whole in the update screen's
// message label (500 x 150 at size 22, wrapped, cut to the lines that fit): each character that
// is not a space has a quad that draws, at its place in the string.
TEST_F(RenderJoinTest, EveryUpdateScreenLanguageShowsWholeInItsLabel) {
  using ZV::Conf::SystemLanguage;
  SceneObject* canvas = MakeCanvas();
  auto* label = Place(canvas, "Content", {0, 0, 500, 150})->AddComponent<Text>();
  label->SetFontSize(22);
  label->SetAlignment(TextAnchor::MiddleCenter);
  int texts = 0;
  for (SystemLanguage language : {SystemLanguage::English, SystemLanguage::ChineseSimplified,
                                  SystemLanguage::ChineseTraditional, SystemLanguage::Japanese,
                                  SystemLanguage::Korean}) {
    // Switches a global setting. The checks inside the loops don't abort, so the switch back to
    // English after them runs even when a text fails.
    ZV::Conf::ZVLocalize::ForceSetLanguage(language);
    for (const auto& [key, text] : ZV::Conf::ZVLocalize::translation()) {
      SCOPED_TRACE(std::to_string(int(language)) + " " + key);
      label->SetText(text);
      BatchCopy copy;
      DrawOverlayCanvases(copy);
      // Counts UTF-16 units, not bytes or code points, because the label is expected to emit four
      // vertices per unit. The character at unit 3 owns vertices 12 to 15.
      size_t unit = 0;
      std::string missing;
      for (std::string_view rest = text; !rest.empty();) {
        const utf8::Decoded d = utf8::Next(rest);
        rest.remove_prefix(d.length);
        // Blanks, including the ideographic space 0x3000, need no visible quad, but they still
        // advance the unit count and must have their four vertices.
        const bool blank = d.codePoint == ' ' || d.codePoint == '\n' || d.codePoint == 0x3000;
        if (!blank) {
          bool draws = false;
          // Guards the read: if the label emitted too few vertices, the character is reported as
          // missing instead of being read past the end.
          if (unit * 4 + 3 < copy.vertices.size()) {
            const CanvasVertex* q = &copy.vertices[unit * 4];
            // Vertices 0 and 2 are opposite corners, so a quad without width or height counts as
            // not drawn.
            draws = q[2].position.x > q[0].position.x && q[2].position.y > q[0].position.y;
          }
          if (!draws) missing += "@" + std::to_string(unit) + " ";
        }
        // Code points from 0x10000 up take a surrogate pair, so the next character's quad sits two
        // places further on.
        unit += d.codePoint >= 0x10000 ? 2 : 1;
      }
      EXPECT_EQ(copy.vertices.size(), unit * 4);
      EXPECT_EQ(missing, "") << text;
      ++texts;
    }
  }
  ZV::Conf::ZVLocalize::ForceSetLanguage(SystemLanguage::English);
  // Without a minimum, empty translation tables would skip the inner loop and pass; this asks for
  // an average of 25 texts in each of the five languages.
  EXPECT_GE(texts, 5 * 25);
}

}  // namespace

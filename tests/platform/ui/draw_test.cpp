// Canvases drawn: batches, draw order over nested canvases, masks, canvas groups, camera modes,
// and hits in the order of drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/ui/ui.h"

using namespace vd;
using namespace vd::ui;

namespace {

// Keeps a copy of each batch it is handed, in drawing order. Batches add up over several draw
// calls into one recorder, so a test that wants the result of a single draw must start with a new
// one.
struct Recorder : ICanvasBatchSink {
  std::vector<CanvasBatch> batches;
  void DrawBatch(const CanvasBatch& b) override { batches.push_back(b); }
  // Gives one name per batch, not per graphic; "-" stands for a batch without a texture. Only when
  // neighbouring graphics cannot merge does the list show the graphics one by one, which is why
  // the draw order test gives each graphic its own texture.
  std::vector<std::string> Textures() const {
    std::vector<std::string> out;
    for (const auto& b : batches) out.push_back(b.texture ? b.texture->name() : "-");
    return out;
  }
  // The sizes of the batches in order: {2, 1} means that two graphics merged and a third one broke
  // away.
  std::vector<int> Counts() const {
    std::vector<int> out;
    for (const auto& b : batches) out.push_back(b.graphicCount);
    return out;
  }
};

// Carries no camera data. Only its address counts: the view callback compares it with the camera
// it is asked about.
struct FakeCamera : Component {};

// x and y are pixels and z is a depth, here between 0 and 1, so z gets the narrower tolerance.
void ExpectNear(Vector3 a, Vector3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// Starts each test from the same global state and offers helpers that build trees of canvases and
// images. Rectangles are given from the bottom-left corner, y up, which matches the pixels used
// for vertices and hits.
class DrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    EventSystem::Reset();
    // At the default scale factor of 1 a canvas unit is one of these pixels, so rectangles, vertex
    // positions and hit points in the tests can be compared directly.
    Screen::SetResolution(200, 100);
    RegisterComponentTypes();
    Canvas::SetCameraViews(nullptr);
    Canvas::SetSortingLayers({});
    // Without a layout provider a Text has no glyphs and so an empty mesh, which the batching test
    // relies on.
    Text::SetLayout(nullptr);
  }
  void TearDown() override {
    // The camera test installs a callback that captures its local variables by reference. It must
    // be gone before other code can call it, since those locals end with the test body.
    Canvas::SetCameraViews(nullptr);
    Canvas::SetSortingLayers({});
  }

  // Without a parent the canvas is a root. With one it is nested, and its order then counts only
  // after SetOverrideSorting(true).
  static SceneObject* MakeCanvas(const char* name, int order, SceneObject* parent = nullptr) {
    SceneObject* go = SceneObject::Create(name);
    if (parent) go->transform()->SetParent(parent->transform(), false);
    go->AddComponent<Canvas>()->SetSortingOrder(order);
    return go;
  }
  // An object under `parent` at r (from the parent rectangle's bottom-left corner).
  static SceneObject* Place(SceneObject* parent, const char* name, Rect r) {
    SceneObject* go = SceneObject::Create(name);
    go->transform()->SetParent(parent->transform(), false);
    auto* rt = RectTransform::Of(go);
    // With both anchors and the pivot at (0, 0), sizeDelta is the plain size and anchoredPosition
    // the offset of the bottom-left corner. So r = {10, 10, 100, 50} covers (10, 10) to (110, 60)
    // of the parent.
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({0, 0});
    rt->SetPivot({0, 0});
    rt->SetSizeDelta({r.width, r.height});
    rt->SetAnchoredPosition({r.x, r.y});
    return go;
  }
  // An image with a sprite of its own texture named `texture` ("" for none).
  Image* Img(SceneObject* parent, const char* name, Rect r, const std::string& texture = "") {
    auto* img = Place(parent, name, r)->AddComponent<Image>();
    if (!texture.empty()) {
      // One texture object per name, created on first use. Images asking for the same name share
      // the object, though each gets its own sprite, so they can merge into one batch. The map
      // outlives the Engine::Reset calls inside a test.
      auto& tex = textures[texture];
      if (!tex) tex = std::make_shared<Texture2D>(4, 4, texture);
      img->SetSprite(Sprite::Create(tex, {0, 0, 4, 4}, {0.5f, 0.5f}));
    }
    return img;
  }
  // Names of the hit graphics with the frontmost first, the reverse of the drawing order.
  static std::vector<std::string> HitNames(Vector2 p) {
    std::vector<std::string> out;
    for (Graphic* g : EventSystem::RaycastAll(p)) out.push_back(g->sceneObject()->name());
    return out;
  }
  // Draws into a new recorder on each call, so a test can change the scene and draw again without
  // seeing the earlier batches.
  static Recorder Overlay() {
    Recorder r;
    DrawOverlayCanvases(r);
    return r;
  }

  std::map<std::string, std::shared_ptr<Texture2D>> textures;
};

}  // namespace

// Each case lists graphics in drawing order and the batch sizes they must give. Only neighbours
// can merge: A, B, A stays three batches although the first and last have the same texture.
TEST_F(DrawTest, BatchesMergeLikeGraphicsAndBreakOnAnyDifference) {
  auto material = std::make_shared<Material>(nullptr, "M");
  auto alpha = std::make_shared<Texture2D>(4, 4, "alpha");
  // The cases fill this by position, so the order of the fields matters: {"A", false, true} sets
  // alphaTexture and leaves the material alone.
  struct Spec {
    std::string texture;
    bool material = false;
    bool alphaTexture = false;
    bool emptyText = false;
    // Gives the image a material that is destroyed before drawing. Such an image must merge with
    // one that has no material.
    bool destroyedMaterial = false;
  };
  struct Case {
    const char* name;
    std::vector<Spec> graphics;
    std::vector<int> counts;
  };
  const Case cases[] = {
      {"one texture", {{"A"}, {"A"}, {"A"}}, {3}},
      {"texture changes back and forth", {{"A"}, {"B"}, {"A"}}, {1, 1, 1}},
      {"no texture merges", {{""}, {""}}, {2}},
      {"a material breaks", {{"A"}, {"A", true}, {"A"}}, {1, 1, 1}},
      {"one material merges", {{"A", true}, {"A", true}}, {2}},
      {"an alpha texture breaks", {{"A"}, {"A", false, true}}, {1, 1}},
      {"an empty mesh between breaks nothing", {{"A"}, {"", false, false, true}, {"A"}}, {2}},
      {"a destroyed material is the default one", {{"A"}, {"A", false, false, false, true}}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the canvas of the previous case, whose graphics would otherwise be drawn and counted
    // again.
    Engine::Reset();
    SceneObject* canvas = MakeCanvas("C", 0);
    for (const Spec& s : c.graphics) {
      // The text adds no vertices. The expected {2} shows both that it is not counted and that it
      // does not separate the two images around it.
      if (s.emptyText) {
        Place(canvas, "T", {0, 0, 10, 10})->AddComponent<Text>()->SetText("no layout");
        continue;
      }
      Image* img = Img(canvas, "G", {0, 0, 10, 10}, s.texture);
      if (s.material) img->SetMaterial(material);
      if (s.alphaTexture) img->SetAlphaTexture(alpha);
      if (s.destroyedMaterial) {
        auto gone = std::make_shared<Material>(nullptr, "gone");
        img->SetMaterial(gone);
        // The object is marked destroyed while shared pointers to it still exist, so the drawing
        // code meets a pointer that is not null but must not be used.
        Object::DestroyImmediate(gone.get());
      }
    }
    Recorder r = Overlay();
    EXPECT_EQ(r.Counts(), c.counts);
    for (const CanvasBatch& b : r.batches) {
      EXPECT_FALSE(b.material && b.material->IsDestroyed());
      // An image without borders is one quad of 4 vertices and 6 indices, so both arrays must grow
      // in step with the count of graphics.
      EXPECT_EQ(b.vertices.size(), static_cast<size_t>(b.graphicCount) * 4);
      // Stops the test here on a mismatch, because back() on an empty vector is undefined.
      ASSERT_EQ(b.indices.size(), static_cast<size_t>(b.graphicCount) * 6);
      // Each quad's last triangle ends on the quad's own first vertex. For 3 graphics that is 3 *
      // 4 - 4 = 8; without the offset per graphic it would be 0.
      EXPECT_EQ(b.indices.back(), static_cast<uint32_t>(b.graphicCount * 4 - 4));  // offset per graphic
    }
  }
  // Batches never span canvases, even with everything alike.
  Engine::Reset();
  Img(MakeCanvas("C1", 0), "G", {0, 0, 10, 10}, "A");
  Img(MakeCanvas("C2", 0), "G", {0, 0, 10, 10}, "A");
  Recorder r = Overlay();
  ASSERT_EQ(r.Counts(), (std::vector<int>{1, 1}));
  // Two batches of one graphic could also come from some other difference, so the canvases
  // themselves are compared.
  EXPECT_NE(r.batches[0].canvas, r.batches[1].canvas);
}

// Checks the drawing order by texture names and then, on the same scene, that hits come in exactly
// the reverse order. Both must follow the same sorting, or a click would reach a graphic other
// than the visible one.
TEST_F(DrawTest, DrawOrderOverNestedCanvasesAndHitsInReverse) {
  // Root A (order 0): a1, nested canvas N with n1, a2. Root B (order 1): b1. Root C (order 0,
  // enabled after A): c1. Every graphic covers the same square, each with its own texture.
  struct Case {
    const char* name;
    // Runs after the whole tree is built, so a case only changes settings of canvases that already
    // exist.
    std::function<void(Canvas* n, Canvas* b)> setup;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"nested canvas part of its root", [](Canvas*, Canvas*) {}, {"a1", "n1", "a2", "c1", "b1"}},
      {"override sorting: N sorts as its own root",
       [](Canvas* n, Canvas*) {
         // With the override N leaves the place it had between a1 and a2 and sorts among the
         // roots. Order 5 is above B's 1, so n1 comes last.
         n->SetOverrideSorting(true);
         n->SetSortingOrder(5);
       },
       {"a1", "a2", "c1", "b1", "n1"}},
      {"override sorting behind everything",
       [](Canvas* n, Canvas*) {
         // Order -1 is below the 0 of A and C, so n1 comes even before the graphics of its own
         // parent canvas.
         n->SetOverrideSorting(true);
         n->SetSortingOrder(-1);
       },
       {"n1", "a1", "a2", "c1", "b1"}},
      {"sorting order without override does not count", [](Canvas* n, Canvas*) { n->SetSortingOrder(-9); },
       {"a1", "n1", "a2", "c1", "b1"}},
      {"a lower sorting layer goes first", [](Canvas*, Canvas* b) { b->SetSortingLayerName("Back"); }, {"b1", "a1", "n1", "a2", "c1"}},
      {"a disabled nested canvas hides its subtree", [](Canvas* n, Canvas*) { n->set_enabled(false); }, {"a1", "a2", "c1", "b1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine::Reset();
    // The three callbacks turn a layer id into its sorting value, a name into an id and an id into
    // a name. "Back" has id 7 but value -1, so it sorts before "Default" only if the value is used
    // and not the id.
    Canvas::SetSortingLayers({[](int id) { return id == 7 ? -1 : id; },
                              [](std::string_view name) -> std::optional<int> {
                                if (name == "Back") return 7;
                                if (name == "Default") return 0;
                                return std::nullopt;
                              },
                              [](int id) { return std::string(id == 7 ? "Back" : "Default"); }});
    // Covers 20 to 50 on both axes, so the point (30, 30) below lies in every graphic and the hit
    // list shows the complete order.
    const Rect square{20, 20, 30, 30};
    SceneObject* a = MakeCanvas("A", 0);
    Img(a, "a1", square, "a1");
    SceneObject* n = MakeCanvas("N", 0, a);
    Img(n, "n1", square, "n1");
    Img(a, "a2", square, "a2");
    // Created before C but drawn after it: the sorting order 1 beats the order in which the
    // canvases were enabled.
    SceneObject* b = MakeCanvas("B", 1);
    Img(b, "b1", square, "b1");
    SceneObject* cc = MakeCanvas("C", 0);
    Img(cc, "c1", square, "c1");
    c.setup(n->GetComponent<Canvas>(), b->GetComponent<Canvas>());

    // Each texture has the name of its graphic, so the same list serves for the batches here and,
    // turned round, for the hits.
    EXPECT_EQ(Overlay().Textures(), c.order);
    std::vector<std::string> front(c.order.rbegin(), c.order.rend());
    EXPECT_EQ(HitNames({30, 30}), front);
  }
  // The layer table: an unknown name keeps the layer; ids answer their names.
  Canvas* b = SceneObject::Find("B")->GetComponent<Canvas>();
  // This is B of the last case, which changed only N, so its layer is still the default one when
  // the unknown name is refused.
  b->SetSortingLayerName("Nowhere");
  EXPECT_EQ(b->sortingLayerName(), "Default");
  b->SetSortingLayerID(7);
  EXPECT_EQ(b->sortingLayerName(), "Back");
}

// Rectangle masks clip by a scissor in pixels and not by the stencil. The test follows nested
// masks through the batches, the culling of graphics that lie wholly outside, and the hits.
TEST_F(DrawTest, RectMasksScissorTheirIntersectionAndCullWhatIsOutside) {
  SceneObject* canvas = MakeCanvas("C", 0);
  SceneObject* outer = Place(canvas, "Outer", {10, 10, 100, 50});  // pixels (10, 10)-(110, 60)
  outer->AddComponent<RectMask2D>();
  Img(outer, "k", {0, 0, 100, 50});
  // Reaches 5 units below Outer and 50 beyond its right edge, so the intersection differs from
  // both masks.
  SceneObject* inner = Place(outer, "Inner", {50, -5, 100, 30});  // (60, 5)-(160, 35)
  inner->AddComponent<RectMask2D>();
  Img(inner, "g", {0, 0, 100, 30});
  Img(outer, "far", {150, 0, 20, 20});  // (160, 10)-(180, 30): wholly outside Outer
  // Covers (150, 0) to (170, 20), which overlaps the place of "far", but it is not under Outer and
  // so is neither clipped nor culled.
  Img(canvas, "free", {150, 0, 20, 20});

  Recorder r = Overlay();
  ASSERT_EQ(r.Counts(), (std::vector<int>{1, 1, 1}));  // k, g, free: the scissor breaks the batch
  EXPECT_EQ(r.batches[0].scissor, (RectInt{10, 10, 100, 50}));
  // The overlap of (10, 10)-(110, 60) and (60, 5)-(160, 35) is (60, 10)-(110, 35), written as
  // corner and size: 50 wide and 25 high.
  EXPECT_EQ(r.batches[1].scissor, (RectInt{60, 10, 50, 25}));
  EXPECT_EQ(r.batches[2].scissor, std::nullopt);
  EXPECT_EQ(r.batches[2].vertices[0].position.x, 150);  // "free", not the culled one

  struct Hit {
    Vector2 at;
    std::vector<std::string> names;
  };
  const Hit hits[] = {
      {{100, 20}, {"g", "k"}},
      {{130, 20}, {}},       // in g's rectangle, outside Outer
      {{100, 8}, {}},        // in g's rectangle, below Outer
      {{20, 50}, {"k"}},
      {{165, 15}, {"free"}},  // the culled graphic under it does not hit
  };
  for (const Hit& h : hits) EXPECT_EQ(HitNames(h.at), h.names) << h.at.x << ", " << h.at.y;

  // Disabling the mask lifts the scissor and the culling.
  outer->GetComponent<RectMask2D>()->set_enabled(false);
  // k has no scissor now either, but g is drawn between it and "far", so k stays a batch of its
  // own.
  EXPECT_EQ(Overlay().Counts(), (std::vector<int>{1, 1, 2}));  // k, g (scissored by Inner), far and free merged
  // "far" covers (160, 10) to (180, 30) and can be hit again. "free" was drawn later and is on
  // top.
  EXPECT_EQ(HitNames({165, 15}), (std::vector<std::string>{"free", "far"}));
}

// A mask draws its graphic before its children to raise the stencil and again after them to
// restore it. Reading the steps in order, the stored value goes 0, 1, 2, 1, 0, so the sibling
// drawn last finds no trace of the masks.
TEST_F(DrawTest, NestedStencilMasksStepTheReferenceUpAndBack) {
  SceneObject* canvas = MakeCanvas("C", 0);
  Image* m1 = Img(canvas, "M1", {0, 0, 100, 100});
  m1->sceneObject()->AddComponent<Mask>();
  Image* m2 = Img(m1->sceneObject(), "M2", {10, 10, 50, 50});
  // The graphic is hidden but must still be drawn to write the stencil, so its batches appear with
  // colorWrite off.
  m2->sceneObject()->AddComponent<Mask>()->SetShowMaskGraphic(false);
  // Larger than M2 on purpose: in canvas units it covers 10 to 90 while M2 ends at 60, which lets
  // the hits below tell clipped from unclipped.
  Img(m2->sceneObject(), "g1", {0, 0, 80, 80});
  Img(m2->sceneObject(), "g2", {0, 0, 80, 80});
  Img(canvas, "after", {0, 0, 80, 80});

  // One expected batch: its stencil state, whether it writes colour, and how many graphics it
  // holds.
  struct Step {
    const char* what;
    bool enabled;
    StencilCompare compare;
    StencilOp op;
    int ref;
    bool colorWrite;
    int graphics;
  };
  const Step steps[] = {
      {"outer mask writes", true, StencilCompare::Always, StencilOp::Replace, 1, true, 1},
      {"inner mask increments inside the outer", true, StencilCompare::Equal, StencilOp::Increment, 1, false, 1},
      {"children test equal, in one batch", true, StencilCompare::Equal, StencilOp::Keep, 2, true, 2},
      {"inner mask steps back", true, StencilCompare::Equal, StencilOp::Decrement, 2, false, 1},
      {"outer mask clears", true, StencilCompare::Always, StencilOp::Replace, 0, false, 1},
      {"unmasked sibling", false, StencilCompare::Always, StencilOp::Keep, 0, true, 1},
  };
  Recorder r = Overlay();
  // The loop indexes the batches by step, so their number has to match first.
  ASSERT_EQ(r.batches.size(), std::size(steps));
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].what);
    const CanvasBatch& b = r.batches[i];
    EXPECT_EQ(b.stencil.enabled, steps[i].enabled);
    EXPECT_EQ(b.stencil.compare, steps[i].compare);
    EXPECT_EQ(b.stencil.passOp, steps[i].op);
    EXPECT_EQ(b.stencil.ref, steps[i].ref);
    EXPECT_EQ(b.colorWrite, steps[i].colorWrite);
    EXPECT_EQ(b.graphicCount, steps[i].graphics);
  }
  // Children test without writing.
  EXPECT_EQ(r.batches[2].stencil.writeMask, 0);

  // Hits: the children only inside the inner mask's graphic (10..60), which itself lies in M1.
  EXPECT_EQ(HitNames({30, 30}), (std::vector<std::string>{"after", "g2", "g1", "M2", "M1"}));
  // (70, 70) lies in the rectangles of g1 and g2 but beyond M2's edge at 60, so the inner mask
  // takes both away.
  EXPECT_EQ(HitNames({70, 70}), (std::vector<std::string>{"after", "M1"}));
  // A mask without its graphic masks nothing.
  m2->set_enabled(false);
  Recorder plain = Overlay();
  EXPECT_EQ(plain.batches[1].stencil.ref, 1);  // the children test the outer mask only
  EXPECT_EQ(plain.batches[1].graphicCount, 2);
  // M2 itself no longer hits, and its children now do at (70, 70), as only M1 limits them.
  EXPECT_EQ(HitNames({70, 70}), (std::vector<std::string>{"after", "g2", "g1", "M1"}));

  // The stencil has 8 bits: a chain of 300 masks stops stepping at 255.
  Engine::Reset();
  SceneObject* at = MakeCanvas("Deep", 0);
  // Each mask becomes the parent of the next one, so the nesting depth equals the number of masks.
  for (int i = 0; i < 300; ++i) {
    Image* m = Img(at, "m", {0, 0, 10, 10});
    m->sceneObject()->AddComponent<Mask>();
    at = m->sceneObject();
  }
  Img(at, "leaf", {0, 0, 10, 10});
  Recorder deep = Overlay();
  int highest = 0;
  // Looks at all batches, those that step back included. A reference above 255 would not fit the
  // stencil and would compare wrongly.
  for (const CanvasBatch& b : deep.batches) highest = std::max(highest, b.stencil.ref);
  EXPECT_EQ(highest, 255);
}

// The alpha of a vertex is the image's own alpha times that of each enabled group above it, up to
// and including the first one that ignores its parents.
TEST_F(DrawTest, CanvasGroupAlphaMultipliesDownToIgnoreParentGroups) {
  struct Case {
    const char* name;
    float outer, inner;
    bool ignore, outerEnabled;
    // For example 0.8 * 0.5 * 0.5 = 0.2 for two nested groups. With the inner group ignoring its
    // parent it is 0.8 * 0.25 = 0.2, where counting the outer one would give 0.1.
    float alpha;  // of the image's vertices; the image's own alpha is 0.8
  };
  const Case cases[] = {
      {"no effect at 1", 1, 1, false, true, 0.8f},
      {"nested groups multiply", 0.5f, 0.5f, false, true, 0.2f},
      {"ignoring the parent", 0.5f, 0.25f, true, true, 0.2f},
      {"ignoring a transparent parent", 0, 1, true, true, 0.8f},
      {"a disabled group counts for nothing", 0, 0.5f, false, false, 0.4f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine::Reset();
    SceneObject* canvas = MakeCanvas("C", 0);
    SceneObject* outer = Place(canvas, "Outer", {0, 0, 100, 100});
    auto* g1 = outer->AddComponent<CanvasGroup>();
    g1->SetAlpha(c.outer);
    g1->set_enabled(c.outerEnabled);
    SceneObject* inner = Place(outer, "Inner", {0, 0, 100, 100});
    auto* g2 = inner->AddComponent<CanvasGroup>();
    g2->SetAlpha(c.inner);
    g2->SetIgnoreParentGroups(c.ignore);
    Image* img = Img(inner, "I", {0, 0, 10, 10});
    img->SetColor({1, 1, 1, 0.8f});
    Recorder r = Overlay();
    ASSERT_EQ(r.batches.size(), 1u);
    // The tolerance is one step of an 8-bit colour channel.
    for (const CanvasVertex& v : r.batches[0].vertices) EXPECT_NEAR(v.color.a, c.alpha, 1.0f / 255);
    EXPECT_EQ(HitNames({5, 5}), std::vector<std::string>{"I"});  // invisible graphics still hit
  }
  // A group over a nested canvas that sorts on its own still counts.
  Engine::Reset();
  SceneObject* root = MakeCanvas("C", 0);
  Place(root, "G", {0, 0, 100, 100})->AddComponent<CanvasGroup>()->SetAlpha(0.5f);
  SceneObject* nested = MakeCanvas("N", 3, SceneObject::Find("C/G"));
  // Sorting on its own takes N out of its parent's drawing order but not from under the group on
  // G, so the default alpha 1 still becomes 0.5.
  nested->GetComponent<Canvas>()->SetOverrideSorting(true);
  Img(nested, "I", {0, 0, 10, 10});
  Recorder r = Overlay();
  ASSERT_EQ(r.batches.size(), 1u);
  EXPECT_NEAR(r.batches[0].vertices[0].color.a, 0.5f, 1e-6f);
}

// Takes one camera through a screen-space canvas, the same canvas without its camera, a
// world-space canvas and a perspective view. The view is changed between the parts, so their order
// matters.
TEST_F(DrawTest, CameraCanvasesDrawThroughTheCamerasView) {
  // An orthographic view: world (0..200, 0..100, 0..100) to clip -1..1; the target may be smaller.
  auto* camera = SceneObject::Create("Cam")->AddComponent<FakeCamera>();
  auto* other = SceneObject::Create("Other")->AddComponent<FakeCamera>();
  CanvasCameraView view;
  // Clip x is x / 100 - 1, so 0 gives -1 and 200 gives 1. The rows for y and z work the same way
  // over a range of 100.
  view.viewProjection.at(0, 0) = 1.0f / 100;
  view.viewProjection.at(0, 3) = -1;
  view.viewProjection.at(1, 1) = 1.0f / 50;
  view.viewProjection.at(1, 3) = -1;
  view.viewProjection.at(2, 2) = 1.0f / 50;
  view.viewProjection.at(2, 3) = -1;
  view.targetWidth = 100;
  view.targetHeight = 50;
  // Captures view by reference, so the later changes to its size and matrix reach the next draw
  // without another call to SetCameraViews. Any other camera has no view.
  Canvas::SetCameraViews([&](Component* cam) -> std::optional<CanvasCameraView> {
    if (cam == camera) return view;
    return std::nullopt;
  });

  // Screen-space camera at scale 2 on a 100 x 50 target: the canvas is 50 x 25 units.
  SceneObject* screen = MakeCanvas("S", 0);
  Canvas* sc = screen->GetComponent<Canvas>();
  sc->SetRenderMode(RenderMode::ScreenSpaceCamera);
  sc->SetWorldCamera(camera);
  sc->SetPlaneDistance(25);
  sc->SetScaleFactor(2);
  // At scale 2 this becomes the pixels (20, 10) to (60, 30), the corners expected below.
  Img(screen, "box", {10, 5, 20, 10});
  EXPECT_EQ(sc->CanvasRect(), (Rect{0, 0, 50, 25}));
  // Children lay out in the canvas rectangle, not the screen, though the canvas object has no
  // RectTransform of its own.
  auto* stretched = RectTransform::Of(Place(screen, "stretched", {}));
  stretched->SetAnchorMax({1, 1});
  EXPECT_EQ(stretched->ScreenRect(), (Rect{0, 0, 50, 25}));
  stretched->sceneObject()->SetActive(false);
  // A canvas with a camera that has a view is not part of the overlay pass; it would otherwise be
  // drawn twice.
  EXPECT_TRUE(Overlay().batches.empty());
  Recorder none;
  DrawCameraCanvases(other, none);
  EXPECT_TRUE(none.batches.empty());
  Recorder r;
  DrawCameraCanvases(camera, r);
  ASSERT_EQ(r.batches.size(), 1u);
  // Vertices 0 and 2 are the lower-left and upper-right corners of the quad, enough to fix its
  // place and size.
  const CanvasVertex& lo = r.batches[0].vertices[0];
  const CanvasVertex& hi = r.batches[0].vertices[2];
  ExpectNear(lo.position, {20, 10, 0.25f});  // the plane 25 in front: depth 0.25
  ExpectNear(hi.position, {60, 30, 0.25f});
  EXPECT_EQ(HitNames({30, 20}), std::vector<std::string>{"box"});

  // Without its camera it draws as an overlay over the 200 x 100 screen.
  sc->SetWorldCamera(nullptr);
  Recorder asOverlay = Overlay();
  ASSERT_EQ(asOverlay.batches.size(), 1u);
  // The box keeps its pixels because the scale is still 2 and it hangs on the bottom-left corner.
  // Only the depth becomes 0.
  EXPECT_EQ(asOverlay.batches[0].vertices[2].position, (Vector3{60, 30, 0}));
  // Keeps this canvas out of the batches and hits of the world-space part.
  screen->SetActive(false);

  // World space: a 100 x 50 canvas placed at (10, 20, 50); this view maps world x, y to pixels
  // of a 200 x 100 target.
  view.targetWidth = 200;
  view.targetHeight = 100;
  SceneObject* world = MakeCanvas("W", 0);
  Canvas* wc = world->GetComponent<Canvas>();
  wc->SetRenderMode(RenderMode::WorldSpace);
  wc->SetWorldCamera(camera);
  wc->SetScaleFactor(4);  // not used in world space
  auto* wrt = RectTransform::Of(world);
  wrt->SetSizeDelta({100, 50});
  // With the pivot at the corner, the position set below is where the canvas has its bottom-left
  // corner.
  wrt->SetPivot({0, 0});
  world->transform()->SetPosition({10, 20, 50});
  Img(world, "panel", {0, 0, 10, 10});
  EXPECT_TRUE(Overlay().batches.empty());
  Recorder w;
  DrawCameraCanvases(camera, w);
  ASSERT_EQ(w.batches.size(), 1u);
  // World z 50 gives clip z 50 / 50 - 1 = 0, which is depth 0.5.
  ExpectNear(w.batches[0].vertices[0].position, {10, 20, 0.5f});
  // The panel is 10 units wide and ends at x 20. The scale factor 4 would have put this corner at
  // 50.
  ExpectNear(w.batches[0].vertices[2].position, {20, 30, 0.5f});
  EXPECT_EQ(w.batches[0].vertices[0].w, 1);
  EXPECT_EQ(HitNames({15, 25}), std::vector<std::string>{"panel"});
  // The point is inside the canvas, which reaches from 10 to 110, but beside the panel: a canvas
  // without a graphic there is no hit.
  EXPECT_TRUE(HitNames({25, 25}).empty());

  // With a perspective w (the view depth), a canvas behind the camera gives vertices the renderer
  // drops (NaN) and no hits.
  view.viewProjection.at(3, 2) = 1;
  view.viewProjection.at(3, 3) = 0;
  Recorder front;
  DrawCameraCanvases(camera, front);
  ASSERT_EQ(front.batches.size(), 1u);
  EXPECT_EQ(front.batches[0].vertices[0].w, 50);
  // x 10 gives (10 / 100 - 1) / 50 = -0.018, which is pixel 98.2, and x 20 gives 98.4. In y the
  // panel covers 49.4 to 49.6, so this point is its middle.
  EXPECT_EQ(HitNames({98.3f, 49.5f}), std::vector<std::string>{"panel"});  // (10..20, 20..30) over w 50
  world->transform()->SetPosition({10, 20, -50});
  Recorder behind;
  DrawCameraCanvases(camera, behind);
  // The batch is still handed over; it is its vertices that mark it as not to be drawn.
  ASSERT_EQ(behind.batches.size(), 1u);
  for (const CanvasVertex& v : behind.batches[0].vertices) EXPECT_TRUE(std::isnan(v.position.x));
  EXPECT_TRUE(HitNames({98.3f, 49.5f}).empty());
  // With w -50 the signs turn and the panel would cover 101.6 to 101.8, so a hit test that left
  // out the sign of w would answer here.
  EXPECT_TRUE(HitNames({101.7f, 50.5f}).empty());  // where the mirrored projection would land
}

// Loads the drawing components from scene text and reads each field back, then does the same with
// values out of range.
TEST_F(DrawTest, SceneFormOfTheDrawingTypes) {
  // Must exist before Instantiate, as an unregistered type shows up only as a log message.
  ScopedLogCapture log;
  SceneObject* root = SceneManager::Instantiate(nlohmann::json::parse(R"({"name":"C","components":[
    {"type":"vd.Canvas","fields":{"renderMode":2,"planeDistance":30,"sortingOrder":4,"sortingLayerName":"Default",
      "pixelPerfect":true,"scaleFactor":1.5,"referencePixelsPerUnit":50,"overrideSorting":true}}],
   "children":[
    {"name":"Raw","components":[{"type":"vd.UI.RawImage","fields":{"uvRect":[0.25,0.5,0.5,0.25]}}]},
    {"name":"Masked","components":[{"type":"vd.UI.Image"},{"type":"vd.UI.Mask","fields":{"showMaskGraphic":false}},
      {"type":"vd.UI.RectMask2D"},{"type":"vd.CanvasGroup","fields":{"alpha":0.5,"interactable":false,
      "blocksRaycasts":false,"ignoreParentGroups":true}}]},
    {"name":"Bad","components":[{"type":"vd.Canvas","fields":{"scaleFactor":-1,"renderMode":9}},
      {"type":"vd.CanvasGroup","fields":{"alpha":3}}]}]})"));
  EXPECT_FALSE(log->Contains("unknown component type"));
  Canvas* c = root->GetComponent<Canvas>();
  EXPECT_EQ(c->renderMode(), RenderMode::WorldSpace);
  EXPECT_EQ(c->planeDistance(), 30);
  EXPECT_EQ(c->sortingOrder(), 4);
  EXPECT_TRUE(c->pixelPerfect());
  EXPECT_EQ(c->scaleFactor(), 1.5f);
  EXPECT_EQ(c->referencePixelsPerUnit(), 50);
  EXPECT_TRUE(c->overrideSorting());
  // The four numbers of the array are x, y, width and height.
  EXPECT_EQ(root->transform()->Find("Raw")->sceneObject()->GetComponent<RawImage>()->uvRect(), (Rect{0.25f, 0.5f, 0.5f, 0.25f}));
  SceneObject* masked = root->transform()->Find("Masked")->sceneObject();
  EXPECT_FALSE(masked->GetComponent<Mask>()->showMaskGraphic());
  EXPECT_NE(masked->GetComponent<RectMask2D>(), nullptr);
  auto* group = masked->GetComponent<CanvasGroup>();
  EXPECT_EQ(group->alpha(), 0.5f);
  EXPECT_FALSE(group->interactable());
  EXPECT_FALSE(group->blocksRaycasts());
  EXPECT_TRUE(group->ignoreParentGroups());
  // A bad value costs only its own field: both components are still there, with the default or the
  // nearest allowed value.
  SceneObject* bad = root->transform()->Find("Bad")->sceneObject();
  EXPECT_EQ(bad->GetComponent<Canvas>()->scaleFactor(), 1);  // refused
  EXPECT_EQ(bad->GetComponent<Canvas>()->renderMode(), RenderMode::ScreenSpaceOverlay);
  EXPECT_EQ(bad->GetComponent<CanvasGroup>()->alpha(), 1);  // held to 0..1
}

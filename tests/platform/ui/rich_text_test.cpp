// The rich-text label: what its markup makes of a text, where each character's quad goes, links,
// edited vertices reaching the drawn mesh, and the pixels it draws.
#include "platform/ui/rich_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/utf8.h"
#include "platform/render/renderers.h"
#include "platform/render/screen_buffer.h"
#include "platform/ui/canvas_render.h"
#include "platform/ui/ui.h"

using namespace vd;
using namespace vd::ui;

namespace {

// Builds RichText labels on a fresh canvas and checks the layout they publish through textInfo(),
// their preferred sizes and, in one test, the rendered pixels. A label must be laid out before its
// info is read, which the tests trigger with ForceMeshUpdate(), UpdateMesh() or a whole rendered
// frame. The checks lean on one numbering: character i owns vertices 4i to 4i+3 of meshInfo[0], so
// character indices, links and quads can be matched. Engine, screen and canvas rendering are
// global state, which SetUp prepares and TearDown puts back for whichever test runs next.
class RichTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    EventSystem::Reset();
    Screen::SetResolution(240, 60);
    render::ScreenBuffer::Reset();
    RegisterComponentTypes();
    render::RegisterComponentTypes();
    InstallCanvasRendering();
    canvas = SceneObject::Create("canvas");
    canvas->AddComponent<Canvas>();
  }
  void TearDown() override {
    RemoveCanvasRendering();
    Engine::Reset();
    Screen::SetResolution(720, 1280);
    render::ScreenBuffer::Reset();
  }

  // Anchors and pivot all sit at (0,0), so r is measured from that corner of the canvas and its
  // width and height are the label's own size. Each call adds another label to the current canvas;
  // earlier ones stay there.
  RichText* Label(Rect r, const std::string& text, int size = 20) {
    SceneObject* go = SceneObject::Create("label");
    go->transform()->SetParent(canvas->transform(), false);
    auto* rt = RectTransform::Of(go);
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({0, 0});
    rt->SetPivot({0, 0});
    rt->SetSizeDelta({r.width, r.height});
    rt->SetAnchoredPosition({r.x, r.y});
    auto* label = go->AddComponent<RichText>();
    label->SetFontSize(size);
    label->SetText(text);
    return label;
  }

  static std::string Characters(const RichTextInfo& info) {
    std::string out;
    // Goes back from code points to UTF-8, so the result can be compared with a plain string
    // literal.
    for (const RichTextCharacterInfo& c : info.characterInfo) utf8::Append(out, c.character);
    return out;
  }
  static std::vector<int> Indices(const RichTextInfo& info) {
    std::vector<int> out;
    for (const RichTextCharacterInfo& c : info.characterInfo) out.push_back(c.index);
    return out;
  }
  // The x range [left, right) covered by the quads of characters [first, last].
  static std::pair<float, float> Span(const RichTextInfo& info, int first, int last) {
    const auto& v = info.meshInfo[0].vertices;
    // The bounds start inverted, so the first vertex replaces both. The x values are relative to
    // the label's rect, not to the screen.
    float left = 1e9f, right = -1e9f;
    for (int c = first; c <= last; ++c)
      for (int k = 0; k < 4; ++k) {
        left = std::min(left, v[std::size_t(c * 4 + k)].x);
        right = std::max(right, v[std::size_t(c * 4 + k)].x);
      }
    return {left, right};
  }

  SceneObject* canvas = nullptr;
};

TEST_F(RichTextTest, MarkupGivesTheCharactersLaidOutWithTheirSourceIndex) {
  struct Case {
    const char* text;
    const char* characters;
    std::vector<int> indices;  // UTF-16 units into the source
  };
  // Indices count the markup too: in the fourth case the color tag fills units 0 to 16, so x is at
  // 17; its closing tag and the size tag take 18 to 34, so y is at 35. A break tag yields a
  // newline that carries the index of its '<'.
  const Case cases[] = {
      {"a<b>b</b>c", "abc", {0, 4, 9}},
      {"<b><i>q</i></b>", "q", {6}},
      {"<b><i>q</b></i>", "q</b>", {6, 7, 8, 9, 10}},  // a closing tag must name the innermost one
      {"<color=#FF000080>x</color><size=30>y</size>", "xy", {17, 35}},
      {"x<br>y<BR>", "x\ny\n", {0, 1, 5, 6}},
      {"<foo>z", "<foo>z", {0, 1, 2, 3, 4, 5}},  // unknown tags show as text
      {"a<b", "a<b", {0, 1, 2}},                 // an unclosed '<'
      {"</link>!", "</link>!", {0, 1, 2, 3, 4, 5, 6, 7}},
      {"<alpha=#0>a", "<alpha=#0>a", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"<alpha=#00>ab</alpha>c", "abc", {11, 12, 21}},
      {"<link=\"go\">ok</link>", "ok", {11, 12}},
      // A removed tag between '<' and "b>" must not make a bold tag of them.
      {"<<link=x>b>", "<b>", {0, 9, 10}},
      {"中<b>文</b>", "中文", {0, 4}},
      {"\xF0\x9F\x98\x80<i>x</i>", "\xF0\x9F\x98\x80x", {0, 5}},  // a character of two units
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RichText* label = Label({0, 0, 230, 50}, c.text);
    label->ForceMeshUpdate();
    const RichTextInfo& info = label->textInfo();
    EXPECT_EQ(Characters(info), c.characters);
    EXPECT_EQ(Indices(info), c.indices);
    // Stops the test here if the mesh is missing, since the next lines index element 0.
    ASSERT_EQ(info.meshInfo.size(), 1u);
    EXPECT_EQ(info.meshInfo[0].vertexCount(), 4 * info.characterCount());
    for (int i = 0; i < info.characterCount(); ++i) EXPECT_EQ(info.characterInfo[std::size_t(i)].vertexIndex, 4 * i);
  }
}

TEST_F(RichTextTest, QuadsFollowTheTextWithSpacesAndBreaksAsEmptyQuads) {
  RichText* label = Label({0, 0, 230, 50}, "ab <b>c</b><br>d", 16);
  label->ForceMeshUpdate();
  const RichTextInfo& info = label->textInfo();
  // The fixed vertex offsets below depend on these six characters: b starts at vertex 4, the space
  // at 8, c at 12 and d at 20.
  ASSERT_EQ(Characters(info), "ab c\nd");
  const std::vector<bool> visible = {true, true, false, true, false, true};
  const auto& v = info.meshInfo[0].vertices;
  for (int i = 0; i < info.characterCount(); ++i) {
    SCOPED_TRACE(i);
    const Vector3* q = &v[std::size_t(4 * i)];
    EXPECT_EQ(info.characterInfo[std::size_t(i)].isVisible, visible[std::size_t(i)]);
    if (visible[std::size_t(i)]) {
      // bottom-left, top-left, top-right, bottom-right
      EXPECT_EQ(q[0].x, q[1].x);
      EXPECT_LT(q[0].y, q[1].y);
      EXPECT_LT(q[1].x, q[2].x);
      EXPECT_EQ(q[2].x, q[3].x);
    } else {
      for (int k = 1; k < 4; ++k) EXPECT_EQ(q[k], q[0]) << "an empty quad at the pen";
    }
  }
  // Left to right on the first line; "d" starts the second line, below it.
  EXPECT_LT(v[0].x, v[4].x);
  // Vertex 8 belongs to the space, whose empty quad marks the pen after b; the small slack
  // tolerates rounding.
  EXPECT_LT(v[4].x, v[8].x + 0.01f);
  EXPECT_LT(v[8].x, v[12].x);
  // At font size 16 the second line must sit more than 10 units lower, which rules out a mere
  // difference in glyph shape.
  EXPECT_LT(v[20].y, v[0].y - 10);
  EXPECT_LT(v[20].x, v[4].x);
}

TEST_F(RichTextTest, LinksCoverTheirCharacters) {
  struct Case {
    const char* text;
    std::vector<RichTextLinkInfo> links;
    std::vector<int> linkOf;  // per character
  };
  // Link ids may stand in double quotes, single quotes or none. In the third case opening n closes
  // o after one character, and the closing tag then ends n without resuming o, so c has link -1.
  // An empty link keeps its entry with a count of 0, though no character points to it.
  const Case cases[] = {
      {"a <link=\"x\">bc</link> d", {{"x", 2, 2}}, {-1, -1, 0, 0, -1, -1}},
      {"<link='p'>a<b>b</b></link><link=q>c", {{"p", 0, 2}, {"q", 2, 1}}, {0, 0, 1}},  // the last one runs to the end
      {"<link=\"o\">a<link=\"n\">b</link>c", {{"o", 0, 1}, {"n", 1, 1}}, {0, 1, -1}},   // a link inside a link ends it
      {"<link=\"e\"></link>z", {{"e", 0, 0}}, {-1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RichText* label = Label({0, 0, 230, 50}, c.text);
    label->ForceMeshUpdate();
    const RichTextInfo& info = label->textInfo();
    ASSERT_EQ(info.linkCount(), int(c.links.size()));
    for (std::size_t l = 0; l < c.links.size(); ++l) {
      EXPECT_EQ(info.linkInfo[l].id, c.links[l].id);
      EXPECT_EQ(info.linkInfo[l].firstCharacterIndex, c.links[l].firstCharacterIndex);
      EXPECT_EQ(info.linkInfo[l].characterCount, c.links[l].characterCount);
    }
    std::vector<int> linkOf;
    for (const auto& ch : info.characterInfo) linkOf.push_back(ch.linkIndex);
    EXPECT_EQ(linkOf, c.linkOf);
  }
}

TEST_F(RichTextTest, EditedVerticesAreDrawnAfterUpdateVertexData) {
  RichText* label = Label({0, 0, 230, 50}, "hi");
  const Rect rect{0, 0, 230, 50};
  // Taken by value, so this mesh stays as the baseline while later updates change the label's own.
  const UIMesh first = label->UpdateMesh(rect);
  ASSERT_EQ(first.vertices.size(), 8u);
  RichTextInfo& info = label->textInfo();
  ASSERT_EQ(info.characterCount(), 2);
  // Vertices 4 to 7 are the quad of "i"; "h" is left alone, to show that the push moves nothing
  // else.
  for (int k = 4; k < 8; ++k) info.meshInfo[0].vertices[std::size_t(k)].y += 7;
  EXPECT_EQ(label->UpdateMesh(rect).vertices[4].position, first.vertices[4].position) << "not before the push";
  label->UpdateVertexData();
  const UIMesh& moved = label->UpdateMesh(rect);
  for (int k = 0; k < 8; ++k) {
    Vector3 want = first.vertices[std::size_t(k)].position;
    if (k >= 4) want.y += 7;
    EXPECT_EQ(moved.vertices[std::size_t(k)].position, want) << k;
  }
  // A new text lays out again: the edit is gone.
  label->SetText("hi!");
  const UIMesh& again = label->UpdateMesh(rect);
  ASSERT_EQ(again.vertices.size(), 12u);
  // Both texts begin with "hi", so a fresh layout must put "i" back where it first was.
  EXPECT_EQ(again.vertices[4].position, first.vertices[4].position);
}

TEST_F(RichTextTest, ColouredWordsAndTheAlphaTagReachThePixels) {
  struct Case {
    const char* text;
    Color32 left, right;  // what the first and the second word draw ({0,0,0,0}: nothing)
  };
  const Case cases[] = {
      {"<color=#FF0000>MMM</color> <color=#0000FF>MMM</color>", {255, 0, 0, 255}, {0, 0, 255, 255}},
      {"<color=#00FF00>MMM</color> <alpha=#00>MMM", {0, 255, 0, 255}, {0, 0, 0, 0}},
      {"<alpha=#00>MMM <color=#FF0000>MMM</color>", {0, 0, 0, 0}, {0, 0, 0, 0}},  // a colour does not undo it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Clears the previous case's labels, which would otherwise draw into this frame. The canvas
    // goes with them, so it is made anew before Label() parents to it.
    Engine::Reset();
    canvas = SceneObject::Create("canvas");
    canvas->AddComponent<Canvas>();
    const Rect rect{10, 10, 220, 40};
    RichText* label = Label(rect, c.text, 24);
    // Lays out the label and draws it. The untagged label is created only afterwards, so its ink
    // can't get into the pixels read below.
    render::RenderFrame();
    RichTextInfo& info = label->textInfo();
    // Three letters, a space and three letters: the words are characters 0 to 2 and 4 to 6, as the
    // Span() calls assume.
    ASSERT_EQ(info.characterCount(), 7);
    // Laid out as the same text without tags would be: the second word keeps its place.
    RichText* plain = Label({10, 10, 220, 40}, "MMM MMM", 24);
    plain->ForceMeshUpdate();
    // Hidden letters keep their full quads; alpha 0 affects the drawing, not the layout.
    EXPECT_EQ(info.meshInfo[0].vertices, plain->textInfo().meshInfo[0].vertices);
    plain->sceneObject()->SetActive(false);

    const auto [l0, l1] = Span(info, 0, 2);
    const auto [r0, r1] = Span(info, 4, 6);
    const Texture2D& screen = render::ScreenBuffer::texture();
    int leftSolid = 0, rightSolid = 0, stray = 0;
    for (int y = 0; y < screen.height(); ++y)
      for (int x = 0; x < screen.width(); ++x) {
        const Color32 p = screen.GetPixel(x, y);
        // Black counts as background, whatever its alpha.
        if (p.r == 0 && p.g == 0 && p.b == 0) continue;
        // Takes the pixel's centre into label space: with rect.x at 10, pixel column 10 becomes
        // 0.5.
        const float lx = x + 0.5f - rect.x;
        if (lx >= l0 - 1 && lx <= l1 + 1) {
          // Only exact matches count as solid. A blended edge pixel is neither solid nor stray,
          // unless the word should draw nothing; then any ink is stray.
          leftSolid += p == c.left;
          stray += c.left.a == 0;
        } else if (lx >= r0 - 1 && lx <= r1 + 1) {
          rightSolid += p == c.right;
          stray += c.right.a == 0;
        } else {
          ++stray;
        }
      }
    EXPECT_EQ(stray, 0) << "ink where nothing should show";
    if (c.left.a) {
      EXPECT_GT(leftSolid, 20);
    }
    if (c.right.a) {
      EXPECT_GT(rightSolid, 20);
    }
  }
}

// Both marked-up texts reduce to "ab", a newline and "abcd", one through a break tag and one
// through a newline inside a link. The width is that of the longest line, hence equal to "abcd"
// alone.
TEST_F(RichTextTest, PreferredSizeFollowsTheTextAndIgnoresMarkup) {
  RichText* a = Label({0, 0, 100, 50}, "ab<br>abcd", 20);
  RichText* b = Label({0, 0, 100, 50}, "<b></b>ab<link=x>\nab</link>cd", 20);
  RichText* one = Label({0, 0, 100, 50}, "abcd", 20);
  EXPECT_GT(a->GetPreferredWidth(), 0);
  EXPECT_FLOAT_EQ(a->GetPreferredWidth(), one->GetPreferredWidth());
  EXPECT_FLOAT_EQ(a->GetPreferredWidth(), b->GetPreferredWidth());
  EXPECT_FLOAT_EQ(a->GetPreferredHeight(), b->GetPreferredHeight());
  EXPECT_GT(a->GetPreferredHeight(), one->GetPreferredHeight() * 1.5f);
  // Empty text has no height at all, not that of one blank line.
  EXPECT_EQ(Label({0, 0, 100, 50}, "", 20)->GetPreferredHeight(), 0);
}

}  // namespace

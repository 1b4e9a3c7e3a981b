// Text layout, checked by glyph boxes and atlas coverage: advances and line breaks, wrapping, the nine
// alignments, line spacing, rich-text tags, fallback per character, bad UTF-8, bad font files, caps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/utf8.h"
#include "platform/text/text_layout.h"
#include "tests/support/log_count.h"
#include "tests/support/temp_files.h"

namespace vd::text {
namespace {

// Edges in layout space, where y grows upwards and top is therefore the larger value.
struct Box {
  float left, bottom, right, top;
};

// A quad owns four consecutive vertices. Number 0 is its bottom-left corner and number 2 its
// top-right, so these two give the box; quad 3 starts at vertex 12.
Box QuadBox(const TextLayout& l, int q) {
  const TextVertex* v = &l.vertices[std::size_t(q) * 4];
  return {v[0].position.x, v[0].position.y, v[2].position.x, v[2].position.y};
}

Box Union(const TextLayout& l) {
  // The box starts inside out so that the first quad replaces all four edges. A layout without
  // quads would return it that way, so callers need at least one glyph.
  Box b{1e9f, 1e9f, -1e9f, -1e9f};
  for (int q = 0; q < l.quadCount(); ++q) {
    const Box e = QuadBox(l, q);
    b = {std::min(b.left, e.left), std::min(b.bottom, e.bottom), std::max(b.right, e.right), std::max(b.top, e.top)};
  }
  return b;
}

// The coverage bytes under a quad's uv box: the box is the glyph's whole pixel size, it holds ink,
// and the pixels just outside it (the gap between glyphs) are clear.
void ExpectQuadCoversGlyph(const TextLayout& l, const GlyphAtlas& atlas, int q) {
  const TextVertex* v = &l.vertices[std::size_t(q) * 4];
  // Multiplying by the atlas size turns uvs back into pixels. That works only while the atlas has
  // the size it had when the layout was built, so the check belongs right after Build.
  const float fx0 = v[0].uv.x * atlas.width(), fy0 = v[0].uv.y * atlas.height();
  const float fx1 = v[2].uv.x * atlas.width(), fy1 = v[2].uv.y * atlas.height();
  const int x0 = int(std::lround(fx0)), y0 = int(std::lround(fy0)), x1 = int(std::lround(fx1)), y1 = int(std::lround(fy1));
  ASSERT_NEAR(fx0, x0, 1e-3) << "quad " << q;
  ASSERT_NEAR(fy1, y1, 1e-3) << "quad " << q;
  // The quad is as many units wide as the glyph is pixels wide, so text is drawn at one to one and
  // not resampled.
  EXPECT_FLOAT_EQ(float(x1 - x0), v[2].position.x - v[0].position.x) << "quad " << q;
  EXPECT_FLOAT_EQ(float(y1 - y0), v[2].position.y - v[0].position.y) << "quad " << q;
  int ink = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) ink += atlas.pixels()[std::size_t(y) * atlas.width() + x] != 0;
  EXPECT_GT(ink, 0) << "quad " << q;
  // The column just right of the box must be empty, or sampling at the edge would pick up a
  // neighbour. A box ending at the atlas's right edge has no such column and skips the loop.
  for (int y = y0; y < y1 && x1 < atlas.width(); ++y) {
    EXPECT_EQ(atlas.pixels()[std::size_t(y) * atlas.width() + x1], 0) << "quad " << q;
  }
}

TextLayoutSettings Settings(float width = 400, float height = 300, int size = 20) {
  TextLayoutSettings s;
  s.fontSize = size;
  // The corner is away from the origin so that a layout which ignored the rectangle's position
  // would fail the placement checks.
  s.rect = Rect(10, 20, width, height);
  return s;
}

// Counts drawn glyphs, not characters: "aaa aaa" on one line gives 6, and an empty line gives 0.
std::vector<int> QuadsPerLine(const TextLayout& l) {
  std::vector<int> n;
  for (const TextLine& line : l.lines) n.push_back(line.quadCount);
  return n;
}

class TextLayoutTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so a machine without the fonts reports
  // the missing fonts and not a list of wrong sizes.
  void SetUp() override { ASSERT_FALSE(Font::Default()->empty()) << "the Debian fonts are not installed"; }
  TextLayouter layouter;
};

TEST_F(TextLayoutTest, QuadsFollowTheTextWithEvenAdvancesAndCoverTheirGlyphs) {
  TextLayoutSettings s = Settings();
  // Overflow keeps the text on one line whatever the rectangle's width.
  s.horizontalFit = HorizontalFit::Overflow;
  const float one = layouter.PreferredWidth("H", s);
  ASSERT_GT(one, 5);
  ASSERT_TRUE(layouter.Build("HHHH H\tH", s));
  const TextLayout& l = layouter.layout();
  ASSERT_EQ(l.quadCount(), 6);  // the space and the tab draw nothing
  ASSERT_EQ(l.lineCount(), 1);
  // The space is measured between two letters, as the difference from their own widths, so how
  // trailing spaces are counted cannot affect it.
  const float space = layouter.PreferredWidth("H H", s) - 2 * one;
  EXPECT_GT(space, 2);
  // The distance of each H from the first one. The tab is expected to advance like one space, so
  // the last H sits after five letters and two spaces.
  const float expectLeft[] = {0, one, 2 * one, 3 * one, 4 * one + space, 5 * one + 2 * space};
  const float first = QuadBox(l, 0).left;
  for (int q = 0; q < 6; ++q) {
    EXPECT_NEAR(QuadBox(l, q).left - first, expectLeft[q], 1.01f) << "quad " << q;  // whole-pixel pens
    ExpectQuadCoversGlyph(l, Font::Default()->atlas(), q);
  }
  // The line's width is the sum of the unrounded advances, so its tolerance is far smaller than
  // that of the glyph positions.
  EXPECT_NEAR(l.lines[0].width, 6 * one + 2 * space, 0.01f);
  // 'H' stands on the baseline and is about 0.73 em tall in DejaVu Sans.
  const Box h = QuadBox(l, 0);
  EXPECT_NEAR(h.bottom, l.lines[0].baseline, 1.01f);
  EXPECT_NEAR(h.top - h.bottom, 0.73f * 20, 2.0f);
}

TEST_F(TextLayoutTest, WrapsAtTheRectangleWidth) {
  TextLayoutSettings m = Settings();
  const float w3 = layouter.PreferredWidth("abc", m);
  const float wWords = layouter.PreferredWidth("aaa aaa", m);
  const float han = layouter.PreferredWidth("中", m);
  // Widths are built from measured text plus or minus a small margin, so a case sits just on one
  // side of a break without relying on the font's exact metrics. The quads are the glyphs expected
  // on each line, top to bottom.
  struct Case {
    const char* text;
    float width;
    std::vector<int> quads;
  } cases[] = {
      {"aaa aaa aaa", wWords + 1, {6, 3}},            // at the space; the space hangs
      {"aaa aaa aaa", wWords - 1, {3, 3, 3}},
      {"aaa   aaa", layouter.PreferredWidth("aaa", m) + 1, {3, 3}},  // trailing spaces hang
      {"abcdefgh", w3 + 0.5f, {3, 3, 2}},              // a word wider than the line breaks anywhere
      {"中文字符测试", han * 3 + 0.5f, {3, 3}},        // Han breaks between characters
      {"中文，字", han * 2 + 0.5f, {1, 2, 1}},          // not before a closing comma
      {"（中文", han * 2 + 0.5f, {2, 1}},              // not after an opening bracket
      {"ab中cd", layouter.PreferredWidth("ab中", m) + 0.5f, {3, 2}},
      {"한국어 문장", layouter.PreferredWidth("한국어 문", m) + 0.5f, {3, 2}},  // Korean breaks at spaces
      {"a\nb\n\nc", 1000, {1, 1, 0, 1}},               // newlines always break; an empty line stays
      {"ab c", 0, {1, 1, 1}},                          // no room: a character a line
  };
  for (const Case& c : cases) {
    // The height is generous so that lines are not lost to truncation and the counts depend on
    // wrapping alone.
    TextLayoutSettings s = Settings(c.width, 1000);
    ASSERT_TRUE(layouter.Build(c.text, s)) << c.text;
    const TextLayout& l = layouter.layout();
    EXPECT_EQ(QuadsPerLine(l), c.quads) << c.text << " at " << c.width;
    for (std::size_t i = 0; i < l.lines.size(); ++i) {
      // At width 0 a line still takes one character, which is wider than the rectangle, so the
      // bound cannot hold there.
      if (c.width > 0) {
        EXPECT_LE(l.lines[i].width, c.width) << c.text << " line " << i;
      }
      if (i > 0) {
        EXPECT_LT(l.lines[i].baseline, l.lines[i - 1].baseline);
      }
    }
    // Overflow keeps each paragraph on one line.
    s.horizontalFit = HorizontalFit::Overflow;
    ASSERT_TRUE(layouter.Build(c.text, s));
    // Without wrapping, newlines alone make lines: "a\nb\n\nc" has three of them and gives four
    // lines.
    EXPECT_EQ(layouter.layout().lineCount(), 1 + int(std::count(c.text, c.text + std::strlen(c.text), '\n')))
        << c.text;
  }
}

TEST_F(TextLayoutTest, NineAlignmentsPlaceTheBlockInTheRectangle) {
  const Rect r(10, 20, 300, 200);
  struct Case {
    Alignment a;
    float column, row;  // where the slack goes: 0 left/top, 0.5 centred, 1 right/bottom
  } cases[] = {
      {Alignment::UpperLeft, 0, 0},      {Alignment::UpperCenter, 0.5f, 0}, {Alignment::UpperRight, 1, 0},
      {Alignment::MiddleLeft, 0, 0.5f},  {Alignment::MiddleCenter, 0.5f, 0.5f}, {Alignment::MiddleRight, 1, 0.5f},
      {Alignment::LowerLeft, 0, 1},      {Alignment::LowerCenter, 0.5f, 1}, {Alignment::LowerRight, 1, 1},
  };
  for (const Case& c : cases) {
    TextLayoutSettings s = Settings();
    s.rect = r;
    s.alignment = c.a;
    ASSERT_TRUE(layouter.Build("Wide line\nab", s));
    const TextLayout& l = layouter.layout();
    ASSERT_EQ(l.lineCount(), 2);
    const float block = l.lines[0].height + l.lines[1].height;
    const LineMetrics m = Font::Default()->Metrics(20);
    for (const TextLine& line : l.lines) {
      EXPECT_NEAR(line.left, r.x + c.column * (r.width - line.width), 0.51f) << int(c.a);
      EXPECT_EQ(line.left, std::round(line.left));
    }
    // Going down from the rectangle's top at 220, the first baseline lies below the row's share of
    // the free height and then one ascent.
    EXPECT_NEAR(l.lines[0].baseline, r.yMax() - c.row * (r.height - block) - m.ascent, 0.51f) << int(c.a);
    const Box b = Union(l);
    // Sideways a glyph's ink may stick out a pixel past its advance, so left and right get a
    // margin; top and bottom do not.
    EXPECT_GE(b.left, r.xMin() - 1);
    EXPECT_LE(b.right, r.xMax() + 1);
    EXPECT_GE(b.bottom, r.yMin());
    EXPECT_LE(b.top, r.yMax());
  }
}

TEST_F(TextLayoutTest, LineSpacingScalesTheDistanceBetweenBaselines) {
  TextLayoutSettings s = Settings(400, 1000);
  const LineMetrics m = Font::Default()->Metrics(20);
  struct Case {
    // NaN falls back to 1 and a huge value is clamped to the layouter's limit, so neither can
    // spread into the line positions.
    float asked, used;
  } cases[] = {{1, 1}, {1.5f, 1.5f}, {2, 2}, {0.5f, 0.5f}, {NAN, 1}, {1e30f, TextLayouter::kMaxLineSpacing}};
  for (const Case& c : cases) {
    s.lineSpacing = c.asked;
    // At the largest spacing the later lines lie far below the rectangle, and Overflow keeps them
    // in the layout to be measured.
    s.verticalFit = VerticalFit::Overflow;
    const float spacing = c.used;
    ASSERT_TRUE(layouter.Build("a\nb\nc", s));
    const TextLayout& l = layouter.layout();
    ASSERT_EQ(l.lineCount(), 3);
    for (int i = 1; i < 3; ++i)
      EXPECT_NEAR(l.lines[i - 1].baseline - l.lines[i].baseline, (m.ascent + m.descent) * spacing, 1.01f) << spacing;
    // Spacing stretches the steps between baselines but not the last line: three lines at 1.5 need
    // 2 * 1.5 + 1 = 4 line heights. The tolerance grows with the spacing because the value itself
    // does.
    EXPECT_NEAR(l.preferredHeight, (m.ascent + m.descent) * (2 * spacing + 1), 0.01f * spacing) << spacing;
  }
}

TEST_F(TextLayoutTest, TruncateShowsOnlyTheLinesThatFitWhole) {
  const LineMetrics m = Font::Default()->Metrics(20);
  const float h = m.ascent + m.descent;
  // Half a pixel either side of a whole number of lines shows that a line is dropped unless it
  // fits completely. Under Overflow the same short rectangle keeps all three.
  struct Case {
    float height;
    VerticalFit fit;
    int lines;
  } cases[] = {{h * 2 + 0.5f, VerticalFit::Truncate, 2}, {h * 2 - 0.5f, VerticalFit::Truncate, 1},
               {h - 0.5f, VerticalFit::Truncate, 0},     {h - 0.5f, VerticalFit::Overflow, 3}};
  for (const Case& c : cases) {
    TextLayoutSettings s = Settings(400, c.height);
    s.verticalFit = c.fit;
    ASSERT_TRUE(layouter.Build("a\nb\nc", s));
    EXPECT_EQ(layouter.layout().lineCount(), c.lines) << c.height;
    EXPECT_EQ(layouter.layout().quadCount(), c.lines) << c.height;
    EXPECT_NEAR(layouter.layout().preferredHeight, 3 * h, 0.01f);  // all lines, shown or not
  }
}

TEST_F(TextLayoutTest, PreferredSizesMatchTheLayout) {
  TextLayoutSettings s = Settings(60, 1000);
  const char* text = "one two three\nfour";
  // The preferred width is that of the longest paragraph without wrapping, so it does not depend
  // on the 60 wide rectangle in the settings.
  const float width = layouter.PreferredWidth(text, s);
  ASSERT_TRUE(layouter.Build(text, s));
  EXPECT_FLOAT_EQ(layouter.layout().preferredWidth, width);
  // The wrapping width is passed separately, so it must repeat the rectangle's 60 for the two
  // heights to agree.
  EXPECT_FLOAT_EQ(layouter.layout().preferredHeight, layouter.PreferredHeight(text, s, 60));
  // More than two lines proves that the first paragraph really wrapped; otherwise the height
  // comparison would say nothing about wrapping.
  EXPECT_GT(layouter.layout().lineCount(), 2);
  // At the unwrapped width each paragraph is one line.
  const LineMetrics m = Font::Default()->Metrics(20);
  EXPECT_NEAR(layouter.PreferredHeight(text, s, width), 2 * (m.ascent + m.descent), 0.01f);
  EXPECT_EQ(layouter.PreferredWidth("", s), 0);
  EXPECT_EQ(layouter.PreferredHeight("", s, 100), 0);
}

TEST_F(TextLayoutTest, ShapedRunsAreReusedOnlyForTheSameFamilySizeAndStyle) {
  // One font lays out every case in turn, reusing what it shaped before; a fresh font for each case
  // shapes it for the first time.
  auto shared = std::make_shared<Font>(Font::DefaultFamilies());
  // Text that recurs differs from an earlier case in size, in style or in where it starts in the
  // string, so a run reused under too loose a key would give a wrong width.
  struct Case {
    int size;
    GlyphStyle style;
    const char* text;
  } cases[] = {{12, GlyphStyle::Regular, "Wave To"}, {24, GlyphStyle::Regular, "Wave To"}, {24, GlyphStyle::Bold, "Wave To"},
               {24, GlyphStyle::Italic, "Wave To"}, {24, GlyphStyle::Regular, "x\nWave To"}, {12, GlyphStyle::Bold, "中文"},
               {12, GlyphStyle::Regular, "中文"}};
  for (const Case& c : cases) {
    TextLayoutSettings s = Settings(1000, 1000, c.size);
    s.glyphStyle = c.style;
    s.font = shared;
    ASSERT_TRUE(layouter.Build(c.text, s));
    // The line is copied because the same layouter builds again below and replaces its layout.
    const TextLine reused = layouter.layout().lines.back();
    const int quads = layouter.layout().quadCount();
    s.font = std::make_shared<Font>(Font::DefaultFamilies());
    ASSERT_TRUE(layouter.Build(c.text, s));
    // Equality is exact: a run taken from the cache has to be the same as one shaped afresh, not
    // merely close.
    EXPECT_EQ(layouter.layout().lines.back().width, reused.width) << c.text << " " << c.size;
    EXPECT_EQ(layouter.layout().quadCount(), quads) << c.text;
  }
}

// ---------------------------------------------------------------- rich text

TEST(RichTextTest, TagsStyleTheTextAndMalformedOnesShowAsText) {
  // The half transparent base shows how alpha combines: a tag's colour replaces the base's red,
  // green and blue, but its alpha is multiplied by 0.5, so 80 in hex gives 128 / 255 * 0.5.
  const Color base{0.2f, 0.4f, 0.6f, 0.5f};
  struct Probe {
    // An index into the characters shown, after accepted tags are taken out. In "x</b>y" the y is
    // number 5 because the rejected tag counts as four characters.
    std::size_t at;
    bool bold, italic;
    int size;
    Color color;
  };
  // What a character looks like when no tag applied, read at the first one. For a rejected tag
  // that is its own '<'.
  const Probe plain{0, false, false, 14, base};
  struct Case {
    const char* input;
    bool rich;
    const char* shown;
    Probe probe;
  } cases[] = {
      {"<b>x</b>y", true, "xy", {0, true, false, 14, base}},
      {"<b>x</b>y", true, "xy", {1, false, false, 14, base}},
      {"<B>x</B>", true, "x", {0, true, false, 14, base}},
      {"<b><i>x</i></b>", true, "x", {0, true, true, 14, base}},
      {"<b><i>x</b></i>y", true, "x</b>y", {5, true, false, 14, base}},  // </b> names another tag
      {"<b>x", true, "x", {0, true, false, 14, base}},                 // open to the end
      {"<size=30>x</size>y", true, "xy", {0, false, false, 30, base}},
      {"<size=30><size=40>x</size>y", true, "xy", {1, false, false, 30, base}},
      {"<size='20'>x", true, "x", {0, false, false, 20, base}},
      {"<color=#FF000080>x", true, "x", {0, false, false, 14, {1, 0, 0, 128 / 255.0f * 0.5f}}},
      {"<color=#00ff00>x", true, "x", {0, false, false, 14, {0, 1, 0, 0.5f}}},
      {"<color=red>x</color>y", true, "xy", {0, false, false, 14, {1, 0, 0, 0.5f}}},
      {"<color=\"Blue\">x", true, "x", {0, false, false, 14, {0, 0, 1, 0.5f}}},
      {"<color=red>x</color>y", true, "xy", {1, false, false, 14, base}},
      {"<size=0>x", true, "<size=0>x", plain},
      {"<size=257>x", true, "<size=257>x", plain},
      {"<size=1e1>x", true, "<size=1e1>x", plain},
      {"<size>x", true, "<size>x", plain},
      {"<color=#F00>x", true, "<color=#F00>x", plain},
      {"<color=#GG0000>x", true, "<color=#GG0000>x", plain},
      {"<color=nosuch>x", true, "<color=nosuch>x", plain},
      {"<u>x</u>", true, "<u>x</u>", plain},
      {"<b=1>x", true, "<b=1>x", plain},
      {"</b>x", true, "</b>x", plain},
      {"</color=red>x", true, "</color=red>x", plain},
      {"<b", true, "<b", plain},
      {"a < b > c", true, "a < b > c", plain},
      {"<<b>x", true, "<x", {1, true, false, 14, base}},
      {"<b>x</b>", false, "<b>x</b>", plain},
  };
  TextStyle baseStyle;
  baseStyle.color = base;
  // One output object serves all the cases, so parsing has to replace what the previous case left
  // in it.
  StyledText out;
  for (const Case& c : cases) {
    ParseStyledText(c.input, c.rich, baseStyle, out);
    std::string shown;
    for (char32_t ch : out.characters) utf8::Append(shown, ch);
    EXPECT_EQ(shown, c.shown) << c.input;
    ASSERT_LT(c.probe.at, out.characters.size()) << c.input;
    // Styles are stored once and characters refer to them by index, so a character's style is
    // found in two steps.
    const TextStyle& st = out.styles[out.styleOf[c.probe.at]];
    EXPECT_EQ(st.bold, c.probe.bold) << c.input;
    EXPECT_EQ(st.italic, c.probe.italic) << c.input;
    EXPECT_EQ(st.size, c.probe.size) << c.input;
    EXPECT_NEAR(st.color.r, c.probe.color.r, 1e-6) << c.input;
    EXPECT_NEAR(st.color.g, c.probe.color.g, 1e-6) << c.input;
    EXPECT_NEAR(st.color.b, c.probe.color.b, 1e-6) << c.input;
    EXPECT_NEAR(st.color.a, c.probe.color.a, 1e-6) << c.input;
  }
}

TEST(RichTextTest, NestingPastTheDepthShowsAsText) {
  std::string text;
  // The loop includes kMaxDepth itself and so writes one tag more than may be nested. That last
  // one stays as three visible characters.
  for (std::size_t i = 0; i <= kMaxDepth; ++i) text += "<i>";
  text += "x";
  StyledText out;
  ParseStyledText(text, true, TextStyle{}, out);
  ASSERT_EQ(out.characters.size(), 4u);  // the last "<i>" and the x
  EXPECT_EQ(out.characters[0], U'<');
  // The x still carries the italic of the accepted tags; the rejected one does not cancel them.
  EXPECT_TRUE(out.styles[out.styleOf[3]].italic);
}

TEST_F(TextLayoutTest, TaggedGlyphsAreDrawnInTheirStyle) {
  TextLayoutSettings s = Settings(1000, 300);
  s.color = Color(1, 1, 1, 1);
  ASSERT_TRUE(layouter.Build("l<b>l</b><i>l</i><size=40>l</size><color=#00FF00>l</color>", s));
  const TextLayout& l = layouter.layout();
  ASSERT_EQ(l.quadCount(), 5);
  const Box plain = QuadBox(l, 0), bold = QuadBox(l, 1), italic = QuadBox(l, 2), big = QuadBox(l, 3);
  const float pw = plain.right - plain.left;
  EXPECT_GT(bold.right - bold.left, pw);                    // emboldened
  // The slant widens the box by a share of the glyph's height, and a tenth of about 14 pixels is
  // the least that counts as slanted.
  EXPECT_GT(italic.right - italic.left, pw + 0.1f * 14);    // sheared over its height
  // Size 40 against 20 should double the height. The margin covers boxes being rounded to whole
  // pixels.
  EXPECT_NEAR((big.top - big.bottom) / (plain.top - plain.bottom), 2.0f, 0.15f);
  EXPECT_EQ(l.vertices[0].color, Color(1, 1, 1, 1));
  // Vertex 16 is the first of quad 4, the coloured letter.
  EXPECT_EQ(l.vertices[16].color, Color(0, 1, 0, 1));
  // The larger character makes the line taller.
  EXPECT_NEAR(l.lines[0].height, Font::Default()->Metrics(40).ascent + Font::Default()->Metrics(40).descent, 0.01f);
  for (int q = 0; q < 5; ++q) ExpectQuadCoversGlyph(l, Font::Default()->atlas(), q);
}

// ---------------------------------------------------------------- fonts

TEST_F(TextLayoutTest, EachCharacterFallsBackToTheFirstFontThatHasIt) {
  // With the first family alone, the Han and the Hangul character have no font left to fall back
  // to, hence two missing glyphs.
  auto latinOnly = std::make_shared<Font>(std::vector<FontFamilyFiles>{Font::DefaultFamilies()[0]});
  struct Case {
    std::shared_ptr<Font> font;
    int missing;
  } cases[] = {{Font::Default(), 0}, {latinOnly, 2}};
  for (const Case& c : cases) {
    TextLayoutSettings s = Settings();
    s.font = c.font;
    ASSERT_TRUE(layouter.Build("Ab中한", s));
    const TextLayout& l = layouter.layout();
    EXPECT_EQ(l.missingGlyphs, c.missing);
    ASSERT_EQ(l.quadCount(), 4);  // the missing ones draw their box
    // The uvs refer to the atlas of the font that was laid out, so the case's own font is asked
    // and not the default one.
    for (int q = 0; q < 4; ++q) ExpectQuadCoversGlyph(l, c.font->atlas(), q);
    for (int q = 1; q < 4; ++q) EXPECT_GT(QuadBox(l, q).left, QuadBox(l, q - 1).left);
  }
  Font& font = *Font::Default();
  // The result is the position of the first family in the list that has the character, or -1 when
  // none does.
  EXPECT_EQ(font.FamilyFor(U'A', false), 0);
  EXPECT_EQ(font.FamilyFor(U'中', false), 1);
  EXPECT_EQ(font.FamilyFor(U'한', true), 1);
  EXPECT_EQ(font.FamilyFor(U'カ', false), 1);
  EXPECT_EQ(font.FamilyFor(0xE000, false), -1);  // private use: nobody
  // Han and Hangul at 20 px are about 20 px boxes on the same baseline as the Latin letters.
  ASSERT_TRUE(layouter.Build("Ab中한", Settings()));
  const Box han = QuadBox(layouter.layout(), 2), latin = QuadBox(layouter.layout(), 0);
  EXPECT_NEAR(han.top - han.bottom, 18, 3);
  EXPECT_NEAR(han.bottom, latin.bottom, 3);
}

TEST_F(TextLayoutTest, IllFormedUtf8BecomesReplacementCharacters) {
  struct Case {
    // One replacement stands for a sequence cut short, but for each byte that can never be part of
    // one: E4 B8 becomes one, C0 AF two, and the encoded surrogate ED A0 80 three. The literals
    // are split before "b" because it would otherwise be read as another hex digit.
    const char* text;
    int quads;
  } cases[] = {{"a\xE4\xB8" "b", 3}, {"a\xC0\xAF" "b", 4}, {"\xFF", 1}, {"a\xED\xA0\x80", 4}};
  for (const Case& c : cases) {
    ASSERT_TRUE(layouter.Build(c.text, Settings()));
    EXPECT_EQ(layouter.layout().quadCount(), c.quads) << ::testing::PrintToString(c.text);
    EXPECT_EQ(layouter.layout().missingGlyphs, 0);  // U+FFFD has a glyph
  }
  StyledText out;
  // The parser itself makes the replacement, so the characters it hands on are already valid.
  ParseStyledText("a\xE4\xB8" "b", true, TextStyle{}, out);
  EXPECT_EQ(out.characters, U"a\uFFFDb");
}

TEST(FontFilesTest, UnreadableFontsGiveNoTextAndOneLine) {
  const auto dir = vd::testing::FreshTempDir("fonts");
  const std::string dejavu = Font::DefaultFamilies()[0].regular;
  const std::string full = vd::testing::Slurp(dejavu);
  // Makes sure that the 2000 bytes kept for the cut file really are a part of the font and not all
  // of it.
  ASSERT_GT(full.size(), 10000u);
  vd::testing::Put(dir / "garbage.ttf", std::string(4096, '\x5A'));
  vd::testing::Put(dir / "empty.ttf", "");
  vd::testing::Put(dir / "cut.ttf", full.substr(0, 2000));
  struct Case {
    std::string file;
    const char* line;  // empty: the face reads
  } cases[] = {
      {(dir / "missing.ttf").string(), "missing"},
      {(dir / "garbage.ttf").string(), "not a font"},
      {(dir / "empty.ttf").string(), "not a font"},
      {(dir / "cut.ttf").string(), "not a font"},
      {dir.string(), "not a file"},
  };
  for (const Case& c : cases) {
    // A new capture per case starts the counts from nothing, so "once" means once for this file.
    ScopedLogCapture log;
    auto font = std::make_shared<Font>(std::vector<FontFamilyFiles>{{c.file}});
    EXPECT_TRUE(font->empty()) << c.file;
    EXPECT_EQ(vd::testing::LoggedTimes(*log, "[Font] cannot read font file"), 1u) << c.file;
    EXPECT_TRUE(log->Contains(c.line)) << c.file;
    TextLayouter layouter;
    TextLayoutSettings s;
    s.font = font;
    s.rect = Rect(0, 0, 100, 100);
    // A font without faces is not a reason to refuse: Build succeeds and leaves an empty layout.
    EXPECT_TRUE(layouter.Build("text", s));
    EXPECT_EQ(layouter.layout().quadCount(), 0);
    EXPECT_EQ(layouter.layout().lineCount(), 0);
    EXPECT_EQ(log->Texts(LogLevel::Error).size(), 1u) << c.file;  // laying out adds no line
  }
  // A missing family is skipped, a missing bold face is emboldened; the rest draws.
  ScopedLogCapture log;
  // Two files fail here, one in each family, so two lines are logged. The first family drops out,
  // which makes the readable one number 0 for FamilyFor below.
  Font font({{(dir / "missing.ttf").string()}, {dejavu, 0, (dir / "nobold.ttf").string()}});
  EXPECT_EQ(font.familyCount(), 1);
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "[Font] cannot read font file"), 2u);
  EXPECT_EQ(font.FamilyFor(U'A', true), 0);
  std::filesystem::remove_all(dir);
}

TEST_F(TextLayoutTest, CapsAreCheckedBeforeLayingOut) {
  // The limits are tried at their last allowed value and one past it. A refusal is reported by
  // Build's result and one logged line.
  struct Case {
    std::size_t bytes;
    int size;
    float width;
    bool built;
    const char* line;
  } cases[] = {
      {TextLayouter::kMaxTextBytes, 14, 400, true, nullptr},
      {TextLayouter::kMaxTextBytes + 1, 14, 400, false, "[Text] text over the cap"},
      {10, kMaxFontSize, 400, true, nullptr},
      {10, kMaxFontSize + 1, 400, false, "[Text] font size outside"},
      {10, 0, 400, false, "[Text] font size outside"},
      {10, -5, 400, false, "[Text] font size outside"},
      {10, 14, NAN, false, "[Text] a rectangle that is not finite"},
      {10, 14, INFINITY, false, "[Text] a rectangle that is not finite"},
  };
  for (const Case& c : cases) {
    ScopedLogCapture log;
    TextLayoutSettings s = Settings(c.width, 300, c.size);
    s.verticalFit = VerticalFit::Truncate;
    EXPECT_EQ(layouter.Build(std::string(c.bytes, 'a'), s), c.built) << c.bytes << " " << c.size;
    if (c.line) {
      EXPECT_EQ(vd::testing::LoggedTimes(*log, c.line), 1u);
      // The layouter is reused, so a refused build must also clear what the case before it laid
      // out.
      EXPECT_EQ(layouter.layout().quadCount(), 0);
      EXPECT_EQ(layouter.layout().preferredWidth, 0);
    } else {
      EXPECT_TRUE(log->Texts(LogLevel::Warning).empty());
      EXPECT_GT(layouter.layout().quadCount(), 0);
    }
  }
}

// ---------------------------------------------------------------- the atlas

TEST(GlyphAtlasTest, GrowingKeepsPixelsAndChangesTheStamps) {
  GlyphAtlas atlas;
  const std::vector<uint8_t> ink(100 * 100, 0x7F);
  std::vector<RectInt> placed;
  // Two counters are watched: the version moves whenever something is placed and written, while
  // the stamp tells that uvs handed out earlier no longer fit.
  uint64_t version = atlas.version(), stamp = atlas.uvStamp();
  for (int i = 0; i < 12; ++i) {
    auto r = atlas.Place(100, 100);
    ASSERT_TRUE(r);
    // The last argument is the length of a source row, here the same as the glyph's width.
    atlas.Write(*r, ink.data(), 100);
    EXPECT_NE(atlas.version(), version);
    version = atlas.version();
    placed.push_back(*r);
  }
  EXPECT_NE(atlas.uvStamp(), stamp);  // 12 boxes of 101 × 101 need more than 256 × 256
  EXPECT_GE(atlas.width() * atlas.height(), 12 * 101 * 101);
  EXPECT_EQ(atlas.bytes(), std::size_t(atlas.width()) * atlas.height());
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const RectInt& a = placed[i];
    // The first and last pixel of a box are looked up with the present width. Growing changes
    // where a row begins in the buffer, so a plain copy of the old bytes would put them in the
    // wrong place.
    EXPECT_EQ(atlas.pixels()[std::size_t(a.y) * atlas.width() + a.x], 0x7F);
    EXPECT_EQ(atlas.pixels()[std::size_t(a.y + 99) * atlas.width() + a.x + 99], 0x7F);
    for (std::size_t j = 0; j < i; ++j) {
      const RectInt& b = placed[j];
      // The added 1 demands a free pixel between boxes: one ending at x = 100 lets the next start
      // at 101, not at 100.
      const bool apart = a.x >= b.xMax() + 1 || b.x >= a.xMax() + 1 || a.y >= b.yMax() + 1 || b.y >= a.yMax() + 1;
      EXPECT_TRUE(apart) << i << " overlaps " << j;
    }
  }
  // With its gap pixel a box as wide as the largest atlas no longer fits, and Place answers with
  // nothing.
  EXPECT_FALSE(atlas.Place(GlyphAtlas::kMaxSize, 1));
  stamp = atlas.uvStamp();
  atlas.Clear();
  // Clearing makes earlier uvs invalid just as growing does, so it has to change the stamp too,
  // and the atlas returns to its first size.
  EXPECT_NE(atlas.uvStamp(), stamp);
  EXPECT_EQ(atlas.width(), GlyphAtlas::kInitialSize);
}

TEST_F(TextLayoutTest, AFullAtlasIsClearedAndTheLayoutMadeAgain) {
  // Distinct Han characters at the largest size: a few hundred fill a 4096 × 4096 atlas.
  auto font = std::make_shared<Font>(Font::DefaultFamilies());
  auto text = [](char32_t from, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) utf8::Append(s, from + char32_t(i));
    return s;
  };
  TextLayoutSettings s = Settings(100000, 100000, kMaxFontSize);
  s.font = font;
  s.horizontalFit = HorizontalFit::Overflow;
  // The three texts start at 4E00, 5000 and 6000 and are too short to reach one another, so no
  // glyph can be reused from an earlier build.
  ASSERT_TRUE(layouter.Build(text(0x4E00, 200), s));
  const uint64_t firstStamp = layouter.layout().atlasUvStamp;
  EXPECT_EQ(layouter.layout().quadCount(), 200);
  {
    ScopedLogCapture log;
    ASSERT_TRUE(layouter.Build(text(0x5000, 200), s));  // does not fit beside the first 200
    EXPECT_TRUE(log->Texts(LogLevel::Warning).empty());
  }
  const TextLayout& l = layouter.layout();
  EXPECT_NE(l.atlasUvStamp, firstStamp);
  // A layout is drawable only while its stamp equals the atlas's. After the clearing, the layout
  // made again must carry the new one.
  EXPECT_EQ(l.atlasUvStamp, font->atlas().uvStamp());
  ASSERT_EQ(l.quadCount(), 200);
  for (int q = 0; q < 200; q += 7) ExpectQuadCoversGlyph(l, font->atlas(), q);
  // More than the largest atlas holds: one line, nothing drawn from pixels that are gone.
  ScopedLogCapture log;
  // Clearing cannot help when a single text needs more than the atlas holds. Build still returns
  // true, but the layout has no quads.
  ASSERT_TRUE(layouter.Build(text(0x6000, 600), s));
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "[Font] glyph atlas is full"), 1u);
  EXPECT_EQ(layouter.layout().quadCount(), 0);
}

}  // namespace
}  // namespace vd::text

namespace vd::text {
namespace {

// With unitQuads, quad i stands for UTF-16 unit i of the source: the units that draw keep the
// quads of the plain layout, in order; the others have zero area at the pen, between their
// neighbours.
TEST_F(TextLayoutTest, UnitQuadsGiveEveryUtf16UnitOfTheSourceAQuad) {
  // The length of draws is also the number of UTF-16 units expected, so a character outside the
  // basic plane takes two places in it.
  struct Case {
    const char* text;
    const char* draws;  // per UTF-16 unit: x draws, . draws nothing, ? either
    float height = 300;
  };
  const Case cases[] = {
      {"Ab c", "xx.x"},
      {"a\nb", "x.x"},
      {"<b>H</b>i", "...x....x"},
      {"<color=red>A</color>", "...........x........"},
      {"<x>A", "xxxx"},  // not a tag: drawn as text
      {"A\xF0\xA0\x80\x80" "B", "x?.x"},  // U+20000 is two units
      {"\xFF" "A", "?x"},  // a bad byte is one replacement character
      {"A\nB", "x..", 30},  // the second line does not fit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextLayoutSettings s = Settings(400, c.height);
    ASSERT_TRUE(layouter.Build(c.text, s));
    // A copy, because the second build below replaces the layouter's vertices.
    const std::vector<TextVertex> plain = layouter.layout().vertices;
    s.unitQuads = true;
    ASSERT_TRUE(layouter.Build(c.text, s));
    const TextLayout& l = layouter.layout();
    ASSERT_EQ(l.vertices.size(), std::strlen(c.draws) * 4);
    // Steps through the plain quads only when a unit draws, so both layouts are compared in the
    // same order.
    std::size_t next = 0;  // the next quad of the plain layout
    float lastPen = -1e9f;
    for (std::size_t q = 0; q < std::strlen(c.draws); ++q) {
      SCOPED_TRACE(q);
      const Box b = QuadBox(l, int(q));
      // A unit that shows nothing still has a quad, but one without width and height.
      const bool drawn = b.right > b.left && b.top > b.bottom;
      if (c.draws[q] != '?') EXPECT_EQ(drawn, c.draws[q] == 'x');
      if (drawn) {
        // Stops here if more units draw than the plain layout has quads, before the comparison
        // below would read past its end.
        ASSERT_LT(next, plain.size() / 4);
        for (int k = 0; k < 4; ++k) {
          EXPECT_EQ(l.vertices[q * 4 + k].position, plain[next * 4 + k].position);
          EXPECT_EQ(l.vertices[q * 4 + k].uv, plain[next * 4 + k].uv);
        }
        ++next;
        lastPen = b.left - 3;  // a glyph may start a little left of its pen
      } else {
        // The box has shrunk to a point, and with alpha 0 as well it leaves no mark. Its place
        // still matters, as it must not lie before the last drawn glyph.
        EXPECT_EQ(b.left, b.right);
        EXPECT_EQ(b.top, b.bottom);
        EXPECT_GE(b.left, lastPen) << "at the pen, not before the glyph before it";
        EXPECT_EQ(l.vertices[q * 4].color.a, 0.0f);
      }
    }
    // The loop shows that drawn units match plain quads; this shows that no plain quad was left
    // without a unit.
    EXPECT_EQ(next, plain.size() / 4) << "every drawn quad has its unit";
  }
}

}  // namespace
}  // namespace vd::text

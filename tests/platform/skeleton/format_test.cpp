// The skeleton description and atlas text: round trips, scale, the uv rule, and malformed input
// refused with one line and no data.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "platform/core/log.h"
#include "platform/skeleton/atlas.h"
#include "platform/skeleton/skeleton_data.h"
#include "tests/platform/skeleton/fixture.h"

namespace vd::skel {
namespace {

using nlohmann::json;
using testing::kHeroAtlas;
using testing::kHeroDescription;

// Catches the errors logged during its lifetime. The constructor and destructor add and remove the
// same sink, so an object made inside a loop starts with no lines and leaves nothing registered
// behind.
struct LogCapture {
  std::shared_ptr<CaptureSink> sink = std::make_shared<CaptureSink>();
  LogCapture() { Log::AddSink(sink); }
  ~LogCapture() { Log::RemoveSink(sink); }
  std::vector<std::string> Lines() {
    // Flushed first, so that lines logged just before are in the sink when it is read.
    Log::Flush();
    return sink->Texts(LogLevel::Error);
  }
};

TEST(SkeletonDescription, ReadsEveryPart) {
  auto data = ParseSkeletonDescription(kHeroDescription, "hero");
  ASSERT_TRUE(data);
  ASSERT_EQ(data->bones.size(), 4u);
  // Names become indices while reading: lower's parent is bone 1, upper. The same holds for the IK
  // bones and target below.
  EXPECT_EQ(data->bones[2].parent, 1);
  EXPECT_EQ(data->bones[3].parent, 0);
  ASSERT_EQ(data->slots.size(), 3u);
  // The tint is RRGGBBAA in hex, so FF8000FF gives 255, 128, 0 and 255, each divided by 255.
  EXPECT_EQ(data->slots[0].color, Color(1, 128 / 255.0f, 0, 1));
  EXPECT_EQ(data->slots[1].blendMode, BlendMode::Additive);
  EXPECT_EQ(data->slots[2].blendMode, BlendMode::Screen);
  // A slot without an attachment in the description has no name at all, which is different from an
  // empty name.
  EXPECT_FALSE(data->slots[2].attachmentName.has_value());
  ASSERT_EQ(data->ikConstraints.size(), 1u);
  EXPECT_EQ(data->ikConstraints[0].bones, (std::vector<int>{1, 2}));
  EXPECT_EQ(data->ikConstraints[0].target, 3);

  auto arm = std::dynamic_pointer_cast<MeshAttachment>(data->defaultSkin->GetAttachment(1, "arm"));
  ASSERT_TRUE(arm);
  EXPECT_EQ(arm->geometry->vertexCount, 3);
  // Reading splits the interleaved vertex list. This half keeps the bone count and bone indices:
  // one bone (1), two bones (1 and 2), one bone (1). The x, y and weight triples go to the
  // vertices list.
  EXPECT_EQ(arm->geometry->bones, (std::vector<int>{1, 1, 2, 1, 2, 1, 1}));
  auto linked = std::dynamic_pointer_cast<MeshAttachment>(data->FindSkin("armoured")->GetAttachment(1, "arm"));
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->Type(), AttachmentType::LinkedMesh);
  EXPECT_EQ(linked->parentMesh, arm);
  // The same pointer, not an equal copy: a linked mesh shares its parent's geometry.
  EXPECT_EQ(linked->geometry, arm->geometry);

  auto wave = data->FindClip("wave");
  ASSERT_TRUE(wave);
  // A clip's duration comes from its latest key, 1 for wave and 2 for raise.
  EXPECT_FLOAT_EQ(wave->duration, 1);
  EXPECT_FLOAT_EQ(data->FindClip("raise")->duration, 2);
  const Channel& events = wave->channels[2];
  ASSERT_EQ(events.keys.size(), 3u);
  // An event key that gives no values of its own takes those declared for the event, 3 and "left".
  // The second key overrides the string alone.
  EXPECT_EQ(events.keys[0].intValue, 3);
  EXPECT_EQ(events.keys[0].stringValue, "left");
  EXPECT_EQ(events.keys[1].stringValue, "right");
  const Channel& scale = data->FindClip("raise")->channels[1];
  // Four numbers in place of a curve name mean a Bezier curve; they are its two control points as
  // x1, y1, x2, y2, so index 2 is the second x.
  EXPECT_EQ(scale.keys[0].curve, CurveType::Bezier);
  EXPECT_FLOAT_EQ(scale.keys[0].bezier[2], 0.58f);
  // Slot names are turned into slot indices: glow is 2, arm is 1, body is 0.
  EXPECT_EQ(data->FindClip("raise")->channels[4].keys[0].drawOrder, (std::vector<int>{2, 1, 0}));
}

TEST(SkeletonDescription, WrittenTextReadsBackTheSame) {
  auto first = ParseSkeletonDescription(kHeroDescription, "hero");
  ASSERT_TRUE(first);
  // The written text is compared with a second writing and not with the fixture, whose layout and
  // left-out defaults the writer need not repeat.
  const std::string text = WriteSkeletonDescription(*first);
  auto second = ParseSkeletonDescription(text, "hero again");
  ASSERT_TRUE(second) << text;
  EXPECT_EQ(WriteSkeletonDescription(*second), text);
  // A key that hides the attachment must survive as "no attachment"; were it dropped, the spark
  // would stay visible after the round trip.
  EXPECT_EQ(second->FindClip("raise")->channels[2].keys[1].attachment, std::nullopt);
  // The link is kept too, and not flattened into a mesh of its own.
  EXPECT_EQ(second->FindSkin("armoured")->GetAttachment(1, "arm")->Type(), AttachmentType::LinkedMesh);
}

TEST(SkeletonDescription, ScaleMultipliesPositionsOnly) {
  auto data = ParseSkeletonDescription(kHeroDescription, "hero", 0.5f);
  ASSERT_TRUE(data);
  EXPECT_FLOAT_EQ(data->bones[2].x, 5);
  EXPECT_FLOAT_EQ(data->bones[2].length, 5);
  EXPECT_FLOAT_EQ(data->bones[3].y, 5);
  auto body = std::static_pointer_cast<RegionAttachment>(data->defaultSkin->GetAttachment(0, "body"));
  EXPECT_FLOAT_EQ(body->width, 10);
  auto arm = std::static_pointer_cast<MeshAttachment>(data->defaultSkin->GetAttachment(1, "arm"));
  // The first weighted vertex is (0, 2) with weight 1, so at scale 0.5 its y is 1.
  EXPECT_FLOAT_EQ(arm->geometry->vertices[1], 1);  // y of the first weighted vertex
  EXPECT_FLOAT_EQ(arm->geometry->vertices[2], 1);  // its weight is not scaled
  auto wave = data->FindClip("wave");
  EXPECT_FLOAT_EQ(wave->channels[0].keys[1].value[0], 90);  // angles are not scaled
  // The position key's x of 4 is halved, as positions in clips must match the scaled bones they
  // move.
  EXPECT_FLOAT_EQ(wave->channels[1].keys[1].value[0], 2);
  // Written back, the description is in source pixels again.
  auto again = ParseSkeletonDescription(WriteSkeletonDescription(*data), "hero", 1);
  ASSERT_TRUE(again);
  // The writer undoes the scale of 0.5, so 5 is written as 10 and reading at scale 1 gives 10.
  EXPECT_FLOAT_EQ(again->bones[2].x, 10);
}

// One way to break a valid description: the edit to make, and a part of the message it must lead
// to.
struct Malformed {
  const char* name;
  std::function<void(json&)> change;
  const char* problem;
};

TEST(SkeletonDescription, MalformedIsRefusedWithOneLine) {
  // Each edit breaks one rule of an otherwise valid description, so the message can be pinned to
  // it. Some sit right on the edge: equal key times are refused as well as falling ones, index 3
  // is the first one past three vertices, and 1e300 is a valid JSON number that does not fit a
  // float.
  const Malformed cases[] = {
      {"wrong format", [](json& j) { j["format"] = "other"; }, "\"format\" is not \"vd-skeleton\""},
      {"wrong version", [](json& j) { j["version"] = 2; }, "\"version\" is not 1"},
      {"no bones", [](json& j) { j["bones"] = json::array(); }, "bones is empty"},
      {"child before parent", [](json& j) { std::swap(j["bones"][1], j["bones"][2]); }, "is not an earlier bone"},
      {"second root", [](json& j) { j["bones"][3].erase("parent"); }, "has no parent"},
      {"duplicate bone", [](json& j) { j["bones"][3]["name"] = "lower"; }, "bone lower appears twice"},
      {"bad number", [](json& j) { j["bones"][1]["x"] = "ten"; }, "bone upper x is not a number"},
      {"huge number", [](json& j) { j["bones"][1]["x"] = 1e300; }, "is not a finite number"},
      {"slot on unknown bone", [](json& j) { j["slots"][0]["bone"] = "tail"; }, "slot body: unknown bone tail"},
      {"bad tint", [](json& j) { j["slots"][0]["tint"] = "FF80"; }, "slot body tint is not RRGGBBAA"},
      {"bad blend", [](json& j) { j["slots"][1]["blend"] = "darken"; }, "unknown blend darken"},
      {"ik of unrelated bones", [](json& j) { j["ik"][0]["bones"] = {"upper", "hand"}; }, "is not a child of the first"},
      {"ik of three bones", [](json& j) { j["ik"][0]["bones"] = {"root", "upper", "lower"}; }, "holds more than 2"},
      {"ik target below", [](json& j) { j["ik"][0]["target"] = "lower"; }, "target hangs below"},
      {"ik bend zero", [](json& j) { j["ik"][0]["bend"] = 0; }, "bend is not 1 or -1"},
      {"no default skin", [](json& j) { j["skins"][0]["name"] = "plain"; }, "no skin \"default\""},
      {"skin of unknown slot", [](json& j) { j["skins"][0]["attachments"]["tail"] = json::object(); }, "unknown slot tail"},
      {"setup attachment missing", [](json& j) { j["slots"][0]["attachment"] = "cape"; }, "setup attachment cape"},
      {"triangle index out of range", [](json& j) { j["skins"][0]["attachments"]["arm"]["arm"]["triangles"][2] = 3; },
       "triangle index is out of range"},
      {"triangles not whole", [](json& j) { j["skins"][0]["attachments"]["arm"]["arm"]["triangles"].push_back(0); },
       "not a multiple of three"},
      {"odd uv count", [](json& j) { j["skins"][0]["attachments"]["arm"]["arm"]["uvs"].push_back(0); },
       "uvs do not make three or more vertices"},
      {"weighted bone out of range", [](json& j) { j["skins"][0]["attachments"]["arm"]["arm"]["vertices"][1] = 9; },
       "bone index is out of range"},
      {"weighted vertices cut short", [](json& j) { j["skins"][0]["attachments"]["arm"]["arm"]["vertices"].erase(18); },
       "end inside a vertex"},
      {"plain vertices short",
       [](json& j) {
         // Without the weighted flag the list is read as plain x and y pairs. The uvs still
         // describe three vertices, which need six numbers, and four are given.
         auto& m = j["skins"][0]["attachments"]["arm"]["arm"];
         m.erase("weighted");
         m["vertices"] = {0, 0, 1, 0};
       },
       "vertices do not match its uvs"},
      {"linked to unknown parent", [](json& j) { j["skins"][1]["attachments"]["arm"]["arm"]["parent"] = "leg"; },
       "parent leg is not a mesh"},
      {"unknown attachment type", [](json& j) { j["skins"][0]["attachments"]["glow"]["spark"]["type"] = "path"; },
       "unknown type path"},
      {"keys out of order", [](json& j) { j["clips"][0]["channels"][0]["keys"][1]["time"] = 0; }, "is not later"},
      {"negative time", [](json& j) { j["clips"][0]["channels"][0]["keys"][0]["time"] = -1; }, "time is negative"},
      {"channel of unknown bone", [](json& j) { j["clips"][0]["channels"][0]["name"] = "tail"; }, "unknown bone tail"},
      {"bone with slot property", [](json& j) { j["clips"][0]["channels"][0]["property"] = "tint"; }, "has no property tint"},
      {"bezier x outside", [](json& j) { j["clips"][1]["channels"][1]["keys"][0]["curve"] = {1.5, 0, 0.5, 1}; },
       "curve x is outside 0..1"},
      {"three-number curve", [](json& j) { j["clips"][1]["channels"][1]["keys"][0]["curve"] = {0.5, 0, 0.5}; },
       "curve is not linear, stepped or four numbers"},
      {"unknown event", [](json& j) { j["clips"][0]["channels"][2]["keys"][0]["value"] = "jump"; }, "unknown event jump"},
      {"draw order missing a slot", [](json& j) { j["clips"][1]["channels"][4]["keys"][0]["value"] = {"glow", "arm"}; },
       "does not list every slot"},
      {"draw order twice", [](json& j) { j["clips"][1]["channels"][4]["keys"][0]["value"] = {"glow", "arm", "arm"}; },
       "slot arm appears twice"},
      {"duplicate clip", [](json& j) { j["clips"][1]["name"] = "wave"; }, "clip wave appears twice"},
      {"empty channel", [](json& j) { j["clips"][0]["channels"][0]["keys"] = json::array(); }, "has no keys"},
  };
  // Parsed once and copied for each case, so that one case's damage does not reach the next.
  const json base = json::parse(kHeroDescription);
  for (const auto& c : cases) {
    json j = base;
    c.change(j);
    // Made after the edit and just before the parse, so the lines counted come from this parse.
    LogCapture log;
    EXPECT_EQ(ParseSkeletonDescription(j.dump(), "hero.json"), nullptr) << c.name;
    auto lines = log.Lines();
    // Exactly one line: reading stops at the first problem and does not report what follows from
    // it. The assertion also guards the uses of lines[0] below.
    ASSERT_EQ(lines.size(), 1u) << c.name;
    // rfind with position 0 can match at the very start and nowhere else, so this tests for the
    // prefix, including the name passed to the parser.
    EXPECT_EQ(lines[0].rfind("[Skeleton] skeleton hero.json: ", 0), 0u) << c.name << ": " << lines[0];
    EXPECT_NE(lines[0].find(c.problem), std::string::npos) << c.name << ": " << lines[0];
    // The checker must refuse the same text, returning the problem to its caller.
    EXPECT_NE(CheckSkeletonDescription(j.dump()), std::nullopt) << c.name;
  }
}

TEST(SkeletonDescription, CapsAndNonJsonAreRefused) {
  // The brackets balance, so the second text is valid JSON and is refused for its depth. The third
  // is nothing but spaces, which is not JSON either; the answer "larger than" shows that the size
  // is judged first.
  const struct {
    const char* name;
    std::string text;
    const char* problem;
  } cases[] = {
      {"not json", "{\"format\": ", "is not JSON"},
      {"too deep", std::string(100, '[') + std::string(100, ']'), "nested too deep"},
      {"too large", std::string(SkeletonData::kMaxDescriptionBytes + 1, ' '), "larger than"},
  };
  for (const auto& c : cases) {
    auto problem = CheckSkeletonDescription(c.text);
    // Stops the test when there is no problem text, since the next line reads it.
    ASSERT_TRUE(problem) << c.name;
    EXPECT_NE(problem->find(c.problem), std::string::npos) << c.name << ": " << *problem;
  }
  json j = json::parse(kHeroDescription);
  j["bones"] = json::array();
  j["bones"].push_back({{"name", "root"}});
  // The root plus kMaxBones children is one bone over the cap. The slots still name bones that are
  // gone from this description, but the bone count is what gets reported.
  for (std::size_t i = 1; i <= SkeletonData::kMaxBones; ++i)
    j["bones"].push_back({{"name", "b" + std::to_string(i)}, {"parent", "root"}});
  auto problem = CheckSkeletonDescription(j.dump());
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("holds more than 512"), std::string::npos) << *problem;
}

TEST(SkeletonDescription, RegionsComeFromTheAtlases) {
  auto atlas = ParseAtlasText(kHeroAtlas, "hero.atlas");
  ASSERT_TRUE(atlas);
  // The list may hold a null atlas beside a real one. The refusal comes from the spark, and the
  // parse gives no data at all, even though body and arm would be found.
  auto data = ParseSkeletonDescription(kHeroDescription, "hero", 1, {nullptr, atlas});
  // "spark" has no region in the atlas.
  EXPECT_EQ(data, nullptr);
  json j = json::parse(kHeroDescription);
  // Pointing the spark at a region that exists is the one change needed to make the same text
  // load.
  j["skins"][0]["attachments"]["glow"]["spark"]["region"] = "body";
  // Made after the refused parse above, so that its error line is not counted here.
  LogCapture log;
  data = ParseSkeletonDescription(j.dump(), "hero", 1, {atlas});
  ASSERT_TRUE(data);
  EXPECT_TRUE(log.Lines().empty());
  auto arm = std::static_pointer_cast<MeshAttachment>(data->defaultSkin->GetAttachment(1, "arm"));
  EXPECT_EQ(arm->region, atlas->FindRegion("arm"));
  // The arm is stored turned: the picture's top-left (0, 0) is the place's top-right corner.
  EXPECT_FLOAT_EQ(arm->uvs[0], 24 / 64.0f);
  // The arm is stored at x 20, y 0, and turned it is 4 wide, so its right edge is (20 + 4) / 64
  // and its top edge is v 1.
  EXPECT_FLOAT_EQ(arm->uvs[1], 1);
  // (1, 1), the picture's bottom-right, is the place's bottom-left.
  EXPECT_FLOAT_EQ(arm->uvs[4], 20 / 64.0f);
  // Turned, it is 10 high: 1 - 10 / 32 = 22 / 32. Uvs 4 and 5 belong to the third vertex.
  EXPECT_FLOAT_EQ(arm->uvs[5], 22 / 32.0f);
}

TEST(AtlasText, ReadsPagesRegionsAndTheUvRule) {
  auto atlas = ParseAtlasText(kHeroAtlas, "hero.atlas");
  ASSERT_TRUE(atlas);
  ASSERT_EQ(atlas->Pages().size(), 1u);
  const AtlasPage& page = *atlas->Pages()[0];
  // The path is the rest of the page line, so it may contain spaces.
  EXPECT_EQ(page.texturePath, "pictures/hero page.png");
  EXPECT_EQ(page.width, 64);
  EXPECT_EQ(page.minFilter, PageFilter::Bilinear);
  auto body = atlas->FindRegion("body");
  ASSERT_TRUE(body);
  EXPECT_EQ(body->page, atlas->Pages()[0]);
  // t counts from the texture's bottom row; the region starts at the picture's top row.
  EXPECT_FLOAT_EQ(body->u, 0);
  EXPECT_FLOAT_EQ(body->u2, 20 / 64.0f);
  EXPECT_FLOAT_EQ(body->v, 1);
  // 10 rows down from the top of a page 32 high: 1 - 10 / 32. The packed size is used here; the
  // original 24 x 12 does not affect the uvs.
  EXPECT_FLOAT_EQ(body->v2, 22 / 32.0f);
  EXPECT_FLOAT_EQ(body->offsetX, 2);
  EXPECT_EQ(body->originalWidth, 24);
  auto arm = atlas->FindRegion("arm");
  ASSERT_TRUE(arm);
  EXPECT_TRUE(arm->rotate);
  // Without the swap of width and height this would be 30 / 64.
  EXPECT_FLOAT_EQ(arm->u2, 24 / 64.0f);  // turned: 4 pixels wide in the page
  EXPECT_FLOAT_EQ(arm->v2, 22 / 32.0f);
  ASSERT_TRUE(arm->splits);
  EXPECT_EQ((*arm->pads)[1], 1);
  // An unknown region name gives null and is left to the caller to handle.
  EXPECT_EQ(atlas->FindRegion("leg"), nullptr);
  // Compared character for character, which also covers fields not checked above, such as the
  // splits and the region index.
  EXPECT_EQ(WriteAtlasText(*atlas), kHeroAtlas);
}

TEST(AtlasText, MalformedIsRefusedWithOneLine) {
  // Two cases need their numbers. The turned region is 1 x 5 at x 4: unturned it ends at 5 and
  // fits a page of 8, but turned it is 5 wide and ends at 9. In "offset beyond original" the
  // packed 2 wide picture starts at offset 2 and ends at 4, past the original width of 3.
  const struct {
    const char* name;
    std::string text;
    // A part of the expected message. Where it includes a line number, the count starts at 1 with
    // the header.
    const char* problem;
  } cases[] = {
      {"empty", "", "header"},
      {"no header", "page p 8 8 point clamp p.png\n", "line 1: the header"},
      {"other version", "vd-atlas 2\n", "unknown atlas version 2"},
      {"unknown record", "vd-atlas 1\nsprite a\n", "line 2: unknown record sprite"},
      {"page too short", "vd-atlas 1\npage p 8 8 point\n", "a page needs"},
      {"texture path of carriage returns", "vd-atlas 1\npage p 8 8 point clamp \r\r \n", "a page needs"},
      {"page size zero", "vd-atlas 1\npage p 0 8 point clamp p.png\n", "bad size"},
      {"page size huge", "vd-atlas 1\npage p 8 99999 point clamp p.png\n", "bad size"},
      {"page twice", "vd-atlas 1\npage p 8 8 point clamp a.png\npage p 8 8 point clamp b.png\n", "appears twice"},
      {"bad filter", "vd-atlas 1\npage p 8 8 cubic clamp p.png\n", "unknown filter cubic"},
      {"bad wrap", "vd-atlas 1\npage p 8 8 point mirror p.png\n", "unknown wrap mirror"},
      {"region of unknown page", "vd-atlas 1\nregion r q 0 0 1 1 1 1 0 0 0 -1\n", "unknown page q"},
      {"region short", "vd-atlas 1\npage p 8 8 point clamp p.png\nregion r p 0 0 1 1\n", "needs 12 fields"},
      {"region not a number", "vd-atlas 1\npage p 8 8 point clamp p.png\nregion r p 0 0 1x 1 1 1 0 0 0 -1\n", "bad number"},
      {"region outside", "vd-atlas 1\npage p 8 8 point clamp p.png\nregion r p 4 0 5 1 5 1 0 0 0 -1\n", "outside its page"},
      {"turned region outside", "vd-atlas 1\npage p 8 8 point clamp p.png\nregion r p 4 0 1 5 1 5 0 0 90 -1\n",
       "outside its page"},
      {"negative origin", "vd-atlas 1\npage p 8 8 point clamp p.png\nregion r p -1 0 1 1 1 1 0 0 0 -1\n", "outside its page"},
      {"rotation 45", "vd-atlas 1\npage p 8 8 point clamp p.png\nregion r p 0 0 1 1 1 1 0 0 45 -1\n", "rotation"},
      {"offset beyond original", "vd-atlas 1\npage p 8 8 point clamp p.png\nregion r p 0 0 2 2 3 3 2 0 0 -1\n",
       "offsets outside"},
      {"original smaller", "vd-atlas 1\npage p 8 8 point clamp p.png\nregion r p 0 0 2 2 1 2 0 0 0 -1\n", "offsets outside"},
      {"splits short", "vd-atlas 1\npage p 8 8 point clamp p.png\nregion r p 0 0 2 2 2 2 0 0 0 -1 splits 1 1\n",
       "needs four splits"},
      {"pads twice",
       "vd-atlas 1\npage p 8 8 point clamp p.png\nregion r p 0 0 2 2 2 2 0 0 0 -1 pads 0 0 0 0 pads 0 0 0 0\n",
       "pads twice"},
  };
  for (const auto& c : cases) {
    // One capture for each case, so the count below covers a single parse.
    LogCapture log;
    EXPECT_EQ(ParseAtlasText(c.text, "ui.atlas"), nullptr) << c.name;
    auto lines = log.Lines();
    // As with descriptions, a refusal logs one line and returns null. The assertion ends the test
    // before lines[0] could be read from an empty list.
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0].rfind("[Skeleton] atlas ui.atlas: ", 0), 0u) << c.name << ": " << lines[0];
    EXPECT_NE(lines[0].find(c.problem), std::string::npos) << c.name << ": " << lines[0];
  }
}

}  // namespace
}  // namespace vd::skel

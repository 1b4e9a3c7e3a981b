// The tutorial's tables and progress records: rows into sections and actions, the trigger map,
// the preference keys, and the JSON form of the records.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/preferences.h"
#include "tests/support/log_count.h"
#include "tutorial/ftue_data_loader.h"
#include "tutorial/ftue_tags.h"

namespace ZV::FTUE {
namespace {

using vd::testing::LoggedTimes;

// Checks how the tutorial's CSV tables become sections, actions and triggers, and how its progress
// records pass to JSON and back. The fixture swaps the loader's table source for a lookup in an
// in-memory map and notes each path asked for, so tests can check both the results and the number
// of reads. The loader keeps its state statically and holds on to tables it has read, so a table
// must be in the map before its first request, and the loader is reset around each test. The
// record tests need no loader and run without the fixture.
class FtueTables : public ::testing::Test {
 protected:
  void SetUp() override {
    FtueDataLoader::ResetForTests([this](const std::string& path) -> std::optional<std::string> {
      asked.push_back(path);
      auto it = files.find(path);
      // No value means a missing table, which differs from an empty text: the loader then logs
      // that the path was not found.
      if (it == files.end()) return std::nullopt;
      return it->second;
    });
  }
  // The table source captures this fixture's address, so it has to be replaced before the fixture
  // is destroyed.
  void TearDown() override { FtueDataLoader::ResetForTests(); }

  std::map<std::string, std::string> files;
  std::vector<std::string> asked;
  vd::ScopedLogCapture log;
};

TEST_F(FtueTables, ActionRowsReadEveryColumnTolerantlyWhereTheTableIsTolerant) {
  // Cells are counted from 0 with the ID as cell 0. So the record tag is cell 6, the tag action
  // cell 7, the two delays cells 8 and 9, the pre-trigger cell 10 and the jump cell 11, which may
  // be left out.
  struct Case {
    const char* name;
    const char* row;  // after "1,"
    std::string startName, nextName, nextParam;
    int32_t recordTag;
    std::string onTag;
    bool maskInvisible;
    float pre, post;
    std::optional<std::string> preTrigger;  // its Name
    int32_t jump;
    bool shortLine, cellLine;
  } cases[] = {
      {"eleven columns", "talk,p1,,done,p2,3,1,0.5,1.25,", "talk", "", "", 3, "1", true, 0.5f, 1.25f, std::nullopt, 0, false, false},
      {"twelve columns", "talk,p1,,done,p2,2,x,0,0,,4", "talk", "", "", 2, "x", false, 0, 0, std::nullopt, 4, false, false},
      {"column 7 a word", "a,,,b,,0,hole,,,,", "a", "", "", 0, "hole", false, 0, 0, std::nullopt, 0, false, false},
      {"column 7 of 01 parses as 1", "a,,,b,,,01,,,,", "a", "", "", 0, "01", true, 0, 0, std::nullopt, 0, false, false},
      {"quoted JSON triggers", R"(a,,"{""Name"":""Click"",""Param"":""btn""}",b,,,,,,"{""Name"":""HasItem""}",)", "a", "Click", "btn", 0,
       "", false, 0, 0, std::string("HasItem"), 0, false, false},
      {"a comma delay reads 0", R"(a,,,b,,,,"1,5","2,0",,)", "a", "", "", 0, "", false, 0, 0, std::nullopt, 0, false, false},
      {"delays take a dot only", "a,,,b,,,,+1,1e1,,", "a", "", "", 0, "", false, 0, 10, std::nullopt, 0, false, false},
      {"non-finite delays read 0", "a,,,b,,,,inf,nan,,", "a", "", "", 0, "", false, 0, 0, std::nullopt, 0, false, false},
      {"tags and jumps strictly", "a,,,b,,2x,,,,,4.0", "a", "", "", 0, "", false, 0, 0, std::nullopt, 0, false, false},
      {"trigger cells that are not objects", R"(a,,[1],b,,,,,,"""text""",)", "a", "", "", 0, "", false, 0, 0, std::nullopt, 0, false,
       true},
      {"short row reads missing cells empty", "a,p", "a", "", "", 0, "", false, 0, 0, std::nullopt, 0, true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string section = "s" + std::to_string(n++);
    // A table is read once per section name, so each case needs a name of its own (s0, s1 and so
    // on). The ID 1 keeps the row clear of the report on ID order.
    files["Ftue/Data/" + section + ".csv"] = std::string("1,") + c.row + "\n";
    // Without this, lines logged by earlier cases would count towards this one.
    log->Clear();
    const FtueActionList& actions = FtueDataLoader::GetFtueActionData(section);
    ASSERT_EQ(actions.size(), 1u);
    const FtueAction& a = *actions[0];
    EXPECT_EQ(a.ID, 1);
    EXPECT_TRUE(a.State.NotStart());
    EXPECT_EQ(a.StartAction.Name, c.startName);
    // An empty cell still gives a next trigger, with empty name and parameter, whereas an empty
    // pre-trigger cell gives none at all.
    ASSERT_NE(a.NextActionTrigger, nullptr);
    EXPECT_EQ(a.NextActionTrigger->Name, c.nextName);
    EXPECT_EQ(a.NextActionTrigger->Param, c.nextParam);
    EXPECT_EQ(a.RecordTag, c.recordTag);
    EXPECT_EQ(a.OnTagAction, c.onTag);
    // The flag comes from the same cell as OnTagAction: "1" and "01" both read as the number 1 and
    // set it, while a word such as "hole" leaves it false. The text itself is kept as written.
    EXPECT_EQ(a.IsMaskInvisible, c.maskInvisible);
    EXPECT_EQ(a.PreDelayTime, c.pre);
    EXPECT_EQ(a.PostDelayTime, c.post);
    EXPECT_EQ(a.PreActionTrigger.has_value(), c.preTrigger.has_value());
    // The check above does not stop the test, so both sides are tested before either is
    // dereferenced.
    if (a.PreActionTrigger && c.preTrigger) EXPECT_EQ(a.PreActionTrigger->Name, *c.preTrigger);
    EXPECT_EQ(a.JumpID, c.jump);
    EXPECT_EQ(LoggedTimes(*log, "rows under 11 columns"), c.shortLine ? 1u : 0u);
    // Two lines, because that row has a bad cell in both trigger columns: an array in one and a
    // JSON string in the other.
    EXPECT_EQ(LoggedTimes(*log, "is not a JSON object"), c.cellLine ? 2u : 0u);
  }
}

TEST_F(FtueTables, SectionsGetTheirOwnSharedActionsAndPrerequisitesOnlyWithAColon) {
  // Of these rows the # line is a comment and section 9 is dropped for a level that is not a
  // number, which leaves three sections. The dropped one does not have its action table requested
  // either.
  files["Ftue/Data/ftue_sections.csv"] =
      "#id,name,level,type,pre,next\n"
      "7,intro,0,0,,next\n"
      "8,shop,3,1,intro:1;:x;,\n"
      "9,bad,high,0,,\n"
      "10,plain,0,1,intro;shop,\n";
  files["Ftue/Data/intro.csv"] = "1,a,,,b,,,,,,\n2,c,,,d,,,,,,\n";
  const auto& sections = FtueDataLoader::FtueSectionList();
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(LoggedTimes(*log, "section 9 skipped"), 1u);
  const FtueSection& intro = *sections[0];
  EXPECT_EQ(intro.ID, 7);
  EXPECT_EQ(intro.Name, "intro");
  EXPECT_TRUE(intro.IsSeqFtue());
  // An empty cell means no list at all, not an empty list.
  EXPECT_FALSE(intro.PreFtues.has_value());
  EXPECT_EQ(intro.NextFtue, "next");
  EXPECT_TRUE(intro.State.NotStart());
  EXPECT_EQ(intro.CurrentStep, 0);
  ASSERT_EQ(intro.ActionList.size(), 2u);
  EXPECT_EQ(intro.ActionList[1]->StartAction.Name, "c");
  // The same objects for every later request.
  EXPECT_EQ(FtueDataLoader::GetFtueActionData("intro")[0], intro.ActionList[0]);
  const FtueSection& shop = *sections[1];
  EXPECT_FALSE(shop.IsSeqFtue());
  EXPECT_EQ(shop.LevelLimit, 3);
  // The cell "intro:1;:x;" is split at semicolons without tidying: the trailing one leaves an
  // empty last entry, and ":x" stays although nothing precedes its colon.
  EXPECT_EQ(shop.PreFtues, (std::vector<std::string>{"intro:1", ":x", ""}));
  EXPECT_TRUE(shop.ActionList.empty());  // no table: no actions
  // "intro;shop" names two sections but has no colon, so the whole cell counts as no
  // prerequisites.
  EXPECT_FALSE(sections[2]->PreFtues.has_value());
  // Each table is read once, by its exact path; a missing one is reported by the reader.
  EXPECT_EQ(asked, (std::vector<std::string>{"Ftue/Data/ftue_sections.csv", "Ftue/Data/intro.csv", "Ftue/Data/shop.csv",
                                             "Ftue/Data/plain.csv"}));
  // The missing shop table is remembered as empty, so asking again neither reads nor logs a second
  // time.
  FtueDataLoader::FtueSectionList();
  FtueDataLoader::GetFtueActionData("shop");
  EXPECT_EQ(asked.size(), 4u);
  EXPECT_EQ(LoggedTimes(*log, "Ftue/Data/shop.csv not found"), 1u);
}

TEST_F(FtueTables, ActionIdsOutOfRowOrderAreReportedOncePerTable) {
  // IDs 1, 3, 4 differ from their row numbers in two rows, yet give one report, and all three rows
  // are kept. Table b runs 1, 2 and stays silent.
  files["Ftue/Data/a.csv"] = "1,x,,,y,,,,,,\n3,x,,,y,,,,,,\n4,x,,,y,,,,,,\n";
  files["Ftue/Data/b.csv"] = "1,x,,,y,,,,,,\n2,x,,,y,,,,,,\n";
  EXPECT_EQ(FtueDataLoader::GetFtueActionData("a").size(), 3u);
  EXPECT_EQ(FtueDataLoader::GetFtueActionData("b").size(), 2u);
  EXPECT_EQ(LoggedTimes(*log, "action IDs are not 1 to n"), 1u);
  EXPECT_EQ(LoggedTimes(*log, "Ftue/Data/a.csv: action IDs"), 1u);
}

TEST_F(FtueTables, TriggersMapKeysToSectionsAndALaterRowReplaces) {
  // The folders are the other way round from the action tables' Ftue/Data; the path has to match
  // exactly.
  files["Data/Ftue/ftue_triggers.csv"] = "open_shop,shop\nlevel_up,intro\nopen_shop,shop2\n";
  EXPECT_EQ(FtueDataLoader::GetTriggeredFtueName("open_shop"), "shop2");
  EXPECT_EQ(FtueDataLoader::GetTriggeredFtueName("level_up"), "intro");
  // An unknown key answers with an empty name rather than an error.
  EXPECT_EQ(FtueDataLoader::GetTriggeredFtueName("nothing"), "");
  EXPECT_EQ(FtueDataLoader::FtueTriggers().size(), 2u);
  EXPECT_EQ(asked, (std::vector<std::string>{"Data/Ftue/ftue_triggers.csv"}));
}

TEST_F(FtueTables, PreferenceKeysNameThePlayerOrLogOncePerKeyWithout) {
  // Until a player is set the key comes back bare, so it would be the same for every player; each
  // of these two keys logs one line.
  EXPECT_EQ(FtueDataLoader::GetPlayerSavedKey("Total_Ftue_Section_Tag"), "Total_Ftue_Section_Tag");
  EXPECT_EQ(FtueDataLoader::GetPlayerSavedKey("TOTAL_FTUE_ACTION_TAG"), "TOTAL_FTUE_ACTION_TAG");
  EXPECT_EQ(LoggedTimes(*log, "[StaticFunction] No player exist when get ftue key!"), 2u);
  FtueDataLoader::SetPlayerID(12345);
  EXPECT_EQ(FtueDataLoader::GetPlayerSavedKey("Total_Ftue_Section_Tag"), "Total_Ftue_Section_Tag12345");
  FtueDataLoader::SetPlayerID(-7);
  // The ID is appended as signed decimal without a separator, so its minus sign becomes part of
  // the key.
  EXPECT_EQ(FtueDataLoader::GetPlayerSavedKey("K"), "K-7");
  EXPECT_EQ(LoggedTimes(*log, "No player exist"), 2u);
}

TEST(FtueRecords, WriteCompactJsonInMemberOrderAndReadItBack) {
  FtueSectionTagCollection doc;
  doc.CurrentSectionName = "新手";
  auto a = std::make_shared<FtueSectionTag>();
  a->SectionName = "新手";
  a->IsFinish = true;
  a->ActionTags = {{1, 3}, {2, 2}};
  auto b = std::make_shared<FtueSectionTag>();
  // A quote, a backslash and a line feed each need an escape in JSON, while the Chinese name above
  // is written as plain UTF-8.
  b->SectionName = "q\"\\\n";
  doc.SectionTags = {a, b};
  const std::string golden =
      R"({"CurrentSectionName":"新手","SectionTags":[{"SectionName":"新手","IsFinish":true,"ActionTags":[{"ActionId":1,"Tag":3},{"ActionId":2,"Tag":2}]},)"
      R"({"SectionName":"q\"\\\n","IsFinish":false,"ActionTags":[]}]})";
  EXPECT_EQ(ToJson(doc), golden);
  auto back = ReadSectionTagCollection(golden);
  ASSERT_TRUE(back);
  // Writing what was read must give the same bytes, which also shows that no member was lost or
  // reordered.
  EXPECT_EQ(ToJson(*back), golden);
  // Ill-formed UTF-8 is written so that the text reads back.
  b->SectionName = "\xff";
  // The document shares b through its pointer, so the changed name is in this text. Only
  // readability is checked, since a lone 0xFF byte is not valid UTF-8.
  EXPECT_TRUE(ReadSectionTagCollection(ToJson(doc)));
}

TEST(FtueRecords, ReadingTakesTheRecordShapeOnly) {
  // The outer object counts as a level: with these 16 arrays the text is 17 deep and refused,
  // while 15 arrays make 16 and pass.
  const std::string deep = std::string(16, '[') + std::string(16, ']');
  // The name alone is exactly 1 MiB, so the JSON around it takes the text over the limit.
  const std::string big = R"({"CurrentSectionName":")" + std::string(1u << 20, 'a') + R"("})";
  struct Case {
    const char* name;
    std::string text;
    bool reads;
    std::string current;
    size_t sections;
  } cases[] = {
      {"empty object", "{}", true, "", 0},
      {"unknown members ignored", R"({"x":[1,{}],"CurrentSectionName":"a","SectionTags":[{"y":1}]})", true, "a", 1},
      {"absent members default", R"({"SectionTags":[{"SectionName":"s"}]})", true, "", 1},
      {"not an object", "[]", false, "", 0},
      {"not JSON", "{", false, "", 0},
      {"empty text", "", false, "", 0},
      {"a name that is a number", R"({"CurrentSectionName":1})", false, "", 0},
      {"tags not an array", R"({"SectionTags":{}})", false, "", 0},
      {"a record not an object", R"({"SectionTags":[1]})", false, "", 0},
      {"IsFinish not a boolean", R"({"SectionTags":[{"IsFinish":1}]})", false, "", 0},
      {"ActionId beyond 32 bits", R"({"SectionTags":[{"ActionTags":[{"ActionId":2147483648}]}]})", false, "", 0},
      {"Tag below 32 bits", R"({"SectionTags":[{"ActionTags":[{"Tag":-2147483649}]}]})", false, "", 0},
      {"ActionId a float", R"({"SectionTags":[{"ActionTags":[{"ActionId":1.0}]}]})", false, "", 0},
      {"smallest Tag", R"({"SectionTags":[{"ActionTags":[{"Tag":-2147483648}]}]})", true, "", 1},
      {"nested 17 deep", R"({"x":)" + deep + "}", false, "", 0},
      {"nested 16 deep", R"({"x":)" + std::string(15, '[') + std::string(15, ']') + "}", true, "", 0},
      {"over 1 MiB", big, false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = ReadSectionTagCollection(c.text);
    // One member of the wrong type refuses the whole document instead of falling back to a
    // default. Integers must fit 32 bits, so 2147483648 fails and -2147483648 passes, and 1.0 is
    // refused although its value is whole.
    ASSERT_EQ(doc.has_value(), c.reads);
    // A refused text has no document to look into, so the last two values of those rows are not
    // used.
    if (!doc) continue;
    EXPECT_EQ(doc->CurrentSectionName, c.current);
    EXPECT_EQ(doc->SectionTags.size(), c.sections);
  }
}

}  // namespace
}  // namespace ZV::FTUE

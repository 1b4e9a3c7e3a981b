// CSV tables: the tokeniser over the three line-break forms, headers and comments, keyed rows,
// duplicates, the token limit, the last line, and integer items.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "foundation/csv_config.h"
#include "platform/core/log.h"
#include "tests/support/log_count.h"

using namespace ZV::CSV;
using Rows = std::vector<std::vector<std::string>>;

namespace {

using RawTable = CSVConfig<CSVEmptyKey, CSVArrayData<std::string>>;
using IntTable = CSVConfig<CSVKey<int32_t>, CSVArrayData<std::string>>;

// The key is bound only because iteration yields pairs; comparing the Items lists checks row
// order, token order and row lengths in one step.
Rows RowsOf(const RawTable& table) {
  Rows rows;
  for (const auto& [key, value] : table) rows.push_back(value.Items);
  return rows;
}

// The text with each "\n" written as the given line break.
std::string WithBreaks(std::string_view text, std::string_view lineBreak) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += lineBreak;
    else
      out += c;
  }
  return out;
}

// Each text is written once with LF and read three times, and the trace names both the case and
// the break form when a comparison fails.
TEST(CsvTokeniser, ReadsTheSameRowsOverEachLineBreakForm) {
  struct Case {
    const char* name;
    std::string text;
    Rows rows;
    // Empty means that the LF rows hold for all three forms, so a case cannot use this field to
    // expect a table without rows.
    Rows pairRows;  // for CR LF and LF CR when they differ from LF
  };
  // In "quote open across rows" the break ends the row even inside quotes, but the open quote
  // carries over: the comma after c is plain text, the quote closes before e, and the second row
  // is "c,de" and "f". A last line of blanks gives no row, while a lone comma gives two empty
  // tokens.
  const std::vector<Case> cases = {
      {"plain", "a,b,c\nd,e\n", {{"a", "b", "c"}, {"d", "e"}}, {}},
      {"doubled quote", "\"a\"\"b\",x\n", {{"a\"b", "x"}}, {}},
      {"comma in quotes", "x,\"a, b\",y\n", {{"x", "a, b", "y"}}, {}},
      {"quotes inside a token", "a\"b,c\"d\n", {{"ab,cd"}}, {}},
      {"trimmed, also inside quotes", " a \t,\" b \" ,   \n", {{"a", "b", ""}}, {}},
      {"quote open across rows", "\"a,b\nc,d\"e,f\n", {{"a,b"}, {"c,de", "f"}}, {}},
      {"byte-order mark", "\xEF\xBB\xBF#id,v\n1,2\n", {{"1", "2"}}, {}},
      {"last line without break", "a,b\nc", {{"a", "b"}, {"c"}}, {}},
      {"last line of two tokens", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}, {}},
      {"last line of blanks", "a,b\n  \t", {{"a", "b"}}, {}},
      {"last line of unicode spaces", "a,b\n\xC2\xA0\xE3\x80\x80", {{"a", "b"}}, {}},
      {"last line a lone comma", "a,b\n,", {{"a", "b"}, {"", ""}}, {}},
      {"unicode white space trimmed", "\xE3\x80\x80x\xC2\xA0,\xE2\x80\xA8y\n", {{"x", "y"}}, {}},
      {"ill-formed bytes kept", "\xC2,\xE3\x80, \xA0\n", {{"\xC2", "\xE3\x80", "\xA0"}}, {}},
      {"empty line", "a,b\n\nc,d\n", {{"a", "b"}, {"c", "d"}}, {{"a", "b"}, {""}, {"c", "d"}}},
  };
  for (const auto& c : cases) {
    for (std::string_view lineBreak : {"\n", "\r\n", "\n\r"}) {
      SCOPED_TRACE(std::string(c.name) + (lineBreak == "\n" ? " LF" : lineBreak == "\r\n" ? " CR LF" : " LF CR"));
      RawTable table("t", 0, CSVText{WithBreaks(c.text, lineBreak)});
      // Only the empty-line case fills pairRows: LF skips the empty line and gives two rows, while
      // CR LF and LF CR give three, the middle one holding a single empty token.
      const Rows& want = (lineBreak != "\n" && !c.pairRows.empty()) ? c.pairRows : c.rows;
      EXPECT_EQ(RowsOf(table), want);
    }
  }
}

TEST(CsvTokeniser, HeadersCommentsAndSkippedColumns) {
  struct Case {
    std::string text;
    // Leading columns left out of both the names and the rows; -3 in the last case behaves like 0.
    int skip;
    // Holds nullopt when no row of the text starts with '#', which differs from a list without
    // names.
    std::optional<std::vector<std::string>> names;
    Rows rows;
  };
  using Names = std::vector<std::string>;
  // The first comment row gives the names and later ones are passed over, so "#x,y" leaves no
  // trace. It need not be the first line: with one column skipped, "#c,d" after a data row still
  // yields the name "d".
  const std::vector<Case> cases = {
      {"#id,name,level\n#x,y\n1,a,b\n", 0, Names{"id", "name", "level"}, {{"1", "a", "b"}}},
      {"#,id,name\nq,1,a\n", 1, Names{"id", "name"}, {{"1", "a"}}},
      {"1,a\n", 0, std::nullopt, {{"1", "a"}}},
      // A row needs more tokens than the skipped columns; a comment is told by column 0 even then.
      {"skip\nq,1\n#c,d\n", 1, Names{"d"}, {{"1"}}},
      {"x,y\n", -3, std::nullopt, {{"x", "y"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RawTable table("t", c.skip, CSVText{c.text});
    EXPECT_EQ(table.columnName, c.names);
    EXPECT_EQ(RowsOf(table), c.rows);
  }
  RawTable named("t", 0, CSVText{"#id,name,level\n"});
  // Indexes count from 0 and names match by case; a missing name, a null pointer and a table
  // without a header row all give -1.
  EXPECT_EQ(named.ColumnNameToIndex("name"), 1);
  EXPECT_EQ(named.ColumnNameToIndex("Name"), -1);
  EXPECT_EQ(named.ColumnNameToIndex(static_cast<const char*>(nullptr)), -1);
  RawTable bare("t", 0, CSVText{"1,2\n"});
  EXPECT_EQ(bare.ColumnNameToIndex("id"), -1);
  // Only the very first character counts, so a blank before '#' makes the token plain data.
  EXPECT_TRUE(CSVReader::isComment("#x"));
  EXPECT_FALSE(CSVReader::isComment(""));
  EXPECT_FALSE(CSVReader::isComment(" #"));
}

// Key 1 comes second and again fourth: it keeps its second place, its value "b" becomes "z","w",
// and the repeat is logged once.
TEST(CsvTable, KeyedRowsKeepFileOrderAndLaterDuplicatesReplaceInPlace) {
  vd::ScopedLogCapture log;
  IntTable table("dup.csv", 0, CSVText{"3,a\n1,b\n2,c\n1,z,w\n"});
  std::vector<int32_t> keys;
  std::vector<std::vector<std::string>> values;
  for (const auto& [key, value] : table) {
    keys.push_back(key.Item1);
    values.push_back(value.Items);
  }
  EXPECT_EQ(keys, (std::vector<int32_t>{3, 1, 2}));
  EXPECT_EQ(values, (Rows{{"a"}, {"z", "w"}, {"c"}}));
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "[CSVConfig] duplicate key in dup.csv"), 1u);
  // An assertion, because the next line dereferences the result.
  ASSERT_NE(table.Find(CSVKey<int32_t>::GetTemporal(2)), nullptr);
  EXPECT_EQ(table.Find(CSVKey<int32_t>::GetTemporal(2))->Items, (std::vector<std::string>{"c"}));
  EXPECT_FALSE(table.ContainsKey(CSVKey<int32_t>::GetTemporal(4)));
}

TEST(CsvTable, RowsThatDoNotSuitTheirKindsAreDroppedWithTheirLine) {
  struct Case {
    const char* text;
    size_t rows;
    // How often each log line must appear; a row dropped for its key or value counts in one of the
    // first two and not in the table's size.
    size_t keyLines, valueLines, duplicateLines;
  };
  // Integer key, array value.
  for (const Case& c : {Case{"abc,x\nabd,y\n", 1, 0, 0, 1},  // letters read as key 0 twice
                        Case{"5\n", 0, 0, 1, 0},             // only a key
                        Case{"1,a\r\n\r\n2,b\r\n", 2, 0, 1, 0},  // the empty row of CR LF text: key 0, no value
                        Case{"", 0, 0, 0, 0}}) {
    SCOPED_TRACE(c.text);
    vd::ScopedLogCapture log;
    IntTable table("k.csv", 0, CSVText{c.text});
    EXPECT_EQ(table.Count(), c.rows);
    EXPECT_EQ(vd::testing::LoggedTimes(*log, "[CSVConfig] parse key failed: k.csv"), c.keyLines);
    EXPECT_EQ(vd::testing::LoggedTimes(*log, "[CSVConfig] parse value failed: k.csv"), c.valueLines);
    EXPECT_EQ(vd::testing::LoggedTimes(*log, "[CSVConfig] duplicate key in k.csv"), c.duplicateLines);
    // An empty text is reported with the "not found" line, and it is the one case here that
    // expects it.
    EXPECT_EQ(vd::testing::LoggedTimes(*log, "[CSVConfig] k.csv not found"), c.text[0] ? 0u : 1u);
  }
  vd::ScopedLogCapture log;
  // The three key items take the first three columns and the value starts at the fourth, so
  // "1,a,2,v" has the key 1, "a", 2 and the value "v".
  CSVConfig<CSVKey<int32_t, std::string, int32_t>, CSVData<std::string>> three("three.csv", 0, CSVText{"1,a\n1,a,2,v\n"});
  EXPECT_EQ(three.Count(), 1u);
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "[CSVConfig] parse key failed: three.csv"), 1u);  // "1,a" is too short
}

TEST(CsvTable, TokensPastTheLimitAreDroppedWithOneLinePerRow) {
  vd::ScopedLogCapture log;
  std::string row;
  // Tokens 0 to 129, two more than the limit of 128, so the last one kept reads "127".
  for (int i = 0; i < 130; ++i) row += (i ? "," : "") + std::to_string(i);
  RawTable table("wide.csv", 0, CSVText{row + "\n" + row + "\n1,2\n"});
  const Rows rows = RowsOf(table);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].size(), 128u);
  EXPECT_EQ(rows[0].back(), "127");
  EXPECT_EQ(rows[2], (std::vector<std::string>{"1", "2"}));
  // Two wide rows lose two tokens each, yet the count is 2 and not 4; the short third row adds
  // nothing.
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "[CSVConfig] tokens past 128 dropped in wide.csv"), 2u);
}

// A token that does not parse as a whole gives 0, so a caller cannot tell a bad token from a real
// "0".
TEST(CsvItems, IntegersTakeASignAndAsciiDigitsInRangeOnly) {
  struct Case {
    const char* token;
    int32_t value;
  };
  // The limits themselves parse, and one step beyond either gives 0 rather than a clamped or
  // wrapped value. Digits followed by anything else, as in "12abc", are not read in part.
  for (const Case& c : {Case{"12", 12}, Case{"-7", -7}, Case{"+5", 5}, Case{"007", 7}, Case{"12abc", 0}, Case{"", 0},
                        Case{"-", 0}, Case{"+", 0}, Case{"2147483647", std::numeric_limits<int32_t>::max()},
                        Case{"2147483648", 0}, Case{"-2147483648", std::numeric_limits<int32_t>::min()},
                        Case{"-2147483649", 0}, Case{"99999999999999999999", 0}, Case{"0x10", 0}, Case{"1.5", 0},
                        Case{"1 2", 0}, Case{"--1", 0}, Case{"\xD9\xA1", 0}}) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(detail::ParseItem<int32_t>(c.token), c.value);
  }
  EXPECT_EQ(detail::ParseItem<int64_t>("-9223372036854775808"), std::numeric_limits<int64_t>::min());
  // Eight-bit types are read as numbers and not as characters; "-1" gives 0 and does not wrap to
  // 255.
  EXPECT_EQ(detail::ParseItem<uint8_t>("255"), 255);
  EXPECT_EQ(detail::ParseItem<uint8_t>("256"), 0);
  EXPECT_EQ(detail::ParseItem<uint8_t>("-1"), 0);
  EXPECT_EQ(detail::ParseItem<float>("1.5"), 1.5f);
  // The comma makes the whole token fail, so the result is 0 and not the leading 1.
  EXPECT_EQ(detail::ParseItem<float>("1,5"), 0.0f);
}

TEST(CsvKeys, EqualityAndHashOverItems) {
  using K2 = CSVKey<int32_t, std::string>;
  EXPECT_TRUE(K2(1, "a").Equals(K2(1, "a")));
  EXPECT_FALSE(K2(1, "a").Equals(K2(1, "A")));
  EXPECT_FALSE(K2(1, "a").Equals(K2(2, "a")));
  EXPECT_EQ(K2(1, "a").Hash(), K2(1, "a").Hash());
  // GetTemporal refills one shared key object, so a reference from it holds its items only until
  // the next call for the same key type: temp reads 5 after the second call.
  const K2& temp = K2::GetTemporal(4, "x");
  EXPECT_EQ(&temp, &K2::GetTemporal(5, "y"));
  EXPECT_EQ(temp.Item1, 5);
  CSVEmptyKey a, b;
  // An empty key equals only itself and not another empty key, so alike rows under such keys do
  // not count as duplicates; both wide rows of the token limit test stay in their table.
  EXPECT_TRUE(a.Equals(a));
  EXPECT_FALSE(a.Equals(b));
}

}  // namespace

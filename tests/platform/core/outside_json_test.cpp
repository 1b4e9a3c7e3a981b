#include "platform/core/outside_json.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/log.h"

namespace {

using vd::OutsideJsonFault;

std::string Nested(std::size_t depth, const std::string& inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(OutsideJson, NestingIsCountedOutsideStringsOnly) {
  struct Case {
    std::string text;
    std::size_t depth;
  };
  const Case cases[] = {
      {"", 0},
      {"12", 0},
      {"\"[[[\"", 0},
      {"[]", 1},
      {"{}", 1},
      {R"({"a":[{"b":[]}]})", 4},
      {"[1,[2],[3,[4]]]", 3},
      {"[[]][[[]]]", 3},                      // the deepest point, not the sum
      {R"(["[[[[", "{{{{"])", 1},               // brackets inside strings
      {R"(["\"[[[", "]]]"])", 1},               // an escaped quote does not end the string
      {R"(["\\", [[]]])", 3},                   // an escaped backslash does not escape the quote
      {R"(["\\\"[[", [[]]])", 3},
      {R"({"k\u005b":"\u005b"})", 1},
      {"]]]][[", 2},                           // stray closers do not make room for more
      {"[[[[\"", 4},                           // an open string at the end
      {Nested(100000), 100000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vd::JsonNestingDepth(c.text), c.depth) << c.text.substr(0, 40);
  }
  EXPECT_EQ(vd::JsonNestingDepth(Nested(100000), 65), 65u);  // counting stops at the bound
}

TEST(OutsideJson, DeeperThanTheBoundIsRefusedWithOneLine) {
  struct Case {
    std::string text;
    OutsideJsonFault fault;
  };
  const std::string deepInString = "[\"" + Nested(200) + "\"]";
  const Case cases[] = {
      {Nested(64, "1"), OutsideJsonFault::None},
      {Nested(65, "1"), OutsideJsonFault::TooDeep},
      {std::string(63, '[') + "{\"a\":1}" + std::string(63, ']'), OutsideJsonFault::None},
      {std::string(64, '[') + "{\"a\":1}" + std::string(64, ']'), OutsideJsonFault::TooDeep},
      {"{\"a\":" + Nested(100000) + "}", OutsideJsonFault::TooDeep},
      {Nested(100000), OutsideJsonFault::TooDeep},
      {std::string(100000, '['), OutsideJsonFault::TooDeep},  // never closed
      {deepInString, OutsideJsonFault::None},
      {"[\"\\\"" + Nested(70) + "\"]", OutsideJsonFault::None},
      {"[\"\\\\\"" + Nested(70) + "]", OutsideJsonFault::TooDeep},  // the quote after "\\" ends the string
      {"not json", OutsideJsonFault::NotJson},
      {"", OutsideJsonFault::NotJson},
      {Nested(64, "1,"), OutsideJsonFault::NotJson},
  };
  for (const Case& c : cases) {
    vd::ScopedLogCapture log;
    const vd::OutsideJson got = vd::ParseOutsideJson(c.text, "[Reader] the answer");
    const std::string shown = c.text.substr(0, 40);
    EXPECT_EQ(got.fault, c.fault) << shown;
    EXPECT_EQ(got.parsed(), c.fault == OutsideJsonFault::None) << shown;
    EXPECT_EQ(got.value.is_discarded(), c.fault != OutsideJsonFault::None) << shown;
    const std::vector<std::string> lines = log->Texts(vd::LogLevel::Error);
    if (c.fault == OutsideJsonFault::TooDeep) {
      EXPECT_EQ(lines, std::vector<std::string>{"[Reader] the answer is nested deeper than 64 levels, refused"})
          << shown;
    } else {
      EXPECT_TRUE(lines.empty()) << shown;  // a text that is not JSON is the caller's to report
    }
  }
  EXPECT_EQ(vd::ParseOutsideJson(deepInString, "[Reader] x").value[0].get<std::string>(), Nested(200));
}

// Arrays and objects cost many times their text once parsed: a text made mostly of them is
// refused before the parse, so that a parsed text stays within a small multiple of its size.
TEST(OutsideJson, TextsOfMostlyEmptyContainersAreRefusedWithOneLine) {
  auto repeat = [](const std::string& part, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += part;
    return out;
  };
  struct Case {
    std::string text;
    OutsideJsonFault fault;
  };
  const std::string empties = "[" + repeat("[],", 100000) + "[]]";
  const std::string objects = "[" + repeat("{},", 100000) + "{}]";
  const std::string members = "{\"a\":[" + repeat("{\"k\":1},", 50000) + "{}]}";
  const std::string numbers = "[" + repeat("0,", 500000) + "0]";
  const Case cases[] = {
      {empties, OutsideJsonFault::TooMany},
      {objects, OutsideJsonFault::TooMany},
      {"[" + repeat("[[]],", 1000) + "0]", OutsideJsonFault::TooMany},
      {members, OutsideJsonFault::None},    // one object per 8 bytes is ordinary JSON
      {numbers, OutsideJsonFault::None},    // scalars are no containers
      {"[\"" + repeat("[],", 1000) + "\"]", OutsideJsonFault::None},  // inside a string
      {repeat("[", 64) + repeat("]", 64), OutsideJsonFault::None},       // the allowed nesting
      {"[" + repeat("[],", 60) + "[]]", OutsideJsonFault::None},           // a few are always fine
  };
  for (const Case& c : cases) {
    vd::ScopedLogCapture log;
    const vd::OutsideJson got = vd::ParseOutsideJson(c.text, "[Reader] the answer");
    const std::string shown = c.text.substr(0, 40);
    EXPECT_EQ(got.fault, c.fault) << shown;
    const std::vector<std::string> lines = log->Texts(vd::LogLevel::Error);
    if (c.fault == OutsideJsonFault::TooMany) {
      ASSERT_EQ(lines.size(), 1u) << shown;
      EXPECT_TRUE(lines[0].starts_with("[Reader] the answer holds ")) << lines[0];
      EXPECT_TRUE(lines[0].ends_with(" bytes, refused")) << lines[0];
    } else {
      EXPECT_TRUE(lines.empty()) << shown;
    }
  }
  vd::ScopedLogCapture log;
  vd::ParseOutsideJson(empties, "[Reader] the answer");
  EXPECT_EQ(log->Texts(), std::vector<std::string>{"[Reader] the answer holds 100002 arrays and objects in " +
                                                   std::to_string(empties.size()) + " bytes, refused"});
}

TEST(OutsideJson, ABoundOfTheCallersOwn) {
  EXPECT_TRUE(vd::ParseOutsideJson(Nested(300, "0"), "[Reader] x", 300).parsed());
  vd::ScopedLogCapture log;
  EXPECT_EQ(vd::ParseOutsideJson(Nested(301, "0"), "[Reader] x", 300).fault, OutsideJsonFault::TooDeep);
  EXPECT_TRUE(log->Contains("[Reader] x is nested deeper than 300 levels, refused"));
  EXPECT_EQ(vd::ParseOutsideJson(Nested(65), "").fault, OutsideJsonFault::TooDeep);  // the caller's line
  EXPECT_EQ(log->Texts().size(), 1u);
}

}  // namespace

// The texts vddev reads from outside: url-encoded forms, fault switches and game scripts.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "tools/devserver/faults.h"
#include "tools/devserver/game_server.h"
#include "tools/devserver/http_services.h"

namespace {

using namespace vd::devserver;
using Fields = std::map<std::string, std::string>;

// An empty map and nullopt differ: an empty body is a valid form without fields, while one bad
// pair rejects the whole body.
TEST(DevServerParse, UrlEncodedForms) {
  struct Case {
    std::string body;
    // In the second case the raw plus becomes a space but %2B stays a plus, so pluses must be
    // replaced before or while escapes are decoded, not after. The empty piece in && is skipped.
    std::optional<Fields> fields;
  } cases[] = {
      {"resource_id=16&version=1.0.0&channel=dev", Fields{{"resource_id", "16"}, {"version", "1.0.0"}, {"channel", "dev"}}},
      {"a=x+y%2B%26%3d&b=&&c=%C3%A9", Fields{{"a", "x y+&="}, {"b", ""}, {"c", "\xC3\xA9"}}},
      {"a=1&a=2", Fields{{"a", "1"}}},  // the first value stays
      {"", Fields{}},
      {"a=%4", std::nullopt},  // a cut escape
      {"a=%zz", std::nullopt},
      {"novalue", std::nullopt},
      {"=x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseForm(c.body), c.fields) << c.body;
}

TEST(DevServerParse, FaultSwitchesCountAndFilter) {
  std::string error;
  for (const char* bad : {"", "slow", "404:", "404:-1", "404:x", "cut@", "stall:2x"}) EXPECT_FALSE(Fault::Parse(bad, &error)) << bad;

  FaultSwitch s;
  // Kind 500, count 2, filter a.bundle: two matching takes give ServerError, and the third gives
  // None.
  s.Set(*Fault::Parse("500:2@a.bundle", &error));
  EXPECT_EQ(s.Take("b.bundle"), FaultKind::None);  // another file does not use the count up
  EXPECT_EQ(s.Take("a.bundle"), FaultKind::ServerError);
  EXPECT_EQ(s.Take("a.bundle"), FaultKind::ServerError);
  EXPECT_EQ(s.Take("a.bundle"), FaultKind::None);
  // Without a count the fault does not run out, and without a filter Take needs no name.
  s.Set(*Fault::Parse("stall", &error));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.Take(), FaultKind::Stall);
  // None here also shows that Set replaces the unlimited stall; a count of 0 never fires.
  s.Set(*Fault::Parse("close:0", &error));
  EXPECT_EQ(s.Take(), FaultKind::None);
}

TEST(DevServerParse, GameScripts) {
  std::string error;
  // Seven lines give six steps, as the comment yields none. Outer blanks and the carriage return
  // are trimmed, but the space inside "a b" stays.
  auto script = GameScript::Parse("# comment\n  send text a b  \r\nsend hex 0a 0B\nexpect\nexpect text ok\nsleep 5\nclose\n", &error);
  ASSERT_TRUE(script) << error;
  // Stops the test here on a wrong count, since the indexing below would run out of range.
  ASSERT_EQ(script->steps.size(), 6u);
  EXPECT_EQ(script->steps[0].body, (std::vector<std::uint8_t>{'a', ' ', 'b'}));
  EXPECT_EQ(script->steps[1].body, (std::vector<std::uint8_t>{0x0a, 0x0b}));
  EXPECT_FALSE(script->steps[2].match);
  EXPECT_TRUE(script->steps[3].match);
  EXPECT_EQ(script->steps[4].milliseconds, 5);
  EXPECT_EQ(script->steps[5].kind, GameStep::Kind::Close);

  struct Bad {
    std::string text;
    std::string error;
  } bads[] = {
      {"send text x\nsend hex abc\n", "line 2: bad hex digits"},
      {"send\n", "line 1: a body is \"text ...\" or \"hex ...\""},
      {"sleep -1\n", "line 1: sleep takes milliseconds (0 to 3600000)"},
      {"sleep\n", "line 1: sleep takes milliseconds (0 to 3600000)"},
      {"close now\n", "line 1: unknown step 'close now'"},
      {"send text " + std::string(65536, 'x') + "\n", "line 1: a frame body holds at most 65535 bytes"},
  };
  // The error string is shared between the cases, so each failing parse has to overwrite it.
  for (const auto& b : bads) {
    // Cut to 20 characters to keep the 65536-byte body out of the failure message.
    EXPECT_FALSE(GameScript::Parse(b.text, &error)) << b.text.substr(0, 20);
    EXPECT_EQ(error, b.error);
  }
}

}  // namespace

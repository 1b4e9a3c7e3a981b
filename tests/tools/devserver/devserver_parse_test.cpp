// The texts vddev reads from outside: url-encoded forms, fault switches and game scripts.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "tools/devserver/faults.h"
#include "tools/devserver/game_server.h"
#include "tools/devserver/http_services.h"
#include "tools/devserver/kcp_conversation.h"

namespace {

using namespace vd::devserver;
using Fields = std::map<std::string, std::string>;

// Feeds literal texts and byte strings straight to the server's parsers and compares what comes
// back with written-out results, so no socket or child process is involved. Malformed forms, fault
// switches and scripts must be refused as a whole, while an unrecognised datagram still yields a
// result, of kind Other. The fault test also follows state: a parsed fault is set on a switch, and
// successive takes use up its count. The tests share nothing and can run in any order.
TEST(DevServerParse, UrlEncodedForms) {
  struct Case {
    std::string body;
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
  // Splitting comes before unescaping: in the second case %26 and %3d end up as data inside a's
  // value, and the empty piece between && is passed over. One bad field costs the whole form.
  for (const auto& c : cases) EXPECT_EQ(ParseForm(c.body), c.fields) << c.body;
}

TEST(DevServerParse, FaultSwitchesCountAndFilter) {
  std::string error;
  // A count must be a whole number of zero or more with nothing after it, and an @ must be
  // followed by a file name.
  for (const char* bad : {"", "slow", "404:", "404:-1", "404:x", "cut@", "stall:2x"}) EXPECT_FALSE(Fault::Parse(bad, &error)) << bad;

  FaultSwitch s;
  // Kind, count and file filter in one text: two server errors, for a.bundle only.
  s.Set(*Fault::Parse("500:2@a.bundle", &error));
  EXPECT_EQ(s.Take("b.bundle"), FaultKind::None);  // another file does not use the count up
  EXPECT_EQ(s.Take("a.bundle"), FaultKind::ServerError);
  EXPECT_EQ(s.Take("a.bundle"), FaultKind::ServerError);
  EXPECT_EQ(s.Take("a.bundle"), FaultKind::None);
  // Setting a fault replaces the spent one along with its filter, so a take without a file name
  // now matches. Without a count it does not run out after one use.
  s.Set(*Fault::Parse("stall", &error));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.Take(), FaultKind::Stall);
  // A count of zero parses, but gives a fault that is already used up.
  s.Set(*Fault::Parse("close:0", &error));
  EXPECT_EQ(s.Take(), FaultKind::None);
}

TEST(DevServerParse, GameScripts) {
  std::string error;
  // The comment line makes no step, so seven lines give six steps. Outer blanks and the carriage
  // return are trimmed, which leaves "a b" as the first body with its inner space kept.
  auto script = GameScript::Parse("# comment\n  send text a b  \r\nsend hex 0a 0B\nexpect\nexpect text ok\nsleep 5\nclose\n", &error);
  ASSERT_TRUE(script) << error;
  ASSERT_EQ(script->steps.size(), 6u);
  EXPECT_EQ(script->steps[0].body, (std::vector<std::uint8_t>{'a', ' ', 'b'}));
  EXPECT_EQ(script->steps[1].body, (std::vector<std::uint8_t>{0x0a, 0x0b}));
  // A bare expect is valid and carries no body to compare with.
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
  // Lines count from 1, and a bad second line loses the good first one too. The last body is one
  // byte over the limit; cutting the text to 20 characters keeps it out of a failure message.
  for (const auto& b : bads) {
    EXPECT_FALSE(GameScript::Parse(b.text, &error)) << b.text.substr(0, 20);
    EXPECT_EQ(error, b.error);
  }
}

TEST(DevServerParse, ClientDatagramsOfTheUdpHandshake) {
  using Kind = vd::kcpserver::ClientDatagram::Kind;
  using vd::kcpserver::Bytes;
  // Writes the words, then pads with 0x55 up to the wanted size, so the length can be varied apart
  // from the content: {9} at 28 bytes is an fd and 24 bytes of filler.
  auto words = [](std::vector<std::int32_t> v, std::size_t size) {
    Bytes b;
    for (auto x : v) vd::kcpserver::PutI32(b, x);
    b.resize(size, 0x55);
    return b;
  };
  // The greeting follows the first word without a terminator, so a ten-letter greeting makes a
  // datagram of 14 bytes.
  auto syn = [](std::int32_t first, const std::string& greeting) {
    Bytes b;
    vd::kcpserver::PutI32(b, first);
    b.insert(b.end(), greeting.begin(), greeting.end());
    return b;
  };
  // Size and leading words together decide the kind: 14 bytes led by 0 are a syn, 12 bytes with
  // operation 2 or 6 an ack or a ping, and 28 bytes (a 4-byte fd and the 24-byte KCP header) are
  // data.
  struct Case {
    const char* name;
    Bytes datagram;
    Kind kind;
    bool greetingMatches;
    std::int32_t fd, token;
  } cases[] = {
      {"syn", syn(0, "GREETING10"), Kind::Syn, true, 0, 0},
      {"syn, another greeting", syn(0, "GREETING11"), Kind::Syn, false, 0, 0},
      {"syn-sized, not led by 0", syn(7, "GREETING10"), Kind::Other, false, 7, 0},
      {"syn, one byte short", syn(0, "GREETING1"), Kind::Other, false, 0, 0},
      {"ack", words({9, 2, 1234}, 12), Kind::Ack, false, 9, 1234},
      {"ping", words({9, 6, 1234}, 12), Kind::Ping, false, 9, 1234},
      {"unknown operation", words({9, 5, 1234}, 12), Kind::Other, false, 9, 1234},
      {"short", words({9, 2}, 11), Kind::Other, false, 0, 0},
      {"fd and less than a KCP header", words({9}, 27), Kind::Other, false, 9, 0},
      {"fd and a KCP header", words({9}, 28), Kind::Data, false, 9, 0},
  };
  for (const auto& c : cases) {
    const auto m = vd::kcpserver::ParseClientDatagram(c.datagram, "GREETING10");
    EXPECT_EQ(m.kind, c.kind) << c.name;
    EXPECT_EQ(m.greetingMatches, c.greetingMatches) << c.name;
    // For Other the fd and token are not compared, so the values in those rows are only
    // informative.
    if (c.kind != Kind::Other) {
      EXPECT_EQ(m.fd, c.fd) << c.name;
      EXPECT_EQ(m.token, c.token) << c.name;
    }
    if (c.kind == Kind::Data) {
      // The packet is the datagram without its leading fd: 28 bytes leave 24 for KCP.
      EXPECT_EQ(m.packet.size(), c.datagram.size() - 4) << c.name;
    }
  }
}

}  // namespace

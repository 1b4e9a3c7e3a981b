// The chat client's JSON writer (exact output form) and the records read from server messages.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "network/chat_json.h"
#include "network/chat_records.h"

namespace {

using ZV::Chat::ChatJsonWriter;

// AppendString adds to the end of the string it is given, so starting from an empty one leaves
// just the literal, its surrounding quotes included.
std::string Quoted(const std::string& text) {
  std::string out;
  ChatJsonWriter::AppendString(out, text);
  return out;
}

TEST(ChatJsonWriter, StringsEscapeOnlyTheListedCharacters) {
  struct Case {
    std::string in;
    std::string want;
  };
  // Two inputs depend on how they are spelled. The NUL row passes a length, since a plain literal
  // would end at the NUL and give an empty string. The ill-formed row splits its literal after
  // \xFF, since the compiler would read the following b as one more hex digit.
  const Case cases[] = {
      {"", R"("")"},
      {"plain text 123", R"("plain text 123")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\path\)", R"("C:\\path\\")"},
      {"\\\"", R"("\\\"")"},
      {"a/b</script>", R"("a/b</script>")"},  // no escape of '/'
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x01\x07\x0b\x0e\x1b\x1f", R"("\u0001\u0007\u000b\u000e\u001b\u001f")"},
      {"\x20\x7f", "\"\x20\x7f\""},  // blank and DEL are no control characters here
      {"\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80", "\"\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80\""},
      {"\xC2\x80\xC2\x9F", "\"\xC2\x80\xC2\x9F\""},   // C1 controls stay as they are
      {"a\xFF" "b\xE4\xB8", "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\""},  // ill-formed UTF-8 becomes U+FFFD
      {"line1\r\nline2\t\"end\"\\", R"("line1\r\nline2\t\"end\"\\")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Quoted(c.in), c.want) << testing::PrintToString(c.in);
    // What we write is JSON that reads back to the (repaired) text.
    const auto back = nlohmann::json::parse(c.want);
    // The row with \xFF cannot read back to its input: its stray byte and its cut-off three-byte
    // character each come back as U+FFFD. The other rows must survive the round trip unchanged.
    if (c.in.find('\xFF') == std::string::npos) {
      EXPECT_EQ(back.get<std::string>(), c.in);
    }
  }
}

TEST(ChatJsonWriter, ObjectsSeparateMembersWithCommaAndBlank) {
  ChatJsonWriter inner;
  inner.Add("text", "hi").Add("extra_data", "");
  ChatJsonWriter outer;
  outer.Add("c", "chat").Add("a", "SendToGroup").Add("group", "g\"1").Add("message", inner);
  // Members come out in the order of the Add calls, with a blank after each comma but none after a
  // colon. The nested writer's text goes in as an object, not as a quoted string.
  EXPECT_EQ(outer.Text(),
            R"({"c":"chat", "a":"SendToGroup", "group":"g\"1", "message":{"text":"hi", "extra_data":""}})");
  EXPECT_EQ(ChatJsonWriter().Text(), "{}");
  ChatJsonWriter one;
  // Keys pass through the same escaping as values, so the line feed here becomes \n in the output.
  one.Add("k\n", "v");
  EXPECT_EQ(one.Text(), R"({"k\n":"v"})");
}

TEST(ChatRecords, IntegersReadFromNumbersOrTheirText) {
  struct Case {
    const char* json;
    int32_t want;
  };
  // A number outside int32 reads as 0 and is neither wrapped nor clamped: 2147483648 gives 0, not
  // -2147483648. Text may have blanks around it and a sign, but one stray character, as in "12a",
  // makes the whole value 0.
  const Case cases[] = {
      {R"({"v":204})", 204},
      {R"({"v":"204"})", 204},
      {R"({"v":" -17 "})", -17},
      {R"({"v":"+5"})", 5},
      {R"({"v":2147483647})", 2147483647},
      {R"({"v":-2147483648})", -2147483647 - 1},
      {R"({"v":2147483648})", 0},
      {R"({"v":"4294967296"})", 0},
      {R"({"v":18446744073709551615})", 0},
      {R"({"v":12.5})", 0},
      {R"({"v":"12a"})", 0},
      {R"({"v":""})", 0},
      {R"({"v":null})", 0},
      {R"({"v":true})", 0},
      {R"({"v":[1]})", 0},
      {R"({"w":1})", 0},
      {R"([1,2])", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZV::Chat::ReadInt(nlohmann::json::parse(c.json), "v"), c.want) << c.json;
  }
}

TEST(ChatRecords, TextsAreNoneWhenMissingAndJsonTextOtherwise) {
  struct Case {
    const char* json;
    std::optional<std::string> want;
  };
  // An empty text is still a value, distinct from none, which stands for null, a missing key or a
  // root that is no object. Values of other kinds come back as compact JSON, so 12 gives "12".
  const Case cases[] = {
      {R"({"v":"a\"b"})", "a\"b"},
      {R"({"v":""})", ""},
      {R"({"v":12})", "12"},
      {R"({"v":{"x":1}})", R"({"x":1})"},
      {R"({"v":null})", std::nullopt},
      {R"({"w":"x"})", std::nullopt},
      {R"("v")", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZV::Chat::ReadText(nlohmann::json::parse(c.json), "v"), c.want) << c.json;
  }
}

TEST(ChatRecords, MessageInfoReadsEveryField) {
  // user_level and time are given as text and vip_level as a number, so both integer forms are
  // read through the record as well.
  const auto data = nlohmann::json::parse(R"({
    "send_user_info": {"server_id": "s1", "user_id": "u1", "user_name": "Ann", "user_level": "12",
                       "vip_level": 3, "avatar": "a.png", "extra_info": "x", "client_id": "c1",
                       "country_id": "de"},
    "group_id": "g1", "time": "1700000000", "friend_id": "f1",
    "message": {"text": "hello", "extra_data": "{}"}})");
  const ZV::Chat::MessageInfo m(data);
  const auto& s = m.getSenderInfo();
  EXPECT_EQ(s.ServerId, "s1");
  EXPECT_EQ(s.UserId, "u1");
  EXPECT_EQ(s.UserName, "Ann");
  EXPECT_EQ(s.UserLevel, 12);
  EXPECT_EQ(s.VipLevel, 3);
  EXPECT_EQ(s.Avatar, "a.png");
  EXPECT_EQ(s.ExtraInfo, "x");
  EXPECT_EQ(s.ClientId, "c1");
  EXPECT_EQ(s.CountryId, "de");
  EXPECT_EQ(m.getChannelId(), "g1");
  EXPECT_EQ(m.getData(), 1700000000);
  EXPECT_EQ(m.getTextMessage(), "hello");
  EXPECT_EQ(m.ExtraData, "{}");
  EXPECT_EQ(m.ReceiverId, "f1");
  EXPECT_EQ(m.getMessageType(), 0);

  // Nothing there: every text none, every integer 0, whatever the shape of "data".
  for (const char* json : {R"({})", R"("text")", R"({"message": "flat", "send_user_info": 5})"}) {
    // The parsed document is a temporary that is gone after this statement, so the checks below
    // also rely on the record keeping nothing that points into it. In the last shape the keys
    // exist but hold a text and a number where objects belong.
    const ZV::Chat::MessageInfo empty(nlohmann::json::parse(json));
    EXPECT_FALSE(empty.getTextMessage().has_value()) << json;
    EXPECT_FALSE(empty.getChannelId().has_value()) << json;
    EXPECT_FALSE(empty.getSenderInfo().UserId.has_value()) << json;
    EXPECT_EQ(empty.getData(), 0) << json;
  }
}

}  // namespace

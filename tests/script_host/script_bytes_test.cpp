// vd.ScriptBytes: the growth rule of its storage and what scripts see of it.
#include <stdexcept>
#include <string>
#include <vector>

#include "script_host/script_bytes.h"
#include "tests/script_host/host_test.h"

namespace vd::script_host::test {
namespace {

using ZV::Script::ScriptBytes;

// Drives the byte buffer first straight from C++ and then through Lua, checking storage, contents
// and position after writes. The C++ test runs a table of steps on one buffer, so each step starts
// from the position and capacity the step before left. The script tests get a started host from
// their fixture, run Lua that leaves its results in globals, and read those back with Eval.
TEST(ScriptBytesTest, GrowsByWidthPlus1024OnlyWhenAWriteWouldPassTheEnd) {
  struct Step {
    const char* what;
    void (*write)(ScriptBytes&);
    size_t capacity;  // after the step
    int32_t position;
  };
  // When a write would pass the end, the new capacity is the old one plus the width plus 1024. The
  // int8 at 1028 gives 1028 + 1 + 1024 = 2053; the int64 at 2050 would end at 2058, so 2053 + 8 +
  // 1024 = 3085.
  const Step steps[] = {
      {"first int32", [](ScriptBytes& b) { b.WriteInt32(0x01020304); }, 4 + 1024, 4},
      {"255 more int32 fill 1024 bytes", [](ScriptBytes& b) { for (int i = 0; i < 255; ++i) b.WriteInt32(i); }, 1028, 1024},
      {"int32 ends exactly at the end", [](ScriptBytes& b) { b.WriteInt32(-1); }, 1028, 1028},
      {"int8 past the end", [](ScriptBytes& b) { b.WriteInt8(5); }, 1028 + 1 + 1024, 1029},
      {"back to 2050, an int64 passes 2053", [](ScriptBytes& b) { b.SetPosition(1029); for (int i = 0; i < 1021; ++i) b.WriteInt8(1); b.WriteInt64(9); }, 2053 + 8 + 1024, 2058},
      {"back to the start: no growth", [](ScriptBytes& b) { b.SetPosition(0); b.WriteDouble(1.0); }, 3085, 8},
  };
  ScriptBytes b;
  EXPECT_EQ(b.Capacity(), 0u);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.write(b);
    EXPECT_EQ(b.Capacity(), s.capacity);
    EXPECT_EQ(b.Position(), s.position);
  }
  EXPECT_EQ(b.Length(), 2058) << "going back does not shorten the array";
  // Contents survive each growth: the int32 -1 at 1024, the int8 at 1028, the int64 at 2050.
  std::string_view bytes = b.Bytes();
  ASSERT_EQ(bytes.size(), 2058u);
  EXPECT_EQ(bytes.substr(1024, 5), std::string_view("\xff\xff\xff\xff\x05", 5));
  EXPECT_EQ(bytes.substr(2050, 8), std::string_view("\x09\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(bytes.substr(0, 8), std::string_view("\0\0\0\0\0\0\xf0\x3f", 8));
  // The bound is the length 2058, not the capacity 3085, and a refused move leaves the position at
  // 8.
  EXPECT_THROW(b.SetPosition(2059), std::out_of_range);
  EXPECT_THROW(b.SetPosition(-1), std::out_of_range);
  EXPECT_EQ(b.Position(), 8);
}

class ScriptBytesScriptTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_TRUE(Start());
    // The outer parentheses in hex drop gsub's second result, the match count. failure returns an
    // empty string when the call succeeds, so a case that is wrongly accepted fails its message
    // check.
    Run(R"(
      function hex(s) return (s:gsub('.', function(ch) return string.format('%02x ', ch:byte()) end):gsub(' $', '')) end
      function failure(f) local ok, msg = pcall(f) return not ok and tostring(msg) or '' end
    )");
  }
};

TEST_F(ScriptBytesScriptTest, ScriptsWriteLittleEndianValuesAndGoBack) {
  // The widths add up to 4 + 2 + 1 + 2 + 4 + 4 + 8 + 8 = 33. Writing at position 0 then overwrites
  // four bytes in place, leaving the length at 33 and the position at 4.
  Run(R"(
    b = vd.ScriptBytes()
    fresh = b.Length == 0 and b.Position == 0 and b.Bytes == ''
    b:WriteInt32(0x01020304) b:WriteInt16(-2) b:WriteInt8(-128) b:WriteUInt16(0xbeef)
    b:WriteUInt32(0xdeadbeef) b:WriteFloat(1.0) b:WriteDouble(-2.0) b:WriteInt64(-1)
    written, length, position = hex(b.Bytes), b.Length, b.Position
    b.Position = 0
    b:WriteInt32(7)
    patched, lengthAfter, positionAfter = hex(b.Bytes:sub(1, 8)), b.Length, b.Position
  )");
  EXPECT_TRUE(Eval("fresh").As<bool>());
  EXPECT_EQ(EvalText("written"),
            "04 03 02 01 fe ff 80 ef be ef be ad de 00 00 80 3f 00 00 00 00 00 00 00 c0 ff ff ff ff ff ff ff ff");
  EXPECT_EQ(Eval("length").As<int64_t>(), 33);
  EXPECT_EQ(Eval("position").As<int64_t>(), 33);
  EXPECT_EQ(EvalText("patched"), "07 00 00 00 fe ff 80 ef");
  EXPECT_EQ(Eval("lengthAfter").As<int64_t>(), 33);
  EXPECT_EQ(Eval("positionAfter").As<int64_t>(), 4);
}

TEST_F(ScriptBytesScriptTest, RefusesWhatDoesNotFit) {
  Run("b = vd.ScriptBytes() b:WriteInt16(1)");
  struct Case {
    const char* code;
    const char* message;
  };
  // Two bytes are written, so 2 is the last valid position. 128 and 2^31 are each one past the
  // largest signed value of their width.
  const Case cases[] = {
      {"b.Position = 3", "position 3 outside 0..2"},
      {"b.Position = -1", "position -1 outside 0..2"},
      {"b:WriteInt8(128)", "WriteInt8"},
      {"b:WriteUInt16(-1)", "WriteUInt16"},
      {"b:WriteInt32(2^31)", "WriteInt32"},
      {"b:WriteInt64('x')", "WriteInt64"},
      {"b.Length = 5", "Length"},
      {"b.Bytes = 'x'", "Bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::string msg = EvalText(std::string("failure(function() ") + c.code + " end)");
    EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
  }
  EXPECT_EQ(EvalText("hex(b.Bytes)"), "01 00") << "refused writes leave the array as it was";
  EXPECT_EQ(Eval("b.Position").As<int64_t>(), 2);
}

}  // namespace
}  // namespace vd::script_host::test

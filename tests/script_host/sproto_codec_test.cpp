// The sproto codec as scripts use it: literal byte images of encodings, packing and schema
// bundles, the Lua view of decoded values, and refusal of malformed bytes and values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_host/sproto_codec.h"
#include "tests/script_host/host_test.h"
#include "tests/script_host/sproto_bundle.h"

namespace vd::script_host::test {
namespace {

using namespace vd::sproto::testing;

// Checks the sproto module through Lua, comparing bytes as spaced hex text so that a mismatch can
// be read in the test output. A typical test loads a schema made by the bundle helpers, looks up
// type handles, runs encode, pack, unpack or decode in script and reads the resulting globals from
// C++. Those globals, such as sp, st and encoded, carry results from one step to the next and are
// overwritten by later cases. The last test calls the schema reader directly and needs no Lua
// state.
std::string ToHex(const std::string& bytes) {
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    if (!s.empty()) s += ' ';
    s += hex[c >> 4];
    s += hex[c & 15];
  }
  return s;
}
// Parses the text and prints it again, so a literal joined from several pieces has the exact form
// of the script's hex(): one space between bytes and none at the end.
std::string Norm(const std::string& hexText) { return ToHex(Hex(hexText)); }

// .Item { id 0 : integer  name 1 : string  tags 3 : *integer  score 5 : integer(2)  big 6 : integer }
const TypeDef kItem = {"Item",
                        {{"id", 0, 0}, {"name", 1, 2}, {"tags", 3, 0, -1, true}, {"score", 5, 0, 2}, {"big", 6, 0}}};

class SprotoTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_TRUE(Start());
    // same walks the keys of both tables, so an extra key on either side counts as a difference,
    // and math.type makes 1 differ from 1.0. failure turns a raised error into its text; when
    // nothing is raised it answers '<no error>', which contains none of the messages the tests
    // search for. hex drops the space after the last byte with sub(1, -2).
    Run(R"(
      core = require('sproto.core')
      function hex(s)
        return (s:gsub('.', function(c) return string.format('%02x ', c:byte()) end)):sub(1, -2)
      end
      function same(a, b)
        if type(a) ~= type(b) then return false end
        if type(a) ~= 'table' then return a == b and math.type(a) == math.type(b) end
        for k, v in pairs(a) do if not same(v, b[k]) then return false end end
        for k in pairs(b) do if a[k] == nil then return false end end
        return true
      end
      function failure(f, ...)
        local ok, msg = pcall(f, ...)
        if ok then return '<no error>' end
        return tostring(msg)
      end
    )");
  }
  // Loads `bundle` as the global schema `name`.
  void Schema(const std::string& name, const std::string& bundle) {
    // The bundle travels as an escaped Lua string, which keeps its zero bytes intact.
    Run(name + " = core.newproto(" + LuaLiteral(bundle) + ")");
    // newproto answers nil for a bundle it refuses, so a bad schema shows here with the log text,
    // not later as a confusing handle error.
    ASSERT_TRUE(Eval(name + " ~= nil").As<bool>()) << LogText();
  }
};

TEST_F(SprotoTest, WorkedExampleEncodesPacksAndDecodesToItsLiteralBytes) {
  Schema("sp", Bundle({kItem}));
  Run(R"(
    st = core.querytype(sp, 'Item')
    value = { id = 7, name = 'ab', tags = { 1, -1 }, score = 3.14, big = -5 }
    encoded = core.encode(st, value)
    packed = core.pack(encoded)
    unpacked = core.unpack(packed)
    decoded, used = core.decode(st, unpacked)
  )");
  // Seven slots follow the count. An inline value v is stored as (v + 1) * 2: id 7 gives 16, or 10
  // 00, and score 3.14 becomes 314 and then 630, or 76 02. A zero slot means the value is in the
  // data part, and the odd slots 01 00 step over the absent tags 2 and 4. The data blocks for
  // name, tags and big follow in tag order, each with a 4-byte length.
  EXPECT_EQ(EvalText("hex(encoded)"), Norm("07 00 10 00 00 00 01 00 00 00 01 00 76 02 00 00 02 00 00 00 61 62"
                                           " 09 00 00 00 04 01 00 00 00 ff ff ff ff 04 00 00 00 fb ff ff ff"));
  // Packing takes groups of 8 bytes and writes a mask of the nonzero ones, lowest bit first. The
  // first group, 07 00 10 00 00 00 01 00, has nonzero bytes at 0, 2 and 6, so its mask is 1 + 4 +
  // 64 = 45 hex, followed by 07 10 01.
  EXPECT_EQ(EvalText("hex(packed)"), Norm("45 07 10 01 34 01 76 02 71 02 61 62 09 8c 04 01 ff 8f ff ff ff 04 fb"
                                          " 07 ff ff ff"));
  // The 43 encoded bytes fill five groups and part of a sixth, so unpacking gives 48 with five
  // zeros at the end. Packing does not keep the original length; decode finds the end by itself
  // and reports 43 as used.
  EXPECT_EQ(Eval("#unpacked").As<int64_t>(), 48);
  EXPECT_TRUE(Eval("unpacked == encoded .. string.rep('\\0', 5)").As<bool>());
  EXPECT_EQ(Eval("used").As<int64_t>(), 43);
  EXPECT_TRUE(Eval("same(decoded, value)").As<bool>()) << EvalText("require('cjson').encode(decoded)");
}

TEST_F(SprotoTest, BundleOfTheWorkedSchemaLoadsWithItsProtocol) {
  const std::string bundle = Bundle({{"P", {{"a", 0, 0}}}}, {{"x", 1, 0}});
  // Pins the output of the bundle helper itself, on which the other schemas here rest. The outer
  // record has two data slots, types and protocols. In the field record the slots are name (data),
  // built-in 0 as 02 00, a skip over the absent slot 2, and tag 0 as 02 00.
  EXPECT_EQ(ToHex(bundle), Norm("02 00 00 00 00 00 26 00 00 00 22 00 00 00 02 00 00 00 00 00 01 00 00 00 50"
                                " 13 00 00 00 0f 00 00 00 04 00 00 00 02 00 01 00 02 00 01 00 00 00 61"
                                " 11 00 00 00 0d 00 00 00 03 00 00 00 04 00 02 00 01 00 00 00 78"));
  Schema("sp", bundle);
  Run(R"(
    P = core.querytype(sp, 'P')
    byName = { core.protocol(sp, 'x') }
    byTag = { core.protocol(sp, 1) }
    unknown = select('#', core.protocol(sp, 'y')) + select('#', core.protocol(sp, 2))
    missingType = core.querytype(sp, 'Q')
  )");
  // protocol answers the half of the pair it was not given, the tag for a name or the name for a
  // tag, and then the request and response types. This protocol has no response, so the third
  // value is nil.
  EXPECT_TRUE(Eval("byName[1] == 1 and byName[2] == P and byName[3] == nil").As<bool>());
  EXPECT_TRUE(Eval("byTag[1] == 'x' and byTag[2] == P and byTag[3] == nil").As<bool>());
  // Both lookups return no values at all, not nil: select('#') would count a returned nil as 1.
  EXPECT_EQ(Eval("unknown").As<int64_t>(), 0);
  EXPECT_TRUE(Eval("missingType == nil").As<bool>());
  EXPECT_EQ(EvalText("failure(core.protocol, sp, true)").find("Should be number or string") != std::string::npos, true);
}

// One field "v" of each kind; types in name order as the bundle lists them.
const std::vector<TypeDef> kScalars = {
    {"B", {{"v", 0, 1}}},          {"Bin", {{"v", 0, 2, 1}}},          {"D", {{"v", 0, 3}}},
    {"Dec", {{"v", 0, 0, 2}}},     {"I", {{"v", 0, 0}}},               {"S", {{"v", 0, 2}}},
    {"T", {{"v", 0, -1, 4}}},      {"VB", {{"v", 0, 1, -1, true}}},    {"VD", {{"v", 0, 3, -1, true}}},
    {"VDec", {{"v", 0, 0, 1, true}}}, {"VI", {{"v", 0, 0, -1, true}}}, {"VS", {{"v", 0, 2, -1, true}}},
    {"VT", {{"v", 0, -1, 4, true}}},
};

TEST_F(SprotoTest, ValuesEncodeToTheirByteImagesAndDecodeBack) {
  Schema("sp", Bundle(kScalars));
  struct Case {
    const char* type;
    const char* value;  // Lua expression
    const char* bytes;
  };
  // The limits follow from the 16-bit slot and the block widths. 32766 gives (32766 + 1) * 2 =
  // 65534 and fits inline; 32767 would give 65536, so it moves to a 4-byte block, as do negative
  // numbers. Values outside the signed 32-bit range take 8 bytes. An integer array starts with its
  // element width, and one wide element widens the whole array: in { -2, 1 << 32, 3 } the -2
  // before the wide value is written in 8 bytes too.
  const Case cases[] = {
      {"I", "0", "01 00 02 00"},
      {"I", "32766", "01 00 fe ff"},
      {"I", "32767", "01 00 00 00 04 00 00 00 ff 7f 00 00"},
      {"I", "-1", "01 00 00 00 04 00 00 00 ff ff ff ff"},
      {"I", "2147483647", "01 00 00 00 04 00 00 00 ff ff ff 7f"},
      {"I", "2147483648", "01 00 00 00 08 00 00 00 00 00 00 80 00 00 00 00"},
      {"I", "-2147483648", "01 00 00 00 04 00 00 00 00 00 00 80"},
      {"I", "-2147483649", "01 00 00 00 08 00 00 00 ff ff ff 7f ff ff ff ff"},
      {"I", "1 << 40", "01 00 00 00 08 00 00 00 00 00 00 00 00 01 00 00"},
      {"I", "math.mininteger", "01 00 00 00 08 00 00 00 00 00 00 00 00 00 00 80"},
      {"B", "false", "01 00 02 00"},
      {"B", "true", "01 00 04 00"},
      {"D", "0.01171875", "01 00 00 00 08 00 00 00 00 00 00 00 00 00 88 3f"},
      {"Dec", "-0.5", "01 00 00 00 04 00 00 00 ce ff ff ff"},
      {"Dec", "2.5", "01 00 f6 01"},
      {"S", "''", "01 00 00 00 00 00 00 00"},
      {"S", "'a\\0b'", "01 00 00 00 03 00 00 00 61 00 62"},
      {"Bin", "'\\255\\0'", "01 00 00 00 02 00 00 00 ff 00"},
      {"T", "{ v = 5 }", "01 00 00 00 04 00 00 00 01 00 0c 00"},
      {"T", "{}", "01 00 00 00 02 00 00 00 00 00"},
      {"VI", "{ 1, -1 }", "01 00 00 00 09 00 00 00 04 01 00 00 00 ff ff ff ff"},
      {"VI", "{ 1, 1 << 40 }", "01 00 00 00 11 00 00 00 08 01 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00"},
      {"VI", "{ -2, 1 << 32, 3 }",
       "01 00 00 00 19 00 00 00 08 fe ff ff ff ff ff ff ff 00 00 00 00 01 00 00 00 03 00 00 00 00 00 00 00"},
      {"VI", "{}", "01 00 00 00 00 00 00 00"},
      {"VDec", "{ 1.5, -0.2 }", "01 00 00 00 09 00 00 00 04 0f 00 00 00 fe ff ff ff"},
      {"VDec", "{}", "01 00 00 00 00 00 00 00"},
      {"VD", "{ 0.5 }", "01 00 00 00 09 00 00 00 08 00 00 00 00 00 00 e0 3f"},
      {"VD", "{}", "01 00 00 00 00 00 00 00"},
      {"VB", "{ true, false, true }", "01 00 00 00 03 00 00 00 01 00 01"},
      {"VB", "{}", "01 00 00 00 00 00 00 00"},
      {"VS", "{ 'a', '' }", "01 00 00 00 09 00 00 00 01 00 00 00 61 00 00 00 00"},
      {"VS", "{}", "01 00 00 00 00 00 00 00"},
      {"VT", "{ { v = 1 }, {} }", "01 00 00 00 0e 00 00 00 04 00 00 00 01 00 04 00 02 00 00 00 00 00"},
      {"VT", "{}", "01 00 00 00 00 00 00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.value);
    // The value is always placed in field v, which each of the listed types has at tag 0.
    Run(std::string("st = core.querytype(sp, '") + c.type + "') value = { v = " + c.value +
        " } encoded = core.encode(st, value) decoded, used = core.decode(st, encoded)");
    EXPECT_EQ(EvalText("hex(encoded)"), Norm(c.bytes));
    // Without padding or trailing bytes, decode must consume exactly what encode wrote.
    EXPECT_EQ(Eval("used == #encoded").As<bool>(), true);
    // Decimals come back as floats of the rounded value.
    if (std::string(c.type) == "Dec" || std::string(c.type) == "VDec") continue;
    EXPECT_TRUE(Eval("same(decoded, value)").As<bool>()) << EvalText("require('cjson').encode(decoded)");
  }
  // Two decimals: 3.14159 is stored as 314 and comes back as 3.14.
  Run("dec = core.decode(core.querytype(sp, 'Dec'), core.encode(core.querytype(sp, 'Dec'), { v = 3.14159 }))");
  EXPECT_TRUE(Eval("math.type(dec.v) == 'float' and dec.v == 3.14").As<bool>());
  // One decimal: 1.25 scales to 12.5 and rounds to 13, so it returns as 1.3. The integer -7
  // returns as the float -7.0, which same would tell from an integer.
  Run("vdec = core.decode(core.querytype(sp, 'VDec'), core.encode(core.querytype(sp, 'VDec'), { v = { 1.25, -7 } }))");
  EXPECT_TRUE(Eval("same(vdec.v, { 1.3, -7.0 })").As<bool>());
  // Readers also take an empty numeric array written with its width byte alone.
  EXPECT_TRUE(Eval("same(core.decode(core.querytype(sp, 'VI'), '\\1\\0\\0\\0\\1\\0\\0\\0\\4'), { v = {} })").As<bool>());
  // Integer fields take exact floats and numeric strings, as lua_tointeger does.
  EXPECT_EQ(EvalText("hex(core.encode(core.querytype(sp, 'I'), { v = 12.0 }))"), Norm("01 00 1a 00"));
  // 12 is stored inline as (12 + 1) * 2 = 26, or 1a hex.
  EXPECT_EQ(EvalText("hex(core.encode(core.querytype(sp, 'I'), { v = '12' }))"), Norm("01 00 1a 00"));
}

TEST_F(SprotoTest, MainIndexAndMapFieldsKeyTheirDecodedTables) {
  // .E { id 0 : integer  name 1 : string }
  // .M { byId 0 : *E(id)  byName 1 : *E(name)  pairs 2 : *E()  list 3 : *E }
  Schema("sp", Bundle({{"E", {{"id", 0, 0}, {"name", 1, 2}}},
                       {"M",
                        {{"byId", 0, -1, 0, true, 0},
                         {"byName", 1, -1, 0, true, 1},
                         {"pairs", 2, -1, 0, true, 0, true},
                         {"list", 3, -1, 0, true}}}}));
  // The keys x and y of byId are not sent. On decoding, the key is taken from the element's own
  // main field, so the same two elements come back under 1 and 20000. The pairs field works the
  // other way: each key and value is sent as an E, with the key in id and the value in name, and
  // is folded back into a plain map. The keys 20000 and 70000 cover both an inline and a block
  // integer.
  Run(R"(
    st = core.querytype(sp, 'M')
    local a, b = { id = 1, name = 'one' }, { id = 20000, name = 'big' }
    value = { byId = { x = a, y = b }, byName = { a, b }, pairs = { [3] = 'three', [70000] = 'far' }, list = { a, b } }
    decoded = core.decode(st, core.encode(st, value))
    proxy = setmetatable({}, { __pairs = function() return next, { k = a } end })
    viaPairs = core.decode(st, core.encode(st, { byId = proxy }))
  )");
  EXPECT_TRUE(Eval("same(decoded.byId, { [1] = { id = 1, name = 'one' }, [20000] = { id = 20000, name = 'big' } })").As<bool>());
  EXPECT_TRUE(Eval("same(decoded.byName, { one = { id = 1, name = 'one' }, big = { id = 20000, name = 'big' } })").As<bool>());
  EXPECT_TRUE(Eval("same(decoded.pairs, { [3] = 'three', [70000] = 'far' })").As<bool>());
  // Without a main field the elements keep their array order.
  EXPECT_TRUE(Eval("same(decoded.list, value.list)").As<bool>());
  // The proxy itself is empty, so the element can only have come through its __pairs metamethod.
  EXPECT_TRUE(Eval("same(viaPairs.byId, { [1] = { id = 1, name = 'one' } })").As<bool>());
}

TEST_F(SprotoTest, DecodeSkipsUnknownTagsReportsBytesUsedAndFillsAGivenTable) {
  // A newer writer has fields at tags 1, 3 and 5 that the older reader lacks.
  Schema("newer", Bundle({{"T",
                           {{"a", 0, 0}, {"note", 1, 2}, {"b", 2, 0}, {"far", 3, 0}, {"big", 4, 0},
                            {"list", 5, 0, -1, true}, {"c", 6, 2}}}}));
  Schema("older", Bundle({{"T", {{"a", 0, 0}, {"b", 2, 0}, {"big", 4, 0}, {"c", 6, 2}}}}));
  // The unknown values note, far and list all lie in data blocks. The reader has to step over each
  // block by its length, or big and c would be read from the wrong place.
  Run(R"(
    local bytes = core.encode(core.querytype(newer, 'T'),
      { a = 1, note = 'skip me', b = 2, far = -7, big = 1 << 33, list = { 1, 2 }, c = 'end' })
    decoded, used = core.decode(core.querytype(older, 'T'), bytes .. 'trailing bytes')
    size = #bytes
    reused = { stale = true }
    filled, used2 = core.decode(core.querytype(older, 'T'), bytes, reused)
  )");
  EXPECT_TRUE(Eval("same(decoded, { a = 1, b = 2, big = 1 << 33, c = 'end' })").As<bool>());
  // used stops at the end of the struct in both calls, whether or not more bytes follow.
  EXPECT_TRUE(Eval("used == size and used2 == size").As<bool>());
  // The given table is filled and returned, not replaced, and keys the schema does not know stay
  // in it.
  EXPECT_TRUE(Eval("filled == reused and reused.stale and reused.c == 'end'").As<bool>());
}

TEST_F(SprotoTest, HeaderAndBodyBackToBackThroughPackingDecodeInTurn) {
  // As the RPC layer sends them: pack(header .. body); the body starts after the header's bytes.
  Schema("sp", Bundle({{"Req", {{"what", 0, 2}, {"count", 1, 0}}}, {"package", {{"type", 0, 0}, {"session", 1, 0}}}}));
  // The header takes 14 bytes: a count, two slots and an 8-byte block, because 70000 does not fit
  // inline. Its decode returns that size, so the body starts at byte 15, which is size + 1 in
  // Lua's counting. The zeros that packing adds after the body are left unread.
  Run(R"(
    local H, B = core.querytype(sp, 'package'), core.querytype(sp, 'Req')
    local packet = core.pack(core.encode(H, { type = 5, session = 70000 }) .. core.encode(B, { what = 'hello', count = 3 }))
    local bin = core.unpack(packet)
    header = { type = 'stale', ud = 'kept' }
    local h, size = core.decode(H, bin, header)
    sameTable = h == header
    body = core.decode(B, bin:sub(size + 1))
  )");
  EXPECT_TRUE(Eval("sameTable and header.type == 5 and header.session == 70000 and header.ud == 'kept'").As<bool>());
  EXPECT_TRUE(Eval("same(body, { what = 'hello', count = 3 })").As<bool>());
}

TEST_F(SprotoTest, MalformedBytesAreADecodeError) {
  // .T { i 0 : integer  b 1 : boolean  s 2 : string  d 3 : double  n 4 : N  v 5 : *integer  w 6 : *N  x 7 : *double }
  Schema("sp", Bundle({{"N", {{"k", 0, 0}}},
                       {"T",
                        {{"i", 0, 0}, {"b", 1, 1}, {"s", 2, 2}, {"d", 3, 3}, {"n", 4, -1, 0},
                         {"v", 5, 0, -1, true}, {"w", 6, -1, 0, true}, {"x", 7, 3, -1, true}}}}));
  Run("st = core.querytype(sp, 'T')");
  struct Case {
    const char* what;
    std::string bytes;
  };
  // In the bytes with two slots, the first is an odd skip that picks the field: skip s leads to
  // tag (s + 1) / 2, so 03 is the string at tag 2, 07 the struct at tag 4, 0b the struct array at
  // tag 6 and 0d the double array at tag 7. The second slot is either 0, with a block after it, or
  // an inline value that the field's kind does not take.
  const Case cases[] = {
      {"empty", ""},
      {"header cut", Hex("01")},
      {"slots past the end", Hex("03 00 02 00 02 00")},
      {"length cut", Hex("01 00 00 00 04 00")},
      {"data past the end", Hex("01 00 00 00 05 00 00 00 01 02 03 04")},
      {"huge length", Hex("01 00 00 00 ff ff ff ff 00")},
      {"integer block of 3", Hex("01 00 00 00 03 00 00 00 01 02 03")},
      {"integer block of 0", Hex("01 00 00 00 00 00 00 00")},
      {"boolean as a block", Hex("02 00 01 00 00 00 01 00 00 00 01")},
      {"string inline", Hex("02 00 03 00 04 00")},
      {"double inline", Hex("02 00 05 00 04 00")},
      {"double block of 4", Hex("02 00 05 00 00 00 04 00 00 00 00 00 00 00")},
      {"struct inline", Hex("02 00 07 00 04 00")},
      {"struct longer than its block", Hex("02 00 07 00 00 00 02 00 00 00 01 00")},
      {"struct shorter than its block", Hex("02 00 07 00 00 00 06 00 00 00 01 00 04 00 00 00")},
      {"array inline", Hex("02 00 09 00 04 00")},
      {"array width 5", Hex("02 00 09 00 00 00 06 00 00 00 05 01 02 03 04 05")},
      {"array not a multiple of its width", Hex("02 00 09 00 00 00 06 00 00 00 04 01 02 03 04 05")},
      {"double array of width 4", Hex("02 00 0d 00 00 00 05 00 00 00 04 00 00 00 00")},
      {"struct array element cut", Hex("02 00 0b 00 00 00 06 00 00 00 08 00 00 00 00 00")},
      {"struct array element malformed", Hex("02 00 0b 00 00 00 06 00 00 00 02 00 00 00 05 00")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Run("bytes = " + LuaLiteral(c.bytes));
    EXPECT_NE(EvalText("failure(core.decode, st, bytes)").find("decode error"), std::string::npos)
        << EvalText("failure(core.decode, st, bytes)");
  }
  // A nested struct that fills its block exactly is fine: the cases above fail for their fault.
  EXPECT_TRUE(Eval("core.decode(st, '\\2\\0\\7\\0\\0\\0\\4\\0\\0\\0\\1\\0\\4\\0').n.k == 1").As<bool>());
}

TEST_F(SprotoTest, StructsNestedBeyondTheLimitAreRefused) {
  // .Node { next 0 : Node  v 1 : integer }
  Schema("sp", Bundle({{"Node", {{"next", 0, -1, 0}, {"v", 1, 0}}}}));
  // chain makes nested tables and nested makes the matching bytes directly, so the decoder's limit
  // is tested without going through the encoder. The innermost struct is two zero bytes; each
  // further level puts one data slot and a length before it, so nested(2) is 01 00 00 00 02 00 00
  // 00 00 00.
  Run(R"(
    st = core.querytype(sp, 'Node')
    function chain(levels) local t = { v = 1 } for i = 2, levels do t = { next = t } end return t end
    function nested(levels)
      local b = '\0\0'
      for i = 2, levels do b = '\1\0\0\0' .. string.pack('<I4', #b) .. b end
      return b
    end
    loop = {} loop.next = loop
  )");
  // 64 levels are the most that either direction takes, counting the outermost struct as the
  // first.
  EXPECT_TRUE(Eval("#core.encode(st, chain(64)) > 0").As<bool>());
  EXPECT_NE(EvalText("failure(core.encode, st, chain(65))").find("The table is too deep"), std::string::npos);
  // A table that contains itself has no bottom, so the depth limit is what ends this encode.
  EXPECT_NE(EvalText("failure(core.encode, st, loop)").find("The table is too deep"), std::string::npos);
  EXPECT_TRUE(Eval("core.decode(st, nested(64)) ~= nil").As<bool>());
  EXPECT_NE(EvalText("failure(core.decode, st, nested(65))").find("The table is too deep"), std::string::npos);
}

TEST_F(SprotoTest, WrongValuesAreErrorsNamingTheField) {
  Schema("sp", Bundle(kScalars));
  struct Case {
    const char* type;
    const char* value;
    const char* message;
  };
  // Messages name the type and field, and for an array the 1-based element. The string of 16 MiB
  // already equals the size limit, and its count, slot and length bytes take it over. The table
  // whose __index never answers nil has no last element, so the same limit ends that loop. For
  // Dec, 1e300 times 100 has no 64-bit integer value, and 0/0 is not a number.
  const Case cases[] = {
      {"I", "'x'", "I.v is not an integer (Is a string)"},
      {"I", "1.5", "I.v is not an integer (Is a number)"},
      {"I", "{}", "I.v is not an integer (Is a table)"},
      {"B", "1", "B.v is not a boolean (Is a number)"},
      {"S", "5", "S.v is not a string (Is a number)"},
      {"T", "'x'", "T.v is not a table (Is a string)"},
      {"VI", "5", "VI.v(0) should be a table or an userdata with metamethods (Is a number)"},
      {"VI", "{ 1, 'x' }", "VI.v[2] is not an integer (Is a string)"},
      {"VB", "{ true, 0 }", "VB.v[2] is not a boolean (Is a number)"},
      {"VS", "{ 'a', 'b', 3 }", "VS.v[3] is not a string (Is a number)"},
      {"Dec", "1e300", "Dec.v is out of range for integer(2)"},
      {"Dec", "0/0", "Dec.v is out of range for integer(2)"},
      {"S", "string.rep('x', 16 * 1024 * 1024)", "object is too large (>16777216)"},
      {"VS", "setmetatable({}, { __index = function() return 'endless' end })", "object is too large (>16777216)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.value);
    // failure catches the raised error, so one bad value does not stop the cases after it.
    std::string msg = EvalText(std::string("failure(core.encode, core.querytype(sp, '") + c.type + "'), { v = " +
                               c.value + " })");
    EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
  }
  // After a failed encode the module encodes as before.
  EXPECT_EQ(EvalText("hex(core.encode(core.querytype(sp, 'I'), { v = 1 }))"), Norm("01 00 04 00"));
}

TEST_F(SprotoTest, PackingMatchesItsByteImagesAndRoundTrips) {
  struct Case {
    std::string in, out;
  };
  // 30 bytes make three full groups and six bytes of a fourth. The partial group joins the raw run
  // padded with two zeros, so the count byte is 03, one less than the four groups.
  std::string run30(30, char(0x8a));
  // A full group opens a run marked ff, with a count of groups less one. A following group with
  // six nonzero bytes may join it, but a group with seven does not open one and gets the mask 7f.
  // A group of zeros is the single byte 00.
  const Case cases[] = {
      {"", ""},
      {Hex("08 00 00 00 03 00 02 00 19 00 00 00 aa 01 00 00"), Hex("51 08 03 02 31 19 aa 01")},
      {Hex("01 02 03 04 05 06 07 08 01 02 03 04 05 06 00 00") + std::string(8, '\0'),
       Hex("ff 01 01 02 03 04 05 06 07 08 01 02 03 04 05 06 00 00 00")},
      {run30, Hex("ff 03") + run30 + Hex("00 00")},
      {Hex("00 00 00 00 00 00 00 00"), Hex("00")},
      {Hex("01 02 03 04 05 06 07 00"), Hex("7f 01 02 03 04 05 06 07")},
      {Hex("05"), Hex("01 05")},
      // 257 full groups: a run holds at most 256.
      {std::string(257 * 8, '\x11'), Hex("ff ff") + std::string(256 * 8, '\x11') + Hex("ff 00") + std::string(8, '\x11')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToHex(c.in.substr(0, 24)));
    Run("input = " + LuaLiteral(c.in) + " packed = core.pack(input) unpacked = core.unpack(packed)");
    EXPECT_EQ(EvalText("hex(packed)"), ToHex(c.out));
    // The outer % 8 keeps a whole number of groups from gaining eight more zeros: 30 bytes get 2,
    // 16 bytes get none.
    std::string padded = c.in + std::string((8 - c.in.size() % 8) % 8, '\0');
    EXPECT_EQ(EvalText("hex(unpacked)"), ToHex(padded));
  }
  // A fixed seed makes the bytes the same on every run. About a third of them are forced to zero,
  // so that masked groups turn up as well as full ones. Each length is checked for its content,
  // its rounded size and zeros in the padding.
  Run(R"(
    local seed = 12345
    local function rnd(n) seed = (seed * 1103515245 + 12345) % 2147483648 return seed % n end
    roundTrips = 0
    for len = 0, 700, 7 do
      local bytes = {}
      for i = 1, len do bytes[i] = string.char(rnd(3) == 0 and 0 or rnd(256)) end
      local s = table.concat(bytes)
      local back = core.unpack(core.pack(s))
      if back:sub(1, len) == s and #back == (len + 7) // 8 * 8 and back:sub(len + 1) == string.rep('\0', #back - len) then
        roundTrips = roundTrips + 1
      end
    end
  )");
  // Lengths 0 to 700 in steps of 7 are 101 strings.
  EXPECT_EQ(Eval("roundTrips").As<int64_t>(), 101);
}

TEST_F(SprotoTest, BrokenPackedStreamsAreRefused) {
  // In turn: a run without its count, a run of one group with 3 of its 8 bytes, a mask of two bits
  // with one byte, a zero group followed by a run without data, and a mask of one bit with nothing
  // after it.
  const std::string streams[] = {Hex("ff"), Hex("ff 00 01 02 03"), Hex("03 01"), Hex("00 ff 01"), Hex("80")};
  for (const std::string& s : streams) {
    SCOPED_TRACE(ToHex(s));
    EXPECT_NE(EvalText("failure(core.unpack, " + LuaLiteral(s) + ")").find("Invalid unpack stream"), std::string::npos);
  }
  EXPECT_NE(EvalText("failure(core.unpack, {})").find("Need a string or userdata"), std::string::npos);
  // The number is not converted to a string, as many Lua library functions would do.
  EXPECT_NE(EvalText("failure(core.pack, 12)").find("Need a string or userdata"), std::string::npos);
}

TEST_F(SprotoTest, AddressAndSizeFormsReadTheBytesGiven) {
  Schema("sp", Bundle({kItem}));
  const std::string encoded = Hex("02 00 10 00 00 00 02 00 00 00 61 62");
  lua_State* L = vd::lua::MainState();
  // A light userdata is a bare address without a length, so the size goes along as the next
  // argument. encoded must stay alive and unchanged while script uses the address.
  lua_pushlightuserdata(L, const_cast<char*>(encoded.data()));
  lua_setglobal(L, "address");
  Run("size = " + std::to_string(encoded.size()));
  Run("decoded, used = core.decode(core.querytype(sp, 'Item'), address, size)");
  EXPECT_TRUE(Eval("same(decoded, { id = 7, name = 'ab' }) and used == size").As<bool>());
  // A size of 4 takes just the first four bytes of the buffer, and unpacking pads them to one
  // group of 8.
  EXPECT_EQ(EvalText("hex(core.unpack(core.pack(address, 4), nil))"), Norm("02 00 10 00 00 00 00 00"));
  EXPECT_NE(EvalText("failure(core.decode, core.querytype(sp, 'Item'), address, -1)").find("negative"),
            std::string::npos);
  // io.stdout is a full userdata, so Lua knows its real size and a request for a megabyte can be
  // refused.
  EXPECT_NE(EvalText("failure(core.pack, io.stdout, 1 << 20)").find("passes the end"), std::string::npos);
}

TEST_F(SprotoTest, ModuleHandlesAndHelpers) {
  Schema("sp", Bundle({{"Empty", {}},
                       {"R",
                        {{"n", 0, 0}, {"d", 1, 0, 3}, {"f", 2, 3}, {"b", 3, 1}, {"s", 4, 2}, {"e", 5, -1, 0},
                         {"vs", 6, -1, 0, true}, {"vi", 7, 0, -1, true}}}},
                      {{"ping", 1, 1}, {"notify", 2, 0, -1, true}, {"ask", 3, 1, 1}}));
  // notify has a confirm flag and no response type, so its response is a NULL handle where a plain
  // missing response would be nil. Encoding with it gives an empty string and decoding gives no
  // values, just as decoding with nil does. The names are sorted because pairs has no fixed order.
  Run(R"(
    names = {}
    for k, v in pairs(core) do names[#names + 1] = k .. ':' .. type(v) end
    table.sort(names)
    names = table.concat(names, ' ')
    R = core.querytype(sp, 'R')
    _, req, resp = core.protocol(sp, 'notify')
    noReply = resp
    confirmEncoded = core.encode(resp)
    confirmDecoded = select('#', core.decode(resp, ''))
    nothingDecoded = select('#', core.decode(nil, ''))
    defaults = core.default(R)
  )");
  EXPECT_EQ(EvalText("names"),
            "decode:function default:function deleteproto:function dumpproto:function encode:function "
            "loadproto:function newproto:function pack:function protocol:function querytype:function "
            "saveproto:function unpack:function");
  EXPECT_TRUE(Eval("type(noReply) == 'userdata' and noReply ~= nil").As<bool>()) << "response nil is a NULL handle";
  EXPECT_EQ(EvalText("confirmEncoded"), "");
  EXPECT_EQ(Eval("confirmDecoded + nothingDecoded").As<int64_t>(), 0);
  // d is an integer field with three decimals, so its default is the float 0.0 while n has the
  // integer 0; same tells them apart. Struct and array defaults are tables that carry a marker
  // key.
  EXPECT_TRUE(Eval("same(defaults, { n = 0, d = 0.0, f = 0.0, b = false, s = '', e = { __type = 'Empty' },"
                   " vs = { __array = 'Empty' }, vi = { __array = 0 } })")
                  .As<bool>());
  // A NULL handle has no fields to write, so passing it a table of values is an error.
  EXPECT_NE(EvalText("failure(core.encode, noReply, {})").find("nil expected"), std::string::npos);

  // Saved schemas are shared by slot; slots are 0 to 15.
  Run("core.saveproto(sp, 3) loaded = core.loadproto(3)");
  EXPECT_TRUE(Eval("loaded == sp").As<bool>());
  EXPECT_NE(EvalText("failure(core.saveproto, sp, 16)").find("Invalid global slot index 16"), std::string::npos);
  // Slot 9 is within range, but nothing was saved there.
  EXPECT_NE(EvalText("failure(core.loadproto, 9)").find("nil sproto at index 9"), std::string::npos);

  // Handles are checked: a deleted schema's handles are refused, not followed.
  Schema("gone", Bundle({{"G", {{"x", 0, 0}}}}));
  // G is taken before the schema is deleted, so the checks below use handles that were good once.
  Run("G = core.querytype(gone, 'G') core.deleteproto(gone)");
  EXPECT_NE(EvalText("failure(core.querytype, gone, 'G')").find("Need a sproto object"), std::string::npos);
  EXPECT_NE(EvalText("failure(core.encode, G, {})").find("Need a sproto type object"), std::string::npos);
  EXPECT_NE(EvalText("failure(core.decode, G, '')").find("Need a sproto type object"), std::string::npos);
  EXPECT_NE(EvalText("failure(core.deleteproto, 'x')").find("Need a sproto object"), std::string::npos);
  // A schema is not accepted where one of its types is wanted.
  EXPECT_NE(EvalText("failure(core.encode, sp, {})").find("Need a sproto type object"), std::string::npos);
  // A saved schema outlives deleteproto: other states may hold it.
  Run("core.deleteproto(sp)");
  // Slot 3 still gives the schema, and the type found through it is the very handle R taken
  // earlier.
  EXPECT_TRUE(Eval("core.querytype(core.loadproto(3), 'R') == R").As<bool>());

  // A refused bundle raises no script error: newproto answers nil and adds exactly one error line.
  // These bytes are a group whose single slot is inline where a block is needed.
  const size_t before = ErrorLines();
  EXPECT_TRUE(Eval("core.newproto('\\1\\0\\2\\0') == nil").As<bool>());
  EXPECT_EQ(ErrorLines(), before + 1);
  EXPECT_NE(LogText().find("[sproto.core] newproto"), std::string::npos);
}

TEST_F(SprotoTest, EncodeFromInsideAMetamethodKeepsBothResults) {
  Schema("sp", Bundle(kScalars));
  // Reading v from outer runs a second encode while the first is under way. With one buffer shared
  // carelessly, the inner result would overwrite the outer one. 300000 is chosen to need a data
  // block, e0 93 04 00, so both encodes write data.
  Run(R"(
    I = core.querytype(sp, 'I')
    S = core.querytype(sp, 'S')
    local inner
    local outer = setmetatable({}, { __index = function(_, k) inner = core.encode(I, { v = 300000 }) return 'abc' end })
    outerBytes = core.encode(S, outer)
    innerBytes = inner
  )");
  EXPECT_EQ(EvalText("hex(outerBytes)"), Norm("01 00 00 00 03 00 00 00 61 62 63"));
  EXPECT_EQ(EvalText("hex(innerBytes)"), Norm("01 00 00 00 04 00 00 00 e0 93 04 00"));
}

TEST_F(SprotoTest, SchemaDeletedDuringItsOwnEncodeIsFreedAfterIt) {
  Schema("victim", Bundle(kScalars));
  // The schema is deleted while the encoder is reading v of the nested struct, and its types are
  // still needed to write the 5. The encode finishes with the right bytes, and from then on T is
  // refused.
  Run(R"(
    T = core.querytype(victim, 'T')
    local inner = setmetatable({}, { __index = function() core.deleteproto(victim) return 5 end })
    bytes = core.encode(T, { v = inner })
  )");
  EXPECT_EQ(EvalText("hex(bytes)"), Norm("01 00 00 00 04 00 00 00 01 00 0c 00"));
  EXPECT_NE(EvalText("failure(core.encode, T, {})").find("Need a sproto type object"), std::string::npos);
}

TEST_F(SprotoTest, SchemaFinalizedDuringADecodeIsFreedAfterIt) {
  // A wrapper object whose finaliser deletes the schema becomes garbage; the collector then runs
  // inside the decode's allocations.
  Schema("victim", Bundle(kScalars));
  // The collector is stopped until the bytes are ready, so the finaliser cannot delete the schema
  // before the decode begins. The pause of 100 and the high step multiplier then make it work
  // early and fast while 20000 strings are allocated. The last collect makes sure that the
  // finaliser has run before the checks.
  Run(R"(
    VS = core.querytype(victim, 'VS')
    local list = {}
    for i = 1, 20000 do list[i] = 'element ' .. i end
    local bytes = core.encode(VS, { v = list })
    collectgarbage('stop')
    setmetatable({}, { __gc = function() core.deleteproto(victim) finalized = true end })
    collectgarbage('setpause', 100)
    collectgarbage('setstepmul', 1000)
    collectgarbage('restart')
    decoded = core.decode(VS, bytes)
    collectgarbage('collect')
  )");
  // The last element shows that the decode went through the whole array.
  EXPECT_TRUE(Eval("finalized and #decoded.v == 20000 and decoded.v[20000] == 'element 20000'").As<bool>());
  EXPECT_NE(EvalText("failure(core.decode, VS, '')").find("Need a sproto type object"), std::string::npos);
}

// Direct checks of the bundle reader's refusals.
TEST(SprotoSchemaTest, MalformedBundlesAreRefused) {
  using vd::sproto::LoadSchema;
  // Returns the schema, or null with the reason in why when the caller asks for it.
  auto load = [](const std::string& b, std::string* why = nullptr) {
    return LoadSchema({reinterpret_cast<const uint8_t*>(b.data()), b.size()}, why);
  };
  // Builds a bundle from records that are already encoded, so a malformed one can be put in. An
  // empty list leaves its slot out.
  auto group = [](const std::vector<std::string>& types, const std::vector<std::string>& protocols = {}) {
    Record g;
    if (!types.empty()) g.Data(0, Elements(types));
    if (!protocols.empty()) g.Data(1, Elements(protocols));
    return g.Encode();
  };
  const std::string typeP = TypeRecord({"P", {{"a", 0, 0}}});
  // Puts one field record into an otherwise good type T, so that the field is what the reader
  // objects to.
  auto field = [&](Record r) { return group({Record().Data(0, "T").Data(1, Elements({r.Encode()})).Encode()}); };
  struct Case {
    const char* what;
    std::string bundle;
  };
  // Protocol cases carry the good typeP, whose index 0 is the one valid type index, so request 1
  // and response 5 are out of range. Two fields with the same tag 1 count as not ascending. A
  // scale of 19 digits would be 10^19, more than a signed 64-bit integer holds. In the last two
  // cases the block length matches the altered bytes, so the record itself must be checked against
  // its block.
  const Case cases[] = {
      {"group of 3 slots", Record().Data(0, "").Data(1, "").Data(2, "").Encode()},
      {"inline group slot", Record().Inline(0, 1).Encode()},
      {"type of 0 slots", group({Record().Encode()})},
      {"type of 3 slots", group({Record().Data(0, "T").Data(1, "").Data(2, "").Encode()})},
      {"inline type slot", group({Record().Data(0, "T").Inline(1, 0).Encode()})},
      {"type without name", group({Record().Data(1, "").Encode()})},
      {"field without name", field(Record().Inline(1, 0).Inline(3, 0))},
      {"field without tag", field(Record().Data(0, "a").Inline(1, 0))},
      {"field without type", field(Record().Data(0, "a").Inline(3, 0))},
      {"built-in 4", field(Record().Data(0, "a").Inline(1, 4).Inline(3, 0))},
      {"type index out of range", field(Record().Data(0, "a").Inline(2, 1).Inline(3, 0))},
      {"field slot 7", field(Record().Data(0, "a").Inline(1, 0).Inline(3, 0).Inline(7, 1))},
      {"field name inline", field(Record().Inline(0, 1).Inline(1, 0).Inline(3, 0))},
      {"field attribute as data", field(Record().Data(0, "a").Data(1, "").Inline(3, 0))},
      {"decimal of 19 digits", field(Record().Data(0, "a").Inline(1, 0).Inline(2, 19).Inline(3, 0))},
      {"tags not ascending", group({TypeRecord({"T", {{"a", 1, 0}, {"b", 1, 0}}})})},
      {"protocol without tag", group({typeP}, {Record().Data(0, "x").Encode()})},
      {"protocol without name", group({typeP}, {Record().Inline(1, 1).Encode()})},
      {"request out of range", group({typeP}, {ProtocolRecord({"x", 1, 1})})},
      {"response out of range", group({typeP}, {ProtocolRecord({"x", 1, -1, 5})})},
      {"protocol slot 5", group({typeP}, {Record().Data(0, "x").Inline(1, 1).Inline(5, 0).Encode()})},
      {"field record with spare bytes", group({Record().Data(0, "T").Data(1, Elements({FieldRecord({"a", 0, 0}) + "z"})).Encode()})},
      {"record cut inside its block", group({typeP.substr(0, typeP.size() - 1)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    EXPECT_EQ(load(c.bundle, &why), nullptr);
    // A refusal has to come with a reason, though the wording is left open.
    EXPECT_FALSE(why.empty());
  }
  // Every cut of a good bundle is refused; the whole loads.
  const std::string good = Bundle({{"P", {{"a", 0, 0}}}}, {{"x", 1, 0}});
  // The cut of length 0 is refused as well, so no bytes at all is not the same as an empty schema.
  for (size_t n = 0; n < good.size(); ++n) EXPECT_EQ(load(good.substr(0, n)), nullptr) << n;
  auto schema = load(good);
  ASSERT_NE(schema, nullptr);
  EXPECT_EQ(schema->types.size(), 1u);
  EXPECT_EQ(schema->FindProtocol(int64_t{1})->name, "x");
  // An empty schema is two zero bytes.
  auto empty = load(Hex("00 00"));
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->types.empty() && empty->protocols.empty());
}

}  // namespace
}  // namespace vd::script_host::test

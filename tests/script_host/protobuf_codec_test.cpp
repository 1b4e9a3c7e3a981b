// "protobuf.c" run by the real script host under the scripts' wrapper (tests/script_host/protobuf.lua):
// the worked schema and message against their literal bytes, every field type's bytes, packed and
// unpacked reading, defaults, schema registration and its failures, patterns, readers, and bad
// input of every kind.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "script_host/protobuf_schema.h"
#include "tests/script_host/host_test.h"

namespace vd::script_host::test {
namespace {

// The worked schema: demo.Item { id, name, nums (packed), delta (sint32), kind (enum Kind) }.
constexpr const char* kItemSet =
    "0a 87 01 0a 07 64 2e 70 72 6f 74 6f 12 04 64 65 6d 6f 22 76 0a 04 49 74 65 6d 12 0a 0a 02 69 64"
    "18 01 20 02 28 05 12 0c 0a 04 6e 61 6d 65 18 02 20 01 28 09 12 10 0a 04 6e 75 6d 73 18 03 20 03"
    "28 05 42 02 10 01 12 0d 0a 05 64 65 6c 74 61 18 04 20 01 28 11 12 1d 0a 04 6b 69 6e 64 18 05 20"
    "01 28 0e 32 0f 2e 64 65 6d 6f 2e 49 74 65 6d 2e 4b 69 6e 64 22 14 0a 04 4b 69 6e 64 12 05 0a 01"
    "41 10 00 12 05 0a 01 42 10 01";
// The same file with only id and nums.
constexpr const char* kSmallSet =
    "0a 35 0a 07 64 2e 70 72 6f 74 6f 12 04 64 65 6d 6f 22 24 0a 04 49 74 65 6d"
    "12 0a 0a 02 69 64 18 01 20 02 28 05 12 10 0a 04 6e 75 6d 73 18 03 20 03 28 05 42 02 10 01";

// Lua helpers: hex text <-> bytes, deep comparison, and a schema of every field type built with
// the codec's own descriptor types (field number = descriptor type number for the scalars).
constexpr const char* kHelpers = R"lua(
  pb = require 'protobuf'
  c = require 'protobuf.c'
  function unhex(h) return (h:gsub('%s', ''):gsub('..', function(x) return string.char(tonumber(x, 16)) end)) end
  function hex(s) return (s:gsub('.', function(ch) return string.format('%02x ', ch:byte()) end):gsub(' $', '')) end
  function same(a, b)
    if type(a) ~= 'table' or type(b) ~= 'table' then return a == b end
    local n = 0
    for k, v in pairs(a) do n = n + 1 if not same(v, b[k]) then return false end end
    for _ in pairs(b) do n = n - 1 end
    return n == 0
  end
  function fileset(files) return pb.encode('google.protobuf.FileDescriptorSet', { file = files }) end
  function field(name, number, type, extra)
    local f = { name = name, number = number, label = 'LABEL_OPTIONAL', type = type }
    for k, v in pairs(extra or {}) do f[k] = v end
    return f
  end
  local function rep(name, number, type, extra)
    local f = field(name, number, type, extra)
    f.label = 'LABEL_REPEATED'
    return f
  end
  pb.register(unhex(ITEM_SET))
  T_SET = fileset({{
    name = 't.proto', package = 't',
    enum_type = {{ name = 'E', value = {{ name = 'Z', number = 0 }, { name = 'ONE', number = 1 }, { name = 'NEG', number = -1 }} }},
    message_type = {{
      name = 'All',
      field = {
        field('d', 1, 'TYPE_DOUBLE'), field('f', 2, 'TYPE_FLOAT'), field('i64', 3, 'TYPE_INT64'),
        field('u64', 4, 'TYPE_UINT64'), field('i32', 5, 'TYPE_INT32'), field('f64', 6, 'TYPE_FIXED64'),
        field('f32', 7, 'TYPE_FIXED32'), field('b', 8, 'TYPE_BOOL'), field('s', 9, 'TYPE_STRING'),
        field('by', 12, 'TYPE_BYTES'), field('u32', 13, 'TYPE_UINT32'), field('e', 14, 'TYPE_ENUM', { type_name = '.t.E' }),
        field('sf32', 15, 'TYPE_SFIXED32'), field('sf64', 16, 'TYPE_SFIXED64'), field('s32', 17, 'TYPE_SINT32'),
        field('s64', 18, 'TYPE_SINT64'),
        rep('pf', 20, 'TYPE_FLOAT', { options = { packed = true } }),
        rep('pf32', 21, 'TYPE_FIXED32', { options = { packed = true } }),
        rep('pi32', 22, 'TYPE_INT32', { options = { packed = true } }),
        rep('pe', 23, 'TYPE_ENUM', { type_name = '.t.E', options = { packed = true } }),
        rep('rs', 24, 'TYPE_STRING'),
        field('sub', 25, 'TYPE_MESSAGE', { type_name = '.t.All' }),
        rep('m', 26, 'TYPE_MESSAGE', { type_name = '.t.All.MEntry' }),
        rep('ri', 27, 'TYPE_INT32'),
        field('dv', 28, 'TYPE_INT32', { default_value = '7' }),
        field('ds', 29, 'TYPE_STRING', { default_value = 'abc' }),
        field('de', 30, 'TYPE_ENUM', { type_name = '.t.E', default_value = 'ONE' }),
        field('db', 31, 'TYPE_BOOL', { default_value = 'true' }),
        field('dd', 32, 'TYPE_DOUBLE', { default_value = '2.5' }),
      },
      nested_type = {{ name = 'MEntry', field = { field('key', 1, 'TYPE_STRING'), field('value', 2, 'TYPE_INT32') } }},
    }},
  }})
  pb.register(T_SET)
  -- An environment of the tests' own, for the module's functions called directly.
  E = c._env_new()
  E_HOLDER = c._gc(E)
  c._env_register(E, unhex(ITEM_SET))
  c._env_register(E, T_SET)
)lua";

// Opened in binary mode so that line endings reach Lua unchanged. A file that cannot be opened
// gives an empty string here, not an error.
std::string ReadWrapper() {
  std::ifstream in(std::string(VD_TEST_DIR) + "/protobuf.lua", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test starts with the demo.Item and t.All schemas registered twice: in the environment
// behind the `pb` wrapper, and in `E`, which the tests pass to the `c._` functions themselves. A
// registration made through one is therefore not a way to prepare the other.
class ProtobufTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // The wrapper must be available before kHelpers runs, since its first statement is require
    // 'protobuf'.
    Plain("Lua/protobuf.txt", ReadWrapper());
    ASSERT_TRUE(Start());
    // kHelpers reads ITEM_SET as a global, so this has to come first. The string pieces join
    // without a space, as in '64' followed by '18', which does no harm because unhex removes all
    // whitespace before it pairs the digits.
    Run(std::string("ITEM_SET = '") + kItemSet + "' SMALL_SET = '" + kSmallSet + "'");
    Run(kHelpers);
  }
  // Runs code that must raise; the error message.
  std::string ErrorOf(const std::string& code) {
    // The code becomes the body of a function, so it may hold several statements or a return.
    // pcall catches errors raised while it runs; code that does not compile stops the whole chunk,
    // and `failed` and `failure` then keep the values of an earlier call. tostring covers error
    // values that are not strings.
    Run("local ok, msg = pcall(function() " + code + " end) failed, failure = not ok, tostring(msg)");
    EXPECT_TRUE(Eval("failed").As<bool>()) << code << " did not fail";
    return EvalText("failure");
  }
};

TEST_F(ProtobufTest, ModuleHasTheWrappersFunctions) {
  // pairs has no fixed order, so the names are sorted before they are joined.
  Run(R"(
    names = {}
    for k, v in pairs(c) do if type(v) == 'function' then names[#names + 1] = k end end
    table.sort(names)
    names = table.concat(names, ' ')
  )");
  // The list is exact: a function added to the module, removed or renamed must be changed here
  // too.
  EXPECT_EQ(EvalText("names"),
            "_add_pattern _add_rmessage _decode _env_enum_id _env_new _env_register _env_type _gc _last_error "
            "_pattern_delete _pattern_new _pattern_pack _pattern_size _pattern_unpack _rmessage_delete _rmessage_int "
            "_rmessage_message _rmessage_new _rmessage_real _rmessage_size _rmessage_string _wmessage_buffer "
            "_wmessage_buffer_string _wmessage_delete _wmessage_int _wmessage_message _wmessage_new _wmessage_real "
            "_wmessage_string");
  EXPECT_EQ(std::find(requested.begin(), requested.end(), "Lua/protobuf/c.txt"), requested.end())
      << "the module comes from the preload table, not the module loader";
  // The wrapper, in contrast, is an ordinary script and does go through the loader.
  EXPECT_NE(std::find(requested.begin(), requested.end(), "Lua/protobuf.txt"), requested.end());
}

TEST_F(ProtobufTest, WorkedSchemasRegisterWithTheirFieldCodes) {
  // SMALL_SET and ITEM_SET both describe the file d.proto. The first one registered stays, so the
  // second adds neither `name` nor any other field, and it raises no error.
  Run(R"(
    local e = c._env_new()
    holder = c._gc(e)
    c._env_register(e, unhex(SMALL_SET))
    smallNums, smallName = c._env_type(e, 'demo.Item', 'nums'), c._env_type(e, 'demo.Item', 'name')
    c._env_register(e, unhex(ITEM_SET))  -- the same file name again: skipped
    stillNoName = c._env_type(e, 'demo.Item', 'name')
  )");
  // A repeated field reports its base code plus 128, here 1 for the integer kind.
  EXPECT_EQ(Eval("smallNums").As<int64_t>(), 128 + 1);
  // Zero is the answer for a field that the type does not have.
  EXPECT_EQ(Eval("smallName").As<int64_t>(), 0);
  EXPECT_EQ(Eval("stillNoName").As<int64_t>(), 0);
  Run(R"(
    local codes = {}
    for _, f in ipairs({ 'id', 'name', 'nums', 'delta', 'kind', 'missing' }) do codes[#codes + 1] = c._env_type(E, 'demo.Item', f) end
    codeList = table.concat(codes, ' ')
    local _, kindType = c._env_type(E, 'demo.Item', 'kind')
    kindTypeName = kindType
    local _, subType = c._env_type(E, 't.All', 'm')
    subTypeName = subType
    known, unknown = c._env_type(E, 'demo.Item'), c._env_type(E, 'demo.Nope')
    enumB, enumC = c._env_enum_id(E, 'demo.Item.Kind', 'B'), c._env_enum_id(E, 'demo.Item.Kind', 'C')
  )");
  // In order: id 1, name 5, nums 128 + 1, delta 1, kind 4, and 0 for the missing field. int32 and
  // sint32 share code 1, so the code tells how a value is passed and not how it is written on the
  // wire.
  EXPECT_EQ(EvalText("codeList"), "1 5 129 1 4 0");
  // For enum and message fields a second result names the type, without the leading dot that the
  // schema's type_name carries.
  EXPECT_EQ(EvalText("kindTypeName"), "demo.Item.Kind");
  EXPECT_EQ(EvalText("subTypeName"), "t.All.MEntry");
  // With no field name the call answers whether the type itself exists.
  EXPECT_TRUE(Eval("known == true and unknown == false").As<bool>());
  // An enum name that is not in the schema gives nil, which keeps it apart from a value numbered
  // 0.
  EXPECT_TRUE(Eval("enumB == 1 and enumC == nil").As<bool>());
}

TEST_F(ProtobufTest, WorkedMessageEncodesToItsBytes) {
  // Writers called in field-number order: the packed field comes out after the other scalars.
  Run(R"(
    local w = c._wmessage_new(E, 'demo.Item')
    c._wmessage_int(w, 'id', 150)
    c._wmessage_string(w, 'name', 'hi')
    for _, n in ipairs({ 1, 300, 70000 }) do c._wmessage_int(w, 'nums', n) end
    c._wmessage_int(w, 'delta', -2)
    c._wmessage_string(w, 'kind', 'B')
    worked = hex(c._wmessage_buffer_string(w))
    local ptr, len = c._wmessage_buffer(w)
    pointerForm = type(ptr) == 'userdata' and len == 19
    c._wmessage_delete(w)
  )");
  // A key is the field number times 8 plus the wire type, so field 1 as a varint is 08. 150 is
  // sent as its low seven bits with the continue bit, 96, then 01. The packed run has key 1a and
  // length 6: one byte for 1, two for 300 (ac 02) and three for 70000 (f0 a2 04).
  EXPECT_EQ(EvalText("worked"), "08 96 01 12 02 68 69 20 03 28 01 1a 06 01 ac 02 f0 a2 04");
  // The same 19 bytes are also offered as a pointer and a length. This has to be asked for before
  // the writer is deleted.
  EXPECT_TRUE(Eval("pointerForm").As<bool>());

  struct Case {
    const char* table;
    const char* bytes;
  };
  // A negative int32 is widened to 64 bits, so -1 takes ten bytes. sint32 folds the sign into the
  // lowest bit: 0, -1, 1, -2 become 0, 1, 2, 3, and -2147483648 becomes 4294967295 in five bytes.
  // Optional fields equal to their default write nothing, which includes kind 'A', whose number is
  // 0.
  const Case cases[] = {
      {"{ id = 150 }", "08 96 01"},
      {"{ id = 0 }", "08 00"},  // required: written even at its default
      {"{ id = -1 }", "08 ff ff ff ff ff ff ff ff ff 01"},
      {"{ id = 1.9 }", "08 01"},  // floats are cut toward zero
      {"{ id = -1.9 }", "08 ff ff ff ff ff ff ff ff ff 01"},
      {"{ name = 'hi' }", "12 02 68 69"},
      {"{ name = '' }", ""},
      {"{ nums = { 1, 300, 70000 } }", "1a 06 01 ac 02 f0 a2 04"},
      {"{ nums = {} }", ""},
      {"{ delta = -2 }", "20 03"},
      {"{ delta = -1 }", "20 01"},
      {"{ delta = 1 }", "20 02"},
      {"{ delta = 0 }", ""},
      {"{ delta = 2147483647 }", "20 fe ff ff ff 0f"},
      {"{ delta = -2147483648 }", "20 ff ff ff ff 0f"},
      {"{ kind = 'B' }", "28 01"},
      {"{ kind = 'A' }", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    EXPECT_EQ(EvalText(std::string("hex(pb.encode('demo.Item', ") + c.table + "))"), c.bytes);
  }
}

TEST_F(ProtobufTest, WorkedBytesDecodeBothPackedAndUnpacked) {
  // One message in four layouts, which must all give the same table. In the last one the nums come
  // from two packed runs, 1 and 300 first and 70000 later, and are joined in the order they
  // arrive.
  const char* forms[] = {
      "08 96 01 12 02 68 69 1a 06 01 ac 02 f0 a2 04 20 03 28 01",          // field-number order
      "08 96 01 12 02 68 69 20 03 28 01 1a 06 01 ac 02 f0 a2 04",          // packed run last
      "08 96 01 12 02 68 69 18 01 18 ac 02 18 f0 a2 04 20 03 28 01",       // nums unpacked
      "28 01 1a 03 01 ac 02 20 03 12 02 68 69 1a 03 f0 a2 04 08 96 01",    // any order, two runs
  };
  for (const char* form : forms) {
    SCOPED_TRACE(form);
    Run(std::string("decoded = pb.decode('demo.Item', unhex('") + form + "'))");
    EXPECT_TRUE(Eval("same(decoded, { id = 150, name = 'hi', nums = { 1, 300, 70000 }, delta = -2, kind = 'B' })")
                    .As<bool>());
  }
  // A message of only id: the rest read as their defaults; a name that is not a field raises.
  Run("alone = pb.decode('demo.Item', unhex('08 96 01'))");
  EXPECT_EQ(Eval("alone.id").As<int64_t>(), 150);
  EXPECT_TRUE(Eval("alone.name == '' and #alone.nums == 0 and alone.delta == 0 and alone.kind == 'A'").As<bool>());
  // The error has to name the field, so that a misspelt name in a script can be found.
  EXPECT_NE(ErrorOf("return alone.nope").find("nope"), std::string::npos);
  // Empty input is an empty message.
  EXPECT_TRUE(Eval("next(pb.decode('demo.Item', '')) == nil").As<bool>());
}

TEST_F(ProtobufTest, RecordsRepeatOverrideAndSkip) {
  struct Case {
    const char* bytes;
    const char* expected;
  };
  // The two-byte keys all belong to field 127: 127 * 8 is 1016, sent as f8 07, and the wire type
  // is added to the first byte. Each skipped record is followed by 08 01, so a skip of the wrong
  // length would lose or change id. In the last case the nameless number 9 also removes the 'B'
  // read before it, and the field ends up absent.
  const Case cases[] = {
      {"08 01 08 02", "{ id = 2 }"},                           // last wins
      {"1a 01 01 18 02 1a 01 03", "{ nums = { 1, 2, 3 } }"},   // packed and unpacked runs append
      {"f8 07 05 08 01", "{ id = 1 }"},                        // unknown number 127 skipped
      {"fa 07 02 00 00 08 01", "{ id = 1 }"},                  // unknown length-delimited skipped
      {"fd 07 01 02 03 04 08 01", "{ id = 1 }"},               // unknown fixed32 skipped
      {"28 09 08 01", "{ id = 1 }"},                           // an enum number without a name
      {"28 01 28 09", "{}"},                                   // ... replaces an earlier value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // Iterating with next copies just the entries that are really stored. Ordinary indexing would
    // fill absent fields with defaults and hide the difference between a dropped value and a
    // default one.
    Run(std::string("got = pb.decode('demo.Item', unhex('") + c.bytes + "')) raw = {} for k, v in next, got do raw[k] = v end");
    EXPECT_TRUE(Eval(std::string("same(raw, ") + c.expected + ")").As<bool>());
  }
}

// Checks both directions with one table: the value is encoded and compared with literal bytes,
// then those bytes are decoded and compared with `back`, or with the value itself where `back` is
// null.
TEST_F(ProtobufTest, EveryFieldTypeHasItsBytesAndReadsBack) {
  struct Case {
    const char* field;
    const char* value;  // Lua expression written
    const char* bytes;
    const char* back;   // Lua expression read back (the value when null)
  };
  // Field numbers from 16 up need a two-byte key: sf64 is 16 * 8 + 1 = 129, sent as 81 01. Packed
  // runs give their length in bytes, not elements, so 'ONE' and 'NEG' make 1 + 10 = 11, or 0b. A
  // value equal to a declared default is left out, while a zero that differs from it is written:
  // dv = 7 gives nothing and dv = 0 gives e0 01 00.
  const Case cases[] = {
      {"d", "1.5", "09 00 00 00 00 00 00 f8 3f", nullptr},
      {"f", "0.1", "15 cd cc cc 3d", "string.unpack('<f', unhex('cd cc cc 3d'))"},
      {"i64", "-2", "18 fe ff ff ff ff ff ff ff ff 01", nullptr},
      {"i64", "math.mininteger", "18 80 80 80 80 80 80 80 80 80 01", nullptr},
      {"u64", "-1", "20 ff ff ff ff ff ff ff ff ff 01", nullptr},  // 2^64 - 1 wraps negative
      {"i32", "-1", "28 ff ff ff ff ff ff ff ff ff 01", nullptr},
      {"i32", "2147483648", "28 80 80 80 80 f8 ff ff ff ff 01", "-2147483648"},  // cut to 32 bits
      {"f64", "1", "31 01 00 00 00 00 00 00 00", nullptr},
      {"f32", "4294967295", "3d ff ff ff ff", "-1"},  // read as signed 32-bit
      {"b", "true", "40 01", nullptr},
      {"b", "false", "", nullptr},
      {"s", "'hi'", "4a 02 68 69", nullptr},
      {"by", "'\\0\\1'", "62 02 00 01", nullptr},
      {"u32", "4294967295", "68 ff ff ff ff 0f", nullptr},
      {"u32", "-1", "68 ff ff ff ff 0f", "4294967295"},
      {"e", "'NEG'", "70 ff ff ff ff ff ff ff ff ff 01", nullptr},  // negative enums take 10 bytes
      {"e", "'Z'", "", nullptr},
      {"sf32", "-2", "7d fe ff ff ff", nullptr},
      {"sf64", "-2", "81 01 fe ff ff ff ff ff ff ff", nullptr},
      {"s32", "-2147483648", "88 01 ff ff ff ff 0f", nullptr},
      {"s64", "math.mininteger", "90 01 ff ff ff ff ff ff ff ff ff 01", nullptr},
      {"s64", "math.maxinteger", "90 01 fe ff ff ff ff ff ff ff ff 01", nullptr},
      {"pf", "{ 1.0, -2.0 }", "a2 01 08 00 00 80 3f 00 00 00 c0", nullptr},  // 4 bytes per element
      {"pf32", "{ 1, 2 }", "aa 01 08 01 00 00 00 02 00 00 00", nullptr},
      {"pi32", "{ -1 }", "b2 01 0a ff ff ff ff ff ff ff ff ff 01", nullptr},
      {"pe", "{ 'ONE', 'NEG' }", "ba 01 0b 01 ff ff ff ff ff ff ff ff ff 01", nullptr},
      {"rs", "{ 'a', '' }", "c2 01 01 61 c2 01 00", nullptr},
      {"sub", "{ i32 = 1 }", "ca 01 02 28 01", nullptr},
      {"sub", "{}", "ca 01 00", nullptr},  // sub-messages are written even when empty
      {"m", "{ { key = 'k' }, { value = 1 } }", "d2 01 03 0a 01 6b d2 01 02 10 01", nullptr},
      {"ri", "{ 1, 2 }", "d8 01 01 d8 01 02", nullptr},
      {"dv", "7", "", nullptr},
      {"dv", "0", "e0 01 00", nullptr},
      {"ds", "'abc'", "", nullptr},
      {"ds", "''", "ea 01 00", nullptr},
      {"de", "'ONE'", "", nullptr},
      {"de", "'Z'", "f0 01 00", nullptr},
      {"db", "true", "", nullptr},
      {"db", "false", "f8 01 00", nullptr},
      {"dd", "2.5", "", nullptr},
  };
  for (const Case& c : cases) {
    std::string trace = std::string(c.field) + " = " + c.value;
    SCOPED_TRACE(trace);
    // `v` stays a global because the read-back check below uses it again as the expected value.
    Run(std::string("v = ") + c.value + " bytes = pb.encode('t.All', { " + c.field + " = v })");
    EXPECT_EQ(EvalText("hex(bytes)"), c.bytes);
    // `back` is needed where the round trip changes the value. A float keeps fewer digits than a
    // Lua number, so 0.1 returns as the value of its four bytes, and 2147483648 in an int32
    // returns as -2147483648.
    std::string back = c.back ? c.back : "v";
    EXPECT_TRUE(Eval(std::string("same(pb.decode('t.All', bytes).") + c.field + ", " + back + ")").As<bool>())
        << "read back: " << EvalText(std::string("tostring(pb.decode('t.All', bytes).") + c.field + ")");
  }
}

TEST_F(ProtobufTest, DefaultsComeFromTheSchema) {
  // With no input bytes, every field read below has to be answered from the schema.
  Run("empty = pb.decode('t.All', '')");
  struct Case {
    const char* expr;
  };
  // Declared defaults come first, then the plain ones: the enum's first value, zero, false, or an
  // empty string or list. t.All contains itself through `sub`, so an absent sub-message inside an
  // absent sub-message must still know its defaults.
  const Case cases[] = {
      {"empty.dv == 7"}, {"empty.ds == 'abc'"}, {"empty.de == 'ONE'"}, {"empty.db == true"}, {"empty.dd == 2.5"},
      {"empty.e == 'Z'"}, {"empty.i32 == 0"}, {"empty.d == 0.0"}, {"empty.b == false"}, {"empty.by == ''"},
      {"#empty.rs == 0"}, {"empty.sub.i32 == 0 and empty.sub.dv == 7"}, {"empty.sub.sub.ds == 'abc'"},
  };
  for (const Case& c : cases) EXPECT_TRUE(Eval(c.expr).As<bool>()) << c.expr;
  // The sub-message read here was not in the input. Assigning to it raises an error, so a script
  // cannot take it for part of the message.
  EXPECT_NE(ErrorOf("empty.sub.i32 = 1").find("read-only"), std::string::npos);
}

TEST_F(ProtobufTest, PackedAndUnpackedAreBothRead) {
  struct Case {
    const char* bytes;
    const char* field;
    const char* expected;
  };
  // The reader goes by the wire type in the key, not by the declared packing. Field 22 is declared
  // packed but arrives as varints with key b0 01, and field 27 is declared unpacked but arrives
  // length-delimited with key da 01. In the enum run 01 05 00 the number 5 has no name, so two of
  // three elements remain.
  const Case cases[] = {
      {"b0 01 05 b0 01 06", "pi32", "{ 5, 6 }"},                 // declared packed, sent unpacked
      {"da 01 02 01 02", "ri", "{ 1, 2 }"},                      // declared unpacked, sent packed
      {"a5 01 00 00 80 3f", "pf", "{ 1.0 }"},                    // one unpacked float
      {"aa 01 00", "pf32", "{}"},                                // an empty run
      {"ba 01 03 01 05 00", "pe", "{ 'ONE', 'Z' }"},             // unknown enum numbers are left out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // rawget bypasses the defaults. For the empty run this shows that an empty list was really
    // stored, since an absent field would give nil and fail the comparison with {}.
    Run(std::string("got = rawget(pb.decode('t.All', unhex('") + c.bytes + "')), '" + c.field + "')");
    EXPECT_TRUE(Eval(std::string("same(got, ") + c.expected + ")").As<bool>());
  }
}

// A failure anywhere rejects the entire message. Each input is tried in three ways: the module's
// _decode, the wrapper's decode, and a new reader. None of them raises an error, so callers must
// test the result.
TEST_F(ProtobufTest, MalformedBytesFailWholeAndFillNothing) {
  struct Case {
    const char* what;
    const char* type;
    const char* bytes;
  };
  // Several inputs begin with the valid record 08 01. A decoder that stored fields as it went
  // would leave id = 1 behind before it met the damage, which the `filled` check would catch. In
  // 08 01 12 05 68 69, for instance, the string claims five bytes but two are left.
  const Case cases[] = {
      {"truncated key", "demo.Item", "80"},
      {"truncated varint", "demo.Item", "08 96"},
      {"missing value", "demo.Item", "08 01 08"},
      {"varint of 11 bytes", "demo.Item", "08 ff ff ff ff ff ff ff ff ff ff 01"},
      {"key of 11 bytes", "demo.Item", "88 80 80 80 80 80 80 80 80 80 00 01"},
      {"length past the end", "demo.Item", "08 01 12 05 68 69"},
      {"huge length", "demo.Item", "12 ff ff ff ff 0f 68"},
      {"length of 10 bytes", "demo.Item", "12 ff ff ff ff ff ff ff ff ff 01"},
      {"short fixed32", "demo.Item", "08 01 fd 07 01 00 00"},
      {"short fixed64", "demo.Item", "f9 07 01 02 03"},
      {"field number 0", "demo.Item", "00 01"},
      {"field number past 2^29", "demo.Item", "f8 ff ff ff 7f 01"},
      {"start group", "demo.Item", "08 01 0b 08 01 0c"},
      {"end group", "demo.Item", "0c"},
      {"wire type 6", "demo.Item", "0e 00"},
      {"wire type 7", "demo.Item", "0f 00"},
      {"fixed32 for an int32", "demo.Item", "0d 01 00 00 00"},
      {"varint for a string", "demo.Item", "08 01 10 01"},
      {"length-delimited for a single int", "demo.Item", "22 01 03"},
      {"fixed64 for an enum", "demo.Item", "29 01 00 00 00 00 00 00 00"},
      {"truncated packed varint", "demo.Item", "08 01 1a 02 01 ac"},
      {"packed floats not a multiple of 4", "t.All", "a2 01 03 00 00 80"},
      {"packed fixed32 not a multiple of 4", "t.All", "aa 01 05 01 00 00 00 02"},
      {"varint for a message", "t.All", "c8 01 01"},
      {"packed run for a string", "t.All", "c2 01 01 61 c0 01 01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Run(std::string("bad, ty = unhex('") + c.bytes + "'), '" + c.type + "'");
    // The callback raises an error if it is called at all, so the test also fails if decoding
    // hands over a sub-message before it rejects the input.
    Run(R"(
      ret = {}
      ok = c._decode(E, function() error('no sub-message callback expected') end, ret, ty, bad)
      reason = c._last_error(E)
      filled = next(ret) ~= nil
      wrapped, wrappedReason = pb.decode(ty, bad)
      reader = c._rmessage_new(E, ty, bad)
    )");
    EXPECT_FALSE(Eval("ok").As<bool>());
    // _decode itself returns just false; the reason is kept in the environment and fetched with
    // _last_error.
    EXPECT_EQ(EvalText("reason"), "decode context error");
    EXPECT_FALSE(Eval("filled").As<bool>()) << "a failed decode fills nothing";
    EXPECT_TRUE(Eval("wrapped == false and wrappedReason == 'decode context error'").As<bool>());
    EXPECT_TRUE(Eval("reader == nil").As<bool>());
  }
  // A pattern over bad bytes gives no values.
  EXPECT_EQ(Eval("select('#', pb.unpack('demo.Item id nums', unhex('08 96')))").As<int64_t>(), 0);
  // An unknown type is its own failure.
  Run("okUnknown, whyUnknown = pb.decode('demo.Nope', '')");
  // The input here is empty and therefore well formed, so the reason can come only from the type
  // name.
  EXPECT_EQ(EvalText("whyUnknown"), "Proto not found");
}

// Unlike damaged input, which is reported through return values, wrong use of the functions raises
// an error that names the argument, field, type or pattern at fault.
TEST_F(ProtobufTest, BadArgumentsRaiseClearErrors) {
  struct Case {
    const char* code;
    const char* message;
  };
  // The nesting limit is what ends the table that contains itself; without it the encoder would
  // never reach the bottom. The reader case takes 101 steps down `sub` to cross the limit of 100,
  // and keeps the top reader in the global `R` because the local `r` moves on to the children.
  const Case cases[] = {
      {"c._wmessage_int(nil, 'id', 1)", "userdata 1 is nil"},
      {"c._env_type()", "userdata 1 is nil"},
      {"c._decode(E, nil, {}, 'demo.Item', '')", "bad argument #2"},
      {"c._decode(E, print, nil, 'demo.Item', '')", "bad argument #3"},
      {"c._wmessage_int(E, 'id', 1)", "userdata 1 is not a writer"},
      {"c._rmessage_int(W, 'id', 0)", "userdata 1 is not a reader"},
      {"pb.encode('demo.Item', { kind = 'C' })", "Write string error : C"},
      {"pb.encode('demo.Item', { kind = 1 })", "Write string error : 1"},
      {"pb.encode('demo.Item', { name = {} })", "bad argument #3"},
      {"pb.encode('t.All', { d = 'x' })", "number expected"},
      {"pb.encode('demo.Item', { nope = 1 })", "nope"},
      {"c._wmessage_int(W, 'nope', 1)", "demo.Item has no field nope"},
      {"c._wmessage_int(W, 'name', 1)", "does not take an integer"},
      {"c._wmessage_message(W, 'id')", "does not take a message"},
      {"c._pattern_new(E, 'demo.Item', '@id %s')", "create patten demo.Item (@id %s) failed"},
      {"c._pattern_new(E, 'demo.Item', '@nums %d')", "create patten demo.Item (@nums %d) failed"},
      {"c._pattern_new(E, 'demo.Item', '@name %d')", "create patten demo.Item (@name %d) failed"},
      {"c._pattern_new(E, 'demo.Item', '@nope %d')", "create patten demo.Item (@nope %d) failed"},
      {"c._pattern_new(E, 'demo.Nope', '@id %d')", "create patten demo.Nope (@id %d) failed"},
      {"c._pattern_new(E, 'demo.Item', '@id')", "create patten demo.Item (@id) failed"},
      {"pb.pack('demo.Item id nums', 1, 5)", "need table for array type"},
      {"pb.pack('demo.Item id nums', 'x', {})", "integer expected"},
      {"pb.pack('demo.Item id nums', 1, { 1, 'x' })", "integer expected"},
      {"c._pattern_size('iq')", "bad pattern letter 'q'"},
      {"pb.decode('demo.Item', 'abc', 5)", "outside a string of 3 bytes"},
      {"pb.decode('demo.Item', 'abc', -1)", "outside a string of 3 bytes"},
      {"c._env_register(E, 'x')", "register fail"},
      {"local t = {} t.sub = t pb.encode('t.All', t)", "t.All: messages nested deeper than 100"},
      {"local r = c._rmessage_new(E, 't.All', '') R = r for i = 1, 101 do r = c._rmessage_message(r, 'sub', 0) end",
       "t.All: messages nested deeper than 100"},
  };
  // The writer cases refer to this global, so it must exist before the loop. They all use the same
  // writer.
  Run("W = c._wmessage_new(E, 'demo.Item')");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::string error = ErrorOf(c.code);
    // Searched for and not compared whole, because Lua may put the script position before the
    // text.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  // Frees the writer and the top reader that the cases left behind. Passing nil to the delete
  // function is accepted.
  Run("c._wmessage_delete(W) c._wmessage_delete(nil) c._rmessage_delete(R)");
}

TEST_F(ProtobufTest, RegistrationFailuresGiveTheirReason) {
  struct Case {
    const char* what;
    const char* bytes;  // Lua expression
    const char* reason;
  };
  // In 0a 02 0a 05 the outer record is intact, but the file inside claims a name of five bytes
  // that are not there. 536870912 is 2^29, one more than the highest field number. The type named
  // twice collides with the demo.Item registered in SetUp, and the extension collides with its
  // field id, number 1.
  const Case cases[] = {
      {"no files", "''", "register empty"},
      {"not a descriptor set", "unhex('0a 05 01')", "register open google.protobuf.FileDescriptorSet fail"},
      {"a file of bad bytes", "unhex('0a 02 0a 05')", "register open google.protobuf.FileDescriptorSet fail"},
      {"a name that is a number", "unhex('0a 02 08 01')", "register open google.protobuf.FileDescriptorSet fail"},
      {"a dependency that never comes", "fileset({{ name = 'b.proto', dependency = { 'missing.proto' } }})",
       "register dependency error"},
      {"field number 0", "fileset({{ name = 'z.proto', message_type = {{ name = 'Z', field = { field('a', 0, 'TYPE_INT32') } }} }})",
       "bad number"},
      {"field number past 2^29", "fileset({{ name = 'z.proto', message_type = {{ name = 'Z', field = { field('a', 536870912, 'TYPE_INT32') } }} }})",
       "bad number"},
      {"a field name twice", "fileset({{ name = 'z.proto', message_type = {{ name = 'Z', field = { field('a', 1, 'TYPE_INT32'), field('a', 2, 'TYPE_INT32') } }} }})",
       "twice"},
      {"a field number twice", "fileset({{ name = 'z.proto', message_type = {{ name = 'Z', field = { field('a', 1, 'TYPE_INT32'), field('b', 1, 'TYPE_INT32') } }} }})",
       "twice"},
      {"a type name twice", "fileset({{ name = 'z.proto', package = 'demo', message_type = {{ name = 'Item' }} }})", "twice"},
      {"a message without a name", "fileset({{ name = 'z.proto', message_type = {{ field = {} }} }})", "without a name"},
      {"an extension of a number in use", "fileset({{ name = 'z.proto', message_type = {{ name = 'Z' }}, extension = { field('x', 1, 'TYPE_INT32', { extendee = '.demo.Item' }) } }})",
       "twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // register raises just a general 'register fail', so the details come from lasterror. It is
    // called twice to show that the first call also clears the text; otherwise an old reason could
    // be taken for a new one.
    Run(std::string("okRegister, whyRegister = pcall(pb.register, ") + c.bytes + ") reason = pb.lasterror() again = pb.lasterror()");
    EXPECT_FALSE(Eval("okRegister").As<bool>());
    EXPECT_NE(EvalText("whyRegister").find("register fail"), std::string::npos);
    EXPECT_NE(EvalText("reason").find(c.reason), std::string::npos) << EvalText("reason");
    EXPECT_EQ(EvalText("again"), "") << "reading the reason clears it";
  }
  // The failed files left nothing behind: the same file name and type register now.
  Run("pb.register(fileset({{ name = 'z.proto', message_type = {{ name = 'Z', field = { field('a', 1, 'TYPE_INT32') } }} }}))");
  // Many failing cases above used the file name z.proto and the type Z. Had one of them been kept,
  // this file would be skipped as known or refused as a duplicate, and the field `a` might be
  // missing.
  EXPECT_TRUE(Eval("pb.check('Z', 'a')").As<bool>());
  // Nesting deeper than the schema reader allows is refused, not followed.
  Run(R"(
    local m = { name = 'N0' }
    local inner = m
    for i = 1, 70 do local n = { name = 'N' .. i } inner.nested_type = { n } inner = n end
    okDeep = pcall(pb.register, fileset({{ name = 'deep.proto', message_type = { m } }}))
  )");
  // N0 contains N1 and so on down to N70, 71 messages inside one another. fileset is evaluated
  // before pcall begins, so `okDeep` reports on the registration alone.
  EXPECT_FALSE(Eval("okDeep").As<bool>());
}

TEST_F(ProtobufTest, FilesWaitForTheirDependenciesAndExtensionsJoin) {
  // b.proto stands first in the set although it needs a.proto, so files must be held back until
  // their dependencies are in. The extension is declared in package b but becomes a field of a.A,
  // under the name 'b.extra'. The second a.proto repeats the type A without a 'twice' error,
  // because a known file name is skipped before its types are looked at.
  Run(R"(
    pb.register(fileset({
      { name = 'b.proto', package = 'b', dependency = { 'a.proto' },
        message_type = {{ name = 'B', field = { field('a', 1, 'TYPE_MESSAGE', { type_name = '.a.A' }) } }},
        extension = { field('extra', 100, 'TYPE_SINT32', { extendee = '.a.A' }) } },
      { name = 'a.proto', package = 'a', message_type = {{ name = 'A', field = { field('x', 1, 'TYPE_INT32') } }} },
    }))
    nested = hex(pb.encode('b.B', { a = { x = 5 } }))
    extended = hex(pb.encode('a.A', { ['b.extra'] = -1 }))
    readBack = pb.decode('a.A', unhex(extended))['b.extra']
    pb.register(fileset({{ name = 'a.proto', package = 'a', message_type = {{ name = 'A' }} }}))  -- skipped
  )");
  EXPECT_EQ(EvalText("nested"), "0a 02 08 05");
  // Field 100 as a varint has the key 800, sent as a0 06. The sint32 value -1 becomes 01.
  EXPECT_EQ(EvalText("extended"), "a0 06 01");
  EXPECT_EQ(Eval("readBack").As<int64_t>(), -1);
}

TEST_F(ProtobufTest, DescriptorTypesAreBuiltIn) {
  // ITEM_SET is itself an encoded FileDescriptorSet, so the codec can read its own schema as an
  // ordinary message, with no schema registered for it by the test.
  Run("set = pb.decode('google.protobuf.FileDescriptorSet', unhex(ITEM_SET))");
  struct Case {
    const char* expr;
  };
  // The labels and types are enums and therefore appear as names. The field id carries no options
  // at all, so its ctype has to come from the defaults of an absent sub-message.
  const Case cases[] = {
      {"set.file[1].name == 'd.proto' and set.file[1].package == 'demo'"},
      {"set.file[1].message_type[1].name == 'Item'"},
      {"#set.file[1].message_type[1].field == 5"},
      {"set.file[1].message_type[1].field[3].options.packed == true"},
      {"set.file[1].message_type[1].field[1].label == 'LABEL_REQUIRED'"},
      {"set.file[1].message_type[1].field[5].type == 'TYPE_ENUM'"},
      {"set.file[1].message_type[1].field[5].type_name == '.demo.Item.Kind'"},
      {"set.file[1].message_type[1].enum_type[1].value[2].name == 'B'"},
      {"set.file[1].message_type[1].field[1].options.ctype == 'STRING'"},  // a default through a sub-message
  };
  for (const Case& c : cases) EXPECT_TRUE(Eval(c.expr).As<bool>()) << c.expr;
  // And written back, the set registers as itself.
  EXPECT_EQ(EvalText("hex(pb.encode('google.protobuf.FileDescriptorSet', { file = {{ name = 'd.proto' }} }))"),
            "0a 09 0a 07 64 2e 70 72 6f 74 6f");
}

TEST_F(ProtobufTest, PatternsPackInNumberOrderAndUnpackInPatternOrder) {
  // This call and the next name the fields in opposite order and must give the same bytes: the
  // output follows field numbers, while the arguments follow the pattern.
  EXPECT_EQ(EvalText("hex(pb.pack('demo.Item id nums', 150, { 1, 300, 70000 }))"), "08 96 01 1a 06 01 ac 02 f0 a2 04");
  EXPECT_EQ(EvalText("hex(pb.pack('demo.Item nums id', { 1, 300, 70000 }, 150))"), "08 96 01 1a 06 01 ac 02 f0 a2 04");
  // Unpacking returns the values in pattern order, so nums comes first although id is first in the
  // bytes.
  Run("nums, id = pb.unpack('demo.Item nums id', unhex('08 96 01 1a 06 01 ac 02 f0 a2 04'))");
  EXPECT_TRUE(Eval("same(nums, { 1, 300, 70000 }) and id == 150").As<bool>());
  struct Case {
    const char* pack;   // Lua call
    const char* bytes;
  };
  // Patterns take an enum as its number, where encode needs its name. In the case of rs, ri and pf
  // the bytes come out as fields 20, 24 and 27, whatever the pattern order. 2147483649 is cut to
  // 32 bits, which makes it -2147483647, and is then widened to ten bytes. An empty string for
  // `sub` still writes a record of length 0.
  const Case cases[] = {
      {"pb.pack('demo.Item id name delta kind', 0, '', 0, 0)", "08 00"},  // optional defaults left out
      {"pb.pack('demo.Item kind delta', 1, -2)", "20 03 28 01"},          // an enum by its number
      {"pb.pack('demo.Item nums', {})", ""},
      {"pb.pack('demo.Item id', 2147483649)", "08 81 80 80 80 f8 ff ff ff ff 01"},  // i: cut to 32 bits
      {"pb.pack('t.All i64 u64', math.mininteger, -1)", "18 80 80 80 80 80 80 80 80 80 01 20 ff ff ff ff ff ff ff ff ff 01"},
      {"pb.pack('t.All b d', true, 1.5)", "09 00 00 00 00 00 00 f8 3f 40 01"},
      {"pb.pack('t.All rs ri pf', { 'a' }, { 1, 2 }, { 1.0 })", "a2 01 04 00 00 80 3f c2 01 01 61 d8 01 01 d8 01 02"},
      {"pb.pack('t.All sub', pb.encode('t.All', { i32 = 1 }))", "ca 01 02 28 01"},
      {"pb.pack('t.All sub', '')", "ca 01 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pack);
    EXPECT_EQ(EvalText(std::string("hex(") + c.pack + ")"), c.bytes);
  }
  // Absent fields unpack as defaults; sub-messages as {pointer, length} into the input.
  Run(R"(
    local input = unhex('ca 01 02 28 01')
    dv, rs, sub, ds, e = pb.unpack('t.All dv rs sub ds e', input)
    subBytes = pb.encode('t.All', pb.decode('t.All', sub[1], sub[2]))
    repacked = hex(pb.pack('t.All sub', sub))
  )");
  // dv and ds give their declared defaults and the repeated field an empty table. The enum comes
  // back as the number 0, where decode would give the name 'Z'.
  EXPECT_TRUE(Eval("dv == 7 and same(rs, {}) and ds == 'abc' and e == 0").As<bool>());
  // The pointer leads into `input` and is valid only while that string lives. The chunk above
  // therefore decodes and repacks `sub` while the local still holds the string; here the type of
  // the pointer is checked, and nothing is read through it.
  EXPECT_TRUE(Eval("type(sub[1]) == 'userdata' and sub[2] == 2").As<bool>());
  EXPECT_EQ(EvalText("hex(subBytes)"), "28 01");
  // pack accepts the {pointer, length} pair for a message field as well as a string of encoded
  // bytes.
  EXPECT_EQ(EvalText("repacked"), "ca 01 02 28 01");
  // Each letter contributes a fixed size. Just the total, 184 bytes, is compared.
  EXPECT_EQ(Eval("c._pattern_size('bidrsmIS')").As<int64_t>(), 4 + 4 + 8 + 8 + 16 + 16 + 64 + 64);
}

TEST_F(ProtobufTest, ReadersAnswerValuesCountsAndDefaults) {
  // `none` asks for element 5 of a field that holds one message, and `entry` for an element of a
  // field that was not sent. Both must still return readers, which then act as empty messages.
  Run(R"(
    r = c._rmessage_new(E, 't.All', pb.encode('t.All', { i32 = -5, e = 'NEG', s = 'x', ri = { 4, 5, 6 }, d = 2.5, sub = { dv = 9 } }))
    sub = c._rmessage_message(r, 'sub', 0)
    none = c._rmessage_message(r, 'sub', 5)
    entry = c._rmessage_message(r, 'm', 0)
  )");
  struct Case {
    const char* expr;
    const char* value;
  };
  // Indexes start at 0, so ri = { 4, 5, 6 } has 6 at index 2, and index 3 falls back to the
  // default 0. _rmessage_size tells presence from default: i32 gives 1 and the absent u32 gives 0,
  // and `none` has size 0 for i32 yet still answers 7 for dv. An unknown field reads as 0, while
  // the writer functions raise an error for one.
  const Case cases[] = {
      {"c._rmessage_int(r, 'i32', 0)", "-5"},
      {"c._rmessage_int(r, 'e', 0)", "-1"},
      {"c._rmessage_string(r, 'e', 0)", "NEG"},
      {"c._rmessage_string(r, 's', 0)", "x"},
      {"c._rmessage_real(r, 'd', 0)", "2.5"},
      {"c._rmessage_size(r, 'ri')", "3"},
      {"c._rmessage_int(r, 'ri', 2)", "6"},
      {"c._rmessage_int(r, 'ri', 3)", "0"},
      {"c._rmessage_size(r, 'i32')", "1"},
      {"c._rmessage_size(r, 'u32')", "0"},
      {"c._rmessage_int(r, 'dv', 0)", "7"},
      {"c._rmessage_string(r, 'de', 0)", "ONE"},
      {"c._rmessage_int(r, 'de', 0)", "1"},
      {"c._rmessage_real(r, 'dd', 0)", "2.5"},
      {"c._rmessage_string(r, 'ds', 0)", "abc"},
      {"c._rmessage_int(sub, 'dv', 0)", "9"},
      {"c._rmessage_size(none, 'i32')", "0"},
      {"c._rmessage_int(none, 'dv', 0)", "7"},
      {"c._rmessage_size(entry, 'key')", "0"},
      {"c._rmessage_string(entry, 'key', 0)", ""},
      {"c._rmessage_int(r, 'nope', 0)", "0"},
  };
  // Everything goes through tostring so that integers, reals and strings fit one table of expected
  // texts.
  for (const Case& c : cases) EXPECT_EQ(EvalText("tostring(" + std::string(c.expr) + ")"), c.value) << c.expr;
  // An unknown field still gives a reader and not nil, so a script that follows it with further
  // reads does not fail there.
  EXPECT_TRUE(Eval("c._rmessage_message(r, 'nope', 0) ~= nil").As<bool>());
  Run("c._rmessage_delete(r) c._rmessage_delete(nil)");
}

// The C++ counterpart of the Lua unhex, for the test below that uses no script host. It expects
// complete pairs of hex digits; a single digit left at the end is ignored, and std::stoi throws if
// a pair does not begin with a hex digit.
std::string Unhex(std::string_view h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size();) {
    // A space moves on by one character and a pair by two, so pairs may stand with or without a
    // space between them, as they do where the string pieces of kItemSet join.
    if (h[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

TEST(ProtobufSchemaTest, NamesAtAReusedAddressFindTheirOwnType) {
  // Script strings are freed and their memory reused: the same address can hold another name.
  using ZV::Script::Protobuf::Env;
  Env env;
  ASSERT_TRUE(env.Register(Unhex(kItemSet))) << env.lastError;
  // One buffer is overwritten in place, so every lookup passes the same address with different
  // text. It must hold the longest name used here, 33 characters and the terminating zero.
  char name[64] = "demo.Item";
  ASSERT_NE(env.MessageInterned(name), nullptr);
  std::strcpy(name, "demo.Nope");
  // A lookup that went by the address alone would still find demo.Item, which was found at this
  // address just before.
  EXPECT_EQ(env.MessageInterned(name), nullptr);
  std::strcpy(name, "google.protobuf.FileDescriptorSet");
  ASSERT_NE(env.MessageInterned(name), nullptr);
  // The opposite change, from a name that was not found to one that exists: the earlier miss must
  // not be repeated either.
  EXPECT_EQ(env.MessageInterned(name)->name, "google.protobuf.FileDescriptorSet");

  // Fields are looked up in the same way within a type, so the same check is made with a second
  // reused buffer.
  const auto* item = env.Message("demo.Item");
  char field[8] = "id";
  ASSERT_NE(item->FindInterned(field), nullptr);
  std::strcpy(field, "kind");
  ASSERT_NE(item->FindInterned(field), nullptr);
  // The answer has to be the number of kind; going by the address would give id, number 1.
  EXPECT_EQ(item->FindInterned(field)->number, 5u);
  std::strcpy(field, "nope");
  EXPECT_EQ(item->FindInterned(field), nullptr);
}

TEST_F(ProtobufTest, EncodeHandsThePointerFormToTheCallersFunction) {
  // encode passes the pointer and length to the function, followed by its own extra argument '!',
  // and returns what the function returns. The bytes are decoded and encoded again inside the
  // function, so the result does not depend on the pointer after the call.
  Run(R"(
    viaPointer = pb.encode('demo.Item', { id = 150 }, function(ptr, len, extra)
      return hex(pb.encode('demo.Item', pb.decode('demo.Item', ptr, len))) .. extra
    end, '!')
  )");
  EXPECT_EQ(EvalText("viaPointer"), "08 96 01!");
}

}  // namespace
}  // namespace vd::script_host::test

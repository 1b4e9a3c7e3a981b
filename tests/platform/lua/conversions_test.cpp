// Conversions between host and script values, as scripts see them and as the host reads them.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "lua_test.h"
#include "test_types.h"

namespace vd::lua::test {

// An engine value of our own, converted to and from a table {x =, y =}.
struct Point {
  double x = 0, y = 0;
};

}  // namespace vd::lua::test

namespace vd::lua {
// The specialization has to stand in this namespace and ahead of the first binding that uses
// Point, or the compiler would already have settled on the general template.
template <>
struct Convert<test::Point> {
  using Type = test::Point;
  static std::string Name() { return "Point"; }
  // The result is a score for choosing overloads, with 0 for no match. It runs the full conversion
  // into a throwaway value, so a table without a numeric y does not count as a match.
  static int Match(lua_State* L, int idx) {
    Type p;
    return TryGet(L, idx, p) ? 2 : 0;
  }
  static bool TryGet(lua_State* L, int idx, Type& out) {
    if (lua_type(L, idx) != LUA_TTABLE) return false;
    // A negative index counts from the top and would shift with the pushes below: -1 would mean
    // the key "x" once that is pushed. The absolute index stays on the table.
    idx = lua_absindex(L, idx);
    lua_pushliteral(L, "x");
    lua_rawget(L, idx);
    lua_pushliteral(L, "y");
    lua_rawget(L, idx);
    // Each lua_rawget replaces its key with the value, so x is now at -2 and y at -1. Comparing
    // the type refuses numeric strings, which lua_isnumber would accept.
    bool ok = lua_type(L, -2) == LUA_TNUMBER && lua_type(L, -1) == LUA_TNUMBER;
    // out is written only when both fields are numbers, so a failed conversion leaves the caller's
    // value untouched.
    if (ok) out = {lua_tonumber(L, -2), lua_tonumber(L, -1)};
    // Both values are popped on success and on failure, which keeps the stack balanced.
    lua_pop(L, 2);
    return ok;
  }
  // Leaves exactly one new table on the stack. lua_setfield pops the number it stores, so the
  // table is at -2 again for the second field.
  static void Push(lua_State* L, const Type& p) {
    lua_createtable(L, 0, 2);
    lua_pushnumber(L, p.x);
    lua_setfield(L, -2, "x");
    lua_pushnumber(L, p.y);
    lua_setfield(L, -2, "y");
  }
};
}  // namespace vd::lua

namespace vd::lua::test {
namespace {

enum class State { Idle = 0, Running = 1, Done = 2 };

// Most functions hand their argument straight back, so a script sees what one trip into the host
// and out again does to it. Test.Widget is bound without members only because IsNull takes a
// pointer to it and its errors name the class. Pair builds its string with an explicit length of
// 3, since a plain literal would end at the zero byte.
void BindConv(lua_State* L) {
  Class<Widget>(L, "Test.Widget");
  Class<Service>(L, "Test.Conv")
      .Static("Int", [](int32_t v) { return v; })
      .Static("Int64", [](int64_t v) { return v; })
      .Static("UInt8", [](uint8_t v) { return v; })
      .Static("Float", [](double v) { return v; })
      .Static("Not", [](bool b) { return !b; })
      .Static("Text", [](const std::string& s) { return s; })
      .Static("OptText", [](std::optional<std::string> s) { return s; })
      .Static("IsMissing", [](std::optional<std::string> s) { return !s.has_value(); })
      .Static("Bytes", [](std::vector<uint8_t> b) { return b; })
      .Static("BytesLen", [](const std::vector<uint8_t>& b) { return b.size(); })
      .Static("Mid", [](const Point& a, const Point& b) { return Point{(a.x + b.x) / 2, (a.y + b.y) / 2}; })
      .Static("Sum", [](const std::vector<int>& v) {
        int s = 0;
        for (int i : v) s += i;
        return s;
      })
      .Static("Range", [](int n) {
        std::vector<int> v;
        for (int i = 1; i <= n; ++i) v.push_back(i);
        return v;
      })
      .Static("Pair", [] { return std::tuple<bool, std::string>(true, std::string("r\0w", 3)); })
      .Static("KindOf", [](const Value& v) { return static_cast<int>(v.kind()); })
      .Static("Next", [](State s) { return static_cast<State>(static_cast<int>(s) + 1); })
      .Static("IsNull", [](Widget* w) { return w == nullptr; });
  Enum<State>(L, "Test.State", {{"Idle", State::Idle}, {"Running", State::Running}, {"Done", State::Done}});
}

class Conversions : public LuaTest {
 protected:
  void SetUp() override {
    LuaTest::SetUp();
    // Binding needs the state L, so the base setup has to run first.
    BindConv(L);
  }
};

TEST_F(Conversions, ScriptSideTable) {
  struct Case {
    const char* code;
    const char* error;  // null: must run through
  };
  // Whole floats pass as integers, fractions and values out of range do not: 2^40 is too large for
  // 32 bits, and 2^63 is one more than the largest 64-bit integer. Strings and numbers are never
  // turned into each other. An optional parameter accepts nil but still counts as an argument, so
  // IsMissing() fails. The doubled backslash hands the escape to Lua, which makes the zero byte
  // itself.
  const Case cases[] = {
      {"assert(math.type(Test.Conv.Int(3)) == 'integer')", nullptr},
      {"assert(math.type(Test.Conv.Int(3.0)) == 'integer')", nullptr},
      {"Test.Conv.Int(3.5)", "bad argument #1 to 'Test.Conv.Int' (integer expected, got number)"},
      {"Test.Conv.Int(2^40)", "integer expected"},
      {"Test.Conv.Int(1 << 40)", "integer expected"},
      {"Test.Conv.UInt8(-1)", "integer expected"},
      {"assert(Test.Conv.UInt8(255) == 255)", nullptr},
      {"assert(Test.Conv.Int64(math.maxinteger) == math.maxinteger)", nullptr},
      {"assert(Test.Conv.Int64(math.mininteger) == math.mininteger)", nullptr},
      {"Test.Conv.Int64(2^63)", "integer expected"},
      {"assert(math.type(Test.Conv.Float(3)) == 'float')", nullptr},
      {"Test.Conv.Float('3')", "number expected, got string"},
      {"assert(Test.Conv.Not(true) == false)", nullptr},
      {"Test.Conv.Not(nil)", "boolean expected, got nil"},
      {"assert(Test.Conv.Text('') == '')", nullptr},
      {"Test.Conv.Text(5)", "string expected, got number"},
      {"assert(Test.Conv.OptText(nil) == nil)", nullptr},
      {"assert(Test.Conv.OptText('') == '')", nullptr},
      {"assert(Test.Conv.IsMissing(nil) and not Test.Conv.IsMissing(''))", nullptr},
      {"Test.Conv.IsMissing()", "wrong number of arguments to 'Test.Conv.IsMissing' (1 expected, got 0)"},
      {"assert(Test.Conv.Bytes('a\\0b\\0') == 'a\\0b\\0')", nullptr},
      {"assert(Test.Conv.BytesLen('\\0\\0\\0') == 3)", nullptr},
      {"local m = Test.Conv.Mid({x=0, y=0}, {x=2, y=4}); assert(m.x == 1 and m.y == 2)", nullptr},
      {"Test.Conv.Mid({x=0}, {x=2, y=4})", "Point expected, got table"},
      {"assert(Test.Conv.Sum({1, 2, 3}) == 6)", nullptr},
      {"Test.Conv.Sum({1, 'x'})", "{integer} expected"},
      {"local r = Test.Conv.Range(3); assert(#r == 3 and r[3] == 3)", nullptr},
      {"local ok, s = Test.Conv.Pair(); assert(ok == true and s == 'r\\0w')", nullptr},
      {"assert(Test.Conv.Next(Test.State.Idle) == Test.State.Running)", nullptr},
      {"assert(math.type(Test.State.Done) == 'integer' and Test.State.Done == 2)", nullptr},
      {"assert(Test.Conv.IsNull(nil))", nullptr},
      {"Test.Conv.IsNull(5)", "Test.Widget expected, got number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    if (c.error) {
      // The second Fail runs only when the check fails, to print the message that came instead.
      EXPECT_NE(Fail(c.code).find(c.error), std::string::npos) << Fail(c.code);
    } else {
      Run(c.code);
    }
  }
}

TEST_F(Conversions, DynamicValuesKeepTheirKind) {
  Run("K = Test.Conv.KindOf");
  // KindOf returns the kind as a plain integer, so the expected side is cast the same way.
  EXPECT_EQ(Eval("K(nil)").As<int>(), static_cast<int>(Value::Kind::Nil));
  EXPECT_EQ(Eval("K(1)").As<int>(), static_cast<int>(Value::Kind::Integer));
  // 1.0 equals 1 in Lua but must keep its float kind on the way to the host.
  EXPECT_EQ(Eval("K(1.0)").As<int>(), static_cast<int>(Value::Kind::Number));
  EXPECT_EQ(Eval("K('')").As<int>(), static_cast<int>(Value::Kind::String));
  EXPECT_EQ(Eval("K({})").As<int>(), static_cast<int>(Value::Kind::Table));
  EXPECT_EQ(Eval("K(print)").As<int>(), static_cast<int>(Value::Kind::Function));
  // A coroutine has no kind of its own and falls under Other.
  EXPECT_EQ(Eval("K(coroutine.create(print))").As<int>(), static_cast<int>(Value::Kind::Other));
}

TEST_F(Conversions, HostReadsScriptValues) {
  EXPECT_EQ(Eval("7").kind(), Value::Kind::Integer);
  EXPECT_EQ(Eval("7.0").kind(), Value::Kind::Number);
  EXPECT_EQ(Eval("7").As<int64_t>(), 7);
  EXPECT_DOUBLE_EQ(Eval("7").As<double>(), 7.0);
  // The length is given because the literal would otherwise stop at the zero byte and the
  // comparison would prove nothing.
  EXPECT_EQ(Eval("'a\\0b'").As<std::string>(), std::string("a\0b", 3));
  EXPECT_EQ(Eval("'a\\0b'").As<std::vector<uint8_t>>(), (std::vector<uint8_t>{'a', 0, 'b'}));
  EXPECT_EQ(Eval("nil").As<std::optional<std::string>>(), std::nullopt);
  EXPECT_EQ(Eval("''").As<std::optional<std::string>>(), std::optional<std::string>(""));
  // Reading as the wrong type throws instead of converting: 7 does not become "7", 7.5 is not cut
  // to 7, and nil is not taken for false.
  EXPECT_THROW(Eval("7").As<std::string>(), Error);
  EXPECT_THROW(Eval("7.5").As<int>(), Error);
  EXPECT_THROW(Eval("nil").As<bool>(), Error);

  // The two values without a key take the indices 1 and 2. The length covers only these, not the
  // named field a.
  LuaTable t = Eval("{a = 1, 'x', 'y'}").As<LuaTable>();
  EXPECT_EQ(t.Get("a").As<int>(), 1);
  EXPECT_EQ(t.Get(2).As<std::string>(), "y");
  EXPECT_EQ(t.Length(), 2);
  t.Set("b", Value("z"));
  // Index 3 directly follows the existing two, and its value must come back as a float.
  t.Set(3, Value(3.5));
  Run("");  // the state is still usable
  EXPECT_EQ(t.Get("b").As<std::string>(), "z");
  EXPECT_EQ(t.Get(3).kind(), Value::Kind::Number);
  EXPECT_TRUE(t.Get("missing").IsNil());
}

TEST_F(Conversions, HostValuesReachScriptsUnchanged) {
  // select('#', ...) also counts nil arguments, which the length of a table would not do reliably.
  // math.type gives nil for anything but a number, so type names the rest.
  Run("function Types(...) local r = {} for i = 1, select('#', ...) do local v = select(i, ...)"
      " r[i] = math.type(v) or type(v) end return table.concat(r, ',') end");
  LuaFunction types = GetGlobal("Types").As<LuaFunction>();
  std::optional<std::string> none;
  // An empty string stays a string, while an empty optional becomes nil. Bytes arrive as a string,
  // and Point arrives as a table through its own conversion.
  auto r = types.Call(1, 2.0, true, "s", std::string(), none, std::vector<uint8_t>{0, 1}, Point{1, 2});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->As<std::string>(), "integer,float,boolean,string,string,nil,string,table");
  // The nil sits in the middle, so an argument list cut off at the first nil would lose the last
  // two names.
  const Value array[] = {Value(1), Value(), Value("x"), Value(2.5)};
  EXPECT_EQ(types.CallWith(array)->As<std::string>(), "integer,nil,string,float");
  EXPECT_EQ(types.CallWith({})->As<std::string>(), "");
}

}  // namespace
}  // namespace vd::lua::test

// Host classes as scripts see them: members, access kinds, overloads, defaults, names, bases,
// object identity and destroyed objects.
#include <string>

#include "lua_test.h"
#include "test_types.h"

namespace vd::lua::test {
namespace {

// Each test runs short scripts against host classes bound in SetUp and checks the value or the
// error text that comes back. The fixture binds the widget classes and a Test.Host table of helper
// functions, then publishes one widget and one button as the globals w and b. The fixture owns
// these objects, and scripts only refer to them, except for the shared service, which a script can
// keep alive. Errors are matched by a part of their text, so scripts' position prefixes do not
// matter.
class Classes : public LuaTest {
 protected:
  void SetUp() override {
    LuaTest::SetUp();
    BindWidget(L);
    BindButton(L);
    BindDirector(L);
    // Service serves as the host type behind the Test.Host table. The lambdas capture the fixture,
    // not copies of its members, so a test that resets service or destroys button changes what the
    // next call returns.
    Class<Service>(L, "Test.Host")
        .Static("Widget", [this] { return widget; })
        .Static("Button", [this]() -> Widget* { return button; })
        .Static("Service", [this] { return service; })
        .Static("IsNull", [](Widget* w) { return w == nullptr; })
        .Static("Name", [](const Widget& w) { return w.name(); })
        .Static("Load", [](const std::string& path, ClassArg type) { return type.Name() + ":" + path; })
        .Static("IsWidgetClass", [](ClassArg type) { return type.IsA<Widget>(); })
        .Method("Call", &Service::Call);
    Set("w", widget);
    // The cast hides the static type. The script must still see a Test.Button, which shows that
    // the class is taken from the object itself.
    Set("b", static_cast<Widget*>(button));
  }
  void TearDown() override {
    // The base teardown comes first, so the script state is dealt with while the widgets it refers
    // to still exist.
    LuaTest::TearDown();
    delete widget;
    delete button;
  }
  template <class T>
  void Set(const char* name, T* obj) {
    // Pushes one value and lua_setglobal pops it, so the stack ends at the height it had before.
    PushObject(L, obj);
    lua_setglobal(L, name);
  }

  Widget* widget = new Widget("first");
  Button* button = new Button("ok");
  std::shared_ptr<Service> service = std::make_shared<Service>();
};

TEST_F(Classes, MembersAndTheirAccess) {
  struct Case {
    const char* code;
    const char* error;
  };
  // The rows share one state and run in order. A row with an error must fail with that text, and a
  // failed assignment must leave the member as it was: label stays 'x' after the attempt to store
  // 5. Calls with a dot need the object as first argument, so w.Add(2, 3) takes 2 for self.
  const Case cases[] = {
      {"assert(w:Add(2, 3) == 5)", nullptr},
      {"assert(Test.Widget.Add(w, 2, 3) == 5)", nullptr},
      {"w.Count = 4; assert(w.Count == 4)", nullptr},
      {"assert(math.type(w.Id) == 'integer' and w.Id > 0)", nullptr},
      {"w.Id = 1", "property 'Id' of Test.Widget is read-only"},
      {"w.Secret = 's'", nullptr},
      {"local s = w.Secret", "property 'Secret' of Test.Widget is write-only"},
      {"w.label = 'x'; assert(w.label == 'x')", nullptr},
      {"w.label = 5", "bad argument #1 to 'Test.Widget.label' (string expected, got number)"},
      {"w.nope = 1", "'nope' is not a member of Test.Widget"},
      {"assert(w.nope == nil)", nullptr},
      {"w.Add = print", "method 'Add' of Test.Widget cannot be assigned"},
      {"w.Add(2, 3)", "calling 'Test.Widget.Add' on bad self (Test.Widget expected, got number)"},
      {"w:Add(2)", "wrong number of arguments to 'Test.Widget.Add' (2 expected, got 1)"},
      {"w:Add()", "wrong number of arguments to 'Test.Widget.Add' (2 expected, got 0)"},
      {"assert(Test.Widget.Made == 42)", nullptr},
      {"Test.Widget.Made = 1", "property 'Made' of Test.Widget is read-only"},
      {"assert(Test.Widget.Kind == 'widget')", nullptr},
      {"assert(Test.Host.Name(w) == 'first')", nullptr},
      {"Test.Host.Name(nil)", "bad argument #1 to 'Test.Host.Name' (Test.Widget expected, got nil)"},
      {"assert(Test.Host.Load('a/b', Test.Button) == 'Test.Button:a/b')", nullptr},
      {"Test.Host.Load('a/b', {})", "bad argument #2 to 'Test.Host.Load' (class expected, got table)"},
      {"assert(Test.Host.IsWidgetClass(Test.Button) and not Test.Host.IsWidgetClass(Test.Director))", nullptr},
      {"assert(tostring(w) == 'Test.Widget: first')", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    if (c.error) {
      std::string error = Fail(c.code);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    } else {
      Run(c.code);
    }
  }
  // Reads the members directly from the host, so a property that merely echoed what the script
  // stored would not pass. Secret can be checked in no other way, since scripts cannot read it.
  EXPECT_EQ(widget->Count(), 4);
  EXPECT_EQ(widget->secret, "s");
  EXPECT_EQ(widget->label, "x");
}

TEST_F(Classes, OverloadsByTypeAndCountAndDefaults) {
  struct OverHost {};
  // Repeating a name adds an overload instead of replacing the earlier one. Defaults belong to the
  // last parameters: two defaults for the three of Greet leave who required, so one to three
  // arguments are accepted.
  Class<OverHost>(L, "Test.Over")
      .Static("Pick", [](int) { return std::string("int"); })
      .Static("Pick", [](double) { return std::string("double"); })
      .Static("Pick", [](const std::string&) { return std::string("string"); })
      .Static("Pick", [](int, int) { return std::string("int,int"); })
      .Static("Pick", [](Widget*) { return std::string("widget"); })
      .Static("Pick", [](Button*) { return std::string("button"); })
      .Static(
          "Greet",
          [](const std::string& who, const std::string& word, int times) {
            return who + "," + word + "," + std::to_string(times);
          },
          Defaults(std::string("hello"), 1));
  struct Case {
    const char* expr;
    const char* result;  // null: an error containing `error`
    const char* error;
  };
  // An exact kind wins over a possible conversion: 1 picks int although a double could hold it,
  // and '1' stays a string. For b both pointer overloads fit and the derived class wins. An
  // explicit nil is not a left-out argument, so Greet('a', nil) fails instead of using the
  // default.
  const Case cases[] = {
      {"Test.Over.Pick(1)", "int", nullptr},
      {"Test.Over.Pick(1.5)", "double", nullptr},
      {"Test.Over.Pick('1')", "string", nullptr},
      {"Test.Over.Pick(1, 2)", "int,int", nullptr},
      {"Test.Over.Pick(w)", "widget", nullptr},
      {"Test.Over.Pick(b)", "button", nullptr},
      {"Test.Over.Pick({})", nullptr, "no overload of 'Test.Over.Pick' takes (table); candidates: (integer) -> string"},
      {"Test.Over.Pick(1, 2, 3)", nullptr, "no overload of 'Test.Over.Pick' takes (number, number, number)"},
      {"Test.Over.Greet('a')", "a,hello,1", nullptr},
      {"Test.Over.Greet('a', 'hi')", "a,hi,1", nullptr},
      {"Test.Over.Greet('a', 'hi', 3)", "a,hi,3", nullptr},
      {"Test.Over.Greet()", nullptr, "(1 to 3 expected, got 0)"},
      {"Test.Over.Greet('a', 'hi', 3, 4)", nullptr, "(1 to 3 expected, got 4)"},
      {"Test.Over.Greet('a', nil)", nullptr, "bad argument #2 to 'Test.Over.Greet' (string expected, got nil)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    if (c.result) {
      EXPECT_EQ(Eval(c.expr).As<std::string>(), c.result) << LogText();
    } else {
      // Fail takes a statement, so the expression is turned into one with return.
      std::string error = Fail(std::string("return ") + c.expr);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

TEST_F(Classes, ConstructorsBothWays) {
  struct Pair {
    Pair(int a, std::string b) : text(std::to_string(a) + b) {}
    std::string text;
  };
  // The single default fills the last parameter: New(2) builds from 2 and "!", which gives "2!".
  // Calling the class and calling New reach the same constructor, so errors name Test.Pair.New in
  // both forms.
  Class<Pair>(L, "Test.Pair").Constructor<int, std::string>(Defaults(std::string("!"))).ReadOnlyField("text", &Pair::text);
  Run("assert(Test.Pair(1, 'a').text == '1a')");
  Run("assert(Test.Pair.New(2).text == '2!')");
  EXPECT_NE(Fail("Test.Pair('x')").find("bad argument #1 to 'Test.Pair.New' (integer expected, got string)"),
            std::string::npos);
}

TEST_F(Classes, DottedNamesMergeInEitherOrder) {
  struct Bundle {};
  struct BundleData {};
  struct BundleManager {};
  // The types are local tags without members; only their names matter here. NS.BundleManager
  // begins with the letters of NS.Bundle but is its sibling, so a name has to be split at the dots
  // and not compared by prefix.
  auto outer = [](lua_State* L) { Class<Bundle>(L, "NS.Bundle").Static("Kind", [] { return std::string("outer"); }); };
  auto inner = [](lua_State* L) { Class<BundleData>(L, "NS.Bundle.BundleData").Static("Kind", [] { return 1; }); };
  auto sibling = [](lua_State* L) { Class<BundleManager>(L, "NS.BundleManager").Static("Kind", [] { return 2; }); };
  for (bool outerFirst : {true, false}) {
    SCOPED_TRACE(outerFirst ? "outer first" : "inner first");
    // Each order needs an empty state, otherwise the tables of the first pass would already be
    // there in the second. The globals and classes from SetUp do not exist in the new one.
    ResetForTests();
    L = CreateMainState();
    if (outerFirst) {
      outer(L), inner(L), sibling(L);
    } else {
      // Binding the inner class first means that NS.Bundle has to exist as a table before its own
      // class is bound. The outer class must then take over that table and keep BundleData in it.
      sibling(L), inner(L), outer(L);
    }
    Run("assert(NS.Bundle.Kind() == 'outer')");
    Run("assert(NS.Bundle.BundleData.Kind() == 1)");
    Run("assert(NS.BundleManager.Kind() == 2)");
  }
  EXPECT_THROW(Class<Widget>(L, "NS.Bundle"), Error);  // taken by another class
  Run("NS.Value = 3");
  EXPECT_THROW(Class<Widget>(L, "NS.Value.Widget"), Error);  // not a table
}

TEST_F(Classes, InheritanceGoesThroughTheBaseMetatable) {
  // The metatable of the derived class has the metatable of its base as its own metatable, and
  // member lookup climbs that chain.
  Run("assert(getmetatable(getmetatable(b)) == getmetatable(w))");
  Run("assert(b:Press() == 'pressed ok')");  // pushed as a Widget*, seen as its dynamic class
  Run("assert(b:Add(1, 2) == 3 and b.Count == 0)");
  Run("b.Count = 9");
  // The setter found through the base has to write to the button itself, not to a value kept on
  // the script side.
  EXPECT_EQ(button->Count(), 9);
  Run("assert(Test.Host.Name(b) == 'ok')");
  // Press belongs to the derived class only. Reading an unknown member gives nil, so the message
  // is the one Lua raises for calling nil.
  EXPECT_NE(Fail("w:Press()").find("attempt to call a nil value (method 'Press')"), std::string::npos);
  Run("assert(Test.Button.Made == 42)");  // statics through the base too
}

TEST_F(Classes, GenericBaseMembersAreFlattened) {
  // Generation and Name are reached directly on Test.Director, with no separate script class for
  // the generic base.
  Run("local d = Test.Director.Instance; assert(d:Generation() == 7 and d.Name == 'director')");
  Run("assert(Test.Director.Instance == Test.Director.Instance)");
  // Ends the singleton here so that it does not outlive the test.
  Run("Test.Director.DestroyInstance()");
}

TEST_F(Classes, SameObjectIsTheSameUserdata) {
  // rawequal skips any __eq metamethod, so this proves one userdata and not merely two that
  // compare equal.
  Run("assert(rawequal(Test.Host.Widget(), w))");
  Run("local s = Test.Host.Service(); assert(rawequal(s, Test.Host.Service())); s:Call()");
  EXPECT_EQ(service->calls, 1);
  // With weak keys the table does not hold the userdata. If the host side kept a strong reference
  // for its identity lookup, the entry would survive the collection.
  Run("T = setmetatable({}, {__mode = 'k'}); T[Test.Host.Service()] = true");
  // Lua removes a finalized object from a weak key only in the cycle after its finalizer has run,
  // so one collection would not be enough.
  Run("collectgarbage(); collectgarbage()");
  Run("local n = 0 for _ in pairs(T) do n = n + 1 end assert(n == 0)");  // collected, no leak
  // The userdata is a new one but the service behind it is the same, so its counter goes from 1 to
  // 2.
  Run("assert(Test.Host.Service():Call() == 2)");
}

TEST_F(Classes, SharedObjectsStayAliveWhileScriptsHoldThem) {
  std::weak_ptr<Service> weak = service;
  Run("S = Test.Host.Service()");
  // Drops the fixture's own reference. The lambda behind Test.Host.Service captured the fixture
  // and not the pointer, so from here on only the script's S keeps the service alive.
  service.reset();
  EXPECT_FALSE(weak.expired());
  Run("S = nil; collectgarbage(); collectgarbage()");
  EXPECT_TRUE(weak.expired());
}

TEST_F(Classes, DestroyedObjectsAreNullAndRaiseNamingTheirClass) {
  // The global b still holds its userdata after this, so the scripts below work with a reference
  // to a destroyed object.
  Object::DestroyImmediate(button);
  struct Case {
    const char* code;
    const char* error;
  };
  // The message names the object's own class, even when the method comes from Test.Widget. Looking
  // a member up on the object fails as accessing; taking Add from the class table works, so that
  // row fails later, as calling. A reference parameter cannot be null and refuses the object.
  const Case cases[] = {
      {"return b.Count", "Test.Button: the object has been destroyed (accessing 'Count')"},
      {"b:Press()", "Test.Button: the object has been destroyed (accessing 'Press')"},
      {"b.Count = 1", "Test.Button: the object has been destroyed (accessing 'Count')"},
      {"Test.Widget.Add(b, 1, 2)", "Test.Button: the object has been destroyed (calling 'Test.Widget.Add')"},
      {"Test.Host.Name(b)", "bad argument #1 to 'Test.Host.Name' (Test.Widget expected, got destroyed Test.Button)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::string error = Fail(c.code);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  // A pointer parameter can be null, so here the destroyed object arrives as nullptr instead of
  // raising an error.
  Run("assert(Test.Host.IsNull(b))");
  Run("assert(Test.Host.Button() == nil)");  // pushing a destroyed object gives nil
  Run("assert(tostring(b) == 'Test.Button (destroyed)')");
}

TEST_F(Classes, ApiReferenceListsClassesAndMembers) {
  enum class Mode { Off = 0, On = 3 };
  Enum<Mode>(L, "Test.Mode", {{"Off", Mode::Off}, {"On", Mode::On}});
  struct Empty {};
  // Binding a class without members is enough for it to be listed, with a line saying so.
  Class<Empty>(L, "Test.Empty");
  std::string doc = WriteApiReference();
  for (const char* expected : {
           "## Test.Widget\n",
           "- `Add`: method\n  - `Add(integer, integer) -> integer`\n",
           "- `Count`: property, read-write, integer\n",
           "- `Id`: property, read-only, integer\n",
           "- `Secret`: property, write-only, string\n",
           "- `label`: field, read-write, string\n",
           "- `Made`: static property, read-only, integer\n",
           "- `Kind`: constant, string\n",
           "## Test.Button\n\nBase: `Test.Widget`\n",
           "- `Instance`: static property, read-only, Test.Director\n",
           "- `Load`: static function\n  - `Load(string, class) -> string`\n",
           "## Test.Mode (enumeration)\n\n- `Off` = 0\n- `On` = 3\n",
           "## Test.Empty\n\nNo members: the class table only.\n",
       }) {
    // The expected pieces include their line breaks, so a heading cannot match a longer name that
    // starts the same way. On failure the whole document is printed.
    EXPECT_NE(doc.find(expected), std::string::npos) << expected << "\n---\n" << doc;
  }
  // SetUp binds the widget class before the button class, so this order cannot come from the order
  // of binding.
  EXPECT_LT(doc.find("## Test.Button"), doc.find("## Test.Widget"));  // sorted
}

}  // namespace
}  // namespace vd::lua::test

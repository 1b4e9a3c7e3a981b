// Named messages to an object's components, and the hierarchy notices.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/messages.h"
#include "platform/core/scene.h"

using namespace vd;

namespace {

// Shared by all listeners and watchers, so its order is the order in which handlers ran across
// objects. Being outside the components, it keeps their entries after they are destroyed.
std::vector<std::string> g_events;

// A type MessageArg has no kind of its own for, so it travels through MessageArg::Of and arrives
// as Kind::Other.
struct Point {
  int x, y;
};

// Takes "Hit" and records what came with it; "Boom" destroys the named victim first.
struct Listener : Component {
  std::string tag;
  // Not cleared once destroyed, so a listener with a victim is to be sent "Boom" only once.
  Component* victim = nullptr;
  // Off in the listener that gets added, so the new one would not add another in turn.
  bool addOnMessage = false;
  // Returning true means the message was taken, which decides the result of SendMessage. The
  // destroying or adding is done before the entry is recorded, so the component list changes while
  // the send is still under way.
  bool OnMessage(std::string_view name, const MessageArg& arg) override {
    if (name == "Boom" && victim) Object::DestroyImmediate(victim);
    if (name == "Grow" && addOnMessage) sceneObject()->AddComponent<Listener>()->tag = "late";
    if (name != "Hit" && name != "Boom" && name != "Grow") return false;
    std::string v;
    switch (arg.kind()) {
      case MessageArg::Kind::None: v = "none"; break;
      case MessageArg::Kind::Bool: v = arg.AsBool() ? "true" : "false"; break;
      // Int serves int and int64_t alike, so the value must come back in full width: 1 << 40 has
      // to read 1099511627776.
      case MessageArg::Kind::Int: v = "int " + std::to_string(arg.AsInt()); break;
      case MessageArg::Kind::Number: v = "number " + std::to_string(arg.AsNumber()); break;
      case MessageArg::Kind::Text: v = "text " + std::string(arg.AsText()); break;
      case MessageArg::Kind::Object: v = "object " + (arg.AsObject() ? arg.AsObject()->name() : "null"); break;
      case MessageArg::Kind::Other:
        v = arg.Get<Point>() ? "point " + std::to_string(arg.Get<Point>()->x) : "other";
        // Reading the argument as a wrong type has to give null; if it does not, the added text
        // makes the comparison fail.
        if (arg.Get<int>()) v += " (misread)";
        break;
    }
    g_events.push_back(tag + " " + std::string(name) + " " + v);
    return true;
  }
};

// Takes no message at all.
struct Deaf : Component {};

// Records its hierarchy notices; may act on them.
struct Watcher : Component {
  std::string tag;
  Transform* moveOnNotice = nullptr;
  void OnTransformParentChanged() override {
    // Recorded before the move below, so the outer notice stands ahead of those the nested
    // SetParent causes.
    g_events.push_back(tag + " parent");
    if (moveOnNotice) {
      Transform* to = moveOnNotice;
      // Cleared first because SetParent sends this same notice again from inside; the nested run
      // then finds null and only records.
      moveOnNotice = nullptr;
      transform()->SetParent(to);
    }
  }
  void OnTransformChildrenChanged() override { g_events.push_back(tag + " children"); }
};

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    // Coming after Reset, this also drops anything handlers record while the old scene goes away.
    g_events.clear();
  }
  static Listener* Add(SceneObject* go, std::string tag) {
    auto* l = go->AddComponent<Listener>();
    l->tag = std::move(tag);
    return l;
  }
  static Watcher* Watch(SceneObject* go, std::string tag) {
    auto* w = go->AddComponent<Watcher>();
    w->tag = std::move(tag);
    return w;
  }
  ScopedLogCapture log;
};

TEST_F(MessagesTest, EveryTakerGetsTheArgumentAsSent) {
  SceneObject* target = SceneObject::Create("Target");
  SceneObject* other = SceneObject::Create("Other");
  Add(target, "a");
  target->AddComponent<Deaf>();
  Add(target, "b")->set_enabled(false);  // disabled components still take messages
  const Point p{7, 8};
  struct Case {
    MessageArg arg;
    std::string seen;
  } cases[] = {
      {MessageArg(), "none"},
      {MessageArg(true), "true"},
      {MessageArg(-3), "int -3"},
      {MessageArg(int64_t{1} << 40), "int 1099511627776"},
      {MessageArg(2.5), "number 2.500000"},
      {MessageArg("cell"), "text cell"},
      {MessageArg(static_cast<Object*>(other)), "object Other"},
      {MessageArg::Of(&p), "point 7"},
  };
  for (const Case& c : cases) {
    g_events.clear();
    EXPECT_TRUE(SendMessage(target, "Hit", c.arg));
    // Exactly two entries, in the order the components were added: Deaf between them neither
    // records nor stops the message from reaching "b".
    EXPECT_EQ(g_events, (std::vector<std::string>{"a Hit " + c.seen, "b Hit " + c.seen}));
  }
  EXPECT_EQ(log->Texts(LogLevel::Error).size(), 0u);
}

TEST_F(MessagesTest, MissingReceiverIsOneLineOnlyWhenRequired) {
  SceneObject* deaf = SceneObject::Create("Deaf");
  deaf->AddComponent<Deaf>();
  SceneObject* sleeping = SceneObject::Create("Sleeping");
  Add(sleeping, "s");
  // The listener here would take "Hit", so it is the inactive object that makes the message miss.
  // A disabled component on an active object does receive it.
  sleeping->SetActive(false);

  struct Case {
    SceneObject* target;
    SendMessageOptions options;
    size_t lines;
    std::string mentions;
  } cases[] = {
      {deaf, SendMessageOptions::RequireReceiver, 1, "'Deaf'"},
      {deaf, SendMessageOptions::DontRequireReceiver, 0, ""},
      {sleeping, SendMessageOptions::RequireReceiver, 1, "'Sleeping'"},
      {sleeping, SendMessageOptions::DontRequireReceiver, 0, ""},
      {nullptr, SendMessageOptions::RequireReceiver, 1, "none or destroyed"},
      {nullptr, SendMessageOptions::DontRequireReceiver, 0, ""},
  };
  for (const Case& c : cases) {
    // Clearing also makes the log forget the texts it has seen, so no line is held back as a
    // repeat from an earlier case.
    log->Clear();
    EXPECT_FALSE(SendMessage(c.target, "Hit", MessageArg(1), c.options));
    auto errors = log->Texts(LogLevel::Error);
    // Stops the test on a mismatch, since errors[0] is read next and must exist.
    ASSERT_EQ(errors.size(), c.lines);
    if (c.lines) {
      EXPECT_NE(errors[0].find("[Engine]"), std::string::npos) << errors[0];
      EXPECT_NE(errors[0].find("Hit"), std::string::npos) << errors[0];
      EXPECT_NE(errors[0].find(c.mentions), std::string::npos) << errors[0];
    }
  }
  EXPECT_TRUE(g_events.empty());
}

TEST_F(MessagesTest, ReceiversMayDestroyOrAddComponentsDuringTheSend) {
  SceneObject* target = SceneObject::Create("Target");
  Listener* first = Add(target, "first");
  Listener* second = Add(target, "second");
  Add(target, "third");
  first->victim = second;
  EXPECT_TRUE(SendMessage(target, "Boom"));
  // "first" destroys "second" before its turn comes, so the send must skip the dead component and
  // still go on to "third".
  EXPECT_EQ(g_events, (std::vector<std::string>{"first Boom none", "third Boom none"}));

  g_events.clear();
  first->addOnMessage = true;
  EXPECT_TRUE(SendMessage(target, "Grow"));
  EXPECT_EQ(g_events, (std::vector<std::string>{"first Grow none", "third Grow none"}))
      << "a component added during the send is not offered it";
  g_events.clear();
  first->addOnMessage = false;
  SendMessage(target, "Hit");
  // "first", "third" and the "late" one added by "Grow", which takes part from the next send on.
  EXPECT_EQ(g_events.size(), 3u);
}

TEST_F(MessagesTest, HierarchyNoticesReachTheMovedSubtreeAndBothParents) {
  SceneObject* oldParent = SceneObject::Create("Old");
  SceneObject* newParent = SceneObject::Create("New");
  SceneObject* moved = SceneObject::Create("Moved");
  SceneObject* child = SceneObject::Create("Child");
  SceneObject* bystander = SceneObject::Create("Bystander");
  Watch(oldParent, "old");
  Watch(newParent, "new");
  Watch(moved, "moved");
  // Disabled on purpose: the expected "child parent" entries show that hierarchy notices reach
  // disabled components as well.
  Watch(child, "child")->set_enabled(false);
  Watch(bystander, "bystander");
  moved->transform()->SetParent(oldParent->transform());
  child->transform()->SetParent(moved->transform());

  // The cases build on each other: each starts from the tree the one before it left, so their
  // order matters. For instance, "to the root" expects "new children" because the first case put
  // the object under that parent. Notices are expected from the moved object downwards, then from
  // the old parent, then from the new one.
  struct Case {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> events;
  } cases[] = {
      {"move to another parent", [&] { moved->transform()->SetParent(newParent->transform()); },
       {"moved parent", "child parent", "old children", "new children"}},
      {"same parent again", [&] { moved->transform()->SetParent(newParent->transform()); }, {}},
      {"to the root", [&] { moved->transform()->SetParent(nullptr); },
       {"moved parent", "child parent", "new children"}},
      {"refused: under its own child", [&] { moved->transform()->SetParent(child->transform()); }, {}},
      {"child destroyed", [&] { Object::DestroyImmediate(child); }, {"moved children"}},
      {"parent destroyed with its children",
       [&] {
         bystander->transform()->SetParent(oldParent->transform());
         // Drops the notices of the preparing move, so that only the destroying is judged. Neither
         // the parent nor the child going with it may send any.
         g_events.clear();
         Object::DestroyImmediate(oldParent);
       },
       {}},
  };
  for (const Case& c : cases) {
    g_events.clear();
    c.act();
    EXPECT_EQ(g_events, c.events) << c.what;
  }
  EXPECT_EQ(log->Texts(LogLevel::Error).size(), 1u) << "only the refused move logs";
}

TEST_F(MessagesTest, ANoticeThatMovesTheObjectAgainIsSafe) {
  SceneObject* a = SceneObject::Create("A");
  SceneObject* b = SceneObject::Create("B");
  SceneObject* moved = SceneObject::Create("Moved");
  Watch(a, "a");
  Watch(b, "b");
  Watcher* w = Watch(moved, "moved");
  w->moveOnNotice = b->transform();
  // This move to A notifies the object, whose handler at once moves it on to B. The nested move
  // completes first: "moved parent", "a children", "b children". Then the outer one resumes and
  // sends its own "a children", though the object has already left A. That is why A is told twice
  // and ends with no children.
  moved->transform()->SetParent(a->transform());
  EXPECT_EQ(moved->transform()->parent(), b->transform());
  EXPECT_EQ(g_events, (std::vector<std::string>{"moved parent", "moved parent", "a children", "b children", "a children"}));
  EXPECT_EQ(a->transform()->childCount(), 0);
}

TEST_F(MessagesTest, TreesBuiltBeforeAwakeSendNoNotices) {
  SceneObject* parent = SceneObject::Create("Parent");
  Watch(parent, "parent");
  SceneObject* child = SceneObject::Create("Child");
  // Must come before the watcher is added, or the watcher would wake and record "child parent" on
  // the move below.
  child->SetActive(false);
  Watch(child, "child");  // not awake while its object is inactive
  child->transform()->SetParent(parent->transform());
  // The parent is awake and hears of its new child even though that child is inactive.
  EXPECT_EQ(g_events, (std::vector<std::string>{"parent children"}));
}

}  // namespace

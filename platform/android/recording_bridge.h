#pragma once
// A bridge for tests: it checks every call against a script of expected calls, in order, and
// answers from that script.
//
// Rules:
// - Expect(...) appends an expected call (kind, class, member, target, arguments) with its answer
//   (Returns), a Java failure (Throws), platform messages to post when it is answered (Posts) and,
//   when given, the JNI signature it must carry (Signature).
//   Arguments and targets match by value, Any(), or ObjectOf(class) for objects made inside the
//   code under test. An expected New without Returns answers a fresh object of its class.
// - A call that does not match the next expected one is recorded as a failure and thrown as a
//   JavaException, so the code under test sees a Java failure.
// - Static fields set with SetStatic answer every read of that field (they are still recorded)
//   without consuming the script: "done" and "data" of a picker that the code polls, the current
//   activity.
// - RunOnUiThread is checked as an instance call "runOnUiThread" on the activity (without
//   arguments) and runs the work at once; a failure inside it is recorded, not thrown.
// - Verify() answers "" when every expected call came and nothing failed, else what went wrong.
#include <array>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/android/bridge.h"

namespace vd::android {

class Match {
 public:
  Match(JValue exact) : exact_(std::move(exact)) {}  // NOLINT: values are the usual case
  Match(const char* text) : exact_(std::string(text)) {}  // NOLINT
  Match(int32_t n) : exact_(n) {}  // NOLINT
  Match(JObjectPtr o) : exact_(std::move(o)) {}  // NOLINT
  static Match Any() { return Match(Kind::Any, {}); }
  static Match ObjectOf(std::string className) { return Match(Kind::ObjectOf, std::move(className)); }
  bool Matches(const JValue& v) const;
  std::string Describe() const;

 private:
  enum class Kind { Exact, Any, ObjectOf };
  Match(Kind k, std::string cls) : kind_(k), className_(std::move(cls)) {}
  Kind kind_ = Kind::Exact;
  JValue exact_;
  std::string className_;
};

class RecordingBridge final : public Bridge {
 public:
  struct Expected {
    CallKind kind = CallKind::CallStatic;
    std::string className;  // normalised; empty: not checked (instance calls)
    std::string member;
    std::optional<Match> target;
    std::vector<Match> args;
    JValue answer;
    bool answerSet = false;
    std::optional<std::string> failure;
    std::vector<std::array<std::string, 3>> posts;
    std::optional<std::string> signature;

    Expected& Returns(JValue v) {
      answer = std::move(v);
      answerSet = true;
      return *this;
    }
    Expected& Throws(std::string text) {
      failure = std::move(text);
      return *this;
    }
    Expected& Signature(std::string jni) {
      signature = std::move(jni);
      return *this;
    }
    Expected& Posts(std::string object, std::string method, std::string text) {
      posts.push_back({std::move(object), std::move(method), std::move(text)});
      return *this;
    }
  };

  Expected& ExpectStatic(std::string className, std::string method, std::vector<Match> args = {});
  Expected& ExpectCall(Match target, std::string method, std::vector<Match> args = {}, std::string className = {});
  Expected& ExpectGetStatic(std::string className, std::string field);
  Expected& ExpectGetField(Match target, std::string field);
  Expected& ExpectNew(std::string className, std::vector<Match> args = {});

  void SetStatic(std::string className, std::string field, JValue value);
  void ClearStatic(const std::string& className, const std::string& field);

  // An object for answers and expectations.
  static JObjectPtr MakeObject(std::string className);
  // An activity object installed as the player's current activity.
  JObjectPtr InstallActivity(std::string className = "android.app.Activity");

  JValue Invoke(const JCall& call) override;
  void RunOnUiThread(const JObjectPtr& activity, std::function<void()> work) override;

  const std::vector<JCall>& Calls() const { return calls_; }
  // Calls other than reads of fields set with SetStatic.
  std::vector<std::string> ScriptedCalls() const;
  const std::vector<std::string>& Failures() const { return failures_; }
  size_t Remaining() const { return script_.size(); }
  std::string Verify() const;

 private:
  Expected& Add(CallKind kind, std::string className, std::string member, std::optional<Match> target,
                std::vector<Match> args);
  bool Matches(const Expected& e, const JCall& call) const;
  static std::string Describe(const Expected& e);

  std::deque<Expected> script_;
  std::map<std::pair<std::string, std::string>, JValue> statics_;
  std::vector<JCall> calls_;
  std::vector<bool> standing_;
  std::vector<std::string> failures_;
};

}  // namespace vd::android

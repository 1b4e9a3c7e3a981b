/*
 * Plays a scripted conversation with Java: the Expect methods queue entries through Add, and
 * Invoke compares each incoming call with the front of that queue. A match is removed and
 * answered, while a mismatch is noted in failures_ and thrown. Static fields with a standing value
 * are looked up before the queue. Class names are normalised on both sides of a comparison, so
 * different spellings of one class meet. A test sets up its script first, runs the code, then asks
 * Verify, which also reports entries left in the queue.
 */
#include "platform/android/recording_bridge.h"

#include "platform/core/engine.h"

namespace vd::android {

bool Match::Matches(const JValue& v) const {
  switch (kind_) {
    case Kind::Any: return true;
    case Kind::ObjectOf: {
      // A null object has no class to compare, so it never satisfies ObjectOf.
      auto* o = std::get_if<JObjectPtr>(&v);
      return o && *o && NormalClassName((*o)->className()) == NormalClassName(className_);
    }
    case Kind::Exact: break;
  }
  return exact_ == v;
}

std::string Match::Describe() const {
  switch (kind_) {
    case Kind::Any: return "<any>";
    case Kind::ObjectOf: return "<" + NormalClassName(className_) + ">";
    case Kind::Exact: break;
  }
  return vd::android::Describe(exact_);
}

RecordingBridge::Expected& RecordingBridge::Add(CallKind kind, std::string className, std::string member,
                                                std::optional<Match> target, std::vector<Match> args) {
  // The returned reference lets the caller chain Returns, Throws and the rest. Adding to the back
  // or popping the front of a deque leaves references to its other elements valid, so it holds
  // until Invoke removes this entry.
  Expected& e = script_.emplace_back();
  e.kind = kind;
  e.className = NormalClassName(className);
  e.member = std::move(member);
  e.target = std::move(target);
  e.args = std::move(args);
  return e;
}

RecordingBridge::Expected& RecordingBridge::ExpectStatic(std::string className, std::string method,
                                                         std::vector<Match> args) {
  return Add(CallKind::CallStatic, std::move(className), std::move(method), std::nullopt, std::move(args));
}

RecordingBridge::Expected& RecordingBridge::ExpectCall(Match target, std::string method, std::vector<Match> args,
                                                       std::string className) {
  return Add(CallKind::Call, std::move(className), std::move(method), std::move(target), std::move(args));
}

RecordingBridge::Expected& RecordingBridge::ExpectGetStatic(std::string className, std::string field) {
  return Add(CallKind::GetStatic, std::move(className), std::move(field), std::nullopt, {});
}

RecordingBridge::Expected& RecordingBridge::ExpectGetField(Match target, std::string field) {
  return Add(CallKind::GetField, {}, std::move(field), std::move(target), {});
}

RecordingBridge::Expected& RecordingBridge::ExpectNew(std::string className, std::vector<Match> args) {
  return Add(CallKind::New, std::move(className), "<init>", std::nullopt, std::move(args));
}

void RecordingBridge::SetStatic(std::string className, std::string field, JValue value) {
  statics_[{NormalClassName(className), std::move(field)}] = std::move(value);
}

void RecordingBridge::ClearStatic(const std::string& className, const std::string& field) {
  statics_.erase({NormalClassName(className), field});
}

JObjectPtr RecordingBridge::MakeObject(std::string className) {
  return std::make_shared<JObject>(NormalClassName(className));
}

JObjectPtr RecordingBridge::InstallActivity(std::string className) {
  JObjectPtr a = MakeObject(std::move(className));
  SetStatic(kPlayerClass, "currentActivity", a);
  return a;
}

bool RecordingBridge::Matches(const Expected& e, const JCall& call) const {
  if (e.kind != call.kind || e.member != call.member) return false;
  // Instance calls are checked against the declaring class only when the expectation names one.
  if (!e.className.empty() && e.className != NormalClassName(call.className)) return false;
  // The target and the signature are compared only when the expectation sets them; the argument
  // count must always agree.
  if (e.target && !e.target->Matches(call.target)) return false;
  if (e.signature && *e.signature != call.signature) return false;
  if (e.args.size() != call.args.size()) return false;
  for (size_t i = 0; i < e.args.size(); ++i)
    if (!e.args[i].Matches(call.args[i])) return false;
  return true;
}

std::string RecordingBridge::Describe(const Expected& e) {
  JCall shown{e.kind, e.className, e.member, {}, nullptr, {}};
  std::string s = vd::android::Describe(shown);
  if (e.target) s = "on " + e.target->Describe() + " " + s;
  if (e.kind == CallKind::GetStatic || e.kind == CallKind::GetField) return s;
  // The arguments are matchers, not values, so the call is described with an empty list, cut at
  // its last bracket and given the matchers' own texts. This needs a "(" in the description of
  // calls and constructors.
  s.erase(s.rfind('('));
  s += '(';
  for (size_t i = 0; i < e.args.size(); ++i) s += (i ? ", " : "") + e.args[i].Describe();
  return s + ')';
}

JValue RecordingBridge::Invoke(const JCall& call) {
  calls_.push_back(call);
  // standing_ runs parallel to calls_, one flag per call, so both must grow together.
  standing_.push_back(false);
  if (call.kind == CallKind::GetStatic) {
    auto it = statics_.find({NormalClassName(call.className), call.member});
    // A standing value wins over the script: an ExpectGetStatic for the same field is not consumed
    // and Verify reports it as never called.
    if (it != statics_.end()) {
      standing_.back() = true;
      return it->second;
    }
  }
  // On a mismatch the expected entry stays at the front, so the next call is compared with the
  // same one.
  if (script_.empty() || !Matches(script_.front(), call)) {
    std::string text = "unexpected " + vd::android::Describe(call) +
                       (script_.empty() ? std::string(" (script is empty)") : ", expected " + Describe(script_.front()));
    failures_.push_back(text);
    throw JavaException(text);
  }
  Expected e = std::move(script_.front());
  script_.pop_front();
  // Messages are posted before the failure is thrown, so an entry with both Posts and Throws
  // delivers both.
  for (auto& p : e.posts) PlatformMessages::Post(p[0], p[1], p[2]);
  if (e.failure) throw JavaException(*e.failure);
  // answerSet tells a New without Returns from one told to answer null.
  if (e.kind == CallKind::New && !e.answerSet) return MakeObject(call.className);
  return e.answer;
}

void RecordingBridge::RunOnUiThread(const JObjectPtr& activity, std::function<void()> work) {
  // This stands outside the try, so an unexpected runOnUiThread throws to the caller and the work
  // does not run.
  Invoke({CallKind::Call, {}, "runOnUiThread", {}, activity, {}});
  try {
    work();
  } catch (const std::exception& ex) {
    failures_.push_back(std::string("on the UI thread: ") + ex.what());
  }
}

std::vector<std::string> RecordingBridge::ScriptedCalls() const {
  std::vector<std::string> out;
  for (size_t i = 0; i < calls_.size(); ++i)
    if (!standing_[i]) out.push_back(vd::android::Describe(calls_[i]));
  return out;
}

std::string RecordingBridge::Verify() const {
  std::string s;
  for (auto& f : failures_) s += f + "\n";
  for (auto& e : script_) s += "never called: " + Describe(e) + "\n";
  return s;
}

}  // namespace vd::android

/*
 * Turns Java-style calls, field reads and constructions into JCall records and passes them to one
 * installed Bridge, which is a DesktopBridge until another is installed. The free functions check
 * the target for null, build the record and invoke it; the As functions then unwrap the JValue
 * that comes back. Misuse surfaces as a JavaException whose text starts with the matching Java
 * exception name, and Describe supplies readable values for such messages.
 */
#include "platform/android/bridge.h"

#include <algorithm>

#include "platform/android/desktop_bridge.h"

namespace vd::android {

namespace {
// A function-local static is built on first use, so a call made during static initialisation still
// finds it ready.
std::shared_ptr<Bridge>& Installed() {
  static std::shared_ptr<Bridge> bridge;
  return bridge;
}

const char* KindName(CallKind k) {
  switch (k) {
    case CallKind::CallStatic: return "static";
    case CallKind::Call: return "call";
    case CallKind::GetStatic: return "static field";
    case CallKind::GetField: return "field";
    case CallKind::New: return "new";
  }
  return "?";
}

// Being noreturn, it lets the As functions end with this call instead of a return value.
[[noreturn]] void CastFailure(const char* wanted, const JValue& v) {
  throw JavaException(std::string("java.lang.ClassCastException: ") + Describe(v) + " is not " + wanted);
}

JObjectPtr NonNull(const JObjectPtr& target, const std::string& member) {
  if (!target) throw JavaException("java.lang.NullPointerException: " + member + " on a null object");
  return target;
}
}  // namespace

std::string NormalClassName(std::string_view name) {
  std::string s(name);
  std::replace(s.begin(), s.end(), '/', '.');
  return s;
}

// The visitor needs an overload for each alternative of JValue, so a new alternative must be added
// here too. A long 5 prints as 5L, a byte array shows just its size, and strings are quoted
// without escaping.
std::string Describe(const JValue& v) {
  struct V {
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(int32_t i) const { return std::to_string(i); }
    std::string operator()(int64_t i) const { return std::to_string(i) + "L"; }
    std::string operator()(float f) const { return std::to_string(f) + "f"; }
    std::string operator()(double d) const { return std::to_string(d); }
    std::string operator()(const std::string& s) const { return "\"" + s + "\""; }
    std::string operator()(const std::vector<uint8_t>& b) const { return "byte[" + std::to_string(b.size()) + "]"; }
    std::string operator()(const JObjectPtr& o) const { return o ? "<" + o->className() + ">" : "null"; }
    std::string operator()(const std::vector<std::string>& a) const {
      std::string s = "String[";
      for (size_t i = 0; i < a.size(); ++i) s += (i ? ", \"" : "\"") + a[i] + "\"";
      return s + "]";
    }
  };
  return std::visit(V{}, v);
}

// A static call reads like "static a.B.run(1, true)". With a target and a class name it becomes
// "call <a.B>.a.C:run()", the class after the target being the one named in the call. Field reads
// have no parentheses.
std::string Describe(const JCall& call) {
  std::string s = KindName(call.kind);
  s += ' ';
  if (call.target) s += "<" + call.target->className() + ">.";
  if (!call.className.empty()) s += NormalClassName(call.className) + (call.target ? ":" : ".");
  s += call.member;
  if (call.kind != CallKind::GetStatic && call.kind != CallKind::GetField) {
    s += '(';
    for (size_t i = 0; i < call.args.size(); ++i) s += (i ? ", " : "") + Describe(call.args[i]);
    s += ')';
  }
  return s;
}

// The reference is valid only while that bridge stays installed. Nothing locks here, so Install
// must not overlap with calls from other threads.
Bridge& Current() {
  auto& b = Installed();
  if (!b) b = std::make_shared<DesktopBridge>();
  return *b;
}

// Returns the bridge that was in place, or null if none had been created yet. Handing that result
// back to Install restores the earlier situation, because after a null the next Current creates a
// new DesktopBridge.
std::shared_ptr<Bridge> Install(std::shared_ptr<Bridge> bridge) {
  auto previous = std::move(Installed());
  Installed() = std::move(bridge);
  return previous;
}

JValue CallStatic(std::string className, std::string method, std::vector<JValue> args, std::string signature) {
  return Current().Invoke({CallKind::CallStatic, std::move(className), std::move(method), std::move(signature), nullptr,
                           std::move(args)});
}

JValue Call(const JObjectPtr& target, std::string method, std::vector<JValue> args, std::string className,
            std::string signature) {
  // Must come before the record is built, since the message uses method, which is moved from
  // there.
  NonNull(target, method);
  return Current().Invoke({CallKind::Call, std::move(className), std::move(method), std::move(signature), target,
                           std::move(args)});
}

JValue GetStatic(std::string className, std::string field) {
  return Current().Invoke({CallKind::GetStatic, std::move(className), std::move(field), {}, nullptr, {}});
}

JValue GetField(const JObjectPtr& target, std::string field) {
  NonNull(target, field);
  return Current().Invoke({CallKind::GetField, {}, std::move(field), {}, target, {}});
}

JObjectPtr New(std::string className, std::vector<JValue> args) {
  // Copied because className is moved into the record, while the exception below still needs the
  // name.
  std::string name = className;
  JObjectPtr o = AsObject(Current().Invoke({CallKind::New, std::move(className), "<init>", {}, nullptr, std::move(args)}));
  if (!o) throw JavaException("java.lang.InstantiationException: " + name);
  return o;
}

// The result may be null; RunOnUiThread rejects that with a NullPointerException.
JObjectPtr CurrentActivity() { return AsObject(GetStatic(kPlayerClass, "currentActivity")); }

void RunOnUiThread(const JObjectPtr& activity, std::function<void()> work) {
  Current().RunOnUiThread(NonNull(activity, "runOnUiThread"), std::move(work));
}

// Null has two forms, an empty value and an object value holding a null pointer, and both count.
bool IsNull(const JValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return true;
  if (auto* o = std::get_if<JObjectPtr>(&v)) return *o == nullptr;
  return false;
}

std::optional<std::string> AsString(const JValue& v) {
  if (IsNull(v)) return std::nullopt;
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  CastFailure("a String", v);
}

// No narrowing and no default: a long 5 fails with "5L is not an int", and null fails as well.
int32_t AsInt(const JValue& v) {
  if (auto* i = std::get_if<int32_t>(&v)) return *i;
  CastFailure("an int", v);
}

// An int is widened, as Java does for a long.
int64_t AsLong(const JValue& v) {
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  if (auto* i = std::get_if<int32_t>(&v)) return *i;
  CastFailure("a long", v);
}

float AsFloat(const JValue& v) {
  if (auto* f = std::get_if<float>(&v)) return *f;
  CastFailure("a float", v);
}

bool AsBool(const JValue& v) {
  if (auto* b = std::get_if<bool>(&v)) return *b;
  CastFailure("a boolean", v);
}

// Both forms of null come back as a null pointer. Strings and arrays are separate alternatives of
// JValue and are refused here.
JObjectPtr AsObject(const JValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return nullptr;
  if (auto* o = std::get_if<JObjectPtr>(&v)) return *o;
  CastFailure("an Object", v);
}

// A null array gives nullopt, which callers can tell from an array of length 0.
std::optional<std::vector<uint8_t>> AsBytes(const JValue& v) {
  if (IsNull(v)) return std::nullopt;
  if (auto* b = std::get_if<std::vector<uint8_t>>(&v)) return *b;
  CastFailure("a byte[]", v);
}

std::optional<std::vector<std::string>> AsStrings(const JValue& v) {
  if (IsNull(v)) return std::nullopt;
  if (auto* a = std::get_if<std::vector<std::string>>(&v)) return *a;
  CastFailure("a String[]", v);
}

}  // namespace vd::android

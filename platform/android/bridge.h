#pragma once
// The Java bridge: every call into the device's Java side goes through one interface.
//
// Rules:
// - A call is described by a JCall: what kind of access (static call, instance call, static or
//   instance field read, construction), the class, the member, an optional JNI signature, the
//   target object for instance access, and the arguments. Bridge::Invoke answers a JValue.
// - Java's failures (exceptions, missing classes or members, a call on null) are thrown as
//   JavaException. The helpers below throw it for a call on a null target before the bridge is
//   asked, so every bridge treats that alike.
// - Java objects are JObject handles shared by their holders; the Java side is released when the
//   last holder lets go.
// - Work for the device's UI thread goes through RunOnUiThread (which also counts as a call of
//   "runOnUiThread" on the activity). A failure there reaches only that thread.
// - Class names are used as the caller writes them ("android.os.Build", "java/io/File");
//   bridges treat '/' and '.' alike.
// - The installed bridge is process-wide. The Linux build installs the desktop bridge on first
//   use; tests install a recording bridge with ScopedBridge. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vd::android {

// The engine's player class; its static "currentActivity" is the running activity.
inline constexpr const char* kPlayerClass = "com.vandorill.engine.Player";

class JObject {
 public:
  explicit JObject(std::string className) : className_(std::move(className)) {}
  virtual ~JObject() = default;
  const std::string& className() const { return className_; }

 private:
  std::string className_;
};
using JObjectPtr = std::shared_ptr<JObject>;

// A Java value. monostate is Java's null (a null string is distinct from an empty one). A vector
// of strings is a String[].
using JValue = std::variant<std::monostate, bool, int32_t, int64_t, float, double, std::string,
                            std::vector<uint8_t>, JObjectPtr, std::vector<std::string>>;

class JavaException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class CallKind { CallStatic, Call, GetStatic, GetField, New };

struct JCall {
  CallKind kind = CallKind::CallStatic;
  std::string className;  // for instance access: the declaring class when the caller names one
  std::string member;     // method or field name; "<init>" for New
  std::string signature;  // JNI signature when the caller gives one
  JObjectPtr target;      // instance access only
  std::vector<JValue> args;
};

// "java.io.File" for "java/io/File".
std::string NormalClassName(std::string_view name);
// A readable form of a value and of a call, for log lines and test failures.
std::string Describe(const JValue& v);
std::string Describe(const JCall& call);

class Bridge {
 public:
  virtual ~Bridge() = default;
  virtual JValue Invoke(const JCall& call) = 0;
  virtual void RunOnUiThread(const JObjectPtr& activity, std::function<void()> work) = 0;
};

Bridge& Current();
// Installs a bridge and answers the one it replaces (null when none was installed yet).
std::shared_ptr<Bridge> Install(std::shared_ptr<Bridge> bridge);

class ScopedBridge {
 public:
  explicit ScopedBridge(std::shared_ptr<Bridge> bridge) : previous_(Install(std::move(bridge))) {}
  ~ScopedBridge() { Install(std::move(previous_)); }
  ScopedBridge(const ScopedBridge&) = delete;
  ScopedBridge& operator=(const ScopedBridge&) = delete;

 private:
  std::shared_ptr<Bridge> previous_;
};

// ---- helpers over the installed bridge

JValue CallStatic(std::string className, std::string method, std::vector<JValue> args = {}, std::string signature = {});
JValue Call(const JObjectPtr& target, std::string method, std::vector<JValue> args = {}, std::string className = {},
            std::string signature = {});
JValue GetStatic(std::string className, std::string field);
JValue GetField(const JObjectPtr& target, std::string field);
JObjectPtr New(std::string className, std::vector<JValue> args = {});
// The static "currentActivity" of the player class (null when there is none).
JObjectPtr CurrentActivity();
void RunOnUiThread(const JObjectPtr& activity, std::function<void()> work);

// Typed reading of answers; a value of another type throws JavaException (a cast failure).
bool IsNull(const JValue& v);
std::optional<std::string> AsString(const JValue& v);  // nullopt for null
int32_t AsInt(const JValue& v);
int64_t AsLong(const JValue& v);
float AsFloat(const JValue& v);
bool AsBool(const JValue& v);
JObjectPtr AsObject(const JValue& v);                       // null for null
std::optional<std::vector<uint8_t>> AsBytes(const JValue& v);  // nullopt for null
std::optional<std::vector<std::string>> AsStrings(const JValue& v);  // nullopt for null

}  // namespace vd::android

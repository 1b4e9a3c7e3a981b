/*
 * Answers Java calls on Linux from a table of handlers keyed "class#member". The constructor fills
 * the table through DefineAll; Invoke finds and runs the handler, and a call without one is logged
 * once per key and thrown as a JavaException. Handlers pass state along in DesktopObject values:
 * one call stores a value under a string key and a later call on the same object reads it, so both
 * must use the same key. For a link, Uri#parse stores "text", Intent#setData stores the Uri under
 * "data", and StartActivity reads both before it launches xdg-open.
 */
#include "platform/android/desktop_bridge.h"

#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "platform/core/engine.h"
#include "platform/core/log.h"

// posix_spawnp takes the environment explicitly. SpawnDetached passes this one on, so the child
// sees the same PATH and desktop session variables as this process.
extern char** environ;

namespace vd::android {

namespace fs = std::filesystem;

namespace {

// A Java object of the desktop bridge: its class and the few values the calls keep on it.
class DesktopObject final : public JObject {
 public:
  using JObject::JObject;
  // Plain keys such as "action", "type", "data", "path" and "text" hold an object's own fields.
  // Intent extras carry the prefix "extra:", so an extra named "type" cannot overwrite the
  // intent's type.
  std::map<std::string, JValue> values;
  // A key that was never set reads as Java's null. Looking it up with find, not operator[], keeps
  // a read from adding an entry.
  JValue Value(const std::string& key) const {
    auto it = values.find(key);
    return it == values.end() ? JValue{} : it->second;
  }
};

// Keeps the concrete type so that a handler can fill in values before it returns the object as a
// JObjectPtr.
std::shared_ptr<DesktopObject> Make(const std::string& cls) { return std::make_shared<DesktopObject>(cls); }

// The cast also fails for a null target, so both a missing object and one made by another bridge
// end in the exception. The reference is good only while something holds the target.
DesktopObject& Self(const JCall& call) {
  auto* o = dynamic_cast<DesktopObject*>(call.target.get());
  if (!o) throw JavaException("java.lang.IllegalArgumentException: not an object of this bridge");
  return *o;
}

// Checks only that the argument was passed; a null argument comes back as a null value. The
// reference points into the call, so a handler that keeps the value must copy it.
const JValue& Arg(const JCall& call, size_t i) {
  if (i >= call.args.size())
    throw JavaException("java.lang.NoSuchMethodError: " + Describe(call) + " takes more arguments");
  return call.args[i];
}

// For text that must be present: null throws here, and a value of another type throws in AsString.
// Handlers that accept null read Arg themselves, as the unzip filter does.
std::string TextArg(const JCall& call, size_t i) {
  auto s = AsString(Arg(call, i));
  if (!s) throw JavaException("java.lang.NullPointerException: argument " + std::to_string(i) + " of " + call.member);
  return *s;
}

// The casts to unsigned char matter: isspace is undefined for negative values, which bytes of
// UTF-8 text can be where char is signed. Text made only of spaces becomes empty.
std::string Trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t b = 0;
  while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  return s.substr(b);
}

// A file that is missing or unreadable gives an empty string, just like a blank line. Callers rely
// on this to fall back without a separate error path.
std::string ReadLine(const fs::path& p) {
  std::ifstream in(p);
  std::string line;
  std::getline(in, line);
  return Trim(line);
}

std::string DeviceModel() {
  std::string model = ReadLine("/sys/class/dmi/id/product_name");
  if (!model.empty()) return model;
  utsname u{};
  uname(&u);
  return std::string("Linux ") + u.machine;
}

std::string OsRelease() {
  std::ifstream in("/etc/os-release");
  for (std::string line; std::getline(in, line);) {
    // rfind with position 0 tests only the start of the line, and the prefix is 12 characters
    // long, hence substr(12) below. PRETTY_NAME="Some Linux" gives Some Linux. An empty value does
    // not end the search; if no line yields a name, the kernel's name and release are used.
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    std::string v = line.substr(12);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'')) v = v.substr(1, v.size() - 2);
    if (!v.empty()) return v;
  }
  utsname u{};
  uname(&u);
  return std::string(u.sysname) + " " + u.release;
}

// A path named relative to the streaming-assets folder; refuses absolute paths and "..".
std::string StreamingAsset(const std::string& relative) {
  fs::path rel(relative);
  bool bad = relative.empty() || rel.is_absolute();
  // Compares whole path components, so "a/../b" is refused while a file named "a..b" is allowed.
  for (auto& part : rel) bad = bad || part == "..";
  if (bad) throw JavaException("java.io.FileNotFoundException: " + relative + " is not inside the streaming assets");
  return (fs::path(Application::streamingAssetsPath()) / rel).string();
}

// True means only that the program started; its exit status is not looked at. argv needs at least
// the program name, since args[0] is what gets searched on PATH.
bool SpawnDetached(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // These pointers borrow the strings in argv, which outlive the spawn call. The cast only
  // satisfies the C signature; posix_spawnp does not write to the arguments.
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  // Waiting for the child keeps it from staying behind as a zombie. The wait sits on a detached
  // thread so that the caller does not block until the program ends.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

bool IsWebLink(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return (scheme == "http" || scheme == "https") && url.compare(colon, 3, "://") == 0;
}

}  // namespace

DesktopBridge::DesktopBridge() : DesktopBridge(Options{}) {}

DesktopBridge::DesktopBridge(Options options) : options_(std::move(options)) {
  // A launcher given in the options replaces the real process start, so links can be observed
  // without opening a browser.
  if (!options_.launcher) options_.launcher = SpawnDetached;
  activity_ = Make("android.app.Activity");
  DefineAll();
}

// insert reports whether the key is new, so a key's first message is logged and later ones are
// dropped, even when their text differs.
void DesktopBridge::SayOnce(const std::string& key, const std::string& line) {
  if (said_.insert(key).second) Log::Warning("[DesktopBridge] " + line);
}

// Defining a key again replaces the earlier handler. Fields, methods and constructors share this
// table, because the key does not include the call kind or the signature.
void DesktopBridge::Define(const std::string& key, Handler h) { handlers_[key] = std::move(h); }

JValue DesktopBridge::Invoke(const JCall& call) {
  // An object's own class comes first, and normalising lets "java/io/File" and "java.io.File"
  // reach the same entry.
  std::string cls = call.target ? NormalClassName(call.target->className()) : NormalClassName(call.className);
  auto it = handlers_.find(cls + "#" + call.member);
  // Stands in for inheritance: when the object's class has no entry, the class named by the caller
  // is tried. getPackageName is defined on ContextWrapper, so a call on the Activity finds it only
  // if the caller names ContextWrapper.
  if (it == handlers_.end() && call.target && !call.className.empty())
    it = handlers_.find(NormalClassName(call.className) + "#" + call.member);
  if (it == handlers_.end()) {
    SayOnce(cls + "#" + call.member, "not available on this desktop: " + Describe(call));
    throw JavaException("java.lang.NoSuchMethodError: " + Describe(call));
  }
  return it->second(call);
}

void DesktopBridge::RunOnUiThread(const JObjectPtr& activity, std::function<void()> work) {
  // The main thread stands in for the device's UI thread; a failure stays there.
  try {
    // Runs the work before returning, so its effects are already visible to the caller.
    // JavaException derives from std::exception and is therefore caught and logged below.
    work();
  } catch (const std::exception& ex) {
    Log::Error(std::string("[DesktopBridge] UI thread: ") + ex.what());
  }
}

// Builds the battery intent from the first supply whose type is "Battery". The error_code
// overloads turn a missing or unreadable folder into an ended loop instead of an exception, which
// leads to the null answer.
JValue DesktopBridge::Battery() {
  std::error_code ec;
  for (fs::directory_iterator it(options_.powerSupplyRoot, ec), end; !ec && it != end; it.increment(ec)) {
    if (ReadLine(it->path() / "type") != "Battery") continue;
    auto intent = Make("android.content.Intent");
    std::string capacity = ReadLine(it->path() / "capacity");
    char* endp = nullptr;
    long level = std::strtol(capacity.c_str(), &endp, 10);
    // The whole text must be a number from 0 to 100. "87" is stored as level 87 of scale 100; for
    // "", "87%" or "120" both extras stay unset, and getIntExtra then gives the caller's default.
    if (!capacity.empty() && *endp == 0 && level >= 0 && level <= 100) {
      intent->values["extra:level"] = static_cast<int32_t>(level);
      intent->values["extra:scale"] = int32_t{100};
    }
    // The numbers are Android's BatteryManager status constants. A missing or unfamiliar status
    // text becomes 1, unknown.
    static const std::map<std::string, int32_t> states{
        {"Unknown", 1}, {"Charging", 2}, {"Discharging", 3}, {"Not charging", 4}, {"Full", 5}};
    auto st = states.find(ReadLine(it->path() / "status"));
    intent->values["extra:status"] = st == states.end() ? int32_t{1} : st->second;
    return JObjectPtr(intent);
  }
  SayOnce("battery", "no battery found under " + options_.powerSupplyRoot + "; the battery broadcast is null");
  return JValue{};
}

// Handles two kinds of intent. A SEND intent is only written to the log; any other action is
// treated as a link to open, and failure is thrown as ActivityNotFoundException.
JValue DesktopBridge::StartActivity(const JCall& call) {
  auto intent = AsObject(Arg(call, 0));
  auto* in = dynamic_cast<DesktopObject*>(intent.get());
  if (!in) throw JavaException("java.lang.NullPointerException: startActivity without an intent");
  if (AsString(in->Value("action")).value_or("") == "android.intent.action.SEND") {
    std::string line = "[DesktopBridge] share (" + AsString(in->Value("type")).value_or("") + ")";
    // An extra may be text or a Uri object; a Uri is replaced by its text before printing. The
    // prefix "android.intent.extra." has 21 characters, so k + 21 prints just "SUBJECT", "TEXT" or
    // "STREAM". Absent extras are left out.
    for (const char* k : {"android.intent.extra.SUBJECT", "android.intent.extra.TEXT", "android.intent.extra.STREAM"}) {
      JValue v = in->Value(std::string("extra:") + k);
      if (auto* o = std::get_if<JObjectPtr>(&v))
        if (auto* uri = dynamic_cast<DesktopObject*>(o->get())) v = uri->Value("text");
      if (!IsNull(v)) line += std::string(" ") + (k + 21) + "=" + AsString(v).value_or("");
    }
    Log::Info(line);
    return JValue{};
  }
  // The raw pointer outlives the temporary handle because the intent's values still hold the Uri.
  // An intent without data gives an empty link, which the check below refuses.
  auto* uri = dynamic_cast<DesktopObject*>(AsObject(in->Value("data")).get());
  std::string link = uri ? AsString(uri->Value("text")).value_or("") : "";
  if (!IsWebLink(link)) {
    Log::Error("[DesktopBridge] refused to open a link that is not http or https: " + link);
    throw JavaException("android.content.ActivityNotFoundException: no handler for " + link);
  }
  // The link is passed as one argument, so spaces or "&" in it remain part of the link.
  if (!options_.launcher({"xdg-open", link})) {
    Log::Error("[DesktopBridge] could not start xdg-open for " + link);
    throw JavaException("android.content.ActivityNotFoundException: xdg-open did not start");
  }
  return JValue{};
}

}  // namespace vd::android

namespace vd::android {

void DesktopBridge::DefineAll() {
  // Captures a fixed string when the table is built. The model and OS release are therefore read
  // once per bridge, not on each call.
  auto text = [](std::string s) { return [s = std::move(s)](const JCall&) -> JValue { return s; }; };
  // Returns the target itself, as Java's Intent setters do, so that calls can be chained on the
  // same object.
  auto self = [](const JCall& call) -> JValue { return call.target; };

  // Device facts and the activity.
  Define("android.os.Build#MODEL", text(DeviceModel()));
  Define("android.os.Build$VERSION#RELEASE", text(OsRelease()));
  Define(std::string(kPlayerClass) + "#currentActivity", [this](const JCall&) -> JValue { return activity_; });
  Define(std::string(kPlayerClass) + "#vibrate", [this](const JCall&) -> JValue {
    SayOnce("vibrate", "vibration is not available; nothing vibrates");
    return {};
  });
  Define("android.content.ContextWrapper#getPackageName",
         [](const JCall&) -> JValue { return Application::identifier(); });
  Define("android.app.Activity#getApplicationContext",
         [](const JCall&) -> JValue { return JObjectPtr(Make("android.app.Application")); });
  Define("android.app.Activity#getContentResolver",
         [](const JCall&) -> JValue { return JObjectPtr(Make("android.content.ContentResolver")); });
  Define("android.os.Environment#getExternalStorageDirectory", [](const JCall&) -> JValue {
    const char* home = std::getenv("HOME");
    auto f = Make("java.io.File");
    // An unset or empty HOME falls back to the root folder, so the File always has a path.
    f->values["path"] = std::string(home && *home ? home : "/");
    return JObjectPtr(f);
  });
  Define("java.io.File#<init>", [](const JCall& call) -> JValue {
    auto f = Make("java.io.File");
    f->values["path"] = TextArg(call, 0);
    return JObjectPtr(f);
  });
  Define("java.io.File#getAbsolutePath", [](const JCall& call) -> JValue {
    return fs::absolute(AsString(Self(call).Value("path")).value_or("")).string();
  });

  // Permissions: granted at once, answered through the platform message as the device would.
  Define("com.tarnwick.common.PermissionGranter#grantPermission", [this](const JCall& call) -> JValue {
    int32_t request = AsInt(Arg(call, 1));
    // The text is built on every call, even when the line is not logged, so a null permission name
    // throws before the grant is posted. The key is fixed, so only the first permission asked for
    // appears in the log.
    SayOnce("grantPermission", "runtime permissions are granted at once (" + TextArg(call, 0) + ")");
    PlatformMessages::Post("SingletonManagers", "GrantPermissionCallback", std::to_string(request));
    return {};
  });
  Define("com.tarnwick.common.PermissionGranter#checkSystemWritePermission", [this](const JCall&) -> JValue {
    SayOnce("checkSystemWritePermission", "the permission to change system settings is never held here");
    return false;
  });
  Define("android.provider.Settings$System#getInt", [this](const JCall& call) -> JValue {
    SayOnce("getInt", "the system setting " + Describe(Arg(call, 1)) + " is not available");
    throw JavaException("android.provider.Settings$SettingNotFoundException: " + TextArg(call, 1));
  });
  Define("android.provider.Settings$System#putInt", [this](const JCall& call) -> JValue {
    SayOnce("putInt", "system settings cannot be written here");
    throw JavaException("java.lang.SecurityException: cannot write " + TextArg(call, 1));
  });

  // Clipboard, files and archives.
  Define("com.tarnwick.common.Clipboard#copyToClipboard", [](const JCall& call) -> JValue {
    Log::Info("[DesktopBridge] clipboard: " + TextArg(call, 0));
    return {};
  });
  Define("com.tarnwick.common.FileUtil#CopyFile",
         [](const JCall& call) -> JValue { return CopyFile(TextArg(call, 0), TextArg(call, 1)); });
  Define("com.tarnwick.common.FileUtil#CopyFileFromStreamingAssets", [](const JCall& call) -> JValue {
    return CopyFile(StreamingAsset(TextArg(call, 0)), TextArg(call, 1));
  });
  // A null filter is read as an empty one, which keeps all entries. The archive and the target
  // folder must not be null.
  Define("com.tarnwick.common.ZipUtil#UnzipFile", [](const JCall& call) -> JValue {
    return Unzip(TextArg(call, 0), TextArg(call, 1), AsString(Arg(call, 2)).value_or(""));
  });
  Define("com.tarnwick.common.ZipUtil#UnzipFileFromStreamingAssets", [](const JCall& call) -> JValue {
    return Unzip(StreamingAsset(TextArg(call, 0)), TextArg(call, 1), AsString(Arg(call, 2)).value_or(""));
  });
  Define("com.tarnwick.common.ZipUtil#ZipFileOrDirectory",
         [](const JCall& call) -> JValue { return Zip(TextArg(call, 0), TextArg(call, 1)); });

  // Pickers: no dialog here. The date picker keeps the origin date; the image picker picks nothing.
  Define("com.tarnwick.Picker.DatePicker#Pick", [this](const JCall& call) -> JValue {
    SayOnce("DatePicker", "no date picker here; a pick answers the origin date");
    // Keeps the origin date for the later read of "done", with negative values raised to 0:
    // Pick(-5) makes done answer 0.
    datePickDone_ = std::max(0, AsInt(Arg(call, 0)));
    return {};
  });
  Define("com.tarnwick.Picker.DatePicker#done", [this](const JCall&) -> JValue { return datePickDone_; });
  Define("com.tarnwick.Picker.ImagePicker#Pick", [this](const JCall&) -> JValue {
    SayOnce("ImagePicker", "no image picker here; a pick answers no image");
    // Reports the pick as finished, while "data" answers null; together they tell the caller that
    // no image was chosen.
    imagePickDone_ = 1;
    return {};
  });
  Define("com.tarnwick.Picker.ImagePicker#done", [this](const JCall&) -> JValue { return imagePickDone_; });
  Define("com.tarnwick.Picker.ImagePicker#data", [](const JCall&) -> JValue { return {}; });

  // Media scanner: there is no gallery to tell about new files; a written picture is found by its
  // folder.
  Define("android.media.MediaScannerConnection#<init>",
         [](const JCall&) -> JValue { return JObjectPtr(Make("android.media.MediaScannerConnection")); });
  Define("android.media.MediaScannerConnection#scanFile", [](const JCall&) -> JValue { return {}; });

  // Window and status bar: no status bar, the visible frame is the whole screen.
  Define("android.app.Activity#getWindow", [](const JCall&) -> JValue { return JObjectPtr(Make("android.view.Window")); });
  Define("android.view.Window#getDecorView", [](const JCall&) -> JValue { return JObjectPtr(Make("android.view.View")); });
  Define("android.graphics.Rect#<init>", [](const JCall&) -> JValue {
    auto r = Make("android.graphics.Rect");
    for (const char* k : {"left", "top", "right", "bottom"}) r->values[k] = int32_t{0};
    return JObjectPtr(r);
  });
  // Writes the result into the rectangle passed as argument, so the caller reads the edges from
  // its own object afterwards. Left and top are not touched: a new Rect on a 1920 by 1080 screen
  // ends as 0, 0, 1920, 1080.
  Define("android.view.View#getWindowVisibleDisplayFrame", [](const JCall& call) -> JValue {
    auto* r = dynamic_cast<DesktopObject*>(AsObject(Arg(call, 0)).get());
    if (!r) throw JavaException("java.lang.NullPointerException: getWindowVisibleDisplayFrame without a rectangle");
    r->values["right"] = int32_t{Screen::width()};
    r->values["bottom"] = int32_t{Screen::height()};
    return {};
  });
  for (const char* edge : {"left", "top", "right", "bottom"})
    Define(std::string("android.graphics.Rect#") + edge,
           [edge = std::string(edge)](const JCall& call) -> JValue { return Self(call).Value(edge); });

  // Battery.
  Define("android.content.IntentFilter#<init>", [](const JCall& call) -> JValue {
    auto f = Make("android.content.IntentFilter");
    f->values["action"] = TextArg(call, 0);
    return JObjectPtr(f);
  });
  // Android hands back the last battery broadcast at once from registerReceiver, and this follows
  // that. The receiver in argument 0 is never called, and a filter for another action gets null.
  Define("android.app.Activity#registerReceiver", [this](const JCall& call) -> JValue {
    auto* filter = dynamic_cast<DesktopObject*>(AsObject(Arg(call, 1)).get());
    if (!filter || AsString(filter->Value("action")) != "android.intent.action.BATTERY_CHANGED") return JValue{};
    return Battery();
  });
  // The default in argument 1 is used when the extra is missing or is not an int.
  Define("android.content.Intent#getIntExtra", [](const JCall& call) -> JValue {
    JValue v = Self(call).Value("extra:" + TextArg(call, 0));
    return std::holds_alternative<int32_t>(v) ? v : JValue(AsInt(Arg(call, 1)));
  });

  // Intents: toasts, share sheets and links.
  for (const char* name : {"ACTION_SEND", "EXTRA_STREAM", "EXTRA_SUBJECT", "EXTRA_TITLE", "EXTRA_TEXT"}) {
    std::string n(name);
    // "ACTION_SEND" becomes "android.intent.action.SEND" and "EXTRA_TEXT" becomes
    // "android.intent.extra.TEXT". StartActivity looks for these exact strings, so the two places
    // must change together.
    std::string value = n.rfind("ACTION_", 0) == 0 ? "android.intent.action." + n.substr(7)
                                                    : "android.intent.extra." + n.substr(6);
    Define("android.content.Intent#" + n, text(value));
  }
  Define("android.content.Intent#<init>", [](const JCall& call) -> JValue {
    auto in = Make("android.content.Intent");
    if (!call.args.empty()) in->values["action"] = Arg(call, 0);
    return JObjectPtr(in);
  });
  Define("android.content.Intent#setType", [self](const JCall& call) -> JValue {
    Self(call).values["type"] = Arg(call, 0);
    return self(call);
  });
  Define("android.content.Intent#setData", [self](const JCall& call) -> JValue {
    Self(call).values["data"] = Arg(call, 0);
    return self(call);
  });
  Define("android.content.Intent#putExtra", [self](const JCall& call) -> JValue {
    Self(call).values["extra:" + TextArg(call, 0)] = Arg(call, 1);
    return self(call);
  });
  // Stores the text without checking it; the scheme is checked only when StartActivity opens the
  // link.
  Define("android.net.Uri#parse", [](const JCall& call) -> JValue {
    auto u = Make("android.net.Uri");
    u->values["text"] = TextArg(call, 0);
    return JObjectPtr(u);
  });
  Define("androidx.core.content.FileProvider#getUriForFile", [](const JCall& call) -> JValue {
    auto* file = dynamic_cast<DesktopObject*>(AsObject(Arg(call, 2)).get());
    if (!file) throw JavaException("java.lang.NullPointerException: getUriForFile without a file");
    auto u = Make("android.net.Uri");
    u->values["text"] = "content://" + TextArg(call, 1) + AsString(file->Value("path")).value_or("");
    return JObjectPtr(u);
  });
  Define("android.app.Activity#startActivity", [this](const JCall& call) { return StartActivity(call); });
  // Only prepares the toast; nothing is logged until show is called on the returned object.
  Define("android.widget.Toast#makeText", [](const JCall& call) -> JValue {
    auto t = Make("android.widget.Toast");
    t->values["text"] = TextArg(call, 1);
    return JObjectPtr(t);
  });
  Define("android.widget.Toast#show", [](const JCall& call) -> JValue {
    Log::Info("[DesktopBridge] toast: " + AsString(Self(call).Value("text")).value_or(""));
    return {};
  });

  // The publishing and ads SDKs.
  sdk_.DefineOn([this](const std::string& key, Handler h) { Define(key, std::move(h)); });
}

}  // namespace vd::android

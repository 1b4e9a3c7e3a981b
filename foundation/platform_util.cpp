/*
 * Carries out device services by calling Java classes by name, both Android's own and the
 * application's helpers. Most calls are a single trip over the bridge with the answer converted to
 * a C++ type. Permission requests and pickers finish later: a permission answer comes back as a
 * platform message that is matched to its stored handler by number, and a picker is polled by a
 * coroutine until its static field reports completion. The activity and the battery filter are
 * shared static state, filled on first use.
 */
#include "foundation/platform_util.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "content/path_util.h"
#include "foundation/debug.h"

namespace ZV::Util::Platform {

namespace jni = vd::android;
using jni::JValue;

namespace {
// These class names are resolved at run time, so renaming or stripping a Java class breaks the
// calls without any compile error. A nested class is written with a dollar sign, as in the
// settings name.
constexpr const char* kPermissionGranter = "com.tarnwick.common.PermissionGranter";
constexpr const char* kFileUtil = "com.tarnwick.common.FileUtil";
constexpr const char* kZipUtil = "com.tarnwick.common.ZipUtil";
constexpr const char* kDatePicker = "com.tarnwick.Picker.DatePicker";
constexpr const char* kImagePicker = "com.tarnwick.Picker.ImagePicker";
constexpr const char* kSettings = "android.provider.Settings$System";
constexpr const char* kIntent = "android.content.Intent";
constexpr const char* kBrightness = "screen_brightness";
}  // namespace

void PlatformUtil::Awake() {
  SingletonManager::Awake();
  // The callback captures this, so the token is kept for OnDestroy to unregister before the object
  // goes away.
  messageToken_ = vd::PlatformMessages::Register(
      "SingletonManagers", "GrantPermissionCallback", [this](const std::string& text) { GrantPermissionCallback(text); });
}

void PlatformUtil::OnDestroy() {
  vd::PlatformMessages::Unregister(messageToken_);
  intentFilter.reset();
  batteryIntent.reset();
  SingletonManager::OnDestroy();
}

// The instance goes first because its OnDestroy still uses the message registration. The activity
// is cleared only here, as OnDestroy leaves it for the static operations.
void PlatformUtil::ResetForTests() {
  DestroyInstance();
  SingletonManager::ResetForTests();
  currentActivity.reset();
  intentFilter.reset();
  batteryIntent.reset();
}

const jni::JObjectPtr& PlatformUtil::Activity() {
  // An empty result is not remembered as final: the lookup is repeated on the next call until an
  // activity is found.
  if (!currentActivity) currentActivity = jni::CurrentActivity();
  return currentActivity;
}

std::string PlatformUtil::AndroidGetDeviceVersion() {
  return jni::AsString(jni::GetStatic("android.os.Build$VERSION", "RELEASE")).value_or("");
}

std::string PlatformUtil::AndroidGetDeviceName() {
  return jni::AsString(jni::GetStatic("android.os.Build", "MODEL")).value_or("");
}

void PlatformUtil::AndroidGrantPermission(const std::string& permission, PermissionHandler handler) {
  // Numbers start at 1 because the answer carries its verdict in the sign, and zero has none.
  // Deriving them from the count keeps them unique only while entries are never removed.
  const int32_t request = permissionHandlers.Count() + 1;
  // Stored before the Java call, so an answer that arrives at once already finds its handler.
  permissionHandlers.Add(request, std::move(handler));
  jni::CallStatic(kPermissionGranter, "grantPermission", {permission, request});
}

bool PlatformUtil::AndroidCheckSystemWritePermission(bool requestIfNotGranted) {
  return jni::AsBool(jni::CallStatic(kPermissionGranter, "checkSystemWritePermission", {requestIfNotGranted}));
}

// "3" grants request 3 and "-3" denies it. Text that is empty, out of range, zero or followed by
// other characters, such as "3x", is ignored.
void PlatformUtil::GrantPermissionCallback(const std::string& text) {
  int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0) return;
  const bool granted = value > 0;
  // The lowest int has no positive counterpart and names no request.
  if (value == INT32_MIN) return;
  PermissionHandler handler;
  // The entry stays in the map after the call, which keeps the count, and so the next request
  // number, moving forward.
  if (permissionHandlers.TryGetValue(granted ? value : -value, handler) && handler) handler(granted);
}

void PlatformUtil::CopyToClipboard(const std::string& text) {
  jni::CallStatic("com.tarnwick.common.Clipboard", "copyToClipboard", {text});
}

bool PlatformUtil::CopyFile(const std::string& sourcePath, const std::string& destinationPath) {
  return jni::AsBool(jni::CallStatic(kFileUtil, "CopyFile", {sourcePath, destinationPath}));
}

bool PlatformUtil::CopyFileFromStreamingAssets(const std::string& relativePath, const std::string& destinationPath) {
  return jni::AsBool(jni::CallStatic(kFileUtil, "CopyFileFromStreamingAssets", {relativePath, destinationPath}));
}

bool PlatformUtil::UnzipFile(const std::string& zipFilePath, const std::string& targetFolder, const std::string& filter) {
  return jni::AsBool(jni::CallStatic(kZipUtil, "UnzipFile", {zipFilePath, targetFolder, filter}));
}

bool PlatformUtil::UnzipFileFromStreamingAssets(const std::string& relativePath, const std::string& targetFolder,
                                                const std::string& filter) {
  return jni::AsBool(jni::CallStatic(kZipUtil, "UnzipFileFromStreamingAssets", {relativePath, targetFolder, filter}));
}

bool PlatformUtil::ZipFile(const std::string& sourcePath, const std::string& destinationPath) {
  return jni::AsBool(jni::CallStatic(kZipUtil, "ZipFileOrDirectory", {sourcePath, destinationPath}));
}

// An empty handler cancels: polling stops and no picker is opened. Stopping all coroutines also
// ends a pending image pick, since both pickers run on this component.
void PlatformUtil::DatePick(DatePickHandler handler, int32_t originDate) {
  StopAllCoroutines();
  dateHandler = std::move(handler);
  if (!dateHandler) return;
  jni::CallStatic(kDatePicker, "Pick", {originDate});
  StartCoroutine(PollDatePick());
}

vd::Routine PlatformUtil::PollDatePick() {
  co_yield nullptr;
  for (;;) {
    // The field is both signal and result: zero or less means keep waiting, and a positive value
    // is handed to the handler as it is.
    int32_t done = jni::AsInt(jni::GetStatic(kDatePicker, "done"));
    if (done > 0) {
      // Moved out and cleared before the call, so a handler that starts another pick does not have
      // its new handler wiped afterwards. The explicit nullptr is needed because a moved-from
      // std::function has no specified content.
      auto handler = std::move(dateHandler);
      dateHandler = nullptr;
      if (handler) handler(done);
      co_return;
    }
    co_yield nullptr;
  }
}

// Works like DatePick, with its own handler slot; an empty handler likewise only cancels.
void PlatformUtil::ImagePick(bool useCamera, ImagePickHandler handler, int32_t maxSize) {
  StopAllCoroutines();
  imageHandler = std::move(handler);
  if (!imageHandler) return;
  jni::CallStatic(kImagePicker, "Pick", {useCamera, maxSize});
  StartCoroutine(PollImagePick());
}

vd::Routine PlatformUtil::PollImagePick() {
  co_yield nullptr;
  for (;;) {
    int32_t done = jni::AsInt(jni::GetStatic(kImagePicker, "done"));
    if (done > 0) {
      std::shared_ptr<vd::Texture2D> texture;
      // Read only once "done" is positive. Data of another type or without bytes leaves the
      // texture empty, and the handler is still called, with none.
      JValue data = jni::GetStatic(kImagePicker, "data");
      if (auto* bytes = std::get_if<std::vector<uint8_t>>(&data); bytes && !bytes->empty()) {
        texture = std::make_shared<vd::Texture2D>(1, 1, "ImagePicker");
        // A picture that does not decode stands as the placeholder, which answers none.
        if (!texture->LoadImage(*bytes)) texture = vd::Texture2D::MakePlaceholder();
        // A failed decode and a picture identical to the placeholder both end up here. The engine
        // object is destroyed before the pointer is dropped, so the handler receives none.
        if (isBogus(texture.get())) {
          vd::Object::DestroyImmediate(texture.get());
          texture.reset();
        }
      }
      auto picked = std::move(imageHandler);
      imageHandler = nullptr;
      if (picked) picked(texture);
      co_return;
    }
    co_yield nullptr;
  }
}

bool PlatformUtil::isBogus(const vd::Texture2D* texture) {
  if (vd::IsNone(texture)) return true;
  // The cheap size test comes first, so only textures of the placeholder's size pay for PNG
  // encoding.
  if (texture->width() != vd::Texture2D::kPlaceholderSize || texture->height() != vd::Texture2D::kPlaceholderSize) return false;
  return texture->EncodeToPNG() == vd::Texture2D::PlaceholderPNG();
}

bool PlatformUtil::isBogus(const std::optional<std::vector<uint8_t>>& bytes) {
  if (!bytes) return true;
  const auto& table = vd::Texture2D::PlaceholderPNG();
  return bytes->size() == table.size() && *bytes == table;
}

float PlatformUtil::GetSystemBrightness() {
  try {
    auto resolver = jni::Call(Activity(), "getContentResolver");
    // The setting runs from 0 to 255, so 51 is returned as 0.2.
    return static_cast<float>(jni::AsInt(jni::CallStatic(kSettings, "getInt", {resolver, kBrightness}))) / 255.0f;
  } catch (const std::exception&) {
    return 0;
  }
}

void PlatformUtil::SetScreenBrightness(float value) {
  // Clamping does not stop NaN, and converting NaN to an integer is undefined.
  if (!std::isfinite(value)) {
    Debug::LogErrorFormat("[PlatformUtil] SetScreenBrightness refused {0}: not a finite brightness", value);
    return;
  }
  try {
    // Passing false only asks for the state of the permission, without requesting it from the
    // user.
    if (!AndroidCheckSystemWritePermission(false)) return;
    // Halves go to the even neighbour (the default rounding mode).
    const float scaled = std::clamp(std::nearbyint(value * 255.0f), 0.0f, 255.0f);
    auto resolver = jni::Call(Activity(), "getContentResolver");
    jni::CallStatic(kSettings, "putInt", {resolver, kBrightness, static_cast<int32_t>(scaled)});
  } catch (const std::exception&) {
    // Without a readable permission or a writable setting the brightness stays as it is.
  }
}

int32_t PlatformUtil::GetStatusBarHeight() {
  auto window = jni::AsObject(jni::Call(Activity(), "getWindow"));
  auto decor = jni::AsObject(jni::Call(window, "getDecorView"));
  auto rect = jni::New("android.graphics.Rect");
  // Java fills the rectangle in place; its top edge is where the visible area begins, which is the
  // height in pixels.
  jni::Call(decor, "getWindowVisibleDisplayFrame", {rect});
  return jni::AsInt(jni::GetField(rect, "top"));
}

jni::JObjectPtr PlatformUtil::BatteryIntent() {
  if (!intentFilter) intentFilter = jni::New("android.content.IntentFilter", {"android.intent.action.BATTERY_CHANGED"});
  // Registering without a receiver makes Android return the last battery broadcast at once, so
  // there is nothing to unregister. The call is repeated each time because the intent is a
  // snapshot.
  batteryIntent = jni::AsObject(jni::Call(Activity(), "registerReceiver", {JValue{}, intentFilter}));
  return batteryIntent;
}

float PlatformUtil::GetBatteryLevel() {
  try {
    if (!Activity()) return -1;
    auto intent = BatteryIntent();
    const int32_t level = jni::AsInt(jni::Call(intent, "getIntExtra", {"level", -1}));
    const int32_t scale = jni::AsInt(jni::Call(intent, "getIntExtra", {"scale", -1}));
    // The -1 passed as the default above marks an extra that the intent does not carry.
    if (level == -1 || scale == -1) return 50;
    if (scale <= 0) return -1;  // no usable scale: unknown rather than a division by zero
    // A level of 45 on a scale of 50 gives 90.
    return static_cast<float>(level) * 100.0f / static_cast<float>(scale);
  } catch (const std::exception&) {
    return -1;
  }
}

BatteryState PlatformUtil::GetBatteryState() {
  try {
    if (!Activity()) return BatteryState::None;
    // These are the status values of Android's BatteryManager. Discharging and not charging share
    // one result, and a missing extra arrives as -1 and falls to None.
    switch (jni::AsInt(jni::Call(BatteryIntent(), "getIntExtra", {"status", -1}))) {
      case 2: return BatteryState::Charging;
      case 3:
      case 4: return BatteryState::NotCharge;
      case 5: return BatteryState::Full;
      default: return BatteryState::None;
    }
  } catch (const std::exception&) {
    return BatteryState::None;
  }
}

void PlatformUtil::MakeToast(const std::string& text) {
  jni::JObjectPtr activity = Activity();
  // Activity and text are captured by value because the UI thread may run the lambda after this
  // function has returned.
  jni::RunOnUiThread(activity, [activity, text] {
    auto toast = jni::AsObject(jni::CallStatic("android.widget.Toast", "makeText", {activity, text, int32_t{0}}));
    jni::Call(toast, "show");
  });
}

void PlatformUtil::Share(const std::string& title, const std::string& text, const std::string& imagePath) {
  const jni::JObjectPtr& activity = Activity();
  auto extra = [](const char* name) { return jni::GetStatic(kIntent, name); };
  auto intent = jni::New(kIntent, {extra("ACTION_SEND")});
  if (imagePath.empty()) {
    jni::Call(intent, "setType", {"text/plain"});
  } else {
    jni::Call(intent, "setType", {"image/*"});
    auto context = jni::AsObject(jni::Call(activity, "getApplicationContext"));
    // Without a context the image is left out, but the subject, title and text are still shared.
    if (context) {
      auto file = jni::New("java.io.File", {imagePath});
      // Other apps cannot open a plain file path, so the image goes out as a content address. The
      // authority must match the provider declared in the application's manifest.
      auto uri = jni::CallStatic("androidx.core.content.FileProvider", "getUriForFile",
                                 {context, PathUtil::GetPackageName() + ".fileprovider", file});
      jni::Call(intent, "putExtra", {extra("EXTRA_STREAM"), uri});
    }
  }
  jni::Call(intent, "putExtra", {extra("EXTRA_SUBJECT"), title});
  jni::Call(intent, "putExtra", {extra("EXTRA_TITLE"), title});
  jni::Call(intent, "putExtra", {extra("EXTRA_TEXT"), text});
  jni::Call(activity, "startActivity", {intent});
}

bool PlatformUtil::OneKeyJoinQQGroup(const std::string& link) {
  auto uri = jni::CallStatic("android.net.Uri", "parse", {link});
  auto intent = jni::New(kIntent);
  jni::Call(intent, "setData", {uri});
  jni::Call(Activity(), "startActivity", {intent});
  // True means only that the activity was started; a failure leaves as an exception instead.
  return true;
}

void PlatformUtil::Vibrate() { jni::CallStatic(jni::kPlayerClass, "vibrate"); }

}  // namespace ZV::Util::Platform

/*
 * Checks PlatformUtil and PathUtil against a RecordingBridge that plays the Java side. A test
 * scripts the Java calls it expects, with their answers or exceptions, then runs the C++ method
 * and compares the result. In the fixture's tests, TearDown asks the bridge whether a scripted
 * call is still open or an unscripted one came in, so a test without expectations also proves that
 * no call was made. Static fields set with SetStatic are plain state that can be polled
 * repeatedly. Permission and picker answers arrive in engine frames, which the tests step by hand.
 */
#include <gtest/gtest.h>

#include <limits>

#include "content/path_util.h"
#include "foundation/platform_util.h"
#include "platform/assets/asset_types.h"
#include "platform/android/recording_bridge.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

using namespace vd::android;
using ZV::Util::PathUtil;
using ZV::Util::Platform::BatteryState;
using ZV::Util::Platform::PlatformUtil;

namespace {

constexpr const char* kGranter = "com.tarnwick.common.PermissionGranter";
// The $ is how Java's binary names mark a nested class, here System inside Settings.
constexpr const char* kSettings = "android.provider.Settings$System";
constexpr const char* kIntent = "android.content.Intent";

// Member order counts: rec must exist before scoped installs it, and log is declared first so that
// it outlives both.
class PlatformUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vd::Engine::Reset();
    PlatformUtil::ResetForTests();
    // The activity is put in place before the instance is made, so PlatformUtil can find it from
    // the start.
    activity = rec->InstallActivity();
    pu = PlatformUtil::Instance();
  }
  void TearDown() override {
    // Verify gives an empty text when the script was followed exactly; otherwise its text appears
    // in the failure message.
    EXPECT_EQ(rec->Verify(), "");
    PlatformUtil::ResetForTests();
    // PathUtil caches the persistent path, which would otherwise carry over into the next test.
    PathUtil::ResetForTests();
  }
  static void Frames(int n) {
    for (int i = 0; i < n; ++i) vd::Engine::Get().StepFrame(1.0f / 60);
  }
  // Scripts one getContentResolver call, so it is needed again before each brightness read or
  // write that gets that far. The returned object is what the settings call must receive as its
  // first argument.
  JObjectPtr ExpectResolver() {
    auto resolver = RecordingBridge::MakeObject("android.content.ContentResolver");
    rec->ExpectCall(activity, "getContentResolver").Returns(resolver);
    return resolver;
  }

  vd::ScopedLogCapture log;
  std::shared_ptr<RecordingBridge> rec = std::make_shared<RecordingBridge>();
  ScopedBridge scoped{rec};
  JObjectPtr activity;
  PlatformUtil* pu = nullptr;
};

}  // namespace

TEST_F(PlatformUtilTest, DeviceFactsFromBuildFields) {
  rec->ExpectGetStatic("android.os.Build$VERSION", "RELEASE").Returns("14");
  rec->ExpectGetStatic("android.os.Build", "MODEL").Returns("Pixel 8");
  EXPECT_EQ(pu->AndroidGetDeviceVersion(), "14");
  EXPECT_EQ(pu->AndroidGetDeviceName(), "Pixel 8");
}

TEST_F(PlatformUtilTest, PermissionRequestsAreNumberedAndAnsweredByMessage) {
  // Requests are numbered from 1 after a reset. Java gets the number and answers with it: positive
  // for granted, negative for refused.
  rec->ExpectStatic(kGranter, "grantPermission", {"android.permission.CAMERA", 1});
  rec->ExpectStatic(kGranter, "grantPermission", {"android.permission.RECORD_AUDIO", 2});
  std::vector<std::pair<int, bool>> got;
  pu->AndroidGrantPermission("android.permission.CAMERA", [&](bool g) { got.push_back({1, g}); });
  pu->AndroidGrantPermission("android.permission.RECORD_AUDIO", [&](bool g) { got.push_back({2, g}); });
  // "-2" refuses request 2, and "2" then grants it, which shows that a handler stays registered
  // after an answer. "x", the unknown "7", the empty text and "1 " with its trailing space are
  // dropped without stopping "-1", which refuses request 1.
  for (const char* answer : {"-2", "2", "x", "7", "", "1 ", "-1"})
    vd::PlatformMessages::Post("SingletonManagers", "GrantPermissionCallback", answer);
  Frames(1);
  EXPECT_EQ(got, (std::vector<std::pair<int, bool>>{{2, false}, {2, true}, {1, false}}));
}

TEST_F(PlatformUtilTest, SystemWritePermissionAsksWithTheFlag) {
  // The two flags get different answers, so a flag that was dropped or fixed would show in the
  // results.
  rec->ExpectStatic(kGranter, "checkSystemWritePermission", {JValue(true)}).Returns(true);
  rec->ExpectStatic(kGranter, "checkSystemWritePermission", {JValue(false)}).Returns(false);
  EXPECT_TRUE(pu->AndroidCheckSystemWritePermission(true));
  EXPECT_FALSE(pu->AndroidCheckSystemWritePermission(false));
}

TEST_F(PlatformUtilTest, FileAndZipCallsPassTheirArgumentsAndAnswers) {
  struct Case {
    const char* cls;
    const char* method;
    std::vector<Match> args;
    bool answer;
    // Kept as a closure because the loop has to script the Java call before making it.
    std::function<bool()> run;
  } cases[] = {
      {"com.tarnwick.common.FileUtil", "CopyFile", {"/a", "/b"}, true, [&] { return pu->CopyFile("/a", "/b"); }},
      {"com.tarnwick.common.FileUtil", "CopyFileFromStreamingAssets", {"r/x", "/b"}, false,
       [&] { return pu->CopyFileFromStreamingAssets("r/x", "/b"); }},
      {"com.tarnwick.common.ZipUtil", "UnzipFile", {"/z.zip", "/t", "f"}, true,
       [&] { return pu->UnzipFile("/z.zip", "/t", "f"); }},
      {"com.tarnwick.common.ZipUtil", "UnzipFileFromStreamingAssets", {"z.zip", "/t", ""}, false,
       [&] { return pu->UnzipFileFromStreamingAssets("z.zip", "/t", ""); }},
      {"com.tarnwick.common.ZipUtil", "ZipFileOrDirectory", {"/src", "/o.zip"}, true,
       [&] { return pu->ZipFile("/src", "/o.zip"); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.method);
    rec->ExpectStatic(c.cls, c.method, c.args).Returns(c.answer);
    EXPECT_EQ(c.run(), c.answer);
  }
  rec->ExpectStatic("com.tarnwick.common.Clipboard", "copyToClipboard", {"copied text"});
  pu->CopyToClipboard("copied text");
  // Failures of these calls reach the caller.
  rec->ExpectStatic("com.tarnwick.common.FileUtil", "CopyFile", {"/a", "/b"}).Throws("java.io.IOException: disk");
  // Unlike the brightness and battery methods, which turn a Java exception into a fallback value,
  // file calls let it through.
  EXPECT_THROW(pu->CopyFile("/a", "/b"), JavaException);
}

TEST_F(PlatformUtilTest, DatePickPollsDoneAndCallsTheHandlerOnce) {
  constexpr const char* kPicker = "com.tarnwick.Picker.DatePicker";
  // The picker reports through this field, which is polled from frame to frame: 0 means still
  // open, another value is the picked date.
  rec->SetStatic(kPicker, "done", 0);
  rec->ExpectStatic(kPicker, "Pick", {20240101});
  std::vector<int64_t> got;
  pu->DatePick([&](int64_t v) { got.push_back(v); }, 20240101);
  Frames(3);
  EXPECT_TRUE(got.empty());
  rec->SetStatic(kPicker, "done", 20240315);
  // The field keeps its value through all three frames, yet the handler must run once.
  Frames(3);
  EXPECT_EQ(got, std::vector<int64_t>{20240315});
  // The handler is dropped after the answer, which is what stops later frames from calling it
  // again.
  EXPECT_FALSE(pu->dateHandler);
}

TEST_F(PlatformUtilTest, ANewPickEndsTheEarlierOneAndNoHandlerMakesNoCall) {
  constexpr const char* kPicker = "com.tarnwick.Picker.DatePicker";
  rec->SetStatic(kPicker, "done", 0);
  rec->ExpectStatic(kPicker, "Pick", {1});
  rec->ExpectStatic(kPicker, "Pick", {2});
  std::vector<int> got;
  pu->DatePick([&](int64_t) { got.push_back(1); }, 1);
  Frames(1);
  // Replaces the waiting handler. The field is still 0 here, so the value set next can answer the
  // second pick alone.
  pu->DatePick([&](int64_t) { got.push_back(2); }, 2);
  rec->SetStatic(kPicker, "done", 5);
  Frames(3);
  EXPECT_EQ(got, std::vector<int>{2});
  pu->DatePick(nullptr, 3);  // no Java call expected
  Frames(2);
}

TEST_F(PlatformUtilTest, ImagePickDecodesThePictureAndAnswersNoneForThePlaceholder) {
  constexpr const char* kPicker = "com.tarnwick.Picker.ImagePicker";
  auto picture = std::make_shared<vd::Texture2D>(3, 2, "src");
  picture->SetPixel(1, 1, {10, 20, 30, 255});
  // The field texture says whether the handler gets a picture. In the other cases it is still
  // called once, with null, so a caller can tell that the pick has ended.
  struct Case {
    std::string name;
    JValue data;
    bool texture;
  } cases[] = {
      {"a PNG picture", picture->EncodeToPNG(), true},
      {"no data", JValue{}, false},
      {"empty data", std::vector<uint8_t>{}, false},
      {"bytes that do not decode", std::vector<uint8_t>{1, 2, 3, 4}, false},
      {"the placeholder itself", vd::Texture2D::PlaceholderPNG(), false},
  };
  for (auto& c : cases) {
    // The previous case left this at 1, which would end the new pick before its data was set.
    rec->SetStatic(kPicker, "done", 0);
    // Naming bool outright makes the expected argument a Java boolean rather than some other kind
    // of value. The 512 is the last argument of ImagePick, passed on unchanged.
    rec->ExpectStatic(kPicker, "Pick", {JValue(std::in_place_type<bool>, true), 512});
    int calls = 0;
    std::shared_ptr<vd::Texture2D> got;
    pu->ImagePick(true, [&](std::shared_ptr<vd::Texture2D> t) {
      ++calls;
      got = std::move(t);
    }, 512);
    Frames(2);
    EXPECT_EQ(calls, 0) << c.name;
    rec->SetStatic(kPicker, "data", c.data);
    rec->SetStatic(kPicker, "done", 1);
    Frames(2);
    EXPECT_EQ(calls, 1) << c.name;
    EXPECT_EQ(got != nullptr, c.texture) << c.name;
    if (got) {
      EXPECT_EQ(got->width(), 3);
      // PNG is lossless, so the pixel set at the top of the test must come back exactly.
      EXPECT_EQ(got->GetPixel(1, 1), (vd::Color32{10, 20, 30, 255}));
      // The name is given by PlatformUtil; the source texture was called "src".
      EXPECT_EQ(got->name(), "ImagePicker");
    }
  }
  pu->ImagePick(false, nullptr, 1);  // no handler: no Java call
}

// A plain TEST without the fixture: these checks work on textures and bytes alone and need no
// bridge.
TEST(PlatformUtilBogusTest, PlaceholderTextureAndBytes) {
  auto placeholder = vd::Texture2D::MakePlaceholder();
  EXPECT_TRUE(PlatformUtil::isBogus(placeholder.get()));
  // The cast chooses the texture overload, since isBogus also takes an optional byte list.
  EXPECT_TRUE(PlatformUtil::isBogus(static_cast<const vd::Texture2D*>(nullptr)));
  auto other = vd::Texture2D::MakePlaceholder();
  // One changed pixel is enough to make an 8 x 8 texture count as a real picture.
  other->SetPixel(0, 0, {1, 2, 3, 4});
  EXPECT_FALSE(PlatformUtil::isBogus(other.get()));
  vd::Texture2D big(16, 16);
  EXPECT_FALSE(PlatformUtil::isBogus(&big));  // not 8 x 8: no encoding needed
  // An absent byte list counts as bogus, just like a null texture.
  EXPECT_TRUE(PlatformUtil::isBogus(std::optional<std::vector<uint8_t>>{}));
  EXPECT_TRUE(PlatformUtil::isBogus(std::optional<std::vector<uint8_t>>{PlatformUtil::bogusBytes()}));
  auto changed = PlatformUtil::bogusBytes();
  // Flips one bit in the last byte, so a comparison of length or leading bytes alone would not
  // pass.
  changed.back() ^= 1;
  EXPECT_FALSE(PlatformUtil::isBogus(std::optional<std::vector<uint8_t>>{changed}));
  // Bogus means absent or equal to the placeholder; three bytes that are no picture at all do not
  // qualify.
  EXPECT_FALSE(PlatformUtil::isBogus(std::optional<std::vector<uint8_t>>{std::vector<uint8_t>(3)}));
}

TEST_F(PlatformUtilTest, BrightnessReadsTheSettingAndFallsBackToZero) {
  auto resolver = ExpectResolver();
  // The setting runs from 0 to 255, so 51 / 255 gives 0.2.
  rec->ExpectStatic(kSettings, "getInt", {resolver, "screen_brightness"}).Returns(51);
  EXPECT_FLOAT_EQ(pu->GetSystemBrightness(), 0.2f);
  resolver = ExpectResolver();
  rec->ExpectStatic(kSettings, "getInt", {resolver, "screen_brightness"}).Throws("SettingNotFoundException");
  EXPECT_EQ(pu->GetSystemBrightness(), 0.0f);
}

TEST_F(PlatformUtilTest, BrightnessWriteRoundsHalfToEvenClampsAndNeedsThePermission) {
  // The value is scaled by 255: 0.5 gives 127.5 and is written as 128, 0.1 gives 25.5 and becomes
  // 26, 0.002 gives 0.51 and becomes 1. The values 1.2 and -1 lie outside the range and end at 255
  // and 0.
  struct Case {
    float value;
    int32_t written;
  } cases[] = {{0.5f, 128}, {1.2f, 255}, {-1.0f, 0}, {0.1f, 26}, {0.002f, 1}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.value);
    rec->ExpectStatic(kGranter, "checkSystemWritePermission", {JValue(false)}).Returns(true);
    auto resolver = ExpectResolver();
    rec->ExpectStatic(kSettings, "putInt", {resolver, "screen_brightness", c.written});
    pu->SetScreenBrightness(c.value);
    // Checked inside the loop so that a missing write is reported under the value that caused it.
    EXPECT_EQ(rec->Remaining(), 0u);
  }
  // With the permission refused, neither the resolver nor putInt is scripted, so an attempt to
  // write would fail the test.
  rec->ExpectStatic(kGranter, "checkSystemWritePermission", {JValue(false)}).Returns(false);
  pu->SetScreenBrightness(0.5f);
  rec->ExpectStatic(kGranter, "checkSystemWritePermission", {JValue(false)}).Returns(true);
  auto resolver = ExpectResolver();
  rec->ExpectStatic(kSettings, "putInt", {resolver, "screen_brightness", 51}).Throws("SecurityException");
  // A failing write is swallowed: the caller of SetScreenBrightness sees no exception.
  EXPECT_NO_THROW(pu->SetScreenBrightness(0.2f));
}

TEST_F(PlatformUtilTest, BrightnessThatIsNotAFiniteNumberIsRefusedWithAnErrorLine) {
  struct Case {
    const char* what;
    float value;
    // The spelling expected in the log line, which differs from the nan and inf that C++ streams
    // commonly print.
    const char* shown;
  } cases[] = {
      {"not a number", std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {"infinity", std::numeric_limits<float>::infinity(), "Infinity"},
      {"minus infinity", -std::numeric_limits<float>::infinity(), "-Infinity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log->Clear();
    pu->SetScreenBrightness(c.value);  // no Java call at all: neither the permission nor the setting
    EXPECT_EQ(rec->Verify(), "");
    // Compares the whole list, so a second error line would fail too; the Clear above keeps the
    // cases apart.
    EXPECT_EQ(log->Texts(vd::LogLevel::Error),
              std::vector<std::string>{std::string("[PlatformUtil] SetScreenBrightness refused ") + c.shown +
                                       ": not a finite brightness"});
  }
}

TEST_F(PlatformUtilTest, StatusBarHeightFromTheVisibleFrame) {
  auto window = RecordingBridge::MakeObject("android.view.Window");
  auto decor = RecordingBridge::MakeObject("android.view.View");
  rec->ExpectCall(activity, "getWindow").Returns(window);
  rec->ExpectCall(window, "getDecorView").Returns(decor);
  // The Rect is made inside GetStatusBarHeight, so the test has no object to compare with and
  // matches it by class.
  rec->ExpectNew("android.graphics.Rect");
  // This Java method returns nothing and fills the Rect it is given, which is why the height is
  // then read from the field top.
  rec->ExpectCall(decor, "getWindowVisibleDisplayFrame", {Match::ObjectOf("android.graphics.Rect")});
  rec->ExpectGetField(Match::ObjectOf("android.graphics.Rect"), "top").Returns(48);
  EXPECT_EQ(pu->GetStatusBarHeight(), 48);
}

TEST_F(PlatformUtilTest, BatteryLevelFromTheStickyBroadcast) {
  // The percentage is level * 100 / scale, so 3 of 4 gives 75. A level or scale of -1 gives 50,
  // while a scale of 0, which cannot be divided by, gives -1.
  struct Case {
    int32_t level, scale;
    float percent;
  } cases[] = {{37, 100, 37}, {37, -1, 50}, {-1, 100, 50}, {3, 4, 75}, {37, 0, -1}};
  bool first = true;
  for (auto& c : cases) {
    SCOPED_TRACE(c.scale);
    // The filter is made once and kept; every query registers it again.
    if (first) rec->ExpectNew("android.content.IntentFilter", {"android.intent.action.BATTERY_CHANGED"});
    first = false;
    auto intent = RecordingBridge::MakeObject(kIntent);
    // On Android, registering a null receiver returns the last sticky broadcast without
    // subscribing to anything; the empty JValue is that null.
    rec->ExpectCall(activity, "registerReceiver", {JValue{}, Match::ObjectOf("android.content.IntentFilter")})
        .Returns(intent);
    // The -1 passed here is the default that Java returns when the intent lacks the extra.
    rec->ExpectCall(intent, "getIntExtra", {"level", -1}).Returns(c.level);
    rec->ExpectCall(intent, "getIntExtra", {"scale", -1}).Returns(c.scale);
    EXPECT_EQ(pu->GetBatteryLevel(), c.percent);
  }
  // No broadcast at all: the call on the missing intent fails.
  rec->ExpectCall(activity, "registerReceiver", {JValue{}, Match::Any()}).Returns(JValue{});
  EXPECT_EQ(pu->GetBatteryLevel(), -1);
}

TEST_F(PlatformUtilTest, BatteryStateFromStatus) {
  // The values 3 and 4 both map to NotCharge. Both 1 and -1, the default for a missing extra, give
  // None.
  struct Case {
    int32_t status;
    BatteryState state;
  } cases[] = {{2, BatteryState::Charging}, {3, BatteryState::NotCharge}, {4, BatteryState::NotCharge},
               {5, BatteryState::Full},     {1, BatteryState::None},      {-1, BatteryState::None}};
  // Scripted once, ahead of the loop, because the filter is kept between queries.
  rec->ExpectNew("android.content.IntentFilter", {"android.intent.action.BATTERY_CHANGED"});
  for (auto& c : cases) {
    SCOPED_TRACE(c.status);
    auto intent = RecordingBridge::MakeObject(kIntent);
    rec->ExpectCall(activity, "registerReceiver", {JValue{}, Match::ObjectOf("android.content.IntentFilter")})
        .Returns(intent);
    rec->ExpectCall(intent, "getIntExtra", {"status", -1}).Returns(c.status);
    EXPECT_EQ(pu->GetBatteryState(), c.state);
  }
  rec->ExpectCall(activity, "registerReceiver", {JValue{}, Match::Any()}).Throws("boom");
  EXPECT_EQ(pu->GetBatteryState(), BatteryState::None);
}

TEST_F(PlatformUtilTest, BatteryWithoutActivityMakesNoCall) {
  // SetUp's instance was made with an activity present, so the field is emptied first and a new
  // instance is made afterwards.
  rec->SetStatic(kPlayerClass, "currentActivity", JValue{});
  PlatformUtil::ResetForTests();
  pu = PlatformUtil::Instance();
  EXPECT_EQ(pu->GetBatteryLevel(), -1);
  EXPECT_EQ(pu->GetBatteryState(), BatteryState::None);
}

TEST_F(PlatformUtilTest, ToastRunsOnTheUiThread) {
  auto toast = RecordingBridge::MakeObject("android.widget.Toast");
  // The bridge has to run the code handed to runOnUiThread, since makeText and show are scripted
  // as well and must have happened by TearDown.
  rec->ExpectCall(activity, "runOnUiThread");
  rec->ExpectStatic("android.widget.Toast", "makeText", {activity, "saved", 0}).Returns(toast);
  rec->ExpectCall(toast, "show");
  pu->MakeToast("saved");
}

TEST_F(PlatformUtilTest, ShareSendsPlainTextOrAnImageThroughTheFileProvider) {
  rec->SetStatic(kIntent, "ACTION_SEND", "android.intent.action.SEND");
  // Made-up values for the Intent constants: the putExtra expectations below then match only if
  // the code reads the fields instead of using fixed keys.
  for (const char* e : {"EXTRA_STREAM", "EXTRA_SUBJECT", "EXTRA_TITLE", "EXTRA_TEXT"})
    rec->SetStatic(kIntent, e, std::string("extra.") + e);
  auto intentMatch = Match::ObjectOf(kIntent);
  // The part common to all three shares. The title is sent twice, as subject and as title, and
  // startActivity ends the sequence.
  auto expectTexts = [&] {
    rec->ExpectCall(intentMatch, "putExtra", {"extra.EXTRA_SUBJECT", "Title"});
    rec->ExpectCall(intentMatch, "putExtra", {"extra.EXTRA_TITLE", "Title"});
    rec->ExpectCall(intentMatch, "putExtra", {"extra.EXTRA_TEXT", "Body"});
    rec->ExpectCall(activity, "startActivity", {intentMatch});
  };
  rec->ExpectNew(kIntent, {"android.intent.action.SEND"});
  rec->ExpectCall(intentMatch, "setType", {"text/plain"});
  expectTexts();
  // An empty image path selects text/plain and makes no FileProvider call.
  pu->Share("Title", "Body", "");
  // Makes sure this share used up its script before the next one adds similar expectations.
  EXPECT_EQ(rec->Remaining(), 0u);

  auto context = RecordingBridge::MakeObject("android.app.Application");
  auto uri = RecordingBridge::MakeObject("android.net.Uri");
  rec->ExpectNew(kIntent, {"android.intent.action.SEND"});
  rec->ExpectCall(intentMatch, "setType", {"image/*"});
  rec->ExpectCall(activity, "getApplicationContext").Returns(context);
  rec->ExpectNew("java.io.File", {"/shots/a.png"});
  rec->ExpectCall(activity, "getPackageName", {}, "android.content.ContextWrapper").Returns("com.game");
  // The authority is the package name with ".fileprovider" added, so com.game gives
  // com.game.fileprovider.
  rec->ExpectStatic("androidx.core.content.FileProvider", "getUriForFile",
                    {context, "com.game.fileprovider", Match::ObjectOf("java.io.File")})
      .Returns(uri);
  rec->ExpectCall(intentMatch, "putExtra", {"extra.EXTRA_STREAM", uri});
  expectTexts();
  pu->Share("Title", "Body", "/shots/a.png");
  EXPECT_EQ(rec->Remaining(), 0u);

  // Without an application context the image is left out.
  rec->ExpectNew(kIntent, {"android.intent.action.SEND"});
  rec->ExpectCall(intentMatch, "setType", {"image/*"});
  rec->ExpectCall(activity, "getApplicationContext").Returns(JValue{});
  expectTexts();
  pu->Share("Title", "Body", "/shots/a.png");
}

TEST_F(PlatformUtilTest, LinkVibrateAndInertOperations) {
  auto uri = RecordingBridge::MakeObject("android.net.Uri");
  rec->ExpectStatic("android.net.Uri", "parse", {"https://qm.qq.com/x"}).Returns(uri);
  rec->ExpectNew(kIntent, {});
  rec->ExpectCall(Match::ObjectOf(kIntent), "setData", {uri});
  rec->ExpectCall(activity, "startActivity", {Match::ObjectOf(kIntent)});
  EXPECT_TRUE(pu->OneKeyJoinQQGroup("https://qm.qq.com/x"));
  rec->ExpectStatic(kPlayerClass, "vibrate");
  pu->Vibrate();

  // The iOS calls do nothing here and report false. Nothing is scripted for them, so a Java call
  // would fail the test.
  EXPECT_FALSE(pu->iOSNativeReview());
  EXPECT_FALSE(pu->iOSForceToSpeaker());
  // An optional tells a handler that was not called from one called with false. No frame is
  // stepped, so the answer must come before the call returns.
  std::optional<bool> media;
  pu->iOSGrantMediaPermission(1, [&](bool g) { media = g; });
  EXPECT_EQ(media, false);
  pu->iOSGrantMediaPermission(1, nullptr);
  pu->RegisterNotificationInSeconds(1, "x", 5, false, 0);
}

TEST_F(PlatformUtilTest, PersistentPathFromExternalStorageWhenTheEngineHasNone) {
  // Empty folders leave the engine without a persistent path, which is what sends PathUtil to
  // Java.
  vd::Application::SetFolders("", "", "");
  auto dir = RecordingBridge::MakeObject("java.io.File");
  rec->ExpectStatic("android.os.Environment", "getExternalStorageDirectory").Signature("()Ljava/io/File;").Returns(dir);
  rec->ExpectCall(dir, "getAbsolutePath", {}, "java.io.File").Signature("()Ljava/lang/String;").Returns("/sdcard");
  rec->ExpectCall(activity, "getPackageName", {}, "android.content.ContextWrapper")
      .Signature("()Ljava/lang/String;")
      .Returns("com.game");
  // Built from the storage path /sdcard, then /Android/data/, the package com.game and /files.
  EXPECT_EQ(PathUtil::GetPersistentPath(), "/sdcard/Android/data/com.game/files");
  EXPECT_EQ(PathUtil::GetPersistentPath(), "/sdcard/Android/data/com.game/files");  // cached: no more calls

  // A storage without a path, and a failing call, give "".
  rec->ExpectStatic("android.os.Environment", "getExternalStorageDirectory").Returns(JValue{});
  // This function works past the cache: a path is already stored by now, yet the storage call is
  // made again.
  EXPECT_EQ(PathUtil::InternalGetPersistentDataPath(), "");
  rec->ExpectStatic("android.os.Environment", "getExternalStorageDirectory").Throws("SecurityException");
  EXPECT_EQ(PathUtil::InternalGetPersistentDataPath(), "");
  rec->ExpectCall(activity, "getPackageName", {}, "android.content.ContextWrapper").Throws("boom");
  EXPECT_EQ(PathUtil::GetPackageName(), "");
}

TEST(RecordingBridge, AnUnexpectedCallIsAFailureAndAJavaException) {
  // Uses a recorder of its own, because the failures provoked here would make the fixture's
  // TearDown fail.
  auto rec = std::make_shared<RecordingBridge>();
  ScopedBridge scoped(rec);
  rec->ExpectStatic("a.B", "m", {1});
  EXPECT_THROW(CallStatic("a.B", "m", {2}), JavaException);
  ASSERT_EQ(rec->Failures().size(), 1u);
  // The message must show the actual and the expected call with their arguments, since the two
  // differ in nothing but 2 against 1.
  EXPECT_NE(rec->Failures()[0].find("unexpected static a.B.m(2), expected static a.B.m(1)"), std::string::npos)
      << rec->Failures()[0];
  // The mismatched call did not use up the expectation, so it is still reported as open.
  EXPECT_NE(rec->Verify().find("never called"), std::string::npos);
  EXPECT_THROW(Call(nullptr, "x"), JavaException);  // a call on null never reaches the bridge
  // The unexpected call is recorded even though it threw; the call on null is not.
  EXPECT_EQ(rec->Calls().size(), 1u);
}

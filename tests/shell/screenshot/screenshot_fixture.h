/*
 * Gives the screenshot tests a known screen, file system, time and camera output, so a captured
 * image can be checked pixel by pixel from its coordinates. SetUp replaces the process-wide
 * folders, clock and Android bridge, and TearDown undoes this before the fixture goes away.
 * MakeCameras is a separate step that a test runs before it expects an image. From then on,
 * running frames makes the cameras paint into whichever target they have, and Decode and Files
 * read back what was written to disk. ExpectScan is called ahead of the save whose Java calls it
 * describes.
 */
#pragma once
// The screenshot bridge on a fresh host: a 720 × 1280 screen with the render phase, the cameras
// "Cameras/MapCamera" (solid red, then a pattern whose pixel at (x, y) tells x and y) and
// "Cameras/UICamera" (clears depth only, then a blue 10 × 10 mark at the bottom-left corner of
// whatever it renders into), fake device folders, a fake clock, and a recording bridge.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/android/recording_bridge.h"
#include "platform/render/camera.h"
#include "platform/render/screen_buffer.h"
#include "shell/screenshot_manager.h"
#include "tests/script_host/host_test.h"
#include "tests/support/temp_files.h"

namespace vd::screenshot_test {

namespace fs = std::filesystem;
using ZV::ScreenshotManager;

// The map camera's pattern: red and green are x and y below 256, blue holds their high parts.
inline Color32 Pattern(int x, int y) {
  // Pixel (300, 700) becomes red 44, green 188 and blue (1 << 4) | 2 = 18. Colours stay unique
  // while x and y are below 4096; beyond that the high parts no longer fit their four bits.
  return Color32{static_cast<uint8_t>(x & 255), static_cast<uint8_t>(y & 255),
                 static_cast<uint8_t>(((x >> 8) << 4) | (y >> 8)), 255};
}
// The pattern reaches blue 255 only where x and y are both at least 3840, so on the images drawn
// here the mark cannot be mistaken for it.
inline constexpr Color32 kMark{0, 0, 255, 255};
inline constexpr int kMarkSide = 10;

// std::tm counts years from 1900 and months from 0, so March 2025 is stored as tm_year 125 and
// tm_mon 2.
inline std::tm LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

class ScreenshotFixture : public vd::script_host::test::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    render::RenderTexture::ClearPool();
    Screen::SetResolution(720, 1280);
    Screen::ResetOrientation();
    render::InstallRenderPhase();
    dir = vd::testing::FreshTempDir("screenshot");
    phone = dir / "phone";
    // The "Android" part of this path matters: photo saves take the folder above it, here phone,
    // as their root.
    persistent = phone / "Android" / "data" / "com.tarnwick.vandorill" / "files";
    cache = dir / "cache";
    fs::create_directories(persistent);
    fs::create_directories(cache);
    // Read before SetFolders overwrites them; TearDown passes them back in this same order.
    saved = {Application::streamingAssetsPath(), Application::persistentDataPath(), Application::temporaryCachePath()};
    Application::SetFolders(saved[0], persistent.string(), cache.string());
    // The clock reads now on each call, so a test may change the field midway. It captures this,
    // which is why TearDown must remove it.
    ScreenshotManager::SetLocalClock([this] { return now; });
    bridge = std::make_shared<android::RecordingBridge>();
    scoped = std::make_unique<android::ScopedBridge>(bridge);
    activity = bridge->InstallActivity();
    manager = ScreenshotManager::Instance();
    // Tests count error lines exactly, so anything logged during set-up has to go first.
    log->Clear();
  }
  void TearDown() override {
    // The token stays 0 in tests that never call MakeCameras. Otherwise the notice holds this and
    // must not outlive the fixture.
    if (noticeToken) render::Camera::RemoveNotice(noticeToken);
    scoped.reset();
    ScreenshotManager::SetLocalClock(nullptr);
    ScreenshotManager::SetPicturesFolder({});
    Application::SetFolders(saved[0], saved[1], saved[2]);
    Screen::ResetOrientation();
    Screen::SetResolution(720, 1280);
    HostTest::TearDown();
    fs::remove_all(dir);
  }

  void MakeCameras() {
    auto* root = SceneObject::Create("Cameras");
    auto* mapObject = SceneObject::Create("MapCamera");
    mapObject->transform()->SetParent(root->transform());
    mapObject->transform()->SetPosition({0, 0, -10});
    map = mapObject->AddComponent<render::Camera>();
    map->SetOrthographic(true);
    map->SetClearFlags(render::ClearFlags::SolidColor);
    map->SetBackgroundColor({1, 0, 0, 1});
    auto* uiObject = SceneObject::Create("UICamera");
    uiObject->transform()->SetParent(root->transform());
    uiObject->transform()->SetPosition({0, 0, -10});
    ui = uiObject->AddComponent<render::Camera>();
    ui->SetOrthographic(true);
    ui->SetClearFlags(render::ClearFlags::Depth);
    // The UI camera renders after the map camera and clears no colour, so the mark lands on top of
    // the pattern.
    ui->SetDepth(1);
    noticeToken = render::Camera::AddAfterRenderNotice([this](render::Camera& c) {
      // A camera without a target texture draws to the screen, so the same notice serves both
      // captures and shares.
      Texture2D* into = c.targetTexture() ? c.targetTexture().get() : &render::ScreenBuffer::texture();
      // With paintPattern off, the map's solid red background is left as it is.
      if (&c == map && paintPattern) {
        for (int y = 0; y < into->height(); ++y)
          for (int x = 0; x < into->width(); ++x) into->SetPixel(x, y, Pattern(x, y));
      }
      if (&c == ui) {
        for (int y = 0; y < kMarkSide; ++y)
          for (int x = 0; x < kMarkSide; ++x) into->SetPixel(x, y, kMark);
      }
    });
  }

  static void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }

  static std::vector<Color32> Decode(const fs::path& file) {
    std::string bytes = vd::testing::Slurp(file);
    // The 1 × 1 size is only a start; loading gives the texture the size of the image. A failed
    // load is reported but does not stop the test.
    Texture2D t(1, 1);
    EXPECT_TRUE(t.LoadImage(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))) << file;
    return t.pixels();
  }
  // Every file under the folder, relative to it.
  static std::vector<std::string> Files(const fs::path& folder) {
    std::vector<std::string> out;
    // A folder that does not exist counts as empty instead of making the iterator throw.
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), folder).string());
    // Directory iteration has no fixed order, so the names are sorted to compare with a written
    // list.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Expects two Java calls, the constructor and then scanFile with a one-element path array. A
  // test must end with bridge->Verify() to notice a scan that never came.
  void ExpectScan(const std::string& path) {
    bridge->ExpectNew("android.media.MediaScannerConnection", {activity, android::JValue{}});
    bridge->ExpectStatic("android.media.MediaScannerConnection", "scanFile",
                         {activity, android::JValue(std::vector<std::string>{path}), android::JValue{},
                          android::JValue{}});
  }

  fs::path dir, phone, persistent, cache;
  std::vector<std::string> saved;
  std::tm now = LocalTime(2025, 3, 7, 9, 5, 3);
  std::shared_ptr<android::RecordingBridge> bridge;
  std::unique_ptr<android::ScopedBridge> scoped;
  android::JObjectPtr activity;
  ScreenshotManager* manager = nullptr;
  // Borrowed pointers: the scene objects own the cameras, and both stay null until MakeCameras
  // runs.
  render::Camera* map = nullptr;
  render::Camera* ui = nullptr;
  bool paintPattern = true;
  int noticeToken = 0;
};

}  // namespace vd::screenshot_test

/*
 * Captures the screen or renders chosen cameras off screen, keeps the resulting textures, and
 * writes them out as PNG files. Captures run as coroutines that wait for the end of the frame; a
 * share is planned and given a render texture at once, then rendered by RenderShare one frame
 * later. ScreenTexture and ShareScreenTexture carry the latest results over to the save methods,
 * so a capture or share must have finished before its save. Both saves go through SavePhotoFile,
 * which picks the folder, stamps the name and informs the media scanner. The folder and clock
 * overrides are shared by the whole process, not held per manager.
 */
#include "shell/screenshot_manager.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "foundation/coroutine_manager.h"
#include "platform/android/bridge.h"
#include "platform/core/application.h"
#include "platform/core/atomic_file.h"
#include "platform/core/log.h"
#include "platform/lua/value.h"
#include "platform/render/screen_buffer.h"
#include "script_host/lua_facade.h"

namespace ZV {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMapCameraPath = "Cameras/MapCamera";
constexpr const char* kUICameraPath = "Cameras/UICamera";
constexpr const char* kScannerClass = "android.media.MediaScannerConnection";

// Process-wide overrides. An empty folder falls back to the environment, and an empty clock to the
// system time.
struct Settings {
  std::string picturesFolder;
  ScreenshotManager::LocalClock clock;
};
Settings& S() {
  // Created on first use, so the static setters work before any manager exists.
  static Settings s;
  return s;
}

void Fail(const std::string& line) { vd::Log::Error("[ScreenshotManager] " + line); }

std::tm SystemLocalTime() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

bool IsDirectory(const std::string& path) {
  // The error_code form reports a path that cannot be read as false instead of throwing.
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as taken and SavePhotoFile
  // moves on to another name.
  return fs::exists(fs::symlink_status(path, ec));
}

vd::render::Camera* LookUpCamera(const char* path) {
  vd::SceneObject* object = vd::SceneObject::Find(path);
  return object ? object->GetComponent<vd::render::Camera>() : nullptr;
}

void RenderInto(vd::render::Camera* camera, const std::shared_ptr<vd::render::RenderTexture>& target) {
  // The target stays attached after rendering; RenderShare detaches it once the pixels are read.
  camera->SetTargetTexture(target);
  camera->Render();
}

}  // namespace

// ---- orientation

void ScreenshotManager::SetOrientationPortrait() { vd::Screen::SetOrientation(1); }

void ScreenshotManager::SetAutoOrientation(bool landscapeLeft, bool landscapeRight, bool portrait,
                                           bool portraitUpsideDown) {
  // The permitted directions are set first, so they are in place when the mode changes.
  vd::Screen::SetAutorotate(landscapeLeft, landscapeRight, portrait, portraitUpsideDown);
  vd::Screen::SetOrientation(5);
}

void ScreenshotManager::SetOrientation(int orientation) {
  if (!vd::Screen::SetOrientation(orientation)) Fail("no screen orientation " + std::to_string(orientation));
}

// ---- captures

vd::Routine ScreenshotManager::CaptureRoutine(ScreenshotCallBack callback) {
  co_yield std::make_shared<vd::WaitEndOfFrame>();
  std::shared_ptr<vd::Texture2D> texture = vd::render::CaptureScreen();
  // Stored before the answer goes out, so a callback can call SaveScreenshot right away.
  ScreenTexture = texture;
  if (callback) {
    callback(texture);
  } else {
    ScreenshotHandler(texture);
  }
}

// A null callback makes CaptureRoutine answer through ScreenshotHandler.
void ScreenshotManager::Screenshot() { StartCoroutine(CaptureRoutine(nullptr)); }

void ScreenshotManager::ScreenShotTex(ScreenshotCallBack callback) {
  // An empty function has to stop here: CaptureRoutine would take it for a plain Screenshot and
  // notify the scripts instead.
  if (!callback) {
    Fail("ScreenShotTex without a function");
    return;
  }
  StartCoroutine(CaptureRoutine(std::move(callback)));
}

void ScreenshotManager::ScreenshotHandler(std::shared_ptr<vd::Texture2D> texture) {
  const vd::lua::Value args[] = {vd::lua::Value("ScreenshotHandler"), vd::lua::Value::Of(texture)};
  vandorill::Lua::LuaFacade::CallMethod("CallScriptMethod", args);
}

// The path is taken by value because the coroutine resumes after the caller's string is gone.
vd::Routine ScreenshotManager::CaptureFileRoutine(std::string path) {
  co_yield std::make_shared<vd::WaitEndOfFrame>();
  vd::render::CaptureScreenPNG(path);  // logs its own failure
}

void ScreenshotManager::ScreenShotFile(const std::string& fileName) {
  if (!IsFileName(fileName)) {
    Fail("ScreenShotFile: \"" + fileName + "\" is not a file name");
    return;
  }
  const std::string& folder = vd::Application::persistentDataPath();
  if (folder.empty()) {
    Fail("ScreenShotFile: no persistent-data folder");
    return;
  }
  StartCoroutine(CaptureFileRoutine(folder + "/" + fileName));
}

void ScreenshotManager::SaveScreenshot(const std::string& subFolder, const std::string& fileName) {
  SavePhotoFile(ScreenTexture, subFolder, fileName, "SaveScreenshot");
}

// ---- share images

std::optional<ScreenshotManager::SharePlan> ScreenshotManager::PlanShare(int screenWidth, int screenHeight, int width,
                                                                         int height) {
  if (width <= 0 || height <= 0 || screenWidth <= 0 || screenHeight <= 0) return std::nullopt;
  const float sw = static_cast<float>(screenWidth), sh = static_cast<float>(screenHeight);
  // The larger ratio makes both sides reach their minimum. A 540 x 1200 screen gives max(2.0, 1.6)
  // = 2, so the canvas is 1080 x 2400.
  const float scale = std::max(1080.0f / sw, 1920.0f / sh);
  SharePlan p;
  p.canvasWidth = static_cast<int>(scale * sw);
  p.canvasHeight = static_cast<int>(scale * sh);
  // A side equal to the screen's means the full canvas, and a larger one is cut to it. On that 540
  // x 1200 screen a request for 540 x 1000 gives 1080 x 1000, with x = 0 and y = (2400 - 1000) / 2
  // = 700.
  p.width = width == screenWidth || width > p.canvasWidth ? p.canvasWidth : width;
  p.height = height == screenHeight || height > p.canvasHeight ? p.canvasHeight : height;
  p.x = (p.canvasWidth - p.width) / 2;
  p.y = (p.canvasHeight - p.height) / 2;
  return p;
}

void ScreenshotManager::ShareScreenshot(int width, int height, bool useMapCamera, bool useUICamera, bool save,
                                        ShareCallBack callback, std::optional<std::string> imageName) {
  std::optional<SharePlan> plan = PlanShare(vd::Screen::width(), vd::Screen::height(), width, height);
  if (!plan) {
    Fail("ShareScreenshot: no image of " + std::to_string(width) + " x " + std::to_string(height));
    if (callback) callback("", nullptr);
    return;
  }
  CoroutineManager* scheduler = CoroutineManager::Instance();
  if (!scheduler) return;  // the application is quitting

  // Only a found camera is kept; an empty reference is looked up again at the next share, so a
  // camera that appears later is still picked up.
  if (!mainCamera) mainCamera = LookUpCamera(kMapCameraPath);
  if (!mapUICamera) mapUICamera = LookUpCamera(kUICameraPath);

  if (rt) rt->Release();
  rt = vd::render::RenderTexture::Create(plan->canvasWidth, plan->canvasHeight, 24);
  if (!rt) {  // Create said why
    if (callback) callback("", nullptr);
    return;
  }
  _callback = std::move(callback);
  // Replaces any share still waiting: if it took serial 1, this one takes 2, and the older task
  // finds 1 != 2 and returns. Its callback was overwritten just above and is not called.
  const uint64_t serial = ++shareSerial_;
  // The task holds this reference rather than a bare pointer, since the manager may be gone a
  // frame later.
  vd::Ref<ScreenshotManager> self(this);
  scheduler->PlayAfterFrames(1, [self, serial, p = *plan, useMapCamera, useUICamera, save, imageName] {
    ScreenshotManager* me = self.get();
    if (!me || serial != me->shareSerial_) return;  // gone, or a later share took its place
    me->RenderShare(p, useMapCamera, useUICamera, save, imageName);
  });
}

void ScreenshotManager::RenderShare(const SharePlan& plan, bool useMapCamera, bool useUICamera, bool save,
                                    const std::optional<std::string>& imageName) {
  using vd::render::RenderTexture;
  std::shared_ptr<RenderTexture> target = rt;
  vd::render::RenderTarget view = target->target();  // makes it again when its contents were lost
  // Alpha 0 leaves whatever no camera draws transparent.
  view.ClearColor(vd::Color32{0, 0, 0, 0});
  view.ClearDepth();
  view.ClearStencil();
  RenderTexture::SetActive(target);
  vd::render::Camera* map = mainCamera.get();
  vd::render::Camera* ui = mapUICamera.get();
  // The map is drawn before the UI so that the UI lies on top. A missing camera costs one log line
  // and the share goes on without it.
  if (useMapCamera) {
    if (map) RenderInto(map, target);
    else Fail(std::string("ShareScreenshot: no camera at ") + kMapCameraPath);
  }
  if (useUICamera) {
    if (ui) RenderInto(ui, target);
    else Fail(std::string("ShareScreenshot: no camera at ") + kUICameraPath);
  }
  auto texture = std::make_shared<vd::Texture2D>(plan.width, plan.height, "ShareScreenTexture");
  // Has to run while the target is still active, before SetActive(nullptr).
  vd::render::ReadBack(*texture, vd::RectInt{plan.x, plan.y, plan.width, plan.height}, 0, 0);
  RenderTexture::SetActive(nullptr);
  // Both cameras are detached, even one this share did not use, so that later frames do not go
  // into the share texture.
  if (map) map->SetTargetTexture(nullptr);
  if (ui) ui->SetTargetTexture(nullptr);
  ShareScreenTexture = texture;

  std::string path;
  if (save) {
    const std::string name = imageName && !imageName->empty() ? *imageName : "vnd_poster";
    const std::string& cache = vd::Application::temporaryCachePath();
    std::string reason;
    // The path stays "" through each refusal below; the callback still gets the texture, so a
    // failed save does not lose the image.
    if (!IsFileName(name)) {
      Fail("ShareScreenshot: \"" + name + "\" is not a file name");
    } else if (cache.empty()) {
      Fail("ShareScreenshot: no temporary-cache folder");
    } else if (std::string file = cache + "/" + name + ".png"; vd::WriteFileAtomically(file, texture->EncodeToPNG(), &reason)) {
      path = file;
    } else {
      Fail("ShareScreenshot: cannot write " + file + ": " + reason);
    }
  }
  // The slot is emptied before the call, so a callback that starts another share does not have its
  // new callback wiped afterwards.
  ShareCallBack answer = std::move(_callback);
  _callback = nullptr;
  if (answer) answer(path, texture);
}

void ScreenshotManager::SaveShareScreenshot(const std::string& subFolder, const std::string& fileName) {
  SavePhotoFile(ShareScreenTexture, subFolder, fileName, "SaveShareScreenshot");
}

// ---- photo folders

bool ScreenshotManager::IsFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // A slash would lead to another folder, and a NUL would cut the path short in system calls.
  return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

bool ScreenshotManager::IsSubFolder(const std::string& subFolder) {
  if (!subFolder.empty() && subFolder.front() == '/') return false;
  for (char c : subFolder) {
    // Dots are not accepted, so ".." cannot climb out of the root: "My Shots/2" passes and "../x"
    // fails on its first character. An empty string passes and means the root itself.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                    c == '_' || c == '-' || c == '/';
    if (!ok) return false;
  }
  return true;
}

std::string ScreenshotManager::Stamp(const std::tm& local) {
  char text[32];
  // tm_year counts from 1900 and tm_mon from 0, so year 124, month 2, day 5 at 09:07:03 gives
  // "20240305090703".
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

std::string ScreenshotManager::PhotoRoot(const std::string& persistentDataPath) {
  const size_t at = persistentDataPath.find("Android");
  // "/storage/emulated/0/Android/data/app/files" gives "/storage/emulated/0/".
  if (at != std::string::npos) return persistentDataPath.substr(0, at);
  return PicturesFolder();
}

void ScreenshotManager::SetPicturesFolder(std::string folder) { S().picturesFolder = std::move(folder); }

std::string ScreenshotManager::PicturesFolder() {
  if (!S().picturesFolder.empty()) return S().picturesFolder;
  // A variable that is set but empty counts as unset. If HOME gives nothing either, the result is
  // empty and SavePhotoFile refuses to save.
  if (const char* xdg = std::getenv("XDG_PICTURES_DIR"); xdg && *xdg) return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/Pictures";
  return {};
}

void ScreenshotManager::SetLocalClock(LocalClock clock) { S().clock = std::move(clock); }

void ScreenshotManager::SavePhotoFile(const std::shared_ptr<vd::Texture2D>& texture, const std::string& subFolder,
                                      const std::string& fileName, const char* what) {
  // Cleared before the first check, so every early return leaves it empty.
  lastPhotoPath_.clear();
  const std::string op = what;
  if (!texture) {
    Fail(op + ": nothing captured yet");
    return;
  }
  if (!IsFileName(fileName)) {
    Fail(op + ": \"" + fileName + "\" is not a file name");
    return;
  }
  if (!IsSubFolder(subFolder)) {
    Fail(op + ": \"" + subFolder + "\" is not a sub-folder");
    return;
  }
  std::string root = PhotoRoot(vd::Application::persistentDataPath());
  if (root.empty()) {
    Fail(op + ": no pictures folder");
    return;
  }
  if (root.back() != '/') root += '/';

  std::string folder;
  // The order is the preference: the caller's sub-folder is used only when none of the usual photo
  // folders exists.
  for (std::string candidate : {root + "DCIM/Camera/", root + "DCIM/Screenshots/", root + "Pictures/Screenshots/",
                                root + subFolder}) {
    if (IsDirectory(candidate)) {
      folder = std::move(candidate);
      break;
    }
  }
  if (folder.empty()) {
    std::string sub = subFolder;
    // Reached when no candidate exists. With DCIM present the caller's sub-folder gives way to
    // DCIM/Screenshots; with neither parent present it is kept and created with any missing
    // parents.
    if (IsDirectory(root + "DCIM/")) sub = "DCIM/Screenshots/";
    else if (IsDirectory(root + "Pictures/")) sub = "Pictures/Screenshots/";
    folder = root + sub;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
      Fail(op + ": cannot make " + folder + ": " + ec.message());
      return;
    }
  }
  if (folder.back() != '/') folder += '/';

  const std::tm local = S().clock ? S().clock() : SystemLocalTime();
  const std::string stamp = Stamp(local);
  std::string path = folder + stamp + fileName;
  // The clock is read once, so only the counter changes: if "20240305090703a.png" is taken, the
  // next try is "20240305090703_1a.png".
  for (int n = 1; Exists(path); ++n) path = folder + stamp + "_" + std::to_string(n) + fileName;

  std::string reason;
  if (!vd::WriteFileAtomically(path, texture->EncodeToPNG(), &reason)) {
    Fail(op + ": cannot write " + path + ": " + reason);
    return;
  }
  // Recorded once the file is written and before the Java calls, so it holds even if one of those
  // fails.
  lastPhotoPath_ = path;

  using namespace vd::android;
  JObjectPtr activity = CurrentActivity();
  New(kScannerClass, {activity, JValue{}});
  // scanFile takes an array of paths, hence the one-element vector. The last two arguments are the
  // MIME types and the completion listener, both left empty.
  CallStatic(kScannerClass, "scanFile", {activity, std::vector<std::string>{path}, JValue{}, JValue{}});
}

}  // namespace ZV

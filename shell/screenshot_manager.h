#pragma once
// ZV::ScreenshotManager: screen captures and share images for the scripts, PNG files of them in
// the photo folders or the temporary cache, and the screen-orientation settings. A service on the
// shared service object; main thread only.
//
// Captures: Screenshot / ScreenShotTex wait for the end of the frame, copy the screen buffer into
// a new texture kept in ScreenTexture and hand it on (to the scripts' "CallScriptMethod" with
// "ScreenshotHandler", or to the given callable). ScreenShotFile writes that copy as PNG under the
// persistent-data folder.
//
// Share images: ShareScreenshot(w, h, ...) plans a canvas that covers 1080 × 1920 at the screen's
// shape (see PlanShare), makes a render texture of it with a 24-bit depth buffer (the previous one
// is released), and a frame later renders the map camera ("Cameras/MapCamera") and then the UI
// camera ("Cameras/UICamera") into it and reads the centred w × h block (bottom-left origin) into
// ShareScreenTexture. With save, that image is written to the temporary cache as name + ".png"
// ("vnd_poster" without a name). The script function gets (path, texture); the path is "" without
// save or when the file could not be written. A share requested while another waits replaces it:
// only the later one renders and answers. A width or height <= 0 answers ("", none) at once with
// one line.
//
// Photo folders (SaveScreenshot / SaveShareScreenshot): the root is the persistent-data path up
// to its first "Android" (a phone's shared storage), else the pictures folder (--pictures, else
// $XDG_PICTURES_DIR, else ~/Pictures). The file goes into the first of DCIM/Camera,
// DCIM/Screenshots, Pictures/Screenshots and the sub-folder that exists under the root; when none
// does, the sub-folder becomes DCIM/Screenshots (when DCIM exists) or Pictures/Screenshots (when
// Pictures exists) and is created. The file is the stamp yyyyMMddHHmmss (local time, zero-padded)
// then the name; when that file exists, "_1", "_2"... follow the stamp. The written file is handed
// to the media scanner through the Java bridge.
//
// Refusals log one line and write nothing: a file name that is not one path component (empty,
// ".", "..", holding "/" or NUL), a sub-folder that is absolute or has parts of other characters
// than ASCII letters, digits, blank, "_" and "-", saving before any capture or share.
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/singleton_manager.h"
#include "platform/assets/asset_types.h"
#include "platform/core/routine.h"
#include "platform/render/camera.h"
#include "platform/render/render_texture.h"

namespace ZV {

class ScreenshotManager : public SingletonManager<ScreenshotManager> {
 public:
  static constexpr const char* kServiceName = "ZV.ScreenshotManager";
  std::string TypeName() const override { return kServiceName; }

  using ScreenshotCallBack = std::function<void(std::shared_ptr<vd::Texture2D> texture)>;
  using ShareCallBack = std::function<void(const std::string& path, std::shared_ptr<vd::Texture2D> texture)>;
  using LocalClock = std::function<std::tm()>;

  // ---- orientation
  void SetOrientationPortrait();
  void SetAutoOrientation(bool landscapeLeft, bool landscapeRight, bool portrait, bool portraitUpsideDown);
  void SetOrientation(int orientation);

  // ---- captures
  void Screenshot();
  void ScreenShotTex(ScreenshotCallBack callback);
  void ScreenshotHandler(std::shared_ptr<vd::Texture2D> texture);
  void ScreenShotFile(const std::string& fileName);
  void SaveScreenshot(const std::string& subFolder, const std::string& fileName);

  // ---- share images
  void ShareScreenshot(int width, int height, bool useMapCamera, bool useUICamera, bool save, ShareCallBack callback,
                       std::optional<std::string> imageName);
  void SaveShareScreenshot(const std::string& subFolder, const std::string& fileName);
  void SavePhoto(const std::string&, const std::string&) {}
  void SaveSharePhoto(const std::string&, const std::string&) {}

  // ---- the rules, on their own
  struct SharePlan {
    int canvasWidth = 0, canvasHeight = 0;  // the render texture
    int width = 0, height = 0;              // the image read from it
    int x = 0, y = 0;                       // its bottom-left corner in the canvas
  };
  // none for a width or height <= 0 or a screen without pixels.
  static std::optional<SharePlan> PlanShare(int screenWidth, int screenHeight, int width, int height);
  static bool IsFileName(const std::string& name);
  static bool IsSubFolder(const std::string& subFolder);
  static std::string Stamp(const std::tm& local);
  // The root of the photo folders for this persistent-data path.
  static std::string PhotoRoot(const std::string& persistentDataPath);

  // The pictures folder of the Linux build; empty restores the default.
  static void SetPicturesFolder(std::string folder);
  static std::string PicturesFolder();
  // The local time for stamps; none restores the system clock.
  static void SetLocalClock(LocalClock clock);

  // ---- state
  vd::Ref<vd::render::Camera> mainCamera;
  vd::Ref<vd::render::Camera> mapUICamera;
  std::shared_ptr<vd::render::RenderTexture> rt;
  std::shared_ptr<vd::Texture2D> ScreenTexture;
  std::shared_ptr<vd::Texture2D> ShareScreenTexture;
  ShareCallBack _callback;

  // The path of the last photo written, "" when the last save wrote nothing.
  const std::string& lastPhotoPath() const { return lastPhotoPath_; }

 private:
  vd::Routine CaptureRoutine(ScreenshotCallBack callback);
  vd::Routine CaptureFileRoutine(std::string path);
  void RenderShare(const SharePlan& plan, bool useMapCamera, bool useUICamera, bool save,
                   const std::optional<std::string>& imageName);
  void SavePhotoFile(const std::shared_ptr<vd::Texture2D>& texture, const std::string& subFolder,
                     const std::string& fileName, const char* what);

  uint64_t shareSerial_ = 0;
  std::string lastPhotoPath_;
};

}  // namespace ZV

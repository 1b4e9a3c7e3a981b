/*
 * Takes the client from checked options to an exit code. CheckDisplayOptions turns the flag texts
 * in DisplayOptions into numbers that RunClient reads, so it must run first. RunClient then works
 * in a fixed order: gestures, display, folders, type and script registration, resolvers, sound,
 * start scene, frame loop, shutdown. RequestStop shares only g_stop with it: the flag is set from
 * outside the loop, and a per-frame handler turns it into a quit request.
 */
#include "app/client.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "content/open_url.h"
#include "content/resource_manager.h"
#include "network/chat_manager.h"
#include "network/skynet_client_manager.h"
#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/core/preferences.h"
#include "platform/core/resources.h"
#include "platform/display/display.h"
#include "platform/display/window.h"
#include "platform/render/screen_buffer.h"
#include "platform/ui/canvas_render.h"
#include "platform/ui/graphic.h"
#include "platform/input/injector.h"
#include "shell/screenshot_manager.h"
#include "shell/startup_states.h"
#include "system_registration.h"

extern char** environ;

namespace fs = std::filesystem;

namespace vd::app {

namespace {
// Nothing here sets this back to false, so after one stop a later RunClient in the same process
// quits at its first poll.
std::atomic<bool> g_stop{false};

// A variable that is set but empty counts as unset. XDG_DATA_HOME=/x gives /x/vandorill; with
// neither variable the data goes under the temporary folder.
std::string DefaultDataFolder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/vandorill";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/vandorill";
  return (fs::temp_directory_path() / "vandorill-data").string();
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "vandorill: %s\n", message.c_str());
  return 1;
}
}  // namespace

// Does nothing but store to an atomic, because a signal handler may not allocate, lock or call
// into the engine.
void RequestStop() { g_stop.store(true); }

// Stops at the first error, so on failure some of the values may be filled in already.
std::optional<std::string> CheckDisplayOptions(DisplayOptions& d) {
  if (d.screen) {
    auto size = display::ParseScreenSize(*d.screen);
    if (!size)
      return "--screen takes WIDTHxHEIGHT, each side 1 to " + std::to_string(display::kMaxScreenSide) +
             " and at most " + std::to_string(display::kMaxScreenPixels) + " pixels: " + *d.screen;
    d.width = size->width;
    d.height = size->height;
  }
  // A flag that was not given is no error and leaves its number at 0.
  auto count = [](const std::optional<std::string>& text, const char* flag, int& out) -> std::optional<std::string> {
    if (!text) return std::nullopt;
    const std::string& t = *text;
    // The length and digit tests come before std::stoi so that it cannot throw: nine digits reach
    // at most 999999999, which fits an int. "000" passes both and is refused by the last test.
    if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos || std::stoi(t) <= 0)
      return std::string(flag) + " takes a frame count of at least 1: " + t;
    out = std::stoi(t);
    return std::nullopt;
  };
  if (auto e = count(d.captureFrame, "--capture-frame", d.captureFrameNumber)) return e;
  if (auto e = count(d.captureEvery, "--capture-every", d.captureEveryFrames)) return e;
  if ((d.captureFrame || d.captureEvery) && !d.capture) return "--capture-frame and --capture-every need --capture FILE";
  if (d.capture) {
    // Equal means both given or neither, so exactly one of the two gets through.
    if (d.captureFrame.has_value() == d.captureEvery.has_value())
      return "--capture FILE needs one of --capture-frame N and --capture-every N";
    fs::path file = *d.capture;
    std::error_code ec;
    // A bare name such as shot.png has no parent path and stands for the current folder.
    fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (file.filename().empty() || !fs::is_directory(folder, ec))
      return "the capture's folder does not exist: " + folder.string();
  }
  return std::nullopt;
}

int RunClient(const Options& options) {
  // Declared before endDisplay, so it is destroyed after the display has ended. Without a gesture
  // file it stays empty.
  std::optional<input::InputInjector> injector;
  if (!options.gestures.empty() && !input::LoadGestureFile(options.gestures, injector.emplace())) return 2;
  std::error_code ec;
  // The screen and the window come first, so that a window that cannot open fails before anything
  // else is set up.
  const DisplayOptions& shown = options.display;
  if (shown.width > 0) Screen::SetResolution(shown.width, shown.height);
  display::SetFrameSource([] { return &render::ScreenBuffer::texture(); });
  display::SetInputSink(&display::InputSystemSink());
  if (shown.window && !display::Window::Open()) return 1;
  // The destructor runs at every return below, failures included, so that the capture is finished
  // first and the window closed after it.
  struct EndDisplay {
    ~EndDisplay() {
      display::FinishCapture();
      display::Window::Close();
    }
  } endDisplay;
  if (shown.capture)
    display::InstallCapture({*shown.capture, shown.captureFrameNumber, shown.captureEveryFrames});
  fs::path content = options.content;
  // The content checks come before any folder is created, so a wrong content path leaves no data
  // folder behind.
  if (!fs::is_directory(content, ec)) return Fail("content folder not found: " + content.string());
  fs::path resources = content / "Resources";
  if (!fs::is_directory(resources, ec)) return Fail("content folder has no Resources/ folder: " + content.string());
  fs::path scene = resources / "Scenes" / (std::string(kStartScene) + ".scene");
  if (!fs::is_regular_file(scene, ec)) return Fail("start scene not found: " + scene.string());

  fs::path data = options.data.empty() ? fs::path(DefaultDataFolder()) : fs::path(options.data);
  fs::path cache = data / "cache";
  fs::create_directories(data, ec);
  fs::create_directories(cache, ec);
  if (!fs::is_directory(data, ec)) return Fail("cannot create the data folder: " + data.string());

  Application::SetFolders(fs::absolute(content / "StreamingAssets").string(), fs::absolute(data).string(),
                          fs::absolute(cache).string());
  Resources::SetRoot(fs::absolute(resources).string());
  Preferences::Open(data.string());
  if (!options.pictures.empty()) ZV::ScreenshotManager::SetPicturesFolder(fs::absolute(options.pictures).string());
  // The types and resolvers set from here on have to be in place before LoadScene, since scene
  // files refer to them by name.
  RegisterSystemComponentTypes();
  RegisterSystemBindLists();
  render::RegisterPlatformShaders();
  render::InstallRenderPhase();
  ui::InstallCanvasRendering();
  // Sprite paths in scene files name images among the built-in resources ("Demo/emblem" for
  // Resources/Demo/emblem.png), shown whole with the pivot in the middle.
  ui::Image::SetSpriteResolver([](std::string_view path) -> std::shared_ptr<Sprite> {
    // A resource that is missing or is not a TextAsset casts to null and gives no sprite, without
    // a log line here.
    auto bytes = std::dynamic_pointer_cast<TextAsset>(Resources::Load(path));
    if (!bytes) return nullptr;
    auto texture = std::make_shared<Texture2D>(0, 0, std::string(path));
    if (!texture->LoadImage(bytes->bytes())) {
      Log::Error("[Client] sprite " + std::string(path) + " is not an image");
      return nullptr;
    }
    // Read after LoadImage, since the texture starts at 0 by 0, and before the texture is moved
    // into the sprite. A 64 by 32 image gives the rect 0, 0, 64, 32.
    const Rect whole{0, 0, float(texture->width()), float(texture->height())};
    return Sprite::Create(std::move(texture), whole, {0.5f, 0.5f});
  });
  // Clip paths in scene files and templates name content files ("Sound/Music/theme.wav"), loaded
  // and kept through the resource manager like the sound manager's clips.
  AudioSource::SetClipResolver([](std::string_view path) -> std::shared_ptr<AudioClip> {
    ZV::ResourceManager* rm = ZV::ResourceManager::Instance();
    auto clip = rm ? rm->Load<AudioClip>(path, true) : nullptr;
    if (!clip) Log::Error("[Client] sound clip " + std::string(path) + " not found");
    return clip;
  });
  ConnectTouchReports();
  // Addresses the game asks to open go to the desktop's opener, never through a shell.
  ZV::Util::SetURLOpener([](const std::string& url) {
    if (!ZV::Util::IsWebAddress(url)) {
      Log::Error("[Client] refused to open " + url);
      return;
    }
    // posix_spawnp wants non-const pointers and a null at the end; the casts only satisfy its
    // signature.
    std::vector<char*> argv{const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0)
      Log::Error("[Client] could not start xdg-open for " + url);
    else
      waitpid(pid, nullptr, WNOHANG);
  });

  // Sound: the loopback under the virtual clock, for a capture, or when asked.
  auto& audio = AudioSystem::Get();
  bool loopback = options.run.fast || options.audio == "loopback" || !options.audioCapture.empty();
  // The backend has to be chosen before EnsureOpen opens one.
  audio.SetPreferredBackend(loopback ? AudioBackend::Loopback : AudioBackend::Device);
  audio.EnsureOpen();
  if (!options.audioCapture.empty() && !audio.StartCapture(options.audioCapture))
    return Fail("cannot write the sound capture " + options.audioCapture);

  Engine& engine = Engine::Get();
  Log::Info("[Client] content " + content.string() + ", data " + data.string());
  if (!SceneManager::LoadScene(kStartScene)) return Fail("start scene could not be loaded: " + scene.string());
  Log::Info(std::string("[Client] start scene loaded; running ") + (options.run.fast ? "with the virtual clock" : "on the real clock"));

  // A stop asked by a signal is polled once per frame.
  std::optional<double> mapEntered;
  // The handler holds references to locals of this function, so it must be removed before they go,
  // as is done right after Run.
  int poll = engine.AddPhaseHandler(Phase::Input, [&engine, &options, &mapEntered] {
    Log::WriteDueSummaries();
    if (g_stop.load()) engine.RequestQuit();
    if (!options.mapSeconds) return;
    auto* main = vandorill::GameMain::Instance();
    auto* fsm = main ? main->StateMachine() : nullptr;
    // Noted once, so leaving the map state and entering it again does not restart the count.
    // Entered at 12.0 with mapSeconds 5, the quit is asked for in the first frame at 17.0 or
    // later.
    if (!mapEntered && fsm && fsm->GetCurrentState() == fsm->GetState<vandorill::GameFSM::MapState>())
      mapEntered = Time::realtimeSinceStartupAsDouble();
    if (mapEntered && Time::realtimeSinceStartupAsDouble() - *mapEntered >= *options.mapSeconds) engine.RequestQuit();
  });
  int frames = engine.Run(options.run);
  engine.RemovePhaseHandler(poll);
  // The transports' and the chat client's receive threads end before the process does, so that
  // none of them still uses a pool that static destruction takes away.
  ZV::Network::SkynetClientManager::DestroyInstance();
  ZV::Chat::ChatManager::DestroyInstance();
  Preferences::Save();
  Preferences::Close();
  if (audio.capturing()) audio.FinishCapture();
  Log::Info("[Client] sound: " + std::string(AudioBackendName(audio.backend())) + " \"" + audio.deviceName() + "\", " +
            std::to_string(audio.sourcesPlayed()) + " sources played, " + std::to_string(audio.secondsMixed()) +
            " s mixed, peak " + std::to_string(std::max(audio.peak(0), audio.peak(1))));
  Log::Flush();
  Log::Info("[Client] stopped after " + std::to_string(frames) + " frames (" + std::to_string(Time::unscaledTime()) +
            " s of game time)");
  // endDisplay is destroyed after this, so the capture is finished and the window closed after the
  // last log line.
  return 0;
}

}  // namespace vd::app

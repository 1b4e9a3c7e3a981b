/*
 * Holds the application, quality and screen settings in one process-wide AppState behind static
 * accessors, along with the callbacks for low memory, quitting and unloading. Setters change that
 * state directly, except that a turn of the screen is only marked by SetOrientation and carried
 * out by ApplyPendingTurn. Callbacks run in the order they were registered. The state has no lock,
 * so callers on several threads must order their calls themselves.
 */
#include "platform/core/application.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

#include "platform/core/engine_impl.h"
#include "platform/core/log.h"

namespace vd {

namespace {
Engine::Impl& E() { return Engine::Get().impl(); }
}  // namespace

namespace {
struct AppState {
  bool runInBackground = false;
  int targetFrameRate = -1;
  int vSyncCount = 1;
  SkinWeights skinWeights = SkinWeights::TwoBones;
  int sleepTimeout = Screen::SystemSetting;
  int width = 720, height = 1280;
  int orientation = 0;
  // Set by SetOrientation and used up by ApplyPendingTurn, so that an orientation change does not
  // swap the size in the middle of a frame.
  bool turnDue = false;
  bool rotPortrait = true, rotPortraitUpsideDown = true, rotLandscapeLeft = true, rotLandscapeRight = true;
  bool quitting = false;
  std::string version = "1.0.0";
  std::string identifier = "com.tarnwick.vandorill";
  std::string productName = "Vandorill";
  std::string streaming, persistent, temporary;
  // Shared by both listener maps, so a token is unique across them. Tokens rise, which makes the
  // maps' key order the order of registration.
  int nextToken = 1;
  std::map<int, std::function<void()>> lowMemory;
  std::map<int, std::function<void()>> quittingListeners;
  std::vector<std::function<void()>> unloadHandlers;
};
// Built on first use, so initialisers of other static objects can already call the accessors.
AppState& A() {
  static AppState a;
  return a;
}

// The first variable that is set and not empty decides, LC_ALL before LC_MESSAGES before LANG.
std::string LanguageFromLocale() {
  const char* vars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::string loc;
  for (const char* v : vars) {
    const char* val = std::getenv(v);
    if (val && *val) {
      loc = val;
      break;
    }
  }
  // Cuts at the first separator: "pt_BR.UTF-8" becomes "pt". Without a separator the whole string
  // stays.
  std::string lang = loc.substr(0, loc.find_first_of("_.@"));
  if (lang == "zh") {
    // Searches the full locale, because the region is already cut from lang: "zh_TW.UTF-8" is
    // Traditional, "zh_CN.UTF-8" Simplified.
    if (loc.find("TW") != std::string::npos || loc.find("HK") != std::string::npos || loc.find("Hant") != std::string::npos)
      return "ChineseTraditional";
    return "ChineseSimplified";
  }
  static const std::map<std::string, std::string> names{
      {"en", "English"}, {"ja", "Japanese"}, {"ko", "Korean"}, {"fr", "French"}, {"de", "German"},
      {"es", "Spanish"}, {"ru", "Russian"}, {"pt", "Portuguese"}, {"it", "Italian"}, {"th", "Thai"},
      {"vi", "Vietnamese"}, {"id", "Indonesian"}, {"C", "English"}, {"POSIX", "English"}};
  auto it = names.find(lang);
  // No locale at all counts as English; a language outside the table, such as "nl", gives
  // "Unknown".
  return it == names.end() ? (lang.empty() ? "English" : "Unknown") : it->second;
}
}  // namespace

void RunQuitting() {
  auto& a = A();
  // Set before the listeners run, so isQuitting() already answers true inside them.
  a.quitting = true;
  // Iterates over a copy, so a listener may register another without disturbing the loop; the new
  // one is not called in this round.
  auto listeners = a.quittingListeners;
  for (auto& [_, fn] : listeners) fn();
}

bool Application::runInBackground() { return A().runInBackground; }
void Application::SetRunInBackground(bool v) { A().runInBackground = v; }
int Application::targetFrameRate() { return A().targetFrameRate; }
void Application::SetTargetFrameRate(int fps) { A().targetFrameRate = fps; }
bool Application::isPlaying() { return true; }
bool Application::isQuitting() { return A().quitting; }
std::string Application::platform() { return "LinuxPlayer"; }
std::string Application::version() { return A().version; }
void Application::SetVersion(std::string v) { A().version = std::move(v); }
std::string Application::identifier() { return A().identifier; }
void Application::SetIdentifier(std::string id) { A().identifier = std::move(id); }
std::string Application::systemLanguage() { return LanguageFromLocale(); }
std::string Application::deviceUniqueIdentifier() {
  // The extraction below takes a single word, so the file's trailing newline does not enter the
  // hash.
  std::ifstream in("/etc/machine-id");
  std::string machine;
  in >> machine;  // a missing file hashes as an empty ID: still no raw value
  // Nothing is cached, so a later SetIdentifier changes the device ID; set the identifier before
  // the ID is stored anywhere.
  const std::string key = A().identifier;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // SHA-256 yields 32 bytes, of which 16 are used. When HMAC fails the answer is 32 zeros, so the
  // ID has the same length either way.
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(machine.data()),
            machine.size(), digest, &length) ||
      length < 16) {
    return "00000000000000000000000000000000";
  }
  static const char* hex = "0123456789abcdef";
  std::string id;
  for (unsigned int i = 0; i < 16; ++i) {
    // High half first: the byte 0x3f becomes "3f".
    id += hex[digest[i] >> 4];
    id += hex[digest[i] & 15];
  }
  return id;
}
std::string Application::productName() { return A().productName; }
void Application::SetProductName(std::string name) { A().productName = std::move(name); }
// The folder getters return references into the shared state, so a reference kept across
// SetFolders shows the new path.
const std::string& Application::streamingAssetsPath() { return A().streaming; }
const std::string& Application::persistentDataPath() { return A().persistent; }
const std::string& Application::temporaryCachePath() { return A().temporary; }
void Application::SetFolders(std::string streamingAssets, std::string persistentData, std::string temporaryCache) {
  A().streaming = std::move(streamingAssets);
  A().persistent = std::move(persistentData);
  A().temporary = std::move(temporaryCache);
}
int Application::AddLowMemoryListener(std::function<void()> listener) {
  int t = A().nextToken++;
  A().lowMemory[t] = std::move(listener);
  return t;
}
// An unknown or already removed token does nothing.
void Application::RemoveLowMemoryListener(int token) { A().lowMemory.erase(token); }
int Application::AddQuittingListener(std::function<void()> listener) {
  int t = A().nextToken++;
  A().quittingListeners[t] = std::move(listener);
  return t;
}
void Application::Quit() { Engine::Get().RequestQuit(); }

std::shared_ptr<AsyncOperation> Application::UnloadUnusedAssets() {
  // The handlers run right here, before the operation exists; only its completion may wait. The
  // loop walks the live vector, so a handler must not register another one.
  for (auto& h : A().unloadHandlers) h();
  auto op = std::make_shared<AsyncOperation>();
  // Inside a frame the operation is queued for the frame's end; outside one there is no such end
  // to wait for, so it completes at once.
  if (Engine::Get().inFrame())
    E().pendingUnloads.push_back(op);
  else
    op->Complete();
  return op;
}
void Application::AddUnloadUnusedAssetsHandler(std::function<void()> handler) { A().unloadHandlers.push_back(std::move(handler)); }
// glibc's call for giving free heap pages back to the system; 0 asks for no spare room at the top
// of the heap. Live allocations are untouched.
void Application::CollectGarbage() { malloc_trim(0); }

void Engine::SendLowMemory() {
  // The copy lets a listener remove itself or others while the loop runs. One removed during the
  // round is still called in it.
  auto listeners = A().lowMemory;
  for (auto& [_, fn] : listeners) {
    try {
      fn();
    } catch (const std::exception& ex) {
      Log::Error(std::string("[Engine] low-memory listener failed: ") + ex.what());
    }
  }
}

int QualitySettings::vSyncCount() { return A().vSyncCount; }
// Out-of-range counts are pulled to the nearest bound: 7 is stored as 4, -1 as 0.
void QualitySettings::SetVSyncCount(int n) { A().vSyncCount = std::clamp(n, 0, 4); }
SkinWeights QualitySettings::skinWeights() { return A().skinWeights; }
void QualitySettings::SetSkinWeights(SkinWeights w) { A().skinWeights = w; }
int Screen::sleepTimeout() { return A().sleepTimeout; }
void Screen::SetSleepTimeout(int t) { A().sleepTimeout = t; }
int Screen::width() { return A().width; }
int Screen::height() { return A().height; }
void Screen::SetResolution(int w, int h) {
  // One side that is zero or negative leaves both as they were.
  if (w > 0 && h > 0) {
    A().width = w;
    A().height = h;
  }
}

int Screen::orientation() { return A().orientation; }
bool Screen::SetOrientation(int orientation) {
  if (orientation < 0 || orientation > 5) return false;
  auto& a = A();
  a.orientation = orientation;
  if (orientation >= 1 && orientation <= 4) {
    const bool wantLandscape = orientation >= 3;
    const bool isLandscape = a.width > a.height;
    // Compares with the current size, which a pending turn has not changed yet. At 720x1280,
    // orientation 3 marks a turn; orientation 1 in the same frame finds the shape already right
    // and cancels it. A square screen counts as portrait.
    a.turnDue = wantLandscape != isLandscape;
  } else {
    // Undefined and automatic ask for no particular shape, so a turn still waiting is dropped.
    a.turnDue = false;
  }
  return true;
}
bool Screen::autorotateToPortrait() { return A().rotPortrait; }
bool Screen::autorotateToPortraitUpsideDown() { return A().rotPortraitUpsideDown; }
bool Screen::autorotateToLandscapeLeft() { return A().rotLandscapeLeft; }
bool Screen::autorotateToLandscapeRight() { return A().rotLandscapeRight; }
void Screen::SetAutorotate(bool landscapeLeft, bool landscapeRight, bool portrait, bool portraitUpsideDown) {
  auto& a = A();
  a.rotLandscapeLeft = landscapeLeft;
  a.rotLandscapeRight = landscapeRight;
  a.rotPortrait = portrait;
  a.rotPortraitUpsideDown = portraitUpsideDown;
}
void Screen::ApplyPendingTurn() {
  auto& a = A();
  if (!a.turnDue) return;
  // Cleared so that one request swaps the sides once; another call without a new request does
  // nothing.
  a.turnDue = false;
  std::swap(a.width, a.height);
}
// Width and height keep their values, even if an earlier turn has swapped them.
void Screen::ResetOrientation() {
  auto& a = A();
  a.orientation = 0;
  a.turnDue = false;
  a.rotPortrait = a.rotPortraitUpsideDown = a.rotLandscapeLeft = a.rotLandscapeRight = true;
}

}  // namespace vd

// The demo's skeleton panel on the real client against the development server: the figure packed by
// vdcontent plays its looping clip with an event callback, its head slot is dressed with a loose
// picture, it takes the hidden look and comes back, the panel fades in and both template loaders
// place their instances. The captures show the figure, dressed, in the panel at the right, and the
// hidden look while it lasts.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "platform/assets/asset_types.h"

namespace {

using namespace e2e;
using namespace std::chrono_literals;

constexpr const char* kShownAgain = "[Demo] skeleton: figure shown again at frame ";
// The summary once the figure is back (the events seen so far and the batch loader's instances out at
// that moment vary with the frame rate).
constexpr const char* kSummaryAfter = "head dressed true, hidden no, panel alpha 1.00, marker placed, batch instances out ";

std::string Joined(const std::vector<LogLine>& log) {
  std::string out;
  for (const auto& l : log) out += l.text + "\n";
  return out;
}

std::optional<int> FrameAfter(const std::vector<LogLine>& log, const std::string& text) {
  for (const auto& l : log)
    if (const auto at = l.text.find(text); at != std::string::npos) return std::stoi(l.text.substr(at + text.size()));
  return std::nullopt;
}

// The capture of the last frame taken in (after, before).
std::optional<std::string> CaptureBetween(const std::filesystem::path& shots, int after, int before) {
  static const std::regex shot(R"(frame-(\d+)\.png)");
  std::optional<int> best;
  for (const auto& entry : std::filesystem::directory_iterator(shots)) {
    std::smatch m;
    const std::string name = entry.path().filename().string();
    if (!std::regex_match(name, m, shot)) continue;
    const int frame = std::stoi(m[1]);
    if (frame > after && frame < before && (!best || frame > *best)) best = frame;
  }
  if (!best) return std::nullopt;
  return (shots / ("frame-" + std::to_string(*best) + ".png")).string();
}

// A pixel of a capture, y counted up from the bottom.
std::optional<vd::Color32> PixelAt(const std::string& png, int x, int yUp) {
  const auto bytes = devserver_test::ReadFile(png);
  std::string reason;
  auto image = vd::DecodeImage(std::span(bytes.data(), bytes.size()), &reason);
  if (!image || x < 0 || x >= image->width || yUp < 0 || yUp >= image->height) return std::nullopt;
  return image->pixels[static_cast<size_t>(yUp) * image->width + x];
}

bool Near(vd::Color32 c, int r, int g, int b) {
  return std::abs(c.r - r) <= 24 && std::abs(c.g - g) <= 24 && std::abs(c.b - b) <= 24;
}

TEST(SkeletonE2E, TheSkeletonPanelPlaysDressesHidesFadesAndLoads) {
  DevServerProcess server(ServerOptions(kDemoServerContent));
  ASSERT_TRUE(server.started());
  const RunFolder folder = MakeRunFolder("skeleton", server);
  const std::filesystem::path shots = std::filesystem::path(folder.data).parent_path() / "shots";
  std::filesystem::create_directories(shots);
  std::vector<LogLine> log;
  bool summarised = false;
  {
    ClientProcess client({"--content", folder.content, "--data", folder.data, "--seconds", "150", "--map-seconds", "120",
                          "--capture", (shots / "frame.png").string(), "--capture-every", "5"});
    summarised = client.WaitForLine(kShownAgain, 120s) && client.WaitForLine(kSummaryAfter, 30s);
    ::kill(client.pid(), SIGTERM);
    EXPECT_EQ(client.Wait(20s), 0);
    log = client.Lines();
  }
  ASSERT_TRUE(summarised) << Joined(log);
  const std::string text = Joined(log);
  for (const char* line :
       {"[Demo] skeleton: playing wave looping (1.00 s), 4 bones", "[Demo] skeleton: event raise of wave (1)",
        "[Demo] skeleton: head slot dressed with UI/Skeleton/hat.png\n", "[Demo] skeleton: panel faded in over 0.8 s",
        "[Demo] skeleton: template loader: marker placed"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  for (const auto& l : log) EXPECT_FALSE(l.text.starts_with("error:")) << l.text;
  // A wave of the batch loader is three instances; a new wave may come out before the last goes back.
  static const std::regex most(R"(hidden no, .* batch instances out \d+ \(most (\d+)\))");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, most)) << text;
  EXPECT_GE(std::stoi(m[1]), 3) << text;

  // The panel's view, 116 pixels square at the right (its centre at 654, 262 up): the tunic and the
  // hat on the head, and around them the camera's background.
  struct Spot {
    const char* what;
    int x, y;
    int r, g, b;
  } const spots[] = {{"the tunic", 647, 251, 235, 130, 50},
                     {"the hat, where the face was", 647, 279, 140, 70, 200},
                     {"the background", 606, 214, 26, 41, 31}};
  const auto hiddenAt = FrameAfter(log, "[Demo] skeleton: figure hidden at frame ");
  const auto shownAt = FrameAfter(log, kShownAgain);
  ASSERT_TRUE(hiddenAt && shownAt) << text;
  const auto shown = CaptureBetween(shots, *shownAt, 1 << 30);
  const auto hidden = CaptureBetween(shots, *hiddenAt, *shownAt);
  ASSERT_TRUE(shown && hidden) << "no captures after frames " << *hiddenAt << " and " << *shownAt;
  for (const auto& s : spots) {
    SCOPED_TRACE(s.what);
    const auto c = PixelAt(*shown, s.x, s.y);
    ASSERT_TRUE(c);
    EXPECT_TRUE(Near(*c, s.r, s.g, s.b)) << int(c->r) << " " << int(c->g) << " " << int(c->b);
  }
  // Hidden, the figure is drawn in the hidden look: no longer its own orange.
  const auto ghost = PixelAt(*hidden, spots[0].x, spots[0].y);
  ASSERT_TRUE(ghost);
  EXPECT_FALSE(Near(*ghost, spots[0].r, spots[0].g, spots[0].b)) << int(ghost->r) << " " << int(ghost->g) << " " << int(ghost->b);
}

}  // namespace

/*
 * Exercises DesktopBridge at two levels: its static Zip and Unzip directly, on archives built in a
 * temporary folder, and the rest through PlatformUtil with the bridge installed. A test of the
 * second kind calls Install first and fetches the PlatformUtil instance afterwards, because SetUp
 * has just reset that singleton. Outcomes are read from return values or a JavaException, from the
 * files left under root, and from the captured log. Answers that travel as messages arrive once
 * the engine has stepped a frame.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>

#include "foundation/platform_util.h"
#include "platform/android/desktop_bridge.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "tests/support/temp_files.h"

namespace fs = std::filesystem;
using namespace vd::android;
using ZV::Util::Platform::BatteryState;
using ZV::Util::Platform::PlatformUtil;
using vd::testing::Put;
using vd::testing::Slurp;

namespace {

// One archive member to write. A name ending in '/' makes a folder and its data is ignored; with
// link set, data is the target of a symbolic link.
struct Entry {
  std::string name;
  std::string data;
  bool link = false;
};

// Writes an archive with exactly these entry names (libzip keeps them as given), stored
// uncompressed so tests can find and damage the bytes.
void MakeZip(const fs::path& path, const std::vector<Entry>& entries) {
  int err = 0;
  // ZIP_TRUNCATE matters because tests reuse one file name in a loop: without it the entries of
  // the previous case would still be in the archive.
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr);
  for (auto& e : entries) {
    zip_int64_t i;
    if (!e.name.empty() && e.name.back() == '/') {
      i = zip_dir_add(za, e.name.c_str(), 0);
    } else {
      // libzip does not copy this buffer and reads it as late as zip_close, so entries must stay
      // alive until then. The final 0 leaves the memory with the string.
      zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
      i = zip_file_add(za, e.name.c_str(), src, ZIP_FL_OVERWRITE);
      zip_set_file_compression(za, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
    }
    ASSERT_GE(i, 0) << e.name;
    // For a Unix entry the file mode sits in the upper 16 bits of the external attributes, hence
    // the shift.
    if (e.link)
      zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
  }
  ASSERT_EQ(zip_close(za), 0);
}

class DesktopBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = vd::testing::FreshTempDir("desktop");
    vd::Engine::Reset();
    PlatformUtil::ResetForTests();
  }
  void TearDown() override {
    // The bridge is still installed here: scoped is a member and is destroyed after TearDown.
    PlatformUtil::ResetForTests();
    fs::remove_all(root);
  }
  // The fixture keeps the ScopedBridge, so the bridge stays installed after this returns. Options
  // are the power supply folder and the function that launches a command, in that order.
  std::shared_ptr<DesktopBridge> Install(DesktopBridge::Options o = {}) {
    auto b = std::make_shared<DesktopBridge>(std::move(o));
    scoped = std::make_unique<ScopedBridge>(b);
    return b;
  }
  size_t Errors() const { return log->Texts(vd::LogLevel::Error).size(); }
  // Lists folders as well as files, sorted because directory iteration has no fixed order. A
  // missing folder gives the same empty list as an empty one.
  std::vector<std::string> Tree(const fs::path& p) const {
    std::vector<std::string> out;
    if (!fs::exists(p)) return out;
    for (auto& e : fs::recursive_directory_iterator(p)) out.push_back(fs::relative(e.path(), p).generic_string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path root;
  vd::ScopedLogCapture log;
  std::unique_ptr<ScopedBridge> scoped;
};

}  // namespace

TEST_F(DesktopBridgeTest, UnzipRefusesEntriesOutsideTheTargetAndWritesNothing) {
  // The first five names lead out of the target: a/../../evil.txt, for one, steps into a and then
  // two levels up, ending beside the target. The link has a harmless name and must be refused for
  // its type.
  struct Case {
    const char* name;
    Entry bad;
  } cases[] = {
      {"parent", {"../evil.txt", "x"}},
      {"nested parent", {"a/../../evil.txt", "x"}},
      {"absolute", {"/tmp/evil.txt", "x"}},
      {"backslash parent", {"..\\evil.txt", "x"}},
      {"drive", {"C:/evil.txt", "x"}},
      {"link", {"inside/link", "/etc/passwd", true}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    log->Clear();
    fs::path zip = root / "bad.zip";
    fs::path target = root / "out";
    // Clears what an earlier case could have left, so that the empty tree below speaks for this
    // case alone.
    fs::remove_all(target);
    // The good entry comes first: nothing at all may be written when a later entry is refused.
    MakeZip(zip, {{"good.txt", "fine"}, c.bad});
    EXPECT_FALSE(DesktopBridge::Unzip(zip.string(), target.string(), ""));
    EXPECT_EQ(Errors(), 1u);
    EXPECT_EQ(Tree(target), std::vector<std::string>{});
    // With root/out as target, this is where ../evil.txt and a/../../evil.txt would land.
    EXPECT_FALSE(fs::exists(root / "evil.txt"));
  }
}

TEST_F(DesktopBridgeTest, UnzipOfCorruptArchivesFailsAndKeepsWhatWasThere) {
  fs::path target = root / "out";
  // Same name as the archived entry, so an extraction that wrote over the file before checking the
  // data would lose the old content.
  Put(target / "data.txt", "old content");
  const std::string payload = "PAYLOAD-0123456789-PAYLOAD";
  fs::path good = root / "good.zip";
  MakeZip(good, {{"data.txt", payload}});
  std::string bytes = Slurp(good);

  std::string damaged = bytes;
  // The search finds the text because MakeZip stores data uncompressed. The first digit changes
  // from 0x30 to 0x10, and the length stays the same.
  damaged[damaged.find("0123456789")] ^= 0x20;  // CRC no longer matches
  // A zip keeps its directory at the end, which the truncated copy has lost. The copy with the bad
  // crc has a sound directory and shows its damage when the data is read.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"garbage", "this is not a zip archive at all"},
      {"truncated", bytes.substr(0, bytes.size() / 2)},
      {"bad crc", damaged},
      {"empty file", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    log->Clear();
    fs::path zip = root / "corrupt.zip";
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // Unzip opens it.
    std::ofstream(zip, std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_FALSE(DesktopBridge::Unzip(zip.string(), target.string(), ""));
    EXPECT_EQ(Errors(), 1u);
    EXPECT_EQ(Slurp(target / "data.txt"), "old content");
    EXPECT_EQ(Tree(target), std::vector<std::string>{"data.txt"});
  }
  EXPECT_FALSE(DesktopBridge::Unzip((root / "missing.zip").string(), target.string(), ""));
}

TEST_F(DesktopBridgeTest, ZipAndUnzipRoundTripWithFilter) {
  Put(root / "src/a.txt", "A");
  Put(root / "src/sub/b.txt", "B");
  fs::create_directories(root / "src/empty");
  ASSERT_TRUE(DesktopBridge::Zip((root / "src").string(), (root / "pack.zip").string()));
  ASSERT_TRUE(DesktopBridge::Unzip((root / "pack.zip").string(), (root / "all").string(), ""));
  // The source folder's own name becomes the top level, and the empty folder needs an entry of its
  // own to survive the trip.
  EXPECT_EQ(Tree(root / "all"), (std::vector<std::string>{"src", "src/a.txt", "src/empty", "src/sub", "src/sub/b.txt"}));
  EXPECT_EQ(Slurp(root / "all/src/sub/b.txt"), "B");
  // The last argument filters by entry name: src/sub/ leaves out a.txt and the empty folder, while
  // "" takes everything.
  ASSERT_TRUE(DesktopBridge::Unzip((root / "pack.zip").string(), (root / "some").string(), "src/sub/"));
  EXPECT_EQ(Tree(root / "some"), (std::vector<std::string>{"src", "src/sub", "src/sub/b.txt"}));
  // A single file, and a source that is not there.
  ASSERT_TRUE(DesktopBridge::Zip((root / "src/a.txt").string(), (root / "one.zip").string()));
  ASSERT_TRUE(DesktopBridge::Unzip((root / "one.zip").string(), (root / "one").string(), ""));
  // A single file is archived under its bare name, without the src folder.
  EXPECT_EQ(Slurp(root / "one/a.txt"), "A");
  EXPECT_FALSE(DesktopBridge::Zip((root / "nothing").string(), (root / "n.zip").string()));
  EXPECT_FALSE(fs::exists(root / "n.zip"));
  EXPECT_EQ(Tree(root / "all").size(), 5u);
}

TEST_F(DesktopBridgeTest, FileCallsThroughThePlatformService) {
  Install();
  vd::Application::SetFolders((root / "streaming").string(), (root / "persist").string(), (root / "cache").string());
  Put(root / "streaming/conf/a.json", "{}");
  Put(root / "secret", "s");
  auto* pu = PlatformUtil::Instance();
  EXPECT_TRUE(pu->CopyFileFromStreamingAssets("conf/a.json", (root / "copy/a.json").string()));
  EXPECT_EQ(Slurp(root / "copy/a.json"), "{}");
  // The file ../secret does exist, in root, so the exception comes from leaving the streaming
  // folder and not from a missing source.
  EXPECT_THROW(pu->CopyFileFromStreamingAssets("../secret", (root / "copy/s").string()), JavaException);
  EXPECT_FALSE(fs::exists(root / "copy/s"));
  EXPECT_FALSE(pu->CopyFile((root / "missing").string(), (root / "copy/m").string()));
  EXPECT_TRUE(pu->ZipFile((root / "copy").string(), (root / "c.zip").string()));
  EXPECT_TRUE(pu->UnzipFile((root / "c.zip").string(), (root / "u").string(), ""));
  EXPECT_EQ(Slurp(root / "u/copy/a.json"), "{}");
}

TEST_F(DesktopBridgeTest, PermissionsAreGrantedThroughTheMessagePath) {
  Install();
  auto* pu = PlatformUtil::Instance();
  std::vector<bool> got;
  pu->AndroidGrantPermission("android.permission.CAMERA", [&](bool g) { got.push_back(g); });
  EXPECT_TRUE(got.empty());  // the answer comes as a message, in the next frame
  vd::Engine::Get().StepFrame(1.0f / 60);
  EXPECT_EQ(got, std::vector<bool>{true});
}

TEST_F(DesktopBridgeTest, BrightnessIsNotAvailableAndSaidOnce) {
  Install();
  auto* pu = PlatformUtil::Instance();
  EXPECT_EQ(pu->GetSystemBrightness(), 0.0f);
  EXPECT_EQ(pu->GetSystemBrightness(), 0.0f);
  EXPECT_FALSE(pu->AndroidCheckSystemWritePermission(true));
  pu->SetScreenBrightness(0.5f);
  pu->SetScreenBrightness(0.7f);
  EXPECT_EQ(log->Count("screen_brightness\" is not available"), 1u);
  // Three calls need this permission, the direct check and both SetScreenBrightness calls, yet the
  // notice is logged once.
  EXPECT_EQ(log->Count("permission to change system settings is never held"), 1u);
  EXPECT_EQ(log->Count("cannot be written"), 0u);  // never tried without the permission
}

TEST_F(DesktopBridgeTest, BatteryFromPowerSupplyFolder) {
  // Laid out like Linux's /sys/class/power_supply, one folder per supply with newline-ended
  // values. The AC entry has to be passed over because of its type.
  fs::path ps = root / "power";
  Put(ps / "AC/type", "Mains\n");
  Put(ps / "BAT0/type", "Battery\n");
  Put(ps / "BAT0/capacity", "42\n");
  Put(ps / "BAT0/status", "Charging\n");
  Install({ps.string(), nullptr});
  auto* pu = PlatformUtil::Instance();
  EXPECT_EQ(pu->GetBatteryLevel(), 42.0f);
  EXPECT_EQ(pu->GetBatteryState(), BatteryState::Charging);
  // Rewritten under the installed bridge: level and state are read afresh at each query.
  Put(ps / "BAT0/status", "Full\n");
  Put(ps / "BAT0/capacity", "junk\n");
  EXPECT_EQ(pu->GetBatteryLevel(), 50.0f);  // no usable figure
  EXPECT_EQ(pu->GetBatteryState(), BatteryState::Full);

  PlatformUtil::ResetForTests();
  // Leaves the AC supply alone in the folder. No battery gives -1, unlike the 50 for a battery
  // whose capacity cannot be read.
  fs::remove_all(ps / "BAT0");
  Install({ps.string(), nullptr});
  pu = PlatformUtil::Instance();
  EXPECT_EQ(pu->GetBatteryLevel(), -1.0f);
  EXPECT_EQ(pu->GetBatteryState(), BatteryState::None);
  EXPECT_EQ(log->Count("no battery found"), 1u);
}

TEST_F(DesktopBridgeTest, LinksOpenOnlyForWebSchemesWithoutAShell) {
  std::vector<std::vector<std::string>> launched;
  // The launcher records the argument list and starts nothing.
  Install({"/nonexistent", [&](const std::vector<std::string>& argv) {
             launched.push_back(argv);
             return true;
           }});
  auto* pu = PlatformUtil::Instance();
  // The characters ; & and $( ) mean something to a shell, so the link must arrive as one
  // unchanged argument.
  EXPECT_TRUE(pu->OneKeyJoinQQGroup("https://qm.qq.com/cgi-bin/qm/qr?k=a;b&c=$(id)"));
  EXPECT_TRUE(pu->OneKeyJoinQQGroup("HTTP://example.com/"));
  // Besides foreign schemes, this covers a text that a command would read as an option and an http
  // link with a single slash.
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "mqqapi://card/show_pslcard", "-h", "http:/x"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(pu->OneKeyJoinQQGroup(bad), JavaException);
  }
  ASSERT_EQ(launched.size(), 2u);
  EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", "https://qm.qq.com/cgi-bin/qm/qr?k=a;b&c=$(id)"}));
  EXPECT_EQ(log->Count("refused to open a link"), 5u);
}

TEST_F(DesktopBridgeTest, DeviceFactsLogLinesAndPickers) {
  Install({"/nonexistent", [](const std::vector<std::string>&) { return true; }});
  auto* pu = PlatformUtil::Instance();
  EXPECT_FALSE(pu->AndroidGetDeviceName().empty());
  EXPECT_FALSE(pu->AndroidGetDeviceVersion().empty());
  EXPECT_EQ(pu->GetStatusBarHeight(), 0);
  pu->CopyToClipboard("invite code 42");
  pu->MakeToast("saved!");
  pu->Share("Title", "Body", "/tmp/shot.png");
  EXPECT_TRUE(log->Contains("[DesktopBridge] clipboard: invite code 42"));
  EXPECT_TRUE(log->Contains("[DesktopBridge] toast: saved!"));
  EXPECT_TRUE(log->Contains("[DesktopBridge] share (image/*) SUBJECT=Title TEXT=Body STREAM=content://"));
  pu->Vibrate();
  pu->Vibrate();
  EXPECT_EQ(log->Count("vibration is not available"), 1u);

  std::vector<int64_t> dates;
  // The desktop picker answers with the proposed date itself; the extra frames show that the
  // answer is not repeated.
  pu->DatePick([&](int64_t d) { dates.push_back(d); }, 20240101);
  for (int i = 0; i < 3; ++i) vd::Engine::Get().StepFrame(1.0f / 60);
  EXPECT_EQ(dates, std::vector<int64_t>{20240101});
  EXPECT_EQ(Errors(), 0u);
}

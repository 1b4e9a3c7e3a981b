/*
 * Exercises the static settings record that GameConfig reads from Configuration.json under the
 * resource root. The fixture points that root at a scratch directory, a test writes a JSON text
 * there, and the getters are then compared with the expected texts. The loaded record is static
 * and outlives a single test, so the order matters: the first test needs a program in which
 * nothing is loaded, and the later ones call Load themselves to replace what an earlier test left
 * behind.
 */
#include "foundation/game_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/core/log.h"
#include "platform/core/resources.h"

namespace {

namespace fs = std::filesystem;
using ZV::Conf::GameConfig;
using Text = GameConfig::Text;
// Marks a setting with no value at all, which the tables below keep apart from a setting that
// holds an empty text.
constexpr std::nullopt_t unset = std::nullopt;

class GameConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps two test programs running at the same time from overwriting
    // each other's file.
    root_ = fs::path(VD_BINARY_DIR) / "tests" / ("game_config_" + std::to_string(::getpid()));
    fs::create_directories(root_);
    vd::Resources::SetRoot(root_.string());
    // A fixed version makes the replacement for a missing or empty gitVersion predictable; the
    // table below expects exactly this text.
    GameConfig::SetApplicationVersionSource([] { return std::string("3.2.1"); });
  }
  // Clears the root and the directory but not the loaded record, which stays in GameConfig for the
  // next test.
  void TearDown() override {
    vd::Resources::SetRoot("");
    fs::remove_all(root_);
  }
  // The temporary stream is closed at the end of its statement, so the whole text is in the file
  // before a following Load opens it. Binary mode keeps the bytes unchanged, which the comparison
  // with GetConfigContent relies on.
  void Write(const std::string& text) {
    fs::remove(root_ / "Configuration.json");
    std::ofstream(root_ / "Configuration.json", std::ios::binary) << text;
  }
  void Remove() { fs::remove(root_ / "Configuration.json"); }
  fs::path root_;
};

// Runs first in this program: nothing has loaded the configuration yet.
TEST_F(GameConfigTest, FirstGetterLoads) {
  Write(R"({"CHANNEL":"google","UploadURL":"https://up.example","DownloadURL":"https://dl.example"})");
  // Asking for the current record must not load it; the getter on the next line does.
  EXPECT_EQ(GameConfig::Current(), nullptr);
  EXPECT_EQ(GameConfig::ChannelName(), Text("google"));
  EXPECT_NE(GameConfig::Current(), nullptr);
  EXPECT_EQ(GameConfig::UploadURL(), Text("https://up.example"));
  EXPECT_EQ(GameConfig::DownloadURL(), Text("https://dl.example"));
}

TEST_F(GameConfigTest, ReplacementsForMissingNullAndEmpty) {
  // Static getters fit a plain function pointer, so one table can cover many settings. The wanted
  // value can be a literal or unset, as Text is built from either.
  struct Case {
    const char* json;
    Text (*getter)();
    Text want;
  };
  const Case cases[] = {
      {"{}", &GameConfig::GitVersion, "3.2.1"},
      {"{}", &GameConfig::ChannelName, "No Channel"},
      {R"({"CHANNEL":""})", &GameConfig::ChannelName, "No Channel"},
      {R"({"CHANNEL":null})", &GameConfig::ChannelName, "No Channel"},
      {"{}", &GameConfig::UpdateURL, ""},
      {"{}", &GameConfig::AppMarket, ""},
      {"{}", &GameConfig::ServerUrl, "No ServerUrl"},
      {"{}", &GameConfig::Domain, "No Domain"},
      {"{}", &GameConfig::AppChannel, ""},
      {"{}", &GameConfig::CustomData, ""},
      {R"({"gitVersion":""})", &GameConfig::GitVersion, "3.2.1"},
      // Without a replacement: unset when missing or null, empty when empty.
      {"{}", &GameConfig::UploadURL, unset},
      {R"({"UploadURL":null})", &GameConfig::UploadURL, unset},
      {R"({"UploadURL":""})", &GameConfig::UploadURL, ""},
      {"{}", &GameConfig::DownloadURL, unset},
      {"{}", &GameConfig::OperationURL, unset},
      {"{}", &GameConfig::ProxyURL, unset},
      {"{}", &GameConfig::UpdateFallbackURL, unset},
      // Exact keys, values as given, non-texts as their JSON text.
      {R"({"channel":"x"})", &GameConfig::ChannelName, "No Channel"},
      {R"({"ServerUrl":"s","Domain":"d","HotUpdate":"h","HotUpdateFallback":"f"})", &GameConfig::UpdateFallbackURL, "f"},
      {R"({"OperationURL":"o","ProxyURL":"p","AppMarket":"m","AppChannel":"c"})", &GameConfig::ProxyURL, "p"},
      {R"({"CustomData":"{\"a\":1}"})", &GameConfig::CustomData, R"({"a":1})"},
      {R"({"CHANNEL":12})", &GameConfig::ChannelName, "12"},
      {R"({"AppMarket":true})", &GameConfig::AppMarket, "true"},
      {R"({"Domain":{"a":[1]}})", &GameConfig::Domain, R"({"a":[1]})"},
  };
  for (const Case& c : cases) {
    Write(c.json);
    // An explicit Load is needed for each row, since a getter alone would go on answering from the
    // previous row's record.
    GameConfig::Load();
    EXPECT_EQ(c.getter(), c.want) << c.json;
    // The content is kept as the raw text of the file, even where the getter has put in a
    // replacement or converted a number.
    EXPECT_EQ(GameConfig::GetConfigContent(), Text(c.json));
  }
}

TEST_F(GameConfigTest, FailedLoadsLeaveEverySettingUnset) {
  struct Case {
    bool present;
    std::string text;
    const char* line;
  };
  // Nested 100000 levels deep, far past the 64 that the expected message allows. One row has a
  // good CHANNEL in front of the deep value, and that setting must stay unset as well.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const Case cases[] = {
      {false, "", "[GameConfig] Failed to load game config file!"},
      {true, "{\"CHANNEL\": ", "[GameConfig] Failed to parse game config file!"},
      {true, "not json", "[GameConfig] Failed to parse game config file!"},
      {true, "[\"CHANNEL\"]", "[GameConfig] Game config file is not a JSON object!"},
      {true, "\"text\"", "[GameConfig] Game config file is not a JSON object!"},
      {true, R"({"CHANNEL":"a","Domain":)" + deep + "}",
       "[GameConfig] game config file is nested deeper than 64 levels, refused"},
      {true, R"({"CHANNEL":)" + deep + "}", "[GameConfig] game config file is nested deeper than 64 levels, refused"},
  };
  for (const Case& c : cases) {
    if (c.present) Write(c.text);
    else Remove();
    // Opened inside the loop, so the lines of one row are not counted for the next.
    vd::ScopedLogCapture log;
    EXPECT_NO_THROW(GameConfig::Load());
    for (auto getter : {&GameConfig::ChannelName, &GameConfig::GitVersion, &GameConfig::ServerUrl,
                        &GameConfig::GetConfigContent, &GameConfig::UploadURL}) {
      EXPECT_EQ(getter(), unset) << c.text.substr(0, 40);
    }
    // The getters above run while the log is still captured, so a getter that tried to load again
    // would add a second line and break the comparison.
    EXPECT_EQ(log->Texts(vd::LogLevel::Error), std::vector<std::string>{c.line}) << c.text.substr(0, 40);  // once, no retry
  }
}

TEST_F(GameConfigTest, LoadAgainReplacesTheRecord) {
  Write(R"({"CHANNEL":"a"})");
  GameConfig::Load();
  // Keeping the old record lets the next check show that Load makes a new one even when the file
  // has not changed.
  auto old = GameConfig::Current();
  GameConfig::Load();
  EXPECT_NE(GameConfig::Current(), old);
  EXPECT_EQ(GameConfig::ChannelName(), Text("a"));
  Write(R"({"CHANNEL":"b"})");
  GameConfig::ChannelName();  // CheckLoad: already loaded, no re-read
  EXPECT_EQ(GameConfig::ChannelName(), Text("a"));
  GameConfig::Load();
  EXPECT_EQ(GameConfig::ChannelName(), Text("b"));
  EXPECT_EQ(old->channelName, Text("a"));  // the kept record keeps its values
}

}  // namespace

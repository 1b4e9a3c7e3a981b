// The content updater end to end against the loopback update server and download hosts.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>

#include "content/network_util.h"
#include "foundation/game_config.h"
#include "platform/core/log.h"
#include "platform/core/resources.h"
#include "platform/web/web_request.h"
#include "tests/content/hotupdate/hotupdate_support.h"

namespace {

// Every flush to the disk of this program, by the path of the flushed file or folder, while a test
// keeps a journal: what was on the disk before what.
std::mutex flushMutex;
// Null while no test keeps a journal. Otherwise it points into the entries of the living
// FlushJournal, which owns them. Read and change it only under flushMutex, since a flush can come
// from a thread other than the test's.
std::vector<std::string>* flushJournal = nullptr;

}  // namespace

// A function of this name in the program itself is found before the C library's, so calls that are
// bound at link or load time land here. It notes the path and then does the real flush, so the
// callers still get the durability and the result they asked for.
extern "C" int fsync(int fd) {
  {
    // The inner braces end the lock before the system call, so a slow disk flush on one thread
    // does not hold up the others or the journal's reader.
    std::lock_guard lock(flushMutex);
    if (flushJournal) {
      char target[4096];
      // The kernel keeps a link per open descriptor here that leads to the file's current absolute
      // path. A file renamed before its flush therefore shows up under its new name, and symbolic
      // links in the folder are already resolved.
      const std::string link = "/proc/self/fd/" + std::to_string(fd);
      // readlink writes no terminating zero, so the string is built from the returned length. A
      // failure returns -1 and is noted as "?", which keeps the flush's place in the order.
      ssize_t n = ::readlink(link.c_str(), target, sizeof target);
      flushJournal->push_back(n > 0 ? std::string(target, static_cast<size_t>(n)) : "?");
    }
  }
  // The raw system call is needed because a plain fsync here would call this very function again
  // without end.
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace hotupdate {
namespace {

using ZV::ZVGameUpdater;

// Records the flushes made during its lifetime. Keep one at a time: the constructor overwrites the
// global pointer and the destructor sets it to null without restoring an earlier journal.
class FlushJournal {
 public:
  FlushJournal() {
    std::lock_guard lock(flushMutex);
    flushJournal = &entries_;
  }
  // Taking the lock makes a flush that is just being noted on another thread finish its push_back
  // before entries_ is destroyed; later flushes see null and note nothing.
  ~FlushJournal() {
    std::lock_guard lock(flushMutex);
    flushJournal = nullptr;
  }
  // Returns a copy made under the lock, so the caller can search it while further flushes are
  // still being appended.
  std::vector<std::string> Entries() {
    std::lock_guard lock(flushMutex);
    return entries_;
  }

 private:
  std::vector<std::string> entries_;
};

// What the client has on the disk before the update. The built-in v1 content is present in all
// three cases; the other two add an installed version on top of it.
enum class Local { BuiltinOnly, InstalledV1, InstalledV2 };
// What must be the installed manifest afterwards. Builtin means the updater's built-in manifest
// object is in use and no file was written; Nothing means that no manifest is installed in memory
// at all, even if v1 lies on the disk.
enum class Expect { ServerV2, InstalledV1, Builtin, Nothing };

// The server and the five contents are built once for the suite and shared through static members,
// while the handler, the sink and the client's state are renewed per test. A test that changes the
// server's state must therefore set it itself before it runs and not count on what the last one
// left.
class GameUpdaterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ClientFolders();
    // Three hosts: 0 answers the update request and usually the downloads, 1 serves as the
    // fallback, and 2 stands in replies as a third address.
    server_ = new UpdateServer(3);
    builtinV1_ = new Content(BuildContent("up_b1", 1, "1.0.0001", "Streaming"));
    installedV1_ = new Content(BuildContent("up_i1", 1, "1.0.0001", "Persistent"));
    serverV2_ = new Content(Publish(BuildContent("up_v2", 2, "1.0.0002", "Persistent"), server_->root(), "cdn/v2"));
    // The versions "9" and "10" are chosen for their order as text: '9' is greater than '1', so
    // "9" sorts after "10" although the number is smaller.
    builtinV9_ = new Content(BuildContent("up_b9", 1, "9", "Streaming"));
    serverV10_ = new Content(Publish(BuildContent("up_v10", 2, "10", "Persistent"), server_->root(), "cdn/v10"));
    fixture::WriteText(server_->root() + "/cdn/v2/junk.dat", "this is no manifest");
    {
      // v2 and one more record that is a.bundle under the manifest's own name. The writer refuses
      // that name, so it goes into the image by hand over a placeholder of the same length.
      auto m = BundleManifest::CreateFromFile(serverV2_->ManifestPath());
      // The extra record takes its download name, checksums, size and location from a.bundle, so
      // the name is the one thing about it that can be refused.
      auto a = m->GetBundleData("a.bundle");
      m->SetBundleData(std::make_shared<BundleData>("ZundleManifest.dat", a->NameForDownload(), a->AssetsCRC(), a->FileCRC(),
                                                    a->FileSize(), a->Location(), std::vector<std::string>{}));
      auto image = BundleManifest::Serialize(*m, nullptr);
      ASSERT_TRUE(image);
      std::string text(image->begin(), image->end());
      // Turns the leading Z into B, giving "BundleManifest.dat" with the same 18 characters, so no
      // other byte of the image moves. If the placeholder were not in the image, find would give
      // npos and replace would throw instead of publishing an unchanged manifest.
      text.replace(text.find("ZundleManifest.dat"), 1, "B");
      fixture::WriteText(server_->root() + "/cdn/v2/owns_manifest.dat", text);
    }
  }
  static void TearDownTestSuite() {
    for (Content* c : {builtinV1_, installedV1_, serverV2_, builtinV9_, serverV10_}) delete c;
    delete server_;
  }

  // Resets the client before the test as well as after it, so leftovers of an earlier run do not
  // count. The loaded game configuration supplies the channel name that the request form test
  // compares with.
  void SetUp() override {
    ResetClient();
    vd::Resources::SetRoot(VD_SOURCE_DIR "/demo/content/Resources");
    ZV::Conf::GameConfig::Load();
    savedStall_ = ZV::Bundle::BundleDownloader::StallTimeout;
    // StallTimeout is a static shared by the whole program, so the old value is kept and put back
    // in TearDown. The short value lets the "bundle stalls" scenario reach its error well within
    // the time limit of RunUpdate.
    ZV::Bundle::BundleDownloader::StallTimeout = std::chrono::milliseconds(400);
    server_->ClearRequests();
  }
  void TearDown() override {
    ZV::Bundle::BundleDownloader::StallTimeout = savedStall_;
    // The HTTPS test points this at its own CA. Clearing it here also covers a test that left
    // early through a failed ASSERT.
    vd::web::Settings::caFile.clear();
    ResetClient();
  }

  static std::string UpdateURL() { return server_->Host(0) + "/update"; }
  // The smallest reply that leads to a download: one address and no host list, so there is no
  // second host to fall back on.
  static json StandardReply() { return {{"data", {{"download_url", server_->Host(0) + "/cdn/v2"}}}}; }

  // Call it after ResetClient: BuiltinOnly installs nothing but removes nothing either.
  // InstalledV2 takes the very content the server publishes, so the client then starts with
  // nothing to update.
  static void PrepareLocal(Local local) {
    SetBuiltin(*builtinV1_);
    if (local == Local::InstalledV1) SetInstalled(*installedV1_);
    if (local == Local::InstalledV2) SetInstalled(*serverV2_);
  }

  // The updater with a recording handler and analytics sink, ready to begin.
  ZVGameUpdater* MakeUpdater(bool online) {
    // The updater is a singleton, so each setting below replaces what the previous test or
    // scenario left in it. Whatever should differ, such as another address, must be set after this
    // call.
    ZVGameUpdater* u = ZVGameUpdater::Instance();
    handler_ = std::make_unique<RecordingHandler>(u);
    sink_ = std::make_shared<StepSink>();
    ZV::EventLogger::GameEventLoggerManager::Instance()->RegisterEventLogger(sink_);
    // The updater gets a raw pointer while the fixture keeps the ownership. The handler must stay
    // alive as long as an update can still report, which is until the next MakeUpdater or the end
    // of the test.
    u->SetUpdateHandler(handler_.get());
    u->SetIsOnlineGame(online);
    u->SetResourceID("16");
    u->SetUpdateURL(UpdateURL());
    return u;
  }

  // Runs the update until it ends; false when it did not end in time.
  static bool RunUpdate(ZVGameUpdater* u, float dt = 0.02f) {
    // The check right after the call demands that BeginUpdate leaves the update running, even when
    // there is no address to ask; without it, a run that never started would look like one that
    // ended at once. dt is the time each frame advances, and 30 seconds bound the whole run.
    u->BeginUpdate();
    EXPECT_TRUE(u->IsUpdating());
    return RunFrames([&] { return !u->IsUpdating(); }, dt, std::chrono::seconds(30));
  }

  static void ExpectDownloadFolderEmpty() {
    // The iterator throws when the folder does not exist, so a missing download folder fails the
    // test as well; it has to be there and be empty.
    for (const auto& entry : fs::directory_iterator(BundleConstants::BundleDownloadPath()))
      ADD_FAILURE() << "left in the download folder: " << entry.path();
  }

  // The paths of the bundle downloads in the order the server got them. Repeated tries count one
  // by one, so a single failed bundle turns 4 into 5.
  std::vector<std::string> BundleRequests() const {
    std::vector<std::string> out;
    for (const auto& p : server_->Gets(".bundle")) out.push_back(p);
    return out;
  }

  static UpdateServer* server_;
  static Content *builtinV1_, *installedV1_, *serverV2_, *builtinV9_, *serverV10_;
  std::unique_ptr<RecordingHandler> handler_;
  std::shared_ptr<StepSink> sink_;
  std::chrono::milliseconds savedStall_{};
};

UpdateServer* GameUpdaterTest::server_ = nullptr;
Content* GameUpdaterTest::builtinV1_ = nullptr;
Content* GameUpdaterTest::installedV1_ = nullptr;
Content* GameUpdaterTest::serverV2_ = nullptr;
Content* GameUpdaterTest::builtinV9_ = nullptr;
Content* GameUpdaterTest::serverV10_ = nullptr;

// The reports of a plain update from v1 to v2. The four bundles are a, c, d and f; b and e are the
// same in both versions and are not fetched.
const std::vector<std::string> kDownloadAll = {"BeginDownload:4", "FinishDownload", "Finish"};
// The steps of a full update. A run that finds nothing to download logs 2, 3, 9, and a second
// download round adds another 6, 7, 8 before the 9.
const std::vector<int> kStepsAll = {2, 3, 6, 7, 8, 9};

// Puts the reports of a failed first attempt in front of those of the good one.
// With({"UpdateError:2"}, kDownloadAll) gives UpdateError:2, BeginDownload:4, FinishDownload,
// Finish.
std::vector<std::string> With(std::vector<std::string> before, const std::vector<std::string>& rest) {
  before.insert(before.end(), rest.begin(), rest.end());
  return before;
}
// The same for the analytics steps: With({2, 4}, kStepsAll) gives 2, 4, 2, 3, 6, 7, 8, 9, an
// attempt that broke off after 4 and then a full one from the start.
std::vector<int> With(std::vector<int> before, const std::vector<int>& rest) {
  before.insert(before.end(), rest.begin(), rest.end());
  return before;
}

// Runs a table of updates through one loop. The defaults of Scenario describe a good online update
// from the installed v1 to the server's v2, so an entry states just what departs from that, and
// changing a default changes every entry that leaves it out.
TEST_F(GameUpdaterTest, Scenarios) {
  struct Scenario {
    const char* name;
    Local local = Local::InstalledV1;
    bool online = true;
    // A function and not a value, because it needs the server's address and is called anew when
    // its scenario starts.
    std::function<json()> reply = StandardReply;
    json faults = json::array();
    // Runs after MakeUpdater and after the server's state is set, so it can override either, for
    // example with another update address.
    std::function<void()> prepare;                      // after the folders are set
    // Takes away the cause of the failure so that the next attempt succeeds. It may stay empty:
    // after a report the run goes on anyway, as the scenario with five 500 answers shows, where
    // the faults simply run out.
    std::function<void(const std::string&)> fix;        // at every error report
    std::function<void()> afterDownload;                // when the download is done, before the move
    std::vector<std::string> events = kDownloadAll;     // the reports, progress left out
    std::vector<int> steps = kStepsAll;                 // analytics steps
    Expect expect = Expect::ServerV2;
    // False just for the first update over the built-in content, where the written manifest is not
    // compared byte for byte with the server's file.
    bool exactFile = true;                              // the written manifest equals the server's file
    // Counts requests, not bundles: four bundles with one failed try make 5, and four bundles that
    // each fail once on the first host make 8.
    size_t bundleGets = 4;
    // Extra checks of what the server was asked, run after the common ones.
    std::function<void(const UpdateServer&)> check;
  };
  // Publishes the standard reply again without faults. Scenarios with a bad reply use it as their
  // fix, so the attempt after the report gets a good one.
  auto goodState = [] { server_->SetState(server_->State(StandardReply())); };
  auto liveURL = [](const std::string&) { ZVGameUpdater::Instance()->SetUpdateURL(UpdateURL()); };
  // Nobody listens on this port, so the connection is refused at once and no timeout has to pass.
  const std::string closedURL = "http://127.0.0.1:" + std::to_string(vd::web::test::ClosedPort()) + "/update";
  const json twoHosts = {{"data",
                          {{"download_url", server_->Host(0) + "/cdn/v2"},
                           {"cdn_list", {server_->Host(0) + "/", server_->Host(1)}},
                           {"download_path", "cdn/v2"}}}};

  // Designated initializers must follow the order in which Scenario declares its fields, or the
  // table does not compile. A new field has to be placed with that in mind.
  Scenario scenarios[] = {
      {.name = "up to date", .local = Local::InstalledV2, .events = {"Finish"}, .steps = {2, 3, 9}, .bundleGets = 0},
      {.name = "changed bundles, one of unchanged size, over an installed version"},
      {.name = "first update over the built-in content", .local = Local::BuiltinOnly, .exactFile = false},
      {.name = "server command",
       .reply = [] { json r = StandardReply(); r["data"]["force_code"] = "reload"; return r; },
       .events = With({"Command:reload"}, kDownloadAll)},
      {.name = "forced update",
       .reply = [] { return json{{"data", {{"force_url", "https://store.example/app"}, {"force_content", "new app"}}}}; },
       .events = {"ForceUpdate:https://store.example/app|new app"},
       .steps = {2, 3, 5},
       .expect = Expect::Nothing,
       .bundleGets = 0},
      {.name = "application update offline",
       .online = false,
       .reply = [] { return json{{"data", {{"force_url", "https://store.example/app"}}}}; },
       .events = {"AppUpdate:https://store.example/app|", "Finish"},
       .steps = {2, 3, 5, 9},
       .expect = Expect::InstalledV1,
       .bundleGets = 0},
      {.name = "no download address",
       .reply = [] { return json{{"data", {{"cdn_list", {server_->Host(1)}}}}}; },
       .events = {"Finish"},
       .steps = {2, 3, 9},
       .expect = Expect::InstalledV1,
       .bundleGets = 0},
      {.name = "two hosts, the first answers 404",
       .reply = [twoHosts] { return twoHosts; },
       .faults = json::array({Fault("404", "/", -1, 0)}),
       .bundleGets = 8,
       .check =
           [](const UpdateServer& s) {
             // "port" is the index of the host in the update server, 0 or 1, not a TCP port
             // number.
             std::vector<int> ports;
             for (const auto& r : s.Requests())
               if (r["path"].get<std::string>().ends_with("BundleManifest.dat")) ports.push_back(r["port"]);
             EXPECT_EQ(ports, (std::vector<int>{0, 0, 0, 0, 0, 1}));  // five tries, then one on the fallback
             // Eight bundle requests are expected in this scenario. Four of them must have reached
             // the second host, which leaves one failed request per bundle before it: unlike the
             // manifest, a bundle does not use up five tries on the first host.
             size_t onSecond = 0;
             for (const auto& r : s.Requests())
               if (r["port"] == 1 && r["path"].get<std::string>().ends_with(".bundle")) ++onSecond;
             EXPECT_EQ(onSecond, 4u);
           }},
      {.name = "update request answers 500 five times",
       .faults = json::array({Fault("500", "/update", 5)}),
       .events = With({"UpdateError:2"}, kDownloadAll),
       .steps = With({2, 4}, kStepsAll),
       .check =
           [](const UpdateServer& s) {
             // Adds 1 for each POST, as the comparison yields a bool. Just the update request is a
             // POST; manifest and bundles are fetched with GET.
             size_t posts = 0;
             for (const auto& r : s.Requests()) posts += r["method"] == "POST";
             EXPECT_EQ(posts, 6u);  // five tries, then five fresh ones of which the first succeeds
           }},
      {.name = "update request to a refused port",
       .prepare = [closedURL] { ZVGameUpdater::Instance()->SetUpdateURL(closedURL); },
       .fix = liveURL,
       .events = With({"UpdateError:2"}, kDownloadAll),
       .steps = With({2, 4}, kStepsAll)},
      {.name = "no update address",
       .prepare = [] { ZVGameUpdater::Instance()->SetUpdateURL(""); },
       .fix = liveURL,
       .events = With({"UpdateError:2"}, kDownloadAll)},
      {.name = "update reply with an empty body",
       .faults = json::array({Fault("empty", "/update", 5)}),
       .events = With({"UpdateError:2"}, kDownloadAll),
       .steps = With({2, 4}, kStepsAll)},
      {.name = "update reply stalls",
       .faults = json::array({Fault("stall", "/update", 5)}),
       .events = With({"UpdateError:2"}, kDownloadAll),
       .steps = With({2, 4}, kStepsAll)},
      {.name = "update reply without a data object",
       .reply = [] { return json{{"code", 1}}; },
       .fix = [goodState](const std::string&) { goodState(); },
       .events = With({"UpdateError:3"}, kDownloadAll),
       .steps = With({2, 3}, kStepsAll)},
      {.name = "update reply that is not JSON",
       .prepare = [] { server_->SetState({{"reply_text", "<html>busy</html>"}, {"root", server_->root()}}); },
       .fix = [goodState](const std::string&) { goodState(); },
       .events = With({"UpdateError:3"}, kDownloadAll),
       .steps = With({2, 3}, kStepsAll)},
      {.name = "download address that is not http",
       .reply = [] { return json{{"data", {{"download_url", "http:/cdn/v2"}}}}; },
       .fix = [goodState](const std::string&) { goodState(); },
       .events = With({"UpdateError:3"}, kDownloadAll),
       .steps = With({2, 3}, kStepsAll)},
      {.name = "server manifest that does not parse",
       .reply = [] { json r = StandardReply(); r["data"]["index_name"] = "junk.dat"; return r; },
       .fix = [goodState](const std::string&) { goodState(); },
       .events = With({"UpdateError:4"}, kDownloadAll),
       .steps = With({2, 3}, kStepsAll)},
      {.name = "server manifest cut short",
       .faults = json::array({Fault("short", "BundleManifest.dat", 5)}),
       .events = With({"UpdateError:2"}, kDownloadAll),
       .steps = With({2, 3}, kStepsAll)},
      {.name = "server manifest 404",
       .faults = json::array({Fault("404", "BundleManifest.dat", 5)}),
       .events = With({"UpdateError:2"}, kDownloadAll),
       .steps = With({2, 3}, kStepsAll)},
      {.name = "bundle answers 500",
       .faults = json::array({Fault("500", "/c.", 1)}),
       .events = {"BeginDownload:4", "DownloadError:4", "FinishDownload", "Finish"},
       .bundleGets = 5},
      {.name = "bundle with an empty body",
       .faults = json::array({Fault("empty", "/c.", 1)}),
       .events = {"BeginDownload:4", "DownloadError:1", "FinishDownload", "Finish"},
       .bundleGets = 5},
      {.name = "bundle cut short",
       .faults = json::array({Fault("short", "/c.", 1)}),
       .events = {"BeginDownload:4", "DownloadError:4", "FinishDownload", "Finish"},
       .bundleGets = 5},
      {.name = "bundle of the right size with wrong bytes",
       .faults = json::array({Fault("wrong", "/c.", 1)}),
       .events = {"BeginDownload:4", "DownloadError:1", "FinishDownload", "Finish"},
       .bundleGets = 5},
      {.name = "bundle stalls",
       .faults = json::array({Fault("stall", "/c.", 1)}),
       .events = {"BeginDownload:4", "DownloadError:4", "FinishDownload", "Finish"},
       .bundleGets = 5},
      {.name = "move blocked by a folder",
       .prepare =
           [] {
             // A file cannot be renamed over a folder, so the move of a.bundle fails and
             // UpdateError:7 is reported. Once the folder is gone the move alone is repeated: the
             // reports show no second BeginDownload, and the bundle requests stay at four.
             fs::remove(BundleConstants::BundlePersistentPath() + "a.bundle");
             fs::create_directories(BundleConstants::BundlePersistentPath() + "a.bundle");
           },
       .fix = [](const std::string&) { fs::remove(BundleConstants::BundlePersistentPath() + "a.bundle"); },
       .events = {"BeginDownload:4", "FinishDownload", "UpdateError:7", "Finish"}},
      {.name = "downloaded file gone before the move is downloaded again",
       .afterDownload =
           [removed = std::make_shared<bool>(false)] {
             // exchange returns the old value, so the first call sees false and removes the file
             // and the second sees true and leaves. The flag sits behind a shared_ptr because
             // std::function copies its lambda, and the copies have to share one flag.
             if (std::exchange(*removed, true)) return;  // the second download stays
             fs::remove(BundleConstants::GetDownloadBundlePath("c.bundle"));
           },
       .events = {"BeginDownload:4", "FinishDownload", "BeginDownload:1", "FinishDownload", "Finish"},
       .steps = {2, 3, 6, 7, 8, 6, 7, 8, 9},
       .bundleGets = 5,
       .check =
           [](const UpdateServer& s) {
             // Four requests belong to the first round. The fifth must be for c.bundle, which
             // shows that just the missing file was fetched again.
             auto gets = s.Gets(".bundle");
             ASSERT_EQ(gets.size(), 5u);
             EXPECT_NE(gets.back().find("/c."), std::string::npos) << gets.back();
           }},
      {.name = "downloaded file gone before the move, the installed file already the new one",
       .afterDownload =
           [] {
             // The download of c.bundle is removed, but its new bytes are put in the installed
             // place. The default expectations still hold: one download round and four requests,
             // because the target already has what the move should have brought.
             fs::remove(BundleConstants::GetDownloadBundlePath("c.bundle"));
             const auto r = serverV2_->manifest->GetBundleData("c.bundle");
             fs::copy_file(FileIn(*serverV2_, *r), BundleConstants::BundlePersistentPath() + "c.bundle",
                           fs::copy_options::overwrite_existing);
           }},
      {.name = "downloaded file gone before a move that fails, then downloaded again",
       .prepare =
           [] {
             // Two troubles at once: a.bundle cannot be moved and the download of d.bundle is
             // gone. The failed move is reported first as UpdateError:7; when the folder is
             // removed, one bundle is downloaded again, which makes five requests in all.
             fs::remove(BundleConstants::BundlePersistentPath() + "a.bundle");
             fs::create_directories(BundleConstants::BundlePersistentPath() + "a.bundle");
           },
       .fix = [](const std::string&) { fs::remove(BundleConstants::BundlePersistentPath() + "a.bundle"); },
       .afterDownload =
           [removed = std::make_shared<bool>(false)] {
             // Just the first finished download loses d.bundle. Removing it after the second one
             // too would start yet another round.
             if (std::exchange(*removed, true)) return;
             fs::remove(BundleConstants::GetDownloadBundlePath("d.bundle"));
           },
       .events = {"BeginDownload:4", "FinishDownload", "UpdateError:7", "BeginDownload:1", "FinishDownload", "Finish"},
       .steps = {2, 3, 6, 7, 8, 6, 7, 8, 9},
       .bundleGets = 5},
      {.name = "server manifest with a record named like the manifest file",
       .reply = [] { json r = StandardReply(); r["data"]["index_name"] = "owns_manifest.dat"; return r; },
       .fix = [goodState](const std::string&) { goodState(); },
       .events = With({"UpdateError:4"}, kDownloadAll),
       .steps = With({2, 3}, kStepsAll)},
      {.name = "installed bundles cut short and removed after a good install are downloaded again",
       .local = Local::InstalledV2,
       .prepare =
           [] {
             // The installed manifest still says v2, so comparing versions or records alone would
             // find nothing to do. The file of 10 bytes and the missing file must be noticed on
             // the disk itself, which gives BeginDownload:2.
             fs::resize_file(BundleConstants::BundlePersistentPath() + "b.bundle", 10);
             fs::remove(BundleConstants::BundlePersistentPath() + "e.bundle");
           },
       .events = {"BeginDownload:2", "FinishDownload", "Finish"},
       .bundleGets = 2,
       .check =
           [](const UpdateServer& s) {
             // The two damaged bundles are the only ones asked for, b before e.
             auto gets = s.Gets(".bundle");
             ASSERT_EQ(gets.size(), 2u);
             EXPECT_NE(gets[0].find("/b."), std::string::npos) << gets[0];
             EXPECT_NE(gets[1].find("/e."), std::string::npos) << gets[1];
           }},
      {.name = "an installed bundle grown after a good install is downloaded again",
       .local = Local::InstalledV2,
       .prepare = [] { fixture::WriteText(BundleConstants::BundlePersistentPath() + "f.bundle", std::string(1 << 16, 'x')); },
       .events = {"BeginDownload:1", "FinishDownload", "Finish"},
       .bundleGets = 1},
      {.name = "built-in manifest unreadable",
       .prepare = [] { fixture::WriteText(BundleConstants::BundleStreamingPath() + "BundleManifest.dat", "junk"); },
       .fix = [](const std::string&) { SetBuiltin(*builtinV1_); },
       .events = With({"UpdateError:1"}, kDownloadAll)},
      {.name = "offline, update server refused",
       .online = false,
       .prepare = [closedURL] { ZVGameUpdater::Instance()->SetUpdateURL(closedURL); },
       .events = {"Finish"},
       .steps = {2, 4, 9},
       .expect = Expect::InstalledV1,
       .bundleGets = 0},
      {.name = "offline, the player gives the download up",
       .online = false,
       .faults = json::array({Fault("500", "/c.", -1)}),
       .fix = [](const std::string&) { ZVGameUpdater::Instance()->SetBreakUpdate(true); },
       .events = {"BeginDownload:4", "DownloadError:4", "Finish"},
       .steps = {2, 3, 6, 7, 9},
       .expect = Expect::InstalledV1,
       .bundleGets = 2},
      {.name = "offline without an update address or installed content",
       .local = Local::BuiltinOnly,
       .online = false,
       .prepare = [] { ZVGameUpdater::Instance()->SetUpdateURL(""); },
       .events = {"Finish"},
       .steps = {9},
       .expect = Expect::Builtin,
       .bundleGets = 0},
  };

  // Each scenario begins with a reset client and cleared requests, so the entries do not depend on
  // their order in the table.
  for (const Scenario& sc : scenarios) {
    SCOPED_TRACE(sc.name);
    ResetClient();
    server_->ClearRequests();
    // Set before prepare runs, so that the entry whose reply is not JSON can replace the whole
    // state with a raw text.
    server_->SetState(server_->State(sc.reply(), sc.faults));
    PrepareLocal(sc.local);
    ZVGameUpdater* u = MakeUpdater(sc.online);
    // Comes after MakeUpdater, which sets the standard update address; the other way round, the
    // addresses set by prepare would be lost.
    if (sc.prepare) sc.prepare();
    handler_->onError = sc.fix;
    handler_->onFinishDownload = sc.afterDownload;
    vd::ScopedLogCapture log;
    // A run that does not end leaves the whole test, so the entries after it are not tried. The
    // checks below are mostly EXPECTs and let the table go on.
    ASSERT_TRUE(RunUpdate(u)) << "the update did not end; reports: " << ::testing::PrintToString(handler_->events);
    EXPECT_EQ(handler_->events, sc.events);
    EXPECT_EQ(sink_->steps, sc.steps);
    EXPECT_TRUE(handler_->progressInRange);
    EXPECT_EQ(BundleRequests().size(), sc.bundleGets);
    switch (sc.expect) {
      // The full result: the server's version is installed and the download folder has been
      // emptied. The other outcomes do not look at the download folder.
      case Expect::ServerV2:
        ExpectInstalled(*serverV2_, sc.exactFile);
        ExpectDownloadFolderEmpty();
        break;
      case Expect::InstalledV1:
        ExpectInstalled(*installedV1_, true);
        break;
      case Expect::Builtin:
        // The installed manifest must be the updater's built-in one, the same object and not an
        // equal copy, and no manifest file may have been written for it. The null check comes
        // first, since two null pointers would compare equal.
        ASSERT_NE(ZV::Bundle::InstalledBundleManifest(), nullptr);
        EXPECT_EQ(ZV::Bundle::InstalledBundleManifest(), u->BuiltinBundleManifest());
        EXPECT_FALSE(fs::exists(InstalledManifestPath()));
        break;
      // After a forced update the client must not go on with the old content, although v1 is still
      // in its folder.
      case Expect::Nothing:
        EXPECT_EQ(ZV::Bundle::InstalledBundleManifest(), nullptr);
        break;
    }
    if (sc.check) sc.check(*server_);
  }
}

// c.bundle keeps its size from v1 to v2, so its installed copy needs an MD5 before the download
// list is known. The MD5 is taken off the main thread: frames go on between the arrival of the
// server manifest and the download announcement.
TEST_F(GameUpdaterTest, LocalCopiesAreHashedWhileFramesGoOn) {
  // Steps the frames itself instead of calling RunUpdate, because it has to look at the updater
  // between two frames.
  PrepareLocal(Local::InstalledV1);
  server_->SetState(server_->State(StandardReply()));
  ZVGameUpdater* u = MakeUpdater(true);
  u->BeginUpdate();
  int frame = 0, manifestFrame = -1, announceFrame = -1;
  // The condition doubles as a probe after each frame. Frames count from 1, and -1 means not seen
  // yet. If the manifest and the announcement came within one frame, both numbers would be equal
  // and the strict comparison below would fail.
  ASSERT_TRUE(RunFrames([&] {
    ++frame;
    if (manifestFrame < 0 && u->ServerBundleManifest()) manifestFrame = frame;
    // The first report of this run is the download announcement, as the comparison with
    // kDownloadAll confirms, so any report at all will do as its mark.
    if (announceFrame < 0 && !handler_->events.empty()) announceFrame = frame;
    return !u->IsUpdating();
  }));
  ASSERT_GT(manifestFrame, 0);
  EXPECT_GT(announceFrame, manifestFrame);
  EXPECT_EQ(handler_->events, kDownloadAll);
  ExpectInstalled(*serverV2_, true);
}

// A power loss right after the manifest's rename must not find a manifest naming bundles whose
// bytes or folder entries are still only in memory: the moved bundles and then their folder are
// flushed before the manifest's temporary file is.
TEST_F(GameUpdaterTest, MovedBundlesAndTheirFolderAreOnTheDiskBeforeTheManifest) {
  PrepareLocal(Local::InstalledV1);
  server_->SetState(server_->State(StandardReply()));
  ZVGameUpdater* u = MakeUpdater(true);
  // Opened after the client's folders are prepared, so flushes made while setting up the test do
  // not enter the order.
  FlushJournal journal;
  ASSERT_TRUE(RunUpdate(u));
  ASSERT_EQ(handler_->events, kDownloadAll);
  ExpectInstalled(*serverV2_, true);
  const std::vector<std::string> flushed = journal.Entries();
  // The position of the first flush of a path, or -1 if it was never flushed. Since -1 is smaller
  // than any position, a caller has to check for it before comparing.
  auto indexOf = [&](const std::string& path) {
    auto it = std::find(flushed.begin(), flushed.end(), path);
    return it == flushed.end() ? -1 : static_cast<int>(it - flushed.begin());
  };
  // The journal holds paths with symbolic links resolved, so the folder has to be resolved too, or
  // no entry would match when the temporary folder is reached through a link.
  const std::string folder = fs::canonical(BundleConstants::BundlePersistentPath()).string();
  int manifest = -1;
  // Finds the first flush of the manifest's temporary file. Just the start of the name is
  // compared, which leaves room for a suffix after ".tmp".
  for (size_t i = 0; i < flushed.size(); ++i)
    if (manifest < 0 && flushed[i].starts_with(folder + "/.BundleManifest.dat.tmp")) manifest = static_cast<int>(i);
  ASSERT_GE(manifest, 0) << ::testing::PrintToString(flushed);
  int lastBundle = -1;
  for (const char* name : {"a.bundle", "c.bundle", "d.bundle", "f.bundle"}) {  // the four downloaded
    SCOPED_TRACE(name);
    const int at = indexOf(folder + "/" + name);
    // Without this check, a bundle that was never flushed would have the position -1 and pass the
    // next comparison.
    EXPECT_GE(at, 0) << ::testing::PrintToString(flushed);
    EXPECT_LT(at, manifest);
    lastBundle = std::max(lastBundle, at);
  }
  // Takes the last flush of the folder before the manifest's. With bundles at 0 to 3, the folder
  // at 4 and the manifest at 5 the order holds; a folder flush at 2 would leave out the entry of
  // the bundle moved after it, and the comparison fails.
  int folderFlush = -1;
  for (int i = 0; i < manifest; ++i)
    if (flushed[static_cast<size_t>(i)] == folder) folderFlush = i;
  EXPECT_GT(folderFlush, lastBundle) << ::testing::PrintToString(flushed);
}

// As text "9" is greater than "10", so the built-in content counts as the newer one. The server's
// manifest is still fetched and kept, but no bundle is asked for and no manifest file is written.
// The steps end with 3 here, without the 9 of an up-to-date run.
TEST_F(GameUpdaterTest, BuiltinNewerInTextOrderIsInstalledWithoutDownloadOrWrite) {
  SetBuiltin(*builtinV9_);
  server_->SetState(server_->State({{"data", {{"download_url", server_->Host(0) + "/cdn/v10"}}}}));
  ZVGameUpdater* u = MakeUpdater(true);
  ASSERT_TRUE(RunUpdate(u));
  EXPECT_EQ(handler_->events, std::vector<std::string>{"Finish"});
  EXPECT_EQ(sink_->steps, (std::vector<int>{2, 3}));
  ASSERT_NE(ZV::Bundle::InstalledBundleManifest(), nullptr);
  EXPECT_EQ(ZV::Bundle::InstalledBundleManifest()->BundleVersion, "9");
  EXPECT_EQ(u->ServerBundleManifest()->BundleVersion, "10");
  EXPECT_TRUE(BundleRequests().empty());
  EXPECT_FALSE(fs::exists(InstalledManifestPath()));
}

// The channel given by the handler wins if it has text; no value and an empty value both lead to
// the configured channel name.
TEST_F(GameUpdaterTest, UpdateRequestFormCarriesResourceVersionAndChannel) {
  struct Case {
    std::optional<std::string> pack;
    std::string channel;
  };
  const std::string version = ZV::Conf::GameConfig::GitVersion().value_or("");
  const std::string configured = ZV::Conf::GameConfig::ChannelName().value_or("");
  // With an empty configured name the two fallback cases could not tell a working fallback from
  // none.
  ASSERT_FALSE(configured.empty());
  for (const Case& c : {Case{std::nullopt, configured}, Case{"", configured}, Case{"pack & one", "pack & one"}}) {
    ResetClient();
    server_->ClearRequests();
    // A reply with an empty data object names no download address, so the update ends after its
    // first request and exactly one request is recorded.
    server_->SetState(server_->State({{"data", json::object()}}));
    PrepareLocal(Local::BuiltinOnly);
    ZVGameUpdater* u = MakeUpdater(true);
    handler_->packChannel = c.pack;
    ASSERT_TRUE(RunUpdate(u));
    auto requests = server_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "POST");
    using ZV::Util::NetworkUtil;
    // Both sides of the form must agree byte for byte, including the order of the fields. The
    // channel "pack & one" shows why the escape is needed: a raw & would end the value and begin
    // another field.
    EXPECT_EQ(requests[0]["body"], "resource_id=16&version=" + NetworkUtil::EscapeDataString(version) +
                                       "&channel=" + NetworkUtil::EscapeDataString(c.channel));
  }
}

// Follows the addresses of a reply through to what the updater reports and to the manifest request
// the server really receives.
TEST_F(GameUpdaterTest, ReplyAddressesBecomeHostsRelativePathAndManifestAddress) {
  struct Case {
    const char* name;
    json data;
    std::string source;
    std::vector<std::string> hosts;
    std::string relative;
    std::string manifestRequest;  // "port path" of the manifest request
  };
  const std::string h0 = server_->Host(0), h1 = server_->Host(1), h2 = server_->Host(2);
  const Case cases[] = {
      {"address only", {{"download_url", h0 + "/cdn/v2"}}, h0 + "/cdn/v2", {h0}, "/cdn/v2", "0 /cdn/v2/BundleManifest.dat"},
      {"hosts, trailing slashes and a path taken off the address",
       {{"download_url", h2 + "/cdn/v2"}, {"cdn_list", {h0 + "//", 7, "ftp://x", h1 + "/"}}, {"download_path", "cdn/v2"}},
       h2 + "/cdn/v2",
       {h0, h1, h2 + "/"},
       "cdn/v2",
       "0 /cdn/v2/BundleManifest.dat"},
      {"a path that does not end the address stays in it",
       {{"download_url", h0 + "/cdn/v2/x"}, {"download_path", "cdn/v2"}},
       h0 + "/cdn/v2/x",
       {h0 + "/cdn/v2/x"},
       "cdn/v2",
       "0 /cdn/v2/x/BundleManifest.dat"},
      {"index name is one path segment",
       {{"download_url", h0 + "/cdn/v2"}, {"index_name", "../x y"}},
       h0 + "/cdn/v2",
       {h0},
       "/cdn/v2",
       "0 /cdn/v2/..%2Fx%20y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetClient();
    server_->ClearRequests();
    server_->SetState(server_->State({{"data", c.data}}));
    PrepareLocal(Local::BuiltinOnly);
    ZVGameUpdater* u = MakeUpdater(true);
    bool waited = false;
    // The run need not succeed, as some cases name a manifest that was not published. It stops at
    // the first error or at the end, and by then the addresses have been worked out.
    handler_->onError = [&](const std::string&) { waited = true; };
    u->BeginUpdate();
    RunFrames([&] { return waited || !u->IsUpdating(); });
    EXPECT_EQ(u->SourceURL(), c.source);
    EXPECT_EQ(u->CDNUrls(), c.hosts);
    EXPECT_EQ(u->CDNRelativePath(), c.relative);
    auto requests = server_->Requests();
    // Request 0 is the update request itself, so the manifest request is number 1.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(std::to_string(requests[1]["port"].get<int>()) + " " + requests[1]["path"].get<std::string>(), c.manifestRequest);
  }
}

// Each byte outside printable ASCII must appear as \xNN: the override becomes \xE2\x80\xAE and the
// line feed \x0A, so the entry stays on one line and cannot pass for two. The host literal is
// split before "b" and "c" because both are hex digits and would otherwise be read as part of the
// escape before them.
TEST_F(GameUpdaterTest, ARefusedHostFromTheReplyIsShownEscapedInItsLogLine) {
  // A host with a right-to-left override, a C1 control and a line feed: none reaches the log raw.
  const std::string host = "ftp://a\xE2\x80\xAE" "b\xC2\x85" "c\nfake line";
  server_->SetState(server_->State({{"data", {{"download_url", server_->Host(0) + "/cdn/v2"}, {"cdn_list", {host}}}}}));
  PrepareLocal(Local::BuiltinOnly);
  vd::ScopedLogCapture log;
  ZVGameUpdater* u = MakeUpdater(true);
  bool waited = false;
  handler_->onError = [&](const std::string&) { waited = true; };
  u->BeginUpdate();
  RunFrames([&] { return waited || !u->IsUpdating(); });
  EXPECT_TRUE(log->Contains("[ZVGameUpdater] Download host is not an http or https address: "
                            "ftp://a\\xE2\\x80\\xAEb\\xC2\\x85c\\x0Afake line"))
      << log->Texts().size();
}

// A refusal must come as the ordinary report for a reply without usable data, UpdateError:3, with
// one error line that names the limit of 64 levels, whichever member holds the nested value.
TEST_F(GameUpdaterTest, AReplyValueNestedTooDeepIsRefusedAsAReplyWithoutData) {
  // 100000 arrays inside one another, a depth at which code that calls itself once per level can
  // run out of stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // A good address placed before the nested member, so the refusal cannot be put down to a missing
  // address.
  const std::string download = "\"download_url\":\"" + server_->Host(0) + "/cdn/v2\"";
  // Each nested value sits where the reader would turn it back into text.
  const std::string members[] = {
      "\"force_url\":" + deep,
      "\"force_url\":\"https://store.example/app\",\"force_content\":" + deep,
      download + ",\"force_code\":" + deep,
      download + ",\"index_name\":" + deep,
      "\"download_url\":" + deep,
      download + ",\"download_path\":" + deep,
  };
  for (const std::string& member : members) {
    SCOPED_TRACE(member.substr(0, 60));
    // Sent as raw text, so the nested value goes to the client without the test having to build it
    // as a JSON object.
    server_->SetState({{"reply_text", "{\"data\":{" + member + "}}"}, {"root", server_->root()}});
    PrepareLocal(Local::InstalledV1);
    vd::ScopedLogCapture log;
    ZVGameUpdater* u = MakeUpdater(true);
    bool failed = false;
    handler_->onError = [&](const std::string&) { failed = true; };
    u->BeginUpdate();
    ASSERT_TRUE(RunFrames([&] { return failed || !u->IsUpdating(); }));
    EXPECT_EQ(handler_->events, std::vector<std::string>{"UpdateError:3"});
    EXPECT_EQ(log->Texts(vd::LogLevel::Error),
              std::vector<std::string>{"[ZVGameUpdater] update reply from " + UpdateURL() +
                                       " is nested deeper than 64 levels, refused"});
    // The loop above stops at the first report, possibly in the middle of the update. The reset
    // comes while failed still exists, because the handler's callback holds a reference to it.
    ResetClient();
  }
}

// The download itself succeeds and Finish is reported. The server's manifest becomes the installed
// one in memory although its file could not be written.
TEST_F(GameUpdaterTest, AFailedManifestWriteIsLoggedAndTheUpdateStillFinishes) {
  PrepareLocal(Local::BuiltinOnly);
  // A file cannot replace a folder of the same name, so writing the manifest must fail at this
  // point.
  fs::create_directories(InstalledManifestPath());  // a folder where the file goes
  server_->SetState(server_->State(StandardReply()));
  ZVGameUpdater* u = MakeUpdater(true);
  vd::ScopedLogCapture log;
  ASSERT_TRUE(RunUpdate(u));
  EXPECT_EQ(handler_->events, kDownloadAll);
  EXPECT_TRUE(log->Contains("[BundleManifest] Can't write manifest to file: " + InstalledManifestPath()));
  EXPECT_EQ(ZV::Bundle::InstalledBundleManifest(), u->ServerBundleManifest());
}

// The second call must neither send another request nor report anything: one POST and one Finish
// in all.
TEST_F(GameUpdaterTest, BeginUpdateStartsNothingWhileAnUpdateRuns) {
  PrepareLocal(Local::InstalledV2);
  server_->SetState(server_->State(StandardReply()));
  ZVGameUpdater* u = MakeUpdater(true);
  u->BeginUpdate();
  u->BeginUpdate();
  ASSERT_TRUE(RunFrames([&] { return !u->IsUpdating(); }));
  size_t posts = 0;
  for (const auto& r : server_->Requests()) posts += r["method"] == "POST";
  EXPECT_EQ(posts, 1u);
  EXPECT_EQ(handler_->events, std::vector<std::string>{"Finish"});
}

// Every failure of the update request or the manifest says in one error line per try what was
// asked, from where and what came back, with no key of the address in it.
TEST_F(GameUpdaterTest, SilentFailuresWriteOneLinePerTry) {
  const std::string update = UpdateURL();
  const std::string manifest = server_->Host(0) + "/cdn/v2/BundleManifest.dat";
  // The common start of the lines for single tries of the update request. The cases compare starts
  // and not whole lines, so the number of the try and the reason may follow.
  const std::string perTry = "[NetworkRequest] POST " + update + " try ";
  // One outer array with 300000 times "[]," and a last "[]" makes 300002 arrays in 900004 bytes.
  // That is two levels deep and below the reply's cap of 1048576 bytes, so neither of those limits
  // can be what refuses it.
  const std::string nested = "[" + [] {
    std::string many;
    for (int i = 0; i < 300000; ++i) many += "[],";
    return many;
  }() + "[]]";
  struct Case {
    const char* name;
    json state;                         // the server's state (its root is added)
    std::string url;                    // the update address, when not the server's
    std::string error;                  // the first report
    // Starts may overlap: in the case of the stalled manifest, the line for try 1 is counted under
    // the general start and once more under its full text.
    std::vector<std::pair<std::string, size_t>> lines;  // error lines by their start, and how many
  };
  // An entry with a single expected line fails without using up tries of a request; one with
  // several goes through five tries and a closing line. The check of the total below relies on
  // this, so a new case has to keep to it.
  const Case cases[] = {
      {"reply that is not JSON", {{"reply_text", "this is no json"}}, "", "UpdateError:3",
       {{"[ZVGameUpdater] update reply from " + update + " is not JSON (15 bytes: this is no json)", 1}}},
      {"reply that is an array", {{"reply", json::array({1, 2})}}, "", "UpdateError:3",
       {{"[ZVGameUpdater] update reply from " + update + " is an array, not an object", 1}}},
      {"\"data\" that is not an object", {{"reply", {{"data", 5}}}}, "", "UpdateError:3",
       {{"[ZVGameUpdater] update reply from " + update + " has a \"data\" that is not an object", 1}}},
      {"update request that stalls", {{"reply", StandardReply()}, {"faults", {Fault("stall", "/update", -1)}}}, "",
       "UpdateError:2",
       {{perTry, 5}, {"[ZVGameUpdater] No update reply from " + update + " after 5 tries", 1}}},
      {"reply without end, over its cap",
       {{"reply", StandardReply()}, {"faults", {Fault("endless", "/update", -1)}}}, update + "?key=s3cret", "UpdateError:2",
       {{perTry, 5},
        {"[ZVGameUpdater] No update reply from " + update + " after 5 tries", 1}}},
      {"reply of nothing but arrays", {{"reply_text", nested}}, "", "UpdateError:3",
       {{"[ZVGameUpdater] update reply from " + update + " holds 300002 arrays and objects in " +
             std::to_string(nested.size()) + " bytes, refused",
         1}}},
      {"manifest download that stalls",
       {{"reply", StandardReply()}, {"faults", {Fault("stall", "/BundleManifest.dat", -1)}}}, "", "UpdateError:2",
       {{"[NetworkRequest] GET " + manifest + " try ", 5},
        {"[NetworkRequest] GET " + manifest + " try 1 of 5 failed: no complete reply within 5 s", 1},
        {"[ZVGameUpdater] No server manifest from " + manifest + " after 5 tries", 1}}},
      {"update address that is not http", {{"reply", StandardReply()}}, "ftp://127.0.0.1/update", "UpdateError:2",
       {{"[ZVGameUpdater] The update address (\"HotUpdate\") is not an http or https address: ftp://127.0.0.1/update",
         1}}},
      {"redirect to another scheme", {{"reply", StandardReply()}, {"faults", {Fault("ftp-redirect", "/update", -1)}}}, "",
       "UpdateError:2",
       {{perTry, 5}, {"[ZVGameUpdater] No update reply from " + update + " after 5 tries", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json state = c.state;
    state["root"] = server_->root();
    server_->SetState(state);
    PrepareLocal(Local::InstalledV1);
    vd::ScopedLogCapture log;
    ZVGameUpdater* u = MakeUpdater(true);
    // Replaces the address set by MakeUpdater. The case with a key in its query expects lines that
    // show the address without that query.
    if (!c.url.empty()) u->SetUpdateURL(c.url);
    bool failed = false;
    handler_->onError = [&](const std::string&) { failed = true; };
    u->BeginUpdate();
    // Frames of a quarter second let the stalled tries time out soon; the others need real time
    // within their timeouts.
    const bool stalls = std::string(c.name).find("stall") != std::string::npos;
    if (c.name == std::string("manifest download that stalls")) {
      // The update request must not meet the long frames: they would time it out on a loaded
      // machine before the server answers. Short frames until the manifest is asked for.
      ASSERT_TRUE(RunFrames([&] {
        // The update request is a POST, so the first GET is the one for the manifest.
        for (const auto& r : server_->Requests())
          if (r["method"] == "GET") return true;
        return false;
      }, 0.02f, std::chrono::seconds(60)));
    }
    // At a quarter second per frame, the 5 seconds of one manifest try pass in about 20 frames; at
    // 0.02 seconds it would take 250.
    ASSERT_TRUE(RunFrames([&] { return failed || !u->IsUpdating(); }, stalls ? 0.25f : 0.02f, std::chrono::seconds(60)));
    ASSERT_FALSE(handler_->events.empty());
    EXPECT_EQ(handler_->events.back(), c.error);
    const std::vector<std::string> errors = log->Texts(vd::LogLevel::Error);
    for (const auto& [start, count] : c.lines) {
      // Counts by start, so a line that is missing, written twice or has the wrong address shows
      // up as a wrong number.
      const size_t n = size_t(std::count_if(errors.begin(), errors.end(), [&](const std::string& l) { return l.starts_with(start); }));
      EXPECT_EQ(n, count) << start << "\n" << ::testing::PrintToString(errors);
    }
    // One line per try of the request, one for the update's failure: nothing else, nothing twice.
    const size_t tries = c.lines.size() > 1 ? 5 : 0;
    // Six lines when five tries were made, otherwise one. The count is taken from the shape of the
    // case and not from the sum of its lines, because overlapping starts would count one line
    // twice.
    EXPECT_EQ(errors.size(), tries + 1) << ::testing::PrintToString(errors);
    for (const std::string& line : errors) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    ExpectDownloadFolderEmpty();
    // A try of the endless reply that the loaded machine did not finish within its timeout of
    // virtual time says so; the others name the cap.
    if (c.name == std::string("reply without end, over its cap"))
      EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const std::string& l) {
        return l.starts_with(perTry) && l.ends_with(" failed: Response body exceeds the limit of 1048576 bytes");
      })) << ::testing::PrintToString(errors);
    // The lines of the single tries must also name the scheme that was refused, or the log would
    // not show why the redirect failed.
    if (c.name == std::string("redirect to another scheme"))
      for (const std::string& line : errors)
        if (line.starts_with(perTry)) EXPECT_NE(line.find("ftp"), std::string::npos) << line;
    // The update may still be waiting after its error report; the reset comes before failed, which
    // the callback refers to, goes out of scope.
    ResetClient();
  }
}

// The download address without a scheme becomes https; the server is an HTTPS host that the
// client trusts through a throw-away CA.
TEST_F(GameUpdaterTest, SchemeLessDownloadAddressIsFetchedOverHttps) {
  vd::web::test::TestPki pki;
  // Without certificates there is nothing to test, so the test is skipped and not failed. The skip
  // also leaves the function, so nothing below runs with missing files.
  if (!pki.Make()) GTEST_SKIP() << "the openssl program could not make the test certificates";
  // A server of its own with one host, since its content and requests must be apart from those of
  // the suite's server, which is reached without TLS.
  UpdateServer tls(1, {pki.cert, pki.key});
  Publish(BuildContent("up_tls_v2", 2, "1.0.0002", "Persistent"), tls.root(), "game");
  const std::string authority = "127.0.0.1:" + std::to_string(tls.port(0));
  tls.SetState(tls.State({{"data", {{"download_url", authority + "/game"}}}}));
  // Must be set before the update starts, as the server's certificate is signed by this CA.
  // TearDown clears it again.
  vd::web::Settings::caFile = pki.ca;
  PrepareLocal(Local::InstalledV1);
  ZVGameUpdater* u = MakeUpdater(true);
  // MakeUpdater has set the address of the suite's server, so the one of the TLS server has to be
  // put in its place afterwards.
  u->SetUpdateURL(tls.Host(0) + "/update");
  ASSERT_TRUE(RunUpdate(u));
  EXPECT_EQ(handler_->events, kDownloadAll);
  EXPECT_EQ(u->SourceURL(), "https://" + authority + "/game");
  // The reply has no host list and no path, so the address is split by the updater: scheme and
  // authority become the only host, and the rest, "/game" with its leading slash, the relative
  // path.
  EXPECT_EQ(u->CDNUrls(), std::vector<std::string>{"https://" + authority});
  EXPECT_EQ(u->CDNRelativePath(), "/game");
  auto gets = tls.Gets(".bundle");
  ASSERT_EQ(gets.size(), 4u);
  for (const auto& p : gets) EXPECT_TRUE(p.starts_with("//game/")) << p;  // host + "/" + "/game" + "/" + name
  // The expected content is read back from the published folder, so the installed files are
  // compared with what this server really offered.
  Content published{tls.root() + "/game", BundleManifest::CreateFromFile(tls.root() + "/game/BundleManifest.dat")};
  ExpectInstalled(published, true);
}

}  // namespace
}  // namespace hotupdate

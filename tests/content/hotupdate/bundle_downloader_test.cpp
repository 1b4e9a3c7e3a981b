// The bundle downloader against the loopback download hosts, and its streaming file handler.
#include <gtest/gtest.h>
#include <unistd.h>

#include "content/bundle_downloader.h"
#include "content/hash_util.h"
#include "platform/assets/asset_bundle.h"
#include "foundation/coroutine_manager.h"
#include "platform/core/log.h"
#include "platform/web/web_pump.h"
#include "tests/content/hotupdate/hotupdate_support.h"

namespace hotupdate {
namespace {

using Downloader = ZV::Bundle::BundleDownloader;
using Phase = Downloader::DownloadPhase;
using Err = Downloader::ErrorCode;
using ZV::Util::ZVDownloadHandler;

// Sends 2500 bytes through a 1000-byte buffer and checks the file both before and after the close.
// The second chunk crosses the buffer's end after 700 of its bytes, and the third is larger than
// the buffer itself.
TEST(ZVDownloadHandlerTest, StreamsChunksThroughTheBufferIntoTheFile) {
  ClientFolders();
  std::string path = ClientFolders().cache + "/stream.bin";
  fs::create_directories(ClientFolders().cache);
  fixture::WriteText(path, std::string(5000, 'x'));  // an earlier, longer file is emptied
  std::vector<uint8_t> buffer(1000);
  ZVDownloadHandler handler(buffer);
  ASSERT_TRUE(handler.OpenStream(path, true));
  EXPECT_EQ(handler.GetProgress(), 0.0f);  // no length yet
  ASSERT_TRUE(handler.OnContentLength(2500));
  EXPECT_EQ(handler.m_totalLength, 2500);
  std::vector<uint8_t> body = Noise(2500, 7);
  // Chunks smaller than, equal to and larger than the buffer.
  size_t at = 0;
  for (size_t n : {300u, 1000u, 1200u}) {
    EXPECT_TRUE(handler.ReceiveData(std::span(body).subspan(at, n)));
    at += n;
  }
  EXPECT_EQ(handler.m_receiveLength, 2500);
  EXPECT_FLOAT_EQ(handler.GetProgress(), 1.0f);
  // The whole announced body is on the disk with its last chunk, before the close.
  EXPECT_EQ(fixture::ReadFile(path), body);
  // An empty chunk is refused. The body goes to the file and is not offered from memory, so
  // GetData and GetText stay empty even after 2500 bytes.
  EXPECT_FALSE(handler.ReceiveData({}));
  EXPECT_TRUE(handler.GetData().empty());
  EXPECT_TRUE(handler.GetText().empty());
  std::string failure;
  ASSERT_TRUE(handler.CloseStream(&failure)) << failure;
  // The digest may become ready after CloseStream has returned, so the test polls for up to 2000
  // sleeps of one millisecond before it compares.
  for (int i = 0; i < 2000 && !handler.HashReady(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(handler.ReceivedMD5(), ZV::Util::HashUtil::Get(body));  // of the file, read behind the writer
  // The close resets both counters but leaves the file in place.
  EXPECT_EQ(handler.m_receiveLength, 0);
  EXPECT_EQ(handler.m_totalLength, 0);
  EXPECT_EQ(fixture::ReadFile(path), body);
}

TEST(ZVDownloadHandlerTest, FailuresToCreateOrWriteAreReported) {
  std::vector<uint8_t> buffer(64);
  {
    ZVDownloadHandler handler(buffer);
    // The parent folder does not exist, and OpenStream does not make it. Closing a handler that
    // never opened its file reports failure too.
    EXPECT_FALSE(handler.OpenStream(ClientFolders().root + "/no/such/folder/file", false));
    EXPECT_FALSE(handler.CloseStream());
  }
  // A device that is always full: the chunk is taken into the buffer, the write of the full
  // buffer fails, the handler refuses the body and the close reports why.
  ZVDownloadHandler handler(buffer);
  ASSERT_TRUE(handler.OpenStream("/dev/full", false));
  // 200 bytes overflow the 64-byte buffer, so a write is forced while the data is still arriving
  // and the error shows up in OnData, not only at the close.
  std::vector<uint8_t> body(200, 1);
  EXPECT_FALSE(handler.OnData(body));
  EXPECT_FALSE(handler.failure().empty());
  std::string failure;
  EXPECT_FALSE(handler.CloseStream(&failure));
  EXPECT_NE(failure.find("/dev/full"), std::string::npos) << failure;
}

// The downloader's run over records of the published v2 content, watched frame by frame as its
// owner watches it.
class BundleDownloaderTest : public ::testing::Test {
 protected:
  // The hosts and the published content are built once and shared by the tests of this class. The
  // server has to exist first, because the content is published below its root folder.
  static void SetUpTestSuite() {
    ClientFolders();
    server_ = new UpdateServer(2);
    published_ = new Content(Publish(BuildContent("dl_v2", 2, "2", "Persistent"), server_->root(), "cdn/v2"));
  }
  static void TearDownTestSuite() {
    delete server_;
    delete published_;
  }
  // The server outlives a single test, so its state and its request list are reset here along with
  // the client. The stall timeout is a static of the downloader; 400 ms lets the stalled case end
  // quickly, and TearDown puts the saved value back.
  void SetUp() override {
    ResetClient();
    server_->SetState(server_->State(json::object()));
    server_->ClearRequests();
    savedStall_ = Downloader::StallTimeout;
    Downloader::StallTimeout = std::chrono::milliseconds(400);
  }
  void TearDown() override {
    Downloader::StallTimeout = savedStall_;
    ResetClient();
  }

  // Fresh records of the given names, to be fetched from the hosts.
  static std::vector<std::shared_ptr<BundleData>> Records(std::vector<std::string> names) {
    std::vector<std::shared_ptr<BundleData>> out;
    for (const auto& n : names) {
      // Each record is a copy, so the location changes made by a run do not reach the published
      // manifest and the next test starts from Server again.
      auto r = std::make_shared<BundleData>(*published_->manifest->GetBundleData(n));
      r->SetLocation(BundleLocation::Server);
      out.push_back(r);
    }
    return out;
  }

  struct Watch {
    std::vector<Err> errors;  // as the owner saw them
    // CDNError must not be visible between frames: the owner is to see only the errors that really
    // pause the run.
    bool sawCDNError = false;
    bool errorOutsidePause = false;
    bool progressOutOfRange = false;
    bool pauseProgressNotZero = false;
    // Runs parallel to errors: entry i tells whether the failed file was already gone when error i
    // was seen.
    std::vector<bool> fileGoneAtError;
  };

  // Runs the list to the end, continuing after every error once `fix` has run.
  Watch Run(std::vector<std::shared_ptr<BundleData>> list, std::vector<std::string> hosts,
            const std::function<void(Err)>& fix = {}) {
    Downloader* d = Downloader::Instance();
    d->SetURLs(std::move(hosts), "cdn/v2");
    Watch w;
    auto handle = ZV::CoroutineManager::Instance()->StartCoroutine(d->Download(list));
    // The lambda plays the owner and looks at the downloader between frames. An error is expected
    // to show only in the Pause phase, with both progress values at 0, and the run goes on only
    // after SetContinue.
    bool done = RunFrames([&] {
      float cp = d->CurrentProgress(), tp = d->TotalProgress();
      if (cp < 0 || cp > 1 || tp < 0 || tp > 1) w.progressOutOfRange = true;
      if (d->Phase() == Phase::Pause && (cp != 0 || tp != 0)) w.pauseProgressNotZero = true;
      if (d->Error() == Err::CDNError) w.sawCDNError = true;
      if (d->Error() != Err::None) {
        if (d->Phase() != Phase::Pause) w.errorOutsidePause = true;
        w.errors.push_back(d->Error());
        // The index counts within the list passed to Download, so it finds the record that has
        // just failed.
        const auto& r = list.at(size_t(d->CurrentFileIndex()));
        w.fileGoneAtError.push_back(!fs::exists(BundleConstants::GetDownloadBundlePath(r->Name())));
        // The repair runs before SetContinue, so the next attempt already finds the cause removed.
        if (fix) fix(d->Error());
        // The eleventh error ends the loop, so a case that can never recover does not run on. The
        // error list then differs from the expected one and the test fails.
        if (w.errors.size() > 10) return true;  // give up: the case went wrong
        d->SetContinue(true);
      }
      return handle->isDone();
    });
    EXPECT_TRUE(done) << "the run did not end";
    EXPECT_FALSE(w.sawCDNError);
    EXPECT_FALSE(w.errorOutsidePause);
    EXPECT_FALSE(w.progressOutOfRange);
    EXPECT_FALSE(w.pauseProgressNotZero);
    return w;
  }

  // Every record is in the download folder, byte for byte as the host has it.
  static void ExpectDownloaded(const std::vector<std::shared_ptr<BundleData>>& list) {
    Downloader* d = Downloader::Instance();
    EXPECT_EQ(d->Phase(), Phase::Done);
    EXPECT_EQ(d->Error(), Err::None);
    EXPECT_EQ(d->TotalProgress(), 1.0f);
    EXPECT_EQ(d->CurrentProgress(), 1.0f);
    for (const auto& r : list) {
      EXPECT_EQ(r->Location(), BundleLocation::Download) << r->Name();
      // The two sides use different names: the client keeps the file under the record's name,
      // while the host has it under the download name.
      EXPECT_EQ(fixture::ReadFile(BundleConstants::GetDownloadBundlePath(r->Name())),
                fixture::ReadFile(published_->dir + "/" + r->NameForDownload()))
          << r->Name();
    }
  }

  static UpdateServer* server_;
  static Content* published_;
  std::chrono::milliseconds savedStall_{};
};

UpdateServer* BundleDownloaderTest::server_ = nullptr;
Content* BundleDownloaderTest::published_ = nullptr;

TEST_F(BundleDownloaderTest, FailuresPauseUntilContinueAndTheSameFileIsFetchedAgain) {
  struct Case {
    const char* name;
    json faults;
    // With 2, the second host is the fallback for the first; with 1, a failed transfer goes
    // straight to the pause.
    int hosts;
    std::vector<Err> errors;  // what the owner sees
    // Counts the switches to another host. When the first host always answers 404, each of the
    // three files starts there again and switches once, which makes 3 lines.
    int fallbackLines;
    size_t getsOfC;  // requests for c.bundle, every host together
  };
  // When both hosts answer 404, c.bundle is asked of host 0, then of host 1, then the run pauses.
  // After the continue host 1 delivers it: one error, one switch and three requests. A body of the
  // wrong content or an empty one counts as CRCMismatch, while one that is cut short or stalls
  // counts as Network.
  const Case cases[] = {
      {"healthy host", json::array(), 1, {}, 0, 1},
      {"404 on the first host only", json::array({Fault("404", "/", -1, 0)}), 2, {}, 3, 2},
      {"both hosts 404, the second recovers", json::array({Fault("404", "/c.", -1, 0), Fault("404", "/c.", 1, 1)}), 2,
       {Err::Network}, 1, 3},
      {"500 from the only host", json::array({Fault("500", "/c.", 1)}), 1, {Err::Network}, 0, 2},
      {"wrong bytes of the right size", json::array({Fault("wrong", "/c.", 1)}), 1, {Err::CRCMismatch}, 0, 2},
      {"empty body", json::array({Fault("empty", "/c.", 1)}), 1, {Err::CRCMismatch}, 0, 2},
      {"body cut short", json::array({Fault("short", "/c.", 1)}), 1, {Err::Network}, 0, 2},
      {"stalled body", json::array({Fault("stall", "/c.", 1)}), 1, {Err::Network}, 0, 2},
      {"reply that is not HTTP", json::array({Fault("garbage", "/c.", 1)}), 1, {Err::Network}, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this reset the files and the downloader state of the previous case would carry over.
    ResetClient();
    server_->SetState(server_->State(json::object(), c.faults));
    server_->ClearRequests();
    std::vector<std::string> hosts = {server_->Host(0)};
    if (c.hosts == 2) hosts.push_back(server_->Host(1));
    auto list = Records({"a.bundle", "c.bundle", "f.bundle"});
    vd::ScopedLogCapture log;
    Watch w = Run(list, hosts);
    EXPECT_EQ(w.errors, c.errors);
    for (bool gone : w.fileGoneAtError) EXPECT_TRUE(gone) << "a failed file stays in the download folder";
    EXPECT_EQ(log->Count("FallBack to Next CDN:"), size_t(c.fallbackLines));
    EXPECT_EQ(server_->Gets("/c.").size(), c.getsOfC);
    ExpectDownloaded(list);
    const auto* d = Downloader::Instance();
    EXPECT_EQ(d->TotalFileCount(), 3);
    int64_t sum = 0;
    for (const auto& r : list) sum += r->FileSize();
    EXPECT_EQ(d->TotalFileSize(), sum);
    // Bytes of failed attempts do not count: c.bundle may have been transferred twice, yet the
    // total equals the sum of the record sizes.
    EXPECT_EQ(d->DownloadedSize(), sum);
  }
}

TEST_F(BundleDownloaderTest, ARetryAfterExhaustedHostsAsksTheLastHostAgain) {
  server_->SetState(server_->State(json::object(), json::array({Fault("404", "/c.", -1, 0), Fault("404", "/c.", 1, 1)})));
  auto list = Records({"c.bundle"});
  Run(list, {server_->Host(0), server_->Host(1)});
  std::vector<int> ports;
  for (const auto& r : server_->Requests()) ports.push_back(r["port"]);
  // Host 0 fails for good here, so a retry that began again with the first host would show 0, 1,
  // 0, 1.
  EXPECT_EQ(ports, (std::vector<int>{0, 1, 1}));
  ExpectDownloaded(list);
}

TEST_F(BundleDownloaderTest, AddressesUseTheDownloadNameAndFilesTheRecordName) {
  auto list = Records({"c.bundle"});
  Downloader* d = Downloader::Instance();
  // These hosts are never contacted; only the built addresses are compared. Asking twice still
  // gives h1, so building an address does not move on to the next host.
  d->SetURLs({"http://h1", "http://h2"}, "cdn/v2");
  const BundleData& r = *list[0];
  // If both names were equal, the checks below could not tell which of them was used.
  ASSERT_NE(r.NameForDownload(), r.Name());
  EXPECT_EQ(d->GetNextDownloadURL(r), "http://h1/cdn/v2/" + r.NameForDownload());
  BundleData odd = r;
  odd.SetNameForDownload("a b.bundle");
  // The space in the name has to be escaped as %20 to form a valid address.
  EXPECT_EQ(d->GetNextDownloadURL(odd), "http://h1/cdn/v2/a%20b.bundle");
  d->SetURLs({}, "x");
  // Without hosts the address is empty.
  EXPECT_EQ(d->GetNextDownloadURL(r), "");

  server_->ClearRequests();
  Run(list, {server_->Host(0)});
  EXPECT_EQ(server_->Gets("/"), std::vector<std::string>{"/cdn/v2/" + r.NameForDownload()});
  EXPECT_TRUE(fs::exists(BundleConstants::GetDownloadBundlePath("c.bundle")));
  EXPECT_FALSE(fs::exists(BundleConstants::GetDownloadBundlePath(r.NameForDownload())));
}

TEST_F(BundleDownloaderTest, FilesThatCannotBeCreatedOrWrittenPauseUntilTheOwnerFixesThem) {
  struct Case {
    const char* name;
    // Puts an obstacle at the path where the download will be stored. A folder there stops the
    // file from being created. A link to /dev/full can be opened, but writing to it fails, so the
    // error comes later and is a different one.
    std::function<void(const std::string& target)> spoil;
    Err error;
  };
  const Case cases[] = {
      {"a folder in the way", [](const std::string& t) { fs::create_directories(t); }, Err::CreateFile},
      {"a device that is always full", [](const std::string& t) { fs::create_symlink("/dev/full", t); }, Err::WriteFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetClient();
    auto list = Records({"a.bundle"});
    const std::string target = BundleConstants::GetDownloadBundlePath("a.bundle");
    c.spoil(target);
    // The fix removes the empty folder or the link itself, not the device behind it, and the same
    // file is then fetched normally.
    Watch w = Run(list, {server_->Host(0)}, [&](Err) { fs::remove(target); });
    EXPECT_EQ(w.errors, std::vector<Err>{c.error});
    ExpectDownloaded(list);
  }
}

TEST_F(BundleDownloaderTest, ANameLongerThanTheFileNameLimitFailsWithItsCause) {
  const std::string name = std::string(300, 'n') + ".bundle";
  auto record = std::make_shared<BundleData>(name, name, "x", "d41d8cd98f00b204e9800998ecf8427e", 10, BundleLocation::Server,
                                             std::vector<std::string>{});
  Downloader* d = Downloader::Instance();
  d->SetURLs({server_->Host(0)}, "cdn/v2");
  vd::ScopedLogCapture log;
  // Runs the coroutine for a single bundle instead of the whole list. It ends by itself on the
  // error, so no continue is needed and the error can still be read afterwards.
  auto handle = ZV::CoroutineManager::Instance()->StartCoroutine(d->DownloadBundle(record));
  ASSERT_TRUE(RunFrames([&] { return handle->isDone(); }));
  EXPECT_EQ(d->Error(), Err::CreateFile);
  // Exactly one error line is expected, ending with the system's own text for a name that is too
  // long; this one has 307 characters.
  EXPECT_EQ(log->Texts(vd::LogLevel::Error),
            std::vector<std::string>{"[BundleDownloader] Cannot create " + BundleConstants::GetDownloadBundlePath(name) +
                                     ": File name too long"});
  EXPECT_TRUE(server_->Gets("/").empty()) << "nothing is asked for a file that cannot be kept";
}

// The test load of a check leaves nothing loaded and does not collide with a loaded bundle of
// the same name.
TEST_F(BundleDownloaderTest, ChecksOfDownloadedFilesSucceedWhileTheBundleIsLoaded) {
  auto list = Records({"a.bundle"});
  Run(list, {server_->Host(0)});
  // Keeps the bundle loaded from the very file that IsBundleValid is about to test.
  auto loaded = vd::AssetBundle::LoadFromFile(*list[0]->BundlePath());
  ASSERT_NE(loaded, nullptr);
  const size_t count = vd::AssetBundle::GetAllLoadedAssetBundles().size();
  EXPECT_TRUE(list[0]->IsBundleValid(ZV::Bundle::CheckBundleOptions::CheckFull));
  // An unchanged count shows that the test load was released again and that the bundle loaded
  // above was not unloaded with it.
  EXPECT_EQ(vd::AssetBundle::GetAllLoadedAssetBundles().size(), count);
  loaded->Unload(true);
}

TEST_F(BundleDownloaderTest, SizesSummingToZeroStillGiveProgressWithinRange) {
  fixture::WriteText(published_->dir + "/empty.txt", "");
  auto empty = std::make_shared<BundleData>("empty.txt", "empty.txt", "x", "d41d8cd98f00b204e9800998ecf8427e", 0,
                                            BundleLocation::Server, std::vector<std::string>{});
  Run({empty}, {server_->Host(0)});
  Downloader* d = Downloader::Instance();
  // The records add up to 0 bytes, but the total is reported as 1, which keeps a progress computed
  // from it away from a division by zero.
  EXPECT_EQ(d->TotalFileSize(), 1);
  EXPECT_EQ(d->Phase(), Phase::Done);
  EXPECT_EQ(d->TotalProgress(), 1.0f);
  EXPECT_EQ(fs::file_size(BundleConstants::GetDownloadBundlePath("empty.txt")), 0u);

  ResetClient();
  // An empty list is valid and ends in Done as well.
  Run({}, {server_->Host(0)});
  EXPECT_EQ(Downloader::Instance()->Phase(), Phase::Done);
}

TEST_F(BundleDownloaderTest, StoppingTheRunOrQuittingReleasesTheTransferAndRemovesItsFile) {
  json state = server_->State(json::object());
  // The slow rate stays set for both cases, because ResetClient in the loop resets the client and
  // not the server.
  state["rate"] = 100000;  // slow enough to be caught mid-transfer
  server_->SetState(state);
  std::vector<uint8_t> big = Noise(200000, 3);
  fixture::WriteFile(published_->dir + "/big.bin", big);
  const std::string partial = BundleConstants::GetDownloadBundlePath("big.bin");
  struct Case {
    const char* name;
    std::function<void(ZV::CoroutineManager::Handle&)> end;
  };
  const Case cases[] = {
      {"the run is stopped", [](auto& handle) { ZV::CoroutineManager::Instance()->StopCoroutine(handle); }},
      {"the application quits", [](auto&) { vd::Engine::Get().SendQuit(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetClient();
    auto record = std::make_shared<BundleData>("big.bin", "big.bin", "x", ZV::Util::HashUtil::Get(big), int64_t(big.size()),
                                               BundleLocation::Server, std::vector<std::string>{});
    Downloader* d = Downloader::Instance();
    d->SetURLs({server_->Host(0)}, "cdn/v2");
    std::vector<std::shared_ptr<BundleData>> list = {record};
    auto handle = ZV::CoroutineManager::Instance()->StartCoroutine(d->Download(list));
    // Waits until some bytes have arrived, so the end comes in the middle of a transfer. The
    // checks that follow confirm one active transfer and a partial file, without which the later
    // checks would prove nothing.
    ASSERT_TRUE(RunFrames([&] { return d->CurrentProgress() > 0; }));
    EXPECT_EQ(vd::web::WebPump::Instance().ActiveCount(), 1u);
    ASSERT_TRUE(fs::exists(partial));
    c.end(handle);
    // One frame must be enough to drop the transfer and delete the file, whether the run was
    // stopped or the application quit.
    vd::Engine::Get().StepFrame(0.02f);
    EXPECT_EQ(vd::web::WebPump::Instance().ActiveCount(), 0u);
    EXPECT_FALSE(fs::exists(partial)) << "the partial file outlived its transfer";
    // After a quit the handle may still be unfinished, so it is stopped here before the next case.
    // Instance() can return null at this point, hence the test of runner.
    if (auto* runner = ZV::CoroutineManager::Instance(); runner && !handle->isDone()) runner->StopCoroutine(handle);
  }
}

// Hosts that send more than the record has: the transfer ends as soon as the body passes the
// record's size, the file goes, one line says why, and the next try gets the file.
TEST_F(BundleDownloaderTest, BodiesLongerThanTheRecordStopAtItsSize) {
  struct Case {
    const char* kind;
    // The start of the expected reason. An endless body is noticed once more bytes have arrived
    // than the record has, an overlong one already by its announced length.
    const char* cause;
  };
  const Case cases[] = {
      {"endless", "the host sent more than the record's "},
      {"overlong", "the host announced "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ResetClient();
    server_->SetState(server_->State(json::object(), json::array({Fault(c.kind, "/c.", 1)})));
    auto list = Records({"c.bundle"});
    vd::ScopedLogCapture log;
    const auto started = vd::Time::frameCount();
    Watch w = Run(list, {server_->Host(0)});
    EXPECT_EQ(w.errors, std::vector<Err>{Err::Network});
    EXPECT_EQ(w.fileGoneAtError, std::vector<bool>{true});
    const std::string url = server_->Host(0) + "/cdn/v2/" + list[0]->NameForDownload();
    std::vector<std::string> failures;
    // Only the downloader's own lines are counted, since other parts may log errors about the same
    // transfer.
    for (const std::string& line : log->Texts(vd::LogLevel::Error))
      if (line.starts_with("[BundleDownloader]")) failures.push_back(line);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].starts_with("[BundleDownloader] Download failed: " + list[0]->NameForDownload() + " from " +
                                        url + ", Error: " + c.cause))
        << failures[0];
    // The line also has to give the record's size, so a reader can see which limit was passed.
    EXPECT_NE(failures[0].find(std::to_string(list[0]->FileSize())), std::string::npos) << failures[0];
    ExpectDownloaded(list);
    // Nothing but the record's file was written into the client's folders.
    std::vector<std::string> written;
    for (const auto& e : fs::recursive_directory_iterator(ClientFolders().root))
      if (e.is_regular_file()) written.push_back(e.path().string());
    ASSERT_EQ(written.size(), 1u) << ::testing::PrintToString(written);
    // Compares the identity of the files instead of the spelling of their paths, which may differ
    // for the same file.
    EXPECT_TRUE(fs::equivalent(written[0], BundleConstants::GetDownloadBundlePath("c.bundle"))) << written[0];
    // The run includes the retry and must still stay below 1000 frames, which a transfer that kept
    // reading the endless body would exceed.
    EXPECT_LT(vd::Time::frameCount() - started, 1000) << "the endless body was not cut off";
  }
}

}  // namespace
}  // namespace hotupdate

// vddev's update form and download hosts, driven by the client's own request code.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "content/network_request.h"
#include "devserver_support.h"
#include "platform/core/engine.h"
#include "platform/core/scene.h"

namespace {

using namespace devserver_test;
using ZV::Network::NetworkRequestPost;
using vd::web::Result;

// The component has no behaviour of its own; it is there because a coroutine needs a component to
// run on.
struct Host : vd::Component {};

// Each test starts from a reset engine and a new host object, while the content directory is made
// once and shared. The host has to be created after the reset, as it lives in the engine's scene.
class DevServerHttp : public testing::Test {
 protected:
  static void SetUpTestSuite() { content = new std::string(MakeContent("http")); }
  static void TearDownTestSuite() { delete content; }
  void SetUp() override {
    vd::Engine::Reset();
    ZV::Network::NetworkRequest::SetFallbackURLs(nullptr);
    host = vd::SceneObject::Create("Host")->AddComponent<Host>();
  }

  // The update form as the client posts it; the reply's "data", or null when the post failed.
  nlohmann::json PostUpdate(const DevServerProcess& server, const ZV::Util::FormFields& form) {
    auto request = std::make_shared<NetworkRequestPost>(server.UpdateUrl(), 1, 5.0f, form);
    auto co = host->StartCoroutine(request->Send());
    // The coroutine advances only when frames are stepped here. The short sleep gives the server
    // process real time to answer, and the limit of 2000 frames ends the wait if no reply comes.
    for (int frames = 0; co && !co->isDone() && frames < 2000; ++frames) {
      vd::Engine::Get().StepFrame(1.0f / 60.0f);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    if (!request->Data()) return nullptr;
    // With exceptions turned off, a body that is not JSON parses to a discarded value, which is
    // not an object. The caller then gets a string rather than null, so a malformed reply is told
    // apart from a failed post.
    auto reply = nlohmann::json::parse(request->Data()->begin(), request->Data()->end(), nullptr, false);
    return reply.is_object() && reply.contains("data") ? reply["data"] : nlohmann::json("not an object with data");
  }

  static inline std::string* content = nullptr;
  Host* host = nullptr;
};

const ZV::Util::FormFields kForm = {{"resource_id", "16"}, {"version", "1.0.0"}, {"channel", "dev"}};

// Hosts and relative path the way the client derives them from the reply's "data".
struct Addresses {
  std::vector<std::string> hosts;
  std::string relative;
  std::string manifest;
  // The result can hold a double slash, since a host or the relative path may bring a slash of its
  // own. The server has to accept that.
  std::string File(const std::string& name, std::size_t host = 0) const { return hosts.at(host) + "/" + relative + "/" + name; }
};

Addresses ClientAddresses(const nlohmann::json& data) {
  Addresses a;
  std::string source = data.at("download_url");
  if (data.contains("cdn_list"))
    for (std::string h : data["cdn_list"]) {
      while (!h.empty() && h.back() == '/') h.pop_back();
      a.hosts.push_back(h);
    }
  if (data.contains("download_path")) {
    a.relative = data["download_path"];
    std::string stripped = source;
    for (std::size_t at; (at = stripped.find(a.relative)) != std::string::npos;) stripped.erase(at, a.relative.size());
    a.hosts.push_back(stripped);
  }
  if (a.hosts.empty()) {
    const std::size_t slash = source.find('/', source.find("://") + 3);
    a.hosts.push_back(source.substr(0, slash));
    a.relative = slash == std::string::npos ? "" : source.substr(slash);
  }
  const std::string index = data.value("index_name", std::string("BundleManifest.dat"));
  // With a single host the full download address is used as it came, so the manifest does not
  // depend on how the path was split off.
  a.manifest = a.hosts.size() > 1 ? a.hosts[0] + "/" + a.relative + "/" + index : source + "/" + index;
  return a;
}

TEST_F(DevServerHttp, UpdateReplyLeadsTheClientToEveryFileOnEveryHost) {
  // The first case has two host ports and still counts 3 hosts, because the client adds the
  // download address to the two in the list.
  struct Case {
    std::vector<std::string> options;
    std::size_t hosts;  // as the client counts them
  } cases[] = {
      {{"--host-port", "0", "--host-port", "0"}, 3},             // the list, and the download address as the last host
      {{}, 1},                                                     // one host: no list; the address without its path
      {{"--download-path", "", "--index-name", "Index.dat"}, 1},  // files at the root, the manifest under another name
      {{"--download-path", "/a/b/"}, 1},                          // a deeper path, given with slashes
  };
  for (const auto& c : cases) {
    std::vector<std::string> options = {"--content", *content};
    options.insert(options.end(), c.options.begin(), c.options.end());
    DevServerProcess server(options);
    ASSERT_TRUE(server.started());
    auto data = PostUpdate(server, kForm);
    ASSERT_TRUE(data.is_object()) << data;
    EXPECT_FALSE(data.contains("force_url"));
    EXPECT_FALSE(data.contains("force_code"));
    Addresses a = ClientAddresses(data);
    ASSERT_EQ(a.hosts.size(), c.hosts) << data;

    auto manifest = Fetch(a.manifest);
    EXPECT_EQ(manifest->result(), Result::Success) << a.manifest;
    EXPECT_EQ(BodyOf(*manifest), ReadFile(*content + "/BundleManifest.dat"));
    // Fetching both bundles from each host shows that the addresses lead to the same bytes
    // wherever the client turns.
    for (std::size_t h = 0; h < a.hosts.size(); ++h) {
      for (const std::string name : {"text.bundle", "lua.bundle"}) {
        auto file = Fetch(a.File(name, h));
        EXPECT_EQ(file->result(), Result::Success) << a.File(name, h);
        EXPECT_EQ(BodyOf(*file), ReadFile(*content + "/" + name));
      }
    }
    auto counts = server.Stop();
    EXPECT_EQ(server.exitStatus(), 0);
    EXPECT_EQ(counts["update_requests"], 1);
    EXPECT_EQ(counts["manifests_served"], 1);
    EXPECT_EQ(counts["bundles_downloaded"], 2 * c.hosts);
    // One update post and one manifest are added to the two bundles per host: with 3 hosts that is
    // 6 downloads and 8 requests.
    EXPECT_EQ(counts["requests"], 2 + 2 * c.hosts);
  }
}

TEST_F(DevServerHttp, FormsWithoutTheirFieldsAreRefusedAndRepliesCarryForcedUpdatesAndCommands) {
  DevServerProcess server({"--content", *content, "--force-url", "https://example.invalid/app", "--force-content", "Please update",
                           "--server-command", "wipe"});
  ASSERT_TRUE(server.started());
  // Each round posts the form with one field left out. A null result means that the post itself
  // failed, not that a reply lacked its data.
  for (const char* missing : {"resource_id", "version", "channel"}) {
    ZV::Util::FormFields form;
    for (const auto& f : kForm)
      if (f.first != missing) form.push_back(f);
    EXPECT_TRUE(PostUpdate(server, form).is_null()) << missing;
  }
  auto data = PostUpdate(server, kForm);
  EXPECT_EQ(data["force_url"], "https://example.invalid/app");
  EXPECT_EQ(data["force_content"], "Please update");
  EXPECT_EQ(data["force_code"], "wipe");

  // The control endpoint replaces what it is given and keeps the rest.
  auto set = Fetch(server.UpdateUrl("/control/reply"), "force_url=&force_code=reload%20now");
  ASSERT_EQ(set->responseCode(), 200);
  data = PostUpdate(server, kForm);
  EXPECT_FALSE(data.contains("force_url"));
  EXPECT_EQ(data["force_code"], "reload now");
  // Only the two complete forms count; the three refused ones and the post to the control endpoint
  // do not.
  EXPECT_EQ(server.Stop()["update_requests"], 2);
}

TEST_F(DevServerHttp, OnlyTheManifestAndItsFilesAreReachable) {
  DevServerProcess server({"--content", *content});
  ASSERT_TRUE(server.started());
  const std::string base = DevServerProcess::Base(server.hostPorts()[0]);
  // The paths try a source file beside the output, climbing out with plain and encoded dots, a
  // missing and a wrong prefix, the bare directory, an unknown name, and a bundle used as if it
  // were a directory.
  for (const std::string path : {"/content/src/Text/a.txt", "/content/../out/text.bundle", "/content/%2e%2e/out/text.bundle",
                                 "/text.bundle", "/other/text.bundle", "/content/", "/content/nothing.bundle",
                                 "/content/text.bundle/x"}) {
    auto r = Fetch(base + path);
    EXPECT_EQ(r->responseCode(), 404) << path;
  }
  // Repeated slashes must still find the file, as the client's joined addresses can contain them.
  // This is also the one download counted below.
  EXPECT_EQ(Fetch(base + "//content//text.bundle")->result(), Result::Success);
  EXPECT_EQ(server.Stop()["bundles_downloaded"], 1);
}

TEST_F(DevServerHttp, FaultSwitchesFromTheCommandLineAndTheControlEndpoint) {
  // A fault reads as a kind, then optionally ":" with how many times it strikes and "@" with the
  // file it is limited to. A cut reply still has code 200 because its head arrives before the
  // connection breaks, while a stalled one has code 0 because nothing arrives in time.
  struct Case {
    std::string fault;                 // host0 fault, set through the control endpoint
    std::vector<Result> results;       // of manifest, text.bundle, text.bundle in turn
    std::vector<long> codes;
  } cases[] = {
      {"404", {Result::ProtocolError, Result::ProtocolError, Result::ProtocolError}, {404, 404, 404}},
      {"500:1", {Result::ProtocolError, Result::Success, Result::Success}, {500, 200, 200}},
      {"cut@text.bundle", {Result::Success, Result::ConnectionError, Result::ConnectionError}, {200, 200, 200}},
      {"cut:1@text.bundle", {Result::Success, Result::ConnectionError, Result::Success}, {200, 200, 200}},
      {"stall:1", {Result::ConnectionError, Result::Success, Result::Success}, {0, 200, 200}},
      {"none", {Result::Success, Result::Success, Result::Success}, {200, 200, 200}},
  };
  // The update service starts with one fault of its own: the first form gets a 500.
  DevServerProcess server({"--content", *content, "--fault", "update=500:1", "--stall-seconds", "10"});
  ASSERT_TRUE(server.started());
  EXPECT_EQ(Fetch(server.UpdateUrl(), "resource_id=16&version=1&channel=c")->responseCode(), 500);
  EXPECT_EQ(Fetch(server.UpdateUrl(), "resource_id=16&version=1&channel=c")->responseCode(), 200);

  const std::string base = DevServerProcess::Base(server.hostPorts()[0]) + "/content/";
  // Starts at 1 for the form answered with 500 above. The cases add 3, 1, 2, 1, 1 and 0, which
  // makes 9.
  int faults = 1;
  for (const auto& c : cases) {
    // The new setting replaces the one before it, which is why the unlimited 404 of the first case
    // does not reach into the second.
    auto set = Fetch(server.UpdateUrl("/control/fault"), "target=host0&fault=" + c.fault);
    ASSERT_EQ(set->responseCode(), 200) << c.fault;
    // The bundle is asked for twice so that a fault limited to one strike can be told from one
    // that stays.
    const std::string names[] = {"BundleManifest.dat", "text.bundle", "text.bundle"};
    for (int i = 0; i < 3; ++i) {
      auto request = vd::web::WebRequest::Get(base + names[i]);
      request->SetTimeout(std::chrono::milliseconds(500));  // a stall outlasts it
      request->Send();
      ASSERT_TRUE(StepUntilDone(request));
      EXPECT_EQ(request->result(), c.results[i]) << c.fault << " " << i;
      EXPECT_EQ(request->responseCode(), c.codes[i]) << c.fault << " " << i;
      if (c.results[i] != Result::Success) ++faults;
    }
  }
  // Faults that do not fit their target, or targets that do not exist, are refused.
  for (const std::string form : {"target=host1&fault=404", "target=game&fault=500", "target=host0&fault=close",
                                 "target=host0&fault=slow", "target=update&fault=404:x"}) {
    EXPECT_EQ(Fetch(server.UpdateUrl("/control/fault"), form)->responseCode(), 400) << form;
  }
  // A stalled request still held when the server stops does not hold the stop up.
  Fetch(server.UpdateUrl("/control/fault"), "target=host0&fault=stall");
  auto held = vd::web::WebRequest::Get(base + "text.bundle");
  held->Send();
  // At least 100 ms of pumping gets the request sent and into the server's hands before the stop.
  // No timeout is set on it here, so it should still be waiting then.
  for (int i = 0; i < 50; ++i) {
    vd::web::WebPump::Instance().Step();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const auto before = Clock::now();
  auto counts = server.Stop();
  EXPECT_LT(Clock::now() - before, std::chrono::seconds(5));
  EXPECT_EQ(server.exitStatus(), 0);
  // The held request adds one more stall to the count, while the refused settings add nothing.
  EXPECT_EQ(counts["faults"], faults + 1);
}

}  // namespace

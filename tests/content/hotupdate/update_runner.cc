// The content updater as a program of its own, for the kill test: one online update with a
// handler that always continues, frames stepped on the virtual clock with a short real sleep.
//
//   hotupdate_runner STREAMING PERSISTENT CACHE UPDATE_URL
//
// Prints one line per step on stdout, flushed at once, so that the test can kill it at a chosen
// point: "progress <file index>" every frame of the download, "moving" when the download is done,
// "move" every frame after that, "error <what>" for every error report, "finished" when the
// manifest is installed. Exits 0 once finished, 1 when the update did not end within a minute.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "content/update_handler.h"
#include "content/zv_game_updater.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace {

class AlwaysContinue final : public ZV::Util::IUpdateHandler {
 public:
  explicit AlwaysContinue(ZV::ZVGameUpdater* updater) : updater_(updater) {}

  bool moving = false;
  bool finished = false;

  void OnBeginUpdate() override {}
  void OnCheckUpdate() override {}
  void OnBreakUpdate(ZV::ZVGameUpdater::ErrorCode) override {}
  void OnApplicationUpdate(const std::string&, const std::string&) override {}
  void OnApplicationForceUpdate(const std::string&, const std::string&) override { std::printf("error force update\n"); }
  void OnBeginDownloadBundles(int, float) override { updater_->SetContinue(true); }
  void OnDownloadBundlesProgressChanged(int index, float, float) override { std::printf("progress %d\n", index); }
  void OnDownloadBundlesError(ZV::Bundle::BundleDownloader::ErrorCode e) override {
    std::printf("error download %d\n", static_cast<int>(e));
    updater_->SetContinue(true);
  }
  void OnFinishDownloadBundles() override {
    moving = true;
    std::printf("moving\n");
  }
  void OnUpdateError(ZV::ZVGameUpdater::ErrorCode e) override {
    std::printf("error update %d\n", static_cast<int>(e));
    updater_->SetContinue(true);
  }
  void OnReceiveServerCommand(const std::string&) override {}
  void OnFinishUpdate() override {
    finished = true;
    std::printf("finished\n");
  }
  std::optional<std::string> GetPackChannel() override { return std::nullopt; }

 private:
  ZV::ZVGameUpdater* updater_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s STREAMING PERSISTENT CACHE UPDATE_URL\n", argv[0]);
    return 64;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  vd::Application::SetFolders(argv[1], argv[2], argv[3]);
  ZV::ZVGameUpdater* updater = ZV::ZVGameUpdater::Instance();
  AlwaysContinue handler(updater);
  updater->SetUpdateHandler(&handler);
  updater->SetIsOnlineGame(true);
  updater->SetResourceID("16");
  updater->SetUpdateURL(argv[4]);
  updater->BeginUpdate();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (updater->IsUpdating() && std::chrono::steady_clock::now() < deadline) {
    vd::Engine::Get().StepFrame(0.02f);
    if (handler.moving && !handler.finished) std::printf("move\n");
    ::usleep(1000);
  }
  updater->SetUpdateHandler(nullptr);
  return handler.finished ? 0 : 1;
}

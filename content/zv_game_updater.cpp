#include "content/zv_game_updater.h"


#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <unordered_map>
#include <nlohmann/json.hpp>

#include "content/bundle_downloader.h"
#include "content/bundle_manifest.h"
#include "content/file_address.h"
#include "content/hash_util.h"
#include "content/manifest_install.h"
#include "content/network_request.h"
#include "content/open_url.h"
#include "content/update_handler.h"
#include "foundation/debug.h"
#include "foundation/text.h"
#include "foundation/event_log_constants.h"
#include "foundation/game_config.h"
#include "foundation/game_event_logger.h"
#include "platform/core/atomic_file.h"
#include "platform/core/log.h"
#include "platform/core/log_text.h"
#include "platform/core/outside_json.h"
#include "platform/web/web_request.h"

namespace ZV {

namespace {

using Bundle::BundleData;
using Bundle::BundleLocation;
using Bundle::BundleManifest;
using Bundle::CheckBundleOptions;
using Procedure = EventLogger::EventLogConstants::GameProcedureType;
namespace fs = std::filesystem;

void SendProcedure(Procedure step) {
  if (auto* logger = EventLogger::GameEventLoggerManager::Instance()) logger->SendGameProcedureEventLog(step);
}

// A value of the reply's "data" as text; none when absent or null.
std::optional<std::string> TextOf(const nlohmann::json& data, const char* key) {
  auto it = data.find(key);
  if (it == data.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

// An address as the error lines show it: without its query and fragment, which may carry keys.
std::string AddressForLog(const std::string& address) { return address.substr(0, address.find_first_of("?#")); }

// The address of a local file for a web request (addresses with a scheme stay as they are).
std::string LocalAddress(const std::string& path) {
  if (path.find("://") != std::string::npos) return path;
  return Util::LocalFileAddress(path);
}

// MD5 texts of local files, taken one after the other on a worker thread while the main thread
// goes on with its frames. Destroying the object waits for the file in progress.
class FileDigests {
 public:
  explicit FileDigests(std::vector<std::string> paths) {
    const std::launch policy = paths.empty() ? std::launch::deferred : std::launch::async;
    job_ = std::async(policy, [paths = std::move(paths)] {
      std::unordered_map<std::string, std::string> out;
      for (const std::string& path : paths) out[path] = Util::HashUtil::GetFileHash(path, 0);
      return out;
    });
  }
  bool Ready() const { return job_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  // Once Ready: the MD5 text of a path, "" for a path not asked for or not readable.
  std::string Of(const std::string& path) {
    if (job_.valid()) digests_ = job_.get();
    auto it = digests_.find(path);
    return it == digests_.end() ? std::string() : it->second;
  }

 private:
  std::future<std::unordered_map<std::string, std::string>> job_;
  std::unordered_map<std::string, std::string> digests_;
};

// Whether a file is there with this size (a cheap test before its MD5 is worth taking).
bool HasSize(const std::string& path, int64_t size) {
  std::error_code ec;
  auto found = fs::file_size(path, ec);
  return !ec && static_cast<int64_t>(found) == size;
}

// Whether the file of a record, at the location it has, can stand for it without a download: a
// file in a folder of this client's data must be there with the record's size (its MD5 is not
// taken: that is for the files of unsure records). The built-in folder is part of the installed
// application and is not looked at.
bool InstalledFileServes(const BundleData& record) {
  if (record.Location() != BundleLocation::Persistent && record.Location() != BundleLocation::Download) return true;
  return HasSize(Bundle::BundleConstants::FolderOf(record.Location()) + record.Name(), record.FileSize());
}

std::string InstalledManifestPath() {
  return Bundle::BundleConstants::BundlePersistentPath() + std::string(Bundle::BundleConstants::BundleManifestFile);
}

}  // namespace

void ZVGameUpdater::Init() {
  using Bundle::BundleConstants;
  for (const std::string& folder : {BundleConstants::BundlePersistentPath(), BundleConstants::BundleDownloadPath()}) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) Debug::LogError("[ZVGameUpdater] Cannot create folder " + folder + ": " + ec.message());
  }
}

void ZVGameUpdater::UnInit() {
  m_BuiltinBundleManifest.reset();
  m_PersistentBundleManifest.reset();
  m_ServerBundleManifest.reset();
  m_CurrentBundleManifest.reset();
  m_DownloadList.clear();
}

void ZVGameUpdater::BeginUpdate() {
  if (m_Updating) return;
  CoroutineManager* runner = CoroutineManager::Instance();
  if (!runner) return;
  // The service keeps itself alive while it updates; an updater that is not the service must
  // outlive its update.
  std::shared_ptr<ZVGameUpdater> self =
      (HasInstance() && Instance() == this) ? SharedInstance() : std::shared_ptr<ZVGameUpdater>(std::shared_ptr<void>(), this);
  m_Updating = true;
  runner->StartCoroutine(UpdateTask(std::move(self)));
}

bool ZVGameUpdater::IsUpdating() const { return m_Updating; }

void ZVGameUpdater::FailOnline(ErrorCode error) {
  if (m_IsOnlineGame) m_UpdateError = error;
}

vd::Routine ZVGameUpdater::UpdateTask(std::shared_ptr<ZVGameUpdater> self) {
  // Cleared however the task ends, also when its runner goes away.
  struct Running {
    ZVGameUpdater* updater;
    ~Running() { updater->m_Updating = false; }
  } running{self.get()};
  self->m_IsForceUpdate = false;
  self->m_DownloadBundleOK = false;
  self->m_CurrentBundleManifest.reset();
  self->m_UnflushedBundles.clear();

  co_yield ProtectedExecute(self, &LoadLocalManifests);
  co_yield ProtectedExecute(self, &FetchServerManifest);
  if (self->m_IsForceUpdate) co_return;

  const std::shared_ptr<BundleManifest> builtin = self->m_BuiltinBundleManifest;
  if (self->m_ServerBundleManifest) {
    if (*builtin > *self->m_ServerBundleManifest) {
      self->m_CurrentBundleManifest = builtin;
      Bundle::InstallBundleManifest(builtin);
      if (auto* h = self->m_UpdateHandler) h->OnFinishUpdate();
      co_return;
    }
    self->m_CurrentBundleManifest = self->m_ServerBundleManifest;
    std::shared_ptr<BundleManifest> local = builtin;
    if (self->m_PersistentBundleManifest && !(*builtin > *self->m_PersistentBundleManifest))
      local = self->m_PersistentBundleManifest;
    co_yield DecideLocations(self, local);
  } else {
    self->FallbackManifest();
  }

  // A downloaded file that went missing before its move goes back to the download list, and the
  // download and the move run again for what is missing.
  for (;;) {
    if (!self->m_DownloadList.empty()) {
      SendProcedure(Procedure::NeedHotUpdate);
      co_yield DownloadBundles(self);
      if (!self->m_IsOnlineGame && !self->m_DownloadBundleOK) self->FallbackManifest();
    }
    co_yield ProtectedExecute(self, &MoveAndCheckBundles);
    if (self->m_DownloadList.empty()) break;
  }

  if (const std::shared_ptr<BundleManifest> current = self->m_CurrentBundleManifest) {
    Bundle::InstallBundleManifest(current);
    // WriteToFile replaces the file atomically and logs a failure; the old manifest then stays.
    if (current != builtin) BundleManifest::WriteToFile(*current, InstalledManifestPath());
    SendProcedure(Procedure::GameUpdateOverSuccess);
    if (auto* h = self->m_UpdateHandler) h->OnFinishUpdate();
  } else {
    SendProcedure(Procedure::GameUpdateOverFailed);
  }
}

vd::Routine ZVGameUpdater::ProtectedExecute(std::shared_ptr<ZVGameUpdater> self, Step step) {
  self->m_UpdateError = ErrorCode::None;
  for (;;) {
    CoroutineManager* runner = CoroutineManager::Instance();
    if (!runner) co_return;
    CoroutineManager::Handle handle = runner->StartCoroutine(step(self));
    if (!handle) co_return;
    // Always a wait, also for a step that ended inside the start: a retry takes at least a frame.
    co_yield handle;
    if (self->m_UpdateError == ErrorCode::None) co_return;
    self->m_Continue = false;
    if (auto* h = self->m_UpdateHandler) h->OnUpdateError(self->m_UpdateError);
    while (!self->m_Continue) co_yield nullptr;
    self->m_UpdateError = ErrorCode::None;
  }
}

vd::Routine ZVGameUpdater::LoadLocalManifests(std::shared_ptr<ZVGameUpdater> self) {
  self->m_BuiltinBundleManifest.reset();
  self->m_PersistentBundleManifest.reset();
  const std::string path =
      Bundle::BundleConstants::BundleWWWStreamingPath() + std::string(Bundle::BundleConstants::BundleManifestFile);
  std::shared_ptr<vd::web::WebRequest> request = vd::web::WebRequest::Get(LocalAddress(path));
  request->SetAllowFile(true);
  request->Send();
  while (!request->isDone()) co_yield nullptr;
  std::span<const uint8_t> body;
  if (request->result() == vd::web::Result::Success && request->downloadHandler()) body = request->downloadHandler()->data();
  self->m_BuiltinBundleManifest = BundleManifest::CreateFromMemory(body);
  if (!self->m_BuiltinBundleManifest) {
    Debug::LogError("[ZVGameUpdater] The bundle manifest of the built-in bundle folder failed to load: " + path);
    self->m_UpdateError = ErrorCode::AppData;
  }
  self->m_PersistentBundleManifest = BundleManifest::CreateFromFile(InstalledManifestPath());
}

vd::Routine ZVGameUpdater::FetchServerManifest(std::shared_ptr<ZVGameUpdater> self) {
  self->m_ServerBundleManifest.reset();
  if (self->m_UpdateURL.empty()) {
    self->FailOnline(ErrorCode::Network);
    co_return;
  }
  if (!Util::IsWebAddress(self->m_UpdateURL)) {
    Debug::LogError("[ZVGameUpdater] The update address (\"HotUpdate\") is not an http or https address: " +
                    vd::TextForLog(AddressForLog(self->m_UpdateURL)));
    self->FailOnline(ErrorCode::Network);
    co_return;
  }
  SendProcedure(Procedure::BeginCheckGameUpdate);
  std::string channel;
  if (auto* h = self->m_UpdateHandler) {
    if (std::optional<std::string> pack = h->GetPackChannel(); pack && !pack->empty()) channel = *pack;
  }
  if (channel.empty()) channel = Conf::GameConfig::ChannelName().value_or("");
  const Util::FormFields form = {
      {kResourceID, self->m_ResourceID},
      {kVersion, Conf::GameConfig::GitVersion().value_or("")},
      {kChannel, channel},
  };
  auto post = std::make_shared<Network::NetworkRequestPost>(self->m_UpdateURL, c_NetworkMaxRetryTimes, c_NetworkTimeOut, form);
  post->maxBytes = vd::web::Settings::maxReplyBytes;
  co_yield post->Send();
  const std::string from = vd::TextForLog(AddressForLog(post->url));
  if (!post->Data()) {
    Debug::LogError("[ZVGameUpdater] No update reply from " + from + " after " + std::to_string(c_NetworkMaxRetryTimes) +
                    " tries");
    SendProcedure(Procedure::FetchServerManifestFailed);
    self->FailOnline(ErrorCode::Network);
    co_return;
  }
  SendProcedure(Procedure::FetchServerManifestSuccess);

  const std::vector<uint8_t>& body = *post->Data();
  const UpdateReply reply =
      ReadUpdateReply(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), from);
  if (!reply.readable) {
    self->FailOnline(ErrorCode::ServerHotfixConfig);
    co_return;
  }
  if (!reply.forceURL.empty()) {
    if (self->m_IsOnlineGame) {
      if (auto* h = self->m_UpdateHandler) h->OnApplicationForceUpdate(reply.forceURL, reply.forceMessage);
      self->m_IsForceUpdate = true;
    } else if (auto* h = self->m_UpdateHandler) {
      h->OnApplicationUpdate(reply.forceURL, reply.forceMessage);
    }
    SendProcedure(Procedure::NeedForceUpdate);
    co_return;
  }
  if (!reply.command.empty()) {
    if (auto* h = self->m_UpdateHandler) h->OnReceiveServerCommand(reply.command);
  }
  self->m_SourceURL = reply.sourceURL;
  self->m_IndexName = reply.indexName;
  if (reply.hasDownload) {
    self->m_CDNUrls = reply.cdnUrls;
    self->m_CDNRelativePath = reply.cdnRelativePath;
  }
  if (!reply.addressOK) {
    self->FailOnline(ErrorCode::ServerHotfixConfig);
    co_return;
  }
  if (self->m_SourceURL.empty()) co_return;

  std::string address;
  if (self->m_CDNUrls.size() >= 2) {
    address = self->m_CDNUrls.front() + "/" + self->m_CDNRelativePath + "/" + self->m_IndexName;
    const std::map<std::string, std::vector<std::string>> fallback = {
        {self->m_CDNUrls.front(), std::vector<std::string>(self->m_CDNUrls.begin() + 1, self->m_CDNUrls.end())}};
    Network::NetworkRequest::SetFallbackURLs(&fallback);
  } else {
    address = self->m_SourceURL + "/" + self->m_IndexName;
    Network::NetworkRequest::SetFallbackURLs(nullptr);
  }
  auto get = std::make_shared<Network::NetworkRequestGet>(address, c_NetworkMaxRetryTimes, c_NetworkTimeOut);
  co_yield get->Send();
  if (!get->Data()) {
    Debug::LogError("[ZVGameUpdater] No server manifest from " + vd::TextForLog(AddressForLog(get->url)) + " after " +
                    std::to_string(c_NetworkMaxRetryTimes) + " tries");
    self->FailOnline(ErrorCode::Network);
    co_return;
  }
  self->m_ServerBundleManifest = BundleManifest::CreateFromMemory(*get->Data());
  if (!self->m_ServerBundleManifest) {
    Debug::LogError("[ZVGameUpdater] The server manifest from " + vd::TextForLog(AddressForLog(get->url)) + " (" +
                    std::to_string(get->Data()->size()) + " bytes) cannot be read");
    self->FailOnline(ErrorCode::ServerBundleManifest);
  }
}

ZVGameUpdater::UpdateReply ZVGameUpdater::ReadUpdateReply(std::string_view text, const std::string& from) {
  UpdateReply out;
  const vd::OutsideJson parsed = vd::ParseOutsideJson(text, "[ZVGameUpdater] update reply from " + from);
  const nlohmann::json& reply = parsed.value;
  std::string fault;
  if (parsed.fault == vd::OutsideJsonFault::NotJson) {
    fault = "is not JSON (" + std::to_string(text.size()) + " bytes: " + vd::TextForLog(text, 60) + ")";
  } else if (parsed.parsed() && !reply.is_object()) {
    fault = std::string("is ") + (reply.is_array() ? "an array" : "a single value") + ", not an object";
  } else if (parsed.parsed() && (!reply.contains(kData) || !reply[kData].is_object())) {
    fault = reply.contains(kData) ? "has a \"data\" that is not an object" : "has no \"data\"";
  }
  if (!fault.empty()) Debug::LogError("[ZVGameUpdater] update reply from " + from + " " + fault);
  if (!parsed.parsed() || !fault.empty()) return out;
  out.readable = true;
  const nlohmann::json& data = reply[kData];

  if (std::optional<std::string> url = TextOf(data, kForceUpdateURL); url && !url->empty()) {
    out.forceURL = std::move(*url);
    out.forceMessage = TextOf(data, kForceUpdateContent).value_or("");
    return out;
  }
  if (std::optional<std::string> command = TextOf(data, kServerCommand); command && !command->empty())
    out.command = std::move(*command);
  out.addressOK = ReadDownloadAddress(data, out);
  return out;
}

bool ZVGameUpdater::ReadDownloadAddress(const nlohmann::json& data, UpdateReply& reply) {
  std::optional<std::string> index = TextOf(data, kIndexFileName);
  const std::string indexName =
      index && !index->empty() ? *index : std::string(Bundle::BundleConstants::BundleManifestFile);
  reply.indexName = Util::NetworkUtil::EscapeDataString(indexName);

  std::optional<std::string> download = TextOf(data, kDownloadURL);
  if (!download) return true;
  std::string source = download->starts_with("http") ? *download : "https://" + *download;
  if (!Util::IsWebAddress(source)) {
    Debug::LogError("[ZVGameUpdater] Download address is not an http or https address: " + vd::TextForLog(source));
    return false;
  }
  reply.sourceURL = std::move(source);
  reply.hasDownload = true;
  std::vector<std::string>& hosts = reply.cdnUrls;
  auto addHost = [&hosts](std::string host) {
    if (Util::IsWebAddress(host))
      hosts.push_back(std::move(host));
    else
      Debug::LogError("[ZVGameUpdater] Download host is not an http or https address: " + vd::TextForLog(host));
  };
  if (auto list = data.find(kCDNList); list != data.end() && list->is_array()) {
    for (const auto& item : *list) {
      if (!item.is_string()) continue;
      std::string host = item.get<std::string>();
      while (host.ends_with('/')) host.pop_back();
      addHost(std::move(host));
    }
  }
  if (std::optional<std::string> path = TextOf(data, kDownloadPath)) {
    reply.cdnRelativePath = *path;
    std::string host = reply.sourceURL;
    if (host.ends_with(*path)) host.resize(host.size() - path->size());
    addHost(std::move(host));
  }
  if (hosts.empty()) {
    auto [base, rest] = Network::NetworkRequest::SplitHostBase(reply.sourceURL);
    hosts.push_back(base);
    reply.cdnRelativePath = rest;
  }
  return true;
}

vd::Routine ZVGameUpdater::DecideLocations(std::shared_ptr<ZVGameUpdater> self, std::shared_ptr<BundleManifest> local) {
  using Bundle::BundleConstants;
  self->m_DownloadList.clear();
  std::vector<std::shared_ptr<BundleData>> unsure;
  std::vector<std::string> toHash;
  for (const auto& record : self->m_ServerBundleManifest->GetAllBundleData()) {
    if (std::shared_ptr<BundleData> known = local->GetBundleData(record->Name())) {
      record->SetLocation(known->Location());
      // The same contents by their text, and a file there to serve them: one that was cut short
      // or removed since its install is taken again like any changed record.
      if (Text::EqualsIgnoreAsciiCase(known->AssetsCRC(), record->AssetsCRC()) && InstalledFileServes(*record)) continue;
    }
    unsure.push_back(record);
    for (BundleLocation where : {BundleLocation::Persistent, BundleLocation::Download}) {
      std::string path = BundleConstants::FolderOf(where) + record->Name();
      if (HasSize(path, record->FileSize())) toHash.push_back(std::move(path));
    }
  }
  if (unsure.empty()) co_return;
  // A file of other contents may have the same size and still load: only its MD5 tells. Large
  // files take long to read, so the frames go on meanwhile.
  const bool hashing = !toHash.empty();
  FileDigests digests(std::move(toHash));
  if (hashing) {
    do co_yield nullptr;
    while (!digests.Ready());
  }
  for (const auto& record : unsure) {
    bool served = false;
    for (BundleLocation where : {BundleLocation::Persistent, BundleLocation::Download}) {
      record->SetLocation(where);
      if ((served = record->IsBundleValid(CheckBundleOptions::CheckFull, digests.Of(*record->BundlePath())))) break;
    }
    if (served) continue;
    record->SetLocation(BundleLocation::Server);
    self->m_DownloadList.push_back(record);
  }
}

void ZVGameUpdater::FallbackManifest() {
  if (m_PersistentBundleManifest && !(*m_PersistentBundleManifest < *m_BuiltinBundleManifest)) {
    if (m_PersistentBundleManifest->IsBundlesValid(CheckBundleOptions::CheckLoadBundle)) {
      m_CurrentBundleManifest = m_PersistentBundleManifest;
      return;
    }
    Debug::LogError("[ZVGameUpdater] No server and invalid persistent data, use built-in.");
  }
  m_CurrentBundleManifest = m_BuiltinBundleManifest;
}

vd::Routine ZVGameUpdater::DownloadBundles(std::shared_ptr<ZVGameUpdater> self) {
  self->m_Continue = false;
  int64_t total = 0;
  for (const auto& record : self->m_DownloadList) total += record->FileSize();
  float megabytes;
  if (total <= 0) {
    Debug::LogError("[ZVGameUpdater] Invalid File Size!");
    megabytes = 9.5367431640625e-07f;
  } else {
    megabytes = static_cast<float>(double(total) / 1048576.0);
  }
  if (auto* h = self->m_UpdateHandler) h->OnBeginDownloadBundles(static_cast<int>(self->m_DownloadList.size()), megabytes);
  while (!self->m_Continue) co_yield nullptr;

  SendProcedure(Procedure::BeginHotUpdate);
  Bundle::BundleDownloader* downloader = Bundle::BundleDownloader::Instance();
  downloader->SetURLs(self->m_CDNUrls, self->m_CDNRelativePath);
  CoroutineManager* runner = CoroutineManager::Instance();
  if (!runner) co_return;
  self->m_CoroutineDownload = runner->StartCoroutine(downloader->Download(self->m_DownloadList));
  for (;;) {
    if (downloader->Phase() == Bundle::BundleDownloader::DownloadPhase::Done) {
      self->m_DownloadBundleOK = true;
      SendProcedure(Procedure::HotUpdateCompleted);
      if (auto* h = self->m_UpdateHandler) h->OnFinishDownloadBundles();
      break;
    }
    if (downloader->Error() == Bundle::BundleDownloader::ErrorCode::None) {
      if (auto* h = self->m_UpdateHandler)
        h->OnDownloadBundlesProgressChanged(downloader->CurrentFileIndex(), downloader->CurrentProgress(),
                                            downloader->TotalProgress());
      co_yield nullptr;
      continue;
    }
    self->m_Continue = false;
    if (auto* h = self->m_UpdateHandler) h->OnDownloadBundlesError(downloader->Error());
    while (!self->m_Continue) co_yield nullptr;
    if (self->m_IsOnlineGame || !self->m_BreakUpdate) {
      downloader->SetContinue(true);
      continue;
    }
    if (CoroutineManager* r = CoroutineManager::Instance()) r->StopCoroutine(self->m_CoroutineDownload);
    self->m_DownloadBundleOK = false;
    break;
  }
  self->m_CoroutineDownload.reset();
}

vd::Routine ZVGameUpdater::MoveAndCheckBundles(std::shared_ptr<ZVGameUpdater> self) {
  self->m_DownloadList.clear();
  if (!self->m_CurrentBundleManifest) co_return;
  for (const auto& record : self->m_CurrentBundleManifest->GetAllBundleData()) {
    if (record->Location() == BundleLocation::Server) {
      // Sent back by an earlier run of this step, whose handler then continued: still missing.
      self->m_DownloadList.push_back(record);
      continue;
    }
    if (record->Location() != BundleLocation::Download) {
      co_yield nullptr;
      continue;
    }
    const std::string source = *record->BundlePath();
    record->SetLocation(BundleLocation::Persistent);
    const std::string target = *record->BundlePath();
    std::error_code ec;
    if (!fs::exists(source, ec)) {
      // Removed before its move (by the system clearing space, or by hand). The installed file
      // serves when it is the record's own; else the record is downloaded again.
      Debug::LogError("[ZVGameUpdater] Downloaded bundle doesn't exist: " + source);
      bool installed = false;
      if (HasSize(target, record->FileSize())) {
        FileDigests digest({target});
        do co_yield nullptr;
        while (!digest.Ready());
        installed = record->IsBundleValid(CheckBundleOptions::CheckFull, digest.Of(target));
      }
      if (!installed) {
        record->SetLocation(BundleLocation::Server);
        self->m_DownloadList.push_back(record);
      }
      continue;
    }
    // rename replaces an existing target in one step.
    fs::rename(source, target, ec);
    if (ec) {
      Debug::LogError("[ZVGameUpdater] Cannot move downloaded bundle " + source + " to " + target + ": " + ec.message());
      record->SetLocation(BundleLocation::Download);
      self->m_UpdateError = ErrorCode::MoveBundle;
      co_return;
    }
    self->m_UnflushedBundles.push_back(target);
    co_yield nullptr;
  }
  // The manifest is written after this step and names the moved files: their bytes and the folder
  // entries of the renames go to the disk first, so that a power loss never leaves a manifest
  // naming files that are not there. What failed to flush is flushed again by the next try.
  if (self->m_UnflushedBundles.empty()) co_return;
  std::string reason;
  for (const std::string& path : self->m_UnflushedBundles) {
    if (!vd::FlushToDisk(path, &reason)) {
      Debug::LogError("[ZVGameUpdater] Cannot flush moved bundle: " + reason);
      self->m_UpdateError = ErrorCode::MoveBundle;
      co_return;
    }
  }
  if (!vd::FlushToDisk(Bundle::BundleConstants::BundlePersistentPath(), &reason)) {
    Debug::LogError("[ZVGameUpdater] Cannot flush the bundle folder: " + reason);
    self->m_UpdateError = ErrorCode::MoveBundle;
    co_return;
  }
  self->m_UnflushedBundles.clear();
}

}  // namespace ZV

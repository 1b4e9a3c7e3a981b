/*
 * Fetches a list of bundle files one after another, writing each body to disk and hashing it from
 * there while more arrives. RunDownload picks the host and chooses between the next host and a
 * pause; RunDownloadBundle makes one attempt and leaves its outcome in m_Error. Chunks go from the
 * transfer thread into the handler's buffer, then to the file, and the new length goes to the hash
 * worker. Once the request is done, the attempt closes the stream, waits for the digest, then
 * tests the file. CancelTransfer clears the shared m_Request and m_PartialPath.
 */
#include "content/bundle_downloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "content/bundle_manifest.h"
#include "content/network_util.h"
#include "foundation/debug.h"
#include "foundation/text.h"
#include "foundation/yield_helper.h"
#include "platform/core/application.h"
#include "platform/core/log.h"
#include "platform/core/log_text.h"
#include "platform/web/web_request.h"

namespace ZV::Util {

// The join comes before the close because Run reads through m_File until it sees m_Stop. When
// Start failed there is no thread to join and no file to close.
TrailingFileHash::~TrailingFileHash() {
  {
    std::lock_guard lock(m_Mutex);
    m_Stop = true;
  }
  m_Wake.notify_all();
  if (m_Worker.joinable()) m_Worker.join();
  if (m_File >= 0) ::close(m_File);
}

bool TrailingFileHash::Start(const std::string& path) {
  m_File = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (m_File < 0) return false;
  m_Worker = std::thread([this] { Run(); });
  return true;
}

// Takes the full length, not an increase, so reports that arrive while the worker is busy merge
// without loss: after 256 KiB and 512 KiB it may see just the second.
void TrailingFileHash::Written(int64_t total) {
  {
    std::lock_guard lock(m_Mutex);
    m_Total = total;
  }
  m_Wake.notify_one();
}

// Must follow the last Written: Run takes both values under one lock, so a finished flag then
// comes with the final length.
void TrailingFileHash::Finish() {
  {
    std::lock_guard lock(m_Mutex);
    m_Finished = true;
  }
  m_Wake.notify_one();
}

std::optional<std::string> TrailingFileHash::Digest() const {
  std::lock_guard lock(m_Mutex);
  return m_Digest;
}

// Each turn copies the shared state under the lock and reads the file outside it, so the writer
// does not wait while a chunk is read and hashed.
void TrailingFileHash::Run() {
  Md5Stream& md5 = m_Md5;
  std::vector<uint8_t> chunk(1 << 20);
  int64_t hashed = 0;
  for (;;) {
    int64_t total;
    bool finished;
    {
      std::unique_lock lock(m_Mutex);
      m_Wake.wait(lock, [&] { return m_Stop || m_Finished || hashed < m_Total; });
      // Leaves without setting m_Ready; m_Stop is set by the destructor, when nobody can ask for
      // the digest any more.
      if (m_Stop) return;
      total = m_Total;
      finished = m_Finished;
    }
    // Bytes are drained before m_Finished is looked at. With 2.5 MiB written and the writer
    // finished, full reads hash 1 MiB, 1 MiB and 0.5 MiB, and the fourth turn makes the digest.
    if (hashed < total) {
      size_t want = static_cast<size_t>(std::min<int64_t>(int64_t(chunk.size()), total - hashed));
      ssize_t n = ::pread(m_File, chunk.data(), want, hashed);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the file lost bytes that were written: no digest
      md5.Update(std::span(chunk.data(), size_t(n)));
      hashed += n;
      continue;
    }
    if (finished) {
      std::lock_guard lock(m_Mutex);
      m_Digest = md5.Finish();
      break;
    }
  }
  // Set after a failed read too, with m_Digest left empty; otherwise a caller polling HashWorking
  // would wait forever.
  m_Ready.store(true, std::memory_order_release);
}

ZVDownloadHandler::ZVDownloadHandler(std::span<uint8_t> receiveBuffer) : m_Buffer(receiveBuffer) {}

ZVDownloadHandler::~ZVDownloadHandler() {
  if (m_FileStream >= 0) ::close(m_FileStream);
}

bool ZVDownloadHandler::OpenStream(const std::string& savePath, bool /*resume*/) {
  if (m_FileStream >= 0) ::close(m_FileStream);
  m_FileStream = ::open(savePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  m_Path = savePath;
  m_Filled = 0;
  m_Written = 0;
  m_WriteFailure.clear();
  m_Hash.reset();
  m_receiveLength = 0;
  m_totalLength = 0;
  if (m_FileStream < 0) return false;
  m_Hash = std::make_unique<TrailingFileHash>();
  if (!m_Hash->Start(savePath)) m_Hash.reset();  // the check then fails for want of a digest
  return true;
}

// Hands the buffer to the kernel, in several writes when one takes just a part. The buffer counts
// as empty afterwards even on failure; m_WriteFailure then makes ReceiveData refuse further
// chunks.
bool ZVDownloadHandler::Flush() {
  size_t done = 0;
  while (done < m_Filled) {
    ssize_t n = ::write(m_FileStream, m_Buffer.data() + done, m_Filled - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (m_WriteFailure.empty()) m_WriteFailure = std::string("cannot write ") + m_Path + ": " + std::strerror(errno);
      m_Filled = 0;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  m_Filled = 0;
  m_Written += static_cast<int64_t>(done);
  if (m_Hash) m_Hash->Written(m_Written);
  return true;
}

bool ZVDownloadHandler::CloseStream(std::string* failure) {
  bool ok = m_WriteFailure.empty();
  if (m_FileStream < 0) {
    if (ok) m_WriteFailure = "no file is open";
    ok = false;
  } else {
    if (ok) ok = Flush();
    if (::close(m_FileStream) != 0 && ok) {
      m_WriteFailure = std::string("cannot close ") + m_Path + ": " + std::strerror(errno);
      ok = false;
    }
    m_FileStream = -1;
  }
  if (!ok && failure) *failure = m_WriteFailure;
  // The digest is wanted for a complete file only. Dropping m_Hash on failure stops and joins its
  // worker, and ReceivedMD5 then returns none.
  if (ok && m_Hash)
    m_Hash->Finish();
  else
    m_Hash.reset();
  m_receiveLength = 0;
  m_totalLength = 0;
  return ok;
}

bool ZVDownloadHandler::ReceiveData(std::span<const uint8_t> data) {
  if (data.empty()) return false;
  // An empty buffer has to be turned away here: the loop below would copy 0 bytes a turn and never
  // end.
  if (m_FileStream < 0 || !m_WriteFailure.empty() || m_Buffer.empty()) {
    if (m_WriteFailure.empty()) m_WriteFailure = "no file is open";
    return false;
  }
  while (!data.empty()) {
    size_t n = std::min(data.size(), m_Buffer.size() - m_Filled);
    std::memcpy(m_Buffer.data() + m_Filled, data.data(), n);
    m_Filled += n;
    data = data.subspan(n);
    if (m_Filled == m_Buffer.size() && !Flush()) return false;
    m_receiveLength += static_cast<int64_t>(n);
  }
  // The whole announced body is here: to the file now, so that it is complete on the disk (and its
  // MD5 under way) before the frame that sees the transfer done closes it.
  if (m_totalLength > 0 && m_receiveLength == m_totalLength && m_Filled > 0) return Flush();
  return true;
}

void ZVDownloadHandler::ReceiveContentLength(uint64_t contentLength) {
  m_totalLength = contentLength > uint64_t(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(contentLength);
}

float ZVDownloadHandler::GetProgress() const {
  if (m_totalLength <= 0) return 0.0f;
  return static_cast<float>(static_cast<double>(m_receiveLength) / static_cast<double>(m_totalLength));
}

bool ZVDownloadHandler::OnContentLength(uint64_t length) {
  ReceiveContentLength(length);
  if (m_LengthLimit >= 0 && length > uint64_t(m_LengthLimit))
    return Refuse("the host announced " + std::to_string(length) + " bytes, the record has " +
                  std::to_string(m_LengthLimit));
  return true;
}

bool ZVDownloadHandler::OnData(std::span<const uint8_t> chunk) {
  // Compared against the room left, which avoids overflow in a sum: with a limit of 1000 and 900
  // bytes counted, a chunk of 100 passes and one of 101 is refused whole.
  if (m_LengthLimit >= 0 && int64_t(chunk.size()) > m_LengthLimit - m_receiveLength)
    return Refuse("the host sent more than the record's " + std::to_string(m_LengthLimit) + " bytes");
  if (ReceiveData(chunk)) return true;
  return Refuse(m_WriteFailure.empty() ? std::string("empty chunk") : m_WriteFailure);
}

}  // namespace ZV::Util

namespace ZV::Bundle {

namespace {

using Clock = std::chrono::steady_clock;

void RemoveFailedFile(const std::string& path) {
  // The error_code form does not throw on a filesystem error, which matters because this also runs
  // from a destructor. A file already gone counts as no error.
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace

std::span<uint8_t> BundleDownloader::DownloadBuffer() {
  static std::vector<uint8_t> s_DownloadBuffer(kDownloadBufferSize);
  return s_DownloadBuffer;
}

void BundleDownloader::SetContinue(bool v) {
  m_Continue = v;
  if (v) m_Error = ErrorCode::None;
}

float BundleDownloader::CurrentProgress() const {
  switch (m_Phase) {
    case DownloadPhase::Done: return 1.0f;
    case DownloadPhase::Prepare:
    case DownloadPhase::Pause: return 0.0f;
    case DownloadPhase::Downloading: break;
  }
  if (!m_Request) return 0.0f;
  if (m_Request->isDone()) return 1.0f;
  return std::clamp(m_Request->downloadProgress(), 0.0f, 1.0f);
}

float BundleDownloader::TotalProgress() const {
  switch (m_Phase) {
    case DownloadPhase::Done: return 1.0f;
    case DownloadPhase::Prepare:
    case DownloadPhase::Pause: return 0.0f;
    case DownloadPhase::Downloading: break;
  }
  if (m_TotalFileSize <= 0) return 0.0f;
  // With files of 100 and 300 bytes, the first finished and the second half received, this is 0.5
  // * 300 + 100 = 250, or 0.625 of 400. A finished file is not counted twice, because its request
  // is gone before m_DownloadedSize grows.
  double done = double(CurrentProgress()) * double(m_CurrentFileSize) + double(m_DownloadedSize);
  return std::clamp(static_cast<float>(done / double(m_TotalFileSize)), 0.0f, 1.0f);
}

void BundleDownloader::SetURLs(std::vector<std::string> cdnUrls, std::string relativePath) {
  m_CDNUrls = std::move(cdnUrls);
  m_RelativePath = std::move(relativePath);
}

std::string BundleDownloader::GetNextDownloadURL(const BundleData& bundleData) {
  const int32_t last = static_cast<int32_t>(m_CDNUrls.size()) - 1;
  // With no host, last is -1 and the outer max still gives 0. After three hosts have failed the
  // index is 3 and comes back as 2, so a retry asks the last host again.
  m_CurrentCDNIndex = std::max(0, std::min(m_CurrentCDNIndex, last));
  if (m_CDNUrls.empty()) return {};
  return m_CDNUrls[size_t(m_CurrentCDNIndex)] + "/" + m_RelativePath + "/" +
         Util::NetworkUtil::EscapeDataString(bundleData.NameForDownload());
}

vd::Routine BundleDownloader::Download(std::vector<std::shared_ptr<BundleData>> bundleDataList) {
  return RunDownload(SharedInstance(), std::move(bundleDataList));
}

vd::Routine BundleDownloader::DownloadBundle(std::shared_ptr<BundleData> bundleData) {
  return RunDownloadBundle(SharedInstance(), std::move(bundleData));
}

vd::Routine BundleDownloader::RunDownload(std::shared_ptr<BundleDownloader> self,
                                          std::vector<std::shared_ptr<BundleData>> list) {
  std::erase(list, nullptr);
  self->m_TotalFileCount = static_cast<int32_t>(list.size());
  for (const auto& data : list) self->m_TotalFileSize += data->FileSize();
  if (self->m_TotalFileSize <= 0) self->m_TotalFileSize = 1;

  for (size_t index = 0; index < list.size(); ++index) {
    const std::shared_ptr<BundleData>& data = list[index];
    self->m_CurrentFileIndex = static_cast<int32_t>(index);
    self->m_CurrentCDNIndex = 0;
    self->m_Phase = DownloadPhase::Downloading;
    self->m_Error = ErrorCode::None;
    self->m_CurrentFileSize = data->FileSize();
    for (;;) {
      co_yield self->DownloadBundle(data);
      // Everything below up to the next yield runs in the step in which the file's task ended,
      // so the owner sees either no error or a published one with the pause already entered.
      if (self->m_Error == ErrorCode::None) {
        self->m_DownloadedSize += data->FileSize();
        co_yield Yield::YieldHelper::GetWaitForSeconds(0.1f);
        break;
      }
      if (self->m_Error == ErrorCode::CDNError) {
        // Of two hosts, index 0 moves to 1 and the same file is tried there; index 1 moves to 2,
        // which is past the end, and the run pauses.
        ++self->m_CurrentCDNIndex;
        if (self->m_CurrentCDNIndex < static_cast<int32_t>(self->m_CDNUrls.size())) {
          vd::Log::Info("FallBack to Next CDN:" + self->GetNextDownloadURL(*data));
          self->m_Phase = DownloadPhase::Downloading;
          self->m_Error = ErrorCode::None;
          co_yield nullptr;
          continue;
        }
        self->m_Error = ErrorCode::Network;
      }
      self->m_Phase = DownloadPhase::Pause;
      // Cleared on entering the pause because it starts out true and stays true after a resume;
      // the wait would otherwise end at once.
      self->m_Continue = false;
      while (!self->m_Continue) co_yield nullptr;
      self->m_Phase = DownloadPhase::Downloading;
      self->m_Error = ErrorCode::None;
      co_yield nullptr;
    }
  }
  self->m_Phase = DownloadPhase::Done;
}

vd::Routine BundleDownloader::RunDownloadBundle(std::shared_ptr<BundleDownloader> self, std::shared_ptr<BundleData> data) {
  const std::string url = self->GetNextDownloadURL(*data);
  const std::string path = BundleConstants::GetDownloadBundlePath(data->Name());
  if (url.empty()) {
    Debug::LogError("[BundleDownloader] No download host for " + data->NameForDownload());
    self->m_Error = ErrorCode::Network;
    co_return;
  }

  std::span<uint8_t> buffer = DownloadBuffer();
  std::fill(buffer.begin(), buffer.end(), uint8_t(0));
  auto owned = std::make_unique<Util::ZVDownloadHandler>(buffer);
  Util::ZVDownloadHandler* handler = owned.get();
  if (!handler->OpenStream(path, false)) {
    Debug::LogError("[BundleDownloader] Cannot create " + path + ": " + std::strerror(errno));
    self->m_Error = ErrorCode::CreateFile;
    co_return;
  }
  if (data->FileSize() >= 0) handler->SetLengthLimit(data->FileSize());
  WatchQuit();

  // However this task ends (also when its routine is stopped), the transfer goes with it, and so
  // does the file unless it passed its check.
  std::shared_ptr<vd::web::WebRequest> request = vd::web::WebRequest::Get(url);
  struct Release {
    BundleDownloader* owner;
    uint64_t mine;
    ~Release() {
      // The number ties this guard to its own transfer. If the frame of transfer 4 is torn down
      // after transfer 5 began, 5 != 4 and the newer one is left alone.
      if (owner->m_TransferNumber == mine) owner->CancelTransfer();
    }
  } release{self.get(), ++self->m_TransferNumber};
  request->SetDownloadHandler(std::move(owned));
  self->m_Request = request;
  self->m_PartialPath = path;
  request->Send();

  bool stalled = false;
  uint64_t lastBytes = 0;
  Clock::time_point lastChange = Clock::now();
  while (!request->isDone()) {
    co_yield nullptr;
    // Checked again after the yield, so a transfer that finished during a long gap between steps
    // is not taken for stalled.
    if (request->isDone()) break;
    if (request->downloadedBytes() != lastBytes) {
      lastBytes = request->downloadedBytes();
      lastChange = Clock::now();
    } else if (Clock::now() - lastChange >= StallTimeout) {
      stalled = true;
      // The loop goes on until the request reports done, since the handler must not be touched
      // while the transfer thread may still use it.
      request->Abort();
    }
  }

  std::string failure;
  // Closed before the result is looked at: a failed write also ends the transfer, and would
  // otherwise be reported as a network error. The last buffered bytes reach the file here.
  if (!handler->CloseStream(&failure)) {
    Debug::LogErrorFormat("[BundleDownloader] ZVDownloadHandler Save Download File Error: {0}, Message: {1}.", data->Name(),
                          failure);
    self->m_Error = ErrorCode::WriteFile;
    self->CancelTransfer();
    co_return;
  }

  if (request->result() == vd::web::Result::ProtocolError) {
    Debug::LogErrorFormat("[BundleDownloader] CDN Error: {0}, Code: {1}.", vd::TextForLog(url), request->responseCode());
    self->m_Error = ErrorCode::CDNError;
  } else if (request->result() == vd::web::Result::Success) {
    co_yield Yield::YieldHelper::GetWaitForSeconds(0.1f);
    while (handler->HashWorking()) co_yield nullptr;
    data->SetLocation(BundleLocation::Download);
    // Size and test load from the file; its MD5 was taken behind the writer.
    std::optional<std::string> md5 = handler->ReceivedMD5();
    // A digest that could not be computed counts as a mismatch too.
    if (data->IsBundleValid(CheckBundleOptions::CheckLoadBundle) && md5 &&
        Text::EqualsIgnoreAsciiCase(*md5, data->FileCRC())) {
      self->m_Error = ErrorCode::None;
      self->m_PartialPath.clear();  // checked: the file stays
    } else {
      Debug::LogErrorFormat("[BundleDownloader] Downloaded File CRC Mismatch: {0}.", data->Name());
      self->m_Error = ErrorCode::CRCMismatch;
    }
  } else {
    std::string reason = stalled ? "no data received for " + std::to_string(StallTimeout.count()) + " ms" : request->error();
    Debug::LogError("[BundleDownloader] Download failed: " + data->NameForDownload() + " from " + vd::TextForLog(url) +
                    ", Error: " + reason);
    self->m_Error = ErrorCode::Network;
  }
  // The local reference goes first, so that the reset of m_Request in CancelTransfer can release
  // the handler before the file is removed.
  request.reset();
  self->CancelTransfer();
}

// Can be called repeatedly: with no request and an empty path it does nothing. A checked file
// survives because its path was cleared.
void BundleDownloader::CancelTransfer() {
  if (m_Request && !m_Request->isDone()) m_Request->Abort();
  // The request owns the file's handler: the file is closed before it is removed.
  m_Request.reset();
  if (!m_PartialPath.empty()) RemoveFailedFile(m_PartialPath);
  m_PartialPath.clear();
}

void BundleDownloader::WatchQuit() {
  static bool watching = false;
  if (watching) return;
  watching = true;
  vd::Application::AddQuittingListener([] {
    if (HasInstance()) Instance()->CancelTransfer();
  });
}

}  // namespace ZV::Bundle

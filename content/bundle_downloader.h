#pragma once
// ZV::Bundle::BundleDownloader: fetches the bundle files that the content updater found missing,
// one at a time, from a list of download hosts, and ZV::Util::ZVDownloadHandler, the receiver that
// streams a transfer's bytes into the target file.
//
// Rules of a run (Download):
// - Each file is fetched from host + "/" + relative path + "/" + its NameForDownload (percent-
//   encoded as one path segment) and stored as BundleConstants::GetDownloadBundlePath(Name). It
//   counts only when the transfer completed with success and the file has the record's size and
//   MD5 and loads as a bundle; the record's Location is then Download.
// - An HTTP error status moves on to the next host within the same step (the owner never sees
//   CDNError); any other failure, and an error status from the last host, publishes the error and
//   enters Pause in the same step. The run then waits until the owner sets Continue, which clears
//   the error; the same file is fetched again from the host in use.
// - A transfer that receives nothing for StallTimeout of real time is given up (Network).
// - A body longer than the record's FileSize (announced, or sent without end) is refused as soon
//   as it passes FileSize (Network), so that no host can fill the disk.
// - A file that failed, whatever the reason, is deleted from the download folder; so is the file
//   of a transfer cut off by stopping the run or by the application quitting.
// - The run never skips a file and never ends before every file has passed its check.
// - The bytes go through one receive buffer of 256 KiB to the file; nothing keeps a whole body.
// Main thread only; one run at a time (the buffer is shared).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "content/hash_util.h"
#include "foundation/singleton.h"
#include "platform/core/routine.h"
#include "platform/web/download_handler.h"

namespace vd::web {
class WebRequest;
}

namespace ZV::Bundle {
class BundleData;
}

namespace ZV::Util {

// MD5 of a file while another part of the program writes it: a worker thread reads the bytes that
// the writer reports as written and hashes them, and finishes once the writer says it is done.
// The worker ends with the object at the latest.
class TrailingFileHash {
 public:
  TrailingFileHash() = default;
  ~TrailingFileHash();
  TrailingFileHash(const TrailingFileHash&) = delete;
  TrailingFileHash& operator=(const TrailingFileHash&) = delete;

  // Opens the file for reading and starts the worker; false when the file cannot be opened.
  bool Start(const std::string& path);
  // The file now holds `total` bytes from its start.
  void Written(int64_t total);
  // No more bytes will come.
  void Finish();
  bool Ready() const { return m_Ready.load(std::memory_order_acquire); }
  // Once Ready: the MD5 text, or none when reading failed.
  std::optional<std::string> Digest() const;

 private:
  void Run();

  int m_File = -1;
  // Made with the object, on the thread that starts it, so the worker only hashes.
  Md5Stream m_Md5;
  std::thread m_Worker;
  mutable std::mutex m_Mutex;
  std::condition_variable m_Wake;
  int64_t m_Total = 0;
  bool m_Finished = false;
  bool m_Stop = false;
  std::optional<std::string> m_Digest;
  std::atomic<bool> m_Ready{false};
};

// Writes a response body into a file through a caller-supplied buffer: chunks are gathered in the
// buffer and written whenever it is full, and at CloseStream. A write that fails refuses the body
// (the transfer ends) and is reported by CloseStream. The MD5 of the file is computed on a worker
// thread that reads behind the writer, so that the check of a large file neither waits for a
// second pass nor holds the main thread. The chunks arrive on the web pump's transfer thread
// (RunsOffMainThread); the owner looks at the handler again once its request is done.
class ZVDownloadHandler final : public vd::web::DownloadHandler {
 public:
  explicit ZVDownloadHandler(std::span<uint8_t> receiveBuffer);
  ~ZVDownloadHandler() override;
  ZVDownloadHandler(const ZVDownloadHandler&) = delete;
  ZVDownloadHandler& operator=(const ZVDownloadHandler&) = delete;

  // Creates the file, or empties an existing one (others may still read and write it), and sets
  // both counters to 0. Always starts a new file; `resume` is not used. False when it cannot.
  bool OpenStream(const std::string& savePath, bool resume);
  // Writes what the buffer holds, closes the file and sets both counters to 0. False, with the
  // reason in *failure, when any write or the close failed.
  bool CloseStream(std::string* failure = nullptr);
  // False for no data; else stores the chunk for the file and counts it (false when the file
  // cannot take it).
  bool ReceiveData(std::span<const uint8_t> data);
  void ReceiveContentLength(uint64_t contentLength);
  // The most bytes the body may have; a longer one is refused (announced or received). Negative:
  // no limit (the default).
  void SetLengthLimit(int64_t limit) { m_LengthLimit = limit; }
  // Received / announced length; 0 while no length is known.
  float GetProgress() const;
  // After a successful CloseStream: whether the MD5 of the file is known, and the MD5 text (none
  // when the file could not be read back).
  bool HashReady() const { return m_Hash && m_Hash->Ready(); }
  // Whether the MD5 is still being computed.
  bool HashWorking() const { return m_Hash && !m_Hash->Ready(); }
  std::optional<std::string> ReceivedMD5() const { return HashReady() ? m_Hash->Digest() : std::nullopt; }
  // The bytes are only in the file.
  std::span<const uint8_t> GetData() const { return {}; }
  std::string_view GetText() const { return {}; }

  int64_t m_receiveLength = 0;
  int64_t m_totalLength = 0;

  // vd::web::DownloadHandler
  bool OnContentLength(uint64_t length) override;
  bool OnData(std::span<const uint8_t> chunk) override;
  bool RunsOffMainThread() const override { return true; }

 private:
  bool Flush();

  std::span<uint8_t> m_Buffer;
  size_t m_Filled = 0;
  int m_FileStream = -1;
  std::string m_Path;
  std::string m_WriteFailure;  // first failed write, reported at close
  int64_t m_Written = 0;
  int64_t m_LengthLimit = -1;
  std::unique_ptr<TrailingFileHash> m_Hash;
};

}  // namespace ZV::Util

namespace ZV::Bundle {

class BundleDownloader : public Singleton<BundleDownloader> {
 public:
  enum class DownloadPhase : int32_t { Prepare = 0, Downloading = 1, Pause = 2, Done = 3 };

  enum class ErrorCode : int32_t {
    None = 0,
    CRCMismatch = 1,  // the downloaded file failed its check
    CreateFile = 2,   // the target file could not be created
    WriteFile = 3,    // writing or closing the file failed
    Network = 4,      // the transfer failed or stalled, or every host failed
    CDNError = 5,     // a host answered with an HTTP error status (handled inside the run)
  };

  static constexpr size_t kDownloadBufferSize = 262144;
  // How long a transfer may receive nothing, in real time, before it is given up.
  static inline std::chrono::milliseconds StallTimeout{30000};

  DownloadPhase Phase() const { return m_Phase; }
  void SetPhase(DownloadPhase v) { m_Phase = v; }
  ErrorCode Error() const { return m_Error; }
  void SetError(ErrorCode v) { m_Error = v; }
  int32_t CurrentFileIndex() const { return m_CurrentFileIndex; }
  void SetCurrentFileIndex(int32_t v) { m_CurrentFileIndex = v; }
  int32_t TotalFileCount() const { return m_TotalFileCount; }
  void SetTotalFileCount(int32_t v) { m_TotalFileCount = v; }
  int64_t CurrentFileSize() const { return m_CurrentFileSize; }
  void SetCurrentFileSize(int64_t v) { m_CurrentFileSize = v; }
  int64_t TotalFileSize() const { return m_TotalFileSize; }
  void SetTotalFileSize(int64_t v) { m_TotalFileSize = v; }

  // The owner's permission to go on after a pause; setting true also clears Error.
  bool Continue() const { return m_Continue; }
  void SetContinue(bool v);

  // 0 to 1: the file in progress, and the whole run (both 0 in Prepare and Pause, 1 in Done).
  float CurrentProgress() const;
  float TotalProgress() const;

  void SetURLs(std::vector<std::string> cdnUrls, std::string relativePath);
  const std::vector<std::string>& CDNUrls() const { return m_CDNUrls; }
  const std::string& RelativePath() const { return m_RelativePath; }
  int32_t CurrentCDNIndex() const { return m_CurrentCDNIndex; }
  int64_t DownloadedSize() const { return m_DownloadedSize; }

  // The run over the list, for a routine runner. The records' Location becomes Download.
  vd::Routine Download(std::vector<std::shared_ptr<BundleData>> bundleDataList);
  // One file; its outcome is only in Error.
  vd::Routine DownloadBundle(std::shared_ptr<BundleData> bundleData);
  // Clamps the host index into the host list, then the file's address on that host; "" when
  // there is no host.
  std::string GetNextDownloadURL(const BundleData& bundleData);

 private:
  friend class Singleton<BundleDownloader>;
  BundleDownloader() = default;

  static vd::Routine RunDownload(std::shared_ptr<BundleDownloader> self, std::vector<std::shared_ptr<BundleData>> list);
  static vd::Routine RunDownloadBundle(std::shared_ptr<BundleDownloader> self, std::shared_ptr<BundleData> data);
  static std::span<uint8_t> DownloadBuffer();
  // Ends the transfer in progress, if any, and removes its file unless it passed its check.
  void CancelTransfer();
  // Makes sure that the application's quit ends a transfer in progress the same way.
  static void WatchQuit();

  DownloadPhase m_Phase = DownloadPhase::Prepare;
  ErrorCode m_Error = ErrorCode::None;
  int32_t m_CurrentFileIndex = 0;
  int32_t m_TotalFileCount = 0;
  int64_t m_CurrentFileSize = 0;
  int64_t m_TotalFileSize = 0;
  bool m_Continue = true;
  std::vector<std::string> m_CDNUrls;
  std::string m_RelativePath;
  int32_t m_CurrentCDNIndex = 0;
  std::shared_ptr<vd::web::WebRequest> m_Request;
  uint64_t m_TransferNumber = 0;  // counts the transfers started
  std::string m_PartialPath;  // the file of the transfer in progress, until it passed its check
  int64_t m_DownloadedSize = 0;
};

}  // namespace ZV::Bundle

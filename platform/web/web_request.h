#pragma once
// HTTP requests over libcurl, moved by WebPump's transfer thread and brought up to date once per
// frame on the main thread.
//
// A request is a shared object made by one of the factories, configured, then Send() once. Its
// state is polled: isDone(), result(), responseCode(), error(), progress; it changes only inside
// WebPump::Step(). Every member is for the main thread; the download handler's callbacks run
// inside WebPump::Step(), or on the transfer thread for a handler that allows it.
//
// Rules the layer always applies:
// - TLS peer and host-name verification are on; Settings::caFile may name the CA bundle to trust
//   instead of the system store (tests hand a throw-away CA this way).
// - Only http and https are allowed, for the request and for every redirect it follows. file://
//   is allowed for the request itself only after SetAllowFile(true), for local files the client
//   names itself; a redirect never reaches file:// whatever the option.
// - At most Settings::maxRedirects redirects are followed; a connect phase longer than
//   Settings::connectTimeout fails. No low-speed limit: a caller that wants one polls and aborts.
// - Dropping the last reference mid-transfer releases the transfer at once (from inside a
//   download handler: right after the step); the handler gets no further call.
//
// Result kinds: Success (the transfer completed and the status is below 400, or a local file was
// read), ProtocolError (completed with an HTTP status of 400 or more; the body is still handed to
// the download handler), ConnectionError (no complete response: refused, timed out, TLS failure,
// refused scheme, too many redirects, a body cut short, an unreadable reply, Abort()),
// DataProcessingError (the download handler refused the body).

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/web/download_handler.h"

struct curl_slist;

namespace vd::web {

// Process-wide settings, read when a request is sent. Main thread only.
struct Settings {
  // CA bundle file to verify servers with; empty: the system's store.
  static inline std::string caFile;
  static inline long maxRedirects = 8;
  static inline std::chrono::milliseconds connectTimeout{15000};
  // The longest JSON answer a reader of server replies (the update reply and the like) accepts;
  // far below BufferDownloadHandler::kDefaultCap, since a parsed reply takes many times its size.
  static inline std::size_t maxReplyBytes = 1u << 20;
};

enum class Result { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError };

class WebPump;
struct Transfer;

class WebRequest : public std::enable_shared_from_this<WebRequest> {
  struct Key {};

 public:
  // A request of any method; GET and HEAD send no body, other methods send the upload data
  // (empty unless set). The download handler defaults to a BufferDownloadHandler.
  static std::shared_ptr<WebRequest> Create(std::string url, std::string method);
  static std::shared_ptr<WebRequest> Get(std::string url);
  // A POST of `body` whose Content-Type header is `contentType`.
  static std::shared_ptr<WebRequest> Post(std::string url, std::vector<std::uint8_t> body,
                                          std::string contentType);

  WebRequest(Key, std::string url, std::string method);
  ~WebRequest();
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  // Configuration, before Send(); later calls are ignored and return false.
  // A header name must be an HTTP token and its value free of CR, LF and NUL; Content-Length,
  // Transfer-Encoding and Host belong to the layer. A name set twice keeps the last value.
  bool SetRequestHeader(std::string_view name, std::string_view value);
  // The body to send and its content type (sent as Content-Type unless a header sets one; empty:
  // no Content-Type at all).
  bool SetUploadData(std::vector<std::uint8_t> body, std::string contentType);
  bool SetDownloadHandler(std::unique_ptr<DownloadHandler> handler);
  // Limit for the whole request; zero (the default) means none.
  bool SetTimeout(std::chrono::milliseconds timeout);
  bool SetAllowFile(bool allow);

  // Starts the transfer; false when already sent or when the request cannot be started (the
  // request is then done with ConnectionError and the reason in error()).
  bool Send();
  // Ends the transfer now: done, ConnectionError, error "Request aborted". No-op once done.
  void Abort();

  const std::string& url() const { return url_; }
  const std::string& method() const { return method_; }
  bool isSent() const { return sent_; }
  bool isDone() const { return result_ != Result::InProgress; }
  Result result() const { return result_; }
  // The HTTP status of the last response; 0 before one arrived and for local files.
  long responseCode() const { return responseCode_; }
  // Empty unless the request failed.
  const std::string& error() const { return error_; }
  // 0 before the body starts; received / announced length while receiving (-1 when no length
  // was announced); 1 once done with Success.
  float downloadProgress() const;
  // Body bytes accepted by the download handler.
  std::uint64_t downloadedBytes() const { return downloaded_; }
  // 0 before the upload starts, sent / total while sending, 1 once the body is sent.
  float uploadProgress() const;
  DownloadHandler* downloadHandler() const { return handler_.get(); }

 private:
  friend class WebPump;

  void* MakeEasy();
  bool IsOrphan() const;
  void Fail(Result kind, std::string error);
  void Complete(int curlCode);

  std::string url_;
  std::string method_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::vector<std::uint8_t> body_;
  std::string contentType_;
  bool hasBody_ = false;
  std::shared_ptr<DownloadHandler> handler_;  // shared with the transfer while it runs
  std::chrono::milliseconds timeout_{0};
  bool allowFile_ = false;

  bool sent_ = false;
  Result result_ = Result::InProgress;
  long responseCode_ = 0;
  std::string error_;
  bool bodyStarted_ = false;
  std::int64_t contentLength_ = -1;
  std::uint64_t downloaded_ = 0;
  std::int64_t uploadTotal_ = 0;
  std::int64_t uploadNow_ = 0;

  void* easy_ = nullptr;
  std::shared_ptr<Transfer> transfer_;
  curl_slist* headerList_ = nullptr;
  char errorBuffer_[256] = {};
};

}  // namespace vd::web

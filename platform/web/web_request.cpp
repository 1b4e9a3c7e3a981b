/*
 * Describes one web request, hands it to the pump and turns the outcome into a result. The setters
 * accept changes until Send, which builds a libcurl easy handle from the stored fields and starts
 * it on WebPump. The pump's step then copies progress back and finishes with Complete, while
 * aborts and refusals go through Fail. The handle points at the request's own body, header list
 * and error buffer, so these must stay in place until the pump detaches the transfer.
 */
#include "platform/web/web_request.h"

#include "platform/core/ascii.h"

#include <curl/curl.h>

#include <algorithm>

#include "platform/web/web_pump.h"

namespace vd::web {

namespace {

static_assert(CURL_ERROR_SIZE <= 256);

// Large reads: fewer calls into the download handler per megabyte.
constexpr long kReceiveBufferSize = 256 * 1024;

// Space, colon and control characters fail, so a method or header name cannot break up the line it
// is written into.
bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), IsTokenChar);
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return vd::AsciiLower(c); };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Headers that libcurl derives from the URL and the body; a caller's value could contradict what
// is really sent.
bool IsLayerHeader(std::string_view name) {
  for (std::string_view own : {"Content-Length", "Transfer-Encoding", "Host"}) {
    if (EqualsIgnoreCase(name, own)) return true;
  }
  return false;
}

}  // namespace

std::shared_ptr<WebRequest> WebRequest::Create(std::string url, std::string method) {
  return std::make_shared<WebRequest>(Key{}, std::move(url), std::move(method));
}

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) { return Create(std::move(url), "GET"); }

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, std::vector<std::uint8_t> body,
                                             std::string contentType) {
  auto request = Create(std::move(url), "POST");
  request->SetUploadData(std::move(body), std::move(contentType));
  return request;
}

WebRequest::WebRequest(Key, std::string url, std::string method)
    : url_(std::move(url)), method_(std::move(method)),
      handler_(std::make_unique<BufferDownloadHandler>()) {}

WebRequest::~WebRequest() {
  // Calls Detach, not Release: inside a step Release would only queue a pointer to this object,
  // which is about to vanish.
  if (easy_) WebPump::Instance().Detach(*this);
}

bool WebRequest::SetRequestHeader(std::string_view name, std::string_view value) {
  if (sent_ || isDone() || !IsToken(name) || IsLayerHeader(name)) return false;
  // The explicit length 3 keeps the NUL in the search set. A line break would start another
  // header, and a NUL would cut the line short at c_str().
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
  // A repeated name replaces the value but keeps the first spelling: "X-A" and then "x-a" leave
  // one entry, "X-A".
  for (auto& [n, v] : headers_) {
    if (EqualsIgnoreCase(n, name)) {
      v = value;
      return true;
    }
  }
  headers_.emplace_back(name, value);
  return true;
}

bool WebRequest::SetUploadData(std::vector<std::uint8_t> body, std::string contentType) {
  if (sent_ || isDone()) return false;
  if (contentType.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return false;
  body_ = std::move(body);
  contentType_ = std::move(contentType);
  hasBody_ = true;
  return true;
}

bool WebRequest::SetDownloadHandler(std::unique_ptr<DownloadHandler> handler) {
  if (sent_ || isDone()) return false;
  handler_ = std::move(handler);
  return true;
}

bool WebRequest::SetTimeout(std::chrono::milliseconds timeout) {
  if (sent_ || isDone() || timeout.count() < 0) return false;
  timeout_ = timeout;
  return true;
}

bool WebRequest::SetAllowFile(bool allow) {
  if (sent_ || isDone()) return false;
  allowFile_ = allow;
  return true;
}

bool WebRequest::Send() {
  if (sent_ || isDone()) return false;
  // Set before the checks below, so a failed Send also uses the request up.
  sent_ = true;
  if (!IsToken(method_)) {
    Fail(Result::ConnectionError, "Invalid request method");
    return false;
  }
  easy_ = MakeEasy();
  if (!easy_) {
    Fail(Result::ConnectionError, errorBuffer_[0] ? errorBuffer_ : "Request could not be set up");
    return false;
  }
  // During a pump step this only queues the request, so returning true means accepted, not
  // connected.
  WebPump::Instance().Start(*this);
  return !isDone();
}

void WebRequest::Abort() {
  if (isDone()) return;
  sent_ = true;
  // Before Send there is no handle, so only the result and error change; afterwards Fail also
  // releases the transfer.
  Fail(Result::ConnectionError, "Request aborted");
}

float WebRequest::downloadProgress() const {
  if (result_ == Result::Success) return 1.0f;
  if (!bodyStarted_) return 0.0f;
  // Minus one tells callers that the body has begun but its length is unknown. With a length, 512
  // of 2048 bytes gives 0.25.
  if (contentLength_ < 0) return -1.0f;
  if (contentLength_ == 0) return 0.0f;
  return std::min(1.0f, float(double(downloaded_) / double(contentLength_)));
}

float WebRequest::uploadProgress() const {
  if (uploadTotal_ > 0) return std::min(1.0f, float(double(uploadNow_) / double(uploadTotal_)));
  // With no upload total to measure, any HTTP answer, even an error status, counts as a finished
  // upload.
  return (result_ == Result::Success || result_ == Result::ProtocolError) ? 1.0f : 0.0f;
}

void* WebRequest::MakeEasy() {
  CURL* e = curl_easy_init();
  if (!e) return nullptr;
  bool ok = true;
  // After the first failure the remaining options are skipped, so one check of ok at the end
  // covers them all.
  auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(e, option, value) == CURLE_OK; };

  set(CURLOPT_ERRORBUFFER, errorBuffer_);
  set(CURLOPT_URL, url_.c_str());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, allowFile_ ? "http,https,file" : "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, std::max(0L, Settings::maxRedirects));
  set(CURLOPT_CONNECTTIMEOUT_MS, long(Settings::connectTimeout.count()));
  // Zero sets no overall limit; the connect timeout above still applies.
  if (timeout_.count() > 0) set(CURLOPT_TIMEOUT_MS, long(timeout_.count()));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!Settings::caFile.empty()) set(CURLOPT_CAINFO, Settings::caFile.c_str());
  set(CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  // The write and progress functions are the pump's (WebPump::Start).
  set(CURLOPT_NOPROGRESS, 0L);

  // A body stored for GET or HEAD is left out of the request.
  const bool sendsBody = hasBody_ && method_ != "GET" && method_ != "HEAD";
  if (method_ == "GET") {
    set(CURLOPT_HTTPGET, 1L);
  } else if (method_ == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else if (method_ == "POST") {
    set(CURLOPT_POST, 1L);
  } else {
    set(CURLOPT_CUSTOMREQUEST, method_.c_str());
  }
  if (sendsBody || method_ == "POST") {
    // libcurl does not copy the body, and a null pointer would make it ask a read callback for
    // data, so an empty body needs a real address that outlives this call.
    static const char kEmpty[] = "";
    set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body_.size()));
    set(CURLOPT_POSTFIELDS, body_.empty() ? kEmpty : reinterpret_cast<const char*>(body_.data()));
  }

  bool userContentType = false;
  for (const auto& [name, value] : headers_) {
    userContentType = userContentType || EqualsIgnoreCase(name, "Content-Type");
    // "Name;" is libcurl's way of sending a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    headerList_ = curl_slist_append(headerList_, line.c_str());
  }
  if (sendsBody || method_ == "POST") {
    // A bare "Content-Type:" makes libcurl leave the header out.
    if (!userContentType) {
      // Without a content type libcurl would announce a url-encoded form.
      std::string line = contentType_.empty() ? "Content-Type:" : "Content-Type: " + contentType_;
      headerList_ = curl_slist_append(headerList_, line.c_str());
    }
    // Drops libcurl's own "Expect: 100-continue", which could hold the body back while waiting for
    // an interim reply.
    headerList_ = curl_slist_append(headerList_, "Expect:");
  }
  if (headerList_) set(CURLOPT_HTTPHEADER, headerList_);

  // easy_ is still null here, so Detach will not run for this request and the header list must be
  // freed on the spot.
  if (!ok) {
    curl_easy_cleanup(e);
    curl_slist_free_all(headerList_);
    headerList_ = nullptr;
    return nullptr;
  }
  return e;
}

bool WebRequest::IsOrphan() const {
  // During a step the pump holds every active request; when that is the last reference, the
  // owner has let go and nobody can see what the transfer would still deliver.
  return weak_from_this().use_count() == 1;
}

// Records the outcome before releasing, because outside a step Release frees the handle at once;
// within a step that waits until the handlers have run.
void WebRequest::Fail(Result kind, std::string error) {
  result_ = kind;
  error_ = std::move(error);
  if (easy_) WebPump::Instance().Release(*this);
}

// Runs in the pump's step before Release, since the status is read from the handle. A result that
// is already set, such as an abort, is kept.
void WebRequest::Complete(int curlCode) {
  if (isDone()) return;
  long status = 0;
  if (curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) responseCode_ = status;
  const auto code = static_cast<CURLcode>(curlCode);
  if (code == CURLE_OK) {
    // The transfer itself worked, so 404 becomes a ProtocolError reading "HTTP error 404".
    if (responseCode_ >= 400) {
      result_ = Result::ProtocolError;
      error_ = "HTTP error " + std::to_string(responseCode_);
    } else {
      result_ = Result::Success;
    }
    return;
  }
  // A handler refusing on the transfer thread reaches libcurl only as a write error; its own text
  // gives the reason. Refusals on the main thread are reported by the step through Fail.
  if (code == CURLE_WRITE_ERROR && handler_ && !handler_->failure().empty()) {
    result_ = Result::DataProcessingError;
    error_ = handler_->failure();
    return;
  }
  result_ = Result::ConnectionError;
  // The buffer holds the more specific message when libcurl wrote one; otherwise the generic text
  // for the code is used.
  error_ = errorBuffer_[0] ? std::string(errorBuffer_) : std::string(curl_easy_strerror(code));
}

}  // namespace vd::web

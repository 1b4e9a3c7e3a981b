/*
 * Sends a web request as a coroutine, trying again on failure and then moving on to fallback
 * hosts. Send starts Run, which asks GenerateWebRequest for a fresh request on every try and
 * leaves a good body in m_Data. The marks on hosts that need a fallback and the fallback lists are
 * shared between requests, so one request's failure changes where later ones to the same host
 * start. A fallback is found only if SetFallbackURLs has supplied a list for that host.
 */
#include "content/network_request.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/log_text.h"
#include "foundation/text.h"
#include "platform/web/web_request.h"

namespace ZV::Network {

namespace {

// An address as the error lines show it: without its query and fragment, which may carry keys.
std::string AddressForLog(const std::string& address) {
  return vd::TextForLog(std::string_view(address).substr(0, address.find_first_of("?#")));
}

}  // namespace

NetworkRequest::NetworkRequest(std::string url_, uint32_t retryTime_, float timeout_)
    : url(std::move(url_)), retryTime(retryTime_), timeout(timeout_) {}

std::pair<std::string, std::string> NetworkRequest::SplitHostBase(const std::string& address) {
  auto scheme = address.find("://");
  if (scheme == std::string::npos) return {std::string(), address};
  // The search starts past "://" so that its slashes do not end the host; a port stays with the
  // base.
  size_t end = address.find_first_of("/?#", scheme + 3);
  if (end == std::string::npos) end = address.size();
  return {address.substr(0, end), address.substr(end)};
}

void NetworkRequest::SetFallbackURLs(const std::map<std::string, std::vector<std::string>>* fallback) {
  s_fallbackURLs = fallback ? *fallback : std::map<std::string, std::vector<std::string>>{};
  // The marks go too, so each host is tried directly again under the new lists.
  s_urlNeedFallback.clear();
}

std::optional<std::string> NetworkRequest::TryFallback(const std::string& hostBase) {
  if (!s_urlNeedFallback.count(hostBase)) return std::nullopt;
  auto it = s_fallbackURLs.find(hostBase);
  if (it == s_fallbackURLs.end() || it->second.empty()) return std::nullopt;
  return it->second.front();
}

void NetworkRequest::NeedFallback(const std::string& hostBase) { s_urlNeedFallback.insert(hostBase); }

void NetworkRequest::FailFallback(const std::string& hostBase, const std::string& failedFallback) {
  auto it = s_fallbackURLs.find(hostBase);
  if (it == s_fallbackURLs.end()) return;
  auto& list = it->second;
  // By value: another request may already have dropped the first entry.
  auto pos = std::find(list.begin(), list.end(), failedFallback);
  if (pos != list.end()) list.erase(pos);
}

// The coroutine's frame holds the shared pointer, so the request stays alive between resumptions
// even if the caller lets go of it. The object must already be owned by a shared_ptr, or
// shared_from_this throws.
vd::Routine NetworkRequest::Send() { return Run(shared_from_this()); }

vd::Routine NetworkRequest::Run(std::shared_ptr<NetworkRequest> self) {
  auto [base, rest] = SplitHostBase(self->url);
  // base stays the original host for the whole run, even once url points elsewhere, because marks
  // and lists are keyed by it.
  std::optional<std::string> inUse = TryFallback(base);
  if (inUse) self->url = *inUse + rest;
  if (self->m_Refused) co_return;
  uint32_t attempt = 0;
  while (attempt < self->retryTime) {
    std::shared_ptr<vd::web::WebRequest> request = self->GenerateWebRequest();
    request->SetDownloadHandler(std::make_unique<vd::web::BufferDownloadHandler>(self->maxBytes));
    request->Send();
    // The limit applies to each try, and the delay follows every failure, the last included: 3
    // tries with a 10 s timeout and a 1 s delay may take about 33 s before a fallback is used.
    double deadline = vd::Time::unscaledTimeAsDouble() + self->timeout;
    while (vd::Time::unscaledTimeAsDouble() < deadline && !request->isDone()) co_yield nullptr;
    std::string cause;
    if (request->result() == vd::web::Result::InProgress) {
      request->Abort();
      cause = "no complete reply within " + Text::FromFloat(self->timeout) + " s";
    } else if (request->result() == vd::web::Result::Success) {
      // Only a transfer that completed successfully counts: a body cut short is a failed try.
      auto body = request->downloadHandler()->data();
      if (!body.empty()) {
        self->m_Data = std::vector<uint8_t>(body.begin(), body.end());
        co_return;
      }
      cause = "empty reply (status " + std::to_string(request->responseCode()) + ")";
    } else {
      cause = request->error();
      if (request->result() == vd::web::Result::ProtocolError) cause = "status " + std::to_string(request->responseCode());
    }
    vd::Log::Error("[NetworkRequest] " + std::string(self->MethodName()) + " " + AddressForLog(self->url) + " try " +
                   std::to_string(attempt + 1) + " of " + std::to_string(self->retryTime) + " failed: " + cause);
    // Dropped before the wait, so this routine does not hold on to the download buffer through the
    // delay.
    request.reset();
    co_yield std::make_shared<vd::WaitForSecondsRealtime>(self->delay);
    bool fallbackFound = false;
    // With retryTime 3, the third failure marks the host and takes the first fallback with attempt
    // still 2. If that fails too, it is erased and the next one is taken; once the list is used
    // up, attempt reaches 3 and the loop ends. Without the erasing, the same fallback would be
    // tried forever.
    if (attempt + 1 == self->retryTime) {
      NeedFallback(base);
      if (inUse) FailFallback(base, *inUse);
      if (auto next = TryFallback(base)) {
        self->url = *next + rest;
        inUse = next;
        fallbackFound = true;  // the attempt count stays: each fallback host gets one try
      }
    }
    if (!fallbackFound) ++attempt;
  }
}

std::shared_ptr<vd::web::WebRequest> NetworkRequestGet::GenerateWebRequest() { return vd::web::WebRequest::Get(url); }

NetworkRequestPost::NetworkRequestPost(std::string url_, uint32_t retryTime_, float timeout_, std::vector<uint8_t> data_,
                                       std::string vContentType)
    : NetworkRequest(std::move(url_), retryTime_, timeout_), data(std::move(data_)), contentType(std::move(vContentType)) {}

NetworkRequestPost::NetworkRequestPost(std::string url_, uint32_t retryTime_, float timeout_, const Util::FormFields& formFields)
    : NetworkRequest(std::move(url_), retryTime_, timeout_), contentType("application/x-www-form-urlencoded") {
  if (!formFields.empty()) data = Util::NetworkUtil::SerializeSimpleForm(formFields);
}

// The header takes its boundary from NetworkUtil, which also serializes the sections; the two must
// match for the server to split the body.
NetworkRequestPost::NetworkRequestPost(std::string url_, uint32_t retryTime_, float timeout_,
                                       const Util::FormSections& multipartFormSections)
    : NetworkRequest(std::move(url_), retryTime_, timeout_),
      contentType("multipart/form-data; boundary=" + std::string(Util::NetworkUtil::boundary)) {
  if (!multipartFormSections.empty()) {
    data = Util::NetworkUtil::SerializeFormSections(multipartFormSections);
    if (!data) m_Refused = true;  // logged by the serializer; nothing is sent
  }
}

std::shared_ptr<vd::web::WebRequest> NetworkRequestPost::GenerateWebRequest() {
  auto request = vd::web::WebRequest::Create(url, "POST");
  // The data is copied because every retry builds its request here again; moving it out would
  // leave later tries with an empty body. The server may receive the same POST more than once.
  request->SetUploadData(data ? *data : std::vector<uint8_t>{}, contentType);
  request->SetRequestHeader("Content-Type", contentType);
  return request;
}

}  // namespace ZV::Network

#include "platform/core/engine.h"
#include "platform/web/web_pump.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>

#include "platform/web/web_request.h"

namespace vd::web {

WebPump& WebPump::Instance() {
  // Never destroyed: requests owned by other static objects may still be released at exit.
  static WebPump* pump = new WebPump();
  return *pump;
}

WebPump::WebPump() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  multi_ = curl_multi_init();
  if (!multi_) std::abort();
  // Joins the frame loop with the first request: stepped in the invokes phase of every frame.
  vd::Engine::Get().AddPhaseHandler(vd::Phase::Invokes, [] { WebPump::Instance().Step(); });
}

void WebPump::Start(WebRequest& request) {
  if (stepping_) {
    startLater_.push_back(request.weak_from_this());
    return;
  }
  if (curl_multi_add_handle(multi_, request.easy_) != CURLM_OK) {
    request.Fail(Result::ConnectionError, "Request could not be started");
    return;
  }
  active_.push_back(&request);
}

void WebPump::Release(WebRequest& request) {
  if (!stepping_) {
    Detach(request);
  } else if (std::find(releaseLater_.begin(), releaseLater_.end(), &request) == releaseLater_.end()) {
    releaseLater_.push_back(&request);
  }
}

void WebPump::Detach(WebRequest& request) {
  auto it = std::find(active_.begin(), active_.end(), &request);
  if (it != active_.end()) {
    // Active requests are held for the whole step, so this never runs inside libcurl.
    curl_multi_remove_handle(multi_, request.easy_);
    active_.erase(it);
  }
  std::erase(releaseLater_, &request);
  curl_easy_cleanup(request.easy_);
  request.easy_ = nullptr;
  curl_slist_free_all(request.headerList_);
  request.headerList_ = nullptr;
}

void WebPump::Step() {
  if (stepping_ || (active_.empty() && startLater_.empty())) return;

  // Keep every transfer's request alive while libcurl and the download handlers run, so that a
  // handler dropping its own request only releases it after the step.
  held_.clear();
  for (WebRequest* r : active_) held_.push_back(r->shared_from_this());

  stepping_ = true;
  int running = 0;
  curl_multi_perform(multi_, &running);
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    const CURLcode code = msg->data.result;
    char* owner = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &owner);
    auto* request = reinterpret_cast<WebRequest*>(owner);
    request->Complete(code);
    if (std::find(releaseLater_.begin(), releaseLater_.end(), request) == releaseLater_.end()) {
      releaseLater_.push_back(request);
    }
  }
  stepping_ = false;

  while (!releaseLater_.empty()) Detach(*releaseLater_.back());
  auto starting = std::move(startLater_);
  startLater_.clear();
  for (auto& weak : starting) {
    if (auto r = weak.lock(); r && r->easy_ && !r->isDone()) Start(*r);
  }
  held_.clear();
}

}  // namespace vd::web

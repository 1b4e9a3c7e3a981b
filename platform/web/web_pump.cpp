#include "platform/core/engine.h"
#include "platform/web/web_pump.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/web/web_request.h"

namespace vd::web {

// The largest piece a handler of the main thread gets at once (libcurl's receive buffer).
constexpr std::size_t kDeliveryChunk = 256 * 1024;

#ifdef CURL_WRITEFUNC_ERROR
constexpr std::size_t kWriteRefused = CURL_WRITEFUNC_ERROR;
#else
constexpr std::size_t kWriteRefused = 0;
#endif

// One request's transfer as the two threads share it. Fields marked "thread" belong to the
// transfer thread alone; "main" to the main thread alone; the rest is under WebPump::mutex_.
struct Transfer {
  CURL* easy = nullptr;
  std::shared_ptr<DownloadHandler> handler;  // kept here so that a late chunk never meets a freed one
  bool handlerOffMain = false;
  std::atomic<bool> cancel{false};

  bool inMulti = false;      // thread
  bool bodySeen = false;     // thread
  bool lengthGiven = false;  // main

  bool removed = false;  // the transfer thread has let go of the handle
  bool done = false;
  int code = CURLE_OK;
  bool bodyStarted = false;
  std::int64_t contentLength = -1;
  std::atomic<std::uint64_t> received{0};  // accepted by a handler that runs off the main thread
  std::vector<std::uint8_t> queue;  // body bytes for a handler of the main thread
  std::vector<std::uint8_t> taken;  // main: the queue's bytes of this step; its storage goes back
  bool paused = false;
  std::int64_t uploadTotal = 0;
  std::int64_t uploadNow = 0;

  static std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* self);
  static int OnProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);
};

std::size_t Transfer::OnWrite(char* data, std::size_t size, std::size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  WebPump& pump = WebPump::Instance();
  const std::size_t n = size * count;
  if (t->cancel.load(std::memory_order_acquire)) return kWriteRefused;
  bool first = false;
  curl_off_t length = -1;
  if (!t->bodySeen) {
    t->bodySeen = first = true;
    if (curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) length = -1;
    std::lock_guard lock(pump.mutex_);
    t->bodyStarted = true;
    t->contentLength = length;
  }
  if (t->handlerOffMain) {
    // The handler runs here, outside the lock; the main thread looks at it only once the
    // transfer is done or released.
    if (first && length >= 0 && !t->handler->OnContentLength(std::uint64_t(length))) return kWriteRefused;
    if (n == 0) return 0;
    if (!t->handler->OnData({reinterpret_cast<const std::uint8_t*>(data), n})) return kWriteRefused;
    if (t->cancel.load(std::memory_order_acquire)) return kWriteRefused;
    t->received.fetch_add(n, std::memory_order_relaxed);  // a count to show; no lock per chunk
    pump.Progressed();
    return n;
  }
  if (n == 0) return 0;
  std::lock_guard lock(pump.mutex_);
  if (t->queue.size() >= WebPump::kQueueLimit) {
    // libcurl keeps the chunk and hands it over again once the main thread has drained the queue.
    t->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  t->queue.insert(t->queue.end(), reinterpret_cast<const std::uint8_t*>(data), reinterpret_cast<const std::uint8_t*>(data) + n);
  pump.events_.fetch_add(1, std::memory_order_release);
  pump.progressed_.notify_all();
  return n;
}

int Transfer::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t ulTotal, curl_off_t ulNow) {
  auto* t = static_cast<Transfer*>(self);
  {
    std::lock_guard lock(WebPump::Instance().mutex_);
    t->uploadTotal = ulTotal;
    t->uploadNow = ulNow;
  }
  return t->cancel.load(std::memory_order_acquire) ? 1 : 0;
}

WebPump& WebPump::Instance() {
  // Never destroyed: requests owned by other static objects may still be released at exit.
  static WebPump* pump = new WebPump();
  return *pump;
}

WebPump::WebPump() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  multi_ = curl_multi_init();
  if (!multi_) std::abort();
  thread_ = std::thread([this] { Run(); });
  // Joins the frame loop with the first request: stepped in the invokes phase of every frame.
  vd::Engine::Get().AddPhaseHandler(vd::Phase::Invokes, [] { WebPump::Instance().Step(); });
}

void WebPump::Wake() { curl_multi_wakeup(static_cast<CURLM*>(multi_)); }

void WebPump::Progressed() {
  events_.fetch_add(1, std::memory_order_release);
  progressed_.notify_all();
}

void WebPump::Start(WebRequest& request) {
  if (stepping_) {
    startLater_.push_back(request.weak_from_this());
    return;
  }
  auto t = std::make_shared<Transfer>();
  t->easy = static_cast<CURL*>(request.easy_);
  t->handler = request.handler_;
  t->handlerOffMain = t->handler && t->handler->RunsOffMainThread();
  curl_easy_setopt(t->easy, CURLOPT_PRIVATE, static_cast<void*>(t.get()));
  curl_easy_setopt(t->easy, CURLOPT_WRITEFUNCTION, &Transfer::OnWrite);
  curl_easy_setopt(t->easy, CURLOPT_WRITEDATA, static_cast<void*>(t.get()));
  curl_easy_setopt(t->easy, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
  curl_easy_setopt(t->easy, CURLOPT_XFERINFODATA, static_cast<void*>(t.get()));
  request.transfer_ = t;
  {
    std::lock_guard lock(mutex_);
    toAdd_.push_back(t);
  }
  Wake();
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
  std::erase(active_, &request);
  std::erase(releaseLater_, &request);
  if (std::shared_ptr<Transfer> t = std::move(request.transfer_)) {
    t->cancel.store(true, std::memory_order_release);
    std::unique_lock lock(mutex_);
    std::erase(toResume_, t);
    if (auto it = std::find(toAdd_.begin(), toAdd_.end(), t); it != toAdd_.end()) {
      toAdd_.erase(it);
      t->removed = true;
    }
    if (!t->removed) {
      toRemove_.push_back(t);
      Wake();
      // At most one chunk's time: the cancel flag refuses the next write.
      released_.wait(lock, [&] { return t->removed; });
    }
  }
  curl_easy_cleanup(static_cast<CURL*>(request.easy_));
  request.easy_ = nullptr;
  curl_slist_free_all(request.headerList_);
  request.headerList_ = nullptr;
}

void WebPump::Run() {
  CURLM* multi = static_cast<CURLM*>(multi_);
  std::vector<std::shared_ptr<Transfer>> running;
  std::vector<std::shared_ptr<Transfer>> add, remove, resume;
  auto letGo = [&](const std::shared_ptr<Transfer>& t) {
    if (t->inMulti) curl_multi_remove_handle(multi, t->easy);
    t->inMulti = false;
    std::erase(running, t);
  };
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      add.swap(toAdd_);
      remove.swap(toRemove_);
      resume.swap(toResume_);
    }
    for (auto& t : add) {
      if (curl_multi_add_handle(multi, t->easy) == CURLM_OK) {
        t->inMulti = true;
        running.push_back(t);
      } else {
        std::lock_guard lock(mutex_);
        t->done = true;
        t->code = CURLE_FAILED_INIT;
        t->removed = true;
        events_.fetch_add(1, std::memory_order_release);
      }
    }
    if (!remove.empty()) {
      for (auto& t : remove) letGo(t);
      {
        std::lock_guard lock(mutex_);
        for (auto& t : remove) t->removed = true;
      }
      released_.notify_all();
    }
    for (auto& t : resume) {
      if (t->inMulti) curl_easy_pause(t->easy, CURLPAUSE_CONT);
    }
    add.clear();
    remove.clear();
    resume.clear();

    int stillRunning = 0;
    curl_multi_perform(multi, &stillRunning);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      char* owner = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &owner);
      auto* raw = reinterpret_cast<Transfer*>(owner);
      auto it = std::find_if(running.begin(), running.end(), [&](auto& t) { return t.get() == raw; });
      if (it == running.end()) continue;
      std::shared_ptr<Transfer> t = *it;
      const int code = msg->data.result;
      letGo(t);
      {
        std::lock_guard lock(mutex_);
        t->done = true;
        t->code = code;
        t->removed = true;
      }
      released_.notify_all();
      Progressed();
    }
    // Returns when a socket is ready, libcurl's own timer is due, or Wake() was called.
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
}

void WebPump::Step() {
  if (stepping_ || (active_.empty() && startLater_.empty())) return;

  // Keep every transfer's request alive while the download handlers run, so that a handler
  // dropping its own request only releases it after the step.
  held_.clear();
  for (WebRequest* r : active_) held_.push_back(r->shared_from_this());

  if (vd::Engine::Get().virtualClock()) {
    std::unique_lock lock(mutex_);
    progressed_.wait_for(lock, kVirtualClockWait,
                         [&] { return events_.load(std::memory_order_acquire) != seenEvents_; });
  }
  seenEvents_ = events_.load(std::memory_order_acquire);

  stepping_ = true;
  bool wake = false;
  for (const std::shared_ptr<WebRequest>& held : held_) {
    WebRequest* r = held.get();
    if (r->isDone() || !r->transfer_) continue;
    Transfer& t = *r->transfer_;
    bool done;
    int code;
    t.taken.clear();  // its storage becomes the next queue
    {
      std::lock_guard lock(mutex_);
      t.queue.swap(t.taken);
      if (t.paused) {
        t.paused = false;
        toResume_.push_back(r->transfer_);
        wake = true;
      }
      done = t.done;
      code = t.code;
      r->bodyStarted_ = t.bodyStarted;
      r->contentLength_ = t.contentLength;
      r->uploadTotal_ = t.uploadTotal;
      r->uploadNow_ = t.uploadNow;
      if (t.handlerOffMain) r->downloaded_ = t.received.load(std::memory_order_relaxed);
    }
    if (!t.handlerOffMain) {
      DownloadHandler* handler = t.handler.get();
      bool refused = false;
      if (r->bodyStarted_ && !t.lengthGiven) {
        t.lengthGiven = true;
        if (r->contentLength_ >= 0 && handler && !handler->OnContentLength(std::uint64_t(r->contentLength_))) refused = true;
      }
      // In pieces of at most one receive buffer, as they would have come from libcurl.
      std::span<const std::uint8_t> rest(t.taken);
      while (!rest.empty()) {
        if (refused || r->isDone() || r->IsOrphan()) break;
        const std::span<const std::uint8_t> chunk = rest.first(std::min(rest.size(), kDeliveryChunk));
        rest = rest.subspan(chunk.size());
        if (handler && !handler->OnData(chunk)) {
          refused = true;
          break;
        }
        // The handler may have aborted or dropped the request.
        if (r->isDone() || r->IsOrphan()) break;
        r->downloaded_ += chunk.size();
      }
      if (refused && !r->isDone()) {
        r->Fail(Result::DataProcessingError,
                handler->failure().empty() ? "Download handler refused the data" : handler->failure());
      }
      if (r->IsOrphan() && !r->isDone()) {
        Release(*r);
        continue;
      }
    }
    if (done && !r->isDone()) {
      r->Complete(code);
      Release(*r);
    }
  }
  if (wake) Wake();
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

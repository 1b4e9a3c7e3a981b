#pragma once
// The one libcurl multi handle that carries every WebRequest, and the thread that moves it.
//
// The transfers move on a thread of their own, which waits on the transfers' sockets, so that a
// transfer runs as fast as the peer sends whatever the frame rate. What the owners see still
// changes once per frame: the frame loop calls Step() on the main thread (the pump joins the
// loop's invokes phase when it is first used), and only Step() copies the transfers' state into
// their requests (status, byte counts, completion).
//
// Download handlers: one that says it may run off the main thread (RunsOffMainThread) receives
// its chunks on the transfer thread as they arrive; every other handler receives them on the main
// thread from inside Step(), from a queue of at most kQueueLimit bytes per transfer (a full queue
// pauses the transfer until the next step). A request such a handler drops or aborts is released
// right after the step.
//
// On the virtual clock (tests, --fast) frames take no real time, so a step with transfers in flight
// and no news from them waits up to kVirtualClockWait of real time for some: the game's clock
// then cannot run a request's timeout down before the network had a chance to answer. On the
// real clock a step never waits.
//
// Releasing a transfer (Abort, the last reference dropped, a refused chunk) waits for the
// transfer thread to let it go, which is at most one chunk's time: afterwards no callback of the
// request runs any more. No callback ever runs under the pump's lock.
//
// The pump lives for the whole process (it is never destroyed, so requests held by other
// long-lived objects can still be released at exit).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vd::web {

class WebRequest;
struct Transfer;

class WebPump {
 public:
  static constexpr std::size_t kQueueLimit = 8u << 20;
  static constexpr std::chrono::microseconds kVirtualClockWait{1000};

  static WebPump& Instance();

  void Step();
  // Requests whose transfer is in flight.
  std::size_t ActiveCount() const { return active_.size() + startLater_.size(); }

  WebPump(const WebPump&) = delete;
  WebPump& operator=(const WebPump&) = delete;

 private:
  friend class WebRequest;
  friend struct Transfer;

  WebPump();

  // Hands the request's transfer to the transfer thread (at the end of the step when called from
  // inside it).
  void Start(WebRequest& request);
  // Removes the request's transfer and frees it (deferred while the handlers of a step run).
  void Release(WebRequest& request);
  void Detach(WebRequest& request);

  // The transfer thread.
  void Run();
  void Wake();
  // The transfer thread has news for the next step.
  void Progressed();

  void* multi_ = nullptr;
  bool stepping_ = false;
  std::vector<WebRequest*> active_;
  std::vector<std::weak_ptr<WebRequest>> startLater_;
  std::vector<WebRequest*> releaseLater_;
  std::vector<std::shared_ptr<WebRequest>> held_;

  // Shared with the transfer thread, under mutex_.
  std::mutex mutex_;
  std::condition_variable released_;
  std::condition_variable progressed_;
  std::atomic<std::uint64_t> events_{0};  // bytes received, transfers ended
  std::uint64_t seenEvents_ = 0;          // main: events_ at the last step
  std::vector<std::shared_ptr<Transfer>> toAdd_;
  std::vector<std::shared_ptr<Transfer>> toRemove_;
  std::vector<std::shared_ptr<Transfer>> toResume_;
  std::thread thread_;
};

}  // namespace vd::web

#pragma once
// The life of a transport's receive thread.
//
// A thread runs its body until it is asked to stop. Start after Stop joins the stopping thread first
// and then starts a new one, so a stop followed by a start never leaves the transport without a
// reader. Start, Stop and Join belong to the owner's thread (the main thread); Wake and WaitFor may be
// used from any thread. The wake-up lock is innermost: nothing else is locked under it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace ZV::Network::skynet {

class ReceiveThread {
 public:
  ReceiveThread() = default;
  ~ReceiveThread() { Join(); }
  ReceiveThread(const ReceiveThread&) = delete;
  ReceiveThread& operator=(const ReceiveThread&) = delete;

  void Start(std::function<void(std::stop_token)> body) {
    if (thread_.joinable() && thread_.get_stop_token().stop_requested()) Join();
    if (!thread_.joinable()) thread_ = std::jthread(std::move(body));
  }
  void Stop() {
    if (thread_.joinable()) thread_.request_stop();
    Wake();
  }
  void Join() {
    Stop();
    if (thread_.joinable()) thread_.join();
    thread_ = std::jthread();
  }
  bool Running() const { return thread_.joinable() && !thread_.get_stop_token().stop_requested(); }

  // Read the serial before looking at the state that decides to wait, and hand it to WaitFor: a Wake
  // in between then ends the wait at once.
  uint64_t Serial() {
    std::lock_guard lock(mutex_);
    return serial_;
  }
  void Wake() {
    {
      std::lock_guard lock(mutex_);
      ++serial_;
    }
    cv_.notify_all();
  }
  void WaitFor(std::stop_token stop, std::chrono::milliseconds limit, uint64_t seen) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, stop, limit, [&] { return serial_ != seen; });
  }

 private:
  std::jthread thread_;
  std::mutex mutex_;
  std::condition_variable_any cv_;
  uint64_t serial_ = 0;
};

}  // namespace ZV::Network::skynet

#pragma once
// The one libcurl multi handle that carries every WebRequest.
//
// The frame loop calls Step() once per frame on the main thread (the pump joins the loop's invokes
// phase when it is first used); there is no thread of its own.
// A step moves every transfer as far as its sockets allow without waiting, then marks the
// finished requests done. Download handlers are called from inside Step(); a request they drop
// or abort is released right after the transfers have moved, never under libcurl's feet.
//
// The pump lives for the whole process (it is never destroyed, so requests held by other
// long-lived objects can still be released at exit).

#include <cstddef>
#include <memory>
#include <vector>

namespace vd::web {

class WebRequest;

class WebPump {
 public:
  static WebPump& Instance();

  void Step();
  // Requests whose transfer is in flight.
  std::size_t ActiveCount() const { return active_.size() + startLater_.size(); }

  WebPump(const WebPump&) = delete;
  WebPump& operator=(const WebPump&) = delete;

 private:
  friend class WebRequest;

  WebPump();

  // Adds the request's transfer (at the end of the step when called from inside it).
  void Start(WebRequest& request);
  // Removes the request's transfer and frees it (deferred while the transfers are moving).
  void Release(WebRequest& request);
  void Detach(WebRequest& request);

  void* multi_ = nullptr;
  bool stepping_ = false;
  std::vector<WebRequest*> active_;
  std::vector<std::weak_ptr<WebRequest>> startLater_;
  std::vector<WebRequest*> releaseLater_;
  std::vector<std::shared_ptr<WebRequest>> held_;
};

}  // namespace vd::web

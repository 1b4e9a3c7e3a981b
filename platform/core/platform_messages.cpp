/*
 * Carries messages from posting threads to handlers run by whoever calls Deliver. The mutex guards
 * only the queue; the handler list and the delivery batch are used without it, so Register,
 * Unregister and Deliver belong on one thread.
 */
#include "platform/core/platform_messages.h"

#include <mutex>

#include "platform/core/log.h"

namespace vd {

namespace {
struct Message {
  std::string object, method, text;
};
struct MessageState {
  std::mutex mutex;
  std::vector<Message> queue;
  std::vector<Message> delivering;  // reused between frames: delivery allocates nothing when idle
  struct Entry {
    int token;
    std::string object, method;
    PlatformMessages::Handler handler;
  };
  std::vector<Entry> handlers;
  int nextToken = 1;
};
MessageState& M() {
  static MessageState* m = new MessageState();  // posted to by other threads until exit
  return *m;
}
}  // namespace

void PlatformMessages::Post(std::string objectName, std::string method, std::string text) {
  auto& m = M();
  std::lock_guard lock(m.mutex);
  m.queue.push_back({std::move(objectName), std::move(method), std::move(text)});
}

int PlatformMessages::Register(std::string objectName, std::string method, Handler handler) {
  auto& m = M();
  int t = m.nextToken++;
  m.handlers.push_back({t, std::move(objectName), std::move(method), std::move(handler)});
  return t;
}

void PlatformMessages::Unregister(int token) {
  std::erase_if(M().handlers, [&](const MessageState::Entry& e) { return e.token == token; });
}

size_t PlatformMessages::Pending() {
  auto& m = M();
  std::lock_guard lock(m.mutex);
  return m.queue.size();
}

void PlatformMessages::Deliver() {
  auto& m = M();
  auto& batch = m.delivering;
  {
    std::lock_guard lock(m.mutex);
    if (m.queue.empty()) return;
    // Leaves the queue with the emptied batch's storage. Handlers run after the lock is released,
    // so they can Post without deadlock, and what they post waits for the next Deliver.
    batch.swap(m.queue);
  }
  for (auto& msg : batch) {
    bool delivered = false;
    // Copied for each message: a handler registered during one message can receive the next one in
    // the batch, while one unregistered midway still gets the current message.
    auto handlers = m.handlers;  // a handler may register or unregister
    for (auto& h : handlers) {
      if (h.object != msg.object || h.method != msg.method) continue;
      // Set before the call, so a handler that throws logs its failure but not a missing handler
      // as well.
      delivered = true;
      try {
        h.handler(msg.text);
      } catch (const std::exception& ex) {
        Log::Error("[PlatformMessages] " + msg.object + "." + msg.method + " failed: " + ex.what());
      }
    }
    if (!delivered) Log::Error("[PlatformMessages] no handler for " + msg.object + "." + msg.method + "; message dropped");
  }
  batch.clear();
}

}  // namespace vd

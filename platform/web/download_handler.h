#pragma once
// Receivers of a web request's response body.
//
// A request hands every chunk of the final response body (never the bodies of redirects it
// follows) to its download handler, on the main thread from inside WebPump::Step(); a handler
// whose RunsOffMainThread() is true gets them on the pump's transfer thread instead, as they
// arrive (it then touches nothing but itself, and its owner reads it once the request is done).
// A handler that refuses a chunk ends the request with Result::DataProcessingError and the
// handler's failure text as the request's error.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vd::web {

class DownloadHandler {
 public:
  virtual ~DownloadHandler() = default;

  // The length the server announced for the body, called once before the first chunk and only
  // when the response carries one. Returning false refuses the body.
  virtual bool OnContentLength(std::uint64_t length) { return true; }
  // One chunk of the body. Returning false refuses it and aborts the transfer.
  virtual bool OnData(std::span<const std::uint8_t> chunk) = 0;
  // Whether OnContentLength and OnData may run on the transfer thread.
  virtual bool RunsOffMainThread() const { return false; }

  // The bytes kept by the handler; empty for handlers that keep nothing.
  virtual std::span<const std::uint8_t> data() const { return {}; }
  std::string_view text() const {
    auto d = data();
    return {reinterpret_cast<const char*>(d.data()), d.size()};
  }

  // Why the handler refused the body; empty while it has not.
  const std::string& failure() const { return failure_; }

 protected:
  bool Refuse(std::string why) {
    failure_ = std::move(why);
    return false;
  }

 private:
  std::string failure_;
};

// Keeps the whole body in memory, up to a cap. A body longer than the cap (announced or
// received) is refused before any byte past the cap is stored.
class BufferDownloadHandler final : public DownloadHandler {
 public:
  static constexpr std::size_t kDefaultCap = 64u << 20;

  explicit BufferDownloadHandler(std::size_t cap = kDefaultCap) : cap_(cap) {}

  bool OnContentLength(std::uint64_t length) override;
  bool OnData(std::span<const std::uint8_t> chunk) override;
  bool RunsOffMainThread() const override { return true; }
  std::span<const std::uint8_t> data() const override { return body_; }

  std::size_t cap() const { return cap_; }
  // Hands the body over, leaving the handler empty.
  std::vector<std::uint8_t> TakeData() { return std::move(body_); }

 private:
  std::size_t cap_;
  std::vector<std::uint8_t> body_;
};

// Passes every chunk to a callback and keeps nothing. A chunk callback that returns false
// refuses the chunk, which aborts the transfer.
class StreamDownloadHandler final : public DownloadHandler {
 public:
  using ChunkFn = std::function<bool(std::span<const std::uint8_t>)>;
  using LengthFn = std::function<void(std::uint64_t)>;

  explicit StreamDownloadHandler(ChunkFn onChunk, LengthFn onContentLength = {})
      : onChunk_(std::move(onChunk)), onContentLength_(std::move(onContentLength)) {}

  bool OnContentLength(std::uint64_t length) override;
  bool OnData(std::span<const std::uint8_t> chunk) override;

 private:
  ChunkFn onChunk_;
  LengthFn onContentLength_;
};

}  // namespace vd::web

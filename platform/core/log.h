#pragma once
// The engine log: levels and sinks.
//
// Rules:
// - Write() is safe from any thread; sinks are called under the log's own lock, one line at a time.
// - Lines go to stderr (the default sink) and to every added sink. A sink added with
//   replaceDefault (the capture sink of tests) silences the default sink until it is removed.
// - A line is written whole; a trailing newline is added by the sink, never by the caller.
//
// Floods: a line repeated from one place is collapsed before it reaches any sink. "One place" is
// the line's exact text (own lines begin with their component's name, so the same text comes from
// the same place); the same text at another level is written, never counted. The first line goes out; repeats within
// kRepeatWindow of the last line written for that text are counted, not written; once the window
// has passed, the next Write (of any line), WriteDueSummaries() or Flush() writes one summary, "<line> ... repeated N
// times", N being the repeats since the last line written for it. So a flood writes at most one
// line a second per text, and the summaries add up to every line left out. Lines that differ
// (a count, a name in them) are not collapsed. At most kMaxTrackedLines texts are watched at once;
// beyond that the one watched longest is let go (its summary written first).
// The window runs on the log's own monotonic clock (std::chrono::steady_clock; tests may set a
// manual one with ScopedLogClock). Adding or removing a sink, and clearing a capture, writes the
// pending summaries and forgets every watched text, so a new (or cleared) capture sees every
// distinct line from its start.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vd {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };

const char* LogLevelName(LogLevel level);

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(LogLevel level, std::string_view line) = 0;
};

// Collects lines in memory; for tests.
class CaptureSink final : public LogSink {
 public:
  struct Line {
    LogLevel level;
    std::string text;
  };
  void Write(LogLevel level, std::string_view line) override;
  std::vector<Line> Lines() const;
  std::vector<std::string> Texts(LogLevel minLevel = LogLevel::Debug) const;
  // Number of lines that contain `needle`.
  size_t Count(std::string_view needle) const;
  bool Contains(std::string_view needle) const { return Count(needle) > 0; }
  // Drops the lines; the log first writes its pending summaries and forgets the texts it watches.
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

// Writes "<level>: <line>" to stderr.
class StderrSink final : public LogSink {
 public:
  explicit StderrSink(LogLevel minLevel = LogLevel::Info) : minLevel_(minLevel) {}
  void Write(LogLevel level, std::string_view line) override;

 private:
  LogLevel minLevel_;
};

namespace Log {
using Clock = std::chrono::steady_clock;
inline constexpr Clock::duration kRepeatWindow = std::chrono::seconds(1);
inline constexpr std::size_t kMaxTrackedLines = 1024;

void Write(LogLevel level, std::string_view line);
inline void Debug(std::string_view line) { Write(LogLevel::Debug, line); }
inline void Info(std::string_view line) { Write(LogLevel::Info, line); }
inline void Warning(std::string_view line) { Write(LogLevel::Warning, line); }
inline void Error(std::string_view line) { Write(LogLevel::Error, line); }
void AddSink(std::shared_ptr<LogSink> sink, bool replaceDefault = false);
void RemoveSink(const std::shared_ptr<LogSink>& sink);
// Lowest level the default stderr sink writes (Info unless changed).
void SetDefaultLevel(LogLevel level);
// Writes the summaries whose window has passed; the frame loop calls it once a frame, so that the
// last summary of a flood does not wait for the next line.
void WriteDueSummaries();
// Writes every pending summary now and forgets every watched text (at exit, and for tests).
void Flush();
}  // namespace Log

// Replaces the log's clock by a manual one, standing still unless advanced, for its lifetime.
class ScopedLogClock {
 public:
  ScopedLogClock();
  ~ScopedLogClock();
  ScopedLogClock(const ScopedLogClock&) = delete;
  ScopedLogClock& operator=(const ScopedLogClock&) = delete;
  void Advance(Log::Clock::duration by);
};

// Adds a capture sink for its lifetime.
class ScopedLogCapture {
 public:
  ScopedLogCapture() : sink_(std::make_shared<CaptureSink>()) { Log::AddSink(sink_, true); }
  ~ScopedLogCapture() { Log::RemoveSink(sink_); }
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;
  CaptureSink& operator*() const { return *sink_; }
  CaptureSink* operator->() const { return sink_.get(); }

 private:
  std::shared_ptr<CaptureSink> sink_;
};

}  // namespace vd

#include "platform/core/log.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <list>
#include <optional>
#include <unordered_map>

namespace vd {

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  return "?";
}

void CaptureSink::Write(LogLevel level, std::string_view line) {
  std::lock_guard lock(mutex_);
  lines_.push_back({level, std::string(line)});
}

std::vector<CaptureSink::Line> CaptureSink::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> CaptureSink::Texts(LogLevel minLevel) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& l : lines_)
    if (l.level >= minLevel) out.push_back(l.text);
  return out;
}

size_t CaptureSink::Count(std::string_view needle) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const Line& l) {
    return l.text.find(needle) != std::string::npos;
  }));
}

// A cleared capture starts over as a new one does: the log writes what it has pending (here too,
// before it is cleared) and forgets the texts it watches, so the next line of any text is seen.
void CaptureSink::Clear() {
  Log::Flush();
  std::lock_guard lock(mutex_);
  lines_.clear();
}

void StderrSink::Write(LogLevel level, std::string_view line) {
  if (level < minLevel_) return;
  std::fprintf(stderr, "%s: %.*s\n", LogLevelName(level), static_cast<int>(line.size()), line.data());
}

namespace {
// A text seen within the repeat window, with the repeats not yet written.
struct Watched {
  std::string text;
  LogLevel level;
  Log::Clock::time_point lastWritten;
  std::uint64_t repeats = 0;
};

struct LogState {
  std::mutex mutex;
  std::vector<std::shared_ptr<LogSink>> sinks;
  std::vector<std::shared_ptr<LogSink>> replacing;
  StderrSink fallback{LogLevel::Info};
  // Oldest lastWritten first; the index's keys view the texts of these nodes, which never move.
  std::list<Watched> watched;
  std::unordered_map<std::string_view, std::list<Watched>::iterator> index;
  std::optional<Log::Clock::time_point> manualNow;

  Log::Clock::time_point Now() const { return manualNow ? *manualNow : Log::Clock::now(); }

  void Emit(LogLevel level, std::string_view line) {
    if (replacing.empty()) fallback.Write(level, line);
    for (auto& sink : sinks) sink->Write(level, line);
  }
  void EmitSummary(const Watched& w) {
    Emit(w.level, w.text + " ... repeated " + std::to_string(w.repeats) + " times");
  }
  // Lets go of the node at `it`, writing its summary first if it has repeats.
  void Forget(std::list<Watched>::iterator it) {
    if (it->repeats > 0) EmitSummary(*it);
    index.erase(std::string_view(it->text));
    watched.erase(it);
  }
  // Texts whose window has passed: the summary goes out and the window starts again; a text
  // without repeats is let go.
  void Expire(Log::Clock::time_point now) {
    while (!watched.empty() && now - watched.front().lastWritten >= Log::kRepeatWindow) {
      auto front = watched.begin();
      if (front->repeats == 0) {
        index.erase(std::string_view(front->text));
        watched.erase(front);
        continue;
      }
      EmitSummary(*front);
      front->repeats = 0;
      front->lastWritten = now;
      watched.splice(watched.end(), watched, front);
    }
  }
  void FlushAll() {
    while (!watched.empty()) Forget(watched.begin());
  }
};
LogState& State() {
  static LogState* state = new LogState();  // never destroyed: threads may log during exit
  return *state;
}
}  // namespace

namespace Log {
void Write(LogLevel level, std::string_view line) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  const auto now = s.Now();
  s.Expire(now);
  if (auto found = s.index.find(line); found != s.index.end()) {
    if (found->second->level == level) {
      ++found->second->repeats;
      return;
    }
    s.Emit(level, line);  // the same text at another level is not a repeat
    return;
  }
  if (s.watched.size() >= kMaxTrackedLines) s.Forget(s.watched.begin());
  s.watched.push_back(Watched{std::string(line), level, now, 0});
  s.index.emplace(std::string_view(s.watched.back().text), std::prev(s.watched.end()));
  s.Emit(level, line);
}

void AddSink(std::shared_ptr<LogSink> sink, bool replaceDefault) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  s.FlushAll();
  if (replaceDefault) s.replacing.push_back(sink);
  s.sinks.push_back(std::move(sink));
}

void RemoveSink(const std::shared_ptr<LogSink>& sink) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  s.FlushAll();
  std::erase(s.sinks, sink);
  std::erase(s.replacing, sink);
}

void SetDefaultLevel(LogLevel level) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  s.fallback = StderrSink(level);
}

void WriteDueSummaries() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  s.Expire(s.Now());
}

void Flush() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  s.FlushAll();
}
}  // namespace Log

ScopedLogClock::ScopedLogClock() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  s.manualNow = Log::Clock::now();
}

ScopedLogClock::~ScopedLogClock() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  s.manualNow.reset();
}

void ScopedLogClock::Advance(Log::Clock::duration by) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  *s.manualNow += by;
}

}  // namespace vd

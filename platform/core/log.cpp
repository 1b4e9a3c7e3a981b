#include "platform/core/log.h"

#include <algorithm>
#include <cstdio>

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

void CaptureSink::Clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

void StderrSink::Write(LogLevel level, std::string_view line) {
  if (level < minLevel_) return;
  std::fprintf(stderr, "%s: %.*s\n", LogLevelName(level), static_cast<int>(line.size()), line.data());
}

namespace {
struct LogState {
  std::mutex mutex;
  std::vector<std::shared_ptr<LogSink>> sinks;
  std::vector<std::shared_ptr<LogSink>> replacing;
  StderrSink fallback{LogLevel::Info};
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
  if (s.replacing.empty()) s.fallback.Write(level, line);
  for (auto& sink : s.sinks) sink->Write(level, line);
}

void AddSink(std::shared_ptr<LogSink> sink, bool replaceDefault) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  if (replaceDefault) s.replacing.push_back(sink);
  s.sinks.push_back(std::move(sink));
}

void RemoveSink(const std::shared_ptr<LogSink>& sink) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  std::erase(s.sinks, sink);
  std::erase(s.replacing, sink);
}

void SetDefaultLevel(LogLevel level) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  s.fallback = StderrSink(level);
}
}  // namespace Log

}  // namespace vd

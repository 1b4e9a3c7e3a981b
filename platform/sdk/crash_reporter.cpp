/*
 * Records configuration calls and captures log lines in memory, all guarded by one mutex. The
 * setters store their values and append their own name to the call list; Start then reads the
 * stored level once and hands it to a log sink, which appends matching lines to the report list it
 * shares with the reporter. The level must therefore be set before Start, since a later change
 * does not reach a sink already added.
 */
#include "platform/sdk/crash_reporter.h"

#include "platform/core/log.h"

namespace vd::sdk {

namespace {
// Keeps error lines as reports once the reporter has started.
class ReportSink final : public LogSink {
 public:
  // The mutex is borrowed by reference, so its owner must outlive the sink; the report list is
  // co-owned.
  ReportSink(std::mutex& m, std::shared_ptr<std::vector<std::string>> out, int minLevel)
      : mutex_(m), out_(std::move(out)), minLevel_(minLevel) {}
  void Write(LogLevel level, std::string_view line) override {
    if (static_cast<int>(level) < minLevel_) return;
    std::lock_guard lock(mutex_);
    // The first 1000 lines are kept and later ones dropped, which bounds memory when errors
    // repeat.
    if (out_->size() < 1000) out_->emplace_back(line);
  }

 private:
  std::mutex& mutex_;
  std::shared_ptr<std::vector<std::string>> out_;
  int minLevel_;
};
}  // namespace

CrashReporter& CrashReporter::Get() {
  static CrashReporter r;
  return r;
}

void CrashReporter::SetDebugLog(bool on) {
  std::lock_guard lock(mutex_);
  settings_.debugLog = on;
  calls_.push_back("SetDebugLog");
}
void CrashReporter::SetDefaultData(std::string channel, std::string version, std::string user, long delayMs) {
  std::lock_guard lock(mutex_);
  settings_.channel = std::move(channel);
  settings_.version = std::move(version);
  settings_.user = std::move(user);
  settings_.delayMs = delayMs;
  calls_.push_back("SetDefaultData");
}
void CrashReporter::SetAutoReportLevel(int minLevel) {
  std::lock_guard lock(mutex_);
  settings_.autoReportMinLevel = minLevel;
  calls_.push_back("SetAutoReportLevel");
}
void CrashReporter::SetQuitAfterReport(bool quit) {
  std::lock_guard lock(mutex_);
  settings_.quitAfterReport = quit;
  calls_.push_back("SetQuitAfterReport");
}
void CrashReporter::SetLogCallback(bool registered) {
  std::lock_guard lock(mutex_);
  settings_.logCallbackRegistered = registered;
  calls_.push_back("SetLogCallback");
}
void CrashReporter::Start(std::string appId) {
  int level;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back("Start");
    // A repeated Start is still recorded as a call, but the first app id and sink stay.
    if (started_) return;
    started_ = true;
    appId_ = std::move(appId);
    level = settings_.autoReportMinLevel;
  }
  // This runs after the lock's scope has closed: a line logged with the mutex held could reach
  // Write, which locks the same non-recursive mutex. A negative level adds no sink.
  if (level >= 0) Log::AddSink(std::make_shared<ReportSink>(mutex_, reports_, level));
  Log::Info("[CrashReporter] started (stand-in: reports are kept in memory, nothing is sent)");
}
CrashReporter::Settings CrashReporter::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}
std::vector<std::string> CrashReporter::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}
std::vector<std::string> CrashReporter::reports() const {
  std::lock_guard lock(mutex_);
  return *reports_;
}
void CrashReporter::ResetForTests() {
  std::lock_guard lock(mutex_);
  settings_ = {};
  calls_.clear();
  // Emptied in place, because a sink holds this same vector and must keep writing to the one that
  // reports() reads.
  reports_->clear();
  started_ = false;
  appId_.clear();
}

}  // namespace vd::sdk

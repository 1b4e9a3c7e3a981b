#pragma once
// Stand-in for the crash-reporting SDK: it records what it was told and, once started, keeps
// error-level log lines as the reports it would have sent. It sends nothing anywhere.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vd::sdk {

class CrashReporter {
 public:
  struct Settings {
    bool debugLog = true;
    std::string channel, version, user;
    long delayMs = -1;
    int autoReportMinLevel = -1;  // vd::LogLevel as int; -1 none
    bool quitAfterReport = true;
    bool logCallbackRegistered = false;
  };
  static CrashReporter& Get();

  void SetDebugLog(bool on);
  void SetDefaultData(std::string channel, std::string version, std::string user, long delayMs);
  void SetAutoReportLevel(int minLevel);
  void SetQuitAfterReport(bool quit);
  void SetLogCallback(bool registered);
  void Start(std::string appId);

  bool started() const { return started_; }
  const std::string& appId() const { return appId_; }
  Settings settings() const;
  // Calls in order, as "<operation>" texts: the order the SDK was configured in.
  std::vector<std::string> calls() const;
  std::vector<std::string> reports() const;
  void ResetForTests();

 private:
  mutable std::mutex mutex_;
  Settings settings_;
  std::vector<std::string> calls_;
  std::shared_ptr<std::vector<std::string>> reports_ = std::make_shared<std::vector<std::string>>();
  std::string appId_;
  bool started_ = false;
};

}  // namespace vd::sdk

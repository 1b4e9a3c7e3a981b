#pragma once
// HTTP requests as frame-stepped tasks with tries, a per-try timeout on unscaled time, a pause of
// real time after every failed try, and fallback hosts from one table shared by all requests.
//
// Make requests with std::make_shared (Send's task keeps the request alive while it runs), run the
// task on a routine runner, read Data() when it has ended: a value means success. Nothing is
// thrown; every failed try writes one error line with its cause (the method, the address without
// its query, and what came back), and a request whose tries are all spent ends with no Data.
// A body longer than maxBytes fails its try.
// Main thread only: the fallback table is shared without a lock.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "content/network_util.h"
#include "platform/core/routine.h"

namespace vd::web {
class WebRequest;
}

namespace ZV::Network {

class NetworkRequest : public std::enable_shared_from_this<NetworkRequest> {
 public:
  NetworkRequest(std::string url, uint32_t retryTime, float timeout);
  virtual ~NetworkRequest() = default;

  std::string url;
  uint32_t retryTime;
  float timeout;
  float delay = 1.0f;
  // The longest body a try accepts.
  std::size_t maxBytes = kDefaultMaxBytes;
  static constexpr std::size_t kDefaultMaxBytes = 64u << 20;

  const std::optional<std::vector<uint8_t>>& Data() const { return m_Data; }
  void SetData(std::optional<std::vector<uint8_t>> data) { m_Data = std::move(data); }

  // The frame-stepped task of the request.
  vd::Routine Send();

  // Makes the platform request of one try.
  virtual std::shared_ptr<vd::web::WebRequest> GenerateWebRequest() = 0;
  // "GET", "POST": for the error lines.
  virtual const char* MethodName() const = 0;

  // The shared fallback table: host base -> fallback host bases in order of preference.
  static void SetFallbackURLs(const std::map<std::string, std::vector<std::string>>* fallback);
  static std::optional<std::string> TryFallback(const std::string& hostBase);
  static void NeedFallback(const std::string& hostBase);
  // Drops the given fallback (the one that failed) from the host's list.
  static void FailFallback(const std::string& hostBase, const std::string& failedFallback);
  static const std::map<std::string, std::vector<std::string>>& fallbackURLs() { return s_fallbackURLs; }
  static const std::set<std::string>& urlNeedFallback() { return s_urlNeedFallback; }

  // Splits an address into its host base (scheme "://" authority, no trailing "/") and the rest.
  static std::pair<std::string, std::string> SplitHostBase(const std::string& address);

 protected:
  // A request that cannot be sent at all (a refused form body) ends at once without a try.
  bool m_Refused = false;

 private:
  static vd::Routine Run(std::shared_ptr<NetworkRequest> self);
  std::optional<std::vector<uint8_t>> m_Data;
  static inline std::map<std::string, std::vector<std::string>> s_fallbackURLs;
  static inline std::set<std::string> s_urlNeedFallback;
};

class NetworkRequestGet final : public NetworkRequest {
 public:
  NetworkRequestGet(std::string url, uint32_t RetryTime, float Timeout) : NetworkRequest(std::move(url), RetryTime, Timeout) {}
  std::shared_ptr<vd::web::WebRequest> GenerateWebRequest() override;
  const char* MethodName() const override { return "GET"; }
};

class NetworkRequestPost final : public NetworkRequest {
 public:
  NetworkRequestPost(std::string url, uint32_t retryTime, float timeout, std::vector<uint8_t> data, std::string vContentType);
  NetworkRequestPost(std::string url, uint32_t retryTime, float timeout, const Util::FormFields& formFields);
  NetworkRequestPost(std::string url, uint32_t retryTime, float timeout, const Util::FormSections& multipartFormSections);
  std::shared_ptr<vd::web::WebRequest> GenerateWebRequest() override;
  const char* MethodName() const override { return "POST"; }

  std::optional<std::vector<uint8_t>> data;
  std::string contentType;
};

}  // namespace ZV::Network

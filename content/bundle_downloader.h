#pragma once
// ZV::Bundle::BundleDownloader: fetches the bundle files that the content updater found missing.
//
// The downloader's own engineer completes this header (phase, progress figures, hosts, the run);
// for now it holds only the error codes that the updater hands to its handler
// (ZV::Util::IUpdateHandler::OnDownloadBundlesError).
#include <cstdint>

namespace ZV::Bundle {

class BundleDownloader {
 public:
  enum class ErrorCode : int32_t {
    None = 0,
    CRCMismatch = 1,  // the downloaded file failed its check
    CreateFile = 2,   // the target file could not be created
    WriteFile = 3,    // closing the written file failed
    Network = 4,      // the transfer failed, or every host failed
    CDNError = 5,     // a host answered with an HTTP error status (handled inside the run)
  };
};

}  // namespace ZV::Bundle

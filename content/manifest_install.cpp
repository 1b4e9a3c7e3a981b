#include "content/manifest_install.h"

#include "content/bundle_manifest.h"

namespace ZV::Bundle {

namespace {
std::shared_ptr<BundleManifest>& Installed() {
  static std::shared_ptr<BundleManifest> manifest;
  return manifest;
}
}  // namespace

void InstallBundleManifest(std::shared_ptr<BundleManifest> manifest) { Installed() = std::move(manifest); }

std::shared_ptr<BundleManifest> InstalledBundleManifest() { return Installed(); }

}  // namespace ZV::Bundle

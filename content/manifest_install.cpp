#include "content/manifest_install.h"

#include "content/bundle_manager.h"
#include "content/bundle_manifest.h"

namespace ZV::Bundle {

// The installed manifest is the bundle manager's: the loading state loads its bundles from it.
void InstallBundleManifest(std::shared_ptr<BundleManifest> manifest) {
  BundleManager::Instance()->bundleManifest = std::move(manifest);
}

std::shared_ptr<BundleManifest> InstalledBundleManifest() { return BundleManager::Instance()->bundleManifest; }

}  // namespace ZV::Bundle

#pragma once
// ZV::Bundle::InstallBundleManifest: where the content updater hands over the manifest that the
// game's bundles are loaded by.
//
// This is the one seam between the updater and the bundle manager: until ZV::BundleManager is part
// of the build, the manifest is kept here and answered by InstalledBundleManifest(); once it is,
// InstallBundleManifest sets the manager's bundleManifest and InstalledBundleManifest reads it, and
// nothing else changes for the updater.
// Main thread only.
#include <memory>

namespace ZV::Bundle {

class BundleManifest;

void InstallBundleManifest(std::shared_ptr<BundleManifest> manifest);
// The manifest installed last; none before the first install.
std::shared_ptr<BundleManifest> InstalledBundleManifest();

}  // namespace ZV::Bundle

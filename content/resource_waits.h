#pragma once
// Wait objects of content loading. A routine that yields one resumes on the first frame on which
// its keepWaiting() is false. They are shared objects (std::shared_ptr), owned by whoever holds
// them; the loaders forget a wait object once its load has completed.
//
// - WaitForAssetLoad<T>: one asset of type T; waits while Ready() is false; Resource() is the asset
//   or none.
// - WaitForAllAssetsLoad<T>: an asset with its sub-assets of type T; waits while Ready() is false;
//   Resources() holds the loaded objects of type T in their order (empty when nothing loaded).
// - WaitForBundleLoad: one bundle by its manifest name; Bundle() is the loaded bundle or none; when
//   it stops waiting is decided by the bundle manager's subclasses.
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/asset_bundle.h"
#include "platform/core/routine.h"

namespace ZV::Yield {

template <class T>
class WaitForAssetLoad : public vd::CustomYieldInstruction {
 public:
  explicit WaitForAssetLoad(std::string path) : m_Path(std::move(path)) {}

  const std::string& Path() const { return m_Path; }
  void SetPath(std::string path) { m_Path = std::move(path); }
  bool Ready() const { return m_Ready; }
  void SetReady(bool ready) { m_Ready = ready; }
  const std::shared_ptr<T>& Resource() const { return m_Resource; }
  void SetResource(std::shared_ptr<T> resource) { m_Resource = std::move(resource); }

  bool keepWaiting() override { return !m_Ready; }

 private:
  std::string m_Path;
  bool m_Ready = false;
  std::shared_ptr<T> m_Resource;
};

template <class T>
class WaitForAllAssetsLoad : public vd::CustomYieldInstruction {
 public:
  explicit WaitForAllAssetsLoad(std::string path) : m_Path(std::move(path)) {}

  const std::string& Path() const { return m_Path; }
  void SetPath(std::string path) { m_Path = std::move(path); }
  bool Ready() const { return m_Ready; }
  void SetReady(bool ready) { m_Ready = ready; }
  const std::vector<std::shared_ptr<T>>& Resources() const { return m_Resources; }
  void SetResources(std::vector<std::shared_ptr<T>> resources) { m_Resources = std::move(resources); }

  bool keepWaiting() override { return !m_Ready; }

 private:
  std::string m_Path;
  bool m_Ready = false;
  std::vector<std::shared_ptr<T>> m_Resources;
};

class WaitForBundleLoad : public vd::CustomYieldInstruction {
 public:
  explicit WaitForBundleLoad(std::string path) : m_Path(std::move(path)) {}

  const std::string& Path() const { return m_Path; }
  void SetPath(std::string path) { m_Path = std::move(path); }
  const std::shared_ptr<vd::AssetBundle>& Bundle() const { return m_Bundle; }
  void SetBundle(std::shared_ptr<vd::AssetBundle> bundle) { m_Bundle = std::move(bundle); }

 private:
  std::string m_Path;
  std::shared_ptr<vd::AssetBundle> m_Bundle;
};

}  // namespace ZV::Yield

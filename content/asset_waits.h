#pragma once
// The content wait objects as scripts see them.
//
// ZV::Yield::WaitForAssetLoad<T> and WaitForAllAssetsLoad<T> are templates over the asset type,
// while scripts have one class of each ("ZV.Yield.WaitForAssetLoad", "ZV.Yield.WaitForAllAssetsLoad").
// A ScriptAssetWait wraps one typed wait object and forwards to it:
// - keepWaiting is the typed wait's own, so a routine waiting on the wrapper resumes on the very
//   frame the typed wait is over, and the wrapper keeps the typed wait alive;
// - Path and Ready read and write the typed wait's;
// - Resource / Resources answer its asset(s) as vd::Asset; a script setting an asset that is not
//   of the wait's type is refused (SetResource answers false, nothing changes).
// A wait made by a script (its constructor) wraps a new wait over any asset type, not ready.
// Main thread only.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "content/resource_waits.h"
#include "platform/core/object.h"
#include "platform/core/routine.h"

namespace ZV::Script {

using AssetList = std::vector<std::shared_ptr<vd::Asset>>;

namespace detail {

// The asset(s) of a typed wait object, reached through its CustomYieldInstruction base.
template <class Payload>
struct WaitOps {
  const std::string& (*path)(const vd::CustomYieldInstruction&);
  void (*setPath)(vd::CustomYieldInstruction&, std::string);
  bool (*ready)(const vd::CustomYieldInstruction&);
  void (*setReady)(vd::CustomYieldInstruction&, bool);
  Payload (*get)(const vd::CustomYieldInstruction&);
  bool (*set)(vd::CustomYieldInstruction&, const Payload&);
};

template <class W>
const W& As(const vd::CustomYieldInstruction& w) {
  return static_cast<const W&>(w);
}
template <class W>
W& As(vd::CustomYieldInstruction& w) {
  return static_cast<W&>(w);
}

// Path and Ready, the same for every typed wait.
template <class W, class Payload>
constexpr WaitOps<Payload> CommonOps(Payload (*get)(const vd::CustomYieldInstruction&),
                                     bool (*set)(vd::CustomYieldInstruction&, const Payload&)) {
  return {[](const vd::CustomYieldInstruction& w) -> const std::string& { return As<W>(w).Path(); },
          [](vd::CustomYieldInstruction& w, std::string p) { As<W>(w).SetPath(std::move(p)); },
          [](const vd::CustomYieldInstruction& w) { return As<W>(w).Ready(); },
          [](vd::CustomYieldInstruction& w, bool r) { As<W>(w).SetReady(r); },
          get,
          set};
}

template <class T>
inline constexpr WaitOps<std::shared_ptr<vd::Asset>> kAssetOps = CommonOps<Yield::WaitForAssetLoad<T>>(
    +[](const vd::CustomYieldInstruction& w) -> std::shared_ptr<vd::Asset> { return As<Yield::WaitForAssetLoad<T>>(w).Resource(); },
    +[](vd::CustomYieldInstruction& w, const std::shared_ptr<vd::Asset>& a) {
      auto typed = std::dynamic_pointer_cast<T>(a);
      if (a && !typed) return false;
      As<Yield::WaitForAssetLoad<T>>(w).SetResource(std::move(typed));
      return true;
    });

template <class T>
inline constexpr WaitOps<AssetList> kAllAssetsOps = CommonOps<Yield::WaitForAllAssetsLoad<T>>(
    +[](const vd::CustomYieldInstruction& w) {
      const auto& typed = As<Yield::WaitForAllAssetsLoad<T>>(w).Resources();
      return AssetList(typed.begin(), typed.end());
    },
    +[](vd::CustomYieldInstruction& w, const AssetList& assets) {
      std::vector<std::shared_ptr<T>> typed;
      typed.reserve(assets.size());
      for (const auto& a : assets) {
        auto t = std::dynamic_pointer_cast<T>(a);
        if (!t) return false;
        typed.push_back(std::move(t));
      }
      As<Yield::WaitForAllAssetsLoad<T>>(w).SetResources(std::move(typed));
      return true;
    });

}  // namespace detail

template <class Payload>
class ScriptAssetWait final : public vd::CustomYieldInstruction {
 public:
  ScriptAssetWait(std::shared_ptr<vd::CustomYieldInstruction> wait, const detail::WaitOps<Payload>* ops)
      : m_Wait(std::move(wait)), m_Ops(ops) {}

  const std::string& Path() const { return m_Ops->path(*m_Wait); }
  void SetPath(std::string path) { m_Ops->setPath(*m_Wait, std::move(path)); }
  bool Ready() const { return m_Ops->ready(*m_Wait); }
  void SetReady(bool ready) { m_Ops->setReady(*m_Wait, ready); }
  Payload Get() const { return m_Ops->get(*m_Wait); }
  // False (nothing changed) when an asset is not of the wait's type.
  bool Set(const Payload& value) { return m_Ops->set(*m_Wait, value); }

  bool keepWaiting() override { return m_Wait->keepWaiting(); }

 private:
  std::shared_ptr<vd::CustomYieldInstruction> m_Wait;
  const detail::WaitOps<Payload>* m_Ops;
};

using AssetLoadWait = ScriptAssetWait<std::shared_ptr<vd::Asset>>;
using AllAssetsLoadWait = ScriptAssetWait<AssetList>;

template <class T>
std::shared_ptr<AssetLoadWait> WrapWait(std::shared_ptr<Yield::WaitForAssetLoad<T>> wait) {
  if (!wait) return nullptr;
  return std::make_shared<AssetLoadWait>(std::move(wait), &detail::kAssetOps<T>);
}
template <class T>
std::shared_ptr<AllAssetsLoadWait> WrapWait(std::shared_ptr<Yield::WaitForAllAssetsLoad<T>> wait) {
  if (!wait) return nullptr;
  return std::make_shared<AllAssetsLoadWait>(std::move(wait), &detail::kAllAssetsOps<T>);
}

}  // namespace ZV::Script

// Feeds arbitrary bytes as the file form of an indirect-light asset and applies what loads: a
// coefficient list of any shape or length may not crash, read out of range or grow without bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/log.h"
#include "presentation/indirect_light_asset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    vd::Log::AddSink(std::make_shared<vd::CaptureSink>());
    ZV::Render::RegisterPresentationDataAssetTypes();
    return true;
  }();
  (void)ready;
  const std::string fields(reinterpret_cast<const char*>(data), size);
  std::string reason;
  auto asset = vd::DataAsset::FromJson("fuzz", R"({"className": "ZV.Render.IndirectLightAsset", "fields": )" + fields + "}", &reason);
  if (auto* light = dynamic_cast<ZV::Render::IndirectLightAsset*>(asset.get())) {
    if (light->coff.size() > 10) __builtin_trap();
    light->Apply(0.5f);
    ZV::Render::IndirectLightAsset::Revert();
  }
  return 0;
}

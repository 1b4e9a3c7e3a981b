// Arbitrary bytes as a downloaded or cached image of the request manager: it always ends, and a
// texture it keeps is the decoded image within the texture limits, named as the cache names them,
// never the placeholder, and encodes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "foundation/platform_util.h"
#include "network/network_manager.h"
#include "silent_log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vd_fuzz::SilenceLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  auto texture = ZV::NetworkCache::Decode(bytes);
  if (texture) {
    if (texture->width() < 1 || texture->height() < 1 || texture->width() > vd::kMaxTextureSize ||
        texture->height() > vd::kMaxTextureSize)
      std::abort();
    if (int64_t{texture->width()} * texture->height() > vd::kMaxTexturePixels) std::abort();
    if (texture->name() != ZV::NetworkCache::kTextureName) std::abort();
    if (ZV::Util::Platform::PlatformUtil::isBogus(texture.get())) std::abort();
    if (texture->EncodeToPNG().empty()) std::abort();
    ZV::NetworkCache::Destroy(texture);
  }
  // The cache's file names: a name it takes is one path component.
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  if (ZV::NetworkCache::IsOneComponent(name) &&
      (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos))
    std::abort();
  return 0;
}

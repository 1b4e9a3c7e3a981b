// The content classes offered to scripts, in the order they register; each class's binding sits
// beside it (<file>_bind.cpp).
#include "content/content_bind.h"

namespace ZV::Script::Exports {

std::vector<vd::lua::Registration> ContentBindList() {
  return {BindFileManager,      BindHashUtil,          BindVfs,           BindNetworkUtil, BindWaitForAssetLoad,
          BindWaitForAllAssetsLoad, BindWaitForBundleLoad, BindResourceManager, BindResourcePath,
          BindTemplateBatchLoader, BindTemplateLoader};
}

}  // namespace ZV::Script::Exports

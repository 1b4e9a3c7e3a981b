// The network classes offered to scripts, in the order they register; each class's binding sits
// beside it (<file>_bind.cpp).
#include "network/network_bind.h"

namespace ZV::Script::Exports {

std::vector<vd::lua::Registration> NetworkBindList() {
  return {BindSkynetClientManager, BindSkynetManagerWrapper, BindUdpMessage, BindChannelTarget, BindChatRecords,
          BindChatManager, BindNetworkManager};
}

}  // namespace ZV::Script::Exports

#pragma once
// The network classes offered to scripts, in the order they register: the game-server connection
// manager, its component wrapper, the handshake datagrams, and the chat client with its records.
#include <vector>

#include "platform/lua/registration.h"

namespace ZV::Script {

// One registration function per class, defined beside the class (<file>_bind.cpp).
void BindSkynetClientManager(lua_State* L);   // skynet_client_manager_bind.cpp
void BindSkynetManagerWrapper(lua_State* L);
void BindUdpMessage(lua_State* L);            // skynet_kcp_socket_bind.cpp
void BindChatRecords(lua_State* L);           // chat_records_bind.cpp: the message records
void BindChannelTarget(lua_State* L);
void BindChatManager(lua_State* L);           // chat_manager_bind.cpp
void BindNetworkManager(lua_State* L);        // network_manager_bind.cpp

namespace Exports {
std::vector<vd::lua::Registration> NetworkBindList();
}  // namespace Exports

}  // namespace ZV::Script

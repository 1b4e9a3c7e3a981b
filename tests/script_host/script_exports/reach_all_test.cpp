// One script reaches every exported class by its dotted name and calls one member; every
// registered class must be among them, so a class added to a list is added here too.
#include <set>
#include <string>

#include "content/bundle_manager.h"
#include "exports_fixture.h"
#include "foundation/zv_behaviour.h"
#include "platform/assets/asset_types.h"
#include "network/chat_manager.h"
#include "network/skynet_client_manager.h"
#include "shell/open_ad_manager.h"
#include "shell/quick_sdk_manager.h"

namespace ZV::Script::test {
namespace {

class ReachAll : public ExportsTest {
 protected:

  // The global `assets`: one asset of each exported asset class, and a shader, whose class has
  // no registration of its own.
  void SetAssets() {
    auto texture = std::make_shared<vd::Texture2D>(2, 3, "tex");
    auto clip = std::make_shared<vd::AudioClip>("clip", vd::AudioFormat::Unknown, std::vector<uint8_t>{});
    const std::pair<const char*, std::shared_ptr<vd::Asset>> assets[] = {
        {"Shader", std::make_shared<vd::Shader>("Custom/Plain")},
        {"TextAsset", std::make_shared<vd::TextAsset>("t", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'})},
        {"Texture2D", texture},
        {"Sprite", vd::Sprite::Create(texture, vd::Rect{0, 0, 2, 3}, vd::Vector2{0.5f, 0.5f})},
        {"SpriteAtlas", std::make_shared<vd::SpriteAtlas>("atlas")},
        {"AudioClip", clip},
        {"Material", std::make_shared<vd::Material>(nullptr, "mat")},
    };
    lua_newtable(L);
    for (const auto& [name, asset] : assets) {
      vd::lua::PushValue(L, asset);
      lua_setfield(L, -2, name);
    }
    lua_setglobal(L, "assets");
    SetGlobal("bundleWait", std::shared_ptr<ZV::Yield::WaitForBundleLoad>(
                                std::make_shared<ZV::BundleManager::WaitForBundleLoadCacheInternal>("none.bundle", nullptr)));
  }
};

TEST_F(ReachAll, EveryExportedClassByItsDottedName) {
  auto* behaviour = vd::SceneObject::Create("Owner")->AddComponent<ZV::Driver::ZVBehaviour>();
  SetGlobal("behaviour", behaviour);
  SetAssets();
  Run(ReadText(std::string(VD_TEST_DIR) + "/reach_all.lua"));

  std::set<std::string> reached;
  vd::lua::LuaTable list = vd::lua::GetGlobal("reached").As<vd::lua::LuaTable>();
  for (int64_t i = 1; i <= list.Length(); ++i) reached.insert(list.Get(i).As<std::string>());
  for (const auto& c : vd::lua::detail::Classes()) EXPECT_TRUE(reached.count(c->name)) << c->name << " is not reached";
  EXPECT_EQ(reached.size(), vd::lua::detail::Classes().size());
}

TEST_F(ReachAll, ClassTablesWithoutInstanceMembersAreTablesToo) {
  // Static classes and value records are tables; enumerations are tables of integers.
  Run(R"(
    assert(type(ZV.TimerManager) == "table")
    assert(type(ZV.Util.TimeUtil) == "table")
    local M = ZV.Network.SkynetClientManager
    assert(M.MODE.DEFAULT == -1 and M.MODE.AUTO == 2 and M.USE.KCP == 2 and M.ConnectStutas.WAIT == 3)
    assert(ZV.FileManager.FileOperation.MoveDirectory == 8)
    assert(ZV.DeviceQuality.UnKnown == 2147483647)
    assert(ZV.Chat.EMessageProtocol.FriendMessage == 205)
    assert(math.type(M.KCP_CONNECT_TIMEOUT) == "integer")
  )");
}

}  // namespace
}  // namespace ZV::Script::test

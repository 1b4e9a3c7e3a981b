#pragma once
// One reset of the whole host between tests: the engine's scenes and objects, the services on the
// shared service object (with their quit flags forgotten), the plain service objects, the script
// host and its script state, and the content updater's hand-overs. Settings a test program makes
// once (the preferences folder, the resource root, the device paths) are left as they are.
#include "content/bundle_downloader.h"
#include "content/manifest_install.h"
#include "content/network_request.h"
#include "content/zv_game_updater.h"
#include "foundation/coroutine_manager.h"
#include "foundation/game_event_logger.h"
#include "foundation/timer_manager.h"
#include "foundation/update_driver.h"
#include "foundation/zv_coroutine_mgr.h"
#include "network/chat_manager.h"
#include "network/skynet_client_manager.h"
#include "platform/android/desktop_sdk.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/lua/state.h"
#include "platform/sdk/crash_reporter.h"
#include "script_host/bind_lists.h"
#include "script_host/lua_facade.h"
#include "script_host/zv_lua_script_mng.h"
#include "shell/event_manager.h"
#include "shell/open_ad_manager.h"
#include "shell/quick_sdk_manager.h"
#include "shell/screenshot_manager.h"

namespace vd::testing {

inline void ResetHost() {
  vd::ScopedLogCapture quiet;  // the services say that they were destroyed
  // Plain service objects first: their tear-down may still reach the engine's objects.
  ZV::Chat::ChatManager::DestroyInstance();
  ZV::Network::SkynetClientManager::DestroyInstance();
  ZV::ZVGameUpdater::DestroyInstance();
  ZV::Bundle::BundleDownloader::DestroyInstance();
  ZV::TimerManager::DestroyInstance();
  ZV::Yield::ZVCoroutineMgr::DestroyInstance();
  vandorill::EventManager::DestroyInstance();
  // The engine's objects, and with them every service component.
  vd::Engine::Reset();
  ZV::CoroutineManager::ResetForTests();
  ZV::EventLogger::GameEventLoggerManager::ResetForTests();
  ZV::Driver::ZVUpdateDriver::ResetForTests();
  ZV::Network::SkynetManagerWrapper::ResetForTests();
  QuickSDKManager::ResetForTests();
  OpenADManager::ResetForTests();
  ZV::ScreenshotManager::ResetForTests();
  // The script host and its state.
  vandorill::Lua::LuaFacade::Clear();
  ZvLuaScriptMng::ResetForTests();
  vd::lua::ResetForTests();
  ZV::Script::ClearAddedBindLists();
  // What the updater handed over, and the device doubles' answers.
  ZV::Bundle::InstallBundleManifest(nullptr);
  ZV::Network::NetworkRequest::SetFallbackURLs(nullptr);
  vd::sdk::CrashReporter::Get().ResetForTests();
  vd::android::DesktopSdk::ResetForTests();
}

}  // namespace vd::testing

/*
 * Checks two kinds of single-instance service: a plain one with Init and UnInit hooks, and a
 * manager kind whose instances live as components on one shared scene object. Instance creates on
 * demand, DestroyInstance ends the current one, and a later Instance makes another. For managers
 * this stops once the engine has sent its quit notice.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/singleton.h"
#include "foundation/singleton_manager.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace {
int g_inits = 0, g_uninits = 0;
struct Plain : ZV::Singleton<Plain> {
  Plain* seenInInit = nullptr;
  void Init() override {
    ++g_inits;
    // The call works only because the new object is stored before Init runs; stored afterwards, it
    // would create a second object and call Init again without end.
    seenInInit = Plain::Instance();
  }
  void UnInit() override { ++g_uninits; }
};

struct ServiceA : ZV::SingletonManager<ServiceA> {
  static constexpr const char* kServiceName = "ZV.Test.ServiceA";
};
struct ServiceB : ZV::SingletonManager<ServiceB> {
  static constexpr const char* kServiceName = "ZV.Test.ServiceB";
};
}  // namespace

TEST(SingletonTest, CreatedOnceStoredBeforeInitAndRecreatedAfterDestroy) {
  Plain::DestroyInstance();  // nothing to destroy: no UnInit
  EXPECT_EQ(g_uninits, 0);
  Plain* a = Plain::Instance();
  EXPECT_EQ(Plain::GetInstance(), a);
  EXPECT_EQ(g_inits, 1);
  EXPECT_EQ(a->seenInInit, a);
  Plain::DestroyInstance();
  EXPECT_EQ(g_uninits, 1);
  Plain* b = Plain::Instance();
  EXPECT_EQ(g_inits, 2);
  EXPECT_EQ(b->seenInInit, b);
  Plain::DestroyInstance();
}

TEST(SingletonManagerTest, ServicesShareTheHostAndDestroyLogsOnce) {
  vd::Engine::Reset();
  ServiceA::ResetForTests();
  ServiceB::ResetForTests();
  // Capturing starts after the resets, so lines they may log do not enter the counts below.
  vd::ScopedLogCapture log;
  ServiceA* a = ServiceA::Instance();
  ServiceB* b = ServiceB::Instance();
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->sceneObject(), b->sceneObject());
  vd::SceneObject* host = a->sceneObject();
  EXPECT_EQ(host->name(), "SingletonManagers");
  EXPECT_EQ(host->transform()->position(), (vd::Vector3{9999, 9999, 9999}));
  EXPECT_EQ(ServiceA::Instance(), a);
  ServiceA::DestroyInstance();
  EXPECT_EQ(log->Count("ZV.Test.ServiceA is Destroyed"), 1u);
  EXPECT_EQ(ServiceB::Instance(), b);
  ServiceA* a2 = ServiceA::Instance();
  EXPECT_NE(a2, nullptr);
  // ServiceB still lives on the host, so the new ServiceA joins the same object instead of getting
  // one of its own.
  EXPECT_EQ(a2->sceneObject(), host);
  // The host survives a scene change.
  vd::SceneManager::AddSource([](const std::string& n) -> std::optional<nlohmann::json> {
    return nlohmann::json{{"objects", nlohmann::json::array()}};
  });
  ASSERT_TRUE(vd::SceneManager::LoadScene("Empty"));
  vd::SceneManager::ClearSources();
  EXPECT_EQ(ServiceB::Instance(), b);
  // After the quit notice the accessor answers none and adds nothing.
  vd::Engine::Get().SendQuit();
  EXPECT_EQ(ServiceA::Instance(), nullptr);
  EXPECT_EQ(ServiceB::Instance(), nullptr);
  size_t comps = host->components().size();
  EXPECT_EQ(ServiceA::Instance(), nullptr);
  EXPECT_EQ(host->components().size(), comps);
  vd::Engine::Reset();
  EXPECT_EQ(log->Count("is Destroyed"), 1u);  // destroyed while quitting: no line
  ServiceA::ResetForTests();
  ServiceB::ResetForTests();
}

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "content/resource_cache.h"
#include "foundation/performance_manager.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/resources.h"
#include "tests/content/resources/resources_fixture.h"

using ZV::Resource::ResourceCache;
namespace fs = std::filesystem;

namespace {

std::shared_ptr<vd::Asset> Text(const std::string& name) { return std::make_shared<vd::TextAsset>(name, std::vector<uint8_t>{}); }

class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vd::Engine::Reset();
    // One frame of 0.25 s at time scale 4 is one second of game time, exactly.
    vd::Time::SetTimeScale(4);
    tuning = resfix::Root() / "cache_tuning";
    fs::remove_all(tuning);
    fs::create_directories(tuning);
    vd::Resources::UnloadAll();
    vd::Resources::SetRoot(tuning.string());
    ZV::PerformanceManager::DestroyInstance();
  }
  void TearDown() override {
    vd::Time::SetTimeScale(1);
    ZV::PerformanceManager::DestroyInstance();
  }
  void Tune(int capacity, int expire) {
    std::ofstream(tuning / "ZVResourceData.json")
        << R"({"className":"ZV.Performance.ZVResourceData","fields":{"m_MainCacheCapacity":)" << capacity
        << R"(,"m_AssetExpireTime":)" << expire << "}}";
  }
  void Seconds(int n) {
    for (int i = 0; i < n; ++i) vd::Engine::Get().StepFrame(0.25f);
  }
  static std::vector<std::string> Keys(const auto& tier) {
    std::vector<std::string> out;
    for (const auto& [k, _] : tier) out.push_back(k);
    std::sort(out.begin(), out.end());
    return out;
  }
  using V = std::vector<std::string>;
  vd::ScopedLogCapture log;
  fs::path tuning;
};

}  // namespace

TEST_F(CacheTest, DefaultCapacityOnlyTriggersExpiry) {
  ResourceCache cache;
  EXPECT_EQ(cache.MainCacheCapacity(), 256);
  EXPECT_EQ(cache.AssetExpireTime(), 60);
  std::vector<std::shared_ptr<vd::Asset>> keep;
  for (int i = 0; i < 257; ++i) {
    keep.push_back(Text("t"));
    cache.AddResource("p" + std::to_string(i), keep.back(), true);
  }
  EXPECT_EQ(cache.MainAssetCache().size(), 257u);
}

TEST_F(CacheTest, ExpiryReadsTheTuningAndDemotesOnlyEntriesOlderThanTheExpiry) {
  Tune(2, 5);
  ResourceCache cache;
  ASSERT_EQ(cache.MainCacheCapacity(), 2);
  auto a = Text("a"), b = Text("b"), c = Text("c"), d = Text("d");
  cache.AddResource("a", a, true);
  cache.AddResource("b", b, true);
  Seconds(5);
  cache.AddResource("c", c, true);  // a and b are exactly 5 s old: they stay
  EXPECT_EQ(Keys(cache.MainAssetCache()), (V{"a", "b", "c"}));
  Seconds(1);
  std::shared_ptr<vd::Asset> hit;
  ASSERT_TRUE(cache.GetResource("a", true, vd::AssetType::Any, hit));  // renews a
  EXPECT_EQ(hit, a);
  cache.AddResource("d", d, true);
  EXPECT_EQ(Keys(cache.MainAssetCache()), (V{"a", "c", "d"}));
  EXPECT_EQ(Keys(cache.ExpiredAssetCache()), (V{"b"}));
  ASSERT_TRUE(cache.GetResource("b", false, vd::AssetType::Any, hit));
  EXPECT_EQ(hit, b);
}

// Expiry on insertion follows the last use of each entry, not the order of insertion: lookups,
// removals, a promotion from the weak tier and a replaced main tier each move an entry in that order.
TEST_F(CacheTest, ExpiryFollowsTheOrderOfLastUse) {
  struct Case {
    const char* what;
    // Steps: "+k" adds k, "?k" looks k up (needCache), "-k" removes k, "~k" adds k weakly,
    // "=" replaces the main tier by a copy of itself, a digit waits that many seconds.
    std::vector<std::string> steps;
    V main, weak;
  } cases[] = {
      {"insertion order", {"+a", "1", "+b", "1", "+c", "5", "+d"}, {"c", "d"}, {"a", "b"}},
      {"a lookup renews the oldest", {"+a", "1", "+b", "1", "+c", "2", "?a", "3", "+d"}, {"a", "c", "d"}, {"b"}},
      {"renewed twice, the middle one goes", {"+a", "+b", "+c", "2", "?a", "?c", "4", "+d"}, {"a", "c", "d"}, {"b"}},
      {"a removed entry leaves the order", {"+a", "1", "+b", "1", "-a", "+c", "5", "+d"}, {"c", "d"}, {"b"}},
      {"promoted from the weak tier", {"~a", "+b", "2", "?a", "4", "+c"}, {"a", "c"}, {"b"}},
      {"a replaced tier keeps its stamps", {"+a", "2", "+b", "=", "4", "+c"}, {"b", "c"}, {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vd::Engine::Reset();
    vd::Time::SetTimeScale(4);
    Tune(1, 5);
    ZV::PerformanceManager::DestroyInstance();
    ResourceCache cache;
    std::map<std::string, std::shared_ptr<vd::Asset>> keep;
    for (const auto& step : c.steps) {
      std::string key = step.substr(1);
      std::shared_ptr<vd::Asset> out;
      switch (step[0]) {
        case '+': cache.AddResource(key, keep[key] = Text(key), true); break;
        case '~': cache.AddResource(key, keep[key] = Text(key), false); break;
        case '?': ASSERT_TRUE(cache.GetResource(key, true, vd::AssetType::Any, out)); break;
        case '-': ASSERT_TRUE(cache.RemoveResource(key, out)); break;
        case '=': cache.SetMainAssetCache(ZV::Resource::TextMap<ZV::Resource::ZVResource>(cache.MainAssetCache())); break;
        default: Seconds(std::stoi(step));
      }
    }
    EXPECT_EQ(Keys(cache.MainAssetCache()), c.main);
    EXPECT_EQ(Keys(cache.ExpiredAssetCache()), c.weak);
  }
}

// The game clock going back (a reset engine) leaves older stamps behind newer ones in the order;
// the expiry still demotes exactly the entries older than the expiry time.
TEST_F(CacheTest, ExpiryHoldsWhenTheClockGoesBack) {
  Tune(1, 5);
  ResourceCache cache;
  auto a = Text("a"), b = Text("b"), c = Text("c");
  Seconds(10);
  cache.AddResource("a", a, true);  // stamped 10
  vd::Engine::Reset();
  vd::Time::SetTimeScale(4);
  cache.AddResource("b", b, true);  // stamped 0, after a in the order
  Seconds(6);
  cache.AddResource("c", c, true);  // b is 6 s old, a is from the future
  EXPECT_EQ(Keys(cache.MainAssetCache()), (V{"a", "c"}));
  EXPECT_EQ(Keys(cache.ExpiredAssetCache()), (V{"b"}));
}

TEST_F(CacheTest, WeakTierDropsDeadEntriesAndPromotesOnNeedCache) {
  ResourceCache cache;
  auto live = Text("live");
  auto dead = Text("dead");
  auto unloaded = Text("unloaded");
  cache.AddResource("live", live, false);
  cache.AddResource("dead", dead, false);
  cache.AddResource("unloaded", unloaded, false);
  dead.reset();
  vd::UnloadAsset(unloaded.get());
  std::shared_ptr<vd::Asset> out;
  EXPECT_FALSE(cache.GetResource("dead", false, vd::AssetType::Any, out));
  EXPECT_FALSE(cache.GetResource("unloaded", false, vd::AssetType::Any, out));
  EXPECT_EQ(Keys(cache.ExpiredAssetCache()), (V{"live"}));
  ASSERT_TRUE(cache.GetResource("live", false, vd::AssetType::Any, out));
  EXPECT_TRUE(cache.MainAssetCache().empty());
  // A weakly held asset asked for as another type answers none and stays in the weak tier.
  std::shared_ptr<vd::Texture2D> wrongType;
  EXPECT_TRUE(cache.GetResource<vd::Texture2D>("live", false, wrongType));
  EXPECT_EQ(wrongType, nullptr);
  EXPECT_EQ(Keys(cache.ExpiredAssetCache()), (V{"live"}));
  Seconds(3);
  ASSERT_TRUE(cache.GetResource("live", true, vd::AssetType::Any, out));
  EXPECT_EQ(out, live);
  EXPECT_TRUE(cache.ExpiredAssetCache().empty());
  EXPECT_EQ(cache.MainAssetCache().at("live").lastUsedTime, vd::Time::time());

  // A cached asset of another type answers none and stays.
  std::shared_ptr<vd::Texture2D> texture;
  EXPECT_TRUE(cache.GetResource<vd::Texture2D>("live", false, texture));
  EXPECT_EQ(texture, nullptr);
  EXPECT_EQ(cache.MainAssetCache().size(), 1u);
  // An asset destroyed behind the cache's back is no answer, even in the main tier.
  vd::UnloadAsset(live.get());
  EXPECT_FALSE(cache.GetResource("live", false, vd::AssetType::Any, out));
  EXPECT_TRUE(cache.MainAssetCache().empty());
}

TEST_F(CacheTest, LowMemoryShrinkKeepsTheMostRecentlyUsedHalf) {
  struct Case {
    int entries;
    V kept;
    V demoted;
  } cases[] = {{5, {"e3", "e4"}, {"e0", "e1", "e2"}}, {1, {}, {"e0"}}, {4, {"e2", "e3"}, {"e0", "e1"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries);
    ResourceCache cache;
    std::vector<std::shared_ptr<vd::Asset>> keep;
    for (int i = 0; i < c.entries; ++i) {
      keep.push_back(Text("e"));
      cache.AddResource("e" + std::to_string(i), keep.back(), true);
      Seconds(1);
    }
    cache.ShrinkAllAssetCache();
    EXPECT_EQ(Keys(cache.MainAssetCache()), c.kept);
    EXPECT_EQ(Keys(cache.ExpiredAssetCache()), c.demoted);
  }
  // A path in both tiers: the demoted reference replaces the older weak one; dead weak entries go.
  ResourceCache cache;
  auto older = Text("older"), newer = Text("newer"), gone = Text("gone");
  cache.AddResource("p", older, false);
  cache.AddResource("p", newer, true);
  cache.AddResource("gone", gone, false);
  gone.reset();
  cache.ShrinkAllAssetCache();
  EXPECT_TRUE(cache.MainAssetCache().empty());
  EXPECT_EQ(Keys(cache.ExpiredAssetCache()), (V{"p"}));
  std::shared_ptr<vd::Asset> out;
  ASSERT_TRUE(cache.GetResource("p", false, vd::AssetType::Any, out));
  EXPECT_EQ(out, newer);
}

TEST_F(CacheTest, MissingPathsAndSpritesOutliveTheShrinks) {
  Tune(0, 0);
  ResourceCache cache;
  auto sprite = std::make_shared<vd::Sprite>();
  auto strong = Text("strong");
  auto prefab = std::make_shared<vd::Template>("prefab", nlohmann::json::object());
  cache.AddResource("missing", nullptr, true);
  cache.AddResource("ui/a.png/ok", sprite, false);
  Seconds(2);
  cache.AddResource("strong", strong, true);  // expiry runs: nothing older than 0 s but the sprite, which never expires
  cache.AddResource("prefab", prefab, true);
  std::shared_ptr<vd::Asset> out;
  EXPECT_TRUE(cache.GetResource("missing", true, vd::AssetType::Any, out));
  EXPECT_EQ(out, nullptr);
  std::shared_ptr<vd::Sprite> s;
  ASSERT_TRUE(cache.GetResource<vd::Sprite>("ui/a.png/ok", false, s));
  EXPECT_EQ(s, sprite);
  cache.ShrinkAllAssetCache();
  cache.ShrinkMainAssetCache();
  EXPECT_EQ(cache.SpriteAssetCache().size(), 1u);

  EXPECT_TRUE(cache.RemoveResource("missing", out));
  EXPECT_EQ(out, nullptr);
  EXPECT_FALSE(cache.RemoveResource("ui/a.png/ok", out));  // the sprite tier is not searched
  EXPECT_FALSE(cache.RemoveResource("nothing", out));

  cache.AddResource("strong", strong, true);
  cache.AddResource("prefab", prefab, true);
  cache.ClearAllAssetCache();
  EXPECT_TRUE(cache.MainAssetCache().empty() && cache.ExpiredAssetCache().empty() && cache.SpriteAssetCache().empty());
  EXPECT_TRUE(strong->IsDestroyed());
  EXPECT_FALSE(prefab->IsDestroyed());  // templates are not unloaded
  EXPECT_FALSE(sprite->IsDestroyed());  // sprites are only forgotten
  EXPECT_TRUE(cache.GetResource("missing", false, vd::AssetType::Any, out));
  EXPECT_FALSE(cache.GetResource("", false, vd::AssetType::Any, out));
}

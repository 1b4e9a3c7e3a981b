/*
 * Checks small helpers for text, numbers, lists, maps, sorting, time and plane geometry; the tests
 * share no state and can run in any order. The text, time and geometry tests loop over tables of
 * inputs and wanted results and print the input when a row fails. Missing text is passed as an
 * empty optional, which is not the same as an empty string. Fixed time points make the rounding
 * checks repeatable, and the real clock is read only for a coarse check at the end of the time
 * test.
 */
#include "foundation/extensions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "foundation/geometry_util.h"
#include "foundation/time_util.h"

namespace {

using S = ZVStringExtension;
// Stands for missing text in the case rows: "" is a prefix and suffix of any present text, but a
// missing text on either side gives false, even against another missing one.
constexpr std::nullopt_t none = std::nullopt;

TEST(ZVStringExtension, StartsAndEndsWith) {
  struct Case {
    S::Text a, b;
    bool starts, ends;
  };
  const Case cases[] = {
      {none, "a", false, false},   {"a", none, false, false},  {none, none, false, false},
      {"abc", "", true, true},     {"abc", "ab", true, false}, {"abc", "bc", false, true},
      {"bc", "abc", false, false}, {"abc", "abc", true, true}, {"Abc", "a", false, false},
      {"", "", true, true},        {"日本語", "日本", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(S::ZVStartsWith(c.a, c.b), c.starts) << c.a.value_or("<none>") << " / " << c.b.value_or("<none>");
    EXPECT_EQ(S::ZVEndsWith(c.a, c.b), c.ends) << c.a.value_or("<none>") << " / " << c.b.value_or("<none>");
  }
}

TEST(ZVStringExtension, IsInFolder) {
  struct Case {
    S::Text path, folder;
    bool want;
  };
  // The folder must match a whole path part, so "u" and the "ui" of "uix" fail, and the last part
  // counts as the file and not as a folder.
  const Case cases[] = {
      {"Lua/ui/main.txt", "ui", true},      {"Lua/ui/main.txt", "Lua", true},
      {"Lua/ui/main.txt", "main.txt", false}, {"Lua/ui/main.txt", "u", false},
      {"Lua/uix/main.txt", "ui", false},    {"main.txt", "main.txt", false},
      {none, "ui", false},                  {"Lua/ui/main.txt", none, false},
  };
  for (const Case& c : cases) EXPECT_EQ(S::ZVIsInFolder(c.path, c.folder), c.want) << *c.path;
}

// Each step is hash * 33 + unit, starting from 0. For "abc": 97, then 97 * 33 + 98 = 3299, then
// 3299 * 33 + 99 = 108966.
TEST(ZVStringExtension, Time33HashOverUtf16CodeUnits) {
  struct Case {
    S::Text text;
    int32_t want;
  };
  // In the wrapping row the value first passes the 32-bit signed range at 'f', where 118667375 *
  // 33 + 102 is 3916023477. Missing and empty text both hash to 0.
  const Case cases[] = {
      {none, 0},
      {"", 0},
      {"a", 97},
      {"abc", 108966},
      {"abcdefgh", -352954972},  // the product wraps
      {"\xC3\xA9", 0xE9},       // é: one code unit
      {"\xE4\xB8\xAD", 0x4E2D},  // 中: one code unit
      {"\xF0\x9F\x98\x80", 0xD83D * 33 + 0xDE00},  // 😀: a surrogate pair
      {"\xFF", 0xFFFD},          // an ill-formed byte counts as U+FFFD
  };
  for (const Case& c : cases) EXPECT_EQ(S::GetTime33HashCode(c.text), c.want) << c.text.value_or("<none>");
}

TEST(ZVNumberExtension, HasValue) {
  // Zero counts as a value; only NaN and the two infinities do not.
  EXPECT_TRUE(ZVNumberExtension::HasValue(0.0));
  EXPECT_TRUE(ZVNumberExtension::HasValue(-1.5f));
  EXPECT_FALSE(ZVNumberExtension::HasValue(std::nan("")));
  EXPECT_FALSE(ZVNumberExtension::HasValue(std::numeric_limits<float>::infinity()));
  EXPECT_FALSE(ZVNumberExtension::HasValue(-std::numeric_limits<double>::infinity()));
}

TEST(ZVListExtension, AddUniquePopAndGetRandom) {
  std::vector<int> list{1, 2};
  ZVListExtension::AddUnique(list, 2);
  ZVListExtension::AddUnique(list, 3);
  EXPECT_EQ(list, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(ZVListExtension::Pop(list), 3);
  EXPECT_EQ(list, (std::vector<int>{1, 2}));

  std::set<int> seen;
  // With even draws, 200 rounds make it practically certain that both entries come up; the second
  // argument 99 must not appear while the list has entries.
  for (int i = 0; i < 200; ++i) seen.insert(ZVListExtension::GetRandom(list, 99));
  EXPECT_EQ(seen, (std::set<int>{1, 2}));
  std::vector<std::string> empty;
  // An empty list gives the empty value of the item type and not the second argument "x", while
  // Pop on an empty list throws.
  EXPECT_EQ(ZVListExtension::GetRandom(empty, std::string("x")), "");
  EXPECT_THROW(ZVListExtension::Pop(empty), std::out_of_range);
}

TEST(ZVDictionaryExtension, AddOrUpdateAndSafeGetValue) {
  std::map<std::string, int> m;
  ZVDictionaryExtension::AddOrUpdate(m, "a", 1);
  ZVDictionaryExtension::AddOrUpdate(m, "a", 2);
  EXPECT_EQ(m.at("a"), 2);
  EXPECT_EQ(ZVDictionaryExtension::SafeGetValue(m, "a"), 2);
  EXPECT_EQ(m.size(), 1u);
  // Looking up a missing key inserts a default value, so this read changes the map.
  EXPECT_EQ(ZVDictionaryExtension::SafeGetValue(m, "b"), 0);
  EXPECT_EQ(m.size(), 2u);  // one entry larger
  std::unordered_map<int, std::vector<int>> u;
  // The result is a reference into the map, so the push lands in the stored vector.
  ZVDictionaryExtension::SafeGetValue(u, 7).push_back(1);
  EXPECT_EQ(u.at(7).size(), 1u);
}

// Equal keys keep their input order in both directions, so descending is not ascending reversed:
// "dbeac" backwards would be "caebd", but "acbed" is wanted.
TEST(ZVLinqExtension, OrderIsStableBothWays) {
  std::vector<std::pair<int, char>> v{{2, 'a'}, {1, 'b'}, {2, 'c'}, {0, 'd'}, {1, 'e'}};
  auto key = [](const std::pair<int, char>& p) { return p.first; };
  std::string up, down;
  for (auto& p : ZVLinqExtension::Order(v, key, true)) up += p.second;
  for (auto& p : ZVLinqExtension::Order(v, key, false)) down += p.second;
  EXPECT_EQ(up, "dbeac");
  EXPECT_EQ(down, "acbed");
}

TEST(TimeUtil, MillisecondsRoundHalfToEvenAndWrap) {
  using namespace std::chrono;
  using ZV::Util::TimeUtil;
  // The row with 2'500'001 needs a system clock that counts single nanoseconds; a coarser tick
  // would cut the last one and give 2 instead of 3.
  auto at = [](int64_t ns) { return system_clock::time_point(duration_cast<system_clock::duration>(nanoseconds(ns))); };
  struct Case {
    int64_t ns;
    uint64_t ms;
  };
  // Exact halves go to the even neighbour: 0.5 gives 0, while 1.5 and 2.5 both give 2. One
  // nanosecond past 2.5 gives 3.
  const Case cases[] = {
      {0, 0},         {499'999, 0},   {500'000, 0},  // half: to even
      {1'500'000, 2}, {2'500'000, 2}, {2'500'001, 3}, {2'499'999, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeUtil::GetMillisecondsTimeStamp(at(c.ns)), c.ms) << c.ns;
  // At 2^32 + 5 ms the 32-bit reading keeps only the low bits and gives 5, while the 64-bit stamp
  // keeps the full value.
  const int64_t wrap = (int64_t{1} << 32) + 5;
  EXPECT_EQ(TimeUtil::GetMilliseconds(at(wrap * 1'000'000)), 5u);
  EXPECT_EQ(TimeUtil::GetMillisecondsTimeStamp(at(wrap * 1'000'000)), static_cast<uint64_t>(wrap));

  uint64_t now = TimeUtil::GetMillisecondsTimeStamp();
  EXPECT_GT(now, 1'600'000'000'000u);  // after September 2020
  // The clock is read twice, so some time may pass in between; the unsigned 32-bit difference
  // stays right even if the counter wraps between the reads.
  EXPECT_EQ(static_cast<uint32_t>(TimeUtil::GetMilliseconds() - static_cast<uint32_t>(now)) < 10'000u, true);
}

// The geometry helpers take any point type with x and y, so the test brings its own.
struct Pt {
  float x = 0, y = 0;
};

TEST(GeometryUtil, CrossAndPointInTriangle) {
  using G = ZV::Util::GeometryUtil;
  EXPECT_EQ(G::Cross(Pt{1, 0}, Pt{0, 1}), 1.0f);
  EXPECT_EQ(G::Cross(Pt{0, 1}, Pt{1, 0}), -1.0f);
  const Pt a{0, 0}, b{4, 0}, c{0, 4};
  struct Case {
    Pt p;
    bool inside;
  };
  // The slanted edge is the line x + y = 4: (2, 2) lies on it and is inside, (3, 3) adds up to 6
  // and is outside.
  const Case cases[] = {
      {{1, 1}, true},  {{0, 0}, true},   {{4, 0}, true},  {{2, 0}, true},  // corners and edges are inside
      {{2, 2}, true},  {{3, 3}, false},  {{-1, 1}, false}, {{1, -0.5f}, false},
  };
  for (const Case& k : cases) EXPECT_EQ(G::PointInTriangle(a, b, c, k.p), k.inside) << k.p.x << "," << k.p.y;
  // The line through a and b is the x axis, so the sign of y decides the side.
  EXPECT_TRUE(G::SameSide(a, b, Pt{1, 1}, Pt{2, 3}));
  EXPECT_FALSE(G::SameSide(a, b, Pt{1, 1}, Pt{2, -3}));
}

}  // namespace

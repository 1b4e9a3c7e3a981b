#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "platform/core/fields.h"

namespace {

// Scene files are outside input: a number that an int cannot hold reads as the fallback; one beyond
// a float's range reads as an infinity of its sign, which float fields refuse themselves.
TEST(FieldReader, NumbersOutOfTheFieldsRangeReadAsTheFallback) {
  struct Case {
    const char* json;
    int asInt;
    float asFloat;
  };
  const Case cases[] = {
      {"7", 7, 7.0f},
      {"-7", -7, -7.0f},
      {"2.75", 2, 2.75f},
      {"-2.75", -2, -2.75f},
      {"2147483647", 2147483647, 2147483647.0f},
      {"-2147483648", -2147483648, -2147483648.0f},
      {"2147483648", -1, 2147483648.0f},
      {"-2147483649", -1, -2147483649.0f},
      {"18446744073709551615", -1, 18446744073709551615.0f},
      {"1e300", -1, std::numeric_limits<float>::infinity()},
      {"-1e300", -1, -std::numeric_limits<float>::infinity()},
      {"\"3\"", -1, -1.0f},
  };
  for (const Case& c : cases) {
    const nlohmann::json j = nlohmann::json::parse(std::string("{\"v\": ") + c.json + ", \"a\": [" + c.json + ", 1]}");
    const vd::FieldReader f(j);
    EXPECT_EQ(f.Int("v", -1), c.asInt) << c.json;
    EXPECT_EQ(f.Float("v", -1.0f), c.asFloat) << c.json;
    const vd::Vector2 fallback{-5, -5};
    const vd::Vector2 got = f.Vec2("a", fallback);
    if (c.asFloat == -1.0f)
      EXPECT_EQ(got.x, fallback.x) << c.json;
    else
      EXPECT_EQ(got.x, c.asFloat) << c.json;
  }
}

}  // namespace

/*
 * Builds a one-file content set for each table row and checks that the content tool accepts or
 * refuses its data asset as the row says. The asset text goes to disk, through the tool's build
 * and comes back as a report, whose verdict and lines are compared with the row.
 */
#include <gtest/gtest.h>

#include "tests/platform/assets/content_fixture.h"

namespace {

using json = nlohmann::json;

// The content tool builds data assets whose curves and controllers read whole, and refuses the rest.
TEST(MotionContentCheck, ToolRefusesBadCurvesAndControllersInDataAssets) {
  // The value 1e39 is a valid JSON number but lies beyond the float maximum of about 3.4e38, so it
  // counts as non-finite.
  struct Case {
    const char* name;
    const char* asset;
    bool ok;
  } cases[] = {
      {"good curve deep in the fields",
       R"({"className": "X", "fields": {"slots": [{"curve": {"keys": [[0, 0, 0, 0], [1, 1, "inf", 0]]}}]}})", true},
      {"keys out of order", R"({"className": "X", "fields": {"c": {"keys": [[1, 0, 0, 0], [0, 1, 0, 0]]}}})", false},
      {"non-finite value", R"({"className": "X", "fields": {"a": [{"keys": [[0, 1e39, 0, 0]]}]}})", false},
      {"controller to an unknown state",
       R"({"className": "vd.MotionController", "fields": {"layers": [{"states": [{"name": "A",
           "transitions": [{"to": "B"}]}]}]}})", false},
  };
  for (const auto& c : cases) {
    std::string src = fixture::ScratchDir(std::string("motion_src"));
    std::string out = fixture::ScratchDir(std::string("motion_out"));
    fixture::WriteText(src + "/Data/thing.asset", c.asset);
    json desc = {{"version", "1.0.0001"}, {"bundles", {{{"name", "data.bundle"}, {"files", {"Data/**"}}}}}};
    auto report = vd::tool::BuildContent(src, desc, out);
    EXPECT_EQ(report.ok, c.ok) << c.name;
    if (!c.ok) {
      bool named = false;
      // The match starts at the file name, so whatever directory is printed before it does not
      // matter.
      for (const auto& l : report.lines) named = named || l.find("thing.asset\" is refused") != std::string::npos;
      EXPECT_TRUE(named) << c.name;
    }
  }
}

}  // namespace

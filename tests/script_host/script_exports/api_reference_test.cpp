// docs/script-api.md is the reference generated from the registry; it must be up to date.
#include <string>

#include "exports_fixture.h"

namespace ZV::Script::test {
namespace {

class ApiReference : public ExportsTest {};

TEST_F(ApiReference, TheCommittedReferenceIsTheGeneratedOne) {
  std::string generated = vd::lua::WriteApiReference();
  std::string committed = ReadText(std::string(VD_TEST_DIR) + "/../../../docs/script-api.md");
  EXPECT_TRUE(generated == committed) << "docs/script-api.md is out of date: run  build/tools/vdapidoc docs/script-api.md";
  // A few facts a script writer relies on.
  for (const char* line : {"## ZV.TimerManager\n", "## ZV.Driver.ZVBehaviour\n\nBase: `vd.Component`",
                           "## ZV.Network.SkynetClientManager.ConnectStutas (enumeration)", "- `callback`: property, write-only",
                           "## QuickSDKManager\n\nBase: `vd.Component`",
                           "## ZV.Yield.WaitForAssetLoad\n\nBase: `vd.CustomYieldInstruction`",
                           "`LoadAsync(string, boolean, class) -> ZV.Yield.WaitForAssetLoad`"}) {
    EXPECT_NE(generated.find(line), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace ZV::Script::test

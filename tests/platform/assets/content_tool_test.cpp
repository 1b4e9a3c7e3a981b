/*
 * Runs the content tool on the fixture's source tree and checks its output both through the tool's
 * own verify and list functions and through the runtime classes that read it. Most tests follow
 * one path: MakeContent writes the sources, Build turns them into bundles, a packed file and a
 * manifest, and the test reads these back. The refusal and damage tests change the input or the
 * output and look for the matching report line. Loaded bundles are shared state within the
 * program, so a test that loads one has to unload it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "content/bundle_manifest.h"
#include "content/sprite_name_hash.h"
#include "content/vfs.h"
#include "platform/assets/asset_bundle.h"
#include "platform/core/log.h"
#include "tests/platform/assets/content_fixture.h"

using namespace vd;
namespace fs = std::filesystem;
using ZV::Bundle::BundleLocation;
using ZV::Bundle::BundleManifest;

namespace {

std::shared_ptr<BundleManifest> Manifest(const std::string& out) { return BundleManifest::CreateFromFile(out + "/BundleManifest.dat"); }

}  // namespace

// Follows one build from the description through the manifest and the bundle table, then repeats
// it to show that the output does not vary.
TEST(ContentTool, BuildsManifestWithClosedDependencies) {
  auto c = fixture::MakeContent("tool_build");
  // ui refers to common (material texture); common declares base: ui's closure holds both.
  auto rep = fixture::Build(c);
  ASSERT_TRUE(rep.ok) << fixture::Joined(rep);
  auto m = Manifest(c.out);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->BundleVersion, "1.0.0002");
  auto all = m->GetAllBundleData();
  // Three bundles in the order of the description, then the packed file, which has a manifest
  // record of its own. The indices below rely on this order.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0]->Name(), "ui.bundle");
  EXPECT_EQ(all[3]->Name(), "tables.vfs");
  // ui.bundle declares nothing: common.bundle comes from the material's texture and base.bundle
  // from what common.bundle declares. The direct dependency stands before the one reached through
  // it.
  EXPECT_EQ(all[0]->Dependencies(), (std::vector<std::string>{"common.bundle", "base.bundle"}));
  EXPECT_EQ(all[1]->Dependencies(), (std::vector<std::string>{"base.bundle"}));
  EXPECT_TRUE(all[2]->Dependencies().empty());
  EXPECT_EQ(all[1]->Location(), BundleLocation::Persistent);
  // The description gives ui.bundle no location, so this is the default.
  EXPECT_EQ(all[0]->Location(), BundleLocation::Streaming);
  for (const auto& r : all) {
    EXPECT_EQ(r->FileSize(), static_cast<int64_t>(fs::file_size(c.out + "/" + r->Name())));
    // 32 characters is the length of an MD5 written in hex: 16 bytes, two digits each.
    EXPECT_EQ(r->FileCRC().size(), 32u);
    EXPECT_EQ(r->NameForDownload(), r->Name());
  }
  // The reference that makes the dependency is recorded in the bundle's table.
  auto ui = ParseBundleImage(fixture::ReadFile(c.out + "/ui.bundle"), nullptr);
  ASSERT_TRUE(ui);
  // The search is by the end of the path because the table holds full asset paths, in lower case
  // and under assets/zvresources/, not the source names.
  auto mat = std::find_if(ui->assets.begin(), ui->assets.end(), [](const auto& e) { return e.path.ends_with("button.mat"); });
  ASSERT_NE(mat, ui->assets.end());
  EXPECT_EQ(mat->references, std::vector<std::string>{"assets/zvresources/common/textures/bg.png"});

  // The same source builds the same bytes.
  auto again = vd::tool::BuildContent(c.src, c.description, c.out + "2");
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(fixture::ReadFile(c.out + "/ui.bundle"), fixture::ReadFile(c.out + "2/ui.bundle"));
  EXPECT_EQ(fixture::ReadFile(c.out + "/BundleManifest.dat"), fixture::ReadFile(c.out + "2/BundleManifest.dat"));

  auto verify = vd::tool::VerifyContent(c.out);
  EXPECT_TRUE(verify.ok) << fixture::Joined(verify);
  // Verifying must not leave a bundle loaded.
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
}

TEST(ContentTool, SheetInfoAssetHoldsSortedSignedHashes) {
  auto c = fixture::MakeContent("tool_sheet");
  ASSERT_TRUE(fixture::Build(c).ok);
  auto ui = AssetBundle::LoadFromFile(c.out + "/ui.bundle");
  ASSERT_TRUE(ui);
  // The source tree has no such file: the tool makes this asset from the sheet description and
  // places it beside the texture, UI/Common/icons.png, under the same base name.
  auto info = ui->LoadAsset<DataAsset>("assets/zvresources/ui/common/icons.asset");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->className(), "ZV.ZVSpritesInfo");
  EXPECT_EQ(info->name(), "icons");
  const auto& f = info->fields();
  // The expected order is computed, not written out, because the hashes are signed and a negative
  // one sorts before a positive one whatever the order in the description.
  std::vector<int32_t> expected = {ZV::SpriteNameHash(std::string_view("btn_ok")), ZV::SpriteNameHash(std::string_view("btn_cancel"))};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(f["atlasHash"].get<std::vector<int32_t>>(), expected);
  // Parallel arrays follow the sorted order: btn_cancel has the polygon.
  bool cancelFirst = expected[0] == ZV::SpriteNameHash(std::string_view("btn_cancel"));
  // The first index in these two lines belongs to btn_cancel and the second to btn_ok. If
  // btn_cancel sorts first they are 0 and 1, otherwise 1 and 0.
  EXPECT_EQ(f["needPolygon"][cancelFirst ? 0 : 1], true);
  EXPECT_EQ(f["needPolygon"][cancelFirst ? 1 : 0], false);
  EXPECT_EQ(f["trimming"][cancelFirst ? 1 : 0], nlohmann::json({1, 1, 30, 30}));
  // The mask is recorded by its source path with the case kept, unlike the lower-case asset path
  // used to load the info above.
  EXPECT_EQ(f["maskInfo"]["maskTexture"], "UI/Common/icons_mask.png");
  EXPECT_EQ(f["maskInfo"]["maskInUV2"], true);
  // Without this the bundle would stay loaded, and tests that expect no loaded bundles would fail
  // when run after this one in the same program.
  ui->Unload(true);
}

TEST(ContentTool, PackedFileHoldsScrambledCompanions) {
  auto c = fixture::MakeContent("tool_vfs");
  ASSERT_TRUE(fixture::Build(c).ok);
  auto store = ZV::Util::VFS::Load(c.out + "/tables.vfs");
  ASSERT_TRUE(store);
  // The pattern * takes both files of Tables. The one that also matches *.csv is stored scrambled
  // under a companion name, items_e.bytes, while notes.txt keeps its own.
  EXPECT_EQ(store->GetNames(), (std::vector<std::string>{"items_e.bytes", "notes.txt"}));
  auto items = store->Get("items.csv");
  ASSERT_TRUE(items);
  EXPECT_EQ(std::string(items->begin(), items->end()), "id,name\n1,sword\n");
  // GetData does not turn to the companion as Get does, so the original name finds nothing.
  EXPECT_FALSE(store->GetData("items.csv"));
}

// Each case makes one change to a tree that otherwise builds, so the expected message can be tied
// to that change.
TEST(ContentTool, RefusesContentTheRuntimeCannotServe) {
  struct Case {
    const char* what;
    std::function<void(fixture::Content&)> change;
    const char* message;
  };
  // The indices follow the fixture's description: bundles 0, 1 and 2 are ui, common and base. In
  // the sprite case the rect starts at x = 40 and is 32 wide, so it ends at 72, past the sheet's
  // width of 64.
  std::vector<Case> cases = {
      {"asset path in two bundles",
       [](auto& c) { c.description["bundles"][1]["files"].push_back("UI/Panel.prefab"); }, "listed by bundles"},
      {"two spellings of one path",
       [](auto& c) { fixture::WriteText(fs::path(c.src) / "base/README.txt", "x"); c.description["bundles"][2]["files"].push_back("base/*"); },
       "asset path \"assets/zvresources/base/readme.txt\""},
      {"two sheets of one base name",
       [](auto& c) {
         fixture::WriteFile(fs::path(c.src) / "UI/Other/icons.png", fixture::Png(8, 8));
         c.description["sheets"].push_back({{"texture", "UI/Other/icons.png"}, {"sprites", nlohmann::json::array()}});
       },
       "same base name \"icons\""},
      {"bundle name with a folder", [](auto& c) { c.description["bundles"][2]["name"] = "sub/base.bundle"; }, "not a single safe file name"},
      {"bundle name going up", [](auto& c) { c.description["bundles"][2]["name"] = "..bundle/../x.bundle"; }, "not a single safe file name"},
      {"bundle name without the extension", [](auto& c) { c.description["bundles"][2]["name"] = "base"; }, "not a single safe file name"},
      {"empty bundle name", [](auto& c) { c.description["bundles"][2]["name"] = ""; }, "not a single safe file name"},
      {"unsafe packed name", [](auto& c) { c.description["packed"][0]["name"] = "../tables.vfs"; }, "packed file name"},
      {"unknown dependency", [](auto& c) { c.description["bundles"][0]["dependencies"] = {"nope.bundle"}; }, "which is not described"},
      {"sprite outside its texture",
       [](auto& c) { c.description["sheets"][0]["sprites"][0]["rect"] = {40, 0, 32, 32}; }, "lies outside the texture"},
      {"sheet texture in no bundle", [](auto& c) { c.description["sheets"][0]["texture"] = "UI/none.png"; }, "is not a texture of any bundle"},
      {"material texture in no bundle",
       [](auto& c) { fixture::WriteText(fs::path(c.src) / "UI/bad.mat", R"({"shader":"x","textures":{"_MainTex":"Nowhere/a.png"}})"); },
       "material texture"},
      {"image that does not decode",
       [](auto& c) { fixture::WriteText(fs::path(c.src) / "UI/broken.png", "not a png"); }, "does not decode"},
      {"JSON source that does not parse", [](auto& c) { fixture::WriteText(fs::path(c.src) / "UI/broken.prefab", "{"); }, "not a JSON object"},
      {"no version", [](auto& c) { c.description.erase("version"); }, "no \"version\""},
  };
  for (const auto& kase : cases) {
    SCOPED_TRACE(kase.what);
    // The same folder name is used for all cases. MakeContent empties it first, so neither an
    // earlier case's added sources nor any output can affect this one.
    auto c = fixture::MakeContent("tool_refuse");
    kase.change(c);
    auto rep = fixture::Build(c);
    EXPECT_FALSE(rep.ok);
    EXPECT_NE(fixture::Joined(rep).find(kase.message), std::string::npos) << fixture::Joined(rep);
    // A refused build must not leave partial output: even when the fault lies in another bundle or
    // the packed file, ui.bundle must not appear.
    EXPECT_FALSE(fs::exists(c.out + "/BundleManifest.dat"));
    EXPECT_FALSE(fs::exists(c.out + "/ui.bundle"));
  }
}

TEST(ContentTool, VerifyFindsDamageAndListShowsFiles) {
  auto c = fixture::MakeContent("tool_verify");
  ASSERT_TRUE(fixture::Build(c).ok);
  auto list = vd::tool::ListFile(c.out + "/BundleManifest.dat");
  ASSERT_TRUE(list.ok);
  // Report lines are matched in part, so details such as the size can change without breaking the
  // test.
  EXPECT_NE(fixture::Joined(list).find("ui.bundle size="), std::string::npos);
  EXPECT_NE(fixture::Joined(list).find("deps=[common.bundle,base.bundle]"), std::string::npos);
  auto bundleList = vd::tool::ListFile(c.out + "/ui.bundle");
  ASSERT_TRUE(bundleList.ok);
  EXPECT_NE(fixture::Joined(bundleList).find("  + Sprite btn_ok"), std::string::npos);
  EXPECT_NE(fixture::Joined(bundleList).find("  -> assets/zvresources/common/textures/bg.png"), std::string::npos);
  EXPECT_TRUE(vd::tool::ListFile(c.out + "/tables.vfs").ok);
  // A plain text file is none of the kinds that can be listed, so it must be refused.
  EXPECT_FALSE(vd::tool::ListFile(c.src + "/Base/readme.txt").ok);

  // One changed byte in a payload: size still right, MD5 wrong.
  auto bytes = fixture::ReadFile(c.out + "/base.bundle");
  // Flipping one bit keeps the length, so a check of the size alone would miss the damage. The
  // last byte of the file belongs to the last payload, not to the table.
  bytes.back() ^= 1;
  fixture::WriteFile(c.out + "/base.bundle", bytes);
  ScopedLogCapture log;
  auto verify = vd::tool::VerifyContent(c.out);
  EXPECT_FALSE(verify.ok);
  EXPECT_NE(fixture::Joined(verify).find("base.bundle: MD5 differs"), std::string::npos);
  // base.bundle is still damaged at this point, so the second report is searched just for the line
  // about the missing file.
  fs::remove(c.out + "/common.bundle");
  verify = vd::tool::VerifyContent(c.out);
  EXPECT_NE(fixture::Joined(verify).find("common.bundle: file is missing"), std::string::npos);
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
}

// A single * or ? stops at a slash, while ** crosses it. The pattern has to cover the whole path,
// so *.csv does not match items.csvx.
TEST(ContentTool, GlobRules) {
  struct Case {
    const char* glob;
    const char* path;
    bool match;
  };
  for (const auto& c : std::vector<Case>{{"UI/**", "UI/a/b.png", true},
                                         {"UI/*", "UI/a/b.png", false},
                                         {"UI/*", "UI/b.png", true},
                                         {"**/*.txt", "a.txt", true},
                                         {"**/*.txt", "x/y/a.txt", true},
                                         {"Lua/**.txt", "Lua/a/b.txt", true},
                                         {"Lua/*.txt", "Lua/a/b.txt", false},
                                         {"a?c", "abc", true},
                                         {"a?c", "a/c", false},
                                         {"*.csv", "items.csv", true},
                                         {"*.csv", "items.csvx", false}}) {
    EXPECT_EQ(vd::tool::GlobMatch(c.glob, c.path), c.match) << c.glob << " " << c.path;
  }
}

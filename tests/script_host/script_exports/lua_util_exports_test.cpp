// Scripts set labels from numbers and terms, grey images and tween material floats through
// ZV.Util.LuaUtil, over real labels, images and materials.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "content/bundle_manager.h"
#include "exports_fixture.h"
#include "platform/core/time.h"
#include "platform/localize/localize.h"
#include "platform/render/properties.h"
#include "platform/ui/graphic.h"
#include "platform/ui/rich_text.h"
#include "presentation/lua_util.h"
#include "presentation/zv_image.h"
#include "presentation/zv_mat_helper.h"

namespace ZV::Script::test {
namespace {

// Gives each test one plain label and one rich label, published to scripts as "text" and "label",
// and a small English term source. Scripts reach the utility class through the short global U.
class LuaUtilExports : public ExportsTest {
 protected:
  void SetUp() override {
    ExportsTest::SetUp();
    // Clears sources left by earlier tests, so that the ids below can resolve only to the terms
    // added here. The base SetUp has already made the Lua state that SetGlobal and Run need.
    vd::localize::LocalizationManager::Reset();
    auto source = std::make_shared<vd::localize::LanguageSource>("ui");
    // Terms are looked up by their numeric id. A failed assertion here keeps the test body from
    // running without its terms.
    ASSERT_TRUE(source->LoadJson(R"({"language": "en", "terms": [
        {"key": "hello", "id": 1001, "text": "Hello"},
        {"key": "score", "id": 1002, "text": "{0} of {1}: {2}, {3} {4}"},
        {"key": "printf", "id": 1003, "text": "%s%n%d {0,3}"}]})",
                                 "en.json"));
    vd::localize::LocalizationManager::AddSource(source);
    vd::localize::LocalizationManager::SetCurrentLanguage("en");
    vd::SceneObject* go = vd::SceneObject::Create("labels");
    text = go->AddComponent<vd::ui::Text>();
    vd::SceneObject* go2 = vd::SceneObject::Create("rich");
    label = go2->AddComponent<vd::ui::RichText>();
    SetGlobal("text", text);
    SetGlobal("label", label);
    Run("U = ZV.Util.LuaUtil");
  }
  void TearDown() override {
    vd::localize::LocalizationManager::Reset();
    ExportsTest::TearDown();
  }
  vd::ui::Text* text = nullptr;
  vd::ui::RichText* label = nullptr;
};

// Runs each call with both labels emptied first, then compares both, so a call that writes to the
// wrong label fails as well.
TEST_F(LuaUtilExports, LabelsTakeNumbersAndTerms) {
  struct Case {
    const char* call;
    std::string text, label;  // what each holds after the call
  };
  // Whole floats print without a decimal part and booleans as "True". Term 1002 has five items, so
  // four arguments leave "{4}" standing. In term 1003 the item "{0,3}" pads 'x' to three
  // characters, which with the space before it gives three spaces.
  const std::vector<Case> cases = {
      {"U.SetTextIntValue(text, -42)", "-42", ""},
      {"U.SetTextFloatValue(text, 0.1)", "0.1", ""},
      {"U.SetTextFloatValue(text, 3)", "3", ""},
      {"U.SetTextProIntValue(label, 7)", "", "7"},
      {"U.SetTextProFloatValue(label, 2.5)", "", "2.5"},
      {"U.SetTextWithTerm(text, 1001)", "Hello", ""},
      {"U.SetTextWithTerm(label, 1001)", "", "Hello"},
      {"U.SetTextWithTerm(text, 9999)", "", ""},
      // Arguments by their text forms; an item without argument stays as written.
      {"U.SetTextWithTermArgs(text, 1002, {7, 'gold', true, 1.5})", "7 of gold: True, 1.5 {4}", ""},
      {"U.SetRichTextWithTermArgs(label, 1002, {})", "", "{0} of {1}: {2}, {3} {4}"},
      // printf-style directives in a term are text, never a format.
      {"U.SetTextWithTermArgs(text, 1003, {'x'})", "%s%n%d   x", ""},
      {"U.SetTextWithTermArgs(text, 9999, {1})", "", ""},
      // No label: nothing happens.
      {"U.SetTextIntValue(nil, 1) U.SetTextWithTerm(nil, 1001) U.SetTextWithTermArgs(nil, 1002, {1})", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    text->SetText("");
    label->SetText("");
    Run(c.call);
    EXPECT_EQ(text->text(), c.text);
    EXPECT_EQ(label->text(), c.label);
  }
  // The Lua global still refers to the destroyed label; the call must pass quietly. The C++
  // pointer must not be read from here on.
  vd::Object::DestroyImmediate(text->sceneObject());
  Run("U.SetTextIntValue(text, 5)");
  EXPECT_FALSE(LogHas("[Lua]")) << LogText();
}

// The string is refused before anything is written, so the label stays empty, and the error text
// tells the script author which member was called.
TEST_F(LuaUtilExports, AWrongArgumentNamesTheMember) {
  std::string error = Fail("U.SetTextIntValue(text, 'seven')");
  EXPECT_NE(error.find("SetTextIntValue"), std::string::npos) << error;
  EXPECT_EQ(text->text(), "");
}

// Checks that the grey material depends on the image: a plain one gets the default grey, one with
// a separate mask texture gets the alpha split variant, and passing false removes the material
// again.
TEST_F(LuaUtilExports, GreyImagesPickTheirMaterialAndGoBack) {
  vd::SceneObject* go = vd::SceneObject::Create("images");
  auto* plain = go->AddComponent<vd::ui::ZVImage>();
  vd::SceneObject* go2 = vd::SceneObject::Create("split");
  auto* split = go2->AddComponent<vd::ui::ZVImageCustom>();
  split->m_MaskTexture = std::make_shared<vd::Texture2D>(2, 2, "mask");
  SetGlobal("plain", plain);
  SetGlobal("split", split);
  struct Case {
    const char* call;
    vd::ui::ZVImageBase* image;
    const char* name;  // the material's name, "" for none
    const char* shader;
    int maskInUV2;  // keyword "MASKINUV2": 1 on, 0 off, -1 not set
  };
  const std::vector<Case> cases = {
      {"U.SetImageMaterial(plain, true)", plain, "Default Grey Material", "UI/Default(Grey)", -1},
      {"U.SetImageMaterial(plain, false)", plain, "", "", -1},
      {"U.SetImageMaterial(split, true)", split, "Default ZVSpritesInfo Grey Material", "UI/Default(AlphaSplitGrey)", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    Run(c.call);
    // The qualified call reads the material held by the Graphic base, bypassing a version of the
    // getter that an image class may define itself.
    auto m = c.image->vd::ui::Graphic::material();
    if (!*c.name) {
      EXPECT_EQ(m, nullptr);
      continue;
    }
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->name(), c.name);
    EXPECT_EQ(m->shaderName(), c.shader);
    if (c.maskInUV2 >= 0) EXPECT_EQ(m->IsKeywordEnabled("MASKINUV2"), c.maskInUV2 == 1);
  }
  // Setting the flag is followed by another SetImageMaterial call, which now picks a different
  // cached material with the keyword on, the same object that the C++ accessor returns.
  split->m_MaskInUV2 = true;
  Run("U.SetImageMaterial(split, true)");
  auto uv2 = split->vd::ui::Graphic::material();
  ASSERT_NE(uv2, nullptr);
  EXPECT_EQ(uv2->name(), "Default ZVSpritesInfo Grey Material(UV2)");
  EXPECT_TRUE(uv2->IsKeywordEnabled("MASKINUV2"));
  EXPECT_EQ(uv2, ZV::Util::LuaUtil::defaultSplitGreyMaterialUV2());

  // The cached material is the same until the engine destroys it; then a new one is made.
  EXPECT_TRUE(Eval("U.defaultGreyMaterial == U.defaultGreyMaterial").As<bool>());
  // Holding this pointer keeps the destroyed material's memory alive, so the new one cannot get
  // the same address and the comparison below is meaningful.
  auto before = ZV::Util::LuaUtil::defaultGreyMaterial();
  vd::Object::DestroyImmediate(before.get());
  auto after = ZV::Util::LuaUtil::defaultGreyMaterial();
  EXPECT_NE(before, after);
  EXPECT_FALSE(after->IsDestroyed());
  EXPECT_EQ(after->name(), "Default Grey Material");
  Run("U.SetImageMaterial(nil, true)");
  // The property can be read but not assigned; the attempt raises an error that names it.
  EXPECT_NE(Fail("U.defaultGreyMaterial = nil").find("defaultGreyMaterial"), std::string::npos);
}

// Each case starts from a fresh material whose value is 0.5, then looks at three effects of the
// call: tweens queued, the value right afterwards, and whether a line was logged.
TEST_F(LuaUtilExports, MaterialFloatsTweenOnlyTowardsADifferentFiniteValue) {
  const int id = vd::render::PropertyId("_Grey");
  SetGlobal("id", id);
  struct Case {
    const char* call;
    size_t queued;   // tweens queued by the call
    float valueNow;  // the property right after the call
    bool logs;
  };
  // A queued tween leaves 0.5 in place for now, while a zero, negative or NaN duration writes the
  // target at once. The values are exact binary fractions, so they can be compared with plain
  // equality.
  const std::vector<Case> cases = {
      {"U.DOMatFloat(mat, id, 0.5, 1)", 0, 0.5f, false},  // equal: nothing
      {"U.DOMatFloat(mat, id, 1, 2)", 1, 0.5f, false},
      {"U.DOMatFloat(mat, id, 0/0, 1)", 0, 0.5f, true},    // NaN target: refused
      {"U.DOMatFloat(mat, id, 1/0, 1)", 0, 0.5f, true},    // infinite target: refused
      {"U.DOMatFloat(mat, id, 0.25, 0)", 0, 0.25f, false},  // no duration: at once
      {"U.DOMatFloat(mat, id, 0.75, -1)", 0, 0.75f, false},
      {"U.DOMatFloat(mat, id, 0.125, 0/0)", 0, 0.125f, false},
      {"U.DOMatFloat(nil, id, 1, 1)", 0, 0.5f, false},
  };
  // The helper is one shared instance, so its queue has to be emptied before each case or the
  // counts would add up.
  auto* helper = ZV::Util::ZVMatHelper::Instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    auto mat = std::make_shared<vd::Material>(nullptr, "tweened");
    vd::render::SetFloat(*mat, id, 0.5f);
    SetGlobal("mat", mat);
    helper->doFloatProperties.clear();
    log->Clear();
    Run(c.call);
    // Must be a fatal check, since the block below reads the first queued entry.
    ASSERT_EQ(helper->doFloatProperties.size(), c.queued);
    EXPECT_EQ(vd::render::GetFloat(*mat, id), c.valueNow);
    EXPECT_EQ(LogHas("[LuaUtil]"), c.logs) << LogText();
    if (c.queued) {
      const auto& p = helper->doFloatProperties[0];
      EXPECT_EQ(p.mat, mat);
      EXPECT_EQ(p.originValue, 0.5f);
      EXPECT_EQ(p.targetValue, 1.0f);
      EXPECT_EQ(p.duration, 2.0f);
      // No frame passes between the call and this line, so the start time equals the current time
      // exactly.
      EXPECT_EQ(p.originTime, vd::Time::time());
    }
  }
  // Queued entries hold their material, so the last ones are dropped before going on.
  helper->doFloatProperties.clear();
  auto mat = std::make_shared<vd::Material>(nullptr, "direct");
  SetGlobal("mat", mat);
  // The setter writes straight to the material without a tween. 0.3 has no exact float form, hence
  // the tolerant comparison.
  Run("U.MatFloatSetter(mat, id, 0.3) got = U.MatFloatGetter(mat, id)");
  EXPECT_FLOAT_EQ(Eval("got").As<float>(), 0.3f);
  EXPECT_EQ(Eval("U.GetABVersion()").As<std::string>(), ZV::BundleManager::Instance()->BundleVersion());
}

}  // namespace
}  // namespace ZV::Script::test

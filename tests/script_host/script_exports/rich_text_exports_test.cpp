// Scripts drive the typewriter over a rich-text label, read the label's text information, and
// look terms up through the localisation package.
#include <string>

#include "exports_fixture.h"
#include "platform/localize/localize.h"
#include "platform/ui/rich_text.h"
#include "presentation/ui_text_type_writer.h"

namespace ZV::Script::test {
namespace {

// The localisation manager is static state shared by the whole process, so sources and the current
// language are cleared on both sides of each test.
class TextExports : public ExportsTest {
 protected:
  void SetUp() override {
    ExportsTest::SetUp();
    vd::localize::LocalizationManager::Reset();
  }
  void TearDown() override {
    vd::localize::LocalizationManager::Reset();
    ExportsTest::TearDown();
  }
};

TEST_F(TextExports, AScriptTypesAPageAndHearsWhenItEnds) {
  vd::SceneObject* go = vd::SceneObject::Create("dialogue");
  auto* label = go->AddComponent<vd::ui::RichText>();
  auto* writer = go->AddComponent<vd::ui::UITextTypeWriter>();
  SetGlobal("writer", writer);
  Run(R"(
    done = 0
    writer.DisplayCallback = function() done = done + 1 end
    writer.Speed = 0
    writer:StartPlay("<b>hi</b>!")
    first = writer.CurrentText.text
  )");
  // The page is complete from the start, and what is not yet typed is hidden by a zero-alpha tag.
  // After the first step h shows; the tag stands before i and is repeated after the closing b tag,
  // so the exclamation mark stays hidden too.
  EXPECT_EQ(Eval("first").As<std::string>(), "<b>h<alpha=#00>i</b><alpha=#00>!");
  EXPECT_EQ(Eval("writer:IsDisplayFinished()").As<bool>(), false);
  for (int f = 0; f < 5; ++f) vd::Engine::Get().StepFrame(1.0f / 60);
  EXPECT_EQ(Eval("done").As<int64_t>(), 1);
  EXPECT_EQ(Eval("writer:IsDisplayFinished()").As<bool>(), true);
  // When typing ends the tag has moved behind the last character and hides nothing.
  EXPECT_EQ(label->text(), "<b>hi</b>!<alpha=#00>");
  EXPECT_EQ(Eval("type(writer.DisplayCallback)").As<std::string>(), "function");
  Run(R"(
    local t = writer.CurrentText
    t.text = '<link="n">ab</link>c'
    t:ForceMeshUpdate()
    local info = t.textInfo
    links = info.linkCount .. ":" .. info.linkInfo[1]:GetLinkID() .. ":" .. info.linkInfo[1].characterCount
    count = info.characterCount
  )");
  // One link, with the ID n, covering the two characters of ab. The total of 3 adds the c after
  // it, so tags do not count as characters.
  EXPECT_EQ(Eval("links").As<std::string>(), "1:n:2");
  EXPECT_EQ(Eval("count").As<int64_t>(), 3);
  EXPECT_FALSE(LogHas("[Lua]")) << LogText();
}

TEST_F(TextExports, AScriptLoadsTermsAndSwitchesLanguage) {
  // The Japanese file gives no id for its term. Looking up 5 still finds the Japanese text,
  // because both files share the key ok and the English one ties it to that id. An unknown key
  // answers nil.
  Run(R"(
    local L = vd.Localize
    local src = L.LanguageSource("ui")
    assert(src:LoadJson('{"language": "en", "terms": [{"key": "ok", "id": 5, "text": "OK"}]}', "en.json"))
    assert(src:LoadJson('{"language": "ja", "terms": [{"key": "ok", "text": "はい"}]}', "ja.json"))
    L.LocalizationManager.AddSource(src)
    L.LocalizationManager.CurrentLanguage = "ja"
    got = L.LocalizationManager.GetTranslationById(5) .. "," .. tostring(L.LocalizationManager.GetTranslation("none"))
  )");
  EXPECT_EQ(Eval("got").As<std::string>(), "はい,nil");
  EXPECT_EQ(vd::localize::LocalizationManager::CurrentLanguage(), "ja");
}

}  // namespace
}  // namespace ZV::Script::test

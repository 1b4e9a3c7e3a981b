// The tutorial panels: paging a dialogue by taps, the skip button, page keys without a term, a
// typing stopped by a disable, wrong anchor indices, the hint cell's table, and the voice with the
// music lowered and restored on the real audio service (loopback device).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "content/bundle_manager.h"
#include "platform/audio/audio.h"
#include "platform/core/application.h"
#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/localize/localize.h"
#include "platform/ui/ui.h"
#include "presentation/default_audio_manager.h"
#include "presentation/zv_image.h"
#include "tests/support/host_reset.h"
#include "tutorial/ftue_panel_view.h"

namespace ZV::FTUE {
namespace {

// Builds a mono sine clip at 48 kHz whose sample count is the length times the rate, so 2 seconds
// give 96000 samples. The peak of 8000 fits a 16-bit sample, so the cast cannot overflow. The
// tests depend on how long the clip plays, not on how it sounds.
std::shared_ptr<vd::AudioClip> Tone(std::string name, double seconds) {
  const int rate = 48000;
  std::vector<int16_t> pcm(static_cast<size_t>(seconds * rate));
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(8000 * std::sin(0.05 * double(i)));
  return vd::AudioClip::FromPcm(std::move(name), rate, 1, std::move(pcm));
}

// The audio service with its clips from a table instead of the content.
class TableAudioManager : public DefaultAudioManager {
 public:
  std::map<std::string, std::shared_ptr<vd::AudioClip>> clips;
  std::vector<std::string> stopped;
  // Notes the name first and then forwards to the real manager, so a voice is really stopped and
  // the test can still check which one it was.
  void StopOneEffect(const std::string& name, vd::SceneObject* go, bool fade, float time) override {
    stopped.push_back(name);
    DefaultAudioManager::StopOneEffect(name, go, fade, time);
  }

 protected:
  // Paths are looked up exactly as the manager passes them, letter case included. A path without
  // an entry gives null, so a test that adds no clips plays no voice.
  std::shared_ptr<vd::AudioClip> LoadClip(const std::string& path, bool) override {
    auto it = clips.find(path);
    return it == clips.end() ? nullptr : it->second;
  }
};

// Each page has a different text, so the line held by the typewriter tells which page is on. The
// key "zz" used by the paging test has no entry here.
constexpr const char* kTerms = R"({"language": "en", "terms": [
  {"key": "a", "text": "A1"}, {"key": "b", "text": "B22"}, {"key": "c", "text": "C333"},
  {"key": "title", "text": "Guide"}]})";

// An overlay panel with two dialogue anchors, a dialogue panel (typewriter, finish marker, skip
// button, title in a frame) and one hint cell (frame with a framework image, arrow, two anchors).
class FtuePanelsTest : public ::testing::Test {
 protected:
  // Builds the whole scene from nothing. The table tests call it again at the start of each case,
  // on top of the call gtest makes, so it must not depend on anything the case before left behind.
  void SetUp() override {
    vd::testing::ResetHost();
    vd::AudioSystem::Get().Close();
    ASSERT_EQ(vd::AudioSystem::Get().Open(vd::AudioBackend::Loopback), vd::AudioBackend::Loopback);
    vd::Time::SetTimeScale(1);
    vd::Screen::SetResolution(720, 1280);
    vd::localize::LocalizationManager::Reset();
    auto source = std::make_shared<vd::localize::LanguageSource>();
    ASSERT_TRUE(source->LoadJson(kTerms, "terms"));
    vd::localize::LocalizationManager::AddSource(source);
    vd::localize::LocalizationManager::SetCurrentLanguage("en");
    // The cast on the next line is valid only because this registration makes the instance a
    // TableAudioManager.
    AudioManager::RegisterCustomManager<TableAudioManager>(true);
    audio = static_cast<TableAudioManager*>(AudioManager::instance());
    // This name is static and outlives the panel. A case that played a voice for page b could
    // otherwise leave "b" here, and the case without clips expects an empty name.
    IntroPanelView::prevoiusEffectName.clear();
    // With an empty asset table no voice counts as present until a test calls Voices.
    ZV::BundleManager::Instance()->SetAsset2AssetBundle({});

    vd::SceneObject* canvas = vd::SceneObject::Create("Canvas");
    canvas->AddComponent<vd::ui::Canvas>();
    panelObj = Child(canvas, "Panel");
    Child(panelObj, "Mask")->AddComponent<FTUEMask>();
    vd::SceneObject* pos = Child(panelObj, "Pos");
    // Anchors are addressed by child order, so A0 is index 0 and A1 is index 1, and the valid
    // range for PosIndex is 0 to 1.
    Child(pos, "A0"), Child(pos, "A1");
    vd::SceneObject* introObj = Child(panelObj, "Intro");
    // The panel object is switched off before its components are added and wired. The first enable
    // then comes from ShowIntroPanel, when the fields below are set and there are pages to type.
    introObj->SetActive(false);
    vd::SceneObject* textObj = Child(introObj, "Text");
    textObj->AddComponent<vd::ui::RichText>();
    writer = textObj->AddComponent<vd::ui::UITextTypeWriter>();
    finish = Child(introObj, "Finish")->AddComponent<vd::ui::Image>();
    finish->sceneObject()->SetActive(false);
    vd::SceneObject* skipObj = Child(introObj, "Skip");
    skipObj->AddComponent<vd::ui::Image>();
    skip = skipObj->AddComponent<vd::ui::Button>();
    titleFrame = Child(introObj, "TitleFrame");
    title = Child(titleFrame, "Title")->AddComponent<vd::ui::Text>();
    vd::SceneObject* charPos = Child(introObj, "CharPos");
    // A single child, so 0 is the only valid IconPosIndex.
    Child(charPos, "C0");
    portrait = Child(introObj, "Portrait")->AddComponent<vd::ui::Image>();
    intro = introObj->AddComponent<IntroPanelView>();
    intro->IntroText = writer;
    intro->FinishTagImg = finish;
    intro->directFinishBtn = skip;
    intro->TitleText = title;
    intro->IntroCharactor = portrait;
    intro->IntroCharactorPosObj = charPos->transform();
    // The view joins this folder, the term key and an extension into the clip path, so it has to
    // agree with the keys that Voices writes.
    intro->SOUNDFOLDER = "Sound/Effect/";

    vd::SceneObject* cellObj = Child(panelObj, "Cell");
    cellFrame = Child(cellObj, "Frame");
    cellImage = cellFrame->AddComponent<vd::ui::ZVImage>();
    arrow = Child(cellObj, "Arrow");
    vd::SceneObject* arrowPos = Child(cellObj, "ArrowPos");
    Child(arrowPos, "P0"), Child(arrowPos, "P1");
    cell = cellObj->AddComponent<HintCellView>();
    cell->HintCell = cellFrame->transform();
    cell->HintArrow = arrow->transform();
    cell->ArrowPosObj = arrowPos->transform();

    panel = panelObj->AddComponent<FtuePanelView>();
    panel->IntroPanel = intro;
    panel->IntroPanelPosObj = pos->transform();
    // Finds the mask as child 0, which holds only while Mask is the first child created under the
    // panel.
    panel->FtueMask = panelObj->transform()->GetChild(0)->sceneObject()->GetComponent<FTUEMask>();
    panel->curHintCell = cell;
    panel->HintCellArr.emplace_back(cell);
  }
  // Runs once more after a table test that has already called it for its last case, so it has to
  // work on a host that is already reset.
  void TearDown() override {
    vd::testing::ResetHost();
    vd::localize::LocalizationManager::Reset();
    vd::AudioSystem::Get().Close();
  }
  // Children are appended in the order of the calls, and the anchor lookups by index rely on that
  // order.
  static vd::SceneObject* Child(vd::SceneObject* parent, const char* name) {
    vd::SceneObject* go = vd::SceneObject::Create(name);
    go->transform()->SetParent(parent->transform(), false);
    return go;
  }
  // Steps the engine by a fixed time and not by the real clock, so timings are exact: with the
  // default step, 10 frames are 0.1 s and 60 frames are 0.6 s.
  static void Frames(int n, float dt = 0.01f) {
    for (int i = 0; i < n; ++i) vd::Engine::Get().StepFrame(dt);
  }
  // Frames until the page is typed (at most 3 s).
  void UntilTyped() {
    // Stops silently at the limit; a page that never completes shows up in the check that follows
    // the call.
    for (int i = 0; i < 300 && !writer->IsDisplayFinished(); ++i) Frames(1);
  }
  // Shows pages joined by '|', each a term key. IconPosIndex keeps its default, and the title is
  // the "title" term, which reads "Guide".
  void Show(const std::string& pages, int posIndex = 0) {
    ShowIntroParam p;
    p.IntroText = pages;
    p.TitleText = "title";
    p.PosIndex = posIndex;
    panel->ShowIntroPanel(p);
  }
  // Clips that exist in the content, played from the table.
  void Voices(std::initializer_list<const char*> keys, double seconds) {
    // Fills two tables that must agree: the asset table under the full lower-case path, by which
    // the voice counts as existing, and the clip table under the path the manager asks for. The
    // asset table is replaced as a whole, so call this once per set-up, with every key, and before
    // Show.
    ZV::BundleManager::AssetMap map;
    for (const char* k : keys) {
      map[std::string("assets/zvresources/sound/effect/") + k + ".mp3"] = "voices";
      audio->clips[std::string("Sound/Effect/") + k + ".mp3"] = Tone(k, seconds);
    }
    ZV::BundleManager::Instance()->SetAsset2AssetBundle(map);
  }
  bool FinishShown() const { return finish->sceneObject()->activeSelf(); }

  TableAudioManager* audio = nullptr;
  vd::SceneObject* panelObj = nullptr;
  FtuePanelView* panel = nullptr;
  IntroPanelView* intro = nullptr;
  vd::ui::UITextTypeWriter* writer = nullptr;
  vd::ui::Image* finish = nullptr;
  vd::ui::Button* skip = nullptr;
  vd::SceneObject* titleFrame = nullptr;
  vd::ui::Text* title = nullptr;
  vd::ui::Image* portrait = nullptr;
  HintCellView* cell = nullptr;
  vd::SceneObject* cellFrame = nullptr;
  vd::ui::ZVImage* cellImage = nullptr;
  vd::SceneObject* arrow = nullptr;
};

TEST_F(FtuePanelsTest, TapsPageTheDialogue) {
  // Each step: a tap (DisplayText) or typing to the end, then the page index, the line being typed,
  // whether it is complete, the finish marker and what the tap answered.
  enum Step { kTap, kType };
  // The index counts pages that are done, not the page on screen. It rises when a page has been
  // typed to its end, so the tap that starts B22 still leaves it at 1. A typing step has no
  // answer, so its ended is false.
  struct Expect {
    Step step;
    int index;
    const char* line;
    bool typed;
    bool finish;
    bool ended;
  };
  struct Case {
    const char* what;
    const char* pages;
    std::vector<Expect> steps;
  } cases[] = {
      {"a|b|c",
       "a|b|c",
       {{kTap, 0, "A1", false, false, false},  // speeds a up
        {kType, 1, "A1", true, false, false},
        {kTap, 1, "B22", false, false, false},
        {kType, 2, "B22", true, false, false},
        {kTap, 2, "C333", false, false, false},
        {kType, 3, "C333", true, true, false},
        {kTap, 3, "C333", true, true, true}}},
      {"a key without a term is passed with one tap",
       "a|zz|c",
       {{kType, 1, "A1", true, false, false},
        {kTap, 2, "A1", true, false, false},
        {kTap, 2, "C333", false, false, false},
        {kType, 3, "C333", true, true, false},
        {kTap, 3, "C333", true, true, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Gives every case a new scene, so neither the index nor a half-typed page carries over.
    SetUp();
    Show(c.pages);
    EXPECT_EQ(writer->line, "A1") << "enabling types the first page";
    EXPECT_TRUE(titleFrame->activeSelf());
    EXPECT_EQ(title->text(), "Guide");
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Expect& e = c.steps[i];
      bool ended = false;
      if (e.step == kTap) ended = intro->DisplayText();
      else UntilTyped();
      // For "a|zz|c" the index is 1 once A1 is typed. The next tap moves it to 2 with A1 still on
      // screen, because zz has nothing to type, and only the tap after that starts C333.
      EXPECT_EQ(intro->currentDislayIndex, e.index);
      EXPECT_EQ(writer->line, e.line);
      EXPECT_EQ(writer->IsDisplayFinished(), e.typed);
      EXPECT_EQ(FinishShown(), e.finish);
      EXPECT_EQ(ended, e.ended);
    }
    TearDown();
  }
}

TEST_F(FtuePanelsTest, SkipButtonEndsTheDialogue) {
  Show("a|b|c");
  Frames(1);
  // Proves the click lands in the middle of a page; on a finished page the checks below would say
  // nothing about completing it.
  ASSERT_FALSE(writer->IsDisplayFinished());
  ASSERT_TRUE(vd::ui::Click(skip->sceneObject()));
  // One click moves the index from 0 past all three pages, and so the tap afterwards reports the
  // end at once.
  EXPECT_EQ(intro->currentDislayIndex, 3);
  EXPECT_TRUE(writer->IsDisplayFinished()) << "the page being typed is completed";
  EXPECT_TRUE(FinishShown());
  EXPECT_TRUE(intro->DisplayText());
  // ForceSkip only completes the page.
  Show("a|b");
  // The second Show starts again at index 0 although the first dialogue had ended, and ForceSkip
  // then moves on by one page only, to 1.
  intro->ForceSkip();
  EXPECT_EQ(intro->currentDislayIndex, 1);
  EXPECT_FALSE(intro->DisplayText()) << "page b is still to come";
  EXPECT_EQ(writer->line, "B22");
}

TEST_F(FtuePanelsTest, TapAfterADisableStoppedTheTypingCompletesThePage) {
  Show("a|b");
  ASSERT_FALSE(writer->IsDisplayFinished());
  // The disable comes while A1 is half typed and the index is still 0. The tap made by the enable
  // has to finish that page and raise the index to 1, or the dialogue would be stuck on it.
  intro->sceneObject()->SetActive(false);
  intro->sceneObject()->SetActive(true);  // enabling taps once
  Frames(5);
  EXPECT_EQ(intro->currentDislayIndex, 1);
  EXPECT_TRUE(writer->IsDisplayFinished());
  intro->DisplayText();
  EXPECT_EQ(writer->line, "B22");
}

TEST_F(FtuePanelsTest, WrongAnchorIndicesAreLoggedAndChangeNothingElse) {
  struct Case {
    int posIndex, iconPosIndex;
    size_t panelLines, portraitLines;
    const char* parent;  // where the dialogue panel ends up
  } cases[] = {
      {1, 0, 0, 0, "A1"},
      {2, 0, 1, 0, "Panel"},
      {-1, 1, 1, 1, "Panel"},
      {0, -1, 0, 1, "A0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.posIndex);
    SetUp();
    // Opened after SetUp, so the counts below cover only what this one show logs.
    vd::ScopedLogCapture logs;
    ShowIntroParam p;
    p.IntroText = "a";
    p.PosIndex = c.posIndex;
    p.IconPosIndex = c.iconPosIndex;
    panel->ShowIntroPanel(p);
    EXPECT_EQ(logs->Count("[FtuePanelView] Wrong parent index for IntroPanel! " + std::to_string(c.posIndex)), c.panelLines);
    EXPECT_EQ(logs->Count("[IntroPanelView] Wrong parent index for IntroCharactor! " + std::to_string(c.iconPosIndex)),
              c.portraitLines);
    // A wrong index leaves the panel under the parent it already had, which is Panel, while index
    // 1 moves it to A1.
    EXPECT_EQ(intro->transform()->parent()->sceneObject()->name(), c.parent);
    EXPECT_TRUE(intro->sceneObject()->activeSelf()) << "bound and shown all the same";
    EXPECT_EQ(writer->line, "A1");
    // The portrait follows the same rule separately from the panel: index 0 puts it under C0, any
    // other tested index leaves it under Intro.
    EXPECT_EQ(portrait->transform()->parent()->sceneObject()->name(), c.portraitLines ? "Intro" : "C0");
    TearDown();
  }
}

TEST_F(FtuePanelsTest, HintCellShowsByTypeAndTypeFourKeepsTheImageOff) {
  // Types 0, 1 and 4 show the frame, and 1, 2 and 4 show the arrow. Types 3, 5 and -1 show
  // neither, yet the cell itself is active. The arrow moves to an anchor only when it is shown and
  // its index is 0 or 1, so type 0 with index 1 leaves it under Cell.
  struct Case {
    int type, arrowIndex;
    bool frame, arrowShown;
    const char* arrowParent;
  } cases[] = {
      {0, 1, true, false, "Cell"},  {1, 1, true, true, "P1"},  {2, 0, false, true, "P0"},
      {3, 1, false, false, "Cell"}, {4, 1, true, true, "P1"},  {5, 1, false, false, "Cell"},
      {-1, 1, false, false, "Cell"}, {1, 2, true, true, "Cell"}, {2, -1, false, true, "Cell"},
  };
  for (const Case& c : cases) {
    // Joins both inputs into one number that differs for every row: type 1 with index 2 gives 12,
    // and type 2 with index -1 gives 19.
    SCOPED_TRACE(c.type * 10 + c.arrowIndex);
    SetUp();
    ShowHintParam h;
    h.HintType = c.type;
    h.ArrowIndex = c.arrowIndex;
    panel->ShowHintCell(h);
    EXPECT_TRUE(cell->sceneObject()->activeSelf());
    EXPECT_EQ(cellFrame->activeSelf(), c.frame);
    EXPECT_EQ(arrow->activeSelf(), c.arrowShown);
    EXPECT_EQ(arrow->transform()->parent()->sceneObject()->name(), c.arrowParent);
    EXPECT_EQ(cellImage->enabled(), c.type != 4);
    TearDown();
  }
  // Type 4 then type 0: the frame comes back without its image.
  SetUp();
  // Type 4 switches the image component off, and type 0 switches only the frame object on, so the
  // image stays off on the same cell.
  ShowHintParam h;
  h.HintType = 4;
  panel->ShowHintCell(h);
  h.HintType = 0;
  panel->ShowHintCell(h);
  EXPECT_TRUE(cellFrame->activeSelf());
  EXPECT_FALSE(cellImage->enabled());
  panel->HideHintCell();
  EXPECT_FALSE(cell->sceneObject()->activeSelf());
}

TEST_F(FtuePanelsTest, VoicesLowerTheMusicAndRestoreWhatItWas) {
  // While a voice plays, the music is at half of what it was: 1 becomes 0.5 and 0.6 becomes 0.3.
  // Without a clip there is nothing to wait for and the volume is left alone.
  struct Case {
    const char* what;
    float before;
    bool clips;
    float during;
  } cases[] = {
      {"usual volume", 1, true, 0.5f},
      {"a player's lower volume", 0.6f, true, 0.3f},
      {"muted", 0, true, 0},
      {"no clip: never lowered", 0.7f, false, 0.7f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // Has to come before Show, since the first page asks for its voice as soon as the panel is
    // enabled.
    if (c.clips) Voices({"a", "b"}, 0.3);
    audio->SetMusicVolume(c.before);
    Show("a|b");
    EXPECT_FLOAT_EQ(audio->GetMusicVolume(), c.during);
    EXPECT_EQ(intro->playAudioEffect.size(), c.clips ? 1u : 0u);
    EXPECT_EQ(IntroPanelView::prevoiusEffectName, c.clips ? "a" : "");
    Frames(10);
    EXPECT_FLOAT_EQ(audio->GetMusicVolume(), c.during) << "still lowered while a plays";
    // The next page stops the previous voice and keeps the music lowered.
    UntilTyped();
    intro->DisplayText();
    if (c.clips) {
      EXPECT_EQ(audio->stopped, std::vector<std::string>{"a"});
      EXPECT_EQ(IntroPanelView::prevoiusEffectName, "b");
    }
    // Still half, not a quarter. The second voice must not take the lowered volume as the one to
    // restore, or the check after the last frames would find 0.5 in place of 1.
    EXPECT_FLOAT_EQ(audio->GetMusicVolume(), c.during);
    Frames(60);  // 0.6 s: every voice is silent
    EXPECT_FLOAT_EQ(audio->GetMusicVolume(), c.before);
    TearDown();
  }
}

TEST_F(FtuePanelsTest, DisablingThePanelRestoresTheMusicAtOnce) {
  // A 2 s voice is still playing when the panel is hidden after 0.05 s, so the restore checked
  // below comes from the hiding and not from the end of the voice.
  Voices({"a"}, 2);
  audio->SetMusicVolume(0.8f);
  Show("a");
  EXPECT_FLOAT_EQ(audio->GetMusicVolume(), 0.4f);
  Frames(5);
  panel->HideIntroPanel();
  EXPECT_FLOAT_EQ(audio->GetMusicVolume(), 0.8f);
  // A later change by the player is not undone by the panel.
  audio->SetMusicVolume(0.2f);
  // 3 s, longer than the voice would have lasted, so a restore left pending would show by now as
  // 0.8.
  Frames(300);
  EXPECT_FLOAT_EQ(audio->GetMusicVolume(), 0.2f);
}

}  // namespace
}  // namespace ZV::FTUE

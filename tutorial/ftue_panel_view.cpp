/*
 * Drives the tutorial's overlay and its paged dialogue. A script or helper calls ShowIntroPanel,
 * which places the dialogue at an anchor, binds the request and activates it; activation types the
 * first page, and later DisplayText calls move through the rest. currentDislayIndex counts the
 * pages already shown: the typewriter's callback raises it, and DisplayText compares it with the
 * number of page keys. References are looked up from stored paths by Resolve, which entry points
 * call first so that they also work before Awake. Voices lower the music, and a coroutine or
 * OnDisable restores it.
 */
#include "tutorial/ftue_panel_view.h"

#include "content/resource_manager.h"
#include "foundation/debug.h"
#include "foundation/pool_manager.h"
#include "platform/core/fields.h"
#include "platform/localize/localize.h"
#include "platform/ui/object_path.h"
#include "platform/ui/rich_text.h"
#include "presentation/audio_manager.h"

namespace ZV::FTUE {
namespace {

// Finds a component by its path below the given transform. An empty path stands for an unset field
// and gives null without a lookup, so callers test the result before use.
template <class T>
T* At(const vd::Transform* from, const std::string& path) {
  if (path.empty()) return nullptr;
  return vd::ui::ResolveComponent<T>(from, path);
}

vd::Transform* TransformAt(const vd::Transform* from, const std::string& path) {
  if (path.empty()) return nullptr;
  vd::SceneObject* go = vd::ui::ResolvePath(from, path);
  return go ? go->transform() : nullptr;
}

// Fills a list once, in child order, so an anchor index in a request is the position of a child
// under the holder. A list that already has entries is left alone, and children added afterwards
// are not picked up.
void FillFromChildren(std::vector<vd::Ref<vd::Transform>>& list, const vd::Ref<vd::Transform>& holder) {
  if (!list.empty() || !holder) return;
  for (int i = 0; i < holder->childCount(); ++i) list.emplace_back(holder->GetChild(i));
}

// The page keys of a dialogue: the text split at every "|".
std::vector<std::string> SplitPages(const std::string& text) {
  // Empty pieces are kept: "a|b" gives two pages, "a|" gives "a" and an empty key, and a text
  // without a bar gives one page. The result therefore has at least one entry.
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t bar = text.find('|', start);
    out.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) return out;
    start = bar + 1;
  }
}

// A title may be either kind of text graphic, so the type is tested at run time. Another graphic,
// or null, is left untouched.
void SetLabel(vd::ui::Graphic* label, std::string text) {
  if (auto* t = dynamic_cast<vd::ui::Text*>(label)) t->SetText(std::move(text));
  else if (auto* r = dynamic_cast<vd::ui::RichText*>(label)) r->SetText(std::move(text));
}

// Indexes into both paths_ and kIntroPathFields, so the three must stay in step: kBg is 0 for
// "IntroBg" and kSkip is 9 for "directFinishBtn". A new entry also needs a larger paths_ array and
// loop bound in ReadFields.
enum IntroPath { kBg, kText, kTitle, kCharactor, kCharactorPosObj, kCharactorRoot, kFinishTag, kIconLeft, kIconRight, kSkip };
constexpr const char* kIntroPathFields[] = {"IntroBg",     "IntroText",        "TitleText",         "IntroCharactor",
                                            "IntroCharactorPosObj", "IntroCharactorRoot", "FinishTagImg",
                                            "imgIntroIconLelf",     "imgIntroIconRight",  "directFinishBtn"};

}  // namespace

// ---- IntroPanelView ----

void IntroPanelView::ReadFields(const vd::FieldReader& f) {
  for (int i = 0; i < 10; ++i) paths_[i] = f.String(kIntroPathFields[i]);
  IsAnimatedCharactor = f.Bool("IsAnimatedCharactor", IsAnimatedCharactor);
  strIntroImagePath = f.String("strIntroImagePath", strIntroImagePath);
  SOUNDFOLDER = f.String("SOUNDFOLDER", SOUNDFOLDER);
}

// Only empty references are looked up, so one assigned earlier is kept and repeated calls are
// cheap once the scene is complete.
void IntroPanelView::Resolve() {
  const vd::Transform* self = transform();
  if (!IntroBg) IntroBg = At<vd::ui::Image>(self, paths_[kBg]);
  if (!IntroText) IntroText = At<vd::ui::UITextTypeWriter>(self, paths_[kText]);
  if (!TitleText) TitleText = At<vd::ui::Graphic>(self, paths_[kTitle]);
  if (!IntroCharactor) IntroCharactor = At<vd::ui::Image>(self, paths_[kCharactor]);
  if (!IntroCharactorPosObj) IntroCharactorPosObj = TransformAt(self, paths_[kCharactorPosObj]);
  if (!IntroCharactorRoot) IntroCharactorRoot = TransformAt(self, paths_[kCharactorRoot]);
  if (!FinishTagImg) FinishTagImg = At<vd::ui::Image>(self, paths_[kFinishTag]);
  if (!imgIntroIconLelf) imgIntroIconLelf = At<vd::ui::Image>(self, paths_[kIconLeft]);
  if (!imgIntroIconRight) imgIntroIconRight = At<vd::ui::Image>(self, paths_[kIconRight]);
  if (!directFinishBtn) directFinishBtn = At<vd::ui::Button>(self, paths_[kSkip]);
  FillFromChildren(IntroCharactorPosList, IntroCharactorPosObj);
  // The callbacks are attached once. Without this guard each Resolve would add another click
  // listener, and one click would run DirectFinish several times.
  if (wired_) return;
  if (IntroText) {
    // Counts the page that has just ended. With two pages the second call brings the index to 2,
    // equal to the page count, and the finish tag appears without waiting for another tap.
    IntroText->DisplayCallback = [self = vd::Ref<IntroPanelView>(this)] {
      if (!self) return;
      ++self->currentDislayIndex;
      if (self->currentDislayIndex == static_cast<int32_t>(self->TextToBeDisplayed.size())) self->ShowFinishTag(true);
    };
  }
  if (directFinishBtn) directFinishBtn->onClick().AddListener([self = vd::Ref<IntroPanelView>(this)] {
      if (self) self->DirectFinish();
    });
  wired_ = IntroText || directFinishBtn;
}

void IntroPanelView::Awake() { Resolve(); }

void IntroPanelView::OnEnable() {
  Resolve();
  // The typewriter sits below the panel and is enabled after it: the first page waits until the
  // activation is over (Show) or, at the latest, for the next frame.
  if (IntroText && !IntroText->isActiveAndEnabled()) {
    // Two paths can type the waiting page, Show and the coroutine; the flag lets whichever comes
    // first do it.
    firstPagePending_ = true;
    StartCoroutine(TypeFirstPageLater());
    return;
  }
  DisplayText();
}

vd::Routine IntroPanelView::TypeFirstPageLater() {
  co_yield nullptr;
  TypePendingFirstPage();
}

// The flag is cleared before typing, so the later of the two callers finds nothing to do. A second
// DisplayText would otherwise count as a tap and speed up the page.
void IntroPanelView::TypePendingFirstPage() {
  if (!firstPagePending_) return;
  firstPagePending_ = false;
  DisplayText();
}

// Stopping the coroutines also stops the one that waits for the voices to end, so the music volume
// has to be put back here.
void IntroPanelView::OnDisable() {
  firstPagePending_ = false;
  StopAllCoroutines();
  RestoreMusic();
}

void IntroPanelView::ShowFinishTag(bool shown) {
  if (FinishTagImg) FinishTagImg->sceneObject()->SetActive(shown);
}

// Prepares the dialogue but types nothing; typing starts with the activation in Show. The page
// list must therefore be bound before the panel is shown.
void IntroPanelView::BindData(const ShowIntroParam& param) {
  Resolve();
  SetCharatorPos(param.IconPosIndex);
  SetText(param.IntroText, param.BgIsVariable);
  if (!strIntroImagePath.empty()) SetIntroIcon(param.IconID, param.IsLeft);
  if (TitleText) {
    // The title's parent is its frame, shown or hidden by whether the request has a title key. A
    // key without a translation keeps the frame and shows an empty label.
    if (vd::Transform* frame = TitleText->transform()->parent()) frame->sceneObject()->SetActive(!param.TitleText.empty());
    SetLabel(TitleText.get(), vd::localize::LocalizationManager::GetTranslation(param.TitleText).value_or(""));
  }
  currentDislayIndex = 0;
  NeedShowHint = param.ShowHint;
  if (!param.IconID.empty()) {
    if (IntroCharactorRoot) {
      // The children are collected first because returning one to the pool may detach it, which
      // would shift the indexes of a loop running over the live child list.
      std::vector<vd::Ref<vd::Transform>> held;
      for (int i = 0; i < IntroCharactorRoot->childCount(); ++i) held.emplace_back(IntroCharactorRoot->GetChild(i));
      for (const auto& child : held)
        if (child) PoolManager::Instance()->ReturnTransformToPool(child.get());
      // The animated root and the still image exclude each other: IsAnimatedCharactor shows one
      // and hides the other. An empty IconID leaves both as they were.
      IntroCharactorRoot->sceneObject()->SetActive(IsAnimatedCharactor);
    }
    if (IntroCharactor) IntroCharactor->sceneObject()->SetActive(!IsAnimatedCharactor);
  }
}

void IntroPanelView::Show() {
  sceneObject()->SetActive(true);
  TypePendingFirstPage();
}

void IntroPanelView::Hide() {
  if (IntroText) IntroText->FinishDisplay();
  sceneObject()->SetActive(false);
}

void IntroPanelView::SetText(const std::string& pageKeys, bool bgIsVariable) {
  Resolve();
  TextToBeDisplayed = SplitPages(pageKeys);
  currentDislayIndex = 0;
  if (!IntroText) return;
  IntroText->SetInfoBg(IntroBg.get(), bgIsVariable);
  IntroText->FinishDisplay();
}

void IntroPanelView::SetCharatorPos(int32_t index) {
  Resolve();
  if (IntroCharactorPosList.empty()) return;
  // The negative test comes before the cast, since -1 as a size_t would be a huge number. With
  // three anchors, 0 to 2 are valid; for 3 the error is logged and the portrait stays where it
  // was.
  if (index < 0 || static_cast<size_t>(index) >= IntroCharactorPosList.size()) {
    Debug::LogErrorFormat("[IntroPanelView] Wrong parent index for IntroCharactor! {0}", index);
    return;
  }
  vd::Transform* anchor = IntroCharactorPosList[static_cast<size_t>(index)].get();
  if (!anchor || !IntroCharactor) return;
  IntroCharactor->transform()->SetParent(anchor, false);
  IntroCharactor->transform()->SetLocalPosition({0, 0, 0});
}

void IntroPanelView::SetIntroIcon(const std::string& iconId, bool isLeft) {
  if (imgIntroIconLelf) imgIntroIconLelf->sceneObject()->SetActive(isLeft);
  if (imgIntroIconRight) imgIntroIconRight->sceneObject()->SetActive(!isLeft);
  // Both sides receive the sprite although only the one chosen by isLeft is visible.
  std::shared_ptr<vd::Sprite> sprite = ResourceManager::Instance()->LoadSprite(strIntroImagePath, iconId, true);
  if (imgIntroIconLelf) imgIntroIconLelf->SetSprite(sprite);
  if (imgIntroIconRight) imgIntroIconRight->SetSprite(sprite);
}

// Handles one tap. For "a|b", activation types a and its end makes the index 1; the next call
// types b, whose end makes it 2; the call after that returns true. A tap during typing only speeds
// the page up, and the index moves in the typewriter's callback, not here.
bool IntroPanelView::DisplayText() {
  Resolve();
  if (FinishTagImg && FinishTagImg->sceneObject()->activeSelf()) ShowFinishTag(false);
  if (currentDislayIndex >= static_cast<int32_t>(TextToBeDisplayed.size())) {
    ShowFinishTag(true);
    return true;
  }
  if (!IntroText) return false;
  const std::string& key = TextToBeDisplayed[static_cast<size_t>(currentDislayIndex)];
  const std::optional<std::string> text = vd::localize::LocalizationManager::GetTranslation(key);
  if (!text) {
    IntroText->ForceFinish();
  } else if (IntroText->IsDisplayFinished()) {
    IntroText->StartPlay(*text);
    PlayVoice(key);
  } else if (!IntroText->IsTyping()) {
    // A disable stopped the typing half way: nothing would ever finish it.
    IntroText->ForceFinish();
  } else {
    IntroText->SpeedUpDisplay();
  }
  return false;
}

void IntroPanelView::ForceSkip() {
  if (IntroText) IntroText->ForceFinish();
}

// Jumps to the end of the dialogue. The index is set after ForceFinish so that a callback run by
// it cannot leave another value, and DisplayText then takes its end branch and shows the finish
// tag.
void IntroPanelView::DirectFinish() {
  if (TextToBeDisplayed.empty()) return;
  if (IntroText) IntroText->ForceFinish();
  currentDislayIndex = static_cast<int32_t>(TextToBeDisplayed.size());
  DisplayText();
}

void IntroPanelView::PlayVoice(const std::string& key) {
  ResourceManager* resources = ResourceManager::Instance();
  const bool exists = resources && resources->Exists(SOUNDFOLDER + key + ".mp3");
  if (!exists) return;
  AudioManager* audio = AudioManager::Instance();
  if (!audio) return;
  // prevoiusEffectName is static, so a voice started by another dialogue panel is stopped as well.
  if (!prevoiusEffectName.empty()) audio->StopOneEffect(prevoiusEffectName, nullptr, false, 0.5f);
  prevoiusEffectName = key;
  if (vd::AudioSource* source = audio->PlayEffect(key + ".mp3", 1, false, "Sound/Effect/", false))
    playAudioEffect.emplace_back(source);
  // The volume is remembered only for the first voice. From 0.8 the music drops to 0.4, and a
  // second voice still computes 0.4 instead of halving again to 0.2.
  if (!duckedFrom_) duckedFrom_ = audio->GetMusicVolume();
  const float lowered = *duckedFrom_ * 0.5f;
  if (audio->GetMusicVolume() != lowered) audio->SetMusicVolume(lowered);
  // Restarts the wait, so that only one recovery coroutine watches the voices.
  StopAllCoroutines();
  StartCoroutine(RecoveryBackgroundMusicVlume());
}

bool IntroPanelView::IsPlayingEffect() const {
  for (const auto& source : playAudioEffect)
    if (source && source->isPlaying()) return false;
  return true;
}

void IntroPanelView::RestoreMusic() {
  if (!duckedFrom_) return;
  const float volume = *duckedFrom_;
  // Cleared so that a second call does nothing and the next voice records a fresh starting volume.
  duckedFrom_.reset();
  if (AudioManager* audio = AudioManager::instance()) audio->SetMusicVolume(volume);
}

vd::Routine IntroPanelView::RecoveryBackgroundMusicVlume() {
  AudioManager* audio = AudioManager::instance();
  if (!audio || !duckedFrom_ || playAudioEffect.empty()) co_return;
  // The music is already at its old volume, for example when that was 0 and half of it is also 0,
  // so only the record is dropped.
  if (audio->GetMusicVolume() == *duckedFrom_) {
    duckedFrom_.reset();
    co_return;
  }
  for (;;) {
    // True means silence here, so the volume returns once no recorded voice is playing; until then
    // the check repeats after each yield.
    if (IsPlayingEffect()) {
      RestoreMusic();
      co_return;
    }
    co_yield nullptr;
  }
}

// ---- FtuePanelView ----

void FtuePanelView::ReadFields(const vd::FieldReader& f) {
  introPath_ = f.String("IntroPanel");
  posObjPath_ = f.String("IntroPanelPosObj");
  maskPath_ = f.String("FtueMask");
  curCellPath_ = f.String("curHintCell");
  hintTargetPath_ = f.String("HintTarget");
  // Entries that are not strings are skipped, so later cells move up in HintCellArr.
  const nlohmann::json& cells = f.Raw("HintCellArr");
  if (cells.is_array())
    for (const auto& c : cells)
      if (c.is_string()) cellPaths_.push_back(c.get<std::string>());
}

void FtuePanelView::Resolve() {
  const vd::Transform* self = transform();
  if (!IntroPanel) IntroPanel = At<IntroPanelView>(self, introPath_);
  if (!IntroPanelPosObj) IntroPanelPosObj = TransformAt(self, posObjPath_);
  if (!FtueMask) FtueMask = At<FTUEMask>(self, maskPath_);
  if (!curHintCell) curHintCell = At<HintCellView>(self, curCellPath_);
  if (!HintTarget) HintTarget = TransformAt(self, hintTargetPath_);
  if (HintCellArr.empty())
    for (const std::string& p : cellPaths_)
      if (HintCellView* cell = At<HintCellView>(self, p)) HintCellArr.emplace_back(cell);
  FillFromChildren(IntroPanelPosList, IntroPanelPosObj);
}

void FtuePanelView::Awake() { Resolve(); }

// The mask is switched separately from the panel's own object, here and in Hide, so both have to
// be kept in step.
void FtuePanelView::Show() {
  Resolve();
  if (FtueMask) FtueMask->sceneObject()->SetActive(true);
  sceneObject()->SetActive(true);
}

void FtuePanelView::Hide() {
  Resolve();
  if (FtueMask) FtueMask->sceneObject()->SetActive(false);
  sceneObject()->SetActive(false);
}

IFtueMask* FtuePanelView::Mask() {
  Resolve();
  return FtueMask.get();
}

// A wrong PosIndex is logged but does not stop the dialogue: it is still bound and shown, at its
// previous place.
void FtuePanelView::ShowIntroPanel(const ShowIntroParam& param) {
  Resolve();
  if (!IntroPanel) return;
  const int32_t index = param.PosIndex;
  if (index < 0 || static_cast<size_t>(index) >= IntroPanelPosList.size()) {
    Debug::LogErrorFormat("[FtuePanelView] Wrong parent index for IntroPanel! {0}", index);
  } else if (vd::Transform* anchor = IntroPanelPosList[static_cast<size_t>(index)].get()) {
    IntroPanel->transform()->SetParent(anchor, false);
    IntroPanel->transform()->SetLocalPosition({0, 0, 0});
  }
  IntroPanel->BindData(param);
  IntroPanel->Show();
}

void FtuePanelView::HideIntroPanel() {
  Resolve();
  if (!IntroPanel) return;
  IntroPanel->Hide();
  // NeedShowHint holds the ShowHint of the last bound request, so hints leave together with a
  // dialogue that asked for them.
  if (IntroPanel->NeedShowHint) HideHintCell();
}

void FtuePanelView::ShowHintCell(const ShowHintParam& param) {
  Resolve();
  if (!curHintCell) return;
  curHintCell->BindData(param);
  curHintCell->Show();
}

// Works on HintCellArr, while ShowHintCell works on curHintCell; a cell set through SetCurHintCell
// is hidden here only if it is also in that list.
void FtuePanelView::HideHintCell() {
  Resolve();
  for (const auto& cell : HintCellArr)
    if (cell) cell->Hide();
}

}  // namespace ZV::FTUE

#pragma once
// The tutorial's overlay panel and its dialogue panel.
//
// FtuePanelView holds the highlight mask, the dialogue panel (placed at one of the anchors that
// are the children of IntroPanelPosObj) and the hint cells.
//
// IntroPanelView pages a dialogue: the request's IntroText split at "|" gives the page keys, each
// page's text is the key's term in the current language. DisplayText (a tap) types the next page,
// speeds up a page being typed, completes a page whose typing was stopped by a disable, and answers
// true once every page was shown. A page whose key has no term counts as shown after one tap. When
// a clip SOUNDFOLDER + key + ".mp3" exists, it plays from "Sound/Effect/" after stopping the
// previous voice, and the music is lowered to half of what it was before the first voice; it
// returns to that volume once every voice of the panel is silent, or at once when the panel is
// disabled. A panel that never lowered the music leaves it alone.
// Scene fields (paths from the component's object): FtuePanelView "IntroPanel",
// "IntroPanelPosObj", "FtueMask", "curHintCell", "HintCellArr" (an array), "HintTarget";
// IntroPanelView "IntroBg", "IntroText", "TitleText", "IntroCharactor", "IntroCharactorPosObj",
// "IntroCharactorRoot", "FinishTagImg", "imgIntroIconLelf", "imgIntroIconRight",
// "directFinishBtn", and the values "IsAnimatedCharactor", "strIntroImagePath", "SOUNDFOLDER".
// Main thread only.
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/core/object.h"
#include "platform/core/routine.h"
#include "platform/core/scene.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"
#include "presentation/ui_text_type_writer.h"
#include "tutorial/ftue_helper.h"
#include "tutorial/ftue_mask.h"
#include "tutorial/ftue_panel_params.h"
#include "tutorial/hint_cell_view.h"

namespace ZV::FTUE {

class IntroPanelView : public vd::Behaviour, public IFtueDialogue {
 public:
  std::string TypeName() const override { return "ZV.FTUE.IntroPanelView"; }
  void ReadFields(const vd::FieldReader& fields) override;
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

  virtual void BindData(const ShowIntroParam& param);
  void Show();
  void Hide();
  void SetText(const std::string& pageKeys, bool bgIsVariable);
  void SetCharatorPos(int32_t index);
  void SetIntroIcon(const std::string& iconId, bool isLeft);
  bool DisplayText() override;
  void ForceSkip() override;
  void DirectFinish() override;
  // True when none of the recorded voices that still exist is playing.
  bool IsPlayingEffect() const;
  vd::Routine RecoveryBackgroundMusicVlume();

  vd::Ref<vd::ui::Image> IntroBg;
  vd::Ref<vd::ui::UITextTypeWriter> IntroText;
  vd::Ref<vd::ui::Graphic> TitleText;
  vd::Ref<vd::ui::Image> IntroCharactor;
  vd::Ref<vd::Transform> IntroCharactorPosObj;
  vd::Ref<vd::Transform> IntroCharactorRoot;
  bool IsAnimatedCharactor = false;
  std::vector<vd::Ref<vd::Transform>> IntroCharactorPosList;
  bool NeedShowHint = false;
  vd::Ref<vd::ui::Image> FinishTagImg;
  std::vector<std::string> TextToBeDisplayed;
  vd::Ref<vd::ui::Image> imgIntroIconLelf;
  vd::Ref<vd::ui::Image> imgIntroIconRight;
  std::string strIntroImagePath;
  vd::Ref<vd::ui::Button> directFinishBtn;
  int32_t currentDislayIndex = 0;
  static inline std::string prevoiusEffectName;
  std::string SOUNDFOLDER;
  std::vector<vd::Ref<vd::AudioSource>> playAudioEffect;

 private:
  void Resolve();
  void PlayVoice(const std::string& key);
  void RestoreMusic();
  void ShowFinishTag(bool shown);
  vd::Routine TypeFirstPageLater();
  void TypePendingFirstPage();

  std::string paths_[10];
  bool wired_ = false;
  bool firstPagePending_ = false;
  // The music volume from before the first voice, while the panel keeps it lowered.
  std::optional<float> duckedFrom_;
};

class FtuePanelView : public vd::Behaviour, public IFtuePanel {
 public:
  std::string TypeName() const override { return "ZV.FTUE.FtuePanelView"; }
  void ReadFields(const vd::FieldReader& fields) override;
  void Awake() override;

  void Show() override;
  void Hide() override;
  IFtueMask* Mask() override;
  void ShowIntroPanel(const ShowIntroParam& param);
  void HideIntroPanel();
  void ShowHintCell(const ShowHintParam& param);
  void HideHintCell();
  HintCellView* CurHintCell() const { return curHintCell.get(); }
  void SetCurHintCell(HintCellView* cell) { curHintCell = cell; }

  vd::Ref<IntroPanelView> IntroPanel;
  vd::Ref<vd::Transform> IntroPanelPosObj;
  std::vector<vd::Ref<vd::Transform>> IntroPanelPosList;
  vd::Ref<FTUEMask> FtueMask;
  vd::Ref<HintCellView> curHintCell;
  std::vector<vd::Ref<HintCellView>> HintCellArr;
  vd::Ref<vd::Transform> HintTarget;

 private:
  void Resolve();
  std::string introPath_, posObjPath_, maskPath_, curCellPath_, hintTargetPath_;
  std::vector<std::string> cellPaths_;
};

}  // namespace ZV::FTUE

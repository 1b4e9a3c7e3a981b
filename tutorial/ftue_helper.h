#pragma once
// ZV::FTUE::FtueHelper: the game's side of the tutorial, an abstract component. The sequencer hands
// it each action's operations and waits until it calls the action's callback trigger; its default
// operations show the overlay panel and mask and reconcile the stored progress with the server's
// copy through the network interface. IFtueNetwork is that interface (without one nothing is sent).
//
// The overlay panel and its mask, and the dialogue panel, are reached through the small interfaces
// below: the panel components implement them, and the helper holds the panel weakly.
// Main thread only.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/object.h"
#include "platform/core/scene.h"
#include "tutorial/ftue_action.h"

namespace ZV::FTUE {

class FtueManager;
class FtueSection;

class IFtueNetwork {
 public:
  virtual ~IFtueNetwork() = default;
  virtual void SyncFtueAction(const std::string& actionName) = 0;
  virtual void SyncFtueSectionTag(const std::string& json, bool isEndOfSeqFtue) = 0;
};

// The highlight mask of the overlay panel.
class IFtueMask {
 public:
  virtual ~IFtueMask() = default;
  virtual void SetRectangleMask(vd::Transform* target, vd::Transform* hint, bool clickThrough, vd::SceneObject* clickTarget,
                                bool isHintCellArr, float scale) = 0;
  virtual void SetRectangleMaskNoHollow(vd::Transform* target, vd::Transform* hint, bool clickThrough,
                                        vd::SceneObject* clickTarget, bool isHintCellArr, float scale) = 0;
  virtual void SetIsMaskVisible(bool visible) = 0;
  // Rebuilds the mask's mesh.
  virtual void SetVerticesDirty() = 0;
  // Activates the mask's scene object.
  virtual void ActivateMask() = 0;
};

// The overlay panel.
class IFtuePanel {
 public:
  virtual ~IFtuePanel() = default;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual IFtueMask* Mask() = 0;
};

// The dialogue panel, paged by the game.
class IFtueDialogue {
 public:
  virtual ~IFtueDialogue() = default;
  // True when the dialogue has ended.
  virtual bool DisplayText() = 0;
  virtual void ForceSkip() = 0;
  virtual void DirectFinish() = 0;
};

class FtueHelper : public vd::Behaviour {
 public:
  std::string TypeName() const override { return "ZV.FTUE.FtueHelper"; }

  std::shared_ptr<IFtueNetwork> ftueNetwork;
  std::function<void()> TouchScreenCallback;
  std::function<void()> OnFtueComplete;
  // A component that implements IFtuePanel; held weakly.
  vd::Ref<vd::Component> currentFtuePanel;
  bool isFtueInAction = false;

  vd::Component* CurrentFtuePanel() const { return currentFtuePanel.get(); }
  void SetCurrentFtuePanel(vd::Component* panel) { currentFtuePanel = vd::Ref<vd::Component>(panel); }
  bool IsFtueInAction() const { return isFtueInAction; }
  void SetIsFtueInAction(bool value) { isFtueInAction = value; }

  // The slots, in order; the pure ones must be supplied by the game.
  virtual void SubscribeTouchScreenCallback() = 0;
  virtual void UnsubscribeTouchScreenCallback() = 0;
  virtual bool CanFtueBeStarted(const std::shared_ptr<FtueSection>& section, FtueManager* manager, bool ignoreLevel);
  virtual void SetCallbackTrigger(const std::shared_ptr<CallbackTrigger>& trigger) = 0;
  virtual void PrepareForAction(const std::shared_ptr<FtueAction>& action) = 0;
  virtual void ShowFtuePanelIfNeeded(bool flag);
  virtual void HideFtuePanelIfNeeded();
  virtual bool CheckNeedSkipAction(const std::optional<ActionTrigger>& trigger) = 0;
  virtual void DoAction(const ActionTrigger& trigger, float preDelaySeconds) = 0;
  // The request is the panels' hint record, as the game made it.
  virtual void ShowHintCellWithMask(const std::any& hintRequest, bool isHintCellArr, const std::string& panelName) = 0;
  virtual void ShowFtueMask(vd::Transform* hint, vd::Transform* target, bool clickThrough, vd::SceneObject* clickTarget,
                            int32_t maskType, bool isHintCellArr);
  virtual void CheckFtueSectionTagSync(const std::optional<std::string>& serverCopy);
  virtual void SyncFtueAction(const std::string& actionName);
  virtual void SyncFtueSectionTag(const std::string& json, bool isEndOfSeqFtue);

  bool FtueIsComplete(std::string_view sectionName, FtueManager* manager) const;

  void Awake() override { isFtueInAction = false; }
  void OnDestroy() override;

 protected:
  IFtuePanel* Panel() const;
};

}  // namespace ZV::FTUE

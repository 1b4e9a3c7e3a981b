/*
 * Runs one tutorial section as a chain of actions. NextAction picks the next action, EnterAction
 * hands it to the helper and arms its trigger, the trigger marks it finished, and Update then ends
 * it and calls NextAction again. CurrentStep holds the ID of the latest action and also serves as
 * the list index of the one after it, so IDs must run from 1 in list order. Helper calls can reset
 * or leave the section, so the state is checked again after them.
 */
#include "tutorial/ftue_section.h"

#include "foundation/csv_config.h"
#include "foundation/debug.h"
#include "foundation/text.h"
#include "platform/core/preferences.h"
#include "tutorial/ftue_data_loader.h"
#include "tutorial/ftue_helper.h"
#include "tutorial/ftue_manager.h"

namespace ZV::FTUE {
namespace {

// Counts the helper calls in progress and uncounts them on every way out, early returns included.
// While the count is above 0, Update returns at once, so a trigger fired inside such a call cannot
// advance the section a second time.
struct Busy {
  int32_t& depth;
  explicit Busy(int32_t& d) : depth(d) { ++depth; }
  ~Busy() { --depth; }
};

int32_t Count(const std::vector<std::shared_ptr<FtueAction>>& list) { return static_cast<int32_t>(list.size()); }

}  // namespace

FtueHelper* FtueSection::ftueHelper() const {
  FtueManager* m = FtueManager::Existing();
  return m ? m->ftueHelper.get() : nullptr;
}

// Searches from the newest entry back, so the latest tag of an action wins; 0 means none is
// recorded.
int32_t FtueSection::RecordedTag(const FtueAction& action) const {
  if (!Tag) return 0;
  for (auto it = Tag->ActionTags.rbegin(); it != Tag->ActionTags.rend(); ++it)
    if (it->ActionId == action.ID) return it->Tag;
  return 0;
}

void FtueSection::Start(bool isJumpAction) {
  if (!State.NotStart()) return;
  // Set before the first action is chosen, because NextAction gives up after asking the helper if
  // the section is not in progress.
  State.SetState(FtueActionState::IN_PROGRESS);
  if (isJumpAction)
    JumpAcition(GetLocalActionID());
  else
    NextAction();
}

void FtueSection::Reset() {
  CurrentAction.reset();
  CurrentStep = 0;
  State.SetState(FtueActionState::NOT_START);
  FinishedActionList.clear();
  ActionList.clear();
  const FtueActionList& actions = FtueDataLoader::GetFtueActionData(Name);
  ActionList.assign(actions.begin(), actions.end());
  // The list holds shared pointers, so an action may still be marked finished from an earlier run;
  // Update would then end it as soon as it became current.
  for (const auto& a : ActionList) a->State.SetState(FtueActionState::NOT_START);
  if (Tag) {
    Tag->ActionTags.clear();
    Tag->IsFinish = false;
  }
}

void FtueSection::EndSection() {
  if (FtueManager* m = FtueManager::Existing()) m->CurrentActionName.reset();
  State.SetState(FtueActionState::FINISHED);
}

// Writes for example "Intro#3", the form GetLocalActionID reads back. The name is the manager's
// current section, which is also what the reader compares with.
void FtueSection::StoreStep() const {
  FtueManager* m = FtueManager::Existing();
  const std::string name = m ? m->CurrentSectionName : Name;
  vd::Preferences::SetString(FtueDataLoader::GetPlayerSavedKey(FtueManager::TOTAL_FTUE_ACTION_TAG),
                             Text::Format("{0}#{1}", name, CurrentStep));
}

void FtueSection::NextAction() {
  auto self = Self();  // a helper call may drop the section from every list
  // Past the last action the section ends, unless the current action has a JumpID that leads back
  // into the list.
  if (CurrentStep >= Count(ActionList) && (!CurrentAction || CurrentAction->JumpID == 0)) {
    EndSection();
    return;
  }
  if (!ActionList.empty()) {
    bool entered = false;
    // Limits the search to one round per action; otherwise jumps among actions that are all passed
    // over would loop forever.
    const int32_t rounds = Count(ActionList);
    for (int32_t round = 0; round < rounds && !entered; ++round) {
      int32_t p = CurrentStep;
      if (CurrentAction && CurrentAction->JumpID > 0) {
        // The action jumped from is set back so that it can run again if the chain returns to it.
        // JumpID counts from 1, so a JumpID of 2 selects index 1.
        CurrentAction->State.SetState(FtueActionState::NOT_START);
        p = CurrentAction->JumpID - 1;
      }
      if (p < 0 || p >= Count(ActionList)) {
        Debug::LogErrorFormat("[FtueManger] Action position {0} is outside section {1}, the section ends", p, Name);
        EndSection();
        return;
      }
      std::shared_ptr<FtueAction> action = ActionList[static_cast<size_t>(p)];
      CurrentAction = action;
      bool passOver = RecordedTag(*action) == static_cast<int32_t>(FtueTagType::SKIP_TAG);
      if (!passOver) {
        if (FtueHelper* helper = ftueHelper()) {
          Busy busy(busy_);
          passOver = helper->CheckNeedSkipAction(action->PreActionTrigger);
        }
        // The helper may have reset the section, or finished or left it, while it was asked.
        if (!State.IsInProgress() || CurrentAction != action) return;
      }
      if (!passOver) {
        CurrentStep = action->ID;
        EnterAction(action);
        entered = true;
        break;
      }
      // An action passed over is listed as finished without going through EndAction: its finish
      // action does not run and no tag is recorded.
      FinishedActionList.push_back(action);
      CurrentStep = action->ID;
      if (CurrentStep == Count(ActionList)) {
        EndSection();
        return;
      }
    }
    if (!entered) {
      Debug::LogErrorFormat("[FtueManger] No action of section {0} was entered after passing over {1}, the section ends", Name,
                            rounds);
      EndSection();
      return;
    }
  }
  StoreStep();
}

void FtueSection::EnterAction(const std::shared_ptr<FtueAction>& actionIn) {
  std::shared_ptr<FtueAction> action = actionIn;  // the caller's reference may not outlive a helper call
  if (!action) return;
  if (FtueManager* m = FtueManager::Existing()) m->CurrentActionName = action->StartAction.Name;
  std::shared_ptr<CallbackTrigger> trigger = action->NextActionTrigger;
  if (trigger) {
    // The action owns the trigger and the trigger owns this callback, so a strong reference to the
    // action would form a cycle and keep all three alive.
    std::weak_ptr<FtueAction> weakAction = action;
    vd::Ref<FtueManager> manager(FtueManager::Existing());
    trigger->Callback = [weakAction, manager] {
      if (auto a = weakAction.lock()) a->State.SetState(FtueActionState::FINISHED);
      if (FtueManager* m = manager.get()) m->ZVFixedUpdate();
    };
  }
  // The helper is fetched anew for each call, since the call before may have removed it or the
  // manager.
  if (FtueHelper* h = ftueHelper()) h->PrepareForAction(action);
  if (FtueHelper* h = ftueHelper()) h->DoAction(action->StartAction, action->PreDelayTime);
  if (FtueHelper* h = ftueHelper()) h->SetCallbackTrigger(trigger);
}

void FtueSection::Update() {
  if (busy_ > 0) return;
  // A local copy keeps the action alive and lets the check after EndAction see whether
  // CurrentAction was replaced meanwhile.
  std::shared_ptr<FtueAction> action = CurrentAction;
  if (!action || !action->State.IsFinished()) return;
  auto self = Self();
  FinishedActionList.push_back(action);
  EndAction(action);
  // The helper may have reset the section, or finished or left it, while the action ended.
  if (!State.IsInProgress() || CurrentAction != action) return;
  NextAction();
}

void FtueSection::EndAction(const std::shared_ptr<FtueAction>& actionIn) {
  std::shared_ptr<FtueAction> action = actionIn;
  if (!action) return;
  // Declared before the busy guard and so destroyed after it: the counter still exists when the
  // guard lowers it.
  auto self = Self();
  Busy busy(busy_);
  if (FtueHelper* h = ftueHelper()) h->DoAction(action->FinishAction, 0);
  if (FtueHelper* h = ftueHelper()) h->SyncFtueAction(Name + "_" + std::to_string(action->ID));
  if (action->RecordTag == 0) return;
  if (!Tag) {
    Tag = std::make_shared<FtueSectionTag>();
    Tag->SectionName = Name;
  }
  FtueActionTag* existing = nullptr;
  for (auto it = Tag->ActionTags.rbegin(); it != Tag->ActionTags.rend() && !existing; ++it)
    if (it->ActionId == action->ID) existing = &*it;
  // One entry is kept per action: a repeated run, for example after a jump back, overwrites the
  // tag instead of adding a second.
  if (existing) {
    Debug::LogErrorFormat("[FtueManger] Duplicate action tag for action id {0} section {1}", action->ID, Name);
    existing->Tag = action->RecordTag;
  } else {
    Tag->ActionTags.push_back({action->ID, action->RecordTag});
  }
  // Set before the save, so the saved record already carries the finished flag.
  if (action->RecordTag == static_cast<int32_t>(FtueTagType::END_SECTION_TAG)) Tag->IsFinish = true;
  if (FtueManager* m = FtueManager::Existing()) m->SaveSectionTag(self);
}

// Resumes the section at the action with the given ID. If that action carries the skip tag,
// NextAction carries on from it.
void FtueSection::JumpAcition(int32_t actionId) {
  auto self = Self();
  if (CurrentStep == Count(ActionList)) {
    EndSection();
    return;
  }
  std::shared_ptr<FtueAction> action;
  for (const auto& a : ActionList)
    if (a->ID == actionId) {
      action = a;
      break;
    }
  if (!action) return;
  CurrentAction = action;
  CurrentStep = action->ID;
  if (RecordedTag(*action) == static_cast<int32_t>(FtueTagType::SKIP_TAG)) {
    FinishedActionList.push_back(action);
    NextAction();
    return;
  }
  EnterAction(action);
}

// "Intro#3" gives 3 while Intro is the current section. A missing or second "#", or another
// section's name, gives 1, the first action; a step that is not a number gives 0.
int32_t FtueSection::GetLocalActionID() const {
  std::string stored = vd::Preferences::GetString(FtueDataLoader::GetPlayerSavedKey(FtueManager::TOTAL_FTUE_ACTION_TAG));
  size_t hash = stored.find('#');
  if (hash == std::string::npos || stored.find('#', hash + 1) != std::string::npos) return 1;
  FtueManager* m = FtueManager::Existing();
  if (!m || stored.compare(0, hash, m->CurrentSectionName) != 0) return 1;
  return ZV::CSV::detail::ParseInteger<int32_t>(std::string_view(stored).substr(hash + 1)).value_or(0);
}

}  // namespace ZV::FTUE

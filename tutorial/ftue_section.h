#pragma once
// ZV::FTUE::FtueSection: one section of the tutorial, its actions run one at a time in table order.
//
// A section uses only ID and State of its action base. It runs on the live FtueManager: entering an
// action arms its callback trigger (marking the action FINISHED and running the manager's tick at
// once), and the tick ends a finished action and chooses the next. The helper may call a callback
// from inside DoAction or SetCallbackTrigger; the sequencer then ends that action and enters the
// next before the outer call returns. So no list position, iterator or reference is kept across a
// call into the helper: actions are held by shared pointer and positions are checked again.
// A position from CurrentStep or JumpID - 1 outside the list ends the section with one line.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tutorial/ftue_action.h"
#include "tutorial/ftue_tags.h"

namespace ZV::FTUE {

class FtueHelper;
class FtueManager;

class FtueSection : public FtueAction {
 public:
  std::string Name;
  int32_t LevelLimit = 0;
  int32_t SeqType = 0;
  std::optional<std::vector<std::string>> PreFtues;
  std::string NextFtue;
  std::vector<std::shared_ptr<FtueAction>> ActionList;
  std::vector<std::shared_ptr<FtueAction>> FinishedActionList;
  int32_t CurrentStep = 0;
  std::shared_ptr<FtueAction> CurrentAction;
  std::shared_ptr<FtueSectionTag> Tag;

  void Start(bool isJumpAction);
  void Reset();
  void NextAction();
  void JumpAcition(int32_t actionId);
  void EnterAction(const std::shared_ptr<FtueAction>& action);
  void EndAction(const std::shared_ptr<FtueAction>& action);
  void Update();
  int32_t GetLocalActionID() const;
  bool IsSeqFtue() const { return SeqType == static_cast<int32_t>(FtueSequenceType::IS_SEQUENCE); }
  FtueHelper* ftueHelper() const;

  // The tag recorded for the action in this section's record (0 for none).
  int32_t RecordedTag(const FtueAction& action) const;

 private:
  std::shared_ptr<FtueSection> Self() { return std::static_pointer_cast<FtueSection>(shared_from_this()); }
  void EndSection();
  void StoreStep() const;
  // Set while the section is ending an action or asking the helper whether to pass one over: a tick
  // that the helper runs then does not end the same action a second time.
  int32_t busy_ = 0;
};

}  // namespace ZV::FTUE

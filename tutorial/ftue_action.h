#pragma once
// ZV::FTUE: the records a tutorial section is made of: the states, the two triggers, one action.
//
// Actions come from the content's action tables (FtueDataLoader) and are shared: every request for
// a section's actions and every reset of the section gets the same objects, so they are held by
// std::shared_ptr. The sequencer (FtueManager, FtueSection) sets an action FINISHED through its
// callback trigger; nothing sets one IN_PROGRESS. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ZV::FTUE {

enum class FtueActionState : int32_t { NOT_START = 0, IN_PROGRESS = 1, FINISHED = 2 };
enum class FtueSequenceType : int32_t { IS_SEQUENCE = 0, NON_SEQUENCE = 1 };
// Values of an action's RecordTag and of a saved action tag (0 is none).
enum class FtueTagType : int32_t { SKIP_TAG = 1, END_SECTION_TAG = 2, NORMAL_RECORD_TAG = 3 };

class FtueState {
 public:
  FtueActionState Value = FtueActionState::NOT_START;
  void SetState(FtueActionState value) { Value = value; }
  bool NotStart() const { return Value == FtueActionState::NOT_START; }
  bool IsInProgress() const { return Value == FtueActionState::IN_PROGRESS; }
  bool IsFinished() const { return Value == FtueActionState::FINISHED; }
};

// An operation for the game's tutorial helper to perform.
class ActionTrigger {
 public:
  std::string Name;
  std::string Param;
};

// The finishing condition of an action: the helper arms it and calls Callback once when it is met.
// Callback is not part of the table's cell.
class CallbackTrigger {
 public:
  std::string Name;
  std::string Param;
  std::function<void()> Callback;
};

// Made with std::make_shared (scripts reach its parts through the shared object).
class FtueAction : public std::enable_shared_from_this<FtueAction> {
 public:
  virtual ~FtueAction() = default;

  int32_t ID = 0;
  FtueState State;
  ActionTrigger StartAction;
  // Never null for an action read from a table (an empty cell gives a nameless trigger).
  std::shared_ptr<CallbackTrigger> NextActionTrigger = std::make_shared<CallbackTrigger>();
  ActionTrigger FinishAction;
  int32_t RecordTag = 0;
  std::string OnTagAction;
  bool IsMaskInvisible = false;
  float PreDelayTime = 0;
  float PostDelayTime = 0;
  std::optional<ActionTrigger> PreActionTrigger;
  int32_t JumpID = 0;
  // Exported for the game's scripts; the system neither fills nor reads them.
  std::string FinishActionActionParams;
  std::function<void()> Callback;
};

}  // namespace ZV::FTUE

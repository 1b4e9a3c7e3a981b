#pragma once
// ZV::FTUE::FtueManager: runs the guided tutorial. Sequential sections run one after another in
// table order; non-sequential ones start by name. The manager hands each action to the game's
// FtueHelper and records progress per section in the preference store (and through the helper to
// the server). It is a component service on the shared service object, ticked on the update
// driver's fixed step while enabled; an action's callback runs the tick at once.
//
// Re-entrancy: the helper may call back into the manager from any slot. No list position,
// iterator or reference is kept across a helper call; sections are held by shared pointer and
// looked up again after each call. While a progress document is being stored and sent, a tick
// that the helper runs does nothing (the next fixed step does the work), so a section is never
// completed twice. Without a helper no section starts (one line).
//
// Destroying the manager during a section tells the OnDestroyHandler listeners (section name,
// current action ID or "Unknown"). Main thread only.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/singleton_manager.h"
#include "foundation/update_driver.h"
#include "tutorial/ftue_helper.h"
#include "tutorial/ftue_section.h"
#include "tutorial/ftue_tags.h"

namespace ZV::FTUE {

class FtueManager : public ZV::SingletonManager<FtueManager>, public ZV::Driver::IZVFixedUpdate {
 public:
  static constexpr const char* kServiceName = "ZV.FTUE.FtueManager";
  std::string TypeName() const override { return kServiceName; }

  static constexpr const char* TOTAL_FTUE_SECTION_TAG = "Total_Ftue_Section_Tag";
  static constexpr const char* NOT_RECORDED_FTUE_SECTION_TAG = "Not_Recorded_Ftue_Section_Tag";
  static constexpr const char* TOTAL_FTUE_ACTION_TAG = "TOTAL_FTUE_ACTION_TAG";

  using SectionPtr = std::shared_ptr<FtueSection>;
  using DestroyListener = std::function<void(const std::string& sectionName, const std::string& actionId)>;

  // The live manager, without making one.
  static FtueManager* Existing() { return mInstance.get(); }

  // OnDestroyHandler: listeners by id, told in order of addition.
  int32_t AddOnDestroyHandler(DestroyListener listener);
  bool RemoveOnDestroyHandler(int32_t id);
  const std::vector<std::pair<int32_t, DestroyListener>>& OnDestroyHandlers() const { return onDestroyHandler; }

  vd::Ref<FtueHelper> ftueHelper;
  std::vector<SectionPtr> NonSeqFtueList;
  std::deque<SectionPtr> SequencedFtueList;
  SectionPtr CurrentSection;
  std::string CurrentSectionName;
  std::optional<std::string> CurrentActionName = std::string();
  std::vector<SectionPtr> CompletedNonSeqList;
  std::vector<SectionPtr> CompletedSeqList;
  FtueSectionTagMap TotalSectionTags;
  FtueSectionTagMap NonRecordedSectionTags;

  void InitData(bool checkRecord, int32_t sectionIndex);
  void ClearData();
  bool StartFtue(bool isSequence, const std::string& name, bool ignoreComplete, bool ignoreLevel, bool isJumpAction);
  bool StartNextFtue() { return StartFtue(true, std::string(), false, false, false); }
  void CheckFirstFtue(bool isJumpAction);
  bool JumpToSelectedSection(const std::string& name, bool saveTheJumpedSection);
  bool RefillNonSeqFtueIfComplete(const std::string& name);
  bool IsFtueInNotCompletedNonSeq(const std::optional<std::string>& name) const;
  SectionPtr FindCompletedFtue(std::string_view name, int32_t type) const;
  void SaveSectionTag(const std::shared_ptr<FtueSection>& section);
  // The tick: nothing without a running section that has started (most fixed steps), else TickSection.
  void ZVFixedUpdate() override {
    if (saving_ == 0 && CurrentSection && !CurrentSection->State.NotStart()) TickSection();
  }
  std::optional<std::string> CurrentActionStartName() const;

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  [[gnu::noinline]] void TickSection();
  bool AllCompleted() const;
  void NotifyAllComplete();

  std::vector<std::pair<int32_t, DestroyListener>> onDestroyHandler;
  int32_t nextListener_ = 1;
  int32_t saving_ = 0;
};

}  // namespace ZV::FTUE

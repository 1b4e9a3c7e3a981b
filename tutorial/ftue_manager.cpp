/*
 * Moves tutorial sections from pending to running to completed. InitData sorts the loader's
 * sections into pending and completed lists by their stored records; StartFtue asks the helper,
 * takes one section off its pending list and makes it CurrentSection. Each tick then updates that
 * section or, once it is no longer in progress, saves its record, files it as completed and tries
 * the next one. A start is refused while CurrentSection is set, so it has to be cleared before a
 * follow-up can begin. InitData must run before anything can start.
 */
#include "tutorial/ftue_manager.h"

#include <algorithm>

#include "foundation/debug.h"
#include "platform/core/preferences.h"
#include "tutorial/ftue_data_loader.h"

namespace ZV::FTUE {
namespace {

// A count rather than a flag, so that a save nested in another goes 0, 1, 2, 1, 0 and ticks resume
// only when the outermost one ends.
struct Depth {
  int32_t& depth;
  explicit Depth(int32_t& d) : depth(d) { ++depth; }
  ~Depth() { --depth; }
};

template <class List>
FtueManager::SectionPtr TakeFirstNamed(List& list, std::string_view name) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& s) { return s->Name == name; });
  if (it == list.end()) return nullptr;
  // Copied before the erase, which destroys the list's own pointer and could otherwise free the
  // section.
  FtueManager::SectionPtr s = *it;
  list.erase(it);
  return s;
}

// Compares pointers, not names; false tells the caller that this very section has already left the
// list.
template <class List>
bool RemoveSection(List& list, const FtueManager::SectionPtr& section) {
  auto it = std::find(list.begin(), list.end(), section);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

}  // namespace

int32_t FtueManager::AddOnDestroyHandler(DestroyListener listener) {
  // Ids rise from 1 and removal does not free them, so an old id cannot remove a later listener.
  int32_t id = nextListener_++;
  onDestroyHandler.emplace_back(id, std::move(listener));
  return id;
}

bool FtueManager::RemoveOnDestroyHandler(int32_t id) {
  auto it = std::find_if(onDestroyHandler.begin(), onDestroyHandler.end(), [id](const auto& e) { return e.first == id; });
  if (it == onDestroyHandler.end()) return false;
  onDestroyHandler.erase(it);
  return true;
}

bool FtueManager::AllCompleted() const {
  return CompletedNonSeqList.size() + CompletedSeqList.size() >= FtueDataLoader::FtueSectionList().size();
}

void FtueManager::NotifyAllComplete() {
  if (!AllCompleted()) return;
  FtueHelper* helper = ftueHelper.get();
  if (!helper) return;
  // Works on a copy, since the callback may replace OnFtueComplete while it runs.
  std::function<void()> done = helper->OnFtueComplete;
  if (done) done();
}

// With checkRecord the stored document is read again; without it the records start empty and
// CurrentSectionName keeps its value. A sectionIndex other than -1 serves both as a position in
// the table and as an ID limit: with IDs 1, 2, 3 and index 2, the section at position 2 (ID 3)
// becomes the current name, and IDs 1 and 2 count as finished.
void FtueManager::InitData(bool checkRecord, int32_t sectionIndex) {
  NonSeqFtueList.clear();
  SequencedFtueList.clear();
  CompletedNonSeqList.clear();
  CompletedSeqList.clear();
  TotalSectionTags.Clear();
  NonRecordedSectionTags.Clear();
  if (checkRecord) {
    CurrentSectionName.clear();
    CurrentSection.reset();
    std::string stored = vd::Preferences::GetString(FtueDataLoader::GetPlayerSavedKey(TOTAL_FTUE_SECTION_TAG));
    if (!stored.empty()) {
      if (std::optional<FtueSectionTagCollection> doc = ReadSectionTagCollection(stored)) {
        for (auto& tag : doc->SectionTags) TotalSectionTags.Set(tag->SectionName, tag);
        CurrentSectionName = doc->CurrentSectionName;
      } else {
        Debug::LogError("[FtueManger] Stored ftue progress does not parse, read as empty");
      }
    }
  }
  // A copy: OnFtueComplete may reach anything.
  const std::vector<SectionPtr> sections = FtueDataLoader::FtueSectionList();
  if (sectionIndex != -1 && sectionIndex >= 0 && static_cast<size_t>(sectionIndex) < sections.size())
    CurrentSectionName = sections[static_cast<size_t>(sectionIndex)]->Name;
  for (const SectionPtr& section : sections) {
    std::shared_ptr<FtueSectionTag> tag = TotalSectionTags.Find(section->Name);
    if (!tag) {
      tag = std::make_shared<FtueSectionTag>();
      tag->SectionName = section->Name;
    }
    // The section and TotalSectionTags share one record object, so later progress shows in both. A
    // record made just above is not in the map yet; SaveSectionTag adds it on the section's first
    // save.
    section->Tag = tag;
    // These lines only set FINISHED and never take it back, so a section object still finished
    // from earlier use goes to a completed list whatever its record says.
    if (tag->IsFinish) section->State.SetState(FtueActionState::FINISHED);
    if (sectionIndex != -1 && section->ID <= sectionIndex) section->State.SetState(FtueActionState::FINISHED);
    if (section->State.IsFinished()) {
      (section->IsSeqFtue() ? CompletedSeqList : CompletedNonSeqList).push_back(section);
      // Does nothing until the completed lists are as long as the table: with five sections, all
      // finished, the callback runs on the fifth.
      NotifyAllComplete();
    } else if (section->IsSeqFtue()) {
      SequencedFtueList.push_back(section);
    } else {
      NonSeqFtueList.push_back(section);
    }
  }
}

// Resets the section objects too, because the loader shares them with every later InitData. The
// stored document is left alone.
void FtueManager::ClearData() {
  NonSeqFtueList.clear();
  SequencedFtueList.clear();
  CompletedNonSeqList.clear();
  CompletedSeqList.clear();
  TotalSectionTags.Clear();
  NonRecordedSectionTags.Clear();
  CurrentSectionName.clear();
  CurrentSection.reset();
  const std::vector<SectionPtr> sections = FtueDataLoader::FtueSectionList();
  for (const SectionPtr& section : sections) section->Reset();
}

// Returns true only if a section was started. A sequential start takes the front of the queue and
// ignores the name.
bool FtueManager::StartFtue(bool isSequence, const std::string& nameIn, bool ignoreComplete, bool ignoreLevel,
                            bool isJumpAction) {
  if (CurrentSection) return false;
  const std::string name = nameIn;  // the caller's text may live in a list that a helper call changes
  // A refilled section stays in the pending list even if the helper then refuses the start.
  if (ignoreComplete) RefillNonSeqFtueIfComplete(name);
  vd::Ref<FtueManager> self(this);
  SectionPtr section;
  if (isSequence) {
    if (SequencedFtueList.empty()) return false;
    section = SequencedFtueList.front();
  } else {
    auto it = std::find_if(NonSeqFtueList.begin(), NonSeqFtueList.end(), [&](const SectionPtr& s) { return s->Name == name; });
    if (it == NonSeqFtueList.end()) return false;
    section = *it;
  }
  FtueHelper* helper = ftueHelper.get();
  if (!helper) {
    Debug::LogErrorFormat("[FtueManger] No ftue helper set, section {0} not started", section->Name);
    return false;
  }
  // The section stays in its pending list during this question, so a refusal leaves nothing to
  // undo.
  if (!helper->CanFtueBeStarted(section, this, isSequence ? false : ignoreLevel)) return false;
  // The helper may have started a section or changed the lists meanwhile.
  if (!self || CurrentSection) return false;
  if (!(isSequence ? RemoveSection(SequencedFtueList, section) : RemoveSection(NonSeqFtueList, section))) return false;
  // Set before Start, so that code reached from it sees this section as running and a nested
  // StartFtue is refused.
  CurrentSection = section;
  CurrentSectionName = section->Name;
  section->Start(isJumpAction);
  return true;
}

// With no recorded name the sequence starts without the jump flag. A name still pending among the
// non-sequential sections resumes that section; any other name leads to the front of the sequence.
void FtueManager::CheckFirstFtue(bool isJumpAction) {
  if (CurrentSectionName.empty()) {
    StartFtue(true, std::string(), false, false, false);
    return;
  }
  if (IsFtueInNotCompletedNonSeq(CurrentSectionName)) {
    StartFtue(false, std::string(CurrentSectionName), false, false, isJumpAction);
    return;
  }
  StartFtue(true, std::string(), false, false, isJumpAction);
}

bool FtueManager::RefillNonSeqFtueIfComplete(const std::string& name) {
  SectionPtr s = TakeFirstNamed(CompletedNonSeqList, name);
  if (!s) return false;
  // Reset first, so the section is not pending while still carrying its finished run.
  s->Reset();
  NonSeqFtueList.push_back(std::move(s));
  return true;
}

bool FtueManager::IsFtueInNotCompletedNonSeq(const std::optional<std::string>& name) const {
  if (!name) return false;
  return std::any_of(NonSeqFtueList.begin(), NonSeqFtueList.end(), [&](const SectionPtr& s) { return s->Name == *name; });
}

// Type 0 means the sequential list, and any other value the non-sequential one; null if the name
// is not completed.
FtueManager::SectionPtr FtueManager::FindCompletedFtue(std::string_view name, int32_t type) const {
  const auto& list = type == 0 ? CompletedSeqList : CompletedNonSeqList;
  for (const SectionPtr& s : list)
    if (s->Name == name) return s;
  return nullptr;
}

void FtueManager::SaveSectionTag(const std::shared_ptr<FtueSection>& sectionIn) {
  SectionPtr section = sectionIn;
  // A section without a single action record is neither stored nor sent.
  if (!section || !section->Tag || section->Tag->ActionTags.empty()) return;
  std::shared_ptr<FtueSectionTag> tag = section->Tag;
  FtueSectionTagCollection doc;
  doc.CurrentSectionName = section->Name;
  if (!TotalSectionTags.Contains(section->Name)) TotalSectionTags.Set(section->Name, tag);
  for (const auto& [name, record] : TotalSectionTags.Entries()) doc.SectionTags.push_back(record);
  const std::string json = ToJson(doc);
  if (!json.empty()) {
    vd::Preferences::SetString(FtueDataLoader::GetPlayerSavedKey(TOTAL_FTUE_SECTION_TAG), json);
    vd::Preferences::Save();
  }
  // The section being saved has already left the queue, so an empty queue means that it was the
  // last one.
  const bool isEnd = section->IsSeqFtue() && tag->IsFinish && SequencedFtueList.empty();
  if (FtueHelper* helper = ftueHelper.get()) {
    Depth saving(saving_);
    helper->SyncFtueSectionTag(json, isEnd);
  }
}

void FtueManager::TickSection() {
  // This copy keeps the section alive while its Update runs, even if CurrentSection is cleared
  // meanwhile.
  SectionPtr section = CurrentSection;
  if (section->State.IsInProgress()) {
    section->Update();
    return;
  }
  if (!section->Tag) {
    section->Tag = std::make_shared<FtueSectionTag>();
    section->Tag->SectionName = section->Name;
  }
  // Set before the save, since both the stored document and its end-of-sequence test read it.
  section->Tag->IsFinish = true;
  vd::Ref<FtueManager> self(this);
  SaveSectionTag(section);
  // The helper may have destroyed the manager, or jumped or cleared, while the document was sent.
  if (!self || CurrentSection != section) return;
  if (!section->IsSeqFtue()) {
    // Filed as completed before the follow-up is started, because the helper's prerequisite test
    // looks for this section in the completed lists.
    CompletedNonSeqList.push_back(section);
    CurrentSection.reset();
    if (!section->NextFtue.empty()) StartFtue(false, std::string(section->NextFtue), false, false, false);
  } else {
    CompletedSeqList.push_back(section);
    CurrentSection.reset();
    if (!SequencedFtueList.empty()) StartNextFtue();
  }
  // Starting the next section runs helper code, so the manager may be gone by now.
  if (self) NotifyAllComplete();
}

std::optional<std::string> FtueManager::CurrentActionStartName() const {
  if (!CurrentSection || !CurrentSection->CurrentAction) return std::nullopt;
  return CurrentSection->CurrentAction->StartAction.Name;
}

// Naming the running section restarts it in place with the jump flag. Any other name finishes the
// running section first, and that section's kind decides which pending list is searched for the
// target.
bool FtueManager::JumpToSelectedSection(const std::string& nameIn, bool saveTheJumpedSection) {
  const std::string name = nameIn;
  if (name.empty() || !CurrentSection) return false;
  SectionPtr running = CurrentSection;
  if (running->Name != name) {
    if (!running->Tag) {
      running->Tag = std::make_shared<FtueSectionTag>();
      running->Tag->SectionName = running->Name;
    }
    running->Tag->IsFinish = true;
    running->State.SetState(FtueActionState::FINISHED);
    vd::Ref<FtueManager> self(this);
    if (saveTheJumpedSection) SaveSectionTag(running);
    if (!self || CurrentSection != running) return false;
    SectionPtr target;
    if (!running->IsSeqFtue()) {
      CompletedNonSeqList.push_back(running);
      target = TakeFirstNamed(NonSeqFtueList, name);
    } else {
      CompletedSeqList.push_back(running);
      // Sections ahead of the target leave the queue with it: with B, C and D pending, a jump to D
      // removes all three and D becomes current.
      while (!SequencedFtueList.empty()) {
        SectionPtr next = SequencedFtueList.front();
        SequencedFtueList.pop_front();
        if (next->Name == name) {
          target = std::move(next);
          break;
        }
      }
    }
    CurrentSection = target;
    NotifyAllComplete();
    if (!self) return false;
    if (!target) return false;
    // The completion callback may have started or cleared a section, and then the target must not
    // be started over it.
    if (CurrentSection != target) return false;
  }
  SectionPtr section = CurrentSection;
  CurrentSectionName = section->Name;
  section->Start(true);
  return true;
}

void FtueManager::OnEnable() { ZV::Driver::ZVUpdateDriver::Instance()->Register(this); }

// Asks for a live driver and accepts null, so disabling after the driver is gone does nothing.
void FtueManager::OnDisable() {
  if (auto* driver = ZV::Driver::ZVUpdateDriver::Live()) driver->Unregister(this);
}

void FtueManager::OnDestroy() {
  SingletonManager<FtueManager>::OnDestroy();
  if (onDestroyHandler.empty() || !CurrentSection) return;
  // Holds the section through the loop, because the listeners receive its name by reference.
  SectionPtr section = CurrentSection;
  const std::string actionId = section->CurrentAction ? std::to_string(section->CurrentAction->ID) : std::string("Unknown");
  // Iterates over a copy, so a listener may add or remove handlers while it is being told.
  const auto listeners = onDestroyHandler;
  for (const auto& [id, listener] : listeners)
    if (listener) listener(section->Name, actionId);
}

}  // namespace ZV::FTUE

/*
 * Gives the default operations of the tutorial's game side: showing and hiding the overlay,
 * shaping its mask, testing completion and keeping the progress in step with the server. Overlay
 * calls resolve the weakly held panel each time, and the two show and hide requests stand back
 * while a section runs. Completion and prerequisite tests read the manager's completed lists. For
 * progress, SyncFtueSectionTag leaves a "1" flag in the preferences before it sends, and
 * CheckFtueSectionTagSync later uses that flag and the record counts to take the server's copy or
 * send the local one.
 */
#include "tutorial/ftue_helper.h"

#include "foundation/debug.h"
#include "platform/core/preferences.h"
#include "tutorial/ftue_data_loader.h"
#include "tutorial/ftue_manager.h"

namespace ZV::FTUE {
namespace {

// Uses Existing() so that asking does not create a manager; no manager counts as no running
// section.
bool SectionRuns() {
  FtueManager* m = FtueManager::Existing();
  return m && m->CurrentSection != nullptr;
}

}  // namespace

// IFtuePanel is not a base of vd::Component, so this is a cast across the object. It gives null
// both for an empty reference and for a component that does not implement the interface.
IFtuePanel* FtueHelper::Panel() const { return dynamic_cast<IFtuePanel*>(currentFtuePanel.get()); }

// Prerequisites are alternatives: with "A" and "B" listed and only "B" completed, the section may
// start. A section without any may start even with no manager.
bool FtueHelper::CanFtueBeStarted(const std::shared_ptr<FtueSection>& section, FtueManager* manager, bool ignoreLevel) {
  if (!section || !section->PreFtues || section->PreFtues->empty()) return true;
  if (!manager) return false;
  const std::vector<std::string> names = *section->PreFtues;
  // Type 0 searches the completed sequential sections, type 1 the completed non-sequential ones.
  for (const std::string& name : names)
    if (manager->FindCompletedFtue(name, 0) || manager->FindCompletedFtue(name, 1)) return true;
  return false;
}

bool FtueHelper::FtueIsComplete(std::string_view sectionName, FtueManager* manager) const {
  return manager && (manager->FindCompletedFtue(sectionName, 0) || manager->FindCompletedFtue(sectionName, 1));
}

// The flag decides only whether the mask is visible; the panel is shown either way.
void FtueHelper::ShowFtuePanelIfNeeded(bool flag) {
  if (SectionRuns()) return;
  IFtuePanel* panel = Panel();
  if (!panel) {
    Debug::LogError("[FtueHelper] Missing ftue panel !");
    return;
  }
  panel->Show();
  // Show runs the panel's own code, which may drop or replace the panel, so the reference is
  // resolved again before the mask is used.
  if (IFtueMask* mask = Panel() ? Panel()->Mask() : nullptr) {
    mask->SetRectangleMask(nullptr, nullptr, true, nullptr, false, 0.95f);
    mask->SetIsMaskVisible(flag);
    mask->SetVerticesDirty();
  }
}

void FtueHelper::HideFtuePanelIfNeeded() {
  if (SectionRuns()) return;
  IFtuePanel* panel = Panel();
  if (!panel) {
    Debug::LogError("[FtueHelper] Missing ftue panel !");
    return;
  }
  panel->Hide();
}

// The hint comes before the target here but after it in the mask's own calls. A mask type other
// than 0 or 2 activates the mask and leaves its rectangle as it was.
void FtueHelper::ShowFtueMask(vd::Transform* hint, vd::Transform* target, bool clickThrough, vd::SceneObject* clickTarget,
                              int32_t maskType, bool isHintCellArr) {
  IFtuePanel* panel = Panel();
  if (!panel) return;
  IFtueMask* mask = panel->Mask();
  if (!mask) return;
  mask->ActivateMask();
  if (maskType == 2)
    mask->SetRectangleMaskNoHollow(target, hint, clickThrough, nullptr, isHintCellArr, 0.7f);
  else if (maskType == 0)
    mask->SetRectangleMask(target, hint, clickThrough, nullptr, isHintCellArr, 0.95f);
}

void FtueHelper::SyncFtueAction(const std::string& actionName) {
  // The local copy keeps the network object alive if the call replaces ftueNetwork.
  if (std::shared_ptr<IFtueNetwork> network = ftueNetwork) network->SyncFtueAction(actionName);
}

void FtueHelper::SyncFtueSectionTag(const std::string& json, bool isEndOfSeqFtue) {
  // The flag is saved before the send, so progress that never went out, for want of a network or
  // because the process ended, is still marked for the next check.
  vd::Preferences::SetString(FtueDataLoader::GetPlayerSavedKey(FtueManager::NOT_RECORDED_FTUE_SECTION_TAG), "1");
  vd::Preferences::Save();
  if (std::shared_ptr<IFtueNetwork> network = ftueNetwork) network->SyncFtueSectionTag(json, isEndOfSeqFtue);
}

// The longer document wins by its number of section records: 5 on the server against 3 here takes
// the server's copy, while 3 against 3 keeps the local one and sends it only if the flag is "1".
void FtueHelper::CheckFtueSectionTagSync(const std::optional<std::string>& serverCopy) {
  const std::string documentKey = FtueDataLoader::GetPlayerSavedKey(FtueManager::TOTAL_FTUE_SECTION_TAG);
  const std::string flagKey = FtueDataLoader::GetPlayerSavedKey(FtueManager::NOT_RECORDED_FTUE_SECTION_TAG);
  // The server's copy counts only in the record shape; anything else is no copy at all.
  std::optional<FtueSectionTagCollection> server;
  if (serverCopy && !serverCopy->empty()) server = ReadSectionTagCollection(*serverCopy);
  const std::string local = vd::Preferences::GetString(documentKey);
  std::optional<FtueSectionTagCollection> localDoc;
  if (!local.empty()) {
    localDoc = ReadSectionTagCollection(local);
    if (!localDoc) Debug::LogError("[FtueHelper] Stored ftue progress does not parse, read as empty");
  }
  // Dereferences serverCopy, so it may run only where server holds a value. It writes the
  // preferences alone; the manager's records in memory follow when InitData reads the store.
  auto adopt = [&] {
    vd::Preferences::SetString(documentKey, *serverCopy);
    vd::Preferences::SetString(flagKey, "");
    vd::Preferences::Save();
  };
  if (localDoc && server && server->SectionTags.size() > localDoc->SectionTags.size()) {
    adopt();
    return;
  }
  if (!localDoc && server) {
    adopt();
    return;
  }
  if (vd::Preferences::GetString(flagKey) != "1") return;
  // A stored document that does not parse counts as empty (it stays until a save replaces it).
  if (!localDoc) {
    vd::Preferences::SetString(flagKey, "");
    vd::Preferences::Save();
    return;
  }
  if (std::shared_ptr<IFtueNetwork> network = ftueNetwork) network->SyncFtueSectionTag(local, true);
}

void FtueHelper::OnDestroy() {
  // The call is virtual and reaches the game's own unsubscribe, so a helper that overrides
  // OnDestroy has to call this one.
  UnsubscribeTouchScreenCallback();
  isFtueInAction = false;
}

}  // namespace ZV::FTUE

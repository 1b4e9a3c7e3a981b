#pragma once
// ZV::FTUE::FtueDataLoader: the tutorial's three tables, each read once through the CSV reader over
// the resource manager's scrambled texts, and the player whose progress the preference keys name.
//
// - Sections: "Ftue/Data/ftue_sections.csv" (integer key; name, level limit, sequence type,
//   prerequisites, follow-up). Columns 2 and 3 must be integers: a row where either is not is
//   skipped with one line. Each section gets the actions of its own table.
// - Actions: "Ftue/Data/<section name>.csv" (integer key, then at least ten cells). A row under 11
//   columns reads its missing cells as empty, with one line. Trigger cells (3, 10) are JSON objects
//   with "Name" and "Param"; any other text gives the empty form (3: a nameless trigger, 10: none)
//   with one line. Delays take '.' only and must be finite, else 0. The IDs should be 1 to n in row
//   order, since the sequencer finds an action by position ID - 1: one line per table otherwise.
// - Triggers: "Data/Ftue/ftue_triggers.csv" (text key -> section name; a later row replaces).
// The lists are built on first use and never read again; the action objects are shared by every
// request. Main thread only.
//
// The class is also a scene component type without behaviour.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/scene.h"
#include "tutorial/ftue_section.h"

namespace ZV::FTUE {

using FtueActionList = std::vector<std::shared_ptr<FtueAction>>;

class FtueDataLoader : public vd::Behaviour {
 public:
  static constexpr const char* kTypeName = "ZV.FTUE.FtueDataLoader";
  std::string TypeName() const override { return kTypeName; }

  static constexpr const char* kSectionTablePath = "Ftue/Data/ftue_sections.csv";
  static constexpr const char* kActionTableFolder = "Ftue/Data/";
  static constexpr const char* kTriggerTablePath = "Data/Ftue/ftue_triggers.csv";

  static int64_t PlayerID() { return playerID; }
  static void SetPlayerID(int64_t id) { playerID = id; }
  // The key followed by the player ID in decimal; the bare key (and an error line) without a player.
  static std::string GetPlayerSavedKey(std::string_view key);

  static const std::vector<std::shared_ptr<FtueSection>>& FtueSectionList();
  static const std::unordered_map<std::string, FtueActionList>& FtueActionData();
  static const FtueActionList& GetFtueActionData(const std::string& sectionName);
  static const std::unordered_map<std::string, std::string>& FtueTriggers();
  // The section name for the trigger key; empty for an unknown key.
  static std::string GetTriggeredFtueName(std::string_view key);

  // Where table texts come from in tests (nullopt: the table is missing); unset, the resource
  // manager. Also forgets every table and the player.
  using TableSource = std::function<std::optional<std::string>(const std::string& path)>;
  static void ResetForTests(TableSource source = {});

  static inline std::optional<std::vector<std::shared_ptr<FtueSection>>> mFtueSectionList;
  static inline std::optional<std::unordered_map<std::string, std::string>> mFtueTriggers;
  static inline std::optional<std::unordered_map<std::string, FtueActionList>> mFtueActionData;
  static inline int64_t playerID = -1;

 private:
  static inline TableSource s_source;
};

}  // namespace ZV::FTUE

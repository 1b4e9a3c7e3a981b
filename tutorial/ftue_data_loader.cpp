/*
 * Reads the tutorial's CSV tables into section, action and trigger records, each on its first
 * request, and keeps the results until ResetForTests. Building the section list pulls in every
 * listed section's actions through GetFtueActionData, so sections and the action cache share the
 * same action objects. Text arrives either from the table class reading a path or from an
 * installed source. Most malformed cells fall back to a default, while a section without valid
 * integers is left out.
 */
#include "tutorial/ftue_data_loader.h"

#include <charconv>
#include <cmath>

#include "foundation/csv_config.h"
#include "foundation/debug.h"

namespace ZV::FTUE {
namespace {

using IntTable = ZV::CSV::CSVConfig<ZV::CSV::CSVKey<int32_t>, ZV::CSV::CSVArrayData<std::string>>;
using TextTable = ZV::CSV::CSVConfig<ZV::CSV::CSVKey<std::string>, ZV::CSV::CSVArrayData<std::string>>;

// Covers columns 1 to 10. The jump ID in column 11 may be missing without the row counting as
// short.
constexpr size_t kActionCells = 10;  // cells after the ID that every action row should have

// Without a source the table reads the path itself. With one, a path it has no text for is parsed
// as empty text; the string stays alive until the table is built, since the view points into it.
template <class Table>
Table ReadTable(const std::string& path, const FtueDataLoader::TableSource& source) {
  if (!source) return Table(path, 0, false);
  std::optional<std::string> text = source(path);
  return Table(path, 0, ZV::CSV::CSVText{text ? std::string_view(*text) : std::string_view()});
}

std::optional<int32_t> StrictInt(std::string_view s) { return ZV::CSV::detail::ParseInteger<int32_t>(s); }

// The whole cell must be a finite number: "0.5" gives 0.5, while "0.5s", "inf" and an empty cell
// give 0.
float Seconds(std::string_view s) {
  float v = 0;
  const char* end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(s.data(), end, v);
  if (ec != std::errc() || ptr != end || !std::isfinite(v)) return 0;
  return v;
}

// Answers a reference that is valid for missing columns too, so short rows read as empty cells.
// Column 1 is cells[0].
const std::string& Cell(const std::vector<std::string>& cells, size_t column) {
  static const std::string empty;
  // Column 0 is the key; the cells start at column 1.
  return column >= 1 && column - 1 < cells.size() ? cells[column - 1] : empty;
}

std::shared_ptr<FtueAction> MakeAction(int32_t id, const std::vector<std::string>& cells, const std::string& path) {
  auto a = std::make_shared<FtueAction>();
  a->ID = id;
  a->StartAction = {Cell(cells, 1), Cell(cells, 2)};
  if (const std::string& next = Cell(cells, 3); !next.empty()) {
    // Only the name and parameter are moved in, so the action keeps the trigger object it was made
    // with. A cell that cannot be read leaves that trigger nameless.
    if (auto t = ReadTriggerCell(next)) {
      a->NextActionTrigger->Name = std::move(t->Name);
      a->NextActionTrigger->Param = std::move(t->Param);
    } else {
      Debug::LogErrorFormat("[FtueDataLoader] {0}: action {1}: next-action trigger is not a JSON object", path, id);
    }
  }
  a->FinishAction = {Cell(cells, 4), Cell(cells, 5)};
  a->RecordTag = StrictInt(Cell(cells, 6)).value_or(0);
  a->OnTagAction = Cell(cells, 7);
  a->IsMaskInvisible = StrictInt(Cell(cells, 7)) == 1;
  a->PreDelayTime = Seconds(Cell(cells, 8));
  a->PostDelayTime = Seconds(Cell(cells, 9));
  // An empty cell means no trigger and is silent; an unreadable one also leaves none, but is
  // logged.
  if (const std::string& pre = Cell(cells, 10); !pre.empty()) {
    a->PreActionTrigger = ReadTriggerCell(pre);
    if (!a->PreActionTrigger)
      Debug::LogErrorFormat("[FtueDataLoader] {0}: action {1}: pre-action trigger is not a JSON object", path, id);
  }
  a->JumpID = StrictInt(Cell(cells, 11)).value_or(0);
  return a;
}

// A cell without any ':' means no prerequisites at all. Otherwise it is split at each ';' with
// empty pieces kept: "a:1;b:2" gives two names, and "a:1;" gives "a:1" and an empty one.
std::optional<std::vector<std::string>> Prerequisites(const std::string& cell) {
  if (cell.find(':') == std::string::npos) return std::nullopt;
  std::vector<std::string> names;
  size_t from = 0;
  for (;;) {
    size_t at = cell.find(';', from);
    names.push_back(cell.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return names;
}

}  // namespace

std::string FtueDataLoader::GetPlayerSavedKey(std::string_view key) {
  // -1 stands for no player; the key then comes back without a suffix. With player 42, "k" becomes
  // "k42".
  if (playerID == -1) {
    Debug::LogError("[StaticFunction] No player exist when get ftue key!");
    return std::string(key);
  }
  return std::string(key) + std::to_string(playerID);
}

// Loads nothing: the map holds just the sections that GetFtueActionData has been asked for so far.
const std::unordered_map<std::string, FtueActionList>& FtueDataLoader::FtueActionData() {
  if (!mFtueActionData) mFtueActionData.emplace();
  return *mFtueActionData;
}

// Reads a section's table once and answers the cached list afterwards, even when it came out
// empty. The reference survives later insertions, because unordered_map does not move its
// elements, but not ResetForTests.
const FtueActionList& FtueDataLoader::GetFtueActionData(const std::string& sectionName) {
  FtueActionData();
  if (auto it = mFtueActionData->find(sectionName); it != mFtueActionData->end()) return it->second;
  const std::string path = std::string(kActionTableFolder) + sectionName + ".csv";
  IntTable table = ReadTable<IntTable>(path, s_source);
  FtueActionList list;
  list.reserve(table.Count());
  // Collected over all rows so that each problem is logged once per table. The rows are kept
  // regardless.
  bool shortRow = false, misnumbered = false;
  for (const auto& [key, value] : table) {
    if (value.Items.size() < kActionCells) shortRow = true;
    // The first row should have ID 1, the next 2, and so on; with 1, 2, 4 the third row sets the
    // flag.
    if (key.Item1 != static_cast<int32_t>(list.size()) + 1) misnumbered = true;
    list.push_back(MakeAction(key.Item1, value.Items, path));
  }
  if (shortRow) Debug::LogErrorFormat("[FtueDataLoader] {0}: rows under 11 columns read their missing cells as empty", path);
  if (misnumbered) Debug::LogErrorFormat("[FtueDataLoader] {0}: action IDs are not 1 to n in row order", path);
  return mFtueActionData->emplace(sectionName, std::move(list)).first->second;
}

const std::vector<std::shared_ptr<FtueSection>>& FtueDataLoader::FtueSectionList() {
  if (mFtueSectionList) return *mFtueSectionList;
  // The list counts as loaded from here on, so a nested call during the loop would get it half
  // filled.
  mFtueSectionList.emplace();
  IntTable table = ReadTable<IntTable>(kSectionTablePath, s_source);
  for (const auto& [key, value] : table) {
    const auto& cells = value.Items;
    std::optional<int32_t> level = StrictInt(Cell(cells, 2)), type = StrictInt(Cell(cells, 3));
    // Unlike the action cells, these two have no default: the section is dropped and the rest
    // still load.
    if (!level || !type) {
      Debug::LogErrorFormat("[FtueDataLoader] {0}: section {1} skipped: columns 2 and 3 must be integers",
                            kSectionTablePath, key.Item1);
      continue;
    }
    auto s = std::make_shared<FtueSection>();
    s->ID = key.Item1;
    s->Name = Cell(cells, 1);
    s->LevelLimit = *level;
    s->SeqType = *type;
    s->PreFtues = Prerequisites(Cell(cells, 4));
    s->NextFtue = Cell(cells, 5);
    // Loading the actions may not touch the section list, but take a copy of the name first.
    const FtueActionList& actions = GetFtueActionData(std::string(s->Name));
    // Copies the pointers, not the actions, so a state change made through the section shows in
    // the cached list too.
    s->ActionList.assign(actions.begin(), actions.end());
    mFtueSectionList->push_back(std::move(s));
  }
  return *mFtueSectionList;
}

const std::unordered_map<std::string, std::string>& FtueDataLoader::FtueTriggers() {
  if (mFtueTriggers) return *mFtueTriggers;
  mFtueTriggers.emplace();
  TextTable table = ReadTable<TextTable>(kTriggerTablePath, s_source);
  for (const auto& [key, value] : table) (*mFtueTriggers)[key.Item1] = Cell(value.Items, 1);
  return *mFtueTriggers;
}

std::string FtueDataLoader::GetTriggeredFtueName(std::string_view key) {
  const auto& triggers = FtueTriggers();
  auto it = triggers.find(std::string(key));
  // An unknown key and a key whose cell is empty both give an empty string.
  return it == triggers.end() ? std::string() : it->second;
}

// Installs the source and drops all three caches, so the next request reads again. References
// handed out earlier become invalid; an empty source returns to reading by path.
void FtueDataLoader::ResetForTests(TableSource source) {
  s_source = std::move(source);
  mFtueSectionList.reset();
  mFtueTriggers.reset();
  mFtueActionData.reset();
  playerID = -1;
}

}  // namespace ZV::FTUE

#pragma once
// ZV::FTUE progress records and their JSON form.
//
// Each record is a JSON object of its members in declaration order; texts are JSON strings (UTF-8
// kept as it is; ill-formed bytes become U+FFFD so the text always reads back), booleans true or
// false, integers decimal, lists arrays; the text is compact. Reading takes the record shape only:
// an object whose members, where present, have their types (integers within 32 bits); absent
// members keep their defaults and unknown members are ignored. Outside text over 1 MiB or nested
// deeper than 16 does not read. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tutorial/ftue_action.h"

namespace ZV::FTUE {

class FtueActionTag {
 public:
  int32_t ActionId = 0;
  int32_t Tag = 0;
};

class FtueSectionTag {
 public:
  std::string SectionName;
  bool IsFinish = false;
  std::vector<FtueActionTag> ActionTags;  // in the order the actions were recorded
};

class FtueSectionTagCollection {
 public:
  std::string CurrentSectionName;
  std::vector<std::shared_ptr<FtueSectionTag>> SectionTags;
};

// Bounds of outside JSON read here.
inline constexpr std::size_t kFtueJsonMaxBytes = 1u << 20;
inline constexpr std::size_t kFtueJsonMaxDepth = 16;

std::string ToJson(const FtueSectionTagCollection& collection);
std::string ToJson(const FtueSectionTag& tag);
// The document, or nullopt when the text is not the record shape.
std::optional<FtueSectionTagCollection> ReadSectionTagCollection(std::string_view text);

// A trigger cell of an action table: an object with "Name" and "Param" texts; nullopt otherwise.
std::optional<ActionTrigger> ReadTriggerCell(std::string_view text);

// Section name -> record, in the order names were first set (setting a name again keeps its place).
class FtueSectionTagMap {
 public:
  using Entry = std::pair<std::string, std::shared_ptr<FtueSectionTag>>;
  std::shared_ptr<FtueSectionTag> Find(std::string_view name) const;
  bool Contains(std::string_view name) const { return Find(name) != nullptr; }
  void Set(const std::string& name, std::shared_ptr<FtueSectionTag> tag);
  void Clear() { entries_.clear(); }
  std::size_t Count() const { return entries_.size(); }
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

}  // namespace ZV::FTUE

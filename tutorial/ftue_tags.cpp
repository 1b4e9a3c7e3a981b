/*
 * Turns tutorial progress records into compact JSON and back, and keeps the name-to-record map.
 * Writing builds ordered objects in TagObject and sends them through Dump. Reading goes first
 * through the size and depth limits of ParseBounded, then through the typed Member readers. One
 * member of the wrong type makes the whole read fail, so a caller gets a complete record or
 * nullopt and no half-filled one.
 */
#include "tutorial/ftue_tags.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "platform/core/outside_json.h"

namespace ZV::FTUE {
namespace {

using Ordered = nlohmann::ordered_json;
using Json = nlohmann::json;

// The order of the assignments is the order in the text, since ordered_json keeps insertion order
// where plain json would sort the keys. A section "A", not finished, with tag 1 on action 3 gives
// {"SectionName":"A","IsFinish":false,"ActionTags":[{"ActionId":3,"Tag":1}]}.
Ordered TagObject(const FtueSectionTag& tag) {
  // Starts as an explicit array so that a section without actions writes []. A default-made value
  // would write null, which ReadSectionTag refuses.
  Ordered actions = Ordered::array();
  for (const FtueActionTag& a : tag.ActionTags) {
    Ordered entry = Ordered::object();
    entry["ActionId"] = a.ActionId;
    entry["Tag"] = a.Tag;
    actions.push_back(std::move(entry));
  }
  Ordered o = Ordered::object();
  o["SectionName"] = tag.SectionName;
  o["IsFinish"] = tag.IsFinish;
  o["ActionTags"] = std::move(actions);
  return o;
}

// The replace handler matters because the default one throws on ill-formed UTF-8.
std::string Dump(const Ordered& o) { return o.dump(-1, ' ', false, Ordered::error_handler_t::replace); }

std::optional<Json> ParseBounded(std::string_view text) {
  // Tested before parsing, so oversized text costs no parser work. A text of exactly 1048576 bytes
  // still goes on.
  if (text.size() > kFtueJsonMaxBytes) return std::nullopt;
  vd::OutsideJson parsed = vd::ParseOutsideJson(text, "", kFtueJsonMaxDepth);
  if (!parsed.parsed()) return std::nullopt;
  return std::move(parsed.value);
}

// Reads member `name` of `o` into `out` when present; false when present with another type.
bool Member(const Json& o, const char* name, std::string& out) {
  // An absent member counts as success and leaves the caller's default in place. An explicit null
  // is present with another type, so it fails.
  auto it = o.find(name);
  if (it == o.end()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}
bool Member(const Json& o, const char* name, bool& out) {
  auto it = o.find(name);
  if (it == o.end()) return true;
  if (!it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}
bool Member(const Json& o, const char* name, int32_t& out) {
  auto it = o.find(name);
  if (it == o.end()) return true;
  // The parser stores non-negative integers as unsigned, so they are compared with the limit
  // before any signed conversion. Read as int64_t, 18446744073709551615 would become -1 and pass
  // the range test below. 2147483647 is taken, 2147483648 is refused, and 1.0 is refused as a
  // floating-point number.
  if (it->is_number_unsigned()) {
    auto v = it->get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
    out = static_cast<int32_t>(v);
    return true;
  }
  if (!it->is_number_integer()) return false;
  auto v = it->get<int64_t>();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
  out = static_cast<int32_t>(v);
  return true;
}

bool ReadActionTag(const Json& o, FtueActionTag& out) {
  // The object test has to come first: find() on a non-object reports nothing found, so an entry
  // such as 5 would otherwise pass as a tag with default members.
  return o.is_object() && Member(o, "ActionId", out.ActionId) && Member(o, "Tag", out.Tag);
}

// On false, out may already hold some members, so the caller has to discard it, as
// ReadSectionTagCollection does.
bool ReadSectionTag(const Json& o, FtueSectionTag& out) {
  if (!o.is_object() || !Member(o, "SectionName", out.SectionName) || !Member(o, "IsFinish", out.IsFinish)) return false;
  auto it = o.find("ActionTags");
  if (it == o.end()) return true;
  if (!it->is_array()) return false;
  out.ActionTags.reserve(it->size());
  for (const Json& entry : *it) {
    // A fresh tag for every entry keeps an absent member at 0 instead of the value of the entry
    // before it.
    FtueActionTag tag;
    if (!ReadActionTag(entry, tag)) return false;
    out.ActionTags.push_back(tag);
  }
  return true;
}

}  // namespace

std::string ToJson(const FtueSectionTag& tag) { return Dump(TagObject(tag)); }

std::string ToJson(const FtueSectionTagCollection& collection) {
  Ordered tags = Ordered::array();
  // Null pointers in the list are left out, so three slots with an empty middle one write two
  // records.
  for (const auto& tag : collection.SectionTags)
    if (tag) tags.push_back(TagObject(*tag));
  Ordered o = Ordered::object();
  o["CurrentSectionName"] = collection.CurrentSectionName;
  o["SectionTags"] = std::move(tags);
  return Dump(o);
}

std::optional<FtueSectionTagCollection> ReadSectionTagCollection(std::string_view text) {
  std::optional<Json> j = ParseBounded(text);
  if (!j || !j->is_object()) return std::nullopt;
  FtueSectionTagCollection out;
  if (!Member(*j, "CurrentSectionName", out.CurrentSectionName)) return std::nullopt;
  auto it = j->find("SectionTags");
  // Without the list the document is still valid: {} reads as a collection with no current name
  // and no records, which differs from nullopt.
  if (it == j->end()) return out;
  if (!it->is_array()) return std::nullopt;
  for (const Json& entry : *it) {
    auto tag = std::make_shared<FtueSectionTag>();
    if (!ReadSectionTag(entry, *tag)) return std::nullopt;
    out.SectionTags.push_back(std::move(tag));
  }
  return out;
}

std::optional<ActionTrigger> ReadTriggerCell(std::string_view text) {
  std::optional<Json> j = ParseBounded(text);
  if (!j || !j->is_object()) return std::nullopt;
  ActionTrigger t;
  // A cell that lacks a member still reads and keeps that member's default; a member of another
  // type refuses the cell.
  if (!Member(*j, "Name", t.Name) || !Member(*j, "Param", t.Param)) return std::nullopt;
  return t;
}

// Null means either an unknown name or a name stored with a null record. Contains answers false
// for both, while Count still includes the second.
std::shared_ptr<FtueSectionTag> FtueSectionTagMap::Find(std::string_view name) const {
  for (const Entry& e : entries_)
    if (e.first == name) return e.second;
  return nullptr;
}

// Replacing in place keeps one entry per name, which is what lets Find stop at its first match.
// Setting A, B and then A again leaves A, B, with the new record under A.
void FtueSectionTagMap::Set(const std::string& name, std::shared_ptr<FtueSectionTag> tag) {
  for (Entry& e : entries_)
    if (e.first == name) {
      e.second = std::move(tag);
      return;
    }
  entries_.emplace_back(name, std::move(tag));
}

}  // namespace ZV::FTUE

/*
 * Turns the text form of a fault into a Fault and hands it out to the service threads. FaultSwitch
 * holds one fault at a time under its mutex; Set replaces kind, count and file together, and Take
 * counts down.
 */
#include "tools/devserver/faults.h"

#include <charconv>

namespace vd::devserver {

namespace {
struct KindName {
  FaultKind kind;
  std::string_view name;
};
constexpr KindName kKinds[] = {{FaultKind::None, "none"},   {FaultKind::NotFound, "404"}, {FaultKind::ServerError, "500"},
                               {FaultKind::Stall, "stall"}, {FaultKind::Cut, "cut"},      {FaultKind::Close, "close"},
                               {FaultKind::Drop, "drop"},
                               {FaultKind::Flood, "flood"}};
}  // namespace

const char* FaultKindName(FaultKind kind) {
  for (const auto& k : kKinds)
    if (k.kind == kind) return k.name.data();
  return "?";
}

std::optional<Fault> Fault::Parse(std::string_view text, std::string* error) {
  Fault fault;
  if (auto at = text.find('@'); at != std::string_view::npos) {
    fault.file = std::string(text.substr(at + 1));
    text = text.substr(0, at);
    if (fault.file.empty()) {
      *error = "empty file name after '@'";
      return std::nullopt;
    }
  }
  if (auto colon = text.find(':'); colon != std::string_view::npos) {
    std::string_view count = text.substr(colon + 1);
    text = text.substr(0, colon);
    auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), fault.count);
    // Refuses an empty count, trailing characters, overflow and negative numbers; 0 passes and
    // never applies in Take.
    if (ec != std::errc() || end != count.data() + count.size() || fault.count < 0) {
      *error = "bad fault count '" + std::string(count) + "'";
      return std::nullopt;
    }
  }
  for (const auto& k : kKinds) {
    if (k.name == text) {
      fault.kind = k.kind;
      return fault;
    }
  }
  *error = "unknown fault '" + std::string(text) + "' (none, 404, 500, stall, cut, close, drop, flood)";
  return std::nullopt;
}

void FaultSwitch::Set(Fault fault) {
  std::lock_guard lock(mutex_);
  fault_ = std::move(fault);
}

FaultKind FaultSwitch::Take(std::string_view file) {
  std::lock_guard lock(mutex_);
  if (fault_.kind == FaultKind::None || fault_.count == 0) return FaultKind::None;
  // A request for another file leaves the count untouched.
  if (!fault_.file.empty() && fault_.file != file) return FaultKind::None;
  if (fault_.count > 0) --fault_.count;
  return fault_.kind;
}

// Stays true after Take has used up the last count, until Set changes the kind.
bool FaultSwitch::Is(FaultKind kind) {
  std::lock_guard lock(mutex_);
  return fault_.kind == kind;
}

}  // namespace vd::devserver

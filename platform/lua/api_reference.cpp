/*
 * Builds the Markdown text by collecting pointers to the registered classes and enumerations,
 * sorting those by name and appending one section after another to a single string. A member's
 * line takes its shape from which entry its MemberInfo points to. The text covers what was
 * registered before the call, and the registry itself keeps its order.
 */
#include "platform/lua/api_reference.h"

#include <algorithm>

#include "platform/lua/class.h"

namespace vd::lua {

namespace {

std::string Access(const detail::PropertyEntry& p) {
  if (p.get && p.set) return "read-write";
  return p.get ? "read-only" : "write-only";
}

// At least one accessor must be set, since the setter is read without a test when there is no
// getter.
std::string PropertyType(const detail::PropertyEntry& p) {
  // The getter's result type, else the setter's parameter: "(T) -> R" / "(V)".
  std::string sig = p.get ? p.get->Signature() : p.set->Signature();
  size_t arrow = sig.find(" -> ");
  // The four characters of the arrow are skipped: "() -> number" gives "number".
  if (arrow != std::string::npos) return sig.substr(arrow + 4);
  // Without an arrow the outer parentheses are cut: "(number)" has 8 characters, so the 6 from
  // index 1 give "number".
  return sig.size() >= 2 ? sig.substr(1, sig.size() - 2) : sig;
}

const char* KindName(MemberKind kind) {
  switch (kind) {
    case MemberKind::Constructor:
      return "constructor";
    case MemberKind::Method:
      return "method";
    case MemberKind::StaticFunction:
      return "static function";
    case MemberKind::Property:
      return "property";
    case MemberKind::StaticProperty:
      return "static property";
    case MemberKind::Field:
      return "field";
    case MemberKind::Constant:
      return "constant";
  }
  return "member";
}

void WriteMember(std::string& out, const MemberInfo& m) {
  out += "- `" + m.name + "`: " + KindName(m.kind);
  if (m.property) {
    out += ", " + Access(*m.property) + ", " + PropertyType(*m.property) + "\n";
  } else if (m.function) {
    out += "\n";
    for (const auto& o : m.function->overloads) out += "  - `" + m.name + o->Signature() + "`\n";
  } else {
    // Neither entry is set, as for constants, so the type name stored at registration is printed.
    out += ", " + m.valueType + "\n";
  }
}

}  // namespace

std::string WriteApiReference() {
  std::vector<const ClassInfo*> classes;
  for (const auto& c : detail::Classes()) classes.push_back(c.get());
  std::sort(classes.begin(), classes.end(), [](const ClassInfo* a, const ClassInfo* b) { return a->name < b->name; });
  std::vector<const EnumInfo*> enums;
  for (const auto& e : detail::Enums()) enums.push_back(&e);
  std::sort(enums.begin(), enums.end(), [](const EnumInfo* a, const EnumInfo* b) { return a->name < b->name; });

  std::string out = "# Script API\n\n";
  out += std::to_string(classes.size()) + " classes, " + std::to_string(enums.size()) + " enumerations.\n";
  for (const ClassInfo* c : classes) {
    out += "\n## " + c->name + "\n\n";
    if (c->base) out += "Base: `" + c->base->name + "`\n\n";
    if (c->docs.empty()) out += "No members: the class table only.\n";
    for (const MemberInfo& m : c->docs) WriteMember(out, m);
  }
  for (const EnumInfo* e : enums) {
    out += "\n## " + e->name + " (enumeration)\n\n";
    for (const auto& [key, value] : e->values) out += "- `" + key + "` = " + std::to_string(value) + "\n";
  }
  return out;
}

}  // namespace vd::lua

// Reading and writing the skeleton description (docs/skeleton.md, "Skeleton description").
#include <cmath>
#include <set>

#include "platform/core/log.h"
#include "platform/core/outside_json.h"
#include "platform/skeleton/skeleton_data.h"

namespace vd::skel {

using nlohmann::json;

// Walks the bones in order and answers the match's index, or -1. ReadBones calls this on the
// half-built list, so a hit can only be a bone read earlier; its duplicate check and its
// parents-first check both rest on that.
int SkeletonData::FindBone(std::string_view n) const {
  for (const auto& b : bones)
    if (b.name == n) return b.index;
  return -1;
}
int SkeletonData::FindSlot(std::string_view n) const {
  for (const auto& s : slots)
    if (s.name == n) return s.index;
  return -1;
}
// Answers nullptr for an unknown name. ReadSkins uses that to refuse a repeated skin, to find a
// linked mesh's parent skin and to notice that "default" is missing.
std::shared_ptr<Skin> SkeletonData::FindSkin(std::string_view n) const {
  for (const auto& s : skins)
    if (s->Name() == n) return s;
  return nullptr;
}
std::shared_ptr<Clip> SkeletonData::FindClip(std::string_view n) const {
  for (const auto& c : clips)
    if (c->name == n) return c;
  return nullptr;
}
// EventData stores no index, so the position in the list is the answer. Event keys keep that
// position, so reordering the list after load would make them point at other events.
int SkeletonData::FindEvent(std::string_view n) const {
  for (std::size_t i = 0; i < events.size(); ++i)
    if (events[i].name == n) return static_cast<int>(i);
  return -1;
}

// Searches with a string_view pair. SkinKeyLess is transparent, so no std::string has to be built
// for a lookup.
std::shared_ptr<Attachment> Skin::GetAttachment(int slotIndex, std::string_view name) const {
  auto it = attachments_.find(std::pair<int, std::string_view>(slotIndex, name));
  return it == attachments_.end() ? nullptr : it->second;
}
// A null attachment removes the entry, and removing one that isn't there does nothing. The map
// therefore holds no null values, and loops over Attachments() rely on that when they dereference
// without a check.
void Skin::SetAttachment(int slotIndex, const std::string& name, std::shared_ptr<Attachment> attachment) {
  if (attachment) attachments_[{slotIndex, name}] = std::move(attachment);
  else if (auto it = attachments_.find(std::pair<int, std::string_view>(slotIndex, name)); it != attachments_.end())
    attachments_.erase(it);
}

// Rebuilds the flat arrays from scratch, so it can be called again and must be after the keys
// change. Bezier control points are not copied; they stay in the keys.
void Channel::Pack() {
  times.clear(), values.clear(), curves.clear();
  times.reserve(keys.size()), values.reserve(4 * keys.size()), curves.reserve(keys.size());
  for (const Key& k : keys) {
    times.push_back(k.time);
    // All four floats are copied whatever the property, so key i starts at values[4 * i]. An angle
    // key has its angle there, followed by three unused zeros.
    values.insert(values.end(), k.value, k.value + 4);
    curves.push_back(k.curve);
  }
}

// Turns the share of the time passed between key a and the next one into the share of the value
// change. At share 0.25 a linear key gives 0.25 and a stepped key gives 0, which holds a's value
// until the next key takes over.
float CurveShare(const Key& a, float share) {
  switch (a.curve) {
    case CurveType::Stepped: return 0;
    case CurveType::Linear: return share;
    case CurveType::Bezier: break;
  }
  // x(s) = 3(1-s)^2 s cx1 + 3(1-s) s^2 cx2 + s^3 rises from 0 to 1 (cx1, cx2 in 0..1); find s with
  // x(s) = share by halving, then y(s).
  const float cx1 = a.bezier[0], cy1 = a.bezier[1], cx2 = a.bezier[2], cy2 = a.bezier[3];
  // One coordinate of the curve at s. The end points are fixed at 0 and 1, so only the two inner
  // control values are passed, and the same function serves x and y.
  auto bez = [](float s, float p1, float p2) {
    float r = 1 - s;
    return 3 * r * r * s * p1 + 3 * r * s * s * p2 + s * s * s;
  };
  float lo = 0, hi = 1, s = share;
  // Twenty halvings narrow s to about one millionth. With control points (0.5, 0) and (1, 1),
  // x(0.5) = 0.1875 + 0.375 + 0.125 = 0.6875, so a share of 0.6875 ends near s = 0.5 and gives y =
  // 0.375 + 0.125 = 0.5.
  for (int i = 0; i < 20; ++i) {
    s = 0.5f * (lo + hi);
    if (bez(s, cx1, cx2) < share) lo = s;
    else hi = s;
  }
  return bez(0.5f * (lo + hi), cy1, cy2);
}

namespace {

// Carries the text of the first problem from any depth of the reading up to Problem, which catches
// it and turns it into a return value. It does not leave this file.
struct Fault {
  std::string what;
};
// Being noreturn lets functions such as FindRegion and ReadAttachment end in a Fail without a
// return statement after it.
[[noreturn]] void Fail(std::string what) { throw Fault{std::move(what)}; }

// nullptr means the key is absent. A key that is present with a JSON null gives a pointer to that
// null, so an optional number written as null is refused rather than replaced by its default.
const json* Member(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

float Number(const json& v, const std::string& where) {
  if (!v.is_number()) Fail(where + " is not a number");
  double d = v.get<double>();
  float f = static_cast<float>(d);
  // Both widths are checked because a number such as 1e39 is finite as a double but not as a
  // float.
  if (!std::isfinite(d) || !std::isfinite(f)) Fail(where + " is not a finite number");
  return f;
}
float NumberOr(const json& obj, const char* key, float def, const std::string& where) {
  const json* v = Member(obj, key);
  return v ? Number(*v, where + " " + key) : def;
}
// Accepts only numbers written as integers, so 3.0 is refused. Callers pass bounds that fit an
// int, which is what makes the final cast exact.
int Integer(const json& v, const std::string& where, long long lo, long long hi) {
  if (!v.is_number_integer()) Fail(where + " is not a whole number");
  // Large unsigned values are capped before the conversion to signed. Without that,
  // 18446744073709551615 could turn into -1 and pass a range that allows -1; capped, it fails the
  // range check.
  long long x = v.is_number_unsigned() ? static_cast<long long>(std::min<uint64_t>(v.get<uint64_t>(), INT64_MAX))
                                        : v.get<long long>();
  if (x < lo || x > hi) Fail(where + " is out of range");
  return static_cast<int>(x);
}
std::string Text(const json& v, const std::string& where) {
  if (!v.is_string()) Fail(where + " is not a text");
  return v.get<std::string>();
}
// For required names. The length limit counts bytes, not characters, and the message names the key
// so the user can find the entry.
std::string Name(const json& obj, const char* key, const std::string& where) {
  const json* v = Member(obj, key);
  if (!v) Fail(where + " has no " + key);
  std::string s = Text(*v, where + " " + key);
  if (s.empty() || s.size() > SkeletonData::kMaxNameBytes) Fail(where + " " + key + " is empty or too long");
  return s;
}
// A missing key counts as an empty list, so callers that need entries check for empty themselves.
// The size cap is tested before any caller loops or reserves. `where` goes directly before the key
// in messages, so callers pass it with a trailing space, or empty at the top level.
const json& Array(const json& obj, const char* key, const std::string& where, std::size_t cap) {
  // Static because a reference to it is returned; a local would be gone when the caller reads it.
  static const json empty = json::array();
  const json* v = Member(obj, key);
  if (!v) return empty;
  if (!v->is_array()) Fail(where + key + " is not a list");
  if (v->size() > cap) Fail(where + key + " holds more than " + std::to_string(cap) + " entries");
  return *v;
}
void RequireObject(const json& v, const std::string& where) {
  if (!v.is_object()) Fail(where + " is not an object");
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// Eight hex digits, two per channel in the order red, green, blue, alpha, either case. "FF8000FF"
// gives 1, 128 / 255 (about 0.502), 0 and 1.
Color Tint(const json& v, const std::string& where) {
  std::string s = Text(v, where);
  if (s.size() != 8) Fail(where + " is not RRGGBBAA");
  float c[4];
  for (int i = 0; i < 4; ++i) {
    int hi = HexDigit(s[2 * i]), lo = HexDigit(s[2 * i + 1]);
    if (hi < 0 || lo < 0) Fail(where + " is not RRGGBBAA");
    c[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
  }
  return {c[0], c[1], c[2], c[3]};
}
Color TintOr(const json& obj, const std::string& where) {
  const json* v = Member(obj, "tint");
  return v ? Tint(*v, where + " tint") : Color::white();
}
// The reverse of Tint, with upper-case digits. Values outside 0..1 are clamped first, so each
// channel fits two digits.
std::string TintText(Color c) {
  static const char* hex = "0123456789ABCDEF";
  std::string s;
  for (float f : {c.r, c.g, c.b, c.a}) {
    // Rounds to the nearest step, so a channel read by Tint is written back as the same digits. A
    // value of 0.5 becomes 127.5, rounds to 128 and is written as "80".
    int x = static_cast<int>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255));
    s += hex[x >> 4];
    s += hex[x & 15];
  }
  return s;
}

// Builds skeleton data from parsed JSON in one pass and throws Fault at the first problem. It is
// meant for one Read: the counters at the end run over the whole description and are not reset.
class Reader {
 public:
  Reader(float scale, const std::vector<std::shared_ptr<Atlas>>& atlases) : scale_(scale), atlases_(atlases) {}

  std::shared_ptr<SkeletonData> Read(const json& root) {
    RequireObject(root, "the description");
    const json* format = Member(root, "format");
    if (!format || !format->is_string() || format->get<std::string>() != "vd-skeleton")
      Fail("\"format\" is not \"vd-skeleton\"");
    const json* version = Member(root, "version");
    if (!version || !version->is_number_integer() || version->get<long long>() != 1)
      Fail("\"version\" is not 1");
    auto data = std::make_shared<SkeletonData>();
    data->scale = scale_;
    if (const json* n = Member(root, "name")) data->name = Text(*n, "name");
    // The order matters. Names are resolved to indices as soon as they are met, so bones must
    // exist before slots and constraints, slots before skins, and bones, slots and events before
    // clips.
    ReadBones(root, *data);
    ReadSlots(root, *data);
    ReadIk(root, *data);
    ReadEvents(root, *data);
    ReadSkins(root, *data);
    ReadClips(root, *data);
    return data;
  }

 private:
  // Appends each bone only once it is fully checked, so the list holds complete bones at every
  // lookup and a bone's index equals its position.
  void ReadBones(const json& root, SkeletonData& data) {
    const json& bones = Array(root, "bones", "", SkeletonData::kMaxBones);
    if (bones.empty()) Fail("bones is empty");
    data.bones.reserve(bones.size());
    for (const json& b : bones) {
      std::string where = "bone " + std::to_string(data.bones.size());
      RequireObject(b, where);
      BoneData bone;
      bone.index = static_cast<int>(data.bones.size());
      bone.name = Name(b, "name", where);
      where = "bone " + bone.name;
      if (data.FindBone(bone.name) >= 0) Fail(where + " appears twice");
      // The search covers only the bones before this one, so a bone naming itself or a later bone
      // is refused and no cycle can form. The first bone fails here too if it names a parent,
      // since the list is still empty.
      if (const json* p = Member(b, "parent")) {
        std::string parent = Text(*p, where + " parent");
        bone.parent = data.FindBone(parent);
        if (bone.parent < 0) Fail(where + ": parent " + parent + " is not an earlier bone");
      } else if (bone.index != 0) {
        Fail(where + " has no parent (only the first bone is the root)");
      }
      // Lengths and positions take the load scale; angles and scale factors do not. With a scale
      // of 0.01, x = 250 becomes 2.5 while scaleX = 2 stays 2.
      bone.length = NumberOr(b, "length", 0, where) * scale_;
      bone.x = NumberOr(b, "x", 0, where) * scale_;
      bone.y = NumberOr(b, "y", 0, where) * scale_;
      bone.rotation = NumberOr(b, "angle", 0, where);
      bone.scaleX = NumberOr(b, "scaleX", 1, where);
      bone.scaleY = NumberOr(b, "scaleY", 1, where);
      // Number has checked the value as written, but the product with the scale can still overflow
      // a float: 3e38 at scale 2 is infinite.
      if (!std::isfinite(bone.x) || !std::isfinite(bone.y) || !std::isfinite(bone.length))
        Fail(where + " is too far once scaled");
      data.bones.push_back(std::move(bone));
    }
  }

  // The list order becomes the slot index and the setup draw order, so entries must not be sorted
  // or skipped here.
  void ReadSlots(const json& root, SkeletonData& data) {
    const json& slots = Array(root, "slots", "", SkeletonData::kMaxSlots);
    data.slots.reserve(slots.size());
    for (const json& s : slots) {
      std::string where = "slot " + std::to_string(data.slots.size());
      RequireObject(s, where);
      SlotData slot;
      slot.index = static_cast<int>(data.slots.size());
      slot.name = Name(s, "name", where);
      where = "slot " + slot.name;
      if (data.FindSlot(slot.name) >= 0) Fail(where + " appears twice");
      std::string bone = Name(s, "bone", where);
      slot.bone = data.FindBone(bone);
      if (slot.bone < 0) Fail(where + ": unknown bone " + bone);
      slot.color = TintOr(s, where);
      // Null and a missing key both mean that nothing is shown at setup. The name can't be checked
      // yet because the skins are read later; ReadSkins does it at its end.
      if (const json* a = Member(s, "attachment"); a && !a->is_null()) slot.attachmentName = Text(*a, where + " attachment");
      if (const json* m = Member(s, "blend")) {
        std::string blend = Text(*m, where + " blend");
        if (blend == "normal") slot.blendMode = BlendMode::Normal;
        else if (blend == "additive") slot.blendMode = BlendMode::Additive;
        else if (blend == "multiply") slot.blendMode = BlendMode::Multiply;
        else if (blend == "screen") slot.blendMode = BlendMode::Screen;
        else Fail(where + ": unknown blend " + blend);
      }
      data.slots.push_back(std::move(slot));
    }
  }

  // Resolves bone and target names to indices and refuses chains that could not be solved.
  // Constraints keep the order of the list.
  void ReadIk(const json& root, SkeletonData& data) {
    const json& iks = Array(root, "ik", "", SkeletonData::kMaxBones);
    for (const json& k : iks) {
      std::string where = "ik " + std::to_string(data.ikConstraints.size());
      RequireObject(k, where);
      IkConstraintData ik;
      ik.name = Name(k, "name", where);
      where = "ik " + ik.name;
      for (const auto& other : data.ikConstraints)
        if (other.name == ik.name) Fail(where + " appears twice");
      const json& bones = Array(k, "bones", where + " ", 2);
      if (bones.empty()) Fail(where + " needs one or two bones");
      for (const json& b : bones) {
        std::string n = Text(b, where + " bone");
        int i = data.FindBone(n);
        if (i < 0) Fail(where + ": unknown bone " + n);
        ik.bones.push_back(i);
      }
      // The first bone must be the direct parent of the second. A grandparent is refused, as is
      // the same pair in reverse order.
      if (ik.bones.size() == 2 && data.bones[ik.bones[1]].parent != ik.bones[0])
        Fail(where + ": the second bone is not a child of the first");
      std::string target = Name(k, "target", where);
      ik.target = data.FindBone(target);
      if (ik.target < 0) Fail(where + ": unknown target " + target);
      // Climbs from the target to the root and fails on meeting the first constrained bone, since
      // moving that bone would move the target with it. This also catches the target being that
      // bone. A second constrained bone needs no test, as it is a child of the first. Parents have
      // smaller indices, so the climb ends at -1.
      for (int b = ik.target; b >= 0; b = data.bones[b].parent)
        if (b == ik.bones[0]) Fail(where + ": the target hangs below the constrained bones");
      ik.mix = NumberOr(k, "mix", 1, where);
      if (const json* bend = Member(k, "bend")) {
        int v = Integer(*bend, where + " bend", -1, 1);
        if (v == 0) Fail(where + " bend is not 1 or -1");
        ik.bendDirection = v;
      }
      data.ikConstraints.push_back(std::move(ik));
    }
  }

  // These values are defaults: each event key starts from them and may replace them one by one,
  // see ReadKey.
  void ReadEvents(const json& root, SkeletonData& data) {
    const json& events = Array(root, "events", "", 4096);
    for (const json& e : events) {
      std::string where = "event " + std::to_string(data.events.size());
      RequireObject(e, where);
      EventData ev;
      ev.name = Name(e, "name", where);
      where = "event " + ev.name;
      if (data.FindEvent(ev.name) >= 0) Fail(where + " appears twice");
      if (const json* v = Member(e, "int")) ev.intValue = Integer(*v, where + " int", INT32_MIN, INT32_MAX);
      ev.floatValue = NumberOr(e, "float", 0, where);
      if (const json* v = Member(e, "string")) ev.stringValue = Text(*v, where + " string");
      data.events.push_back(std::move(ev));
    }
  }

  // An empty atlas list means the description is read without pictures, and attachments keep a
  // null region. Once the list has an entry, a region found in none of the atlases is a fault. The
  // first atlas that has the name wins.
  std::shared_ptr<AtlasRegion> FindRegion(const std::string& path, const std::string& where) {
    if (atlases_.empty()) return nullptr;
    for (const auto& atlas : atlases_)
      if (atlas)
        if (auto r = atlas->FindRegion(path)) return r;
    Fail(where + ": region " + path + " is in no atlas");
  }

  // Makes one attachment from its JSON. Regions and plain meshes come back complete; a linked mesh
  // comes back without geometry, because its parent may sit in a skin that is read later.
  // ReadSkins completes it.
  std::shared_ptr<Attachment> ReadAttachment(const json& a, const std::string& name, const std::string& where,
                                             SkeletonData& data) {
    RequireObject(a, where);
    std::string type = "region";
    if (const json* t = Member(a, "type")) type = Text(*t, where + " type");
    // The attachment's own name doubles as the region name unless "region" says otherwise, so two
    // attachments can share one picture.
    std::string path = name;
    if (const json* p = Member(a, "region")) path = Text(*p, where + " region");
    if (type == "region") {
      auto r = std::make_shared<RegionAttachment>(name);
      r->path = path;
      r->x = NumberOr(a, "x", 0, where) * scale_;
      r->y = NumberOr(a, "y", 0, where) * scale_;
      r->rotation = NumberOr(a, "angle", 0, where);
      r->scaleX = NumberOr(a, "scaleX", 1, where);
      r->scaleY = NumberOr(a, "scaleY", 1, where);
      r->width = NumberOr(a, "width", 0, where) * scale_;
      r->height = NumberOr(a, "height", 0, where) * scale_;
      if (!std::isfinite(r->x) || !std::isfinite(r->y) || !std::isfinite(r->width) || !std::isfinite(r->height))
        Fail(where + " is too large once scaled");
      r->color = TintOr(a, where);
      r->region = FindRegion(path, where);
      // Comes last because the corners and uvs are derived from the placement, the size and the
      // region set above.
      r->Update();
      return r;
    }
    if (type == "mesh" || type == "linkedmesh") {
      bool linked = type == "linkedmesh";
      auto m = std::make_shared<MeshAttachment>(name, linked ? AttachmentType::LinkedMesh : AttachmentType::Mesh);
      m->path = path;
      m->width = NumberOr(a, "width", 0, where) * scale_;
      m->height = NumberOr(a, "height", 0, where) * scale_;
      m->color = TintOr(a, where);
      m->region = FindRegion(path, where);
      // Only the parent's name and skin are recorded here, with "default" as the skin when none is
      // given. Any uvs, triangles or vertices in the entry are not read.
      if (linked) {
        m->parentName = Name(a, "parent", where);
        m->parentSkin = "default";
        if (const json* s = Member(a, "skin")) m->parentSkin = Text(*s, where + " skin");
        return m;
      }
      auto g = std::make_shared<MeshGeometry>();
      // The vertex cap covers all meshes together. After a mesh of 60000 vertices, 5536 are left,
      // so the next one may hold up to 11072 uv numbers. The Array cap keeps vertices_ from
      // passing the limit, so this subtraction can't wrap.
      const std::size_t left = SkeletonData::kMaxVertices - vertices_;
      const json& uvs = Array(a, "uvs", where + " ", 2 * left);
      if (uvs.size() % 2 != 0 || uvs.size() < 6) Fail(where + " uvs do not make three or more vertices");
      g->vertexCount = static_cast<int>(uvs.size() / 2);
      vertices_ += static_cast<std::size_t>(g->vertexCount);
      g->regionUVs.reserve(uvs.size());
      for (const json& u : uvs) g->regionUVs.push_back(Number(u, where + " uv"));
      const json& tris = Array(a, "triangles", where + " ", 6 * SkeletonData::kMaxVertices);
      if (tris.empty() || tris.size() % 3 != 0) Fail(where + " triangles is not a multiple of three");
      g->triangles.reserve(tris.size());
      // A mesh has at most 65536 vertices, so the highest index allowed is 65535 and the cast to
      // uint16_t loses nothing.
      for (const json& t : tris) g->triangles.push_back(static_cast<uint16_t>(Integer(t, where + " triangle index", 0, g->vertexCount - 1)));
      // Only a JSON true selects the weighted layout; without the key the vertices are plain x, y
      // pairs.
      const bool weighted = Member(a, "weighted") && Member(a, "weighted")->is_boolean() && Member(a, "weighted")->get<bool>();
      const json& verts = Array(a, "vertices", where + " ", weighted ? 16u * SkeletonData::kMaxVertices : 2u * static_cast<std::size_t>(g->vertexCount));
      if (!weighted) {
        if (verts.size() != 2u * static_cast<std::size_t>(g->vertexCount)) Fail(where + " vertices do not match its uvs");
        g->vertices.reserve(verts.size());
        for (const json& v : verts) {
          float f = Number(v, where + " vertex") * scale_;
          if (!std::isfinite(f)) Fail(where + " vertex is too far once scaled");
          g->vertices.push_back(f);
        }
      } else {
        // Weighted vertices are a flat list with no fixed stride: a count n, then n groups of bone
        // index, x, y and weight. So i walks the numbers while the outer loop counts vertices.
        std::size_t i = 0;
        for (int vertex = 0; vertex < g->vertexCount; ++vertex) {
          if (i >= verts.size()) Fail(where + " vertices do not match its uvs");
          int n = Integer(verts[i++], where + " weight count", 1, static_cast<long long>(data.bones.size()));
          // One check covers the whole vertex, so the four reads per group below can't run past
          // the end.
          if (verts.size() - i < 4u * static_cast<std::size_t>(n)) Fail(where + " vertices end inside a vertex");
          // Splits the list in two. With scale 1, the entry 2, 0, 10, 0, 0.5, 1, 4, 0, 0.5 adds 2,
          // 0, 1 to bones and 10, 0, 0.5, 4, 0, 0.5 to vertices. A reader of the geometry
          // therefore needs two cursors.
          g->bones.push_back(n);
          for (int k = 0; k < n; ++k) {
            g->bones.push_back(Integer(verts[i++], where + " bone index", 0, static_cast<long long>(data.bones.size()) - 1));
            float x = Number(verts[i++], where + " vertex") * scale_;
            float y = Number(verts[i++], where + " vertex") * scale_;
            // The weight is a share, not a distance, so it is not scaled.
            float w = Number(verts[i++], where + " weight");
            if (!std::isfinite(x) || !std::isfinite(y)) Fail(where + " vertex is too far once scaled");
            g->vertices.insert(g->vertices.end(), {x, y, w});
          }
        }
        // Numbers left over after the last vertex mean that the counts and the uvs disagree.
        if (i != verts.size()) Fail(where + " vertices do not match its uvs");
      }
      m->geometry = std::move(g);
      // Runs once geometry and region are both set. Linked meshes get the same call in ReadSkins,
      // when they have their geometry.
      m->UpdateUVs();
      return m;
    }
    Fail(where + ": unknown type " + type);
  }

  // Works in three steps: read every skin, connect the linked meshes, then check the slots' setup
  // attachments. The last two need all skins to be present.
  void ReadSkins(const json& root, SkeletonData& data) {
    const json& skins = Array(root, "skins", "", 1024);
    for (const json& s : skins) {
      std::string where = "skin " + std::to_string(data.skins.size());
      RequireObject(s, where);
      auto skin = std::make_shared<Skin>(Name(s, "name", where));
      where = "skin " + skin->Name();
      if (data.FindSkin(skin->Name())) Fail(where + " appears twice");
      if (const json* atts = Member(s, "attachments")) {
        RequireObject(*atts, where + " attachments");
        // Attachments are grouped by slot name, then by attachment name. The slot's index and the
        // attachment name together form the key in the skin, so the same name may be used in
        // different slots.
        for (auto slot = atts->begin(); slot != atts->end(); ++slot) {
          int slotIndex = data.FindSlot(slot.key());
          if (slotIndex < 0) Fail(where + ": unknown slot " + slot.key());
          RequireObject(*slot, where + " slot " + slot.key());
          for (auto a = slot->begin(); a != slot->end(); ++a) {
            if (a.key().empty() || a.key().size() > SkeletonData::kMaxNameBytes) Fail(where + ": an attachment name is empty or too long");
            // Counts over all skins of the description; 65536 attachments pass and the next one
            // fails.
            if (++attachments_ > 1u << 16) Fail("too many attachments");
            skin->SetAttachment(slotIndex, a.key(), ReadAttachment(*a, a.key(), where + " attachment " + a.key(), data));
          }
        }
      }
      data.skins.push_back(skin);
    }
    // A description without a "default" skin is refused, so defaultSkin is not null in data that
    // Read returns.
    data.defaultSkin = data.FindSkin("default");
    if (!data.defaultSkin) Fail("there is no skin \"default\"");
    // Linked meshes share the geometry of a mesh of the same slot.
    for (const auto& skin : data.skins)
      for (const auto& [key, att] : skin->Attachments()) {
        if (att->Type() != AttachmentType::LinkedMesh) continue;
        auto& m = static_cast<MeshAttachment&>(*att);
        std::string where = "skin " + skin->Name() + " attachment " + key.second;
        auto parentSkin = data.FindSkin(m.parentSkin);
        if (!parentSkin) Fail(where + ": unknown skin " + m.parentSkin);
        // The parent is looked up under the same slot index. It must be a plain mesh: a linked
        // mesh as parent is refused, so chains can't form and the order in which links are
        // resolved doesn't matter.
        auto parent = parentSkin->GetAttachment(key.first, m.parentName);
        if (!parent || parent->Type() != AttachmentType::Mesh) Fail(where + ": parent " + m.parentName + " is not a mesh of its slot");
        m.parentMesh = std::static_pointer_cast<MeshAttachment>(parent);
        // Shares the parent's geometry instead of copying it. The page uvs are still made anew,
        // since this mesh may use another region.
        m.geometry = m.parentMesh->geometry;
        m.UpdateUVs();
      }
    // Setup attachments must exist in the default skin.
    for (const auto& slot : data.slots)
      if (slot.attachmentName && !data.defaultSkin->GetAttachment(slot.index, *slot.attachmentName))
        Fail("slot " + slot.name + ": setup attachment " + *slot.attachmentName + " is not in the default skin");
  }

  // Fills one key according to the property and target already set on the channel. The key arrives
  // with default values, so parts that don't belong to the channel's kind stay at their defaults.
  void ReadKey(const json& k, Channel& ch, Key& key, const std::string& where, const SkeletonData& data) {
    RequireObject(k, where);
    const json* t = Member(k, "time");
    if (!t) Fail(where + " has no time");
    key.time = Number(*t, where + " time");
    if (key.time < 0) Fail(where + " time is negative");
    const json* v = Member(k, "value");
    if (!v) Fail(where + " has no value");
    switch (ch.property) {
      case ChannelProperty::Angle: key.value[0] = Number(*v, where + " value"); break;
      case ChannelProperty::Position:
      case ChannelProperty::Scale: {
        if (!v->is_array() || v->size() != 2) Fail(where + " value is not two numbers");
        // Position keys are distances and take the load scale like the bones' own positions; scale
        // keys are factors and keep their numbers.
        float s = ch.property == ChannelProperty::Position ? scale_ : 1;
        key.value[0] = Number((*v)[0], where + " value") * s;
        key.value[1] = Number((*v)[1], where + " value") * s;
        if (!std::isfinite(key.value[0]) || !std::isfinite(key.value[1])) Fail(where + " value is too far once scaled");
        break;
      }
      case ChannelProperty::Tint: {
        Color c = Tint(*v, where + " value");
        key.value[0] = c.r, key.value[1] = c.g, key.value[2] = c.b, key.value[3] = c.a;
        break;
      }
      case ChannelProperty::Attachment:
        // A null value is a real key here: it leaves the name unset, meaning the slot shows
        // nothing from this time on.
        if (!v->is_null()) key.attachment = Text(*v, where + " value");
        break;
      case ChannelProperty::None:
        if (ch.target == ChannelTarget::DrawOrder) {
          // The list must be as long as the slot list, and repeats are refused below, so each slot
          // appears exactly once. With three slots, a key listing only two of them fails here.
          if (!v->is_array() || v->size() != data.slots.size()) Fail(where + " value does not list every slot");
          std::vector<bool> seen(data.slots.size());
          for (const json& s : *v) {
            std::string n = Text(s, where + " slot");
            int i = data.FindSlot(n);
            if (i < 0) Fail(where + ": unknown slot " + n);
            if (seen[static_cast<std::size_t>(i)]) Fail(where + ": slot " + n + " appears twice");
            seen[static_cast<std::size_t>(i)] = true;
            key.drawOrder.push_back(i);
          }
        } else {
          std::string n = Text(*v, where + " value");
          key.event = data.FindEvent(n);
          if (key.event < 0) Fail(where + ": unknown event " + n);
          const EventData& e = data.events[static_cast<std::size_t>(key.event)];
          // Starts from the event's own values, then lets the key replace each one separately. An
          // event with int 5 and a key with only "float" 2 gives 5 and 2.
          key.intValue = e.intValue, key.floatValue = e.floatValue, key.stringValue = e.stringValue;
          if (const json* x = Member(k, "int")) key.intValue = Integer(*x, where + " int", INT32_MIN, INT32_MAX);
          key.floatValue = NumberOr(k, "float", key.floatValue, where);
          if (const json* x = Member(k, "string")) key.stringValue = Text(*x, where + " string");
        }
        break;
    }
    // Without a curve the key stays linear, the default in Key.
    if (const json* c = Member(k, "curve")) {
      if (c->is_string() && c->get<std::string>() == "linear") key.curve = CurveType::Linear;
      else if (c->is_string() && c->get<std::string>() == "stepped") key.curve = CurveType::Stepped;
      else if (c->is_array() && c->size() == 4) {
        key.curve = CurveType::Bezier;
        for (int i = 0; i < 4; ++i) key.bezier[i] = Number((*c)[static_cast<std::size_t>(i)], where + " curve");
        // With both x controls in 0..1 the curve's x never falls, which the halving in CurveShare
        // depends on. The y controls are free, so a curve may overshoot the next value and come
        // back.
        if (key.bezier[0] < 0 || key.bezier[0] > 1 || key.bezier[2] < 0 || key.bezier[2] > 1)
          Fail(where + " curve x is outside 0..1");
      } else {
        Fail(where + " curve is not linear, stepped or four numbers");
      }
    }
  }

  // Each channel picks a target first. Bone and slot channels also need a name and a property that
  // fits the target; draw-order and event channels keep index -1 and property None, which ReadKey
  // uses to tell them apart from the rest.
  void ReadClips(const json& root, SkeletonData& data) {
    const json& clips = Array(root, "clips", "", 4096);
    for (const json& c : clips) {
      std::string where = "clip " + std::to_string(data.clips.size());
      RequireObject(c, where);
      auto clip = std::make_shared<Clip>();
      clip->name = Name(c, "name", where);
      where = "clip " + clip->name;
      if (data.FindClip(clip->name)) Fail(where + " appears twice");
      const json& channels = Array(c, "channels", where + " ", 1u << 16);
      for (const json& chj : channels) {
        std::string at = where + " channel " + std::to_string(clip->channels.size());
        RequireObject(chj, at);
        Channel ch;
        std::string target = Name(chj, "target", at);
        if (target == "bone" || target == "slot") {
          ch.target = target == "bone" ? ChannelTarget::Bone : ChannelTarget::Slot;
          std::string n = Name(chj, "name", at);
          ch.index = target == "bone" ? data.FindBone(n) : data.FindSlot(n);
          if (ch.index < 0) Fail(at + ": unknown " + target + " " + n);
          std::string prop = Name(chj, "property", at);
          if (target == "bone" && prop == "angle") ch.property = ChannelProperty::Angle;
          else if (target == "bone" && prop == "position") ch.property = ChannelProperty::Position;
          else if (target == "bone" && prop == "scale") ch.property = ChannelProperty::Scale;
          else if (target == "slot" && prop == "attachment") ch.property = ChannelProperty::Attachment;
          else if (target == "slot" && prop == "tint") ch.property = ChannelProperty::Tint;
          else Fail(at + ": a " + target + " has no property " + prop);
        } else if (target == "drawOrder") {
          ch.target = ChannelTarget::DrawOrder;
        } else if (target == "events") {
          ch.target = ChannelTarget::Events;
        } else {
          Fail(at + ": unknown target " + target);
        }
        // The cap is what remains of the key budget shared by all channels of all clips, so keys_
        // can't pass kMaxKeys and the subtraction can't wrap.
        const json& keys = Array(chj, "keys", at + " ", SkeletonData::kMaxKeys - keys_);
        if (keys.empty()) Fail(at + " has no keys");
        keys_ += keys.size();
        // Sized up front, so the key before stays readable by index while the current one is
        // filled.
        ch.keys.resize(keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
          std::string kw = at + " key " + std::to_string(i);
          ReadKey(keys[i], ch, ch.keys[i], kw, data);
          if (i > 0) {
            float prev = ch.keys[i - 1].time, now = ch.keys[i].time;
            // Times must rise strictly, except in event channels, where several events may fire at
            // the same moment. Two event keys at 0.5 are accepted; two angle keys at 0.5 are
            // refused, because the interval between them would have no length.
            if (ch.target == ChannelTarget::Events ? now < prev : now <= prev) Fail(kw + " is not later than the key before");
          }
        }
        // Must wait until all keys are read, since the packed arrays are copies.
        ch.Pack();
        // The channel is not appended yet, so the current size is the index it is about to get.
        // Moving this below the push_back would be off by one.
        if (ch.target == ChannelTarget::Events) clip->eventChannels.push_back(static_cast<int>(clip->channels.size()));
        // Keys ascend in time, so the last one is the channel's latest. Channels ending at 0.8 and
        // 1.5 give the clip a duration of 1.5.
        clip->duration = std::max(clip->duration, ch.keys.back().time);
        clip->channels.push_back(std::move(ch));
      }
      data.clips.push_back(std::move(clip));
    }
  }

  float scale_;
  // A reference, not a copy: the atlas list must outlive the reader. Problem builds the reader and
  // uses it within a single expression.
  const std::vector<std::shared_ptr<Atlas>>& atlases_;
  // Running totals over the whole description, compared with the caps for vertices, keys and
  // attachments.
  std::size_t vertices_ = 0, keys_ = 0, attachments_ = 0;
};

// The shared path of checking and parsing: it answers the first problem, or nullopt on success.
// `out` may be null when only the answer matters, and it is written only after the whole
// description was read, so a failure leaves it untouched.
std::optional<std::string> Problem(std::string_view text, float scale, const std::vector<std::shared_ptr<Atlas>>& atlases,
                                   std::shared_ptr<SkeletonData>* out) {
  // Tested before parsing, so an oversized text costs no parsing work.
  if (text.size() > SkeletonData::kMaxDescriptionBytes)
    return "the description is larger than " + std::to_string(SkeletonData::kMaxDescriptionBytes) + " bytes";
  // Zero is refused as well, because WriteSkeletonDescription divides by the scale.
  if (!std::isfinite(scale) || scale <= 0) return std::string("the scale is not a positive number");
  OutsideJson read = ParseOutsideJson(text, "");
  switch (read.fault) {
    case OutsideJsonFault::None: break;
    case OutsideJsonFault::NotJson: return std::string("the description is not JSON");
    case OutsideJsonFault::TooDeep: return std::string("the description is nested too deep");
    case OutsideJsonFault::TooMany: return std::string("the description holds too many lists and objects");
  }
  try {
    auto data = Reader(scale, atlases).Read(read.value);
    if (out) *out = std::move(data);
  } catch (const Fault& f) {
    return f.what;
  }
  return std::nullopt;
}

// The form ReadKey accepts: a word for linear and stepped, a list of four numbers for a Bezier
// curve.
json Curve(const Key& k) {
  switch (k.curve) {
    case CurveType::Linear: return "linear";
    case CurveType::Stepped: return "stepped";
    case CurveType::Bezier: break;
  }
  return json::array({k.bezier[0], k.bezier[1], k.bezier[2], k.bezier[3]});
}

}  // namespace

// Reads the full description and throws the data away. With no atlases given, region names are not
// checked, and the scale is 1, so a text that passes can still fail in ParseSkeletonDescription
// with real atlases or a larger scale.
std::optional<std::string> CheckSkeletonDescription(std::string_view text) { return Problem(text, 1, {}, nullptr); }

// The data pointer is filled only when Problem reports nothing, so callers get complete data or
// nullptr, with one line in the log.
std::shared_ptr<SkeletonData> ParseSkeletonDescription(std::string_view text, std::string_view assetName, float scale,
                                                       const std::vector<std::shared_ptr<Atlas>>& atlases) {
  std::shared_ptr<SkeletonData> data;
  if (auto problem = Problem(text, scale, atlases, &data)) {
    Log::Error("[Skeleton] skeleton " + std::string(assetName) + ": " + *problem);
    return nullptr;
  }
  return data;
}

// Turns indices back into names and undoes the load scale on lengths and positions, so the text
// does not depend on the scale used at load. Atlas regions and page uvs are not written; only the
// region's name is, and the next load looks it up again. Indices in the data must be valid and
// plain meshes must have geometry.
std::string WriteSkeletonDescription(const SkeletonData& data) {
  const float s = data.scale;
  json root = {{"format", "vd-skeleton"}, {"version", 1}};
  if (!data.name.empty()) root["name"] = data.name;
  json bones = json::array();
  for (const auto& b : data.bones) {
    json j = {{"name", b.name}, {"length", b.length / s}, {"x", b.x / s}, {"y", b.y / s},
              {"angle", b.rotation}, {"scaleX", b.scaleX}, {"scaleY", b.scaleY}};
    // The root has parent -1 and gets no "parent" key, since the reader refuses any parent on the
    // first bone.
    if (b.parent >= 0) j["parent"] = data.bones[static_cast<std::size_t>(b.parent)].name;
    bones.push_back(std::move(j));
  }
  root["bones"] = std::move(bones);
  json slots = json::array();
  // Indexed by BlendMode, so the order must follow the enum, and a new mode needs its word here
  // and in ReadSlots.
  static const char* blends[] = {"normal", "additive", "multiply", "screen"};
  for (const auto& sl : data.slots) {
    json j = {{"name", sl.name}, {"bone", data.bones[static_cast<std::size_t>(sl.bone)].name},
              {"tint", TintText(sl.color)}, {"blend", blends[static_cast<int>(sl.blendMode)]}};
    // The name may have been changed after load. ReadSlots takes any text, but ReadSkins refuses
    // one that the default skin lacks, so a changed name must exist there for the result to be
    // readable.
    if (sl.attachmentName) j["attachment"] = *sl.attachmentName;
    slots.push_back(std::move(j));
  }
  root["slots"] = std::move(slots);
  json iks = json::array();
  for (const auto& k : data.ikConstraints) {
    json names = json::array();
    for (int b : k.bones) names.push_back(data.bones[static_cast<std::size_t>(b)].name);
    iks.push_back({{"name", k.name}, {"bones", names}, {"target", data.bones[static_cast<std::size_t>(k.target)].name},
                   {"mix", k.mix}, {"bend", k.bendDirection}});
  }
  root["ik"] = std::move(iks);
  json events = json::array();
  for (const auto& e : data.events)
    events.push_back({{"name", e.name}, {"int", e.intValue}, {"float", e.floatValue}, {"string", e.stringValue}});
  root["events"] = std::move(events);
  json skins = json::array();
  for (const auto& skin : data.skins) {
    json atts = json::object();
    for (const auto& [key, att] : skin->Attachments()) {
      json j;
      if (att->Type() == AttachmentType::Region) {
        const auto& r = static_cast<const RegionAttachment&>(*att);
        j = {{"type", "region"}, {"region", r.path}, {"x", r.x / s}, {"y", r.y / s}, {"angle", r.rotation},
             {"scaleX", r.scaleX}, {"scaleY", r.scaleY}, {"width", r.width / s}, {"height", r.height / s},
             {"tint", TintText(r.color)}};
      } else {
        const auto& m = static_cast<const MeshAttachment&>(*att);
        j = {{"region", m.path}, {"width", m.width / s}, {"height", m.height / s}, {"tint", TintText(m.color)}};
        if (att->Type() == AttachmentType::LinkedMesh) {
          // Only the link is written, not the shared geometry; the reader takes it from the parent
          // again.
          j["type"] = "linkedmesh";
          j["parent"] = m.parentName;
          j["skin"] = m.parentSkin;
        } else {
          j["type"] = "mesh";
          const MeshGeometry& g = *m.geometry;
          j["uvs"] = g.regionUVs;
          j["triangles"] = g.triangles;
          json verts = json::array();
          // Empty bones mark plain vertices, where every number is a coordinate and is divided by
          // the scale.
          if (g.bones.empty()) {
            for (float v : g.vertices) verts.push_back(v / s);
          } else {
            j["weighted"] = true;
            // Two cursors join the split lists again: b walks the counts and bone indices, v the
            // x, y, weight triples.
            std::size_t b = 0, v = 0;
            while (b < g.bones.size()) {
              int n = g.bones[b++];
              verts.push_back(n);
              // For bones 2, 0, 1 the loop runs twice, taking bone 0 with vertices[0..2] and bone
              // 1 with vertices[3..5]. Only x and y are divided by the scale; the weight goes out
              // unchanged.
              for (int k = 0; k < n; ++k, v += 3)
                verts.insert(verts.end(), {json(g.bones[b++]), json(g.vertices[v] / s), json(g.vertices[v + 1] / s), json(g.vertices[v + 2])});
            }
          }
          j["vertices"] = std::move(verts);
        }
      }
      // Indexing creates the slot's object the first time it is needed, so slots without
      // attachments in this skin don't appear.
      atts[data.slots[static_cast<std::size_t>(key.first)].name][key.second] = std::move(j);
    }
    skins.push_back({{"name", skin->Name()}, {"attachments", std::move(atts)}});
  }
  root["skins"] = std::move(skins);
  json clips = json::array();
  // Indexed by ChannelProperty in enum order. None has no word, and it isn't looked up: it belongs
  // to draw-order and event channels, which write no property.
  static const char* props[] = {"angle", "position", "scale", "attachment", "tint"};
  for (const auto& c : data.clips) {
    json channels = json::array();
    for (const auto& ch : c->channels) {
      json j;
      json keys = json::array();
      for (const auto& k : ch.keys) {
        json kj = {{"time", k.time}, {"curve", Curve(k)}};
        switch (ch.property) {
          case ChannelProperty::Angle: kj["value"] = k.value[0]; break;
          case ChannelProperty::Position: kj["value"] = {k.value[0] / s, k.value[1] / s}; break;
          case ChannelProperty::Scale: kj["value"] = {k.value[0], k.value[1]}; break;
          case ChannelProperty::Tint: kj["value"] = TintText({k.value[0], k.value[1], k.value[2], k.value[3]}); break;
          // The null keeps a key that hides the attachment distinct from a missing value, which
          // ReadKey refuses.
          case ChannelProperty::Attachment: kj["value"] = k.attachment ? json(*k.attachment) : json(nullptr); break;
          case ChannelProperty::None:
            if (ch.target == ChannelTarget::DrawOrder) {
              json order = json::array();
              for (int i : k.drawOrder) order.push_back(data.slots[static_cast<std::size_t>(i)].name);
              kj["value"] = std::move(order);
            } else {
              kj["value"] = data.events[static_cast<std::size_t>(k.event)].name;
              // All three values are written even when they equal the event's defaults, so the key
              // keeps its own values if the defaults are edited in the text later.
              kj["int"] = k.intValue;
              kj["float"] = k.floatValue;
              kj["string"] = k.stringValue;
            }
            break;
        }
        keys.push_back(std::move(kj));
      }
      switch (ch.target) {
        case ChannelTarget::Bone:
          j = {{"target", "bone"}, {"name", data.bones[static_cast<std::size_t>(ch.index)].name}, {"property", props[static_cast<int>(ch.property)]}};
          break;
        case ChannelTarget::Slot:
          j = {{"target", "slot"}, {"name", data.slots[static_cast<std::size_t>(ch.index)].name}, {"property", props[static_cast<int>(ch.property)]}};
          break;
        case ChannelTarget::DrawOrder: j = {{"target", "drawOrder"}}; break;
        case ChannelTarget::Events: j = {{"target", "events"}}; break;
      }
      j["keys"] = std::move(keys);
      channels.push_back(std::move(j));
    }
    clips.push_back({{"name", c->name}, {"channels", std::move(channels)}});
  }
  root["clips"] = std::move(clips);
  // Indents by one space per level, which keeps the text readable at little cost in size.
  return root.dump(1);
}

}  // namespace vd::skel

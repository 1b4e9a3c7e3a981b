/*
 * Sizes and places UI rectangles from the size wishes of their contents. Changes do not move
 * anything at once: they leave marks in one shared registry, and RunLayoutRebuilds, joined to the
 * frame loop's render phase, folds the marks into the topmost affected groups and rebuilds those.
 * A rebuild finishes the horizontal axis before the vertical one; on each axis sizes are gathered
 * from the children up and rectangles are then assigned from the parents down. Controllers whose
 * inputs changed without a mark are found by comparing hashes. Size watchers are told last, and
 * the registry has no locking, so calls belong on one thread.
 */
#include "platform/ui/layout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <typeinfo>

#include <nlohmann/json.hpp>

#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/ui/rect_transform.h"

namespace vd::ui {

namespace {

bool Finite(float v) { return std::isfinite(v); }
float OnAxis(Vector2 v, int axis) { return axis == 0 ? v.x : v.y; }
void SetAxis(Vector2& v, int axis, float value) { (axis == 0 ? v.x : v.y) = value; }

// The value as an int when it is a whole number within int's range (converting any other number
// would be undefined).
bool WholeNumber(const nlohmann::json& v, int& out) {
  // The unsigned test comes first because nlohmann's is_number_integer is also true for unsigned
  // values, and reading a huge one as int64_t would wrap to a wrong number.
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() > static_cast<uint64_t>(INT32_MAX)) return false;
    out = static_cast<int>(v.get<uint64_t>());
    return true;
  }
  if (v.is_number_integer()) {
    const int64_t i = v.get<int64_t>();
    if (i < INT32_MIN || i > INT32_MAX) return false;
    out = static_cast<int>(i);
    return true;
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // 3.0 is accepted as 3 and 3.5 is refused. The range is tested before the cast, and both int
    // limits are exact in a double.
    if (!std::isfinite(d) || d < INT32_MIN || d > INT32_MAX || d != std::trunc(d)) return false;
    out = static_cast<int>(d);
    return true;
  }
  return false;
}

// A whole-number field: anything else keeps the fallback, with one error line when it is there.
int IntField(const FieldReader& f, const Component& c, const char* key, int fallback) {
  if (!f.Has(key)) return fallback;
  int v = 0;
  if (WholeNumber(f.Raw(key), v)) return v;
  Log::Error(std::string("[Layout] ") + c.TypeName() + " on '" + c.objectName() + "': " + key + " is not a whole number; kept " +
             std::to_string(fallback));
  return fallback;
}

// An enum field held to [0, count): out of range keeps the fallback with one error line.
int EnumField(const FieldReader& f, const Component& c, const char* key, int fallback, int count) {
  if (!f.Has(key)) return fallback;
  int v = -1;
  if (!WholeNumber(f.Raw(key), v)) v = -1;
  // A value that is not a whole number has become -1 by now, so the same test refuses it and the
  // log shows -1.
  if (v < 0 || v >= count) {
    Log::Error(std::string("[Layout] ") + c.TypeName() + " on '" + c.objectName() + "': " + key + " " + std::to_string(v) +
               " is out of range; kept " + std::to_string(fallback));
    return fallback;
  }
  return v;
}

// Takes 64 bits so that a large number from the data is clamped before it is narrowed to int.
int HeldPadding(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, -LayoutPadding::kMaxPadding, LayoutPadding::kMaxPadding));
}

void BadNumber(const Component& c, const char* key) {
  Log::Error(std::string("[Layout] ") + c.TypeName() + " on '" + c.objectName() + "': " + key + " is not a finite number; kept");
}

// ------------------------------------------------------------------ the registry

// A rect marked for a rebuild, and when (on the registry's clock).
struct Mark {
  Ref<RectTransform> rect;
  uint64_t at = 0;
};

// Holds a plain pointer because it lives only through the folding step of a run, before the first
// rebuild could destroy anything.
struct Root {
  RectTransform* rect = nullptr;
  uint64_t markedAt = 0;  // the latest mark that folded into it
};

struct Registry {
  // May hold the same rectangle several times; MarkLayoutForRebuild merges a repeat just when it
  // directly follows.
  std::vector<Mark> pending;
  // Kept between runs so that a frame's run allocates nothing once they have grown.
  std::vector<Mark> work;
  std::vector<Root> roots;
  // Ticks on every mark and every rebuild: a subtree whose controllers were all rebuilt after its
  // latest mark, from the inputs they still have, is not rebuilt again.
  uint64_t clock = 0;
  std::deque<std::vector<LayoutController*>> lists;  // one per nesting of rebuilds (stays put as it grows)
  size_t depth = 0;
  std::vector<Ref<LayoutController>> controllers;  // enabled ones (and some that left: dropped when seen)
  // Set by the first run in a frame and cleared at the end of the frame; runs made outside a frame
  // ignore it.
  bool ranThisFrame = false;
  bool running = false;
  bool joined = false;
  struct SizeWatch {
    // 0 means the watch has ended and awaits removal. Live tokens start at 1 because the counter
    // is incremented before use.
    int token = 0;
    Ref<RectTransform> rect;
    Ref<Component> owner;
    std::function<void()> changed;
    Vector2 lastSize{};
    // Until this is true lastSize holds no measured size, so the first look records the size
    // without calling back.
    bool seen = false;
  };
  std::vector<SizeWatch> watches;
  int nextWatchToken = 0;
};

Registry& R() {
  static Registry r;
  return r;
}

// Adds the two frame handlers once. Every route that creates work calls it, so a mark or a watch
// is served even when no controller was ever enabled.
void JoinFrameLoop() {
  if (R().joined) return;
  R().joined = true;
  Engine::Get().AddPhaseHandler(Phase::Render, [] { RunLayoutRebuilds(); });
  Engine::Get().AddPhaseHandler(Phase::EndOfFrame, [] { R().ranThisFrame = false; });
}

// The result depends on the order of the values, so swapping two children counts as a change.
void Mix(uint64_t& h, uint64_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); }
void MixFloat(uint64_t& h, float f) {
  uint32_t bits = 0;
  static_assert(sizeof bits == sizeof f);
  // Hashes the bits rather than the value: a NaN equals itself this way and does not look like a
  // new input on every poll.
  std::memcpy(&bits, &f, sizeof bits);
  Mix(h, bits);
}

// What one object's own size values and kept size come from (groups aside: their own signature
// covers their children).
void MixObject(uint64_t& h, SceneObject* go) {
  // The instance id makes replacing a child by an identical one count as a change.
  Mix(h, static_cast<uint64_t>(go->GetInstanceID()));
  Mix(h, go->activeSelf() ? 1 : 2);
  RectTransform* rt = nullptr;
  for (const auto& owned : go->components())
    if (IsExactly<RectTransform>(owned.get()) && !owned->IsDestroyed()) {
      rt = static_cast<RectTransform*>(owned.get());
      break;
    }
  if (!rt) return;
  // Anchored position is left out, as no size is computed from it: moving a child by hand does not
  // by itself cause a rebuild through the poll. The pivot is included because PlaceChild uses it.
  MixFloat(h, rt->sizeDelta().x);
  MixFloat(h, rt->sizeDelta().y);
  MixFloat(h, rt->anchorMin().x);
  MixFloat(h, rt->anchorMax().x);
  MixFloat(h, rt->anchorMin().y);
  MixFloat(h, rt->anchorMax().y);
  MixFloat(h, rt->pivot().x);
  MixFloat(h, rt->pivot().y);
  for (const auto& owned : go->components()) {
    Component* c = owned.get();
    if (!c->isActiveAndEnabled() || IsExactly<RectTransform>(c)) continue;
    if (auto* e = ComponentAs<LayoutSizes>(c)) {
      Mix(h, e->ignoreLayout() ? 3 : 4);
      for (int a = 0; a < 2; ++a) {
        AxisSizes s = e->axis(a);
        MixFloat(h, s.min);
        MixFloat(h, s.preferred);
        MixFloat(h, s.flexible);
      }
    } else if (auto* t = ComponentAs<Text>(c)) {
      Mix(h, std::hash<std::string>{}(t->text()));
      Mix(h, static_cast<uint64_t>(t->fontSize()));
      Mix(h, t->wrap() ? 5 : 6);
    } else if (auto* i = ComponentAs<Image>(c)) {
      // The sprite is identified by its address. Asking for it can trigger the image's pending
      // path lookup.
      Mix(h, reinterpret_cast<uintptr_t>(i->sprite().get()));
    } else if (auto* g = ComponentAs<LayoutGroup>(c)) {
      // A nested group is represented by its totals, which is how a change deeper down reaches the
      // groups above without walking the whole subtree.
      MixFloat(h, g->totals(0).preferred);
      MixFloat(h, g->totals(1).preferred);
    }
  }
}

// Hashes what a controller's result depends on: its own size, its own object and, for a group, the
// direct children. The poll and Rebuild compare it with the hash stored after the last rebuild.
uint64_t InputsOf(LayoutController* c) {
  uint64_t h = 0;
  RectTransform* rt = c->sceneObject()->GetComponent<RectTransform>();
  if (rt) {
    Rect r = rt->ScreenRect();
    MixFloat(h, r.width);
    MixFloat(h, r.height);
  }
  MixObject(h, c->sceneObject());
  if (ComponentAs<LayoutGroup>(c))
    for (Transform* child : c->transform()->children()) MixObject(h, child->sceneObject());
  return h;
}

bool HasEnabledGroup(SceneObject* go) {
  for (const auto& c : go->components())
    if (auto* g = ComponentAs<LayoutGroup>(c.get()); g && g->isActiveAndEnabled()) return true;
  return false;
}

// Climbs while the next parent has a rectangle and an enabled group, since such a parent may have
// to resize in turn. A label in a vertical group inside a horizontal group on a plain panel yields
// the horizontal group. The first parent without a group ends the climb, even if there are more
// groups above it.
RectTransform* RebuildRoot(RectTransform* rect) {
  RectTransform* root = rect;
  for (Transform* t = rect->transform()->parent(); t; t = t->parent()) {
    SceneObject* go = t->sceneObject();
    auto* rt = go->GetComponent<RectTransform>();
    if (!rt || !HasEnabledGroup(go)) break;
    root = rt;
  }
  return root;
}

// Lists parents before their children, so Rebuild gets both of its orders by walking the list
// forwards or backwards. An inactive object cuts off its whole subtree.
void Collect(Transform* t, std::vector<LayoutController*>& out) {
  SceneObject* go = t->sceneObject();
  if (!go->activeInHierarchy()) return;
  // Fitters before groups on one object: a group places its children in the size the fitter gives.
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& owned : go->components()) {
      auto* c = ComponentAs<LayoutController>(owned.get());
      if (!c || !c->isActiveAndEnabled()) continue;
      const bool group = ComponentAs<LayoutGroup>(c) != nullptr;
      if (group == (pass == 1)) out.push_back(c);
    }
  for (Transform* child : t->children()) Collect(child, out);
}

// Rebuilds the subtree, unless `markedAt` is given and every controller in it was rebuilt after
// that mark from the inputs it still has (an immediate rebuild already served the mark).
void Rebuild(RectTransform* root, const uint64_t* markedAt = nullptr) {
  Registry& r = R();
  // Grows the list of lists for this nesting level; the deque keeps references held by outer
  // rebuilds valid.
  if (r.lists.size() <= r.depth) r.lists.resize(r.depth + 1);
  std::vector<LayoutController*>& list = r.lists[r.depth];
  list.clear();
  Collect(root->transform(), list);
  // Both halves are needed: a controller may have been rebuilt after the mark and then had an
  // input changed. A subtree without controllers also returns here.
  if (markedAt &&
      std::all_of(list.begin(), list.end(), [&](LayoutController* c) { return c->rebuiltAt > *markedAt && InputsOf(c) == c->lastInputs; }))
    return;
  // Stamped before the controllers run, so a mark made from inside them gets a later tick and is
  // not taken as served by this rebuild.
  const uint64_t now = ++r.clock;
  for (LayoutController* c : list) c->rebuiltAt = now;
  ++r.depth;  // a controller may rebuild another subtree from inside: it gets a list of its own
  // The horizontal axis is finished first because heights can depend on final widths, as with
  // wrapped text or the rows of a grid.
  for (int axis = 0; axis < 2; ++axis) {
    // Backwards, so the totals of nested groups are ready when their parent asks for them.
    for (size_t i = list.size(); i-- > 0;) list[i]->CalculateSizes(axis);
    // Forwards, so a group already has the size its parent gave it when it divides that size among
    // its children.
    for (size_t i = 0; i < list.size(); ++i) list[i]->Place(axis);
  }
  // Taken after both axes, because placing changes the very sizes that are hashed; an earlier hash
  // would make the next poll see a change.
  for (LayoutController* c : list) c->lastInputs = InputsOf(c);
  --r.depth;
}

// The value of the kind of provider `c` is, merged into `into` (largest wins).
void MergeProvider(AxisSizes& into, const AxisSizes& v) {
  // The three values are merged separately: {10, 50, 0} with {20, 30, 1} gives {20, 50, 1}. A
  // non-finite value is passed over.
  if (Finite(v.min)) into.min = std::max(into.min, v.min);
  if (Finite(v.preferred)) into.preferred = std::max(into.preferred, v.preferred);
  if (Finite(v.flexible)) into.flexible = std::max(into.flexible, v.flexible);
}

// Measures text by laying it out in an oversized box and finding how far the vertices reach. Only
// the preferred size is set; empty text or no installed layout leaves the defaults.
AxisSizes TextSizes(Text* text, RectTransform* rt, int axis) {
  AxisSizes s;
  const Text::Layout& layout = Text::InstalledLayout();
  if (!layout || text->text().empty()) return s;
  constexpr float kFar = 1e6f;
  TextSettings settings;
  settings.text = text->text();
  settings.fontSize = text->fontSize();
  settings.alignment = TextAnchor::UpperLeft;
  settings.lineSpacing = text->lineSpacing();
  settings.richText = text->supportRichText();
  settings.verticalOverflow = true;
  const float width = rt ? rt->rect().width : 0;
  // Wrapping applies to the height alone. By the vertical pass the width is settled; the
  // horizontal pass asks how wide the text would be unwrapped.
  settings.wrap = axis == 1 && text->wrap() && width > 0;
  // Puts the top left corner of the box at the origin, with y running down to negative values.
  settings.rect = Rect{0, -kFar, settings.wrap ? width : kFar, kFar};
  TextQuads quads = layout(settings);
  float extent = 0;
  // A lowest vertex at y -48 therefore means a height of 48.
  for (const UIVertex& v : quads.vertices) extent = std::max(extent, axis == 0 ? v.position.x : -v.position.y);
  s.preferred = extent;
  return s;
}

// Sprite pixels become canvas units: 64 pixels at 2 pixels per unit prefer 32.
AxisSizes ImageSizes(Image* image, int axis) {
  AxisSizes s;
  const auto& sprite = image->sprite();
  if (IsNone(sprite)) return s;
  const float ppu = image->pixelsPerUnit();
  if (!(ppu > 0)) return s;
  s.preferred = (axis == 0 ? sprite->rect().width : sprite->rect().height) / ppu;
  return s;
}

}  // namespace

// ------------------------------------------------------------------ sizes

AxisSizes LayoutSizesOf(RectTransform* rect, int axis) {
  // Gathers the wishes of one object's active components, largest first, then lets a size hint
  // override them. The result guarantees that the preferred size is at least the minimum.
  AxisSizes s;
  if (IsNone(rect)) return s;
  SceneObject* go = rect->sceneObject();
  LayoutSizes* element = nullptr;
  for (const auto& owned : go->components()) {
    Component* c = owned.get();
    if (!c->isActiveAndEnabled() || IsExactly<RectTransform>(c)) continue;
    if (auto* e = ComponentAs<LayoutSizes>(c)) {
      // With several active LayoutSizes on one object the first in component order counts.
      if (!element) element = e;
    } else if (auto* g = ComponentAs<LayoutGroup>(c)) {
      MergeProvider(s, g->totals(axis));
    } else if (auto* t = ComponentAs<Text>(c)) {
      MergeProvider(s, TextSizes(t, rect, axis));
    } else if (auto* i = ComponentAs<Image>(c)) {
      MergeProvider(s, ImageSizes(i, axis));
    }
  }
  if (element) {
    AxisSizes e = element->axis(axis);
    // A hint replaces the merged value even when it is smaller, and a negative one means not
    // given. Text that prefers 120 becomes 80 under a hint of 80 and stays 120 under -1.
    if (Finite(e.min) && e.min >= 0) s.min = e.min;
    if (Finite(e.preferred) && e.preferred >= 0) s.preferred = e.preferred;
    if (Finite(e.flexible) && e.flexible >= 0) s.flexible = e.flexible;
  }
  // A minimum of 100 with a preferred size of 80 gives 100 for both.
  s.preferred = std::max(s.preferred, s.min);
  return s;
}

float MinSize(RectTransform* rect, int axis) { return LayoutSizesOf(rect, axis).min; }
float PreferredSize(RectTransform* rect, int axis) { return LayoutSizesOf(rect, axis).preferred; }
float FlexibleSize(RectTransform* rect, int axis) { return LayoutSizesOf(rect, axis).flexible; }

// Changes one axis and leaves the anchors and the other axis alone.
void SetSizeWithCurrentAnchors(RectTransform* rect, int axis, float size) {
  if (IsNone(rect) || !Finite(size)) return;
  const Rect parent = rect->ParentScreenRect();
  const float stretch = OnAxis(rect->anchorMax(), axis) - OnAxis(rect->anchorMin(), axis);
  Vector2 delta = rect->sizeDelta();
  // The size delta is what remains after the anchors' share of the parent. With anchors 0.25 to
  // 0.75 in a parent 400 wide the share is 200, so a size of 120 needs a delta of -80.
  SetAxis(delta, axis, size - stretch * (axis == 0 ? parent.width : parent.height));
  rect->SetSizeDelta(delta);
}

// ------------------------------------------------------------------ size hints

void LayoutSizes::ReadFields(const FieldReader& f) {
  ignoreLayout_ = f.Bool("ignoreLayout", ignoreLayout_);
  const char* keys[3][2] = {{"minWidth", "minHeight"}, {"preferredWidth", "preferredHeight"}, {"flexibleWidth", "flexibleHeight"}};
  // Rows are minimum, preferred and flexible, columns are width and height, matching the key table
  // above; fields[k][a] writes straight into the members.
  float* fields[3] = {min_, preferred_, flexible_};
  for (int k = 0; k < 3; ++k)
    for (int a = 0; a < 2; ++a) {
      if (!f.Has(keys[k][a])) continue;
      const auto& raw = f.Raw(keys[k][a]);
      // A value that is present but not a number is passed over without a log line.
      if (!raw.is_number()) continue;
      const double v = raw.get<double>();
      // Checked as a double, since converting a number beyond float's range would be undefined.
      // Negative numbers are stored and later read as not given.
      if (std::isfinite(v) && std::fabs(v) <= std::numeric_limits<float>::max())
        fields[k][a] = static_cast<float>(v);
      else
        BadNumber(*this, keys[k][a]);
    }
}

void LayoutSizes::Set(float& field, float v) {
  // -1 is the mark for not given that LayoutSizesOf recognises, so a NaN or infinity clears the
  // hint.
  field = Finite(v) ? v : -1;
  if (auto* rt = sceneObject() ? sceneObject()->GetComponent<RectTransform>() : nullptr) MarkLayoutForRebuild(rt);
}

void LayoutSizes::SetIgnoreLayout(bool v) {
  ignoreLayout_ = v;
  if (auto* rt = sceneObject() ? sceneObject()->GetComponent<RectTransform>() : nullptr) MarkLayoutForRebuild(rt);
}

void LayoutSizes::OnEnable() { MarkLayoutForRebuild(RectTransform::Of(sceneObject())); }
void LayoutSizes::OnDisable() { MarkLayoutForRebuild(sceneObject()->GetComponent<RectTransform>()); }

// ------------------------------------------------------------------ controllers

void LayoutController::OnEnable() {
  // Called for its effect: it makes sure the object has a rectangle, which MarkDirty below looks
  // up but does not add.
  RectTransform::Of(sceneObject());
  JoinFrameLoop();
  // The entry of a disabled controller stays listed until the next run, so the flag stops a quick
  // disable and enable from listing it twice.
  if (!listedInRegistry) R().controllers.push_back(this);
  listedInRegistry = true;
  MarkDirty();
}

// The registry's run drops disabled controllers from its list (a search here would make
// disabling many of them quadratic).
void LayoutController::OnDisable() { MarkDirty(); }

void LayoutController::MarkDirty() {
  // No RectTransform is added here: this also runs while the object is being destroyed.
  if (RectTransform* rt = rect()) MarkLayoutForRebuild(rt);
}

RectTransform* LayoutController::rect() const { return sceneObject() ? sceneObject()->GetComponent<RectTransform>() : nullptr; }

void LayoutGroup::ReadFields(const FieldReader& f) {
  // A missing padding reads as null and keeps the current one silently; other data of the wrong
  // shape is logged. The four values must be stored as integers, so 4.0 is refused here although
  // the other whole-number fields accept it.
  const auto& p = f.Raw("padding");
  if (p.is_array() && p.size() == 4 && std::all_of(p.begin(), p.end(), [](const auto& v) { return v.is_number_integer(); }))
    SetPadding({HeldPadding(p[0].template get<int64_t>()), HeldPadding(p[1].template get<int64_t>()),
                HeldPadding(p[2].template get<int64_t>()), HeldPadding(p[3].template get<int64_t>())});
  else if (!p.is_null())
    Log::Error("[Layout] " + TypeName() + " on '" + objectName() + "': padding is not four whole numbers; kept");
  childAlignment_ = static_cast<TextAnchor>(EnumField(f, *this, "childAlignment", static_cast<int>(childAlignment_), 9));
}

void LayoutGroup::SetPadding(LayoutPadding p) {
  // Clamped again here because callers other than ReadFields come without limits; p is a copy, so
  // the caller's value is not touched.
  for (int* side : {&p.left, &p.right, &p.top, &p.bottom}) *side = HeldPadding(*side);
  padding_ = p;
  MarkDirty();
}

void LayoutGroup::SetChildAlignment(TextAnchor a) {
  const int v = static_cast<int>(a);
  // AlignmentOnAxis splits the number into three columns and three rows, so just 0 to 8 make
  // sense.
  if (v < 0 || v > 8) return;
  childAlignment_ = a;
  MarkDirty();
}

// Refills children_ in sibling order with the active children that have a rectangle and do not ask
// to be ignored. The pointers are plain, so the list is gathered anew for each sizes pass rather
// than trusted over time.
void LayoutGroup::GatherChildren() {
  children_.clear();
  for (Transform* t : transform()->children()) {
    SceneObject* go = t->sceneObject();
    if (!go->activeInHierarchy()) continue;
    // One pass over the components: the rectangle by its exact type, size hints by a cast.
    RectTransform* rt = nullptr;
    bool ignored = false;
    for (const auto& owned : go->components()) {
      Component* c = owned.get();
      if (IsExactly<RectTransform>(c)) {
        if (!rt && !c->IsDestroyed()) rt = static_cast<RectTransform*>(c);
      } else if (auto* e = ComponentAs<LayoutSizes>(c); e && e->isActiveAndEnabled() && e->ignoreLayout()) {
        ignored = true;
      }
    }
    if (rt && !ignored) children_.push_back(rt);
  }
}

float LayoutGroup::AlignmentOnAxis(int axis) const {
  // The nine anchors run row by row from the top left: value 5 is column 2 and row 1, giving 1.0
  // (right) horizontally and 0.5 (middle) vertically. The integer division must come before the
  // multiplication.
  const int a = static_cast<int>(childAlignment_);
  return axis == 0 ? (a % 3) * 0.5f : (a / 3) * 0.5f;
}

// pos is the distance from the parent's left or top edge. Both anchors go to that edge, so the
// size delta is the size itself. The other axis keeps its values, because each axis is placed in
// its own pass.
void LayoutGroup::PlaceChild(RectTransform* child, int axis, float pos, float size) {
  Vector2 lo = child->anchorMin(), hi = child->anchorMax(), delta = child->sizeDelta(), at = child->anchoredPosition();
  const float edge = axis == 0 ? 0.0f : 1.0f;
  SetAxis(lo, axis, edge);
  SetAxis(hi, axis, edge);
  SetAxis(delta, axis, size);
  const float pivot = OnAxis(child->pivot(), axis);
  // The anchored position refers to the pivot, and y grows upwards. With pos 10, size 40 and pivot
  // 0.5, x becomes 30 and y becomes -30; a pivot.y of 1 would give -10.
  SetAxis(at, axis, axis == 0 ? pos + size * pivot : -(pos + size * (1 - pivot)));
  child->SetAnchorMin(lo);
  child->SetAnchorMax(hi);
  child->SetSizeDelta(delta);
  child->SetAnchoredPosition(at);
}

// ------------------------------------------------------------------ linear layouts

void LinearLayout::ReadFields(const FieldReader& f) {
  LayoutGroup::ReadFields(f);
  float s = f.Float("spacing", spacing_);
  if (Finite(s))
    spacing_ = s;
  else
    BadNumber(*this, "spacing");
  control_[0] = f.Bool("childControlWidth", control_[0]);
  control_[1] = f.Bool("childControlHeight", control_[1]);
  expand_[0] = f.Bool("childForceExpandWidth", expand_[0]);
  expand_[1] = f.Bool("childForceExpandHeight", expand_[1]);
}

void LinearLayout::SetSpacing(float v) {
  // Unlike ReadFields, which keeps the old spacing, a non-finite argument resets it to 0.
  spacing_ = Finite(v) ? v : 0;
  MarkDirty();
}

void LinearLayout::SetFlag(bool& flag, bool v) {
  flag = v;
  MarkDirty();
}

AxisSizes LinearLayout::ChildSizes(RectTransform* child, int axis) const {
  AxisSizes s;
  if (control_[axis]) {
    s = LayoutSizesOf(child, axis);
  } else {
    // A child whose size is not controlled reports its present size as both minimum and preferred,
    // so its slot cannot be squeezed below it.
    const float size = axis == 0 ? child->rect().width : child->rect().height;
    s = {size, size, 0};
  }
  // Forced expansion gives the child at least one share of the spare room, even if it asked for
  // none.
  if (expand_[axis]) s.flexible = std::max(s.flexible, 1.0f);
  return s;
}

// Adds up the children along the main axis and takes the largest across it. Preferred widths 50
// and 70 with spacing 10 and padding 5 on both sides make 140 for a row; in a column the width
// would be 70 + 10 = 80.
void LinearLayout::CalculateSizes(int axis) {
  GatherChildren();
  const float pad = static_cast<float>(axis == 0 ? padding_.horizontal() : padding_.vertical());
  AxisSizes t;
  // Kept for Place on this axis: nothing between the two changes what the children need.
  std::vector<AxisSizes>& sizes = childSizes_[axis];
  sizes.clear();
  for (RectTransform* c : children_) {
    AxisSizes s = ChildSizes(c, axis);
    sizes.push_back(s);
    if (axis == mainAxis_) {
      t.min += s.min;
      t.preferred += s.preferred;
      t.flexible += s.flexible;
    } else {
      t.min = std::max(t.min, s.min);
      t.preferred = std::max(t.preferred, s.preferred);
      t.flexible = std::max(t.flexible, s.flexible);
    }
  }
  // Spacing lies between children, so there is one gap fewer than children, and none for a single
  // child.
  if (axis == mainAxis_ && children_.size() > 1) {
    const float between = spacing_ * static_cast<float>(children_.size() - 1);
    t.min += between;
    t.preferred += between;
  }
  totals_[axis] = {t.min + pad, std::max(t.min, t.preferred) + pad, t.flexible};
}

// Hands out the space inside the padding. Each child gets a slot; a controlled child fills it,
// another keeps its size and is aligned within it.
void LinearLayout::Place(int axis) {
  std::vector<AxisSizes>& sizes = childSizes_[axis];
  if (sizes.size() != children_.size() || children_.empty()) {  // placed without its sizes pass
    GatherChildren();
    sizes.clear();
    for (RectTransform* c : children_) sizes.push_back(ChildSizes(c, axis));
  }
  RectTransform* own = rect();
  if (!own) return;
  const Rect r = own->rect();
  const float start = static_cast<float>(axis == 0 ? padding_.left : padding_.top);
  const float inner = (axis == 0 ? r.width : r.height) - static_cast<float>(axis == 0 ? padding_.horizontal() : padding_.vertical());
  const float align = AlignmentOnAxis(axis);
  if (axis != mainAxis_) {
    for (size_t i = 0; i < children_.size(); ++i) {
      RectTransform* c = children_[i];
      const AxisSizes& s = sizes[i];
      // Across the main axis a flexible child fills the space, another takes its preferred size up
      // to that space, and neither goes below its minimum. For {50, 80, 0} a space of 200 gives 80
      // and a space of 40 gives 50, which overflows.
      const float size = control_[axis] ? std::max(s.min, std::min(inner, s.flexible > 0 ? inner : s.preferred))
                                        : (axis == 0 ? c->rect().width : c->rect().height);
      PlaceChild(c, axis, start + (inner - size) * align, size);
    }
    return;
  }
  float minSum = 0, prefSum = 0, flexSum = 0;
  for (const AxisSizes& s : sizes) {
    minSum += s.min;
    prefSum += s.preferred;
    flexSum += s.flexible;
  }
  const float between = children_.empty() ? 0 : spacing_ * static_cast<float>(children_.size() - 1);
  const float avail = inner - between;
  float t = 1, extra = 0;
  // When the preferred sizes do not fit, t moves all children the same fraction of the way from
  // minimum to preferred: 150 available, 100 minimum and 200 preferred give 0.5. Equal sums would
  // divide by zero, so t is then 0. Below the minimum sum the children keep their minimums and
  // overflow.
  if (avail < prefSum)
    t = prefSum > minSum ? std::clamp((avail - minSum) / (prefSum - minSum), 0.0f, 1.0f) : 0.0f;
  else
    extra = avail - prefSum;
  float pos = start;
  // Spare room shifts the whole run of children only when nobody takes it; with a flexible child
  // it goes into the slots instead.
  if (flexSum <= 0 && extra > 0) pos += extra * align;
  for (size_t i = 0; i < children_.size(); ++i) {
    RectTransform* c = children_[i];
    const AxisSizes& s = sizes[i];
    float slot = s.min + (s.preferred - s.min) * t;
    // Spare room is divided by weight: 60 units between weights 1 and 2 become 20 and 40.
    if (flexSum > 0) slot += extra * s.flexible / flexSum;
    if (control_[axis]) {
      PlaceChild(c, axis, pos, slot);
    } else {
      const float size = axis == 0 ? c->rect().width : c->rect().height;
      PlaceChild(c, axis, pos + (slot - size) * align, size);
    }
    // Advances by the slot rather than the child's size, so a child smaller than its slot does not
    // pull the next ones closer.
    pos += slot + spacing_;
  }
}

// ------------------------------------------------------------------ grid

void GridLayout::ReadFields(const FieldReader& f) {
  LayoutGroup::ReadFields(f);
  Vector2 cell = f.Vec2("cellSize", cellSize_);
  // The pair is taken or refused as a whole; one non-finite component keeps both old values.
  if (Finite(cell.x) && Finite(cell.y))
    cellSize_ = cell;
  else
    BadNumber(*this, "cellSize");
  Vector2 sp = f.Vec2("spacing", spacing_);
  if (Finite(sp.x) && Finite(sp.y))
    spacing_ = sp;
  else
    BadNumber(*this, "spacing");
  startCorner_ = static_cast<Corner>(EnumField(f, *this, "startCorner", static_cast<int>(startCorner_), 4));
  startAxis_ = static_cast<Axis>(EnumField(f, *this, "startAxis", static_cast<int>(startAxis_), 2));
  constraint_ = static_cast<Constraint>(EnumField(f, *this, "constraint", static_cast<int>(constraint_), 3));
  // At least 1, because the count is used as a divisor for the other axis.
  constraintCount_ = std::max(1, IntField(f, *this, "constraintCount", constraintCount_));
}

void GridLayout::SetCellSize(Vector2 v) {
  if (!Finite(v.x) || !Finite(v.y)) return;
  cellSize_ = v;
  MarkDirty();
}
void GridLayout::SetSpacing(Vector2 v) {
  if (!Finite(v.x) || !Finite(v.y)) return;
  spacing_ = v;
  MarkDirty();
}
void GridLayout::SetStartCorner(Corner c) {
  startCorner_ = c;
  MarkDirty();
}
void GridLayout::SetStartAxis(Axis a) {
  startAxis_ = a;
  MarkDirty();
}
void GridLayout::SetConstraint(Constraint c) {
  constraint_ = c;
  MarkDirty();
}
void GridLayout::SetConstraintCount(int n) {
  constraintCount_ = std::max(1, n);
  MarkDirty();
}

namespace {
// Rounds up without the usual a + b - 1, which could overflow for a large b: 7 over 3 is 2
// remainder 1, so 3.
int CeilDiv(int a, int b) { return b <= 0 ? a : a / b + (a % b != 0 ? 1 : 0); }

// How many cells of `cell` spaced by `spacing` fit in `space` (at least 1).
int CellsThatFit(float space, float cell, float spacing, int n) {
  // k cells need k * cell + (k - 1) * spacing, so one extra spacing is added before dividing by
  // the step. A space of 320 with cells of 100 and spacing 10 gives 330 / 110 = 3; the 0.001 keeps
  // rounding from turning that into 2.
  const float step = cell + spacing;
  // Cells that do not advance would fit without end, so the number of children is the answer.
  if (!(step > 0)) return std::max(1, n);
  const float fit = std::floor((space + spacing + 0.001f) / step);
  // Written as a negation so that a NaN also ends up as 1.
  if (!(fit >= 1)) return 1;
  // Compared as floats before the cast, because a very wide space could give a number beyond int's
  // range.
  return fit > static_cast<float>(std::max(1, n)) ? std::max(1, n) : static_cast<int>(fit);
}
}  // namespace

// Turns the constraint and the current rectangle into a grid. The start axis picks which count
// leads; the other is derived from it by rounding up, so there is a cell for each child. Seven
// children with three fixed columns, filled horizontally, take three rows.
void GridLayout::CellCounts(int& columns, int& rows) const {
  const int n = static_cast<int>(children_.size());
  columns = rows = 1;
  if (n == 0) return;
  RectTransform* own = rect();
  const Rect r = own ? own->rect() : Rect{};
  int cellsX, cellsY;
  if (constraint_ == Constraint::FixedColumnCount) {
    cellsX = constraintCount_;
    cellsY = CeilDiv(n, cellsX);
  } else if (constraint_ == Constraint::FixedRowCount) {
    cellsY = constraintCount_;
    cellsX = CeilDiv(n, cellsY);
  } else {
    cellsX = CellsThatFit(r.width - static_cast<float>(padding_.horizontal()), cellSize_.x, spacing_.x, n);
    cellsY = CellsThatFit(r.height - static_cast<float>(padding_.vertical()), cellSize_.y, spacing_.y, n);
  }
  if (startAxis_ == Axis::Horizontal) {
    columns = std::clamp(cellsX, 1, n);
    rows = std::clamp(CeilDiv(n, columns), 1, n);
  } else {
    rows = std::clamp(cellsY, 1, n);
    columns = std::clamp(CeilDiv(n, rows), 1, n);
  }
}

void GridLayout::CalculateSizes(int axis) {
  GatherChildren();
  const int n = static_cast<int>(children_.size());
  const float cell = OnAxis(cellSize_, axis), gap = OnAxis(spacing_, axis);
  // Three cells of 100 with a gap of 10 span 320. Zero cells need their own case, as the formula
  // would otherwise give minus one gap.
  auto span = [&](int count) { return count <= 0 ? 0.0f : cell * static_cast<float>(count) + gap * static_cast<float>(count - 1); };
  const float pad = static_cast<float>(axis == 0 ? padding_.horizontal() : padding_.vertical());
  int minCount = 0, prefCount = 0;
  if (axis == 0) {
    if (constraint_ == Constraint::FixedColumnCount) {
      minCount = prefCount = constraintCount_;
    } else if (constraint_ == Constraint::FixedRowCount) {
      minCount = prefCount = CeilDiv(n, constraintCount_);
    } else {
      minCount = n > 0 ? 1 : 0;
      // Without a fixed count the preferred shape is about square: 7 children prefer 3 columns,
      // while the minimum width is a single column.
      prefCount = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    }
  } else {
    if (constraint_ == Constraint::FixedColumnCount) {
      minCount = CeilDiv(n, constraintCount_);
    } else if (constraint_ == Constraint::FixedRowCount) {
      minCount = constraintCount_;
    } else {
      // The horizontal pass has already set this width, so the rows can be counted from the
      // columns that really fit.
      RectTransform* own = rect();
      const float width = own ? own->rect().width : 0;
      minCount = n > 0 ? CeilDiv(n, CellsThatFit(width - static_cast<float>(padding_.horizontal()), cellSize_.x, spacing_.x, n)) : 0;
    }
    prefCount = minCount;
  }
  totals_[axis] = {span(minCount) + pad, span(prefCount) + pad, 0};
}

// Gives each child the fixed cell size; the children's own size wishes play no part.
void GridLayout::Place(int axis) {
  GatherChildren();
  RectTransform* own = rect();
  if (!own || children_.empty()) return;
  int columns, rows;
  CellCounts(columns, rows);
  const Rect r = own->rect();
  const float cell = OnAxis(cellSize_, axis), gap = OnAxis(spacing_, axis);
  const int count = axis == 0 ? columns : rows;
  const float required = cell * static_cast<float>(count) + gap * static_cast<float>(count - 1);
  const float inner = (axis == 0 ? r.width : r.height) - static_cast<float>(axis == 0 ? padding_.horizontal() : padding_.vertical());
  // The block of cells is aligned as a whole; when it is larger than the space, the difference is
  // negative and it overflows according to the alignment.
  const float start = static_cast<float>(axis == 0 ? padding_.left : padding_.top) + (inner - required) * AlignmentOnAxis(axis);
  const int corner = static_cast<int>(startCorner_);
  // Corners 1 and 3 start at the right, 2 and 3 at the bottom.
  const bool reversed = axis == 0 ? (corner % 2) == 1 : (corner / 2) == 1;
  for (size_t i = 0; i < children_.size(); ++i) {
    const int idx = static_cast<int>(i);
    int x, y;
    // Child 4 in a grid with 3 columns lands at x 1, y 1 when rows are filled first; filling
    // columns first with 2 rows puts it at x 2, y 0.
    if (startAxis_ == Axis::Horizontal) {
      x = idx % columns;
      y = idx / columns;
    } else {
      x = idx / rows;
      y = idx % rows;
    }
    int at = axis == 0 ? x : y;
    // Mirrored over the full count, so an incomplete last row also begins at the chosen corner.
    if (reversed) at = count - 1 - at;
    PlaceChild(children_[i], axis, start + static_cast<float>(at) * (cell + gap), cell);
  }
}

// ------------------------------------------------------------------ fitter

void SizeToContent::ReadFields(const FieldReader& f) {
  fit_[0] = static_cast<Fit>(EnumField(f, *this, "horizontalFit", static_cast<int>(fit_[0]), 3));
  fit_[1] = static_cast<Fit>(EnumField(f, *this, "verticalFit", static_cast<int>(fit_[1]), 3));
}

void SizeToContent::SetHorizontalFit(Fit f) {
  fit_[0] = f;
  MarkDirty();
}
void SizeToContent::SetVerticalFit(Fit f) {
  fit_[1] = f;
  MarkDirty();
}

// Sizes the object from its own components. A group on the same object has its totals for this
// axis by now, and Collect's order makes this run before that group places its children.
void SizeToContent::Place(int axis) {
  if (fit_[axis] == Fit::Unconstrained) return;
  RectTransform* own = rect();
  if (!own) return;
  AxisSizes s = LayoutSizesOf(own, axis);
  SetSizeWithCurrentAnchors(own, axis, fit_[axis] == Fit::MinSize ? s.min : s.preferred);
}

// ------------------------------------------------------------------ mirroring

void MirrorLayout(RectTransform* rect, int axis, bool keepPositioning, bool recursive) {
  if (IsNone(rect) || (axis != 0 && axis != 1)) return;
  // Children are mirrored in full even when keepPositioning is set; that flag applies to the
  // outermost rectangle alone.
  if (recursive)
    for (Transform* child : rect->transform()->children())
      if (auto* rt = child->sceneObject()->GetComponent<RectTransform>()) MirrorLayout(rt, axis, false, true);
  Vector2 pivot = rect->pivot();
  SetAxis(pivot, axis, 1 - OnAxis(pivot, axis));
  rect->SetPivot(pivot);
  if (keepPositioning) return;
  Vector2 at = rect->anchoredPosition();
  // Together with the anchors below this reflects the rectangle about its parent's middle: a
  // position of 30 becomes -30, and anchors 0 to 0.25 become 0.75 to 1.
  SetAxis(at, axis, -OnAxis(at, axis));
  rect->SetAnchoredPosition(at);
  Vector2 lo = rect->anchorMin(), hi = rect->anchorMax();
  // Saved because the next line overwrites lo. The two ends trade places so that the lower anchor
  // stays the lower one.
  const float oldLo = OnAxis(lo, axis);
  SetAxis(lo, axis, 1 - OnAxis(hi, axis));
  SetAxis(hi, axis, 1 - oldLo);
  rect->SetAnchorMin(lo);
  rect->SetAnchorMax(hi);
}

// ------------------------------------------------------------------ registry

void MarkLayoutForRebuild(RectTransform* rect) {
  if (IsNone(rect)) return;
  JoinFrameLoop();
  // Repeats are kept and folded at the run, where the marks meet at their roots: a search here
  // would make marking many objects quadratic.
  Registry& r = R();
  auto& pending = r.pending;
  const uint64_t now = ++r.clock;
  // Checking just the last entry costs nothing and catches several setters called in a row on one
  // object. The newer tick must win, or a rebuild between the two marks would seem to have served
  // both.
  if (!pending.empty() && pending.back().rect.get() == rect) {
    pending.back().at = now;
    return;
  }
  pending.push_back({rect, now});
}

// Rebuilds this subtree at once, without climbing to the outer groups and without the check for
// finished work. Pending marks stay in place; the next run skips those this rebuild has already
// served.
void ForceRebuildLayoutImmediate(RectTransform* rect) {
  if (IsNone(rect)) return;
  Rebuild(rect);
}

namespace {

// Watches added by a callback are first seen in the next run; ended ones are erased afterwards, so
// the loop never walks a vector that a callback changed under it.
void NotifySizeChanges(Registry& r) {
  const size_t count = r.watches.size();
  for (size_t i = 0; i < count; ++i) {
    auto& w = r.watches[i];
    if (w.token == 0) continue;
    RectTransform* rt = w.rect.get();
    // A watch ends by itself when its rectangle or its owner is gone.
    if (!rt || !w.owner) {
      w.token = 0;
      continue;
    }
    const Rect box = rt->rect();
    const Vector2 size{box.width, box.height};
    // Compared with the size at the last notice, so several changes between two runs cause one
    // call, and a size that changed and came back causes none.
    if (w.seen && size == w.lastSize) continue;
    const bool first = !w.seen;
    w.seen = true;
    w.lastSize = size;
    if (first) continue;
    std::function<void()> call = w.changed;  // the callback may add watches and move the vector
    call();
  }
  std::erase_if(r.watches, [](const Registry::SizeWatch& w) { return w.token == 0; });
}

}  // namespace

// One run goes through a fixed order: poll the controllers, fold the marks into roots, rebuild the
// outermost roots, then notify the watchers.
void RunLayoutRebuilds() {
  Registry& r = R();
  Engine& engine = Engine::Get();
  // A controller that calls this from inside a rebuild gets no nested run, which would reuse the
  // work and roots lists still being walked.
  if (r.running) return;
  if (engine.inFrame()) {
    if (r.ranThisFrame) return;
    r.ranThisFrame = true;
  }
  r.running = true;
  // The poll: controllers whose inputs changed since their last rebuild mark themselves.
  std::erase_if(r.controllers, [](const Ref<LayoutController>& c) {
    if (c && c->isActiveAndEnabled()) return false;
    // Clearing the flag lets OnEnable list the controller again later.
    if (c) c->listedInRegistry = false;
    return true;
  });
  for (size_t i = 0; i < r.controllers.size(); ++i) {
    LayoutController* c = r.controllers[i].get();
    // Catches changes made without a mark, such as a new text or a resized parent.
    if (InputsOf(c) != c->lastInputs) MarkLayoutForRebuild(RectTransform::Of(c->sceneObject()));
  }
  std::vector<Mark>& work = r.work;
  work.clear();
  work.swap(r.pending);  // marks made from here on wait for the next run
  std::vector<Root>& roots = r.roots;
  roots.clear();
  for (const auto& mark : work) {
    RectTransform* rt = mark.rect.get();
    // Marks on destroyed or inactive objects are dropped; a controller marks itself again when it
    // is enabled.
    if (!rt || !rt->sceneObject()->activeInHierarchy()) continue;
    RectTransform* root = RebuildRoot(rt);
    auto it = std::find_if(roots.begin(), roots.end(), [&](const Root& o) { return o.rect == root; });
    if (it == roots.end())
      roots.push_back({root, mark.at});
    else
      it->markedAt = std::max(it->markedAt, mark.at);
  }
  // A root inside another root's subtree is rebuilt with it (its marks count for the outer one);
  // the roots are kept as handles in `work` so that one destroyed by an earlier rebuild is skipped.
  for (const Root& a : roots)
    for (Root& b : roots)
      if (a.rect != b.rect && a.rect->transform()->IsChildOf(b.rect->transform())) b.markedAt = std::max(b.markedAt, a.markedAt);
  work.clear();
  // One root can lie in another's subtree when an object without a group separates them.
  // Rebuilding the outer one covers both, so the inner one is left out.
  for (const Root& a : roots) {
    bool inside = false;
    for (const Root& b : roots)
      if (a.rect != b.rect && a.rect->transform()->IsChildOf(b.rect->transform())) inside = true;
    if (!inside) work.push_back({a.rect, a.markedAt});
  }
  for (const auto& mark : work)
    if (RectTransform* rt = mark.rect.get()) Rebuild(rt, &mark.at);
  work.clear();
  // Cleared before the watchers are told, which therefore see the finished sizes. Marks their
  // callbacks make go to the pending list.
  r.running = false;
  NotifySizeChanges(r);
}

// Returns a token for UnwatchRectSize, or 0 when an argument is missing. The owner is held as a
// handle, so the callback stops being called once the owner is gone.
int WatchRectSize(RectTransform* rect, Component* owner, std::function<void()> changed) {
  if (!rect || !owner || !changed) return 0;
  JoinFrameLoop();
  Registry& r = R();
  r.watches.push_back({++r.nextWatchToken, Ref<RectTransform>(rect), Ref<Component>(owner), std::move(changed)});
  return r.nextWatchToken;
}

void UnwatchRectSize(int token) {
  for (auto& w : R().watches)
    if (w.token == token) w.token = 0;  // erased after the current notices
}

void RegisterLayoutTypes() {
  ComponentTypes::Register<HorizontalLayout>("vd.UI.HorizontalLayout");
  ComponentTypes::Register<VerticalLayout>("vd.UI.VerticalLayout");
  ComponentTypes::Register<GridLayout>("vd.UI.GridLayout");
  ComponentTypes::Register<LayoutSizes>("vd.UI.LayoutSizes");
  ComponentTypes::Register<SizeToContent>("vd.UI.SizeToContent");
}

// Counts different live rectangles and drops marks of dead ones on the way. Repeats need not be
// neighbours in the list, so it is sorted before std::unique: marks A, B, A count as 2. A run may
// rebuild fewer, since marks can share a root.
size_t PendingLayoutRebuilds() {
  auto& pending = R().pending;
  std::erase_if(pending, [](const Mark& p) { return !p.rect; });
  std::vector<RectTransform*> distinct;
  for (const auto& p : pending) distinct.push_back(p.rect.get());
  std::sort(distinct.begin(), distinct.end());
  return static_cast<size_t>(std::unique(distinct.begin(), distinct.end()) - distinct.begin());
}

}  // namespace vd::ui

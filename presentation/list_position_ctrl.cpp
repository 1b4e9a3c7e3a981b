/*
 * Runs a scrolling list in which a few boxes are reused over a longer set of entries. The
 * controller's Start computes the geometry and links the boxes into a ring; a frame later each box
 * copies that geometry, takes its place and picks its first entry. Input handlers and unit moves
 * leave a remaining distance and a frame count, which Update spends by handing the boxes one
 * common delta per frame. A box that passes an end jumps to the other and derives its entry from
 * its ring neighbour. Boxes also maintain the controller's two hidden-box counters, by which
 * Update stops a Linear list.
 */
#include "presentation/list_position_ctrl.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"
#include "platform/ui/object_path.h"
#include "platform/ui/rect_transform.h"

namespace vd::ui {
namespace {

// Scales a position so that the cosine curve is 1 at the centre and falls to 0 at the bound.
constexpr float kHalfPi = 1.57079632679489661923f;

// Only logs. The default survives because the readers below assign a field after its checks have
// passed, not before.
void BadField(const Component& c, const char* type, std::string_view key, const char* why) {
  Log::Error(std::string("[") + type + "] '" + c.objectName() + "': \"" + std::string(key) + "\" " + why +
             ", the default is kept");
}

// A whole number field; anything else keeps the value with one line.
void ReadInt(const Component& c, const char* type, const FieldReader& f, std::string_view key, int& field, int lo = std::numeric_limits<int>::min(),
             int hi = std::numeric_limits<int>::max()) {
  if (!f.Has(key)) return;
  const nlohmann::json& v = f.Raw(key);
  // The range is tested in 64 bits before the narrowing cast. A value written as 35.0 is stored as
  // a float, so it is refused too.
  if (v.is_number_integer() && v.get<int64_t>() >= lo && v.get<int64_t>() <= hi) {
    field = static_cast<int>(v.get<int64_t>());
    return;
  }
  BadField(c, type, key, "is not a whole number in range");
}

void ReadFloat(const Component& c, const char* type, const FieldReader& f, std::string_view key, float& field) {
  if (!f.Has(key)) return;
  const nlohmann::json& v = f.Raw(key);
  // Tested as a double first: 1e39 is finite there but does not fit a float.
  if (v.is_number() && std::isfinite(v.get<double>()) && std::fabs(v.get<double>()) <= std::numeric_limits<float>::max()) {
    field = v.get<float>();
    return;
  }
  BadField(c, type, key, "is not a finite number");
}

void ReadBool(const Component& c, const char* type, const FieldReader& f, std::string_view key, bool& field) {
  if (!f.Has(key)) return;
  const nlohmann::json& v = f.Raw(key);
  if (v.is_boolean()) {
    field = v.get<bool>();
    return;
  }
  BadField(c, type, key, "is not true or false");
}

// The number is cast straight to E, so the enumerators must run from 0 to last without gaps.
// Adding an enumerator means raising last at the call.
template <class E>
void ReadEnum(const Component& c, const char* type, const FieldReader& f, std::string_view key, E& field, int last) {
  int v = static_cast<int>(field);
  if (!f.Has(key)) return;
  const nlohmann::json& raw = f.Raw(key);
  if (raw.is_number_integer() && raw.get<int64_t>() >= 0 && raw.get<int64_t>() <= last) {
    field = static_cast<E>(raw.get<int64_t>());
    return;
  }
  (void)v;
  BadField(c, type, key, "is not a known value");
}

void ReadPath(const Component& c, const char* type, const FieldReader& f, std::string_view key, std::string& path) {
  if (!f.Has(key)) return;
  const nlohmann::json& v = f.Raw(key);
  if (v.is_string()) {
    path = v.get<std::string>();
    return;
  }
  // A null is accepted silently as an unset reference, and path keeps its value.
  if (!v.is_null()) BadField(c, type, key, "is not a path");
}

void ReadPaths(const Component& c, const char* type, const FieldReader& f, std::string_view key, std::vector<std::string>& paths) {
  if (!f.Has(key)) return;
  const nlohmann::json& v = f.Raw(key);
  // All or nothing: one element that is not a string leaves the old list whole. An empty array
  // passes the test and clears the list.
  if (v.is_array() && std::all_of(v.begin(), v.end(), [](const nlohmann::json& e) { return e.is_string(); })) {
    paths.clear();
    for (const auto& e : v) paths.push_back(e.get<std::string>());
    return;
  }
  BadField(c, type, key, "is not an array of paths");
}

float Axis(Vector3 v, bool vertical) { return vertical ? v.y : v.x; }
float Axis(Vector2 v, bool vertical) { return vertical ? v.y : v.x; }

}  // namespace

// ---------------------------------------------------------------- ListBank

void ListBank::ReadFields(const FieldReader& f) {
  if (!f.Has("contents")) return;
  const nlohmann::json& v = f.Raw("contents");
  // The whole array is checked before contents is touched, so a bad element cannot leave a
  // half-read bank. The size cap also keeps the int cast in GetListLength in range. An empty array
  // is valid and gives a bank without entries.
  const bool whole = v.is_array() && v.size() <= static_cast<std::size_t>(kMaxEntries) &&
                     std::all_of(v.begin(), v.end(), [](const nlohmann::json& e) {
                       return e.is_number_integer() && e.get<int64_t>() >= std::numeric_limits<int>::min() &&
                              e.get<int64_t>() <= std::numeric_limits<int>::max();
                     });
  if (!whole) {
    BadField(*this, "ListBank", "contents", "is not an array of whole numbers");
    return;
  }
  contents.clear();
  for (const auto& e : v) contents.push_back(static_cast<int>(e.get<int64_t>()));
}

std::string ListBank::GetListContent(int index) const {
  if (index < 0 || index >= GetListLength()) return {};
  return std::to_string(contents[static_cast<std::size_t>(index)]);
}

// Boxes are not told of the change: each keeps its text until it next takes an entry, and only
// then reads the new contents.
void ListBank::InitCellCount(int count) {
  if (count > kMaxEntries) {
    Log::Error("[ListBank] '" + objectName() + "': " + std::to_string(count) + " entries asked, " +
               std::to_string(kMaxEntries) + " made");
    count = kMaxEntries;
  }
  contents.clear();
  for (int i = 1; i <= count; ++i) contents.push_back(i);
}

// ---------------------------------------------------------------- ListBox

void ListBox::ReadFields(const FieldReader& f) { ReadPath(*this, "ListBox", f, "content", contentPath_); }

void ListBox::Start() {
  // A reference set by script before Start wins over the path from the scene.
  if (!content && !contentPath_.empty()) content = ResolveComponent<Text>(transform(), contentPath_);
  // The controller starts in the same frame: the box waits a frame for it.
  StartCoroutine(StartNextFrame(Ref<ListBox>(this)));
}

// Static and given a Ref instead of using this, because the box may be destroyed during the
// waiting frame; the Ref is tested after the yield.
Routine ListBox::StartNextFrame(Ref<ListBox> self) {
  co_yield nullptr;
  if (self) self->Initialise();
}

// Direction and list type are read from the controller on each call, unlike the geometry, which
// Initialise copies once. Without a controller the answers match its defaults, vertical and
// circular.
bool ListBox::Vertical() const { return !_positionCtrl || _positionCtrl->direction == ListPositionCtrl::Direction::Vertical; }
bool ListBox::Linear() const { return _positionCtrl && _positionCtrl->listType == ListPositionCtrl::ListType::Linear; }
int ListBox::Length() const { return _listBank ? _listBank->GetListLength() : 0; }

// Runs once, a frame after Start. Each early return leaves initialised_ false, which makes
// UpdatePosition ignore the box. The bounds and unit are copies, so later changes to the
// controller's values do not reach a box that is already set up.
void ListBox::Initialise() {
  ListPositionCtrl* ctrl = nullptr;
  // The nearest controller above wins; one on the box's own object is used only when no ancestor
  // has one.
  for (Transform* t = transform()->parent(); t && !ctrl; t = t->parent()) ctrl = t->sceneObject()->GetComponent<ListPositionCtrl>();
  if (!ctrl) ctrl = GetComponent<ListPositionCtrl>();
  if (!ctrl) {
    Log::Error("[ListBox] '" + objectName() + "': no vd.UI.ListPositionCtrl above it; the box stays still");
    return;
  }
  // Must be set before the first use of Vertical() or Linear() below, which look through it.
  _positionCtrl = ctrl;
  if (!ctrl->ready()) return;  // the controller has said why
  // The controller gives an id and neighbours only to the boxes it lists; without them neither the
  // place nor the entry could be worked out.
  if (std::find(ctrl->listBoxes.begin(), ctrl->listBoxes.end(), Ref<ListBox>(this)) == ctrl->listBoxes.end()) {
    Log::Error("[ListBox] '" + objectName() + "': not one of its controller's boxes; the box stays still");
    return;
  }
  _listBank = ctrl->listBank;
  _maxCurvePos = ctrl->canvasMaxPos_L * ctrl->listCurvature;
  _unitPos = ctrl->unitPos_L;
  _lowerBoundPos = ctrl->lowerBoundPos_L;
  _upperBoundPos = ctrl->upperBoundPos_L;
  // A box changes side 0.3 of a unit before the bound. With a unit of 150 and bounds of ±450 that
  // is at ±405, while the outermost of five boxes rests at ±300.
  _changeSideLowerBoundPos = _lowerBoundPos + _unitPos * 0.3f;
  _changeSideUpperBoundPos = _upperBoundPos - _unitPos * 0.3f;
  _cosValueAdjust = ctrl->positionAdjust;
  // Taken before the first UpdateScale, which multiplies this value afresh each time; reading the
  // scale later would make the enlargement compound.
  _initialLocalScale = transform()->localScale();
  initialised_ = true;

  const int n = static_cast<int>(ctrl->listBoxes.size());
  Vector3 p;
  if (Vertical())
    p = {0, _unitPos.y * static_cast<float>(n / 2 - listBoxID), 0};
  else
    p = {_unitPos.x * static_cast<float>(listBoxID - n / 2), 0, 0};
  if (n % 2 == 0) {
    if (Vertical())
      p.y -= _unitPos.y / 2;
    else
      p.x -= _unitPos.x / 2;
  }
  // UpdateXPosition writes the cross-axis part of p, so it has to come before SetPlace.
  UpdateXPosition(p);
  SetPlace(p);
  UpdateScale(p);

  InitialiseContent();

  if (auto* button = GetComponent<Button>()) {
    Ref<ListBox> self(this);
    // The entry is read at click time, so the listener reports what the box holds then, not what
    // it held at setup. The local shared_ptr keeps the event alive if a listener destroys the
    // controller during Invoke.
    button->onClick().AddListener([self] {
      if (self && self->_positionCtrl) {
        std::shared_ptr<ListBoxClickEvent> e = self->_positionCtrl->onBoxClick;
        e->Invoke(self->_contentID);
      }
    });
  }
}

// Gives the box the entry that lies as far from centeredContentID as the box lies from the middle
// one. With five boxes, eight entries and entry 0 centred, boxes 0 to 4 get -2, -1, 0, 1, 2. A
// Linear list hides the first two and counts them as upper; the ids still wrap to 6 and 7, so
// neighbours can count on from them.
void ListBox::InitialiseContent() {
  ListPositionCtrl* ctrl = _positionCtrl.get();
  const int n = static_cast<int>(ctrl->listBoxes.size());
  // Entries far from the centre could overflow: counted in 64 bits and kept in range.
  int64_t id = int64_t{ctrl->centeredContentID} + listBoxID - n / 2;
  const int length = Length();
  if (Linear()) {
    if (id < 0) {
      sceneObject()->SetActive(false);
      ++ctrl->numOfUpperDisabledBoxes;
    } else if (id >= length) {
      sceneObject()->SetActive(false);
      ++ctrl->numOfLowerDisabledBoxes;
    }
  }
  // Returns before the modulo, which is undefined for a length of 0. The unwrapped id is kept and
  // no text is set.
  if (length <= 0) {
    _contentID = static_cast<int>(std::clamp<int64_t>(id, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    return;
  }
  // The remainder keeps the sign of id: -2 % 8 is -2, and adding 8 gives 6.
  id %= length;
  if (id < 0) id += length;
  _contentID = static_cast<int>(id);
  UpdateDisplayContent();
}

void ListBox::UpdateDisplayContent() {
  if (content && _listBank) content->SetText(_listBank->GetListContent(_contentID));
  if (delegateFunction) {
    // Called through a copy, so the callback may replace or clear delegateFunction without
    // destroying the function that is running.
    std::function<void()> f = delegateFunction;
    f();
  }
}

// Sets the coordinate across the axis from the one along it. With the default positionAdjust of
// -0.7 and _maxCurvePos.x at 120, a vertical list puts the centre at 120 × 0.3 = 36 and the bound
// at 120 × -0.7 = -84. A zero bound counts as the centre, which avoids the division.
void ListBox::UpdateXPosition(Vector3& p) const {
  if (Vertical()) {
    const float bound = _upperBoundPos.y;
    p.x = _maxCurvePos.x * (_cosValueAdjust + std::cos(bound != 0 ? p.y / bound * kHalfPi : 0));
  } else {
    const float bound = _upperBoundPos.x;
    p.y = _maxCurvePos.y * (_cosValueAdjust + std::cos(bound != 0 ? p.x / bound * kHalfPi : 0));
  }
}

void ListBox::UpdateScale(const Vector3& p) {
  const float bound = Axis(_upperBoundPos, Vertical());
  // 1 at the centre, falling evenly to 0 at the bound; the clamp keeps a box beyond the bound from
  // shrinking below its initial scale. With a ratio of 0.32 the factor is 1.32 at the centre and
  // 1.16 halfway.
  const float t = bound != 0 ? std::clamp(1 - std::fabs(Axis(p, Vertical())) / bound, 0.0f, 1.0f) : 1.0f;
  const float ratio = _positionCtrl ? _positionCtrl->centerBoxScaleRatio : 0;
  transform()->SetLocalScale(_initialLocalScale * (1 + ratio * t));
  if (localScaleCallback) {
    std::function<void(int)> f = localScaleCallback;
    f(_contentID);
  }
}

void ListBox::SetPlace(Vector3 p) {
  transform()->SetLocalPosition(p);
  if (auto* rt = GetComponent<RectTransform>()) rt->SetAnchoredPosition({p.x, p.y});
}

// A wrap shifts the box by upper bound minus lower bound minus one unit, which equals the number
// of boxes times the unit, so the spacing survives. With five boxes, a unit of 150 and bounds of
// ±450, a box at -410 lands at -410 + 450 + 300 = 340, which is 750 higher. One call wraps at most
// once.
void ListBox::UpdatePosition(Vector3 delta) {
  if (!initialised_) return;
  Vector3 p = transform()->localPosition();
  const bool vertical = Vertical();
  if (vertical) {
    p.y += delta.y;
    if (p.y < _changeSideLowerBoundPos.y) {
      p.y = p.y - _lowerBoundPos.y + (_upperBoundPos.y - _unitPos.y);
      // Placed before the entry is taken, so that a delegateFunction called from there already
      // finds the box at its new end.
      SetPlace(p);
      TakeEntryBefore();
    } else if (p.y > _changeSideUpperBoundPos.y) {
      p.y = p.y - _upperBoundPos.y + (_lowerBoundPos.y + _unitPos.y);
      SetPlace(p);
      TakeEntryAfter();
    }
  } else {
    p.x += delta.x;
    if (p.x < _changeSideLowerBoundPos.x) {
      p.x = p.x - _lowerBoundPos.x + (_upperBoundPos.x - _unitPos.x);
      SetPlace(p);
      TakeEntryAfter();
    } else if (p.x > _changeSideUpperBoundPos.x) {
      p.x = p.x - _upperBoundPos.x + (_lowerBoundPos.x + _unitPos.x);
      SetPlace(p);
      TakeEntryBefore();
    }
  }
  // Done after any wrap, so the curve follows the final position and localScaleCallback receives
  // the new entry.
  UpdateXPosition(p);
  SetPlace(p);
  UpdateScale(p);
}

// The box now stands at the upper (left) end: the entry before its neighbour there.
void ListBox::TakeEntryBefore() {
  const int length = Length();
  // The ring makes next the box that stood at this end until now: when the last box wraps, its
  // next is box 0.
  ListBox* next = nextListBox.get();
  if (length <= 0 || !next) return;
  int entry = next->_contentID - 1;
  // Stepping back from entry 0 wraps to the last one. The upper test covers a bank that has become
  // shorter since the neighbour took its entry.
  if (entry < 0 || entry >= length) entry = length - 1;
  _contentID = entry;
  if (Linear() && _positionCtrl) {
    ListPositionCtrl& ctrl = *_positionCtrl;
    const bool wasHidden = !sceneObject()->activeSelf();
    // Reaching the last entry here means the start of the list was passed. The neighbour's state
    // carries this on: beyond a hidden box with entry 7 comes 6, which only the neighbour marks as
    // outside the list.
    if (entry == length - 1 || !next->sceneObject()->activeSelf()) {
      sceneObject()->SetActive(false);
      ++ctrl.numOfUpperDisabledBoxes;
      // A box that was hidden came from the lower end, so it leaves that count whether it is now
      // hidden or shown. Update relies on both counters matching the hidden boxes on each side.
      if (wasHidden) --ctrl.numOfLowerDisabledBoxes;
    } else if (wasHidden) {
      sceneObject()->SetActive(true);
      --ctrl.numOfLowerDisabledBoxes;
    }
  }
  UpdateDisplayContent();
}

// The box now stands at the lower (right) end: the entry after its neighbour there.
void ListBox::TakeEntryAfter() {
  const int length = Length();
  ListBox* last = lastListBox.get();
  if (length <= 0 || !last) return;
  int entry = last->_contentID + 1;
  if (entry >= length || entry < 0) entry = 0;
  _contentID = entry;
  if (Linear() && _positionCtrl) {
    ListPositionCtrl& ctrl = *_positionCtrl;
    const bool wasHidden = !sceneObject()->activeSelf();
    if (entry == 0 || !last->sceneObject()->activeSelf()) {
      sceneObject()->SetActive(false);
      ++ctrl.numOfLowerDisabledBoxes;
      if (wasHidden) --ctrl.numOfUpperDisabledBoxes;
    } else if (wasHidden) {
      sceneObject()->SetActive(true);
      --ctrl.numOfUpperDisabledBoxes;
    }
  }
  UpdateDisplayContent();
}

void ListBox::ShowBoxInfo() const {
  // Read from the bank now, so it can differ from the text on display if the bank has changed
  // since.
  const std::string text = _listBank ? _listBank->GetListContent(_contentID) : std::string();
  Log::Info("Box ID: " + std::to_string(listBoxID) + ", Content ID: " + std::to_string(_contentID) + ", Content: " + text);
}

// ---------------------------------------------------------------- ListPositionCtrl

void ListPositionCtrl::ReadFields(const FieldReader& f) {
  // The last argument of each ReadEnum call is the highest enumerator and has to follow the enum
  // declarations. Paths are only stored here; Start resolves them.
  const char* t = "ListPositionCtrl";
  ReadEnum(*this, t, f, "listType", listType, 1);
  ReadEnum(*this, t, f, "controlMode", controlMode, 2);
  ReadBool(*this, t, f, "alignMiddle", alignMiddle);
  ReadEnum(*this, t, f, "direction", direction, 1);
  ReadPath(*this, t, f, "listBank", bankPath_);
  ReadInt(*this, t, f, "centeredContentID", centeredContentID);
  ReadPaths(*this, t, f, "listBoxes", boxPaths_);
  onBoxClick->ReadPersistent(f.Raw("onBoxClick"), this);
  ReadPaths(*this, t, f, "controlButtons", buttonPaths_);
  ReadFloat(*this, t, f, "boxGapFactor", boxGapFactor);
  ReadInt(*this, t, f, "boxSlidingFrames", boxSlidingFrames, 0);
  ReadFloat(*this, t, f, "boxSlidingSpeedFactor", boxSlidingSpeedFactor);
  ReadFloat(*this, t, f, "listCurvature", listCurvature);
  ReadFloat(*this, t, f, "positionAdjust", positionAdjust);
  ReadFloat(*this, t, f, "centerBoxScaleRatio", centerBoxScaleRatio);
}

void ListPositionCtrl::Start() {
  // Paths may name objects built after this component: resolved now.
  if (!listBank && !bankPath_.empty()) listBank = ResolveComponent<BaseListBank>(transform(), bankPath_);
  if (listBoxes.empty())
    for (const std::string& p : boxPaths_) {
      ListBox* box = ResolveComponent<ListBox>(transform(), p);
      // A box that is not found is left out and the rest close up, so ids follow the boxes found
      // and not the positions in boxPaths_.
      if (!box) Log::Error("[ListPositionCtrl] '" + objectName() + "': no vd.UI.ListBox at \"" + p + "\"");
      else listBoxes.emplace_back(box);
    }
  if (controlButtons.empty())
    for (const std::string& p : buttonPaths_)
      if (Button* b = ResolveComponent<Button>(transform(), p)) controlButtons.emplace_back(b);

  // Boxes that are gone leave the list before anything counts them.
  std::erase_if(listBoxes, [](const Ref<ListBox>& b) { return !b; });

  _parentCanvas = sceneObject()->GetComponentInParent<Canvas>();
  Rect rect;
  if (Canvas* canvas = _parentCanvas.get()) {
    if (canvas->isRootCanvas()) rect = canvas->CanvasRect();
    else if (auto* rt = canvas->GetComponent<RectTransform>()) rect = rt->ScreenRect();
  }
  // The size and gap tests below are written as !(x > 0), so that NaN fails them as well.
  ready_ = false;
  if (!_parentCanvas) {
    Log::Error("[ListPositionCtrl] '" + objectName() + "': no canvas on the object or above; the list stays still");
  } else if (!(rect.width > 0 && rect.height > 0)) {
    Log::Error("[ListPositionCtrl] '" + objectName() + "': the canvas has no size; the list stays still");
  } else if (!(boxGapFactor > 0)) {
    Log::Error("[ListPositionCtrl] '" + objectName() + "': boxGapFactor " + std::to_string(boxGapFactor) +
               " is not above 0; the list stays still");
  } else {
    ready_ = true;
  }
  // Not a reason to stay still: without a bank the length counts as 0 and the boxes move without
  // entries.
  if (!listBank) Log::Error("[ListPositionCtrl] '" + objectName() + "': no list bank; the boxes show no entries");

  if (ready_) {
    // For a canvas of 800 × 600, a gap factor of 2 and five boxes: half size 400 × 300, unit 200 ×
    // 150, vertical bounds ±450.
    canvasMaxPos_L = {rect.width / 2, rect.height / 2};
    unitPos_L = canvasMaxPos_L / boxGapFactor;
    const int n = static_cast<int>(listBoxes.size());
    lowerBoundPos_L = unitPos_L * static_cast<float>(-(n / 2) - 1);
    upperBoundPos_L = unitPos_L * static_cast<float>(n / 2 + 1);
    // With four boxes the vertical bounds go from ±450 to ±375, so that upper minus lower minus
    // one unit is still four units.
    if (n % 2 == 0) {
      lowerBoundPos_L = lowerBoundPos_L + unitPos_L / 2;
      upperBoundPos_L = upperBoundPos_L - unitPos_L / 2;
    }
  }

  if (controlMode != ControlMode::Button)
    for (const Ref<Button>& b : controlButtons)
      if (b) b->sceneObject()->SetActive(false);

  const int n = static_cast<int>(listBoxes.size());
  for (int i = 0; i < n; ++i) {
    ListBox& box = *listBoxes[static_cast<std::size_t>(i)];
    box.listBoxID = i;
    // Adding n keeps the dividend from going negative: for i = 0 and n = 5 the result is 4. A
    // single box is its own neighbour on both sides.
    box.lastListBox = listBoxes[static_cast<std::size_t>((i + n - 1) % n)];
    box.nextListBox = listBoxes[static_cast<std::size_t>((i + 1) % n)];
  }
  // The number of boxes on one side of the middle one, 2 of 5. When that many are hidden on a
  // side, the list has reached its end there.
  _maxNumOfDisabledBoxes = n / 2;
}

float ListPositionCtrl::ScaleFactor() const {
  // A nested canvas draws at its root's scale.
  const float s = _parentCanvas ? _parentCanvas->pixelScale() : 1.0f;
  // Callers divide by the result, so an unusable scale becomes 1.
  return s > 0 && std::isfinite(s) ? s : 1.0f;
}

Vector3 ListPositionCtrl::InputPosition(const PointerEventData& data) const {
  const float s = ScaleFactor();
  return {data.position.x / s, data.position.y / s, 0};
}

void ListPositionCtrl::OnBeginDrag(PointerEventData& data) {
  if (controlMode != ControlMode::Drag || !ready_) return;
  _numOfInputFrames = 0;
  _startInputPos_L = InputPosition(data);
  _curFrameInputPos_L = _startInputPos_L;
  // Touching the list stops a slide that is still running.
  _slidingFramesLeft = 0;
}

void ListPositionCtrl::OnDrag(PointerEventData& data) {
  if (controlMode != ControlMode::Drag || !ready_) return;
  ++_numOfInputFrames;
  const float s = ScaleFactor();
  _curFrameInputPos_L = InputPosition(data);
  _deltaInputPos_L = {data.delta.x / s, data.delta.y / s, 0};
  _slidingDistanceLeft = _deltaInputPos_L;
  // One frame makes the next Update apply the whole delta at once, so the boxes follow the pointer
  // without easing. The delta is also kept for OnEndDrag, which slides on from it.
  _slidingFramesLeft = 1;
}

void ListPositionCtrl::OnEndDrag(PointerEventData& data) {
  if (controlMode != ControlMode::Drag || !ready_) return;
  _endInputPos_L = InputPosition(data);
  const bool vertical = direction == Direction::Vertical;
  const float travel = std::fabs(Axis(_endInputPos_L - _startInputPos_L, vertical));
  // With a half height of 300, a vertical drag must travel more than 200 to be fast. The
  // multiplication by a float comes first, so 2 / 3 is not an integer division.
  const bool fast = _numOfInputFrames < kFastDragEvents && travel > Axis(canvasMaxPos_L, vertical) * 2 / 3;
  _slidingDistanceLeft = fast ? _deltaInputPos_L * 5 : _deltaInputPos_L;
  if (alignMiddle) {
    // With 35 frames the slide takes 17 when fast and 8 otherwise. Update starts the centring
    // slide once they have run out.
    _slidingFramesLeft = fast ? boxSlidingFrames >> 1 : boxSlidingFrames >> 2;
    _needToAlignToCenter = true;
  } else {
    // Doubled in 64 bits: a script may set any frame count.
    _slidingFramesLeft = fast ? static_cast<int>(std::min<int64_t>(int64_t{boxSlidingFrames} * 2, std::numeric_limits<int>::max()))
                              : boxSlidingFrames;
  }
}

void ListPositionCtrl::OnScroll(PointerEventData& data) {
  if (controlMode != ControlMode::MouseWheel || !ready_) return;
  const float turn = data.scrollDelta.y;
  if (!(turn != 0) || std::isnan(turn)) return;
  // A horizontal list turns the sign round: a positive turn moves it by minus one unit, to the
  // left.
  const bool up = direction == Direction::Vertical ? turn > 0 : turn < 0;
  if (up)
    MoveOneUnitUp();
  else
    MoveOneUnitDown();
}

void ListPositionCtrl::SetUnitMove(float sign) {
  if (!ready_) return;
  // Adds to a slide that is still running, so quick repeats build up: with 40 left and a unit of
  // 150, the new distance is 190. Once the frames have run out, the old remainder is dropped. Both
  // axes are filled in, since a box reads only its own.
  Vector3 left = _slidingFramesLeft > 0 ? _slidingDistanceLeft : Vector3{};
  left.x += unitPos_L.x * sign;
  left.y += unitPos_L.y * sign;
  left.z = 0;
  _slidingDistanceLeft = left;
  _slidingFramesLeft = boxSlidingFrames;
}

void ListPositionCtrl::MoveOneUnitUp() { SetUnitMove(1); }
void ListPositionCtrl::MoveOneUnitDown() { SetUnitMove(-1); }

// Hidden boxes are skipped, unlike in GetCenteredBox, so a Linear list settles on an entry within
// its range. A box at 40 gives -40.
Vector3 ListPositionCtrl::FindDeltaPositionToCenter() const {
  if (!listBank || listBank->GetListLength() <= 0) return {};
  const bool vertical = direction == Direction::Vertical;
  const ListBox* best = nullptr;
  float bestDistance = 0;
  for (const Ref<ListBox>& b : listBoxes) {
    if (!b || !b->sceneObject()->activeSelf()) continue;
    const float d = std::fabs(Axis(b->transform()->localPosition(), vertical));
    if (!best || d < bestDistance) {
      best = b.get();
      bestDistance = d;
    }
  }
  if (!best) return {};
  const float p = Axis(best->transform()->localPosition(), vertical);
  return vertical ? Vector3{0, -p, 0} : Vector3{-p, 0, 0};
}

ListBox* ListPositionCtrl::GetCenteredBox() const {
  const bool vertical = direction == Direction::Vertical;
  ListBox* best = nullptr;
  float bestDistance = 0;
  for (const Ref<ListBox>& b : listBoxes) {
    if (!b) continue;
    const float d = std::fabs(Axis(b->transform()->localPosition(), vertical));
    if (!best || d < bestDistance) {
      best = b.get();
      bestDistance = d;
    }
  }
  return best;
}

int ListPositionCtrl::GetCenteredContentID() const {
  const ListBox* box = GetCenteredBox();
  return box ? box->GetContentID() : -1;
}

void ListPositionCtrl::Update() {
  if (!ready_ || _slidingFramesLeft <= 0) return;
  const bool vertical = direction == Direction::Vertical;
  if (listType == ListType::Linear) {
    const bool atUpper = numOfUpperDisabledBoxes >= _maxNumOfDisabledBoxes;
    const bool atLower = numOfLowerDisabledBoxes >= _maxNumOfDisabledBoxes;
    if (vertical) {
      // At the upper end the first entry is centred, so moving the boxes further down would bring
      // up places before the list; the lower end is the reverse. The requested distance is
      // replaced, not merely cut to 0, so a list standing off centre still settles.
      if ((atUpper && _slidingDistanceLeft.y < 0) || (atLower && _slidingDistanceLeft.y > 0)) {
        _slidingDistanceLeft.y = FindDeltaPositionToCenter().y;
        // A single frame comes from a drag; the way back is spread over a full slide instead of
        // being made in one jump.
        if (_slidingFramesLeft == 1) _slidingFramesLeft = boxSlidingFrames;
      }
    } else {
      if ((atUpper && _slidingDistanceLeft.x > 0) || (atLower && _slidingDistanceLeft.x < 0))
        _slidingDistanceLeft.x = FindDeltaPositionToCenter().x;
    }
  }

  if (--_slidingFramesLeft > 0) {
    // A fixed share of the remainder makes the slide slow down: at 0.2, a distance of 150 gives
    // steps of 30, 24, 19.2. The clamp stops a factor above 1 from overshooting and a negative one
    // from moving away.
    _slidingDistance = _slidingDistanceLeft * std::clamp(boxSlidingSpeedFactor, 0.0f, 1.0f);
  } else if (_needToAlignToCenter) {
    // The last step is repeated and counts against the centring distance: the snap ends centred.
    _needToAlignToCenter = false;
    // Measured before this frame's step. If the nearest box is at 40 and the repeated step is 10,
    // the box goes to 50 and the subtraction below turns -40 into -50, just what is needed.
    _slidingDistanceLeft = FindDeltaPositionToCenter();
    _slidingFramesLeft = boxSlidingFrames;
  } else {
    _slidingDistance = _slidingDistanceLeft;
  }

  // A box's callbacks may destroy boxes: the list is walked by index through weak references.
  for (std::size_t i = 0; i < listBoxes.size(); ++i)
    if (ListBox* b = listBoxes[i].get()) b->UpdatePosition(_slidingDistance);
  _slidingDistanceLeft = _slidingDistanceLeft - _slidingDistance;
}

// These strings are the names scene files use, so changing one breaks the scenes that hold it.
// BaseListBank is abstract and cannot be created, so it is not registered.
void RegisterListTypes() {
  ComponentTypes::Register<ListBank>("vd.UI.ListBank");
  ComponentTypes::Register<ListBox>("vd.UI.ListBox");
  ComponentTypes::Register<ListPositionCtrl>("vd.UI.ListPositionCtrl");
  PersistentMethods::Register<ListPositionCtrl>("vd.UI.ListPositionCtrl", "MoveOneUnitUp", &ListPositionCtrl::MoveOneUnitUp);
  PersistentMethods::Register<ListPositionCtrl>("vd.UI.ListPositionCtrl", "MoveOneUnitDown", &ListPositionCtrl::MoveOneUnitDown);
}

}  // namespace vd::ui

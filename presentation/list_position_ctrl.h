#pragma once
// A carousel of boxes on one axis of the canvas: vd.UI.ListPositionCtrl moves a fixed set of
// vd.UI.ListBox objects by drag, wheel or buttons, bends them sideways on a cosine curve, scales
// them up towards the centre, and hands a box that leaves one end to the other end with the next
// entry of a vd.UI.BaseListBank. Main thread only; all movement happens in the controller's Update.
//
// Units: canvasMaxPos_L is half the size of the nearest canvas's rectangle (on the controller's
// object or above), unitPos_L = canvasMaxPos_L / boxGapFactor, and with n boxes the bounds are
// unit × (-(n/2) - 1) and unit × (n/2 + 1) (integer halves), moved half a unit inwards for an even
// n. A box sits at unit × (n/2 - id) (vertical) or unit × (id - n/2) (horizontal), shifted by minus
// half a unit for an even n; box 0 is the upper (or left) end.
//
// Input by controlMode: Drag takes the drag events (positions and deltas divided by the canvas's
// scale factor), MouseWheel the wheel (vertical turn), Button neither; the control buttons are
// hidden except in Button mode. A drag is fast when it took fewer than 15 drag events and its
// travel |end - start| on the axis exceeds 2/3 of canvasMaxPos_L: the last delta, x5 when fast,
// slides over boxSlidingFrames (x2 when fast); with alignMiddle over boxSlidingFrames / 4
// (/ 2 when fast), then a snap of boxSlidingFrames frames centres the nearest active box.
// Each sliding frame moves boxSlidingSpeedFactor of what is left; the last frame moves the rest.
// A Linear list stops at its ends: a slide towards a side whose hidden boxes reach n/2 turns into
// the centring distance.
//
// Safe forms: a bank of no entries gives boxes no entry (no wrap, no text, no callbacks) and a
// centring distance of 0. A boxGapFactor that is not above 0, or a canvas missing or of zero size,
// logs one line at start and the controller and its boxes stay where the scene put them; so does
// a box that is not one of its controller's listBoxes (one line).
//
// A box's place is its Transform's local position; a box with a RectTransform gets the same x, y
// as its anchoredPosition, so that the canvas draws it there.
//
// Scene fields (controller): "listType" (0 Circular, 1 Linear), "controlMode" (0 Drag, 1 Button,
// 2 MouseWheel), "alignMiddle", "direction" (0 Vertical, 1 Horizontal), "listBank" (path),
// "centeredContentID", "listBoxes" (array of paths), "onBoxClick" (listeners), "controlButtons"
// (array of paths), "boxGapFactor" (2), "boxSlidingFrames" (35), "boxSlidingSpeedFactor" (0.2),
// "listCurvature" (0.3), "positionAdjust" (-0.7), "centerBoxScaleRatio" (0.32). Unknown enum
// values, non-finite numbers and malformed paths keep the default with one line naming the object.
// Box: "content" (path to a text). Bank: "contents" (array of integers, default 1..8).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/routine.h"
#include "platform/core/scene.h"
#include "platform/ui/event_system.h"
#include "platform/ui/ui_event.h"

namespace vd::ui {

class Button;
class Canvas;
class Text;
class ListPositionCtrl;

class BaseListBank : public Component {
 public:
  std::string TypeName() const override { return "vd.UI.BaseListBank"; }
  virtual std::string GetListContent(int index) const = 0;
  virtual int GetListLength() const = 0;
};

class ListBank : public BaseListBank {
 public:
  // InitCellCount beyond this many entries makes this many, with one error line.
  static constexpr int kMaxEntries = 1 << 20;
  std::string TypeName() const override { return "vd.UI.ListBank"; }
  void ReadFields(const FieldReader& fields) override;
  // The decimal text of contents[index]; empty outside the contents.
  std::string GetListContent(int index) const override;
  int GetListLength() const override { return static_cast<int>(contents.size()); }
  // The contents become 1, 2, ..., count (none for a count <= 0).
  void InitCellCount(int count);

  std::vector<int> contents{1, 2, 3, 4, 5, 6, 7, 8};
};

class ListBoxClickEvent : public UIEvent<int> {};

class ListBox : public Component {
 public:
  std::string TypeName() const override { return "vd.UI.ListBox"; }
  void ReadFields(const FieldReader& fields) override;
  void Start() override;

  int GetContentID() const { return _contentID; }
  int GetCurrentContentID() const { return _contentID; }
  // Moves the box along the axis by the delta's axis component, hands it to the other end past
  // the change-side bounds, then bends and scales it.
  void UpdatePosition(Vector3 delta);
  void ShowBoxInfo() const;
  // True once the box has taken its place and entry.
  bool initialised() const { return initialised_; }

  Ref<Text> content;
  int listBoxID = 0;
  Ref<ListBox> lastListBox;
  Ref<ListBox> nextListBox;
  std::function<void()> delegateFunction;
  std::function<void(int)> localScaleCallback;

 private:
  friend class ListPositionCtrl;
  static Routine StartNextFrame(Ref<ListBox> self);
  void Initialise();
  void InitialiseContent();
  void UpdateDisplayContent();
  void UpdateXPosition(Vector3& p) const;
  void UpdateScale(const Vector3& p);
  void TakeEntryBefore();
  void TakeEntryAfter();
  void SetPlace(Vector3 p);
  bool Vertical() const;
  bool Linear() const;
  int Length() const;

  Ref<ListPositionCtrl> _positionCtrl;
  Ref<BaseListBank> _listBank;
  int _contentID = 0;
  Vector2 _maxCurvePos;
  Vector2 _unitPos;
  Vector2 _lowerBoundPos;
  Vector2 _upperBoundPos;
  Vector2 _changeSideLowerBoundPos;
  Vector2 _changeSideUpperBoundPos;
  float _cosValueAdjust = 0;
  Vector3 _initialLocalScale{1, 1, 1};
  std::string contentPath_;
  bool initialised_ = false;
};

class ListPositionCtrl : public Component, public IBeginDragHandler, public IDragHandler, public IEndDragHandler, public IScrollHandler {
 public:
  enum class ListType { Circular = 0, Linear = 1 };
  enum class ControlMode { Drag = 0, Button = 1, MouseWheel = 2 };
  enum class Direction { Vertical = 0, Horizontal = 1 };
  // Drags of fewer drag events than this may be fast.
  static constexpr int kFastDragEvents = 15;

  std::string TypeName() const override { return "vd.UI.ListPositionCtrl"; }
  void ReadFields(const FieldReader& fields) override;
  void Start() override;
  void Update() override;

  void OnBeginDrag(PointerEventData& data) override;
  void OnDrag(PointerEventData& data) override;
  void OnEndDrag(PointerEventData& data) override;
  void OnScroll(PointerEventData& data) override;

  void MoveOneUnitUp();
  void MoveOneUnitDown();
  // The box nearest the centre on the axis, active or not (the first of equals); null without boxes.
  ListBox* GetCenteredBox() const;
  // Its entry; -1 without boxes.
  int GetCenteredContentID() const;
  // False when the start found no usable canvas or gap: nothing moves.
  bool ready() const { return ready_; }

  ListType listType = ListType::Circular;
  ControlMode controlMode = ControlMode::Drag;
  bool alignMiddle = false;
  Direction direction = Direction::Vertical;
  Ref<BaseListBank> listBank;
  int centeredContentID = 0;
  std::vector<Ref<ListBox>> listBoxes;
  // Shared, so that a script holding the event never outlives it.
  std::shared_ptr<ListBoxClickEvent> onBoxClick = std::make_shared<ListBoxClickEvent>();
  std::vector<Ref<Button>> controlButtons;
  float boxGapFactor = 2;
  int boxSlidingFrames = 35;
  float boxSlidingSpeedFactor = 0.2f;
  float listCurvature = 0.3f;
  float positionAdjust = -0.7f;
  float centerBoxScaleRatio = 0.32f;

  Vector2 canvasMaxPos_L;
  Vector2 unitPos_L;
  Vector2 lowerBoundPos_L;
  Vector2 upperBoundPos_L;
  int numOfUpperDisabledBoxes = 0;
  int numOfLowerDisabledBoxes = 0;

  // Slide state, readable for tools and tests.
  int slidingFramesLeft() const { return _slidingFramesLeft; }
  Vector3 slidingDistanceLeft() const { return _slidingDistanceLeft; }
  bool needToAlignToCenter() const { return _needToAlignToCenter; }
  int maxNumOfDisabledBoxes() const { return _maxNumOfDisabledBoxes; }

 private:
  friend class ListBox;
  Vector3 InputPosition(const PointerEventData& data) const;
  float ScaleFactor() const;
  Vector3 FindDeltaPositionToCenter() const;
  void SetUnitMove(float sign);

  Ref<Canvas> _parentCanvas;
  Vector3 _startInputPos_L;
  Vector3 _endInputPos_L;
  Vector3 _curFrameInputPos_L;
  Vector3 _deltaInputPos_L;
  int _numOfInputFrames = 0;
  int _slidingFramesLeft = 0;
  Vector3 _slidingDistance;
  Vector3 _slidingDistanceLeft;
  bool _needToAlignToCenter = false;
  int _maxNumOfDisabledBoxes = 0;
  bool ready_ = false;
  std::string bankPath_;
  std::vector<std::string> boxPaths_;
  std::vector<std::string> buttonPaths_;
};

// Makes "vd.UI.ListBank", "vd.UI.ListBox" and "vd.UI.ListPositionCtrl" creatable from scene files,
// and lets scene-set listeners (a control button's click) call the controller's "MoveOneUnitUp"
// and "MoveOneUnitDown".
void RegisterListTypes();

}  // namespace vd::ui

#pragma once
// ZVDropdown: a header row that shows the chosen entry and, when clicked, a list of rows that fades
// in above the rest of the UI; choosing a row, cancelling or a click anywhere outside closes it.
// Every row, the header included, is a ZVDropdownItem that knows only its index, whether it is the
// header, and its drop-down; what a row shows is up to a subclass (SetData is virtual).
//
// Rows. The content (a rectangle under the drop-down, inactive while closed) keeps its rows between
// openings; rows beyond those come from a scene-object pool "ZVDropdown_" + the header row's
// instance id (ZV::PoolManager; 10 made at once, grown by one, parked by deactivating), made from
// itemTemplate, the header row's object tree in scene form (a live object cannot be copied, so the
// content gives its tree beside the header row; SetItemTemplate in code). Surplus rows are bound
// blank (SetData (-1, false, none)) and given back, from the last one. A pool cleared since
// (ZV::PoolManager::ClearData) is made again when rows are needed.
//
// SetupTemplate (on the first Show): without content "The dropdown content is not assigned. The
// content needs to be assigned." and without a header row that is a direct child of the drop-down
// "The dropdown item is not valid. The item must be dropdown's child." go to the error log and the
// list does not open; without itemTemplate one "[ZVDropdown]" line, likewise. Then the pool is made,
// and the content gets its own canvas (sorting overridden, order 30000, the root canvas's sorting
// layer), a CanvasRaycaster and a CanvasGroup.
//
// Show: callbackShow first (also when the list then does not open); only while active and
// interactable with a content. Rows 0 .. totalCount - 1 are bound; the content's layout is rebuilt
// at once and mirrored on the vertical axis when it leaves the nearest canvas's rectangle (so it
// opens upward); its group's alpha goes from 0 to 1 over 0.15 s of unscaled time; a full-canvas
// "Blocker" (own canvas one order below the content's, a raycaster, a transparent image, a button
// that calls Hide) goes under the canvas. Showing while open destroys the old blocker first.
// Hide: callbackHide first; the content fades out and is deactivated after 0.15 s of real time, or
// at once when asked, when the content has no canvas group, or while the drop-down is inactive
// (no routine could run); the blocker is destroyed.
// The value: setting the current value, or any value while totalCount < 1, does nothing; otherwise
// it is clamped to [0, totalCount - 1], the header is bound again and onValueChanged gets it. The
// comparison comes before the clamp, so 12 in a list of 5 notifies with 4 each time it is set.
// Destroying the drop-down removes its pool. Main thread only.
//
// Scene forms: {"type": "vd.UI.ZVDropdown", "fields": {"interactable": true, "m_Value": 0,
// "totalCount": 0, "content": "<path>", "dropdownItem": "<path>", "itemTemplate": {<object tree>},
// "m_OnValueChanged": [<calls>]}}, {"type": "vd.UI.ZVDropdownItem", "fields": {"interactable": true}}.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/assets/asset_types.h"
#include "platform/core/routine.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/mask.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/ui_event.h"

class ZVDropdown;

class ZVDropdownItem : public vd::ui::Selectable,
                       public vd::ui::IPointerClickHandler,
                       public vd::ui::IPointerEnterHandler,
                       public vd::ui::ICancelHandler {
 public:
  std::string TypeName() const override { return "vd.UI.ZVDropdownItem"; }

  int idx = -1;
  bool isHeader = false;
  vd::Ref<ZVDropdown> dropdown;

  virtual void SetData(int idx, bool isHeader, ZVDropdown* dropdown);

  void OnPointerEnter(vd::ui::PointerEventData& data) override;
  void OnPointerClick(vd::ui::PointerEventData& data) override;
  void OnCancel() override;
};

class ZVDropdown : public vd::ui::Selectable {
 public:
  class ZVDropdownEvent : public vd::ui::UIEvent<int> {};

  static constexpr const char* kContentMissing = "The dropdown content is not assigned. The content needs to be assigned.";
  static constexpr const char* kItemInvalid = "The dropdown item is not valid. The item must be dropdown's child.";
  static constexpr int kPoolSize = 10;
  static constexpr int kListSortingOrder = 30000;
  static constexpr float kFadeSeconds = 0.15f;
  // Rows shown at most, far more than a list can usefully show: a larger totalCount from outside
  // data shows these, with one error line, instead of making objects without end.
  static constexpr int kMaxRows = 4096;

  std::string TypeName() const override { return "vd.UI.ZVDropdown"; }
  void ReadFields(const vd::FieldReader& fields) override;
  void Start() override;
  void OnDestroy() override;

  int m_Value = 0;
  std::shared_ptr<ZVDropdownEvent> m_OnValueChanged = std::make_shared<ZVDropdownEvent>();
  vd::Ref<vd::SceneObject> m_Blocker;
  bool validTemplate = false;
  vd::Ref<vd::ui::RectTransform> content;
  int totalCount = 0;
  vd::Ref<ZVDropdownItem> dropdownItem;
  std::string poolName;
  std::function<void()> callbackShow;
  std::function<void()> callbackHide;
  std::vector<vd::ui::Canvas*> listCanvas;

  int value() const { return m_Value; }
  void SetValue(int value);
  const std::shared_ptr<ZVDropdownEvent>& onValueChanged() const { return m_OnValueChanged; }
  const std::shared_ptr<vd::Template>& itemTemplate() const { return itemTemplate_; }
  void SetItemTemplate(std::shared_ptr<vd::Template> t) { itemTemplate_ = std::move(t); }

  void RefreshShownValue();
  void Show();
  void Hide(bool immediately = false);
  void SetupTemplate();
  vd::SceneObject* CreateBlocker(vd::ui::Canvas* canvas);
  void DestroyBlocker(vd::SceneObject* blocker);
  void AlphaFadeList(float duration, float alpha);

 private:
  void EnsurePool();
  int WholeField(const vd::FieldReader& f, const char* key, int fallback) const;
  static vd::Routine Fade(vd::Ref<vd::ui::CanvasGroup> group, float duration, float start, float target);
  static vd::Routine DeactivateLater(vd::Ref<vd::ui::RectTransform> content, float seconds);
  std::string contentPath_, itemPath_;
  std::shared_ptr<vd::Template> itemTemplate_;
};

/*
 * Runs a pop-up list of pooled rows: Start binds the header row, a click on it reaches Show, and a
 * click on a row passes its index to SetValue and then calls Hide. Show goes through SetupTemplate
 * until that has succeeded once, then binds the rows, places the list, fades it in and puts a
 * click-catching blocker beneath it. Hide reverses this with a fade and a delayed deactivation.
 * The fades and the delay are coroutines of one component, and AlphaFadeList stops all of them
 * first, so another routine has to be started after it.
 */
#include "presentation/zv_dropdown.h"

#include <algorithm>
#include <cstdint>

#include "foundation/pool_manager.h"
#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/ui/graphic.h"
#include "platform/ui/layout.h"
#include "platform/ui/object_path.h"
#include "platform/ui/raycaster.h"

using vd::Ref;
using vd::SceneObject;
using vd::ui::Canvas;
using vd::ui::CanvasGroup;
using vd::ui::RectTransform;

// ------------------------------------------------------------------ rows

void ZVDropdownItem::SetData(int index, bool header, ZVDropdown* owner) {
  // A null owner marks a blank row, on which clicks and cancels do nothing. An override that draws
  // the row still has to store these three values, because the handlers below read them.
  idx = index;
  isHeader = header;
  dropdown = owner;
}

void ZVDropdownItem::OnPointerEnter(vd::ui::PointerEventData&) { vd::ui::EventSystem::SetSelectedSceneObject(sceneObject()); }

void ZVDropdownItem::OnPointerClick(vd::ui::PointerEventData&) {
  ZVDropdown* owner = dropdown.get();
  if (!owner) return;
  if (isHeader) {
    owner->Show();
    return;
  }
  // SetValue runs first, so its listeners are called while the list is still open. Hide follows
  // even when the chosen row is the current one and SetValue did nothing.
  owner->SetValue(idx);
  owner->Hide();
}

void ZVDropdownItem::OnCancel() {
  if (ZVDropdown* owner = dropdown.get()) owner->Hide();
}

// ------------------------------------------------------------------ the drop-down

int ZVDropdown::WholeField(const vd::FieldReader& f, const char* key, int fallback) const {
  if (!f.Has(key)) return fallback;
  const nlohmann::json& v = f.Raw(key);
  // Only whole numbers within int's range convert; converting any other number is undefined.
  if (v.is_number_unsigned() && v.get<uint64_t>() <= static_cast<uint64_t>(INT32_MAX)) return static_cast<int>(v.get<uint64_t>());
  // nlohmann counts unsigned values as integers too, so they are excluded here. Otherwise
  // 18446744073709551615 would be read as int64_t -1 and pass the range test. 3000000000 and 2.5
  // fail both tests and end at the error below.
  if (v.is_number_integer() && !v.is_number_unsigned() && v.get<int64_t>() >= INT32_MIN && v.get<int64_t>() <= INT32_MAX)
    return static_cast<int>(v.get<int64_t>());
  vd::Log::Error("[ZVDropdown] '" + objectName() + "': " + key + " is not a whole number; kept " + std::to_string(fallback));
  return fallback;
}

void ZVDropdown::ReadFields(const vd::FieldReader& f) {
  Selectable::ReadFields(f);
  m_Value = WholeField(f, "m_Value", m_Value);
  totalCount = WholeField(f, "totalCount", totalCount);
  contentPath_ = f.String("content", contentPath_);
  itemPath_ = f.String("dropdownItem", itemPath_);
  const auto& tree = f.Raw("itemTemplate");
  if (tree.is_object())
    itemTemplate_ = std::make_shared<vd::Template>(tree.value("name", std::string("Item")), tree);
  else if (!tree.is_null())
    vd::Log::Error("[ZVDropdown] '" + objectName() + "': itemTemplate is not an object tree; ignored");
  const auto& calls = f.Raw("m_OnValueChanged");
  if (!calls.is_null()) m_OnValueChanged->ReadPersistent(calls, this);
}

void ZVDropdown::Start() {
  // Paths name objects that may have been built after this component: resolved now.
  if (!content && !contentPath_.empty()) content = vd::ui::ResolveComponent<RectTransform>(transform(), contentPath_);
  if (!dropdownItem && !itemPath_.empty()) dropdownItem = vd::ui::ResolveComponent<ZVDropdownItem>(transform(), itemPath_);
  if (ZVDropdownItem* header = dropdownItem.get()) header->SetData(m_Value, true, this);
}

void ZVDropdown::OnDestroy() {
  if (!poolName.empty() && ZV::PoolManager::HasInstance()) ZV::PoolManager::Instance()->RemovePool(poolName);
}

void ZVDropdown::SetValue(int v) {
  if (v == m_Value || totalCount < 1) return;
  // Stored before the header is bound and the listeners run, so both see the new value. A listener
  // that sets this same value again stops at the test above. With totalCount 5, -3 becomes 0 and 9
  // becomes 4.
  m_Value = std::clamp(v, 0, totalCount - 1);
  RefreshShownValue();
  m_OnValueChanged->Invoke(m_Value);
}

void ZVDropdown::RefreshShownValue() {
  if (ZVDropdownItem* header = dropdownItem.get()) header->SetData(m_Value, true, this);
}

void ZVDropdown::EnsurePool() {
  // Made again when the pools were cleared since: a pool name unknown to the manager would be
  // taken for a resource path.
  auto* pools = ZV::PoolManager::Instance();
  if (!pools->ContainsPool(poolName))
    pools->InitPoolWithTemplate(poolName, itemTemplate_, kPoolSize, true, ZV::Pool::PoolInflateType::INCREMENT,
                                ZV::Pool::PoolRecycleType::ACTIVE);
}

// validTemplate is cleared first and set only at the very end, so after an early return the next
// Show tries the whole setup again.
void ZVDropdown::SetupTemplate() {
  validTemplate = false;
  RectTransform* list = content.get();
  if (!list) {
    vd::Log::Error(kContentMissing);
    return;
  }
  ZVDropdownItem* header = dropdownItem.get();
  if (!header || header->transform()->parent() != transform()) {
    vd::Log::Error(kItemInvalid);
    return;
  }
  if (!itemTemplate_) {
    vd::Log::Error("[ZVDropdown] '" + objectName() + "': no itemTemplate to pool the rows from; the list does not open");
    return;
  }
  header->SetData(-1, false, nullptr);
  poolName = "ZVDropdown_" + std::to_string(header->GetInstanceID());
  EnsurePool();
  header->SetData(m_Value, true, this);

  SceneObject* go = list->sceneObject();
  go->SetActive(true);
  Canvas* canvas = go->GetComponent<Canvas>();
  if (!canvas) canvas = go->AddComponent<Canvas>();
  canvas->SetOverrideSorting(true);
  canvas->SetSortingOrder(kListSortingOrder);
  // The walk does not stop at the first match: a root canvas found higher up replaces the one
  // before, so the outermost gives the sorting layer. The content's own canvas is skipped.
  Canvas* root = nullptr;
  if (vd::Transform* up = transform())
    for (vd::Transform* t = up; t; t = t->parent())
      if (auto* c = t->sceneObject()->GetComponent<Canvas>(); c && c != canvas && c->isRootCanvas()) root = c;
  if (root) canvas->SetSortingLayerID(root->sortingLayerID());
  if (!go->GetComponent<vd::ui::CanvasRaycaster>()) go->AddComponent<vd::ui::CanvasRaycaster>();
  if (!go->GetComponent<CanvasGroup>()) go->AddComponent<CanvasGroup>();
  go->SetActive(false);
  validTemplate = true;
}

void ZVDropdown::Show() {
  if (callbackShow) callbackShow();
  if (!IsActive() || !IsInteractable() || !content) return;
  if (!validTemplate) {
    SetupTemplate();
    if (!validTemplate) return;
  }
  Canvas* rootCanvas = nullptr;
  for (vd::Transform* t = transform(); t; t = t->parent())
    if (auto* c = t->sceneObject()->GetComponent<Canvas>()) {
      rootCanvas = c;
      break;
    }
  RectTransform* list = content.get();
  vd::Transform* listT = list->transform();
  list->sceneObject()->SetActive(true);
  auto* pools = ZV::PoolManager::Instance();
  // Only the rows are capped. SetValue still clamps against totalCount, so with 5000 entries 4096
  // rows show but 4999 can be set from code.
  const int shownCount = std::min(totalCount, kMaxRows);
  if (totalCount > kMaxRows)
    vd::Log::Error("[ZVDropdown] '" + objectName() + "': totalCount " + std::to_string(totalCount) + " is over " +
                   std::to_string(kMaxRows) + "; the first " + std::to_string(kMaxRows) + " rows are shown");
  if (shownCount > listT->childCount()) EnsurePool();
  for (int i = 0; i < shownCount; ++i) {
    SceneObject* rowObject = nullptr;
    if (i < listT->childCount()) {
      rowObject = listT->GetChild(i)->sceneObject();
    } else {
      rowObject = pools->Get(poolName);
      if (!rowObject) break;  // the pools are clearing: the list shows what it has
      rowObject->transform()->SetParent(listT, false);
    }
    if (auto* row = rowObject->GetComponent<ZVDropdownItem>()) row->SetData(i, false, this);
  }
  // Runs from the end so that a row leaving the list does not shift those still to be visited.
  // With 5 children and 3 entries, rows 4 and 3 go back. The max keeps the index at 0 or above
  // when totalCount is negative.
  for (int i = listT->childCount() - 1; i >= std::max(shownCount, 0); --i) {
    SceneObject* rowObject = listT->GetChild(i)->sceneObject();
    if (auto* row = rowObject->GetComponent<ZVDropdownItem>()) row->SetData(-1, false, nullptr);
    pools->ReturnObjectToPool(rowObject);
  }
  // Must come before the screen rectangles are read, as rows just added or removed change the
  // list's height.
  vd::ui::ForceRebuildLayoutImmediate(list);
  if (rootCanvas) {
    auto* canvasRect = RectTransform::Of(rootCanvas->sceneObject());
    const vd::Rect area = canvasRect->ScreenRect(), shown = list->ScreenRect();
    if (shown.yMin() < area.yMin() || shown.yMax() > area.yMax()) vd::ui::MirrorLayout(list, 1, false, false);
  }
  // Reset first because AlphaFadeList returns early when the alpha already has the target value.
  // That call also stops a DeactivateLater still waiting from a recent Hide, which would otherwise
  // switch the reopened list off.
  if (auto* group = list->sceneObject()->GetComponent<CanvasGroup>()) group->SetAlpha(0);
  AlphaFadeList(kFadeSeconds, 1);
  if (SceneObject* old = m_Blocker.get()) DestroyBlocker(old);
  m_Blocker = rootCanvas ? CreateBlocker(rootCanvas) : nullptr;
}

SceneObject* ZVDropdown::CreateBlocker(Canvas* canvas) {
  if (vd::IsNone(canvas)) return nullptr;
  SceneObject* blocker = SceneObject::Create("Blocker");
  auto* rt = blocker->AddComponent<RectTransform>();
  blocker->transform()->SetParent(canvas->transform(), false);
  rt->SetAnchorMin({0, 0});
  rt->SetAnchorMax({1, 1});
  rt->SetSizeDelta({0, 0});
  rt->SetAnchoredPosition({0, 0});
  auto* own = blocker->AddComponent<Canvas>();
  own->SetOverrideSorting(true);
  Canvas* listCanvasOf = content ? content->sceneObject()->GetComponent<Canvas>() : nullptr;
  own->SetSortingLayerID(listCanvasOf ? listCanvasOf->sortingLayerID() : canvas->sortingLayerID());
  // One below the list, 29999 for a list at 30000, so the blocker covers the other UI but leaves
  // the rows clickable.
  own->SetSortingOrder((listCanvasOf ? listCanvasOf->sortingOrder() : kListSortingOrder) - 1);
  blocker->AddComponent<vd::ui::CanvasRaycaster>();
  blocker->AddComponent<vd::ui::Image>()->SetColor({0, 0, 0, 0});
  auto* button = blocker->AddComponent<vd::ui::Button>();
  // The listener holds a Ref and tests it on each click, so it does not depend on the drop-down
  // still being there.
  Ref<ZVDropdown> self = this;
  button->onClick().AddListener([self] {
    if (ZVDropdown* d = self.get()) d->Hide();
  });
  return blocker;
}

void ZVDropdown::DestroyBlocker(SceneObject* blocker) { vd::Object::Destroy(blocker); }

void ZVDropdown::Hide(bool immediately) {
  if (callbackHide) callbackHide();
  if (RectTransform* list = content.get()) {
    auto* group = list->sceneObject()->GetComponent<CanvasGroup>();
    if (immediately || !group || !isActiveAndEnabled()) {
      if (group) group->SetAlpha(0);
      list->sceneObject()->SetActive(false);
    } else {
      AlphaFadeList(kFadeSeconds, 0);
      // Started after AlphaFadeList, which would otherwise stop it together with the old fade.
      StartCoroutine(DeactivateLater(list, kFadeSeconds));
    }
  }
  if (SceneObject* blocker = m_Blocker.get()) DestroyBlocker(blocker);
  m_Blocker = nullptr;
}

void ZVDropdown::AlphaFadeList(float duration, float alpha) {
  StopAllCoroutines();
  if (!content) return;
  auto* group = content->sceneObject()->GetComponent<CanvasGroup>();
  if (!group || group->alpha() == alpha) return;
  if (!isActiveAndEnabled()) {  // no routine can run: the alpha is set at once
    group->SetAlpha(alpha);
    return;
  }
  StartCoroutine(Fade(group, duration, group->alpha(), alpha));
}

// Time is added before the first step, so the alpha moves in the first frame: from 0 to 1 over
// 0.15 s at 0.05 s a frame it goes about 0.33, 0.67, 1. A duration of 0 skips the loop and sets
// the target at once. The Ref is read anew after each pause, since the group may be gone by then.
vd::Routine ZVDropdown::Fade(Ref<CanvasGroup> group, float duration, float start, float target) {
  float elapsed = 0;
  while (elapsed < duration) {
    elapsed += vd::Time::unscaledDeltaTime();
    CanvasGroup* g = group.get();
    if (!g) co_return;
    const float t = std::clamp(elapsed / duration, 0.0f, 1.0f);
    g->SetAlpha(start + (target - start) * t);
    if (elapsed >= duration) break;
    co_yield nullptr;
  }
  if (CanvasGroup* g = group.get()) g->SetAlpha(target);
}

vd::Routine ZVDropdown::DeactivateLater(Ref<RectTransform> list, float seconds) {
  co_yield std::make_shared<vd::WaitForSecondsRealtime>(seconds);
  if (RectTransform* rt = list.get()) rt->sceneObject()->SetActive(false);
}

/*
 * Checks which graphic a screen point hits first and whether a button then answers a click. Each
 * test starts from a reset engine with a 400 x 300 screen and one full-size back image, puts
 * canvases, raycasters or groups over it, and compares the front of the hit list with the expected
 * image. The back image is the fallback: when the element before it lets the pointer through, it
 * becomes the top hit. The group rules are a table that runs as one test per row.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/core/engine.h"
#include "platform/ui/ui.h"

using namespace vd;
using namespace vd::ui;

namespace {

class RaycasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    EventSystem::Reset();
    Screen::SetResolution(400, 300);
    RegisterComponentTypes();
    RegisterRaycasterTypes();
    back_ = SceneObject::Create("Back");
    backCanvas_ = back_->AddComponent<Canvas>();
    backImage_ = Full(back_, "Wall")->AddComponent<Image>();
  }

  // Anchors at opposite corners with a zero size delta make the object as large as its parent at
  // each level, so the screen centre lies inside whatever is built this way.
  static SceneObject* Full(SceneObject* parent, const char* name) {
    SceneObject* go = SceneObject::Create(name);
    go->transform()->SetParent(parent->transform(), false);
    auto* rt = RectTransform::Of(go);
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({1, 1});
    rt->SetSizeDelta({0, 0});
    return go;
  }

  // Relies on RaycastAll listing the frontmost graphic first; null means that nothing was hit.
  Graphic* Top(Vector2 p) {
    auto hits = EventSystem::RaycastAll(p);
    return hits.empty() ? nullptr : hits.front();
  }

  SceneObject* back_ = nullptr;
  Canvas* backCanvas_ = nullptr;
  Image* backImage_ = nullptr;
};

TEST_F(RaycasterTest, UnitsAreHitThroughTheirOwnRaycasterOrWhenTheyHaveNone) {
  SceneObject* front = Full(back_, "Front");
  auto* canvas = front->AddComponent<Canvas>();
  canvas->SetOverrideSorting(true);
  canvas->SetSortingOrder(5);
  Image* frontImage = Full(front, "Panel")->AddComponent<Image>();
  const Vector2 centre{200, 150};
  EXPECT_EQ(Top(centre), frontImage);  // no raycaster anywhere: every unit is hit, as before

  auto* raycaster = front->AddComponent<CanvasRaycaster>();
  EXPECT_EQ(Top(centre), frontImage);
  raycaster->set_enabled(false);  // drawn still, but the pointer goes through
  EXPECT_EQ(Top(centre), backImage_);
  // The count shows that the front image has left the list, not merely moved behind the back one.
  EXPECT_EQ(EventSystem::RaycastAll(centre).size(), 1u);
  raycaster->set_enabled(true);

  auto* backRaycaster = back_->AddComponent<CanvasRaycaster>();
  backRaycaster->set_enabled(false);
  EXPECT_EQ(EventSystem::RaycastAll(centre).size(), 1u);  // only the front unit's image
  // This adds a second raycaster beside the enabled one on the same object.
  front->AddComponent<CanvasRaycaster>()->set_enabled(false);
  EXPECT_EQ(Top(centre), frontImage);  // one enabled raycaster of the unit is enough
}

// A group on the panel's parent (outer) and one on the panel itself (inner).
struct GroupSetting {
  bool present = false, enabled = true, blocks = true, interactable = true, ignoreParents = false;
};

struct GroupCase {
  const char* name;
  GroupSetting outer, inner;
  bool hit, clickable;
};

constexpr GroupSetting kNone{};
// The parameter order differs from the field order: Blocking(false, true) gives present and
// enabled true, blocks false, interactable true, ignoreParents false.
constexpr GroupSetting Blocking(bool blocks, bool interactable, bool ignoreParents = false, bool enabled = true) {
  return {true, enabled, blocks, interactable, ignoreParents};
}

const GroupCase kGroups[] = {
    {"no groups", kNone, kNone, true, true},
    {"outer lets raycasts through", Blocking(false, true), kNone, false, true},
    {"outer not interactable", Blocking(true, false), kNone, true, false},
    {"inner ignores the outer's raycast rule", Blocking(false, true), Blocking(true, true, true), true, true},
    {"inner ignores the outer's interaction rule", Blocking(true, false), Blocking(true, true, true), true, true},
    {"disabled outer counts for nothing", Blocking(false, false, false, false), kNone, true, true},
    {"own group decides before it stops the chain", kNone, Blocking(false, false, true), false, false},
    {"a blocking inner does not undo the outer", Blocking(false, false), Blocking(true, true), false, false},
};

class GroupCases : public RaycasterTest, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(GroupCases, CanvasGroupsDecideHitsAndInteraction) {
  const GroupCase& c = GetParam();
  SceneObject* holder = Full(back_, "Holder");
  SceneObject* panel = Full(holder, "Panel");
  Image* image = panel->AddComponent<Image>();
  auto* button = panel->AddComponent<Button>();
  int clicks = 0;
  button->onClick().AddListener([&] { ++clicks; });
  for (auto [go, s] : {std::pair{holder, c.outer}, std::pair{panel, c.inner}}) {
    if (!s.present) continue;
    auto* g = go->AddComponent<CanvasGroup>();
    g->SetBlocksRaycasts(s.blocks);
    g->SetInteractable(s.interactable);
    g->SetIgnoreParentGroups(s.ignoreParents);
    g->set_enabled(s.enabled);
  }
  EXPECT_EQ(Top({200, 150}), c.hit ? static_cast<Graphic*>(image) : static_cast<Graphic*>(backImage_));
  EXPECT_EQ(button->IsInteractable(), c.clickable);
  // Click takes the panel, not a point, so a row with hit false and clickable true still expects
  // one click.
  Click(panel);
  EXPECT_EQ(clicks, c.clickable ? 1 : 0);
}

// gtest accepts only letters, digits and underscores here, so "no groups" becomes "no_groups"; row
// names must stay unique after that.
INSTANTIATE_TEST_SUITE_P(Raycaster, GroupCases, ::testing::ValuesIn(kGroups), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

}  // namespace

// Extensions of scene objects and transforms, scene roots and relative paths.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/scene_extensions.h"
#include "foundation/scene_util.h"
#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/core/renderer.h"

using namespace vd;
using ZV::Util::SceneObjectUtil;
using ZV::Util::SceneUtil;

namespace {

// Carries no data, so that lookups are judged by which object it sits on; the type name is the one
// later registered for adding by name.
struct Marker : Component {
  std::string TypeName() const override { return "Test.Marker"; }
};

class SceneExtensionsTest : public ::testing::Test {
 protected:
  // Each test starts on a reset engine, so scene objects left by an earlier one cannot turn up
  // among roots or in lookups.
  void SetUp() override {
    ScopedLogCapture quiet;
    Engine::Reset();
  }
  // A chain of objects named by the list, each under the previous; answers them in order.
  static std::vector<SceneObject*> Chain(const std::vector<std::string>& names) {
    // The first object gets no parent and so tops its own hierarchy; calling this twice in a test
    // gives two separate trees.
    std::vector<SceneObject*> out;
    for (const auto& n : names) {
      SceneObject* go = SceneObject::Create(n);
      if (!out.empty()) go->transform()->SetParent(out.back()->transform(), false);
      out.push_back(go);
    }
    return out;
  }
  static SceneObject* Child(SceneObject* parent, const std::string& name) {
    SceneObject* go = SceneObject::Create(name);
    go->transform()->SetParent(parent->transform(), false);
    return go;
  }
};

// Compares within 1e-4 on each axis, since positions and angles pass through float arithmetic and
// may miss exact equality.
void ExpectNear(Vector3 got, Vector3 want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-4) << what;
  EXPECT_NEAR(got.y, want.y, 1e-4) << what;
  EXPECT_NEAR(got.z, want.z, 1e-4) << what;
}

}  // namespace

TEST_F(SceneExtensionsTest, PathsAndIndexes) {
  auto chain = Chain({"UIRoot", "Panel", "Button"});
  EXPECT_EQ(ZVTransformExtension::GetPath(chain[0]->transform()), "/UIRoot");
  EXPECT_EQ(ZVTransformExtension::GetPath(chain[2]->transform()), "/UIRoot/Panel/Button");
  EXPECT_EQ(ZVTransformExtension::GetPath(nullptr), "");

  SceneObject* second = Child(chain[1], "Second");
  // An object without a parent has index -1, so 0 always means a first child.
  EXPECT_EQ(ZVTransformExtension::IndexInParent(chain[0]->transform()), -1);
  EXPECT_EQ(ZVTransformExtension::IndexInParent(chain[2]->transform()), 0);
  EXPECT_EQ(ZVTransformExtension::IndexInParent(second->transform()), 1);
}

TEST_F(SceneExtensionsTest, RelativePathsWithinTheHierarchyLimit) {
  // names[0] is the top; the child is the last.
  std::vector<std::string> names;
  for (int i = 0; i < 14; ++i) names.push_back("n" + std::to_string(i));
  auto chain = Chain(names);
  SceneObject* child = chain.back();  // n13
  // Joins the names from the given index down to n13; pathFrom(3) is "n3/.../n13", eleven names.
  auto pathFrom = [&](int first) {
    std::string p;
    for (int i = first; i < 14; ++i) p += (p.empty() ? "" : "/") + names[static_cast<size_t>(i)];
    return p;
  };
  // Has no parent and lies outside both chains, so it serves as a root that cannot be found and as
  // a child with no ancestors.
  SceneObject* stranger = SceneObject::Create("Stranger");
  struct Case {
    const char* what;
    SceneObject* root;
    bool found;
    // The root's own name is left out of the path, so the parent case gives just "n13". From
    // chain[1] the path would need twelve names; the search gives up after eleven and still hands
    // back what it gathered. A child does not count as its own root.
    std::string path;
  } cases[] = {
      {"parent", chain[12], true, "n13"},
      {"three up", chain[10], true, "n11/n12/n13"},
      {"eleven up: the child and its ten nearest ancestors", chain[2], true, pathFrom(3)},
      {"twelve up: not found, same path", chain[1], false, pathFrom(3)},
      {"not an ancestor", stranger, false, pathFrom(3)},
      {"the child itself", child, false, pathFrom(3)},
  };
  for (auto& c : cases) {
    // The old text must be gone even when the root is not found, as the path is written in both
    // outcomes.
    std::string path = "stale";
    EXPECT_EQ(SceneObjectUtil::GetRelativePath(child, c.root, path), c.found) << c.what;
    EXPECT_EQ(path, c.path) << c.what;
  }
  auto shortChain = Chain({"R", "A", "B", "C"});
  std::string path;
  EXPECT_TRUE(SceneObjectUtil::GetRelativePath(shortChain[3], shortChain[0], path));
  EXPECT_EQ(path, "A/B/C");
  // With no ancestors to climb, the path is just the object's own name.
  EXPECT_FALSE(SceneObjectUtil::GetRelativePath(stranger, shortChain[0], path));
  EXPECT_EQ(path, "Stranger");
  // A null child also clears the path, here the "Stranger" left by the call before.
  EXPECT_FALSE(SceneObjectUtil::GetRelativePath(nullptr, shortChain[0], path));
  EXPECT_EQ(path, "");
}

// The tree is Top with Mid and Bare below it, and Mid holds Leaf and the inactive Hidden.
TEST_F(SceneExtensionsTest, VisibilityLayersAndActivity) {
  auto chain = Chain({"Top", "Mid", "Leaf"});
  SceneObject* bare = Child(chain[0], "Bare");
  SceneObject* hidden = Child(chain[1], "Hidden");
  hidden->SetActive(false);
  std::vector<Renderer*> renderers;
  // Index 0 is Top, 1 is Leaf and 2 is Hidden; Mid and Bare get no renderer.
  for (SceneObject* go : {chain[0], chain[2], hidden}) renderers.push_back(go->AddComponent<Renderer>());

  ZVSceneObjectExtension::SetVisible(chain[0], false);
  for (Renderer* r : renderers) EXPECT_FALSE(r->enabled()) << r->objectName();
  // Starts at Mid after everything was switched off, so Top staying off shows that the call works
  // downwards only.
  ZVSceneObjectExtension::SetVisibleRecursively(chain[1]->transform(), true);
  EXPECT_FALSE(renderers[0]->enabled());  // above the start
  EXPECT_TRUE(renderers[1]->enabled());
  EXPECT_TRUE(renderers[2]->enabled());  // inactive objects included
  ZVSceneObjectExtension::SetVisible(nullptr, true);

  // Unlike visibility, the layer is stored on the objects themselves, so Mid and Bare change too
  // although they have no renderer.
  ZVSceneObjectExtension::SetLayerRecursively(chain[0], 5);
  for (SceneObject* go : {chain[0], chain[1], chain[2], bare, hidden}) EXPECT_EQ(go->layer(), 5) << go->name();

  EXPECT_EQ(ZVTransformExtension::GetActiveChildCount(chain[1]->transform()), 1);  // Leaf, not Hidden
  // Switches the inactive Hidden on, which is why the count goes from 1 to 2.
  ZVTransformExtension::SetActiveInChildren(chain[1]->transform(), true);
  EXPECT_EQ(ZVTransformExtension::GetActiveChildCount(chain[1]->transform()), 2);
  ZVTransformExtension::SetActive(chain[2], false);
  EXPECT_FALSE(chain[2]->activeSelf());
  ZVTransformExtension::SetActive(nullptr, true);
}

TEST_F(SceneExtensionsTest, ComponentLookups) {
  auto chain = Chain({"Top", "Target", "Deep"});
  SceneObject* inactive = Child(chain[0], "Sleeper");
  inactive->SetActive(false);
  // Target, Sleeper and Deep each get a marker, so a lookup that ignored the name could return the
  // wrong one.
  Marker* onTarget = chain[1]->AddComponent<Marker>();
  Marker* onSleeper = inactive->AddComponent<Marker>();
  chain[2]->AddComponent<Marker>();

  Transform* top = chain[0]->transform();
  // The name must match in full, so "Targ" finds nothing, and an inactive object is found only
  // when the last argument is true.
  EXPECT_EQ(ZVTransformExtension::GetComponentInChildrenWithName<Marker>(top, "Target"), onTarget);
  EXPECT_EQ(ZVTransformExtension::GetComponentInChildrenWithName<Marker>(top, "Targ"), nullptr);
  EXPECT_EQ(ZVTransformExtension::GetComponentInChildrenWithName<Marker>(top, "Sleeper"), nullptr);
  EXPECT_EQ(ZVTransformExtension::GetComponentInChildrenWithName<Marker>(top, "Sleeper", true), onSleeper);
  // Top carries no marker at this point; it gets one a few lines further on.
  EXPECT_EQ(ZVTransformExtension::GetComponentInChildrenWithName<Marker>(top, "Top"), nullptr);

  EXPECT_EQ(ZVSceneObjectExtension::GetOrAddComponent<Marker>(chain[1]), onTarget);
  Marker* added = ZVSceneObjectExtension::GetOrAddComponent<Marker>(chain[0]);
  ASSERT_NE(added, nullptr);
  // One component on Top itself: the markers of its children do not count, and none was added
  // twice.
  EXPECT_EQ(chain[0]->GetComponents<Marker>().size(), 1u);

  // The lookup by text needs this registration first; a name that was not registered gives null.
  ComponentTypes::Register<Marker>("Test.Marker");
  SceneObject* plain = SceneObject::Create("Plain");
  Component* byName = ZVSceneObjectExtension::GetOrAddComponent(plain, "Test.Marker");
  ASSERT_NE(dynamic_cast<Marker*>(byName), nullptr);
  // The second call returns the component added by the first, so adding by name does not pile up
  // components either.
  EXPECT_EQ(ZVSceneObjectExtension::GetOrAddComponent(plain, "Test.Marker"), byName);
  ScopedLogCapture log;
  EXPECT_EQ(ZVSceneObjectExtension::GetOrAddComponent(plain, "Test.Unknown"), nullptr);
}

TEST_F(SceneExtensionsTest, TransformEditsUnderAMovedParent) {
  SceneObject* parent = SceneObject::Create("P");
  // The parent has no rotation or scaling, so world equals local plus (10, 20, 30) in all the
  // position rows.
  parent->transform()->SetPosition({10, 20, 30});
  SceneObject* go = Child(parent, "C");
  Transform* t = go->transform();
  using X = ZVTransformExtension;
  // The rows run on one transform in turn; each edit first sets all three coordinates, so no row
  // depends on the one before. In the first row world (7, 2, 3) minus the parent's position gives
  // local (-3, -18, -27).
  struct Case {
    const char* what;
    std::function<void()> edit;
    Vector3 world, local;
  } cases[] = {
      {"SetX keeps y and z of the world position", [&] { X::SetXYZ(t, 1, 2, 3), X::SetX(t, 7); }, {7, 2, 3}, {-3, -18, -27}},
      {"SetXZ", [&] { X::SetXYZ(t, 1, 2, 3), X::SetXZ(t, 5, 6); }, {5, 2, 6}, {-5, -18, -24}},
      {"AddY", [&] { X::SetXYZ(t, 1, 2, 3), X::AddY(t, 4); }, {1, 6, 3}, {-9, -14, -27}},
      {"SetLocalY keeps the local x and z", [&] { X::SetLocalXYZ(t, 1, 2, 3), X::SetLocalY(t, 9); }, {11, 29, 33}, {1, 9, 3}},
      {"AddLocalXZ", [&] { X::SetLocalXYZ(t, 1, 2, 3), X::AddLocalXZ(t, 1, 1); }, {12, 22, 34}, {2, 2, 4}},
      {"SetLocalXYZZero", [&] { X::SetLocalXYZ(t, 1, 2, 3), X::SetLocalXYZZero(t); }, {10, 20, 30}, {0, 0, 0}},
      {"SetAnotherXYZ", [&] { X::SetAnotherXYZ(t, parent->transform()); }, {10, 20, 30}, {0, 0, 0}},
  };
  for (auto& c : cases) {
    c.edit();
    // Both spaces are checked, because an edit of one must show in the other through the parent's
    // offset.
    ExpectNear(t->position(), c.world, c.what);
    ExpectNear(t->localPosition(), c.local, c.what);
  }

  X::SetLocalEulerAngleXYZ(t, 10, 20, 30);
  // Changing one angle must leave the other two alone; adding 15 to the z angle of 30 then gives
  // 45.
  X::SetLocalEulerAngleY(t, 45);
  ExpectNear(t->localEulerAngles(), {10, 45, 30}, "SetLocalEulerAngleY");
  X::AddLocalEulerAngleZ(t, 15);
  ExpectNear(t->localEulerAngles(), {10, 45, 45}, "AddLocalEulerAngleZ");

  X::SetLocalScaleXYZ(t, 2, 3, 4);
  X::SetLocalScaleY(t, 5);
  ExpectNear(t->localScale(), {2, 5, 4}, "SetLocalScaleY");
  // Sets the three axes to the same factor; this scale of 2 is still there in the alignment and
  // reset checks below.
  X::SetLocalScaleAll(t, 2);
  ExpectNear(t->localScale(), {2, 2, 2}, "SetLocalScaleAll");

  // Aligning keeps the child's local values first, then zeroes position and rotation, keeps scale.
  SceneObject* other = SceneObject::Create("Other");
  other->transform()->SetPosition({-5, 0, 0});
  // Gives the child a local offset, so that the alignment has something to clear.
  X::SetLocalXYZ(t, 1, 1, 1);
  X::SetParentAndAlign(t, other->transform());
  EXPECT_EQ(t->parent(), other->transform());
  // With the local offset cleared, the child sits exactly where its new parent is.
  ExpectNear(t->position(), {-5, 0, 0}, "SetParentAndAlign");
  EXPECT_EQ(t->localRotation(), Quaternion::identity());
  ExpectNear(t->localScale(), {2, 2, 2}, "SetParentAndAlign scale");

  X::SetLocalXYZ(t, 1, 1, 1);
  // Any rotation other than identity would do; it gives the reset something to undo.
  X::SetLocalRotation(t, 0, 0.7071068f, 0, 0.7071068f);
  X::ResetTransform(t);
  ExpectNear(t->localPosition(), {0, 0, 0}, "ResetTransform");
  EXPECT_EQ(t->localRotation(), Quaternion::identity());
  ExpectNear(t->localScale(), {2, 2, 2}, "ResetTransform scale");
}

TEST_F(SceneExtensionsTest, DestroyChildrenAtTheEndOfTheFrameAndSceneRoots) {
  auto chain = Chain({"Top", "A"});
  Child(chain[0], "B");
  SceneObject* keeper = SceneObject::Create("Keeper");
  // Keeper has no parent, yet it is missing from the roots once it is marked to outlive scene
  // loads.
  KeepAcrossSceneLoads(keeper);
  auto roots = SceneUtil::SceneRoots();
  EXPECT_EQ(roots, (std::vector<SceneObject*>{chain[0]}));

  struct Destroyer : Component {
    void Update() override {
      // The flag limits the destruction to the first update. The count is taken right after the
      // call, so a value of 2 shows that the children outlast it.
      if (!done) ZVTransformExtension::DestroyChildren(transform());
      done = true;
      childrenSeen = transform()->childCount();
    }
    bool done = false;
    // Stays -1 if Update never runs, which keeps that apart from having seen no children.
    int childrenSeen = -1;
  };
  auto* destroyer = chain[0]->AddComponent<Destroyer>();
  Engine::Get().StepFrame(0.02f);
  EXPECT_EQ(destroyer->childrenSeen, 2);  // still there within the frame
  // The step has run the update and the end of the frame, so both children are gone when it
  // returns.
  EXPECT_EQ(chain[0]->transform()->childCount(), 0);
}

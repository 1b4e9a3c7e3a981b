#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/scene.h"

using namespace vd;

namespace {
struct Base : Component {};
struct Derived : Base {};
struct Other : Component {};
// Not a component: found through a class that has both bases, at a shifted address.
struct Tagged {
  virtual ~Tagged() = default;
  double weight = 2.5;
};
struct Carrier : Component, Tagged {};
struct TaggedFirst : Tagged, Component {};
template <int N>
struct Many : Base {};

template <int... N>
void AddMany(SceneObject* go, std::integer_sequence<int, N...>) {
  (go->AddComponent<Many<N>>(), ...);
}

class ComponentLookupTest : public ::testing::Test {
 protected:
  void SetUp() override { Engine::Reset(); }
};

// Each lookup over one object's components, checked against what a dynamic_cast walk gives. The
// same answers are asked twice: the second time is served from what the first one learnt.
TEST_F(ComponentLookupTest, LookupsFindTheFirstComponentOfTheTypeOrADerivedOne) {
  SceneObject* go = SceneObject::Create("Holder");
  auto* other = go->AddComponent<Other>();
  auto* tf = go->AddComponent<TaggedFirst>();
  auto* derived = go->AddComponent<Derived>();
  auto* base = go->AddComponent<Base>();
  auto* carrier = go->AddComponent<Carrier>();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(go->GetComponent<Base>(), derived);
    EXPECT_EQ(go->GetComponent<Derived>(), derived);
    EXPECT_EQ(go->GetComponent<Other>(), other);
    EXPECT_EQ(go->GetComponent<Carrier>(), carrier);
    EXPECT_EQ(ComponentAs<Tagged>(tf), static_cast<Tagged*>(tf));
    EXPECT_EQ(ComponentAs<Tagged>(carrier), static_cast<Tagged*>(carrier));
    EXPECT_EQ(ComponentAs<Tagged>(derived), nullptr);
    EXPECT_EQ(go->GetComponent<Transform>(), go->transform());
    EXPECT_EQ(go->GetComponents<Base>(), (std::vector<Base*>{derived, base}));
    EXPECT_EQ(go->GetComponents<Component>().size(), 6u);
  }
  // The shifted address is the Tagged part itself: its members read right.
  EXPECT_EQ(ComponentAs<Tagged>(carrier)->weight, 2.5);
  EXPECT_EQ(ComponentAs<Tagged>(static_cast<const Component*>(tf))->weight, 2.5);
  Object::DestroyImmediate(derived);
  EXPECT_EQ(go->GetComponent<Base>(), base);
  Object::DestroyImmediate(carrier);
  EXPECT_EQ(go->GetComponent<Carrier>(), nullptr);
}

// More classes than the kept answers have room for, asked in turns: a class whose answer was put
// aside for another's is asked again, never given the other class's answer.
TEST_F(ComponentLookupTest, ManyClassesAskedInTurnsKeepTheirOwnAnswers) {
  SceneObject* go = SceneObject::Create("Crowd");
  AddMany(go, std::make_integer_sequence<int, 80>{});
  auto* other = go->AddComponent<Other>();
  const auto& all = go->components();
  for (int round = 0; round < 3; ++round)
    for (const auto& c : all) {
      const bool many = dynamic_cast<Base*>(c.get()) != nullptr;
      EXPECT_EQ(ComponentAs<Base>(c.get()) != nullptr, many) << c->TypeName();
      EXPECT_EQ(ComponentAs<Other>(c.get()) != nullptr, c.get() == other);
      EXPECT_EQ(ComponentAs<Tagged>(c.get()), nullptr);
    }
  EXPECT_EQ(ComponentAs<Many<41>>(all[42].get()), dynamic_cast<Many<41>*>(all[42].get()));
  EXPECT_EQ(ComponentAs<Many<41>>(all[43].get()), nullptr);
}

TEST_F(ComponentLookupTest, ExactnessTellsTheOwnClassFromDerivedOnes) {
  SceneObject* go = SceneObject::Create("Exact");
  auto* base = go->AddComponent<Base>();
  auto* derived = go->AddComponent<Derived>();
  struct Case {
    Component* c;
    bool base, derived, transform;
  } cases[] = {
      {base, true, false, false},
      {derived, false, true, false},
      {go->transform(), false, false, true},
      {nullptr, false, false, false},
  };
  for (int round = 0; round < 2; ++round)
    for (const Case& k : cases) {
      EXPECT_EQ(IsExactly<Base>(k.c), k.base);
      EXPECT_EQ(IsExactly<Derived>(k.c), k.derived);
      EXPECT_EQ(IsExactly<Transform>(k.c), k.transform);
    }
}
}  // namespace

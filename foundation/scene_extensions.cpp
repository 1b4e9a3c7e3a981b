/*
 * Null-tolerant helpers that change scene objects and transforms in place. Setters for some of a
 * vector's components go through one read, edit and write template, while those that replace the
 * whole value write it directly. The object helpers walk the hierarchy recursively, and the
 * transform helpers for activity build on them. No state is kept between calls except the capacity
 * of the name list in GetPath.
 */
#include "foundation/scene_extensions.h"

#include "foundation/object_pool.h"

#include <vector>

#include "platform/core/fields.h"
#include "platform/core/renderer.h"

using vd::SceneObject;
using vd::Quaternion;
using vd::Transform;
using vd::Vector3;

namespace {

// Reads one of the transform's three-component values, changes it and writes it back.
template <Vector3 (Transform::*Get)() const, void (Transform::*Set)(Vector3), class Edit>
void EditVector(Transform* t, Edit edit) {
  // The one null check for every setter built on this template, which is why those have none of
  // their own.
  if (!t) return;
  // The getter returns a copy, so the edit reaches the transform only through the setter call at
  // the end; components the edit leaves alone are written back as read.
  Vector3 v = (t->*Get)();
  edit(v);
  (t->*Set)(v);
}
// The wrappers fix a matching getter and setter as template arguments, so a caller cannot read
// world values and write them back as local ones.
template <class Edit>
void EditPosition(Transform* t, Edit edit) {
  EditVector<&Transform::position, &Transform::SetPosition>(t, edit);
}
template <class Edit>
void EditLocalPosition(Transform* t, Edit edit) {
  EditVector<&Transform::localPosition, &Transform::SetLocalPosition>(t, edit);
}
template <class Edit>
void EditLocalEuler(Transform* t, Edit edit) {
  EditVector<&Transform::localEulerAngles, &Transform::SetLocalEulerAngles>(t, edit);
}
template <class Edit>
void EditLocalScale(Transform* t, Edit edit) {
  EditVector<&Transform::localScale, &Transform::SetLocalScale>(t, edit);
}

}  // namespace

// ---------------------------------------------------------------- ZVSceneObjectExtension

void ZVSceneObjectExtension::ZVSetActive(SceneObject* go, bool active) {
  // Compares the object's own flag, not its state in the hierarchy: an object that is on under an
  // inactive parent counts as active already.
  if (go && go->activeSelf() != active) go->SetActive(active);
}

void ZVSceneObjectExtension::SetLayerRecursively(SceneObject* go, int layer) {
  if (!go) return;
  go->set_layer(layer);
  for (Transform* child : go->transform()->children()) SetLayerRecursively(child->sceneObject(), layer);
}

void ZVSceneObjectExtension::SetVisible(SceneObject* go, bool visible) {
  if (go) SetVisibleRecursively(go->transform(), visible);
}

// An object without a renderer is passed over, but its children are still visited. Active flags
// are not touched, so hidden objects stay active.
void ZVSceneObjectExtension::SetVisibleRecursively(Transform* t, bool visible) {
  if (!t) return;
  if (auto* renderer = t->sceneObject()->GetComponent<vd::Renderer>()) renderer->set_enabled(visible);
  for (Transform* child : t->children()) SetVisibleRecursively(child, visible);
}

vd::Component* ZVSceneObjectExtension::GetOrAddComponent(SceneObject* go, std::string_view typeName) {
  if (!go) return nullptr;
  // Destroyed components can still be in the list, so they are skipped; otherwise a dead one could
  // be returned instead of a new one.
  for (const auto& c : go->components())
    if (!c->IsDestroyed() && c->TypeName() == typeName) return c.get();
  // The empty JSON object means the new component is given no field values.
  return vd::ComponentTypes::Create(typeName, *go, nlohmann::json::object());
}

// ---------------------------------------------------------------- ZVTransformExtension

void ZVTransformExtension::SetX(Transform* t, float x) { EditPosition(t, [&](Vector3& p) { p.x = x; }); }
void ZVTransformExtension::SetY(Transform* t, float y) { EditPosition(t, [&](Vector3& p) { p.y = y; }); }
void ZVTransformExtension::SetZ(Transform* t, float z) { EditPosition(t, [&](Vector3& p) { p.z = z; }); }
void ZVTransformExtension::SetXY(Transform* t, float x, float y) {
  EditPosition(t, [&](Vector3& p) { p.x = x, p.y = y; });
}
void ZVTransformExtension::SetXZ(Transform* t, float x, float z) {
  EditPosition(t, [&](Vector3& p) { p.x = x, p.z = z; });
}
// All three components are replaced, so there is nothing to read first.
void ZVTransformExtension::SetXYZ(Transform* t, float x, float y, float z) {
  if (t) t->SetPosition({x, y, z});
}

void ZVTransformExtension::SetLocalX(Transform* t, float x) { EditLocalPosition(t, [&](Vector3& p) { p.x = x; }); }
void ZVTransformExtension::SetLocalY(Transform* t, float y) { EditLocalPosition(t, [&](Vector3& p) { p.y = y; }); }
void ZVTransformExtension::SetLocalZ(Transform* t, float z) { EditLocalPosition(t, [&](Vector3& p) { p.z = z; }); }
void ZVTransformExtension::SetLocalXY(Transform* t, float x, float y) {
  EditLocalPosition(t, [&](Vector3& p) { p.x = x, p.y = y; });
}
void ZVTransformExtension::SetLocalXZ(Transform* t, float x, float z) {
  EditLocalPosition(t, [&](Vector3& p) { p.x = x, p.z = z; });
}
void ZVTransformExtension::SetLocalXYZ(Transform* t, float x, float y, float z) {
  if (t) t->SetLocalPosition({x, y, z});
}
void ZVTransformExtension::SetLocalXYZZero(Transform* t) {
  if (t) t->SetLocalPosition(Vector3::zero());
}
// Copies the world position only. Under different parents the two local positions will usually
// differ, and rotation and scale stay as they were.
void ZVTransformExtension::SetAnotherXYZ(Transform* t, Transform* another) {
  if (t && another) t->SetPosition(another->position());
}

// Moves along the world axes whatever the object's rotation; the AddLocal versions add to the
// local position, which is relative to the parent.
void ZVTransformExtension::AddX(Transform* t, float x) { EditPosition(t, [&](Vector3& p) { p.x += x; }); }
void ZVTransformExtension::AddY(Transform* t, float y) { EditPosition(t, [&](Vector3& p) { p.y += y; }); }
void ZVTransformExtension::AddZ(Transform* t, float z) { EditPosition(t, [&](Vector3& p) { p.z += z; }); }
void ZVTransformExtension::AddLocalX(Transform* t, float x) { EditLocalPosition(t, [&](Vector3& p) { p.x += x; }); }
void ZVTransformExtension::AddLocalY(Transform* t, float y) { EditLocalPosition(t, [&](Vector3& p) { p.y += y; }); }
void ZVTransformExtension::AddLocalZ(Transform* t, float z) { EditLocalPosition(t, [&](Vector3& p) { p.z += z; }); }
void ZVTransformExtension::AddLocalXZ(Transform* t, float x, float z) {
  EditLocalPosition(t, [&](Vector3& p) { p.x += x, p.z += z; });
}

void ZVTransformExtension::SetLocalEulerAngleX(Transform* t, float x) { EditLocalEuler(t, [&](Vector3& e) { e.x = x; }); }
void ZVTransformExtension::SetLocalEulerAngleY(Transform* t, float y) { EditLocalEuler(t, [&](Vector3& e) { e.y = y; }); }
void ZVTransformExtension::SetLocalEulerAngleZ(Transform* t, float z) { EditLocalEuler(t, [&](Vector3& e) { e.z = z; }); }
void ZVTransformExtension::SetLocalEulerAngleXYZ(Transform* t, float x, float y, float z) {
  if (t) t->SetLocalEulerAngles({x, y, z});
}
// The sum is passed on without wrapping: 350 read and 20 added writes 370.
void ZVTransformExtension::AddLocalEulerAngleX(Transform* t, float x) { EditLocalEuler(t, [&](Vector3& e) { e.x += x; }); }
void ZVTransformExtension::AddLocalEulerAngleY(Transform* t, float y) { EditLocalEuler(t, [&](Vector3& e) { e.y += y; }); }
void ZVTransformExtension::AddLocalEulerAngleZ(Transform* t, float z) { EditLocalEuler(t, [&](Vector3& e) { e.z += z; }); }

// Takes raw quaternion components, not angles, with w last; they are not normalised here.
void ZVTransformExtension::SetRotation(Transform* t, float x, float y, float z, float w) {
  if (t) t->SetRotation(Quaternion(x, y, z, w));
}
void ZVTransformExtension::SetLocalRotation(Transform* t, float x, float y, float z, float w) {
  if (t) t->SetLocalRotation(Quaternion(x, y, z, w));
}
void ZVTransformExtension::SetLocalRotationIdentity(Transform* t) {
  if (t) t->SetLocalRotation(Quaternion::identity());
}

void ZVTransformExtension::SetLocalScaleX(Transform* t, float x) { EditLocalScale(t, [&](Vector3& s) { s.x = x; }); }
void ZVTransformExtension::SetLocalScaleY(Transform* t, float y) { EditLocalScale(t, [&](Vector3& s) { s.y = y; }); }
void ZVTransformExtension::SetLocalScaleZ(Transform* t, float z) { EditLocalScale(t, [&](Vector3& s) { s.z = z; }); }
void ZVTransformExtension::SetLocalScaleXYZ(Transform* t, float x, float y, float z) {
  if (t) t->SetLocalScale({x, y, z});
}
void ZVTransformExtension::SetLocalScaleAll(Transform* t, float s) {
  if (t) t->SetLocalScale({s, s, s});
}
void ZVTransformExtension::SetLocalScaleOne(Transform* t) {
  if (t) t->SetLocalScale(Vector3::one());
}

// Collects names from the transform up to the root, then appends them in reverse so that the root
// comes first.
std::string ZVTransformExtension::GetPath(Transform* t) {
  if (!t) return std::string();
  // One shared list of names, reused by every call (main thread only).
  static std::vector<const std::string*> names;
  // Clearing keeps the capacity, so later calls seldom allocate for the list.
  names.clear();
  size_t length = 0;
  for (Transform* node = t; node; node = node->parent()) {
    // Stores the address of each name instead of a copy, which holds only because the hierarchy
    // does not change before the text is built.
    names.push_back(&node->objectName());
    // One extra for the slash: UIRoot and Panel give 7 + 6 = 13, the exact length of
    // /UIRoot/Panel.
    length += names.back()->size() + 1;
  }
  // The loop only appends, so this relies on the pool handing out an empty string.
  auto builder = ZV::Pool::StringBuilderPool::Get();
  builder->reserve(length);
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    *builder += '/';
    *builder += **it;
  }
  // The list is static, so pointers left in it would outlive the objects they point into.
  names.clear();
  // Copied, not moved, so that the builder goes back to its pool with its reserved buffer.
  std::string path = *builder;
  ZV::Pool::StringBuilderPool::Release(std::move(builder));
  return path;
}

void ZVTransformExtension::SetActive(SceneObject* go, bool active) { ZVSceneObjectExtension::ZVSetActive(go, active); }

// Looks at own flags only: three children with one switched off give 2, even when the transform
// itself is inactive.
int ZVTransformExtension::GetActiveChildCount(Transform* t) {
  if (!t) return 0;
  int n = 0;
  for (Transform* child : t->children())
    if (child->sceneObject()->activeSelf()) ++n;
  return n;
}

// A root answers -1 even if it has a place among other roots, so callers must check before using
// the result as an index.
int ZVTransformExtension::IndexInParent(Transform* t) {
  if (!t || !t->parent()) return -1;
  return t->GetSiblingIndex();
}

void ZVTransformExtension::SetActiveInChildren(Transform* t, bool active) {
  if (!t) return;
  // A child's activation hooks may reorder or add children; walk a copy.
  std::vector<Transform*> children = t->children();
  // Children already in the wanted state are skipped by ZVSetActive, so SetActive is not called on
  // them.
  for (Transform* child : children) ZVSceneObjectExtension::ZVSetActive(child->sceneObject(), active);
}

void ZVTransformExtension::DestroyChildren(Transform* t) {
  if (!t) return;
  // Copied so that the loop does not depend on the live list while children are being destroyed.
  // The children are not detached here.
  std::vector<Transform*> children = t->children();
  for (Transform* child : children) vd::Object::Destroy(child->sceneObject());
}

// Passing false keeps the local values, so the child may jump in world space; the reset then
// places it at the parent's origin with the parent's orientation. Resetting after the move makes
// the result independent of where the child was before.
void ZVTransformExtension::SetParentAndAlign(Transform* child, Transform* parent) {
  if (!child) return;
  child->SetParent(parent, false);
  ResetTransform(child);
}

void ZVTransformExtension::ResetTransform(Transform* t) {
  if (!t) return;
  t->SetLocalPosition(Vector3::zero());
  t->SetLocalRotation(Quaternion::identity());
}

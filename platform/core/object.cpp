/*
 * Gives each object an anchor that its weak handles share, and ends the object's life by clearing
 * that anchor. Destroy goes through the installed hook or, without one, straight to
 * DestroyImmediate, which runs the virtual OnDestroyObject.
 */
#include "platform/core/object.h"

#include <functional>

#include "platform/core/object_internal.h"

namespace vd {

namespace {
std::atomic<int> g_nextInstanceId{1};
std::function<void(Object*)>& DeferredDestroyHook() {
  static std::function<void(Object*)> hook;
  return hook;
}
}  // namespace

namespace detail {
void SetDeferredDestroyHook(std::function<void(Object*)> hook) { DeferredDestroyHook() = std::move(hook); }
}  // namespace detail

Object::Object() : Object(std::string()) {}

Object::Object(std::string name)
    : anchor_(std::make_shared<detail::Anchor>()), name_(std::move(name)), instanceId_(g_nextInstanceId.fetch_add(1)) {
  anchor_->object = this;
}

Object::~Object() { anchor_->object = nullptr; }

std::string Object::TypeName() const { return "vd.Object"; }
std::string Asset::TypeName() const { return "vd.Asset"; }

void Object::Destroy(Object* obj) {
  if (IsNone(obj)) return;
  auto& hook = DeferredDestroyHook();
  if (hook)
    hook(obj);
  else
    DestroyImmediate(obj);
}

void Object::DestroyImmediate(Object* obj) {
  if (IsNone(obj) || obj->destroying_) return;
  // Set before the hook runs: the anchor may still be live then, so IsNone alone would let a
  // nested call start the destruction again.
  obj->destroying_ = true;
  obj->OnDestroyObject();
}

void Object::OnDestroyObject() { MarkDestroyed(); }

}  // namespace vd

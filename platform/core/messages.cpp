/*
 * Passes a named message to the awake components of a scene object and reports whether one
 * accepted it. The component overload forwards to the object version, which snapshots the
 * components, calls them through the hook wrapper and logs an unclaimed message when a receiver is
 * required.
 */
#include "platform/core/messages.h"

#include <array>
#include <string>
#include <vector>

#include "platform/core/engine_impl.h"
#include "platform/core/log.h"
#include "platform/core/scene.h"

namespace vd {

namespace {

void LogNoReceiver(std::string_view name, const SceneObject* target) {
  std::string line = "[Engine] SendMessage ";
  line.append(name);
  if (target)
    line += " has no receiver on '" + target->name() + "'.";
  else
    line += " has no receiver: the object is none or destroyed.";
  Log::Error(line);
}

}  // namespace

bool SendMessage(SceneObject* target, std::string_view name, const MessageArg& arg, SendMessageOptions options) {
  const bool required = options == SendMessageOptions::RequireReceiver;
  if (IsNone(target)) {
    if (required) LogNoReceiver(name, nullptr);
    return false;
  }
  bool taken = false;
  // Taken before the receivers run, since one may destroy the target. The final log then gets null
  // and uses the "none or destroyed" wording instead of reading the object's name.
  const Ref<SceneObject> targetRef(target);
  if (target->activeInHierarchy()) {
    // The components as they are now, held weakly: a receiver may add or destroy some.
    constexpr size_t kInline = 16;
    const auto& comps = target->components();
    const size_t n = comps.size();
    std::array<Ref<Component>, kInline> inlineRefs;
    std::vector<Ref<Component>> heapRefs;
    Ref<Component>* refs = inlineRefs.data();
    if (n > kInline) {
      heapRefs.resize(n);
      refs = heapRefs.data();
    }
    for (size_t i = 0; i < n; ++i) refs[i] = comps[i].get();
    for (size_t i = 0; i < n; ++i) {
      Component* c = refs[i].get();
      if (!c || !c->awoken()) continue;
      detail::InvokeHook(c, "OnMessage", [&] {
        // Only ever raises the flag, so a later component that declines cannot undo an earlier
        // acceptance.
        if (c->OnMessage(name, arg)) taken = true;
      });
    }
  }
  if (!taken && required) LogNoReceiver(name, targetRef.get());
  return taken;
}

bool SendMessage(Component* target, std::string_view name, const MessageArg& arg, SendMessageOptions options) {
  return SendMessage(IsNone(target) ? nullptr : target->sceneObject(), name, arg, options);
}

}  // namespace vd

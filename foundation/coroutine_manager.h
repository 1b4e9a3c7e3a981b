#pragma once
// ZV::CoroutineManager: tasks and delayed actions on the engine's routine runner of one component on
// the shared service object. The engine takes a routine's first step inside the start call and one
// step per frame after that, so PlayAfterFrames(n, action) runs the action in the n-th frame after
// the call. The routines end when the service component is destroyed. Main thread only.
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "foundation/singleton_manager.h"
#include "platform/core/routine.h"

namespace ZV {

class CoroutineManager : public SingletonManager<CoroutineManager> {
 public:
  static constexpr const char* kServiceName = "ZV.CoroutineManager";
  std::string TypeName() const override { return kServiceName; }

  using Handle = std::shared_ptr<vd::Coroutine>;

  Handle StartCoroutine(vd::TaskRef task) { return vd::Behaviour::StartCoroutine(std::move(task)); }
  void StopCoroutine(const Handle& routine) { vd::Behaviour::StopCoroutine(routine); }

  // The action in the next frame; nothing for a null action.
  void PlayNextFrame(std::function<void()> action);
  // The action in the frames-th frame from now; nothing unless frames > 0 and the action is set.
  void PlayAfterFrames(int32_t frames, std::function<void()> action);
  // The action after the shared wait of YieldHelper::GetWaitForSeconds(seconds); null, and nothing
  // started, for seconds <= 0 or a null action.
  Handle PlayAfterSeconds(float seconds, std::function<void()> action);
  template <class T>
  Handle PlayAfterSeconds(float seconds, std::function<void(std::type_identity_t<T>)> action, T data) {
    if (!action) return nullptr;
    return PlayAfterSeconds(seconds, [a = std::move(action), d = std::move(data)] { a(d); });
  }
  template <class T1, class T2>
  Handle PlayAfterSeconds(float seconds, std::function<void(std::type_identity_t<T1>, std::type_identity_t<T2>)> action,
                          T1 param1, T2 param2) {
    if (!action) return nullptr;
    return PlayAfterSeconds(seconds, [a = std::move(action), p1 = std::move(param1), p2 = std::move(param2)] { a(p1, p2); });
  }
  template <class T1, class T2, class T3>
  Handle PlayAfterSeconds(float seconds,
                          std::function<void(std::type_identity_t<T1>, std::type_identity_t<T2>, std::type_identity_t<T3>)> action,
                          T1 param1, T2 param2, T3 param3) {
    if (!action) return nullptr;
    return PlayAfterSeconds(seconds, [a = std::move(action), p1 = std::move(param1), p2 = std::move(param2),
                                      p3 = std::move(param3)] { a(p1, p2, p3); });
  }
};

}  // namespace ZV

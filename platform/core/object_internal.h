#pragma once
// Engine-internal wiring of objects; not for use outside platform/core.
#include <functional>

namespace vd {
class Object;
namespace detail {
// The frame loop installs the deferred-destroy queue; without it Destroy() is immediate.
void SetDeferredDestroyHook(std::function<void(Object*)> hook);
}  // namespace detail
}  // namespace vd

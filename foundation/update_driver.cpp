/*
 * Runs the tick lists from the engine hooks and takes freed objects out of them. The driver
 * publishes itself in s_live while it exists, and the interface destructors go through that
 * pointer, so an object freed after the driver touches no list.
 */
#include "foundation/update_driver.h"

namespace ZV::Driver {

namespace {
// Freed objects leave every list of the live driver, so that no pass calls freed memory.
template <class I>
void LeaveList(I* object, bool listed, detail::TickList<I> ZVUpdateDriver::*list) {
  if (!listed) return;
  if (auto* driver = ZVUpdateDriver::Live()) (driver->*list).RemoveAll(object);
}
}  // namespace

IZVUpdate::~IZVUpdate() { LeaveList<IZVUpdate>(this, listed_ > 0, &ZVUpdateDriver::updateList); }
IZVLiteUpdate::~IZVLiteUpdate() { LeaveList<IZVLiteUpdate>(this, listed_ > 0, &ZVUpdateDriver::liteUpdateList); }
IZVLateUpdate::~IZVLateUpdate() { LeaveList<IZVLateUpdate>(this, listed_ > 0, &ZVUpdateDriver::lateUpdateList); }
IZVFixedUpdate::~IZVFixedUpdate() { LeaveList<IZVFixedUpdate>(this, listed_ > 0, &ZVUpdateDriver::fixedUpdateList); }

ZVUpdateDriver::ZVUpdateDriver() { s_live = this; }

ZVUpdateDriver::~ZVUpdateDriver() {
  // A driver built later may have replaced this one, and its registration must stay.
  if (s_live == this) s_live = nullptr;
}

void ZVUpdateDriver::Update() {
  updateList.Pass<&IZVUpdate::ZVUpdate>();
  if (++currentFrame > LiteUpdateFPS - 1) {
    // With LiteUpdateFPS at 10, nine calls count up to 9 and the tenth lands here. Resetting
    // before the pass keeps the rhythm even if a tick throws.
    currentFrame = 0;
    liteUpdateList.Pass<&IZVLiteUpdate::ZVLiteUpdate>();
  }
}

void ZVUpdateDriver::LateUpdate() { lateUpdateList.Pass<&IZVLateUpdate::ZVLateUpdate>(); }

void ZVUpdateDriver::FixedUpdate() { fixedUpdateList.Pass<&IZVFixedUpdate::ZVFixedUpdate>(); }

}  // namespace ZV::Driver

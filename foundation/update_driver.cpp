#include "foundation/update_driver.h"

namespace ZV::Driver {

// Freed objects leave every list of the live driver, so that no pass calls freed memory.
IZVUpdate::~IZVUpdate() {
  if (listed_ > 0)
    if (auto* driver = ZVUpdateDriver::Live()) driver->updateList.RemoveAll(this);
}
IZVLiteUpdate::~IZVLiteUpdate() {
  if (listed_ > 0)
    if (auto* driver = ZVUpdateDriver::Live()) driver->liteUpdateList.RemoveAll(this);
}
IZVLateUpdate::~IZVLateUpdate() {
  if (listed_ > 0)
    if (auto* driver = ZVUpdateDriver::Live()) driver->lateUpdateList.RemoveAll(this);
}
IZVFixedUpdate::~IZVFixedUpdate() {
  if (listed_ > 0)
    if (auto* driver = ZVUpdateDriver::Live()) driver->fixedUpdateList.RemoveAll(this);
}

ZVUpdateDriver::ZVUpdateDriver() { s_live = this; }

ZVUpdateDriver::~ZVUpdateDriver() {
  if (s_live == this) s_live = nullptr;
}

void ZVUpdateDriver::Update() {
  updateList.Pass<&IZVUpdate::ZVUpdate>();
  if (++currentFrame > LiteUpdateFPS - 1) {
    currentFrame = 0;
    liteUpdateList.Pass<&IZVLiteUpdate::ZVLiteUpdate>();
  }
}

void ZVUpdateDriver::LateUpdate() { lateUpdateList.Pass<&IZVLateUpdate::ZVLateUpdate>(); }

void ZVUpdateDriver::FixedUpdate() { fixedUpdateList.Pass<&IZVFixedUpdate::ZVFixedUpdate>(); }

}  // namespace ZV::Driver

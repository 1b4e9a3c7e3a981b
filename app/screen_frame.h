#pragma once
// The frame that the client shows in its window and writes as captures.
#include "platform/assets/asset_types.h"

namespace vd::app {

// The screen's image now: Screen::width() × Screen::height(). Until the renderer's screen buffer is
// wired here, this is a black image of that size.
const Texture2D* ScreenFrame();

}  // namespace vd::app

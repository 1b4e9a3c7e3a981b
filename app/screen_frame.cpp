/*
 * Keeps one static texture at the screen's size, refilled with opaque black when a call finds the
 * size changed.
 */
#include "app/screen_frame.h"

#include "platform/core/application.h"

namespace vd::app {

const Texture2D* ScreenFrame() {
  static Texture2D frame(0, 0, "Screen");
  if (frame.width() != Screen::width() || frame.height() != Screen::height()) {
    frame.Reinitialize(Screen::width(), Screen::height());
    for (Color32& c : frame.mutablePixels()) c = Color32{0, 0, 0, 255};
  }
  return &frame;
}

}  // namespace vd::app

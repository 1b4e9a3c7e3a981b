#pragma once
// Renderer: the base of the components that draw an object. For now it carries only the
// component's enabled flag (Component::enabled / set_enabled); drawing areas derive from it.
#include <string>

#include "platform/core/scene.h"

namespace vd {

class Renderer : public Component {
 public:
  std::string TypeName() const override { return "vd.Renderer"; }
};

}  // namespace vd

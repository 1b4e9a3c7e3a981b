#pragma once
// ZV.Util.ParticleSystemPreview: a marker component without behaviour (content tools use it to
// mark particle systems to preview).
#include <string>

#include "platform/core/scene.h"

namespace ZV::Util {

class ParticleSystemPreview : public vd::Component {
 public:
  std::string TypeName() const override { return "ZV.Util.ParticleSystemPreview"; }
};

}  // namespace ZV::Util

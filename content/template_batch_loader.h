#pragma once
// ZV::Template::TemplateBatchLoader: while enabled, takes `count` instances of one template from the
// scene-object pools every `generateInterval` seconds, scatters them on a disc of radius `range`
// around itself (local x and z, y = 0), and gives each back to its pool kGiveBackDelay seconds
// later (ZV::TimerManager, scaled time).
//
// Rules:
// - Enable: the first wave runs in this frame's invoke phase, then one every generateInterval
//   seconds (a repeating invoke of "GenerateAll"); and every child of the loader goes back to the
//   pools first, the last child first. A generateInterval <= 0 or not finite runs one wave only and
//   logs one warning.
// - Disable cancels the waves. Instances out at that moment still go back when their timers fire.
// - A pool that answers no instance skips that instance. A wave takes at most
//   Pool::SceneObjectPool::kMaxPoolSize instances (one error line when count is larger).
// - A give-back timer gives back only the take it was started for: an instance that went back (or
//   left the loader) before its timer fired is left alone, and so is a later take of it.
// - lifeTime is read from the data and exported, and sets nothing. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/core/invoke.h"
#include "platform/core/scene.h"

namespace ZV::Template {

class TemplateBatchLoader : public vd::Behaviour, public vd::Invoker<TemplateBatchLoader> {
 public:
  static constexpr const char* kTypeName = "ZV.Template.TemplateBatchLoader";
  static constexpr float kGiveBackDelay = 2.0f;
  std::string TypeName() const override { return kTypeName; }

  std::string folder;
  std::string templateName;
  float range = 0;
  int32_t count = 1;
  float generateInterval = 5;
  float lifeTime = 3;

  TemplateBatchLoader();
  void ReadFields(const vd::FieldReader& fields) override;
  void OnEnable() override;
  void OnDisable() override;

  // One wave: count instances taken from the pool of folder + "/" + templateName.
  void GenerateAll();

 private:
  // Take number per instance id: the give-back timer of an older take finds a newer number.
  struct Takes {
    std::unordered_map<int, uint64_t> current;
    uint64_t next = 0;
  };
  std::shared_ptr<Takes> m_Takes = std::make_shared<Takes>();
};

}  // namespace ZV::Template

#pragma once
// ZV.Animation frame-sheet players: the sprites of a list shown one after another every `interval`
// seconds of scaled time, ticked by the update driver while enabled, on a UI image (Sheet4Image), a
// sprite renderer (Sheet4SpriteRenderer) or a renderer's own material (Sheet4Renderer, through
// "_MainTex_ST"). Enabling restarts at the first frame and shows it. A long frame advances one
// sprite only (the surplus carries over). At the end a Once player deactivates its object; a Loop
// player wraps. A player without sprites removes itself on its first tick; a Sheet4Renderer whose
// object has no renderer material logs "[Sheet4Renderer] no material found" and removes itself
// (it does nothing from then on; the component goes at the end of the frame).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/update_driver.h"
#include "platform/assets/asset_types.h"
#include "platform/core/scene.h"

namespace vd::ui {
class Image;
}
namespace vd::render {
class SpriteRenderer;
}

namespace ZV::Animation {

struct Sheet4AnimData {
  std::vector<std::shared_ptr<vd::Sprite>> sprites;
  bool flipX = false;
  bool flipY = false;
};

class Sheet4Anim : public vd::Component, public ZV::Driver::IZVUpdate {
 public:
  enum class Sheet4AnimType { Once = 0, Loop = 1 };

  Sheet4AnimType animType = Sheet4AnimType::Loop;
  Sheet4AnimData animData;
  float interval = 0.033333335f;
  float time = 0;
  int index = 0;

  void ZVUpdate() override;
  void OnEnable() override;
  void OnDisable() override;
  // Back to the first frame without showing it.
  void ResetStatus() {
    time = 0;
    index = 0;
  }
  void ReadFields(const vd::FieldReader& fields) override;

 protected:
  virtual void Apply(const std::shared_ptr<vd::Sprite>& sprite) = 0;
  void RemoveSelf();
  bool removed_ = false;
};

class Sheet4Image : public Sheet4Anim {
 public:
  vd::ui::Image* image = nullptr;
  bool needSetActive = false;
  std::string TypeName() const override { return "ZV.Animation.Sheet4Image"; }
  void Awake() override;
  void ReadFields(const vd::FieldReader& fields) override;

 protected:
  void Apply(const std::shared_ptr<vd::Sprite>& sprite) override;
};

class Sheet4Renderer : public Sheet4Anim {
 public:
  std::shared_ptr<vd::Material> material;
  std::string TypeName() const override { return "ZV.Animation.Sheet4Renderer"; }
  void Awake() override;

 protected:
  void Apply(const std::shared_ptr<vd::Sprite>& sprite) override;
};

class Sheet4SpriteRenderer : public Sheet4Anim {
 public:
  vd::render::SpriteRenderer* spriteRenderer = nullptr;
  std::string TypeName() const override { return "ZV.Animation.Sheet4SpriteRenderer"; }
  void Awake() override;

 protected:
  void Apply(const std::shared_ptr<vd::Sprite>& sprite) override;
};

}  // namespace ZV::Animation

namespace ZV::Animation {

// The frame-sheet player on a sprite renderer as scripts reach it: its base's behaviour, and a
// callback slot that takes an action and ignores it.
class Sheet4SpriteRenderer4Lua : public Sheet4SpriteRenderer {
 public:
  std::string TypeName() const override { return "ZV.Animation.Sheet4SpriteRenderer4Lua"; }
  void SetCallback(const std::function<void()>&) {}
};

}  // namespace ZV::Animation

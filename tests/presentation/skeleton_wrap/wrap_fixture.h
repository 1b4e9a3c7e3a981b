/*
 * Builds everything the handle tests share, from two text constants up to a live component and its
 * entry. FileAtlas turns the atlas text into an asset, DataAsset joins it with the description,
 * Hero puts the result on a scene object, and EntryOf asks the wrap for the handle. Each Hero gets
 * data and an atlas of its own, so clearing one leaves the others loaded. WrapTest resets the
 * static state of the host, the wrap and the renderer before each test.
 */
#pragma once
// A small skeleton for the handle tests: three slots on two bones drawn from a 2 x 2 white picture,
// a second skin, three clips (one with an event) and no IK constraint; and a scene with a 20 x 20
// camera target, one pixel per world unit, the origin at (10, 10).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "content/resource_manager.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/camera.h"
#include "platform/render/properties.h"
#include "platform/render/render_settings.h"
#include "platform/render/render_texture.h"
#include "presentation/skeleton_wrap.h"
#include "tests/support/host_reset.h"

namespace vd::skel::testing {

// Tests rely on these numbers. The last keys make idle_a last 1 s and idle_b 2 s, and the two
// share the prefix that the random choice searches for. At Hero's scale the body covers the whole
// 20 x 20 target, while the hat, centred 500 to the right, lies outside it.
inline const char* kWrapDescription = R"({"format": "vd-skeleton", "version": 1,
 "bones": [{"name": "root"}, {"name": "tip", "parent": "root", "x": 500}],
 "slots": [{"name": "body", "bone": "root", "attachment": "body"},
           {"name": "hat", "bone": "tip", "attachment": "hat"},
           {"name": "cape", "bone": "root", "attachment": "cape"}],
 "skins": [{"name": "default", "attachments": {
   "body": {"body": {"region": "white", "width": 600, "height": 400}},
   "hat": {"hat": {"region": "white", "width": 200, "height": 200}},
   "cape": {"cape": {"region": "white", "width": 200, "height": 200}}}},
  {"name": "gold", "attachments": {"body": {"body": {"region": "white", "width": 100, "height": 100}}}}],
 "events": [{"name": "step"}],
 "clips": [
  {"name": "idle_a", "channels": [{"target": "bone", "name": "tip", "property": "angle",
    "keys": [{"time": 0, "value": 0}, {"time": 1, "value": 10}]}]},
  {"name": "idle_b", "channels": [{"target": "bone", "name": "tip", "property": "angle",
    "keys": [{"time": 0, "value": 0}, {"time": 2, "value": 20}]}]},
  {"name": "run", "channels": [{"target": "events", "keys": [{"time": 0.25, "value": "step"}, {"time": 0.5, "value": "step"}]}]}
 ]})";

// Both regions lie on one page; dot is a single pixel, so an attachment made from it is 1 x 0.01 =
// 0.01 units wide.
inline const char* kWrapAtlas =
    "vd-atlas 1\n"
    "page page 2 2 point clamp white.png\n"
    "region white page 0 0 2 2 2 2 0 0 0 -1\n"
    "region dot page 0 0 1 1 1 1 0 0 0 -1\n";

inline std::shared_ptr<Texture2D> Picture(int w, int h, Color32 c, const std::string& name) {
  auto t = std::make_shared<Texture2D>(w, h, name);
  for (auto& p : t->mutablePixels()) p = c;
  return t;
}
inline void Offer(const std::string& path, std::shared_ptr<Asset> asset) {
  ZV::ResourceManager::Instance()->GetResourceCache().AddResource(path, std::move(asset), true);
}
// The skeleton's atlas: one 2 x 2 white page.
inline std::shared_ptr<FileAtlasAsset> FileAtlas() {
  // Must come before Shader::Find below, which looks the flip shader up by name.
  RegisterSkeletonShaders();
  auto file = std::make_shared<FileAtlasAsset>();
  file->atlasText = kWrapAtlas;
  auto m = std::make_shared<Material>(Shader::Find(kFlipShader), "page");
  m->SetTexture("_MainTex", Picture(2, 2, {255, 255, 255, 255}, "white"));
  file->materials.push_back(m);
  return file;
}
inline std::shared_ptr<SkeletonDataAsset> DataAsset() {
  return SkeletonDataAsset::CreateRuntimeInstance(kWrapDescription, {FileAtlas()}, 0.01f, true);
}

class WrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vd::testing::ResetHost();
    SkeletonWrap::ResetSingleton();
    render::RegisterPlatformShaders();
    render::RenderSettings::Reset();
    render::GlobalProperties::Clear();
    render::SortingLayers::Reset();
    render::RenderTexture::ClearPool();
    // The capture begins when the fixture is constructed, so lines logged by the resets above are
    // dropped last.
    log->Clear();
  }
  void TearDown() override {
    // The wrap goes first, while the objects its entries refer to still exist.
    SkeletonWrap::ResetSingleton();
    vd::testing::ResetHost();
  }

  // An object scaled by 100, so one source pixel of the description is one pixel of the target.
  template <class R = AnimatedSkeletonRenderer>
  R* Hero(const std::string& name = "hero") {
    auto* go = SceneObject::Create(name);
    // The data's scale of 0.01 times 100 gives 1.
    go->transform()->SetLocalScale({100, 100, 1});
    auto* r = go->AddComponent<R>();
    r->SetSkeletonDataAsset(DataAsset());
    return r;
  }
  // Repeated calls for the same object answer the same cached entry until it is dropped.
  std::shared_ptr<SkeletonEntry> EntryOf(Component* c) { return Wrap().GetSkeletonComponent(c->sceneObject()); }
  static SkeletonWrap& Wrap() { return SkeletonWrap::GetSingleton(); }

  render::Camera* MakeCamera(std::shared_ptr<render::RenderTexture> target) {
    auto* go = SceneObject::Create("camera");
    go->transform()->SetPosition({0, 0, -10});
    auto* camera = go->AddComponent<render::Camera>();
    camera->SetOrthographic(true);
    // Half the visible height: 20 units over 20 rows gives one pixel per unit.
    camera->SetOrthographicSize(10);
    camera->SetClearFlags(render::ClearFlags::SolidColor);
    camera->SetBackgroundColor(Color::black());
    // With a null target the camera keeps its default output, the screen.
    if (target) camera->SetTargetTexture(std::move(target));
    return camera;
  }

  vd::ScopedLogCapture log;
};

}  // namespace vd::skel::testing

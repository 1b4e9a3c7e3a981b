#pragma once
// ZV::Render::PostProcessStack: a camera component that renders the frame into an off-screen target
// (optionally at a reduced size) and composes it onto the camera's real target in one final pass
// with optional bloom, FXAA, depth of field and a grey screen; it can also copy the screen into the
// global texture "_ZVGrabTexture" at a fixed point of the camera's rendering.
//
// Rules:
// - Enabled stacks listen to the before- and after-render notices of every camera. Before a camera
//   renders, the screen copy follows grabTexture; then, when needPostProcess holds and this frame was
//   not processed yet, a camera with the same target texture as the stack's camera (none = the
//   screen) is pointed at the off-screen colour and depth targets. After it renders its target is
//   set back; after the stack's own camera the chain composes the off-screen target onto the real
//   one, once per frame. So cameras that draw into the same target before the stack's camera are
//   processed with it, and later ones draw straight into the real target.
// - Off-screen targets: round(scale × screen size), halves to even, at least 1 × 1; a NaN scale
//   counts as 1. They are kept while the size stays, and released on disable.
// - dofFar equal to dofNear holds the difference at 1e-4 (no division by zero).
// - Keywords and passes are set on the stack's own material; the screen copy's keyword is global.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/scene.h"
#include "platform/render/camera.h"

namespace ZV::Render {

class PostProcessStack : public vd::Component {
 public:
  PostProcessStack();
  ~PostProcessStack() override;
  std::string TypeName() const override { return "ZV.Render.PostProcessStack"; }
  void ReadFields(const vd::FieldReader& fields) override;
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

  std::shared_ptr<vd::Shader> shader;
  std::shared_ptr<vd::Material> material;
  vd::Ref<vd::render::Camera> cam;
  float scale = 1;
  bool fastBloom = false;
  float bloomThreshold = 0.95f;
  float bloomIntensity1 = 1;
  float bloomIntensity2 = 2;
  float bloomBlurSize = 1;
  bool fxaa = false;
  bool dof = false;
  float dofNear = 0.1f;
  float dofFar = 0.3f;
  bool grabTexture = false;
  bool grabing = false;
  bool greyScreen = false;
  float GreyValue = 0.75f;
  int screenCopyID = 0, grabTextureID = 0, bloomParameterID = 0, dofParameterID = 0, Bloom1ID = 0, DOFTexID = 0,
      GreyValueID = 0, DepthTexID = 0;
  static inline int globalCount = 0;
  vd::render::CameraEvent camEvt = vd::render::CameraEvent::AfterSkybox;
  std::shared_ptr<vd::render::CommandBuffer> camBuf;
  std::shared_ptr<vd::render::RenderTexture> oldTargetTexture;
  std::shared_ptr<vd::render::RenderTexture> tempTargetTexture, tempTargetDepth;
  int lastRenderFrame = -1;
  bool affectThisCamera = false;

  bool needPostProcess() const;

  void CameraPreRender(vd::render::Camera& camera);
  void CameraPostRender(vd::render::Camera& camera);
  // The chain from src (with its depth) to dest (none: the screen).
  void Process(const std::shared_ptr<vd::render::RenderTexture>& src, const std::shared_ptr<vd::render::RenderTexture>& depth,
               const std::shared_ptr<vd::render::RenderTexture>& dest);

  // Tests: every keyword, property, pass and release of the chain as one line each
  // ("enable _BLOOM", "vector _bloomParameter", "texture _BloomTex", "pass 1 -> 4x2", "release 1x1").
  std::function<void(const std::string&)> chainTrace;

 private:
  void InstallScreenCopy();
  void RemoveScreenCopy();
  void PrepareTargets(int width, int height);
  void ReleaseTargets();
  void Trace(std::string_view what, std::string_view name) const;
  void Enable(const char* keyword, bool on);
  void Draw(const vd::render::RenderTexture* src, vd::render::RenderTexture* dst, int pass);
  void Release(std::shared_ptr<vd::render::RenderTexture>& rt);
  void SetTexelSize(const vd::Texture2D& t);

  int beforeToken_ = 0, afterToken_ = 0;
  vd::render::CameraEvent installedAt_ = vd::render::CameraEvent::AfterSkybox;
  vd::Ref<vd::render::Camera> installedOn_;
};

// The size of an off-screen target side: round(scale × size), halves to even, at least 1.
int ScaledSize(float scale, int size);

// Adds "ZV.Render.PostProcessStack" to the component types of scene files and templates.
void RegisterPresentationComponentTypes();

}  // namespace ZV::Render

/*
 * Draws a camera into temporary targets and then runs bloom, depth of field, FXAA and grey on the
 * way to the camera's own target. OnEnable subscribes to the render notices: CameraPreRender
 * redirects the camera, and CameraPostRender restores it and calls Process. The flag
 * affectThisCamera carries the decision from one to the other, and lastRenderFrame keeps the chain
 * to one run per frame. The screen copy for grabTexture is a separate path through a command
 * buffer, and OnDisable undoes both.
 */
#include "presentation/post_process_stack.h"

#include <cmath>

#include "platform/core/application.h"
#include "platform/core/fields.h"
#include "platform/core/resources.h"
#include "platform/core/time.h"
#include "platform/render/properties.h"
#include "platform/render/raster.h"
#include "platform/render/screen_buffer.h"
#include "presentation/shader_util.h"
#include "presentation/system_shaders.h"

namespace ZV::Render {

using vd::render::Camera;
using vd::render::CameraEvent;
using vd::render::CommandBuffer;
using vd::render::GlobalProperties;
using vd::render::PropertyId;
using vd::render::RenderTexture;
using ZV::Util::ShaderUtil;

// Gives a size from 1 to kMaxTextureSize, with NaN taken as scale 1. Under the default rounding
// mode halves go to the even number: 0.5 of 1081 is 540.5 and gives 540.
int ScaledSize(float scale, int size) {
  if (std::isnan(scale)) scale = 1;
  const double v = std::nearbyint(static_cast<double>(scale) * size);
  // Written as a negation so that NaN also ends here, as when an infinite scale meets size 0.
  if (!(v >= 1)) return 1;
  // Has to precede the cast, because converting a double outside the range of int is undefined.
  if (v > vd::kMaxTextureSize) return vd::kMaxTextureSize;
  return static_cast<int>(v);
}

PostProcessStack::PostProcessStack() {
  RegisterSystemShaders();
  shader = vd::Resources::Load<vd::Shader>(shaders::kPostProcess);
  // The material below is made even if both lookups fail; needPostProcess then keeps the chain
  // off.
  if (!shader) shader = vd::Shader::Find(shaders::kPostProcess);
  material = std::make_shared<vd::Material>(shader, "PostProcess");
  screenCopyID = PropertyId("_ScreenCopyTexture");
  grabTextureID = PropertyId("_ZVGrabTexture");
  bloomParameterID = PropertyId("_bloomParameter");
  dofParameterID = PropertyId("_dofParameter");
  Bloom1ID = PropertyId("_Bloom1");
  DOFTexID = PropertyId("_DOFTex");
  GreyValueID = PropertyId("_GreyValue");
  DepthTexID = PropertyId("_DepthTex");
}

// The notices capture this object, so a subscription left behind would call into a destroyed
// component.
PostProcessStack::~PostProcessStack() {
  if (beforeToken_) Camera::RemoveNotice(beforeToken_);
  if (afterToken_) Camera::RemoveNotice(afterToken_);
}

// Passes each current value as the fallback, so a field absent from the data keeps its default.
void PostProcessStack::ReadFields(const vd::FieldReader& f) {
  scale = f.Float("scale", scale);
  fastBloom = f.Bool("fastBloom", fastBloom);
  bloomThreshold = f.Float("bloomThreshold", bloomThreshold);
  bloomIntensity1 = f.Float("bloomIntensity1", bloomIntensity1);
  bloomIntensity2 = f.Float("bloomIntensity2", bloomIntensity2);
  bloomBlurSize = f.Float("bloomBlurSize", bloomBlurSize);
  fxaa = f.Bool("fxaa", fxaa);
  dof = f.Bool("dof", dof);
  dofNear = f.Float("dofNear", dofNear);
  dofFar = f.Float("dofFar", dofFar);
  grabTexture = f.Bool("grabTexture", grabTexture);
  greyScreen = f.Bool("greyScreen", greyScreen);
  GreyValue = f.Float("GreyValue", GreyValue);
}

void PostProcessStack::Awake() {
  if (sceneObject()) cam = sceneObject()->GetComponent<Camera>();
}

void PostProcessStack::OnEnable() {
  // Looks again in case Awake found no camera on the object.
  if (!cam && sceneObject()) cam = sceneObject()->GetComponent<Camera>();
  ++globalCount;
  beforeToken_ = Camera::AddBeforeRenderNotice([this](Camera& c) { CameraPreRender(c); });
  afterToken_ = Camera::AddAfterRenderNotice([this](Camera& c) { CameraPostRender(c); });
}

void PostProcessStack::OnDisable() {
  --globalCount;
  // The texture and keyword of the screen copy are global, so they would outlast this component if
  // left on.
  if (grabing) RemoveScreenCopy();
  if (beforeToken_) Camera::RemoveNotice(beforeToken_);
  if (afterToken_) Camera::RemoveNotice(afterToken_);
  // Zero stands for no subscription, which keeps the destructor from removing the notices again.
  beforeToken_ = afterToken_ = 0;
  ReleaseTargets();
}

// Only a scale below 1 starts the chain by itself. A scale of 1.5 does nothing alone, but with
// fxaa on it makes the targets 1.5 times the screen size.
bool PostProcessStack::needPostProcess() const {
  if (vd::IsNone(shader) || !shader->isSupported()) return false;
  Camera* c = cam.get();
  if (!c || !c->isActiveAndEnabled()) return false;
  return scale < 1 || fastBloom || fxaa || dof || greyScreen;
}

void PostProcessStack::CameraPreRender(Camera& camera) {
  // The notice comes for other cameras too, so the decision is taken afresh for each one.
  affectThisCamera = false;
  // Runs before the early return below, so the screen copy works with every effect off, and a
  // changed grabTexture takes hold at the next camera render.
  if (grabTexture && !grabing)
    InstallScreenCopy();
  else if (!grabTexture && grabing)
    RemoveScreenCopy();
  if (!needPostProcess() || lastRenderFrame >= vd::Time::frameCount()) return;
  Camera* own = cam.get();
  // Not only the own camera is redirected: others that draw to the same target go into the
  // temporary one as well, so their image goes through the effects too.
  if (camera.targetTexture() != own->targetTexture()) return;
  PrepareTargets(ScaledSize(scale, vd::Screen::width()), ScaledSize(scale, vd::Screen::height()));
  if (!tempTargetTexture || !tempTargetDepth) return;
  affectThisCamera = true;
  oldTargetTexture = camera.targetTexture();
  camera.SetTargetBuffers(tempTargetTexture, tempTargetDepth);
}

void PostProcessStack::CameraPostRender(Camera& camera) {
  if (!affectThisCamera) return;
  affectThisCamera = false;
  camera.SetTargetTexture(oldTargetTexture);
  // Other redirected cameras only add to the temporary target; the effects run once the own camera
  // is done. After the frame is stamped, cameras that render later in it draw straight to their
  // targets.
  if (&camera == cam.get()) {
    Process(tempTargetTexture, tempTargetDepth, oldTargetTexture);
    lastRenderFrame = vd::Time::frameCount();
  }
  oldTargetTexture.reset();
}

// The targets are kept from frame to frame and taken again only when the size changes. Release
// empties the pointer, which is what makes the tests below fetch a new one.
void PostProcessStack::PrepareTargets(int width, int height) {
  if (tempTargetTexture && (tempTargetTexture->width() != width || tempTargetTexture->height() != height)) Release(tempTargetTexture);
  if (tempTargetDepth && (tempTargetDepth->width() != width || tempTargetDepth->height() != height)) Release(tempTargetDepth);
  if (!tempTargetTexture) tempTargetTexture = RenderTexture::GetTemporary(width, height, 0);
  if (!tempTargetDepth) tempTargetDepth = RenderTexture::GetTemporary(width, height, 24);
}

void PostProcessStack::ReleaseTargets() {
  if (tempTargetTexture) Release(tempTargetTexture);
  if (tempTargetDepth) Release(tempTargetDepth);
}

void PostProcessStack::InstallScreenCopy() {
  Camera* c = cam.get();
  // grabing stays false here, so the next CameraPreRender tries again.
  if (!c) return;
  camBuf = std::make_shared<CommandBuffer>("ZVGrabTexture");
  camBuf->GetTemporary(screenCopyID, -1, -1, 0);
  camBuf->CopyCurrentTarget(screenCopyID);
  camBuf->SetGlobalTexture(grabTextureID, screenCopyID);
  camEvt = c->clearFlags() == vd::render::ClearFlags::Skybox ? CameraEvent::AfterSkybox : CameraEvent::AfterForwardOpaque;
  c->AddCommandBuffer(camEvt, camBuf);
  // Camera and event are remembered because cam or the clear flags may change later, and removal
  // has to name the place where the buffer was added.
  installedOn_ = c;
  installedAt_ = camEvt;
  GlobalProperties::EnableKeyword("_ZVGRABTEXTURE");
  grabing = true;
}

void PostProcessStack::RemoveScreenCopy() {
  GlobalProperties::SetTexture(grabTextureID, nullptr);
  GlobalProperties::DisableKeyword("_ZVGRABTEXTURE");
  // The camera may be gone by now; the global state above is reset in either case.
  if (Camera* c = installedOn_.get(); c && camBuf) c->RemoveCommandBuffer(installedAt_, camBuf);
  installedOn_.reset();
  camBuf.reset();
  grabing = false;
}

void PostProcessStack::Trace(std::string_view what, std::string_view name) const {
  if (chainTrace) chainTrace(std::string(what) + " " + std::string(name));
}

// Keywords stay on the material between frames, so Process switches unused effects off explicitly.
void PostProcessStack::Enable(const char* keyword, bool on) {
  if (on)
    material->EnableKeyword(keyword);
  else
    material->DisableKeyword(keyword);
  Trace(on ? "enable" : "disable", keyword);
}

// Describes the texture the next pass reads, so it is set again when the source changes size. A
// 200 by 100 texture gives {0.005, 0.01, 200, 100}.
void PostProcessStack::SetTexelSize(const vd::Texture2D& t) {
  const float w = static_cast<float>(t.width()), h = static_cast<float>(t.height());
  vd::render::SetVector(*material, ShaderUtil::ID_MainTex_TexelSize, {1.0f / w, 1.0f / h, w, h});
  Trace("vector", "_MainTex_TexelSize " + std::to_string(t.width()) + "x" + std::to_string(t.height()));
}

void PostProcessStack::Draw(const RenderTexture* src, RenderTexture* dst, int pass) {
  vd::render::Blit(src, dst, material.get(), pass);
  if (chainTrace) {
    const std::string size = dst ? std::to_string(dst->width()) + "x" + std::to_string(dst->height()) : "screen";
    chainTrace("pass " + std::to_string(pass) + " -> " + size);
  }
}

// Takes the pointer by reference and empties it, so a released target cannot be used or released
// again through it.
void PostProcessStack::Release(std::shared_ptr<RenderTexture>& rt) {
  if (!rt) return;
  if (chainTrace) chainTrace("release " + std::to_string(rt->width()) + "x" + std::to_string(rt->height()));
  RenderTexture::ReleaseTemporary(rt);
  rt.reset();
}

void PostProcessStack::Process(const std::shared_ptr<RenderTexture>& src, const std::shared_ptr<RenderTexture>& depth,
                               const std::shared_ptr<RenderTexture>& dest) {
  if (!src || !material) return;
  const int W = src->width(), H = src->height();
  // Intermediate targets: at least 1 × 1, contents discarded (every pass writes each pixel).
  auto take = [](int w, int h) { return RenderTexture::GetTemporary(std::max(w, 1), std::max(h, 1), 0); };
  std::shared_ptr<RenderTexture> half, quarter;
  if (fastBloom || dof) {
    float range = dofFar - dofNear;
    // Equal near and far distances would otherwise divide by zero below.
    if (range == 0) range = 1e-4f;
    vd::render::SetVector(*material, bloomParameterID, {bloomBlurSize, bloomThreshold, bloomIntensity1, bloomIntensity2});
    Trace("vector", "_bloomParameter");
    // Packs (d - near) / range as a factor and an offset. Near 10 and far 30 give 0.05 and -0.5,
    // so distance 10 maps to 0 and distance 30 to 1.
    vd::render::SetVector(*material, dofParameterID, {1.0f / range, -dofNear / range, 0, 0});
    Trace("vector", "_dofParameter");
    // Bloom and depth of field both start from this half-size image. For a 1920 by 1080 source it
    // is 960 by 540, the eighth 240 by 135 and the sixteenth 120 by 67.
    half = take(W / 2, H / 2);
    SetTexelSize(*src);
    Draw(src.get(), half.get(), 1);
    if (fastBloom) {
      auto eighth = take(W / 8, H / 8);
      // The threshold applies to this one draw; the second use of pass 2 below must run without
      // it.
      Enable("_BLOOM_THRESHOLD", true);
      Draw(half.get(), eighth.get(), 2);
      Enable("_BLOOM_THRESHOLD", false);
      auto sixteenth = take(W / 16, H / 16);
      // Holds for the next two draws, as both read the eighth.
      SetTexelSize(*eighth);
      Draw(eighth.get(), sixteenth.get(), 2);
      vd::render::SetTexture(*material, Bloom1ID, sixteenth);
      Trace("texture", "_Bloom1");
      auto eighth2 = take(W / 8, H / 8);
      Draw(eighth.get(), eighth2.get(), 3);
      quarter = take(W / 4, H / 4);
      SetTexelSize(*eighth2);
      Draw(eighth2.get(), quarter.get(), 4);
      // The smaller steps can go now, but quarter has to live on, since the final pass still has
      // it bound as the bloom texture.
      Release(eighth2);
      Release(eighth);
      Release(sixteenth);
      vd::render::SetTexture(*material, ShaderUtil::ID_BloomTex, quarter);
      Trace("texture", "_BloomTex");
      Enable("_BLOOM", true);
    } else {
      Enable("_BLOOM", false);
    }
  } else {
    Enable("_BLOOM", false);
  }
  Enable("_FXAA", fxaa);
  if (dof) {
    vd::render::SetTexture(*material, DOFTexID, half);
    Trace("texture", "_DOFTex");
    Enable("_DOF", true);
  } else {
    Enable("_DOF", false);
  }
  if (greyScreen) {
    Enable("_Grey", true);
    vd::render::SetFloat(*material, GreyValueID, GreyValue);
    Trace("float", "_GreyValue");
  } else {
    Enable("_Grey", false);
  }
  vd::render::SetTexture(*material, DepthTexID, depth);
  Trace("texture", "_DepthTex");
  // Bloom has left the size of a smaller image in the material, and the final pass reads src
  // again.
  SetTexelSize(*src);
  // At the same size every pixel centre falls on a texel centre, where bilinear sampling gives the
  // texel itself: sample by point, which reads one texel instead of four.
  const int dw = dest ? dest->width() : vd::render::ScreenBuffer::texture().width();
  const int dh = dest ? dest->height() : vd::render::ScreenBuffer::texture().height();
  // The source is a target kept across frames, so its own filter is put back after the draw.
  const auto filter = src->filter();
  if (dw == W && dh == H) src->SetFilter(vd::TextureFilter::Point);
  Draw(src.get(), dest.get(), 0);
  src->SetFilter(filter);
  // Released only after the final pass, because the material refers to both as textures until
  // then.
  if (half) Release(half);
  if (quarter) Release(quarter);
}

// Ties the class to its type name in the component registry, which is separate from the script
// bindings.
void RegisterPresentationComponentTypes() { vd::ComponentTypes::Register<PostProcessStack>("ZV.Render.PostProcessStack"); }

}  // namespace ZV::Render

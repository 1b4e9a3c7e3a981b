/*
 * Connects the canvas toolkit to the renderer and the text layouter through callbacks that share
 * one process-wide state. Once installed, the overlay and after-render callbacks wrap their render
 * target in a sink, and the canvas walk feeds it batches that become raster draws. Labels arrive
 * through LayOutText, which also refreshes the atlas texture; DrawBatch later recognises text by
 * that same texture pointer. Shaders are registered before the hooks, because the default
 * materials look theirs up on first use and keep the result.
 */
#include "platform/ui/canvas_render.h"

#include <cmath>

#include "platform/render/camera.h"
#include "platform/render/screen_buffer.h"
#include "platform/render/shader.h"
#include "platform/text/text_layout.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphic.h"

namespace vd::ui {
namespace {

struct Joined {
  bool installed = false;
  int afterRender = 0;
  std::shared_ptr<Material> uiMaterial, textMaterial;
  std::vector<render::RasterVertex> vertices;  // reused from batch to batch
  // The default font's atlas as a texture.
  std::shared_ptr<Texture2D> atlas;
  // Starts at 0, which a real atlas version could equal, so atlasUploaded tells whether a copy was
  // made yet.
  uint64_t atlasVersion = 0;
  bool atlasUploaded = false;
  text::TextLayouter layouter;
};

Joined& J() {
  static Joined j;
  return j;
}

const Material& UIMaterial() {
  Joined& j = J();
  if (!j.uiMaterial) j.uiMaterial = std::make_shared<Material>(Shader::Find(render::shaders::kUI), "UI");
  return *j.uiMaterial;
}

const Material& TextMaterial() {
  Joined& j = J();
  if (!j.textMaterial) j.textMaterial = std::make_shared<Material>(Shader::Find(render::shaders::kText), "Text");
  return *j.textMaterial;
}

render::CompareOp ToRender(StencilCompare c) {
  return c == StencilCompare::Equal ? render::CompareOp::Equal : render::CompareOp::Always;
}

render::StencilOp ToRender(StencilOp op) {
  switch (op) {
    case StencilOp::Replace: return render::StencilOp::Replace;
    case StencilOp::Increment: return render::StencilOp::Increment;
    case StencilOp::Decrement: return render::StencilOp::Decrement;
    case StencilOp::Keep: break;
  }
  return render::StencilOp::Keep;
}

// Gives no view for a component that is no camera, is inactive, or has an empty target or depth
// range, so the aspect and depth terms below never divide by zero.
std::optional<CanvasCameraView> ViewOfCamera(Component* component) {
  auto* camera = dynamic_cast<render::Camera*>(component);
  if (!camera || !camera->isActiveAndEnabled()) return std::nullopt;
  const render::CameraView v = camera->view();
  if (v.width <= 0 || v.height <= 0) return std::nullopt;
  const float n = v.nearClip, f = v.farClip;
  if (!(f > n)) return std::nullopt;
  const float aspect = static_cast<float>(v.width) / v.height;
  Matrix4x4 p;  // camera space (z forward) to clip space
  if (v.orthographic) {
    p.at(0, 0) = 1 / (v.orthographicSize * aspect);
    p.at(1, 1) = 1 / v.orthographicSize;
    // Depth n..f maps linearly to -1..1: with n = 1 and f = 3 the two terms are 1 and -2, so z = 1
    // gives -1 and z = 3 gives 1.
    p.at(2, 2) = 2 / (f - n);
    p.at(2, 3) = -(f + n) / (f - n);
  } else {
    const float t = std::tan(v.fieldOfView * 0.5f * kDeg2Rad);
    p.at(0, 0) = 1 / (t * aspect);
    p.at(1, 1) = 1 / t;
    // With n = 1 and f = 3 the two terms are 2 and -3: z = 1 gives -1 and z = 3 gives 3, which the
    // division by w = z turns into -1 and 1.
    p.at(2, 2) = (f + n) / (f - n);
    p.at(2, 3) = -2 * f * n / (f - n);
    // Clip w takes the camera-space z, which shrinks things with distance; (3, 3) is cleared so
    // that nothing is added to it.
    p.at(3, 2) = 1;
    p.at(3, 3) = 0;
  }
  CanvasCameraView out;
  out.viewProjection = p * v.worldToCamera;
  out.position = camera->transform()->position();
  out.forward = camera->transform()->forward();
  out.targetWidth = v.width;
  out.targetHeight = v.height;
  out.depth = camera->depth();
  return out;
}

// Refills one Texture2D object in place rather than making a new one, since DrawBatch tells text
// batches by its pointer.
void UploadAtlas(const text::GlyphAtlas& atlas) {
  Joined& j = J();
  if (!j.atlas) j.atlas = std::make_shared<Texture2D>(0, 0, "Text Atlas");
  if (j.atlasUploaded && j.atlasVersion == atlas.version()) return;
  if (j.atlas->width() != atlas.width() || j.atlas->height() != atlas.height())
    j.atlas->Reinitialize(atlas.width(), atlas.height());
  auto& px = j.atlas->mutablePixels();
  const auto& a8 = atlas.pixels();
  for (size_t i = 0; i < px.size() && i < a8.size(); ++i) px[i] = Color32{255, 255, 255, a8[i]};
  j.atlasVersion = atlas.version();
  j.atlasUploaded = true;
}

TextQuads LayOutText(const TextSettings& s) {
  TextQuads out;
  std::shared_ptr<text::Font> font = text::Font::Default();
  if (!font) return out;
  text::TextLayoutSettings ls;
  ls.font = font;
  ls.fontSize = s.fontSize;
  ls.rect = s.rect;
  // The cast relies on both alignment enums numbering their values alike.
  ls.alignment = static_cast<text::Alignment>(s.alignment);
  ls.horizontalFit = s.wrap ? text::HorizontalFit::Wrap : text::HorizontalFit::Overflow;
  ls.verticalFit = s.verticalOverflow ? text::VerticalFit::Overflow : text::VerticalFit::Truncate;
  ls.lineSpacing = s.lineSpacing;
  ls.richText = s.richText;
  ls.color = s.color;
  ls.unitQuads = true;
  text::TextLayouter& layouter = J().layouter;
  layouter.Build(s.text, ls);
  const text::TextLayout& layout = layouter.layout();
  out.vertices.reserve(layout.vertices.size());
  for (const text::TextVertex& v : layout.vertices) {
    UIVertex u;
    u.position = v.position;
    u.color = ToColor32(v.color);
    u.uv0 = v.uv;
    out.vertices.push_back(u);
  }
  // Copied after Build, so that glyphs added to the atlas while laying out this text reach the
  // texture too.
  UploadAtlas(font->atlas());
  out.atlas = J().atlas;
  // This is the UV stamp, not the pixel version UploadAtlas checks: new pixels alone need a fresh
  // copy, while moved UVs make the quads themselves stale.
  out.atlasVersion = layout.atlasUvStamp;
  // A weak pointer keeps the label's callback from holding the font alive; once the font is gone
  // the callback answers 0.
  std::weak_ptr<text::Font> weak = font;
  out.currentAtlasVersion = [weak] {
    auto f = weak.lock();
    return f ? f->atlas().uvStamp() : 0;
  };
  return out;
}

}  // namespace

void CanvasTargetSink::DrawBatch(const CanvasBatch& b) {
  Joined& j = J();
  j.vertices.resize(b.vertices.size());
  for (size_t i = 0; i < b.vertices.size(); ++i) {
    const CanvasVertex& v = b.vertices[i];
    j.vertices[i] = {v.position, v.w, v.color, v.uv0, v.uv1};
  }
  const Material* material = b.material.get();
  if (!material) {
    const bool text = b.texture && b.texture == j.atlas;
    material = text ? &TextMaterial() : &UIMaterial();
    // The shared default takes each batch's alpha texture, or none.
    if (!text && j.uiMaterial->GetTexture("_MaskTex") != b.alphaTexture) j.uiMaterial->SetTexture("_MaskTex", b.alphaTexture);
  }
  // A batch's own material is changed only when the batch brings an alpha texture; otherwise it
  // keeps the "_MaskTex" it has.
  if (b.alphaTexture && b.material && b.material->GetTexture("_MaskTex") != b.alphaTexture)
    b.material->SetTexture("_MaskTex", b.alphaTexture);
  render::DrawState state;
  state.scissor = b.scissor;
  state.colorWrite = b.colorWrite;
  if (b.stencil.enabled) {
    state.stencil.enabled = true;
    // Clamped before narrowing, as a plain cast would wrap 256 to 0.
    state.stencil.ref = static_cast<uint8_t>(std::clamp(b.stencil.ref, 0, 255));
    state.stencil.readMask = b.stencil.readMask;
    state.stencil.writeMask = b.stencil.writeMask;
    state.stencil.compare = ToRender(b.stencil.compare);
    state.stencil.passOp = ToRender(b.stencil.passOp);
  }
  state.mainTexture = b.texture.get();
  triangles_ += render::DrawTriangles(target_, j.vertices, b.indices, *material, 0, state);
}

void InstallCanvasRendering() {
  Joined& j = J();
  // A second pass would add another after-render notice and draw each camera's canvases twice.
  if (j.installed) return;
  j.installed = true;
  render::RegisterPlatformShaders();
  Canvas::SetCameraViews(&ViewOfCamera);
  Text::SetLayout(&LayOutText);
  render::SetOverlayDrawer([](render::RenderTarget& screen) {
    CanvasTargetSink sink(screen);
    DrawOverlayCanvases(sink);
  });
  j.afterRender = render::Camera::AddAfterRenderNotice([](render::Camera& camera) {
    // The sink keeps a reference to its target, so this local must outlive it.
    render::RenderTarget target = camera.target();
    if (!target.valid()) return;
    CanvasTargetSink sink(target);
    DrawCameraCanvases(&camera, sink);
  });
}

// Unhooks the callbacks but keeps the materials and atlas, which a later install uses again.
void RemoveCanvasRendering() {
  Joined& j = J();
  if (!j.installed) return;
  j.installed = false;
  render::SetOverlayDrawer(nullptr);
  render::Camera::RemoveNotice(j.afterRender);
  Canvas::SetCameraViews(nullptr);
  Text::SetLayout(nullptr);
}

const Texture2D* TextAtlasTexture() { return J().atlas.get(); }

}  // namespace vd::ui

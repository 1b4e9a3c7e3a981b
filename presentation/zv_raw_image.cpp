/*
 * Supplies raw-image graphics and a mesh modifier through the toolkit's hooks: setters store a
 * value and mark the graphic dirty, and the overrides supply material, texture and mesh. The
 * masked image keeps its picture's UVs in the first set and a full 0 to 1 square in the second for
 * the mask. The blurred image renders cameras into a texture it owns and blurs that by way of a
 * temporary one. The diamond image and the vertex modifier place or shift vertices by their
 * fractions across and up the pixel-adjusted rectangle.
 */
#include "presentation/zv_raw_image.h"

#include <algorithm>
#include <cmath>

#include "content/sprites_info.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/render/camera.h"
#include "platform/render/raster.h"
#include "platform/render/render_texture.h"
#include "platform/render/shader.h"
#include "platform/ui/rect_transform.h"

namespace vd::ui {

namespace {

float Lerp(float a, float b, float t) { return a + (b - a) * t; }
// Turns NaN and infinity into 0, so that a bad slope cannot spread into the vertex positions.
float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// Takes the array whole or not at all: [0.5, 0.5], or four entries of which one is not a number,
// gives the fallback, so a half-read vector cannot result.
Vector4 ReadVector4(const FieldReader& f, std::string_view key, Vector4 fallback) {
  const auto& v = f.Raw(key);
  if (!v.is_array() || v.size() != 4 || !std::all_of(v.begin(), v.end(), [](const auto& e) { return e.is_number(); })) return fallback;
  return {v[0].template get<float>(), v[1].template get<float>(), v[2].template get<float>(), v[3].template get<float>()};
}

}  // namespace

// ---------------------------------------------------------------- ZVRawImage

std::shared_ptr<Material> ZVRawImage::material() const {
  if (auto set = RawImage::material(); set && !IsNone(set)) return set;
  if (IsNone(maskTexture)) return nullptr;
  // The UV2 material fits the mesh built below, which puts the mask's coordinates in uv1.
  return ZV::ZVSpritesInfo::defaultMaterialUV2();
}

void ZVRawImage::SetMaskTexture(std::shared_ptr<Texture2D> t) {
  if (t == maskTexture) return;
  maskTexture = std::move(t);
  SetMaterialDirty();
}

void ZVRawImage::SetSprite(const std::shared_ptr<Sprite>& sprite) {
  if (IsNone(sprite)) {
    SetTexture(nullptr);
    return;
  }
  SetTexture(sprite->texture());
  // An unpacked sprite sets the rectangle to the full texture, which also clears what an earlier
  // packed sprite left there.
  SetUVRect(sprite->packed() ? sprite->textureRectUV() : Rect{0, 0, 1, 1});
}

void ZVRawImage::SetSprite(const ZVPackedPicture& picture) {
  if (IsNone(picture.sheet)) {
    SetTexture(nullptr);
    return;
  }
  SetTexture(picture.sheet);
  const float w = static_cast<float>(picture.sheet->width()), h = static_cast<float>(picture.sheet->height());
  // Pixels become fractions of the sheet: x 64 and width 128 on a sheet 256 wide give 0.25 and
  // 0.5. The check keeps a sheet of zero size from causing a division by zero.
  if (w > 0 && h > 0)
    SetUVRect({picture.pixels.x / w, picture.pixels.y / h, picture.pixels.width / w, picture.pixels.height / h});
  else
    SetUVRect({0, 0, 1, 1});
}

void ZVRawImage::OnPopulateMesh(VertexList& vl) {
  RawImage::OnPopulateMesh(vl);
  // The order (bottom left, top left, top right, bottom right) must match the order in which the
  // base emits a quad's vertices, or the mask would come out turned or mirrored. The mask spans
  // the whole image whatever part uvRect selects.
  static constexpr Vector2 kCorners[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  auto verts = vl.vertices();
  for (size_t i = 0; i < verts.size(); ++i) verts[i].uv1 = kCorners[i % 4];
}

// ---------------------------------------------------------------- BlurRawImage

BlurRawImage::~BlurRawImage() = default;

void BlurRawImage::ReadFields(const FieldReader& f) {
  Graphic::ReadFields(f);
  blurTintColor = f.Col("blurTintColor", blurTintColor);
  blurSaturation = f.Float("blurSaturation", blurSaturation);
  blurSize = f.Float("blurSize", blurSize);
  blurIterations = f.Int("blurIterations", blurIterations);
  divider = f.Int("divider", divider);
}

void BlurRawImage::OnDestroy() { DestroyTexture(); }

const std::shared_ptr<Material>& BlurRawImage::blurMaterial() {
  // One material is shared by the BlurRawImage objects, so Blur sets its parameters again on each
  // run. The pointer is allocated on the heap and not freed, which keeps static destruction at
  // exit from releasing the material.
  static const auto* s_material = new std::shared_ptr<Material>([] {
    auto shader = Shader::Find(kBlurShaderName);
    auto m = std::make_shared<Material>(shader, "ZVXBlur");
    if (!shader) m->SetShaderName(kBlurShaderName);
    return m;
  }());
  return *s_material;
}

void BlurRawImage::DestroyTexture() {
  if (!renderTexture_) return;
  // The active target is unset first, so that rendering does not stay bound to a texture this
  // image is giving up.
  if (render::RenderTexture::active() == renderTexture_) render::RenderTexture::SetActive(nullptr);
  renderTexture_.reset();
  SetMaterialDirty();
}

std::shared_ptr<Texture2D> BlurRawImage::mainTexture() const {
  if (renderTexture_) return renderTexture_;
  const auto m = material();
  return IsNone(m) ? nullptr : m->GetTexture("_MainTex");
}

// The early returns all come before DestroyTexture, so a failed attempt leaves the last capture in
// place. The size comes from the first camera alone: 1920 by 1080 with divider 4 gives 480 by 270,
// and a divider of 0 or less counts as 1.
void BlurRawImage::CaptureScreen(const std::vector<render::Camera*>& cameras) {
  render::Camera* first = cameras.empty() ? nullptr : cameras.front();
  if (!first || IsNone(first)) {
    Log::Warning("[BlurRawImage] no camera to capture; the last capture stays");
    return;
  }
  const int div = divider > 0 ? divider : 1;
  const int width = first->pixelWidth() / div, height = first->pixelHeight() / div;
  if (width < 1 || height < 1) {
    Log::Warning("[BlurRawImage] capture size " + std::to_string(width) + "x" + std::to_string(height) +
                 " is below 1; the last capture stays");
    return;
  }
  auto capture = render::RenderTexture::Create(width, height, 16, render::RenderFormat::RGBA8, "BlurRawImage");
  if (!capture) return;  // out of the texture caps: logged by the renderer
  // Has to run before the active target is read below: if the old capture was active, it is unset
  // here, so previous cannot bring it back at the end.
  DestroyTexture();
  renderTexture_ = capture;
  renderTexture_->SetFilter(TextureFilter::Bilinear);
  const auto previous = render::RenderTexture::active();
  render::RenderTexture::SetActive(renderTexture_);
  render::RenderTarget target = renderTexture_->target();
  target.ClearColor({0, 0, 0, 255});
  target.ClearDepth();
  // The cameras draw in list order into one target, cleared once above. Each gets its own target
  // back right after rendering; without that it would go on drawing into the capture.
  for (render::Camera* camera : cameras) {
    if (IsNone(camera)) continue;
    const auto own = camera->targetTexture();
    camera->SetTargetTexture(renderTexture_);
    camera->Render();
    camera->SetTargetTexture(own);
  }
  Blur();
  render::RenderTexture::SetActive(previous);
  SetMaterialDirty();
}

void BlurRawImage::Blur() {
  const auto& m = blurMaterial();
  const int w = renderTexture_->width(), h = renderTexture_->height();
  m->SetFloat("_blurParameter", blurSize);
  m->SetColor("_Color", blurTintColor);
  m->SetFloat("_Saturation", blurSaturation);
  auto temporary = render::RenderTexture::GetTemporary(w, h);
  // Without a temporary texture the capture is kept unblurred.
  if (!temporary) return;
  // Pass 0 writes to the temporary and pass 1 comes back from it, so each round ends in
  // renderTexture_ and no blit reads the texture it writes. The parameter grows by 0.5 a round:
  // blurSize 3 with 3 iterations gives 3, 3.5 and 4. With 0 iterations the capture stays as
  // rendered.
  for (int i = 0; i < blurIterations; ++i) {
    m->SetFloat("_blurParameter", blurSize + static_cast<float>(i) * 0.5f);
    m->SetVector("_MainTex_TexelSize", {1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h), static_cast<float>(w), static_cast<float>(h)});
    render::Blit(renderTexture_.get(), temporary.get(), m.get(), 0);
    render::Blit(temporary.get(), renderTexture_.get(), m.get(), 1);
  }
  render::RenderTexture::ReleaseTemporary(temporary);
}

void BlurRawImage::OnPopulateMesh(VertexList& vl) {
  const Rect r = GetPixelAdjustedRect();
  AddQuad(vl, {r.xMin(), r.yMin()}, {r.xMax(), r.yMax()}, ToColor32(color()), {0, 0}, {1, 1});
  for (UIVertex& v : vl.vertices()) v.uv1 = v.uv0;
}

// ---------------------------------------------------------------- DiamondRawImage

void DiamondRawImage::ReadFields(const FieldReader& f) {
  RawImage::ReadFields(f);
  m_DiamondArea = ReadVector4(f, "m_DiamondArea", m_DiamondArea);
}

void DiamondRawImage::SetDiamondArea(Vector4 area) {
  if (area == m_DiamondArea) return;
  m_DiamondArea = area;
  SetVerticesDirty();
}

void DiamondRawImage::OnPopulateMesh(VertexList& vl) {
  const Rect r = GetPixelAdjustedRect();
  const Rect uv = uvRect();
  const Vector4 f = m_DiamondArea;
  const Color32 c = ToColor32(color());
  // (fraction across, fraction up) of each corner: top, right, bottom, left.
  const Vector2 at[4] = {{f.x, 1}, {1, 1 - f.y}, {1 - f.z, 0}, {0, f.w}};
  // An area of 0 in each field gives the corners of the full rectangle, and 0.5 in each gives the
  // midpoints of its edges. Position and UV share the same fraction, so the picture is cropped to
  // the shape, not squeezed into it.
  for (Vector2 t : at) {
    const Vector2 p{Lerp(r.xMin(), r.xMax(), t.x), Lerp(r.yMin(), r.yMax(), t.y)};
    const Vector2 u{Lerp(uv.xMin(), uv.xMax(), t.x), Lerp(uv.yMin(), uv.yMax(), t.y)};
    vl.AddVert({p.x, p.y, 0}, c, u, u);
  }
  vl.AddTriangle(0, 1, 2);
  vl.AddTriangle(2, 3, 0);
}

// ---------------------------------------------------------------- ZVVertexModifier

void ZVVertexModifier::ReadFields(const FieldReader& f) {
  horizontalSlope_ = Finite(f.Float("horizontalSlope", horizontalSlope_));
  verticalSlope_ = Finite(f.Float("verticalSlope", verticalSlope_));
  normalizedUV1_ = f.Bool("normalizedUV1", normalizedUV1_);
}

void ZVVertexModifier::Dirty() {
  if (SceneObject* go = sceneObject())
    if (auto* g = go->GetComponent<Graphic>()) g->SetVerticesDirty();
}

void ZVVertexModifier::SetHorizontalSlope(float v) {
  v = Finite(v);
  if (v == horizontalSlope_) return;
  horizontalSlope_ = v;
  Dirty();
}

void ZVVertexModifier::SetVerticalSlope(float v) {
  v = Finite(v);
  if (v == verticalSlope_) return;
  verticalSlope_ = v;
  Dirty();
}

void ZVVertexModifier::SetNormalizedUV1(bool v) {
  if (v == normalizedUV1_) return;
  normalizedUV1_ = v;
  Dirty();
}

void ZVVertexModifier::ModifyMesh(VertexList& vl) {
  // Slopes below 0.001 in size count as none, and the mesh is then left alone unless uv1 has to be
  // written.
  if (std::fabs(horizontalSlope_) < 0.001f && std::fabs(verticalSlope_) < 0.001f && !normalizedUV1_) return;
  SceneObject* go = sceneObject();
  auto* g = go ? go->GetComponent<Graphic>() : nullptr;
  if (!g) return;
  const Rect r = g->GetPixelAdjustedRect();
  for (UIVertex& v : vl.vertices()) {
    // Both fractions are taken before the position moves, because the y shift depends on the old
    // x. A slope is the shift at the edge: horizontalSlope 10 moves the top by 10, the bottom by
    // -10 and the middle by 0. A rectangle without width or height gives the fraction 0 in that
    // direction.
    const float nx = r.width != 0 ? (v.position.x - r.x) / r.width : 0.0f;
    const float ny = r.height != 0 ? (v.position.y - r.y) / r.height : 0.0f;
    v.position.x += horizontalSlope_ * (2 * ny - 1);
    v.position.y += verticalSlope_ * (2 * nx - 1);
    if (normalizedUV1_) v.uv1 = {nx, ny};
  }
}

}  // namespace vd::ui

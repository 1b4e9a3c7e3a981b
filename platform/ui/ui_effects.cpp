/*
 * Rewrites a graphic's finished vertex list to recolour it, put a shifted copy behind it or
 * brighten a band across it. Setters store a cleaned setting and call Dirty only when it changed;
 * the mesh rebuild that follows leads to ModifyMesh. Tone edits vertices in place, while shadow
 * and shine copy the list, clear it and emit a new one. ClipX and Mix serve the shine, which needs
 * extra vertices where its brightness changes slope.
 */
#include "platform/ui/ui_effects.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/core/fields.h"

namespace vd::ui {
namespace {

// Infinities become 0 too, so Clamp01 turns +infinity into 0, not 1.
float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }
float Clamp01(float v) { return std::clamp(Finite(v), 0.0f, 1.0f); }

// Clamping comes before the cast, so a result such as 272 saturates at 255 instead of wrapping.
uint8_t Byte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f))); }

UIVertex Mix(const UIVertex& a, const UIVertex& b, float t) {
  auto mixc = [t](uint8_t x, uint8_t y) { return Byte(x + (static_cast<float>(y) - x) * t); };
  UIVertex v;
  v.position = a.position + (b.position - a.position) * t;
  v.color = {mixc(a.color.r, b.color.r), mixc(a.color.g, b.color.g), mixc(a.color.b, b.color.b),
             mixc(a.color.a, b.color.a)};
  v.uv0 = a.uv0 + (b.uv0 - a.uv0) * t;
  v.uv1 = a.uv1 + (b.uv1 - a.uv1) * t;
  return v;
}

// The part of a convex polygon on one side of the line x = cut (left: x <= cut).
std::vector<UIVertex> ClipX(const std::vector<UIVertex>& poly, float cut, bool left) {
  // Walks the edges in order, keeping inside corners and adding a point wherever an edge crosses
  // the cut. A corner exactly on the line counts as inside for both sides and may be emitted
  // twice, which adds no area.
  std::vector<UIVertex> out;
  const size_t n = poly.size();
  auto inside = [&](const UIVertex& v) { return left ? v.position.x <= cut : v.position.x >= cut; };
  for (size_t i = 0; i < n; ++i) {
    const UIVertex& a = poly[i];
    const UIVertex& b = poly[(i + 1) % n];
    const bool ia = inside(a), ib = inside(b);
    if (ia) out.push_back(a);
    if (ia != ib) {
      // The ends lie on different sides here, so their x values differ and the divisor is not
      // zero. From x = 0 to x = 10 with a cut at 4, t is 0.4.
      const float t = (cut - a.position.x) / (b.position.x - a.position.x);
      out.push_back(Mix(a, b, t));
    }
  }
  // A piece that only touches the line has no area: leave it out.
  float area = 0;
  // The shoelace sum gives twice the signed area; its sign follows the winding, hence the fabs
  // below.
  for (size_t i = 0; i < out.size(); ++i) {
    const Vector3& a = out[i].position;
    const Vector3& b = out[(i + 1) % out.size()].position;
    area += a.x * b.y - b.x * a.y;
  }
  return out.size() >= 3 && std::fabs(area) > 1e-9f ? out : std::vector<UIVertex>{};
}

}  // namespace

void UIEffectBase::Dirty() {
  // Does nothing when the object has no Graphic.
  if (auto* g = GetComponent<Graphic>()) g->SetVerticesDirty();
}

// ---------------------------------------------------------------- tone

void ToneEffect::ReadFields(const FieldReader& f) {
  // Out-of-range numbers go to the nearest mode, so 7 reads as Negative.
  toneMode_ = static_cast<ToneMode>(std::clamp(f.Int("toneMode", static_cast<int>(toneMode_)), 0, 3));
  toneLevel_ = Clamp01(f.Float("toneLevel", toneLevel_));
}

void ToneEffect::SetToneMode(ToneMode m) {
  if (m == toneMode_) return;
  toneMode_ = m;
  Dirty();
}

void ToneEffect::SetToneLevel(float level) {
  level = Clamp01(level);
  if (level == toneLevel_) return;
  toneLevel_ = level;
  Dirty();
}

void ToneEffect::ModifyMesh(VertexList& vl) {
  if (toneMode_ == ToneMode::None || toneLevel_ <= 0) return;
  for (UIVertex& v : vl.vertices()) {
    const float r = v.color.r, g = v.color.g, b = v.color.b;
    float tr = r, tg = g, tb = b;
    // For (200, 100, 50) lum is 124.2; Grayscale at level 0.5 then gives (162, 112, 87).
    const float lum = 0.299f * r + 0.587f * g + 0.114f * b;
    switch (toneMode_) {
      case ToneMode::Grayscale: tr = tg = tb = lum; break;
      // Red can pass 255 for bright colours; Byte clamps it after the blend.
      case ToneMode::Sepia: tr = lum * 1.07f, tg = lum * 0.74f, tb = lum * 0.43f; break;
      case ToneMode::Negative: tr = 255 - r, tg = 255 - g, tb = 255 - b; break;
      case ToneMode::None: break;
    }
    v.color.r = Byte(r + (tr - r) * toneLevel_);
    v.color.g = Byte(g + (tg - g) * toneLevel_);
    v.color.b = Byte(b + (tb - b) * toneLevel_);
  }
}

// ---------------------------------------------------------------- shadow

void ShadowEffect::ReadFields(const FieldReader& f) {
  SetEffectDistance(f.Vec2("effectDistance", distance_));
  color_ = f.Col("effectColor", color_);
  useGraphicAlpha_ = f.Bool("useGraphicAlpha", useGraphicAlpha_);
}

void ShadowEffect::SetEffectDistance(Vector2 d) {
  d = {Finite(d.x), Finite(d.y)};
  if (d == distance_) return;
  distance_ = d;
  Dirty();
}

void ShadowEffect::SetEffectColor(Color c) {
  if (c == color_) return;
  color_ = c;
  Dirty();
}

void ShadowEffect::SetUseGraphicAlpha(bool v) {
  if (v == useGraphicAlpha_) return;
  useGraphicAlpha_ = v;
  Dirty();
}

void ShadowEffect::ModifyMesh(VertexList& vl) {
  // Copies are needed because the list is cleared below and then refilled from them.
  const std::vector<UIVertex> verts(vl.vertices().begin(), vl.vertices().end());
  const std::vector<uint32_t> idx(vl.indices().begin(), vl.indices().end());
  if (verts.empty()) return;
  const Color32 shade = ToColor32(color_);
  const int n = static_cast<int>(verts.size());
  vl.Clear();
  for (UIVertex v : verts) {
    v.position.x += distance_.x;
    v.position.y += distance_.y;
    // A shade alpha of 200 on a vertex with alpha 51 gives 40, so faded parts of the graphic cast
    // a fainter shadow.
    const uint8_t a = useGraphicAlpha_ ? Byte(shade.a * (v.color.a / 255.0f)) : shade.a;
    v.color = {shade.r, shade.g, shade.b, a};
    vl.AddVert(v);
  }
  for (const UIVertex& v : verts) vl.AddVert(v);
  // The shadow's triangles go in first so that the original is drawn over them. Its vertices came
  // first as well, so the old indices fit it unchanged.
  for (size_t i = 0; i + 2 < idx.size(); i += 3) {
    const int a = static_cast<int>(idx[i]), b = static_cast<int>(idx[i + 1]), c = static_cast<int>(idx[i + 2]);
    vl.AddTriangle(a, b, c);
  }
  for (size_t i = 0; i + 2 < idx.size(); i += 3) {
    const int a = static_cast<int>(idx[i]), b = static_cast<int>(idx[i + 1]), c = static_cast<int>(idx[i + 2]);
    // The originals follow the n shadow vertices: with n = 4, triangle 0, 1, 2 becomes 4, 5, 6.
    vl.AddTriangle(a + n, b + n, c + n);
  }
}

// ---------------------------------------------------------------- shine

void ShineEffect::ReadFields(const FieldReader& f) {
  factor_ = Clamp01(f.Float("effectFactor", factor_));
  width_ = Clamp01(f.Float("width", width_));
  brightness_ = Clamp01(f.Float("brightness", brightness_));
}

void ShineEffect::SetEffectFactor(float v) {
  v = Clamp01(v);
  if (v == factor_) return;
  factor_ = v;
  Dirty();
}

void ShineEffect::SetWidth(float v) {
  v = Clamp01(v);
  if (v == width_) return;
  width_ = v;
  Dirty();
}

void ShineEffect::SetBrightness(float v) {
  v = Clamp01(v);
  if (v == brightness_) return;
  brightness_ = v;
  Dirty();
}

void ShineEffect::ModifyMesh(VertexList& vl) {
  if (vl.currentVertCount() == 0 || width_ <= 0 || brightness_ <= 0) return;
  float minX = vl.vertices()[0].position.x, maxX = minX;
  for (const UIVertex& v : vl.vertices()) minX = std::min(minX, v.position.x), maxX = std::max(maxX, v.position.x);
  const float span = maxX - minX;
  // A mesh without width would make half zero, and brighten divides by it.
  if (!(span > 0)) return;
  const float centre = minX + factor_ * span, half = width_ * span / 2;
  // For a mesh from 0 to 100 with factor 0.5 and width 0.25, the cuts are 37.5, 50 and 62.5.
  const float cuts[] = {centre - half, centre, centre + half};
  auto brighten = [&](UIVertex v) {
    // k falls from brightness_ at the centre to 0 at the band's edges and stays 0 beyond. Halfway
    // out with brightness 0.8, k is 0.4 and a channel of 100 becomes 162.
    const float k = brightness_ * std::max(0.0f, 1 - std::fabs(v.position.x - centre) / half);
    auto up = [k](uint8_t c) { return Byte(c + (255.0f - c) * k); };
    v.color = {up(v.color.r), up(v.color.g), up(v.color.b), v.color.a};
    return v;
  };

  const std::vector<UIVertex> verts(vl.vertices().begin(), vl.vertices().end());
  const std::vector<uint32_t> idx(vl.indices().begin(), vl.indices().end());
  vl.Clear();
  for (size_t i = 0; i + 2 < idx.size(); i += 3) {
    // A triangle that points past the vertices is dropped, as the copies are indexed directly
    // below.
    if (idx[i] >= verts.size() || idx[i + 1] >= verts.size() || idx[i + 2] >= verts.size()) continue;
    std::vector<std::vector<UIVertex>> pieces{{verts[idx[i]], verts[idx[i + 1]], verts[idx[i + 2]]}};
    // Each cut splits the pieces left by the one before, so a triangle ends as at most four
    // strips. A piece wholly on one side passes through, since its other half comes back empty.
    for (float cut : cuts) {
      std::vector<std::vector<UIVertex>> next;
      for (const auto& p : pieces) {
        if (auto l = ClipX(p, cut, true); !l.empty()) next.push_back(std::move(l));
        if (auto r = ClipX(p, cut, false); !r.empty()) next.push_back(std::move(r));
      }
      pieces = std::move(next);
    }
    for (const auto& p : pieces) {
      const int base = vl.currentVertCount();
      // Brightening follows the cutting so that the new corners get the strength of their own x.
      for (const UIVertex& v : p) vl.AddVert(brighten(v));
      // Clipping keeps pieces convex, so a fan from the first corner fills them: five corners give
      // three triangles.
      for (int k = 1; k + 1 < static_cast<int>(p.size()); ++k) vl.AddTriangle(base, base + k, base + k + 1);
    }
  }
}

void RegisterEffectTypes() {
  // These names equal each class's TypeName(), which persistent listeners use to find a component.
  ComponentTypes::Register<ToneEffect>("vd.UI.ToneEffect");
  ComponentTypes::Register<ShadowEffect>("vd.UI.ShadowEffect");
  ComponentTypes::Register<ShineEffect>("vd.UI.ShineEffect");
}

}  // namespace vd::ui

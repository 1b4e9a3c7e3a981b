/*
 * Holds the built-in shaders as pairs of functions: a prepare function reads a material's
 * properties into PassInputs, and a span function turns those inputs and one row of pixels into
 * colours. Most span functions go through ShadeTextureTimesColor and adjust its inputs or its
 * result. A span function answers a pointer to its pixels, which is either out or a row inside the
 * texture itself, so the result is read-only unless it equals out. RegisterPlatformShaders ties
 * each pair to a blend mode, and ResolvePass finds a pass for a material.
 */
#include "platform/render/shader.h"

#include <algorithm>
#include <set>

#include "platform/core/log.h"
#include "platform/render/properties.h"
#include "platform/render/render_settings.h"
#include "platform/render/sampling.h"

namespace vd::render {

std::shared_ptr<PassShader> PassShader::Register(std::string name, std::vector<ShaderPass> passes) {
  auto s = std::make_shared<PassShader>(std::move(name), std::move(passes));
  Shader::RegisterBuiltin(s);
  return s;
}

const ShaderPass* ResolvePass(const Material& material, int pass) {
  const Shader* sh = material.shader().get();
  // The name is looked up only when the material holds no shader object.
  if (!sh && !material.shaderName().empty()) sh = Shader::Find(material.shaderName()).get();
  // A missing shader and one that is not a PassShader both end as null here and share the warning
  // below.
  const auto* ps = dynamic_cast<const PassShader*>(sh);
  const ShaderPass* p = ps ? ps->pass(pass) : nullptr;
  if (!p) {
    static std::set<std::string, std::less<>> warned;
    std::string name = sh ? sh->name() : material.shaderName();
    // Keyed by shader name alone, so a shader warns once, with the first pass number that failed,
    // however many draws or other passes miss later.
    if (warned.insert(name).second)
      Log::Warning("[Render] shader '" + name + "' has no pass " + std::to_string(pass) + " here; its draws show nothing");
  }
  return p;
}

namespace {
// a * b / 255 rounded to nearest without a division. 200 * 100 gives x = 20128, then (20128 + 78)
// >> 8 = 78, for 78.4. Multiplying by 255 returns the other value unchanged, so white is a true
// identity.
inline uint8_t Mul(uint32_t a, uint32_t b) {
  const uint32_t x = a * b + 128;
  return static_cast<uint8_t>((x + (x >> 8)) >> 8);
}
inline uint8_t Q(float v) {
  // Written as a negated test so that NaN also lands on 0 and never reaches the cast.
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<uint8_t>(v * 255.0f + 0.5f);
}
inline Color Times(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }
}  // namespace

// May answer the texture's own row with out left unwritten: that happens when SampleSpanRef finds
// a direct row and the colour is white. Callers that want to change pixels must copy the row into
// out first.
const Color32* ShadeTextureTimesColor(const Texture2D* tex, const Span& s, Color tint, Color32* out) {
  const int n = s.count;
  const Color32* px = out;
  if (tex)
    px = SampleSpanRef(*tex, s.u0, s.v0, s.du0, s.dv0, n, out);
  else
    std::fill(out, out + n, Color32{255, 255, 255, 255});
  if (s.flatColor()) {
    const Color c = Times(s.color, tint);
    const uint8_t r = Q(c.r), g = Q(c.g), b = Q(c.b), a = Q(c.a);
    // Tested after quantising, so a product of 0.999, which rounds to 255, takes the shortcut too.
    if (r == 255 && g == 255 && b == 255 && a == 255) return px;
    // px may be out itself; that works because each pixel is read in full before it is stored.
    for (int i = 0; i < n; ++i) out[i] = {Mul(px[i].r, r), Mul(px[i].g, g), Mul(px[i].b, b), Mul(px[i].a, a)};
    return out;
  }
  Color c = s.color;
  for (int i = 0; i < n; ++i) {
    // The tint goes into a copy because dcolor is an untinted step; c must stay untinted for the
    // next addition. Stepping in float also keeps steps smaller than 1/255 from being lost.
    const Color k = Times(c, tint);
    out[i] = {Mul(px[i].r, Q(k.r)), Mul(px[i].g, Q(k.g)), Mul(px[i].b, Q(k.b)), Mul(px[i].a, Q(k.a))};
    c = {c.r + s.dcolor.r, c.g + s.dcolor.g, c.b + s.dcolor.b, c.a + s.dcolor.a};
  }
  return out;
}

void Premultiply(Color32* px, int n) {
  // The right side is built whole before it is stored, so all three products use the original
  // alpha.
  for (int i = 0; i < n; ++i) px[i] = {Mul(px[i].r, px[i].a), Mul(px[i].g, px[i].a), Mul(px[i].b, px[i].a), px[i].a};
}

namespace {

int MainTex() {
  // Looked up once, on first use, and kept for the later calls.
  static const int id = PropertyId("_MainTex");
  return id;
}
int ColorId() {
  static const int id = PropertyId("_Color");
  return id;
}

// texture × colour: slot 0 "_MainTex", colour 0 "_Color".
void PrepareMain(const Material& m, PassInputs& in) {
  in.textures[0] = FindTexture(&m, MainTex());
  // White leaves the texture unchanged when the material sets no colour.
  in.colors[0] = FindColor(&m, ColorId(), Color::white());
}
const Color32* SpanMain(const PassInputs& in, const Span& s, Color32* out) {
  return ShadeTextureTimesColor(in.textures[0], s, in.colors[0], out);
}

// UI: texture × colour; with an alpha texture ("_MaskTex", a split-alpha picture's mask) the alpha
// is multiplied by the mask's red channel at the same UV.
void PrepareUI(const Material& m, PassInputs& in) {
  PrepareMain(m, in);
  static const int mask = PropertyId("_MaskTex");
  in.textures[1] = FindTexture(&m, mask);
}
const Color32* SpanUI(const PassInputs& in, const Span& s, Color32* out) {
  const Color32* shaded = ShadeTextureTimesColor(in.textures[0], s, in.colors[0], out);
  if (!in.textures[1]) return shaded;
  // The texture's row must not be modified, and the loop below reads alpha from out, so the shaded
  // pixels have to be there first.
  if (shaded != out) std::copy(shaded, shaded + s.count, out);
  Color32* m = in.scratch;
  // The mask goes to scratch, which must hold s.count pixels and be separate from out, or it would
  // overwrite the shaded colours.
  SampleSpan(*in.textures[1], s.u0, s.v0, s.du0, s.dv0, s.count, m);
  for (int i = 0; i < s.count; ++i) out[i].a = Mul(out[i].a, m[i].r);
  return out;
}

// Text: the atlas's alpha is coverage; colour is the vertex colour × "_Color".
const Color32* SpanText(const PassInputs& in, const Span& s, Color32* out) {
  const int n = s.count;
  Color32* cov = in.scratch;
  if (in.textures[0])
    SampleSpan(*in.textures[0], s.u0, s.v0, s.du0, s.dv0, n, cov);
  else
    std::fill(cov, cov + n, Color32{255, 255, 255, 255});
  Color c = s.color;
  for (int i = 0; i < n; ++i) {
    const Color k = Times(c, in.colors[0]);
    // The atlas's rgb is ignored. Coverage 128 with a colour alpha of 0.5, quantised to 128, gives
    // alpha 64.
    out[i] = {Q(k.r), Q(k.g), Q(k.b), Mul(cov[i].a, Q(k.a))};
    c = {c.r + s.dcolor.r, c.g + s.dcolor.g, c.b + s.dcolor.b, c.a + s.dcolor.a};
  }
  return out;
}

// Premultiplied texture × colour (the colour premultiplied too).
const Color32* SpanPremultiplied(const PassInputs& in, const Span& s, Color32* out) {
  Span p = s;
  // Both the vertex colour and the tint carry their alpha into rgb, so the product stays
  // premultiplied: white at alpha 0.5 under a white tint at 0.5 gives 0.25 in all four channels.
  // The texture is taken as premultiplied already.
  p.color = {s.color.r * s.color.a, s.color.g * s.color.a, s.color.b * s.color.a, s.color.a};
  p.dcolor = {s.dcolor.r * s.color.a, s.dcolor.g * s.color.a, s.dcolor.b * s.color.a, s.dcolor.a};
  const Color t = in.colors[0];
  return ShadeTextureTimesColor(in.textures[0], p, {t.r * t.a, t.g * t.a, t.b * t.a, t.a}, out);
}

// Unlit: UV0 × "_MainTex_ST".xy + .zw.
void PrepareUnlit(const Material& m, PassInputs& in) {
  PrepareMain(m, in);
  static const int st = PropertyId("_MainTex_ST");
  in.vectors[0] = FindVector(&m, st, {1, 1, 0, 0});
}
const Color32* SpanUnlit(const PassInputs& in, const Span& s, Color32* out) {
  Span t = s;
  const Vector4 st = in.vectors[0];
  // The offset moves only the start, while the scale applies to the step as well. With scale 2 and
  // offset 0.25, u0 = 0.1 and du0 = 0.01 become 0.45 and 0.02.
  t.u0 = s.u0 * st.x + st.z;
  t.du0 = s.du0 * st.x;
  t.v0 = s.v0 * st.y + st.w;
  t.dv0 = s.dv0 * st.y;
  return ShadeTextureTimesColor(in.textures[0], t, in.colors[0], out);
}

// Ambient-lit: texture × colour × the ambient colour × "_ProbeIntensity".
void PrepareAmbient(const Material& m, PassInputs& in) {
  PrepareMain(m, in);
  static const int pi = PropertyId("_ProbeIntensity");
  const float k = FindFloat(&m, pi, 1.0f);
  const Color a = RenderSettings::AmbientColor();
  // Folding the light into the tint lets this pass share SpanMain. The product may exceed 1, since
  // clamping waits until the vertex colour is in: a tint of 2 on a vertex colour of 0.5 gives full
  // 1. Alpha is not lit.
  in.colors[0] = {in.colors[0].r * a.r * k, in.colors[0].g * a.g * k, in.colors[0].b * a.b * k, in.colors[0].a};
}

// Skybox: texture × "_Tint".
void PrepareSkybox(const Material& m, PassInputs& in) {
  in.textures[0] = FindTexture(&m, MainTex());
  static const int tint = PropertyId("_Tint");
  in.colors[0] = FindColor(&m, tint, Color::white());
}

// Blit: the source as it is.
void PrepareBlit(const Material& m, PassInputs& in) { in.textures[0] = FindTexture(&m, MainTex()); }
const Color32* SpanBlit(const PassInputs& in, const Span& s, Color32* out) {
  if (in.textures[0]) return SampleSpanRef(*in.textures[0], s.u0, s.v0, s.du0, s.dv0, s.count, out);
  // Without a source the result is transparent black, not the white that the tinted passes start
  // from.
  std::fill(out, out + s.count, Color32{0, 0, 0, 0});
  return out;
}

// Grab UI: with "_ZVGRABTEXTURE", rgb comes from "_ZVGrabTexture" at the pixel's place on the target
// and alpha from the main texture; colours multiply both. Without it, the UI pass.
constexpr uint32_t kGrabOn = 1;
void PrepareGrab(const Material& m, PassInputs& in) {
  PrepareMain(m, in);
  static const int grab = PropertyId("_ZVGrabTexture");
  if (KeywordOn(&m, "_ZVGRABTEXTURE")) {
    in.textures[1] = FindTexture(&m, grab);
    // Set even when no grab texture is found; SpanGrab then uses black for rgb instead of falling
    // back to the UI colours.
    in.flags |= kGrabOn;
  }
}
const Color32* SpanGrab(const PassInputs& in, const Span& s, Color32* out) {
  const Color32* shaded = ShadeTextureTimesColor(in.textures[0], s, in.colors[0], out);
  if (!(in.flags & kGrabOn)) return shaded;
  // The final loop takes alpha from out, so a row answered from the texture is copied over first.
  if (shaded != out) std::copy(shaded, shaded + s.count, out);
  Color32* g = in.scratch;
  // At least 1, so the divisions below stay finite for an empty target.
  const float w = static_cast<float>(std::max(in.targetWidth, 1)), h = static_cast<float>(std::max(in.targetHeight, 1));
  if (in.textures[1])
    SampleSpan(*in.textures[1], (s.x + 0.5f) / w, (s.y + 0.5f) / h, 1.0f / w, 0, s.count, g);
  else
    std::fill(g, g + s.count, Color32{0, 0, 0, 255});
  // The grab's rgb is tinted by the colour at the span's first pixel.
  const Color c = Times(s.color, in.colors[0]);
  // Only rgb is needed, because out's alpha already includes the vertex colour and tint.
  const uint8_t r = Q(c.r), gg = Q(c.g), b = Q(c.b);
  for (int i = 0; i < s.count; ++i) out[i] = {Mul(g[i].r, r), Mul(g[i].g, gg), Mul(g[i].b, b), out[i].a};
  return out;
}

}  // namespace

void RegisterPlatformShaders() {
  static bool done = false;
  if (done) return;
  done = true;
  PassShader::Register(shaders::kUI, {{"Default", Blend::Alpha, PrepareUI, SpanUI}});
  PassShader::Register(shaders::kText, {{"Default", Blend::Alpha, PrepareMain, SpanText}});
  // The blend mode must fit what the span function writes: SpanPremultiplied has alpha in its rgb
  // already, so under Blend::Alpha it would be applied twice.
  PassShader::Register(shaders::kSprite, {{"Default", Blend::Alpha, PrepareMain, SpanMain},
                                          {"Premultiplied", Blend::Premultiplied, PrepareMain, SpanPremultiplied}});
  PassShader::Register(shaders::kUnlit, {{"Default", Blend::Opaque, PrepareUnlit, SpanUnlit}});
  PassShader::Register(shaders::kAmbientLit, {{"Default", Blend::Opaque, PrepareAmbient, SpanMain}});
  PassShader::Register(shaders::kLine, {{"Default", Blend::Alpha, PrepareMain, SpanMain}});
  PassShader::Register(shaders::kSkybox, {{"Default", Blend::Opaque, PrepareSkybox, SpanMain}});
  PassShader::Register(shaders::kBlit, {{"Copy", Blend::Opaque, PrepareBlit, SpanBlit}});
  PassShader::Register(shaders::kGrabUI, {{"Default", Blend::Alpha, PrepareGrab, SpanGrab}});
}

}  // namespace vd::render

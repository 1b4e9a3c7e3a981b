#pragma once
// UI effects: components beside a graphic that change its mesh after it is built (graphic.h,
// IMeshEffect), so the canvas draws them with the graphic.
//
// Rules:
// - Turning an effect on or off, or changing a setting through its setters, rebuilds the
//   graphic's mesh. Settings that are not finite count as 0.
// - ToneEffect moves every vertex colour toward its tone by toneLevel (0..1): Grayscale (the
//   luminance 0.299 r + 0.587 g + 0.114 b), Sepia (that luminance tinted (1.07, 0.74, 0.43) and
//   clamped), Negative (1 - each of red, green and blue). Alpha stays. The tone reaches what the
//   vertex colour tints: a plain graphic wholly, a textured one through its tint only.
// - ShadowEffect draws a copy of the mesh behind it, moved by effectDistance (canvas units) in
//   effectColor; with useGraphicAlpha the copy's alpha is also scaled by each vertex's alpha.
// - ShineEffect brightens a vertical band across the mesh: its centre at effectFactor (0..1) of
//   the mesh's width from its left edge, its width `width` times the mesh's width, brightest
//   (colour moved toward white by `brightness`, 0..1) at the centre and fading linearly to its
//   edges. The triangles are cut at the band's edges and centre so the fade is drawn exactly.
// Scene forms: {"type": "vd.UI.ToneEffect", "fields": {"toneMode": 1, "toneLevel": 1}},
// {"type": "vd.UI.ShadowEffect", "fields": {"effectDistance": [1, -1], "effectColor": [0, 0, 0, 0.5],
// "useGraphicAlpha": true}}, {"type": "vd.UI.ShineEffect", "fields": {"effectFactor": 0.5,
// "width": 0.25, "brightness": 1}}.
#include <string>

#include "platform/core/math.h"
#include "platform/core/scene.h"
#include "platform/ui/graphic.h"

namespace vd::ui {

class UIEffectBase : public Component, public IMeshEffect {
 public:
  void OnEnable() override { Dirty(); }
  void OnDisable() override { Dirty(); }

 protected:
  // Rebuilds the graphic's mesh.
  void Dirty();
};

class ToneEffect : public UIEffectBase {
 public:
  enum class ToneMode { None = 0, Grayscale = 1, Sepia = 2, Negative = 3 };
  std::string TypeName() const override { return "vd.UI.ToneEffect"; }
  void ReadFields(const FieldReader& fields) override;
  void ModifyMesh(VertexList& vertices) override;

  ToneMode toneMode() const { return toneMode_; }
  void SetToneMode(ToneMode m);
  float toneLevel() const { return toneLevel_; }
  void SetToneLevel(float level);

 private:
  ToneMode toneMode_ = ToneMode::Grayscale;
  float toneLevel_ = 1;
};

class ShadowEffect : public UIEffectBase {
 public:
  std::string TypeName() const override { return "vd.UI.ShadowEffect"; }
  void ReadFields(const FieldReader& fields) override;
  void ModifyMesh(VertexList& vertices) override;

  Vector2 effectDistance() const { return distance_; }
  void SetEffectDistance(Vector2 d);
  Color effectColor() const { return color_; }
  void SetEffectColor(Color c);
  bool useGraphicAlpha() const { return useGraphicAlpha_; }
  void SetUseGraphicAlpha(bool v);

 private:
  Vector2 distance_{1, -1};
  Color color_{0, 0, 0, 0.5f};
  bool useGraphicAlpha_ = true;
};

class ShineEffect : public UIEffectBase {
 public:
  std::string TypeName() const override { return "vd.UI.ShineEffect"; }
  void ReadFields(const FieldReader& fields) override;
  void ModifyMesh(VertexList& vertices) override;

  float effectFactor() const { return factor_; }
  void SetEffectFactor(float f);
  float width() const { return width_; }
  void SetWidth(float w);
  float brightness() const { return brightness_; }
  void SetBrightness(float b);

 private:
  float factor_ = 0.5f;
  float width_ = 0.25f;
  float brightness_ = 1;
};

// Makes the three effects creatable from scene files and templates.
void RegisterEffectTypes();

}  // namespace vd::ui

#pragma once
// Raw-image variants: ZVRawImage (sprites and split-alpha masks), BlurRawImage (a blurred capture
// of what cameras see), DiamondRawImage (a quadrilateral with one corner on each edge) and the
// mesh effect ZVVertexModifier (a skew, and the normalised position as the second UV set).
//
// Rules:
// - ZVRawImage draws the toolkit's raw-image quad with the second UV set (0, 0), (0, 1), (1, 1),
//   (1, 0) at the bottom-left, top-left, top-right and bottom-right corners. Its material is the
//   one set, else with a mask texture ZVSpritesInfo's "(UV2)" split-alpha material, else the
//   toolkit's default (a texture without a mask keeps its own alpha). The mask is the alpha
//   texture. SetSprite(sprite) shows the sprite's texture: for a sprite of a sprite atlas
//   (Sprite::packed) its rectangle over the texture's size as the UV rectangle, else the whole
//   texture (0, 0, 1, 1); SetSprite(picture) shows a picture of a runtime sprite
//   sheet: the sheet, and the picture's pixel rectangle over the sheet's size as the UV rectangle.
// - BlurRawImage::CaptureScreen: the capture is the first camera's pixel size / divider (integer
//   division; a divider <= 0 reads as 1) with a 16-bit depth buffer, made the active target,
//   cleared to black (colour and depth); each camera renders into it in turn and gets its own
//   target back; then the capture is blurred in place ("ZVXBlur", passes 0 and 1 per iteration
//   with "_blurParameter" = blurSize + i × 0.5) and the previous active target comes back.
//   Without a camera, or with a size below 1, the last capture stays and one warning is logged.
//   The texture shown is the capture, else the material's "_MainTex".
// - DiamondRawImage: with the rectangle (x0, y0)–(x1, y1) and m_DiamondArea (a, b, c, d), the
//   corners (lerp(x0, x1, a), y1), (x1, lerp(y0, y1, 1 − b)), (lerp(x0, x1, 1 − c), y0),
//   (x0, lerp(y0, y1, d)), UVs interpolated in the UV rectangle with the same fractions; two
//   triangles.
// - ZVVertexModifier: nothing when both slopes are below 0.001 in size and normalizedUV1 is off;
//   else every vertex with normalised position (nx, ny) in the graphic's pixel-adjusted rectangle
//   moves by x += horizontalSlope × (2 ny − 1), y += verticalSlope × (2 nx − 1), and with
//   normalizedUV1 its second UV becomes (nx, ny). An axis of zero size normalises to 0; a NaN
//   slope reads as 0.
// Every generator here repeats the first UV set in the second unless it says otherwise.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/graphic.h"

namespace vd::render {
class Camera;
class RenderTexture;
}  // namespace vd::render

namespace vd::ui {

// A picture of a runtime sprite sheet as ZVRawImage reads it: the sheet and the picture's
// pixels in it.
struct ZVPackedPicture {
  std::shared_ptr<Texture2D> sheet;
  RectInt pixels;
};

class ZVRawImage : public RawImage {
 public:
  std::string TypeName() const override { return "vd.UI.ZVRawImage"; }

  std::shared_ptr<Material> material() const override;
  std::shared_ptr<Texture2D> alphaTexture() const override { return IsNone(maskTexture) ? nullptr : maskTexture; }
  void SetMaskTexture(std::shared_ptr<Texture2D> t);

  // None clears the texture.
  void SetSprite(const std::shared_ptr<Sprite>& sprite);
  void SetSprite(const ZVPackedPicture& picture);
  void ResetuvRect() { SetUVRect({0, 0, 1, 1}); }

  std::shared_ptr<Texture2D> maskTexture;

 protected:
  void OnPopulateMesh(VertexList& vertices) override;
};

class BlurRawImage : public Graphic {
 public:
  ~BlurRawImage() override;
  std::string TypeName() const override { return "vd.UI.BlurRawImage"; }
  void ReadFields(const FieldReader& fields) override;
  void OnDestroy() override;

  static constexpr const char* kBlurShaderName = "ZVXBlur";
  // The blur material, made once from the "ZVXBlur" shader.
  static const std::shared_ptr<Material>& blurMaterial();

  void CaptureScreen(const std::vector<render::Camera*>& cameras);
  void DestroyTexture();
  std::shared_ptr<Texture2D> mainTexture() const override;
  const std::shared_ptr<render::RenderTexture>& renderTexture() const { return renderTexture_; }

  Color blurTintColor{1, 1, 1, 0.1f};
  float blurSaturation = 1;
  float blurSize = 1;
  int blurIterations = 1;
  int divider = 2;

 protected:
  void OnPopulateMesh(VertexList& vertices) override;

 private:
  void Blur();
  std::shared_ptr<render::RenderTexture> renderTexture_;
};

class DiamondRawImage : public RawImage {
 public:
  std::string TypeName() const override { return "vd.UI.DiamondRawImage"; }
  void ReadFields(const FieldReader& fields) override;

  Vector4 diamondArea() const { return m_DiamondArea; }
  void SetDiamondArea(Vector4 area);

 protected:
  void OnPopulateMesh(VertexList& vertices) override;

 private:
  Vector4 m_DiamondArea{0.5f, 0.5f, 0.5f, 0.5f};
};

class ZVVertexModifier : public Component, public IMeshEffect {
 public:
  std::string TypeName() const override { return "vd.UI.ZVVertexModifier"; }
  void ReadFields(const FieldReader& fields) override;
  void OnEnable() override { Dirty(); }
  void OnDisable() override { Dirty(); }
  void ModifyMesh(VertexList& vertices) override;

  float horizontalSlope() const { return horizontalSlope_; }
  void SetHorizontalSlope(float v);
  float verticalSlope() const { return verticalSlope_; }
  void SetVerticalSlope(float v);
  bool normalizedUV1() const { return normalizedUV1_; }
  void SetNormalizedUV1(bool v);

 private:
  void Dirty();
  float horizontalSlope_ = 0;
  float verticalSlope_ = 0;
  bool normalizedUV1_ = false;
};

}  // namespace vd::ui

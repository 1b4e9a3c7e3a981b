#pragma once
// Images that know what the content tools did to their sprite sheet: trimmed transparent borders
// (drawn back as empty space), a polygon mesh per sprite (drawn instead of the full quad, also
// when sliced or filled) and a separate alpha mask (the sheet's colour texture without alpha plus
// a mask texture, drawn with the split-alpha material of ZV::ZVSpritesInfo).
//
// ZVImageBase is the shared part; ZVImage reads the sheet information of its sprite's texture
// (ZV::ZVSpritesInfo) on every vertices-dirty while enabled, ZVImageCustom has it set by hand.
//
// Rules:
// - material(): the material set on the graphic; else, without a mask texture, the toolkit's
//   default (none); with one, ZVSpritesInfo's default split-alpha material, the "(UV2)" one when
//   the mask is in the second UV set. The mask texture is the graphic's alpha texture.
// - Drawing rectangle (MyGetDrawingDimensions): the sprite's untrimmed size is its rectangle plus
//   the trim on each side; the drawn part is where the sprite's own pixels sit in it. Trim and
//   size are both scaled by spriteScale, so the fractions do not depend on it (as SetNativeSize
//   scales both). preserveAspect first fits the rectangle to the untrimmed aspect at the pivot.
// - Meshes: without a sprite, the toolkit's. Simple, sliced and filled images use the polygon
//   generators when PolygonMode() or useSpriteMesh is on and the sprite has a polygon, else the
//   toolkit's generator of the type (simple and filled over the trimmed rectangle when there is a
//   trim); tiled images always use the toolkit's tiled generator. Every vertex's second UV set
//   repeats its first (a mask has its sheet's layout); "MASKINUV2" only picks which set the
//   mask pass reads.
// - A sprite polygon with an index out of range, a point that is not finite, or more than
//   65,535 points (also after the cuts) is drawn as the sprite's quad, with one error line.
// - Polygon cuts (SplitCore) work in UV space; the point made where an edge crosses the cutting
//   line is kept under the edge's exact index pair, so the triangles that share the edge share
//   it. The cache is cleared for each cutting line.
// - Sliced: the polygon is cut by the four inner slice lines into nine regions; each point is
//   placed by its cell (the first column i with u[i] < u[i + 1] and u <= u[i + 1], else 2; rows
//   likewise) between the cell's slice lines. fillCenter off leaves the middle region out.
// - Filled: below 0.001 nothing, above 0.999 the whole polygon; otherwise the polygon is cut
//   by the fill boundary in UV space: horizontal and vertical fills by one line, radial fills by
//   quarters (each quarter of the sweep cut off by the line at its angle, measured in the
//   quarter's normalised square as the toolkit's radial fill does).
// - The static work lists are shared by all images: main thread only, valid during one build.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/graphic.h"

namespace vd::ui {

// The points made on crossed edges, by the edge's exact index pair: an open-addressing table whose
// clear is O(1) and keeps its storage, so cutting allocates nothing once it has grown.
class EdgePointCache {
 public:
  void clear();
  // The point made on the edge (i, j) (either order), or -1.
  int find(uint16_t i, uint16_t j) const;
  void emplace(uint16_t i, uint16_t j, uint16_t point);
  size_t size() const { return count_; }

 private:
  struct Slot {
    uint32_t key = 0;
    uint32_t generation = 0;
    uint16_t point = 0;
  };
  static uint32_t Key(uint16_t i, uint16_t j) { return i < j ? (uint32_t{i} << 16) | j : (uint32_t{j} << 16) | i; }
  size_t Home(uint32_t key) const { return static_cast<size_t>((key * 2654435761u) >> (32 - bits_)); }
  void Grow();
  std::vector<Slot> slots_;
  uint32_t generation_ = 1;
  size_t count_ = 0;
  int bits_ = 0;
};

class ZVImageBase : public Image {
 public:
  std::string TypeName() const override { return "vd.UI.ZVImageBase"; }
  void ReadFields(const FieldReader& fields) override;

  // A factor on the sprite's size (SetNativeSize).
  float spriteScale = 1;

  virtual void RefreshZVSpriteInfo() = 0;
  virtual bool MaskInUV2() const = 0;
  virtual std::shared_ptr<Texture2D> MaskTexture() const = 0;
  // Pixels trimmed away on the left, bottom, right and top.
  virtual Vector4 TrimSize() const = 0;
  virtual bool PolygonMode() const = 0;
  virtual std::string SpriteName() const = 0;

  std::shared_ptr<Material> material() const override;
  std::shared_ptr<Texture2D> alphaTexture() const override { return MaskTexture(); }
  void SetNativeSize() override;

  // The drawn rectangle inside r (the pixel-adjusted rectangle) for the sprite with its trim.
  Rect MyGetDrawingDimensions(const Rect& r, bool preserveAspect) const;

  static constexpr float epsilon = 0.0009765625f;
  // The largest point count of a polygon mesh (16-bit indices).
  static constexpr size_t kMaxPolygonPoints = 65535;

  // Cuts every triangle of `in` (indices into inPoints) by the line through a and b: corners on
  // the negative side or on the line go to `negative`, on the positive side or on the line to
  // `positive`; each piece is fanned from its first point. Points made on crossed edges are
  // appended to inPoints and kept in PointsMappingCache. False (nothing more cut) when the
  // points would exceed kMaxPolygonPoints.
  static bool SplitCore(const std::vector<uint16_t>& in, Vector2 a, Vector2 b, std::vector<uint16_t>& negative,
                        std::vector<uint16_t>& positive);
  // Starts a new cutting line: forgets the points made on the last one.
  static void ClearPointsMapping() { PointsMappingCache.clear(); }

  // Work data shared by all images (main thread only).
  static std::vector<Vector2> inPoints;
  static std::vector<uint16_t> inTriangles, outTriangles1, outTriangles2, outTriangles3, outTriangles4, outTriangles5;
  static std::vector<uint16_t> Indices1, Indices2;
  static EdgePointCache PointsMappingCache;
  static Vector2 s_VertScratch[4], s_UVScratch[4], s_UV2Scratch[4];

 protected:
  void OnPopulateMesh(VertexList& vertices) override;

  // The polygon generators; false when the sprite's polygon cannot be used (the caller draws
  // the quad instead).
  bool MyGenerateSimpleSprite(VertexList& vl, const Rect& drawn, Color32 c) const;
  bool MyGenerateSlicedSprite(VertexList& vl, const Rect& r, Color32 c) const;
  bool MyGenerateFilledSprite(VertexList& vl, const Rect& drawn, Color32 c) const;
  // Borders (left, bottom, right, top, canvas units) with the trim added, shrunk in proportion
  // where a pair is wider than r.
  Vector4 MyGetAdjustedBorders(Vector4 border, const Rect& r) const;

 private:
  // Loads the sprite's polygon into inPoints (UVs) and inTriangles; false (one error line) when
  // it cannot be used.
  bool LoadPolygon() const;
  // Adds the points that `lists` use, mapped by `place`, and their triangles.
  template <class Place>
  static void Emit(VertexList& vl, std::initializer_list<const std::vector<uint16_t>*> lists, Color32 c, Place place);
};

// The sheet information comes from ZV::ZVSpritesInfo of the sprite's texture.
class ZVImage : public ZVImageBase {
 public:
  std::string TypeName() const override { return "vd.UI.ZVImage"; }
  void OnEnable() override;
  void OnDisable() override;

  void RefreshZVSpriteInfo() override;
  bool MaskInUV2() const override { return m_MaskInUV2; }
  std::shared_ptr<Texture2D> MaskTexture() const override { return m_MaskTexture; }
  Vector4 TrimSize() const override { return m_TrimSize; }
  bool PolygonMode() const override { return m_PolygonMode; }
  std::string SpriteName() const override { return m_SpriteName; }

  bool m_MaskInUV2 = false;
  bool m_PolygonMode = false;
  std::shared_ptr<Texture2D> m_MaskTexture;
  Vector4 m_TrimSize;
  std::string m_SpriteName;

 private:
  int refreshListener_ = 0;
};

// The sheet information is set by hand (scene fields "m_MaskInUV2", "m_TrimSize",
// "m_PolygonMode"; the mask texture by code); its refresh does nothing.
class ZVImageCustom : public ZVImageBase {
 public:
  std::string TypeName() const override { return "vd.UI.ZVImageCustom"; }
  void ReadFields(const FieldReader& fields) override;

  void RefreshZVSpriteInfo() override {}
  bool MaskInUV2() const override { return m_MaskInUV2; }
  std::shared_ptr<Texture2D> MaskTexture() const override { return m_MaskTexture; }
  Vector4 TrimSize() const override { return m_TrimSize; }
  bool PolygonMode() const override { return m_PolygonMode; }
  std::string SpriteName() const override { return {}; }

  bool m_MaskInUV2 = false;
  std::shared_ptr<Texture2D> m_MaskTexture;
  Vector4 m_TrimSize;
  bool m_PolygonMode = false;
};

// Registers the scene types "vd.UI.ZVImage", "vd.UI.ZVImageCustom", "vd.UI.ZVRawImage",
// "vd.UI.BlurRawImage", "vd.UI.DiamondRawImage" and "vd.UI.ZVVertexModifier".
void RegisterZVImageTypes();

}  // namespace vd::ui

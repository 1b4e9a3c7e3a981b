#pragma once
// Graphics: the UI objects that are drawn (images, raw images, text) and that the pointer can hit.
//
// A Graphic has a colour (alpha included), a material (none = the default UI material) and a
// raycastTarget flag; it covers its RectTransform's rectangle (one is added at Awake when the
// object has none). The event system hits a graphic when it is active and enabled, is a raycast
// target, is drawn by an enabled canvas, is not culled by a rectangle mask nor outside a stencil
// mask's graphic, and its rectangle contains the point; the colour's alpha does not matter (an
// invisible graphic still catches the pointer).
//
// Meshes. A graphic builds its mesh in its own space (canvas units, the pivot at the origin) in
// OnPopulateMesh, through a VertexList; then every active and enabled component of its object that
// implements IMeshEffect changes the list, in component order. The mesh is kept and built again
// only when the vertices are dirty or the rectangle (or the canvas's pixel grid) changed. Three
// dirty flags say what changed: vertices (colour, sprite, fill, ...), material (material or
// texture) and layout (the size the graphic wants, e.g. after SetNativeSize). Setting a flag calls
// the listeners registered for it, every time, in the order they were added; the canvas clears
// the flags when it builds the graphic's mesh again. Setters that do not change the value dirty
// nothing.
//
// GetPixelAdjustedRect is the rectangle in the graphic's own space, its corners snapped to whole
// pixels of the canvas's target when the root canvas has pixelPerfect on (and is not in world
// space); otherwise the rectangle itself.
//
// Scene fields: Graphic "color" ([r,g,b] or [r,g,b,a], 0..1, default white), "raycastTarget"
// (default true). Image: "sprite" (a sprite path, resolved through the sprite resolver), "type"
// (0 simple, 1 sliced, 2 tiled, 3 filled), "preserveAspect", "fillCenter" (default true),
// "fillMethod" (0 horizontal, 1 vertical, 2 radial 90, 3 radial 180, 4 radial 360), "fillOrigin"
// (see Image), "fillClockwise" (default true), "fillAmount" (0..1, default 1), "useSpriteMesh".
// RawImage: "uvRect" ([x, y, width, height], default [0, 0, 1, 1]). Text: "text", "fontSize"
// (default 14), "alignment" (0..8, the TextAnchor values, default UpperLeft).
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/asset_types.h"
#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/scene.h"
#include "platform/ui/vertex_list.h"

namespace vd::ui {

class Canvas;
class RectTransform;

// A component that changes the mesh of the graphic on its object after the graphic built it.
// When its own settings change it calls the graphic's SetVerticesDirty.
class IMeshEffect {
 public:
  virtual ~IMeshEffect() = default;
  virtual void ModifyMesh(VertexList& vertices) = 0;
};

class Graphic : public Component {
 public:
  using DirtyListener = std::function<void()>;

  std::string TypeName() const override { return "vd.UI.Graphic"; }
  void ReadFields(const FieldReader& fields) override;
  void Awake() override;
  void OnEnable() override { SetAllDirty(); }

  Color color() const { return color_; }
  void SetColor(Color c);
  bool raycastTarget() const { return raycastTarget_; }
  void SetRaycastTarget(bool v) { raycastTarget_ = v; }
  // Null means the default UI material. Graphics that pick a material of their own when none is
  // set (split-alpha sprite sheets) answer it here; the canvas draws with what this answers.
  virtual std::shared_ptr<Material> material() const { return material_; }
  void SetMaterial(std::shared_ptr<Material> material);
  // The texture drawn (null: plain white) and the texture that gives the alpha (null: none).
  virtual std::shared_ptr<Texture2D> mainTexture() const { return nullptr; }
  virtual std::shared_ptr<Texture2D> alphaTexture() const { return nullptr; }

  RectTransform* rectTransform() const;
  // The nearest canvas among the object and its ancestors; null when there is none.
  Canvas* canvas() const;
  // True when the point counts as a hit; screenRect is the graphic's rectangle in target pixels,
  // as the canvas drew it. Graphics with another hit shape override this.
  virtual bool Raycast(Vector2 screenPoint, const Rect& screenRect) const { return screenRect.Contains(screenPoint); }

  void SetVerticesDirty();
  void SetMaterialDirty();
  void SetLayoutDirty();
  void SetAllDirty();
  bool verticesDirty() const { return verticesDirty_; }
  bool materialDirty() const { return materialDirty_; }
  bool layoutDirty() const { return layoutDirty_; }
  // Listeners answer an id for RemoveDirtyListener.
  int AddVerticesDirtyListener(DirtyListener f) { return AddListener(0, std::move(f)); }
  int AddMaterialDirtyListener(DirtyListener f) { return AddListener(1, std::move(f)); }
  int AddLayoutDirtyListener(DirtyListener f) { return AddListener(2, std::move(f)); }
  void RemoveDirtyListener(int id);

  Rect GetPixelAdjustedRect() const;

  // The mesh for the graphic's rectangle `canvasRect` (canvas units, as laid out by the canvas):
  // built again when dirty or when the rectangle or the pixel grid changed; clears the flags.
  const UIMesh& UpdateMesh(const Rect& canvasRect);
  // The same with the pixel grid of the graphic's root canvas given (pixels per unit, snapping),
  // as the canvas walk knows it.
  const UIMesh& UpdateMesh(const Rect& canvasRect, float pixelScale, bool snap);
  // The mesh as last built (empty before the first UpdateMesh).
  const UIMesh& mesh() const { return mesh_; }

 protected:
  // Builds the mesh in the graphic's own space. The default is the pixel-adjusted rectangle as
  // one quad of the graphic's colour with UVs 0..1.
  virtual void OnPopulateMesh(VertexList& vertices);
  // True when the mesh is out of date for a reason the dirty flags do not carry (a text atlas
  // that grew); asked before each draw.
  virtual bool MeshOutdated() const { return false; }
  // Adds the rectangle r as a quad with the UV rectangle uv (both as min/max corners).
  static void AddQuad(VertexList& vl, Vector2 posMin, Vector2 posMax, Color32 color, Vector2 uvMin, Vector2 uvMax);

 private:
  int AddListener(int kind, DirtyListener f);
  void Notify(int kind);

  Color color_ = Color::white();
  bool raycastTarget_ = true;
  std::shared_ptr<Material> material_;
  bool verticesDirty_ = true, materialDirty_ = true, layoutDirty_ = true;
  struct Listener {
    int id;
    int kind;
    DirtyListener fn;
  };
  std::vector<Listener> listeners_;
  int nextListener_ = 1;
  UIMesh mesh_;
  VertexList building_;
  Rect builtRect_{};
  float builtScale_ = 0;
  bool builtSnap_ = false;
  bool built_ = false;
};

// An image shows a sprite (the sprite's texture rectangle as UV0), tinted by its colour.
//
// Types:
//   Simple  the sprite stretched over the rectangle; preserveAspect fits it inside the rectangle
//           with the sprite's aspect, placed by the pivot; useSpriteMesh draws the sprite's
//           polygon instead of its rectangle.
//   Sliced  nine parts by the sprite's border (left, bottom, right, top in sprite pixels, shown
//           at pixelsPerUnit); borders wider or taller than the rectangle shrink in proportion;
//           fillCenter off leaves the middle out; parts of zero size are left out.
//   Tiled   the middle of the sprite (inside its border) repeated at its size from the bottom-left,
//           the last row and column cut (UVs cut with them); with a border, the edges repeat
//           along their length and the corners stay as in Sliced. A rectangle that would take
//           more than kMaxTiles tiles uses larger tiles so that it takes at most that many.
//   Filled  a part of the Simple quad (preserveAspect applies): fillAmount 0..1 of it, by
//           fillMethod from fillOrigin:
//             Horizontal  origin 0 left, 1 right
//             Vertical    origin 0 bottom, 1 top
//             Radial90    about a corner: 0 bottom-left, 1 top-left, 2 top-right, 3 bottom-right
//             Radial180   about the middle of a side: 0 bottom, 1 left, 2 top, 3 right
//             Radial360   about the centre, from a side: 0 bottom, 1 right, 2 top, 3 left
//           Radial fills sweep clockwise when fillClockwise is on; the angle is taken in the
//           rectangle's normalised space (a quarter of the sweep reaches the corner of each
//           quarter), so a filled square and a filled wide bar meet their corners at the same
//           fillAmount. fillAmount 0 draws nothing, 1 the whole quad.
// Without a sprite every type draws the plain rectangle (UVs 0..1) in the graphic's colour.
//
// pixelsPerUnit is the sprite's pixelsPerUnit over the canvas's referencePixelsPerUnit (1 without
// a sprite or canvas). SetNativeSize makes the rectangle the sprite's pixel size / pixelsPerUnit
// (Simple and Filled only; nothing without a sprite).
//
// Sprites: the scene's "sprite" field is kept as spritePath(); the sprite itself is asked of the
// resolver that the system installs (SetSpriteResolver), when the image first needs it. A resolver
// that answers none leaves the image without a sprite; the path is asked again only after it is set
// again.
class Image : public Graphic {
 public:
  enum class Type { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
  enum class FillMethod { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };
  static constexpr int kMaxTiles = 16000;
  using SpriteResolver = std::function<std::shared_ptr<Sprite>(std::string_view path)>;

  std::string TypeName() const override { return "vd.UI.Image"; }
  void ReadFields(const FieldReader& fields) override;

  static void SetSpriteResolver(SpriteResolver resolver);

  const std::shared_ptr<Sprite>& sprite() const;
  void SetSprite(std::shared_ptr<Sprite> sprite);
  const std::string& spritePath() const { return spritePath_; }
  // A new path: the sprite is asked of the resolver again.
  void SetSpritePath(std::string path);

  Type type() const { return type_; }
  void SetType(Type t);
  bool preserveAspect() const { return preserveAspect_; }
  void SetPreserveAspect(bool v);
  bool fillCenter() const { return fillCenter_; }
  void SetFillCenter(bool v);
  FillMethod fillMethod() const { return fillMethod_; }
  void SetFillMethod(FillMethod m);
  int fillOrigin() const { return fillOrigin_; }
  void SetFillOrigin(int origin);
  bool fillClockwise() const { return fillClockwise_; }
  void SetFillClockwise(bool v);
  float fillAmount() const { return fillAmount_; }
  // Clamped to 0..1; NaN counts as 0.
  void SetFillAmount(float v);
  bool useSpriteMesh() const { return useSpriteMesh_; }
  void SetUseSpriteMesh(bool v);
  // The texture whose red channel is the alpha (for split-alpha materials); none by default.
  std::shared_ptr<Texture2D> alphaTexture() const override { return alphaTexture_; }
  void SetAlphaTexture(std::shared_ptr<Texture2D> t);

  float pixelsPerUnit() const;
  virtual void SetNativeSize();

  // The radial fills' sweep over the rectangle (min, max): `quarters` quarter turns about `centre`,
  // the first starting at `start` degrees, each turning by `step` (−90 clockwise, 90 otherwise).
  struct RadialSweep {
    Vector2 centre;
    int start = 0;
    int quarters = 1;
    int step = 90;
  };
  static RadialSweep RadialSweepOf(FillMethod method, int origin, bool clockwise, Vector2 min, Vector2 max);

  std::shared_ptr<Texture2D> mainTexture() const override;

 protected:
  void OnPopulateMesh(VertexList& vertices) override;
  // The generators of the types, over the rectangle r (images that draw into a rectangle of their
  // own call them too); DrawingRect is r fitted to the sprite's aspect when preserveAspect is on.
  void GenerateSimple(VertexList& vl, const Rect& r, Color32 c) const;
  void GenerateSliced(VertexList& vl, const Rect& r, Color32 c) const;
  void GenerateTiled(VertexList& vl, const Rect& r, Color32 c) const;
  void GenerateFilled(VertexList& vl, const Rect& r, Color32 c) const;
  Rect DrawingRect(const Rect& r) const;

 private:
  mutable std::shared_ptr<Sprite> sprite_;
  mutable bool resolved_ = true;
  std::string spritePath_;
  std::shared_ptr<Texture2D> alphaTexture_;
  Type type_ = Type::Simple;
  bool preserveAspect_ = false;
  bool fillCenter_ = true;
  FillMethod fillMethod_ = FillMethod::Radial360;
  int fillOrigin_ = 0;
  bool fillClockwise_ = true;
  float fillAmount_ = 1;
  bool useSpriteMesh_ = false;
};

// A texture drawn as it is over the rectangle, with uvRect (x, y, width, height in UV units) as the
// part of it shown; no texture draws plain white tinted by the colour.
class RawImage : public Graphic {
 public:
  std::string TypeName() const override { return "vd.UI.RawImage"; }
  void ReadFields(const FieldReader& fields) override;

  const std::shared_ptr<Texture2D>& texture() const { return texture_; }
  void SetTexture(std::shared_ptr<Texture2D> t);
  Rect uvRect() const { return uvRect_; }
  void SetUVRect(Rect r);
  std::shared_ptr<Texture2D> mainTexture() const override { return texture_; }

 protected:
  void OnPopulateMesh(VertexList& vertices) override;

 private:
  std::shared_ptr<Texture2D> texture_;
  Rect uvRect_{0, 0, 1, 1};
};

enum class TextAnchor {
  UpperLeft = 0,
  UpperCenter = 1,
  UpperRight = 2,
  MiddleLeft = 3,
  MiddleCenter = 4,
  MiddleRight = 5,
  LowerLeft = 6,
  LowerCenter = 7,
  LowerRight = 8,
};

// What a text's layout gets: the text and its settings, the rectangle in the text's own space
// (y up) and the canvas's scale factor (pixels per canvas unit, for sharp glyphs).
struct TextSettings {
  std::string_view text;
  int fontSize = 14;
  TextAnchor alignment = TextAnchor::UpperLeft;
  Color color = Color::white();
  Rect rect;
  float scaleFactor = 1;
  bool wrap = true;               // false: each paragraph on one line
  bool verticalOverflow = false;  // false: only the lines that fit the rectangle's height
  float lineSpacing = 1;
  bool richText = true;
};

// What it answers: 4 vertices per visible character in text order (bottom-left, top-left,
// top-right, bottom-right; positions in the rectangle's space, UV0 into the atlas), the atlas, and
// the atlas's version with a way to read it again (the mesh is built again when it changes).
struct TextQuads {
  std::vector<UIVertex> vertices;
  std::shared_ptr<Texture2D> atlas;
  uint64_t atlasVersion = 0;
  std::function<uint64_t()> currentAtlasVersion;
};

// A text label: UTF-8 text at a font size and alignment within its rectangle. Its mesh comes from
// the text layout that the system installs (SetLayout); without one, a text draws nothing (it is
// still hit like any graphic).
class Text : public Graphic {
 public:
  using Layout = std::function<TextQuads(const TextSettings&)>;

  std::string TypeName() const override { return "vd.UI.Text"; }
  void ReadFields(const FieldReader& fields) override;

  static void SetLayout(Layout layout);
  // The layout installed by SetLayout (empty when none); other labels of the toolkit use it too.
  static const Layout& InstalledLayout();

  const std::string& text() const { return text_; }
  void SetText(std::string text);
  int fontSize() const { return fontSize_; }
  void SetFontSize(int size);
  TextAnchor alignment() const { return alignment_; }
  void SetAlignment(TextAnchor a);
  // 0 wrap, 1 overflow (scene field "horizontalOverflow").
  bool wrap() const { return wrap_; }
  void SetWrap(bool wrap);
  // 0 truncate, 1 overflow (scene field "verticalOverflow").
  bool verticalOverflow() const { return verticalOverflow_; }
  void SetVerticalOverflow(bool overflow);
  float lineSpacing() const { return lineSpacing_; }
  void SetLineSpacing(float spacing);
  bool supportRichText() const { return richText_; }
  void SetSupportRichText(bool on);
  std::shared_ptr<Texture2D> mainTexture() const override { return atlas_; }

 protected:
  void OnPopulateMesh(VertexList& vertices) override;
  bool MeshOutdated() const override;

 private:
  std::string text_;
  int fontSize_ = 14;
  TextAnchor alignment_ = TextAnchor::UpperLeft;
  bool wrap_ = true;
  bool verticalOverflow_ = false;
  float lineSpacing_ = 1;
  bool richText_ = true;
  std::shared_ptr<Texture2D> atlas_;
  uint64_t atlasVersion_ = 0;
  std::function<uint64_t()> currentAtlasVersion_;
};

}  // namespace vd::ui

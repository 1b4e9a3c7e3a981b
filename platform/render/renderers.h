#pragma once
// Scene renderers: sprites, meshes, lines, and the particle-system kind.
//
// Rules:
// - Sorting layers are a named table in order of definition; "Default" (id 0) is always first.
//   Renderers sort by their layer's place in the table, then sortingOrder, then distance (camera.h).
// - Materials: sharedMaterials is the list the renderer draws with (empty slots draw nothing).
//   material() / materials() give the renderer its own copies on first access (named "<name>
//   (Instance)") and put them in the list, so that changes no longer reach other renderers.
// - bounds() is the world-space box the camera culls by; isVisible() is whether a camera saw it in
//   the last frame; OnBecameVisible / OnBecameInvisible run on change, and so does the renderer's
//   visibility listener.
// - A Mesh holds vertices, colours, uv, uv2 and triangles; SetTriangles refuses indices out of range
//   or a count not a multiple of three (one error line, triangles unchanged). Missing colours are
//   white, missing UVs zero.
// - A sprite is drawn as its rectangle (or polygon) around its pivot, one world unit per
//   pixelsPerUnit pixels, flipped about the pivot, in the renderer's colour. Draw mode: Simple only.
// - A line is drawn as one quad per segment, width lerped from startWidth to endWidth along the line
//   (× widthMultiplier), facing the camera; the colour of a segment is the gradient's colour at the
//   segment's start (stepped: the last key at or before that place, the first key before it).
// - ParticleRenderer is the particle system's renderer kind: it has bounds and materials and draws
//   nothing.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/asset_types.h"
#include "platform/core/renderer.h"
#include "platform/render/camera.h"

namespace vd::render {

// A sprite's triangles in a camera's target: its polygon when it has one of at most 64 points and
// 96 indices, else its rectangle. Points are the sprite's pixels from its pivot, scaled by `scale`,
// over its pixels per unit (100 when unset), then placed by `localToWorld`; each vertex has `color`.
struct SpriteMesh {
  RasterVertex v[64];
  uint32_t idx[96];
  int nv = 0, ni = 0;
};
void BuildSpriteMesh(const Sprite& s, const CameraView& view, const Matrix4x4& localToWorld, Vector2 scale, Color color,
                     SpriteMesh& out);

struct Bounds {
  Vector3 center;
  Vector3 extents;  // half the size
  Vector3 min() const { return center - extents; }
  Vector3 max() const { return center + extents; }
  static Bounds FromMinMax(Vector3 lo, Vector3 hi) { return {(lo + hi) * 0.5f, (hi - lo) * 0.5f}; }
};

class SortingLayers {
 public:
  // Adds a layer at the end (or answers the id of an existing one of that name).
  static int Define(std::string name);
  static int NameToID(std::string_view name);  // -1 when unknown
  static std::string IDToName(int id);         // "" when unknown
  // The place in the table (0 for "Default" until layers are added before it); unknown ids sort as 0.
  static int ValueOf(int id);
  static void Reset();
};

class SceneRenderer : public Renderer {
 public:
  ~SceneRenderer() override;
  void ReadFields(const FieldReader& fields) override;
  void OnEnable() override;
  void OnDisable() override;

  const std::vector<std::shared_ptr<Material>>& sharedMaterials() const { return materials_; }
  void SetSharedMaterials(std::vector<std::shared_ptr<Material>> m);
  std::shared_ptr<Material> sharedMaterial() const { return materials_.empty() ? nullptr : materials_[0]; }
  void SetSharedMaterial(std::shared_ptr<Material> m);
  std::shared_ptr<Material> material();
  std::vector<std::shared_ptr<Material>> materials();

  int sortingLayerID() const { return sortingLayer_; }
  void SetSortingLayerID(int id) { sortingLayer_ = id; }
  std::string sortingLayerName() const { return SortingLayers::IDToName(sortingLayer_); }
  void SetSortingLayerName(std::string_view name);
  int sortingOrder() const { return sortingOrder_; }
  void SetSortingOrder(int o) { sortingOrder_ = o; }

  virtual Bounds bounds() const = 0;
  bool isVisible() const { return visible_; }
  virtual void OnBecameVisible() {}
  virtual void OnBecameInvisible() {}
  std::function<void(SceneRenderer&, bool visible)> visibilityListener;

  // Draws into the target through the view; opaque says which of the two camera passes is running.
  virtual void Draw(const CameraView& view, RenderTarget& target, bool opaquePass) = 0;
  // Whether the first material's pass 0 blends opaquely.
  bool DrawsOpaque() const;

  // Enabled, active renderers, in creation order (cameras read this).
  static const std::vector<SceneRenderer*>& All();
  int64_t creationOrder() const { return creation_; }

 protected:
  // Draws through the first material, or the fallback when the slot is empty (a list of none draws
  // nothing).
  void DrawWith(const std::shared_ptr<Material>& fallback, RenderTarget& target, std::span<const RasterVertex> v,
                std::span<const uint32_t> idx, const DrawState& state, int pass = 0);

 private:
  friend class Camera;
  std::vector<std::shared_ptr<Material>> materials_;
  std::vector<bool> own_;
  int sortingLayer_ = 0;
  int sortingOrder_ = 0;
  bool visible_ = false;
  bool seenThisFrame_ = false;
  int64_t creation_ = 0;
};

enum class SpriteDrawMode : uint8_t { Simple = 0 };

class SpriteRenderer : public SceneRenderer {
 public:
  std::string TypeName() const override { return "vd.SpriteRenderer"; }
  void ReadFields(const FieldReader& fields) override;
  const std::shared_ptr<Sprite>& sprite() const { return sprite_; }
  void SetSprite(std::shared_ptr<Sprite> s) { sprite_ = std::move(s); }
  // The content path of the sprite as scene files name it ("sprite" field); whoever resolves
  // content paths sets the sprite from it.
  const std::string& spritePath() const { return spritePath_; }
  Color color() const { return color_; }
  void SetColor(Color c) { color_ = c; }
  bool flipX() const { return flipX_; }
  void SetFlipX(bool v) { flipX_ = v; }
  bool flipY() const { return flipY_; }
  void SetFlipY(bool v) { flipY_ = v; }
  SpriteDrawMode drawMode() const { return SpriteDrawMode::Simple; }
  // The sprite's size in world units (rectangle / pixelsPerUnit); zero without a sprite.
  Vector2 size() const;
  // The size asked for in world units (zero until set). Only tiled and sliced drawing would use
  // it; Simple, the one mode here, draws the sprite at its own size and keeps this for its readers.
  Vector2 drawSize() const { return drawSize_; }
  void SetDrawSize(Vector2 s) { drawSize_ = s; }
  Bounds bounds() const override;
  void Draw(const CameraView& view, RenderTarget& target, bool opaquePass) override;

 private:
  std::shared_ptr<Sprite> sprite_;
  std::string spritePath_;
  Color color_ = Color::white();
  bool flipX_ = false, flipY_ = false;
  Vector2 drawSize_;
};

class Mesh : public Asset {
 public:
  using Asset::Asset;
  std::string TypeName() const override { return "vd.Mesh"; }
  const std::vector<Vector3>& vertices() const { return vertices_; }
  void SetVertices(std::vector<Vector3> v) { vertices_ = std::move(v); }
  const std::vector<Color>& colors() const { return colors_; }
  void SetColors(std::vector<Color> c) { colors_ = std::move(c); }
  const std::vector<Vector2>& uv() const { return uv_; }
  void SetUV(std::vector<Vector2> uv) { uv_ = std::move(uv); }
  const std::vector<Vector2>& uv2() const { return uv2_; }
  void SetUV2(std::vector<Vector2> uv) { uv2_ = std::move(uv); }
  const std::vector<uint32_t>& triangles() const { return triangles_; }
  bool SetTriangles(std::vector<int> indices);
  int vertexCount() const { return static_cast<int>(vertices_.size()); }
  void Clear();
  Bounds bounds() const;

 private:
  std::vector<Vector3> vertices_;
  std::vector<Color> colors_;
  std::vector<Vector2> uv_, uv2_;
  std::vector<uint32_t> triangles_;
};

class MeshRenderer : public SceneRenderer {
 public:
  std::string TypeName() const override { return "vd.MeshRenderer"; }
  const std::shared_ptr<Mesh>& mesh() const { return mesh_; }
  void SetMesh(std::shared_ptr<Mesh> m) { mesh_ = std::move(m); }
  Bounds bounds() const override;
  void Draw(const CameraView& view, RenderTarget& target, bool opaquePass) override;

 private:
  std::shared_ptr<Mesh> mesh_;
};

struct GradientKey {
  float time = 0;
  Color color;
};
// Stepped colour gradient: keys in order of time.
struct ColorGradient {
  std::vector<GradientKey> keys;
  Color Evaluate(float t) const;
};

class LineRenderer : public SceneRenderer {
 public:
  std::string TypeName() const override { return "vd.LineRenderer"; }
  void ReadFields(const FieldReader& fields) override;
  int positionCount() const { return static_cast<int>(positions_.size()); }
  void SetPositions(std::vector<Vector3> p) { positions_ = std::move(p); }
  const std::vector<Vector3>& positions() const { return positions_; }
  float startWidth() const { return startWidth_; }
  void SetStartWidth(float w) { startWidth_ = w; }
  float endWidth() const { return endWidth_; }
  void SetEndWidth(float w) { endWidth_ = w; }
  float widthMultiplier() const { return widthMultiplier_; }
  void SetWidthMultiplier(float w) { widthMultiplier_ = w; }
  bool useWorldSpace() const { return useWorldSpace_; }
  void SetUseWorldSpace(bool v) { useWorldSpace_ = v; }
  const ColorGradient& colorGradient() const { return gradient_; }
  void SetColorGradient(ColorGradient g) { gradient_ = std::move(g); }
  Bounds bounds() const override;
  void Draw(const CameraView& view, RenderTarget& target, bool opaquePass) override;

 private:
  Vector3 WorldPoint(int i) const;
  std::vector<Vector3> positions_;
  float startWidth_ = 1, endWidth_ = 1, widthMultiplier_ = 1;
  bool useWorldSpace_ = true;
  ColorGradient gradient_{{{0, Color::white()}}};
  std::vector<RasterVertex> verts_;
  std::vector<uint32_t> idx_;
};

// The particle-system component: no simulation, only the fields other code reads and sets (the
// main module's start-rotation multipliers) and the play state; a new system is playing.
class ParticleRenderer : public SceneRenderer {
 public:
  std::string TypeName() const override { return "vd.ParticleSystem"; }
  struct MainModule {
    float startRotationXMultiplier = 1;
    float startRotationYMultiplier = 1;
    float startRotationZMultiplier = 1;
  };
  MainModule& main() { return main_; }
  const MainModule& main() const { return main_; }
  // Play from stopped or paused; Pause keeps the time; Stop ends playing.
  void Play() { state_ = PlayState::Playing; }
  void Pause() {
    if (state_ == PlayState::Playing) state_ = PlayState::Paused;
  }
  void Stop() { state_ = PlayState::Stopped; }
  bool isPlaying() const { return state_ == PlayState::Playing; }
  bool isPaused() const { return state_ == PlayState::Paused; }
  bool isStopped() const { return state_ == PlayState::Stopped; }
  Bounds bounds() const override;
  void Draw(const CameraView&, RenderTarget&, bool) override {}

 private:
  enum class PlayState : uint8_t { Stopped, Playing, Paused };
  MainModule main_;
  PlayState state_ = PlayState::Playing;  // authored systems play from creation
};

// Makes the renderers and the camera creatable from scene files ("vd.Camera", "vd.SpriteRenderer",
// "vd.MeshRenderer", "vd.LineRenderer", "vd.ParticleSystem") and registers the platform's shaders.
void RegisterComponentTypes();

}  // namespace vd::render

/*
 * Turns sprites, meshes and lines into projected vertices and triangle indices, and keeps the
 * sorting-layer table and the list of enabled renderers that cameras read. A renderer enters that
 * list in OnEnable and leaves it in OnDisable or on destruction. Draw places points in the world,
 * projects them through the CameraView and passes them to DrawWith, which picks the material and
 * calls DrawTriangles. The layer table, the renderer list, the fallback materials and the mesh
 * scratch buffers are function-local statics shared by the whole process. A mesh needs its
 * vertices before its triangles, because indices are checked against the vertex count.
 */
#include "platform/render/renderers.h"

#include <algorithm>
#include <cmath>

#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/render/properties.h"

namespace vd::render {

// ---------------------------------------------------------------- sorting layers

namespace {
std::vector<std::pair<int, std::string>>& Layers() {  // (id, name) in sort order
  static std::vector<std::pair<int, std::string>> l{{0, "Default"}};
  return l;
}
// Id for the next new layer; it starts at 1 because "Default" holds 0.
int& NextLayerId() {
  static int n = 1;
  return n;
}
}  // namespace

int SortingLayers::Define(std::string name) {
  // A known name keeps its id, so defining a layer twice adds no second entry and does not move
  // the first.
  if (int id = NameToID(name); id >= 0) return id;
  int id = NextLayerId()++;
  Layers().emplace_back(id, std::move(name));
  return id;
}
int SortingLayers::NameToID(std::string_view name) {
  for (auto& [id, n] : Layers())
    if (n == name) return id;
  return -1;
}
std::string SortingLayers::IDToName(int id) {
  for (auto& [i, n] : Layers())
    if (i == id) return n;
  return {};
}
// Answers the index in the table, not the id. After defining "A" and then "B", B's index is 2. An
// unknown id gives 0 and so sorts level with "Default".
int SortingLayers::ValueOf(int id) {
  const auto& l = Layers();
  for (size_t i = 0; i < l.size(); ++i)
    if (l[i].first == id) return static_cast<int>(i);
  return 0;
}
// Ids are handed out from 1 again, so an id a renderer kept from before the reset may afterwards
// name a different layer or none.
void SortingLayers::Reset() {
  Layers() = {{0, "Default"}};
  NextLayerId() = 1;
}

// ---------------------------------------------------------------- base

namespace {
std::vector<SceneRenderer*>& Registry() {
  static std::vector<SceneRenderer*> r;
  return r;
}
// Running count behind creationOrder(). It is raised before use, so the first number given is 1
// and 0 can mean "not numbered yet".
int64_t& Created() {
  static int64_t n = 0;
  return n;
}
}  // namespace

// Covers a renderer destroyed while still enabled, whose pointer would otherwise dangle in the
// registry; erasing one already gone does nothing.
SceneRenderer::~SceneRenderer() { std::erase(Registry(), this); }

// This is the live list, not a copy. Enabling or disabling a renderer while looping over it
// inserts or erases elements and invalidates the loop's iterators.
const std::vector<SceneRenderer*>& SceneRenderer::All() { return Registry(); }

void SceneRenderer::ReadFields(const FieldReader& f) {
  sortingOrder_ = f.Int("sortingOrder", sortingOrder_);
  // A missing field keeps the current layer; a name that is not in the table falls back to layer
  // 0.
  if (f.Has("sortingLayerName")) SetSortingLayerName(f.String("sortingLayerName"));
}

void SceneRenderer::OnEnable() {
  // Numbered on the first enable only, so a renderer that is disabled and enabled again returns to
  // its old place in the order.
  if (creation_ == 0) creation_ = ++Created();
  auto& r = Registry();
  // Sorted insertion keeps the registry ascending by creation number: with 1 and 3 present,
  // re-enabling 2 puts it between them.
  r.insert(std::upper_bound(r.begin(), r.end(), this,
                            [](SceneRenderer* a, SceneRenderer* b) { return a->creation_ < b->creation_; }),
           this);
}

void SceneRenderer::OnDisable() {
  std::erase(Registry(), this);
  seenThisFrame_ = false;
  // The flag is cleared before the callbacks run, so they read isVisible() as false, and a second
  // OnDisable does not notify again.
  if (visible_) {
    visible_ = false;
    OnBecameInvisible();
    if (visibilityListener) visibilityListener(*this, false);
  }
}

void SceneRenderer::SetSharedMaterials(std::vector<std::shared_ptr<Material>> m) {
  materials_ = std::move(m);
  // own_ runs parallel to materials_ and must keep the same length. False marks a slot still
  // shared with others, so the next material() or materials() call copies it.
  own_.assign(materials_.size(), false);
}
void SceneRenderer::SetSharedMaterial(std::shared_ptr<Material> m) {
  if (materials_.empty()) {
    materials_.push_back(std::move(m));
    own_.push_back(false);
  } else {
    materials_[0] = std::move(m);
    own_[0] = false;
  }
}

// Copies the first slot once and marks it owned; later calls return the same copy. Null when there
// is no first material. Use sharedMaterial() to look without making a copy.
std::shared_ptr<Material> SceneRenderer::material() {
  if (materials_.empty() || !materials_[0]) return nullptr;
  if (!own_[0]) {
    auto copy = std::make_shared<Material>(*materials_[0]);
    copy->set_name(materials_[0]->name() + " (Instance)");
    materials_[0] = std::move(copy);
    own_[0] = true;
  }
  return materials_[0];
}

std::vector<std::shared_ptr<Material>> SceneRenderer::materials() {
  for (size_t i = 0; i < materials_.size(); ++i) {
    // Empty slots stay empty, and a slot already copied by material() keeps that copy.
    if (!materials_[i] || own_[i]) continue;
    auto copy = std::make_shared<Material>(*materials_[i]);
    copy->set_name(materials_[i]->name() + " (Instance)");
    materials_[i] = std::move(copy);
    own_[i] = true;
  }
  return materials_;
}

void SceneRenderer::SetSortingLayerName(std::string_view name) {
  const int id = SortingLayers::NameToID(name);
  sortingLayer_ = id >= 0 ? id : 0;
}

bool SceneRenderer::DrawsOpaque() const {
  if (materials_.empty() || !materials_[0]) return false;
  // A missing shader, one that is not a PassShader, or one without pass 0 counts as not opaque, as
  // does a renderer without a first material.
  const auto* ps = dynamic_cast<const PassShader*>(materials_[0]->shader().get());
  const ShaderPass* p = ps ? ps->pass(0) : nullptr;
  return p && p->blend == Blend::Opaque;
}

void SceneRenderer::DrawWith(const std::shared_ptr<Material>& fallback, RenderTarget& target,
                             std::span<const RasterVertex> v, std::span<const uint32_t> idx, const DrawState& state,
                             int pass) {
  // The fallback serves only an empty list. A list whose first slot is null gives a null material,
  // and nothing is drawn.
  const Material* m = materials_.empty() ? fallback.get() : materials_[0].get();
  if (!m) return;
  DrawTriangles(target, v, idx, *m, pass, state);
}

namespace {
std::shared_ptr<Material> DefaultMaterial(const char* shader) {
  // Registration comes first because the shader is then looked up by name.
  RegisterPlatformShaders();
  return std::make_shared<Material>(Shader::Find(shader), std::string("Default ") + shader);
}
const std::shared_ptr<Material>& SpriteDefault() {
  // Built on first use and shared by every sprite renderer without materials, so a change to it
  // would show in all of them.
  static auto m = DefaultMaterial(shaders::kSprite);
  return m;
}
const std::shared_ptr<Material>& LineDefault() {
  static auto m = DefaultMaterial(shaders::kLine);
  return m;
}
const std::shared_ptr<Material>& MeshDefault() {
  static auto m = DefaultMaterial(shaders::kUnlit);
  return m;
}

Bounds BoxOf(const Vector3* pts, int n) {
  // No points give a zero-size box at the origin, and pts is not read.
  if (n == 0) return {};
  Vector3 lo = pts[0], hi = pts[0];
  for (int i = 1; i < n; ++i) {
    lo = {std::min(lo.x, pts[i].x), std::min(lo.y, pts[i].y), std::min(lo.z, pts[i].z)};
    hi = {std::max(hi.x, pts[i].x), std::max(hi.y, pts[i].y), std::max(hi.z, pts[i].z)};
  }
  return Bounds::FromMinMax(lo, hi);
}

// Boxes the eight transformed corners, so a rotated box is still enclosed, though often with room
// to spare. The bits of k choose max or min for x, y and z: k = 5 takes max x, min y, max z.
Bounds TransformBounds(const Bounds& b, const Matrix4x4& m) {
  Vector3 c[8];
  for (int k = 0; k < 8; ++k)
    c[k] = m.MultiplyPoint({k & 1 ? b.max().x : b.min().x, k & 2 ? b.max().y : b.min().y, k & 4 ? b.max().z : b.min().z});
  return BoxOf(c, 8);
}

// Depth state of a scene draw: opaque passes test and write depth, the rest only test.
DrawState SceneState(bool opaque) {
  DrawState s;
  s.depthTest = true;
  // Blended draws leave depth untouched, so they do not hide what is drawn behind them later.
  s.depthWrite = opaque;
  return s;
}
}  // namespace

// ---------------------------------------------------------------- sprites

void SpriteRenderer::ReadFields(const FieldReader& f) {
  SceneRenderer::ReadFields(f);
  spritePath_ = f.String("sprite", spritePath_);
  color_ = f.Col("color", color_);
  flipX_ = f.Bool("flipX", flipX_);
  flipY_ = f.Bool("flipY", flipY_);
}

Vector2 SpriteRenderer::size() const {
  // Guards the division below. The result leaves out the transform's scale.
  if (!sprite_ || sprite_->pixelsPerUnit() <= 0) return {};
  return {sprite_->rect().width / sprite_->pixelsPerUnit(), sprite_->rect().height / sprite_->pixelsPerUnit()};
}

namespace {
// Corners of a sprite in its local units: bottom-left, bottom-right, top-right, top-left.
void SpriteCorners(const Sprite& s, bool fx, bool fy, Vector3 out[4]) {
  const float ppu = s.pixelsPerUnit() > 0 ? s.pixelsPerUnit() : 100;
  // Edges are measured from the pivot. A 100 × 50 rectangle with pivot (50, 0) at 100 pixels per
  // unit gives l = -0.5, r = 0.5, b = 0, t = 0.5.
  const float l = -s.pivot().x / ppu, r = (s.rect().width - s.pivot().x) / ppu;
  const float b = -s.pivot().y / ppu, t = (s.rect().height - s.pivot().y) / ppu;
  // Negating coordinates mirrors about the pivot, so an off-centre pivot also shifts the sprite's
  // box.
  const float sx = fx ? -1.0f : 1.0f, sy = fy ? -1.0f : 1.0f;
  out[0] = {l * sx, b * sy, 0};
  out[1] = {r * sx, b * sy, 0};
  out[2] = {r * sx, t * sy, 0};
  out[3] = {l * sx, t * sy, 0};
}
}  // namespace

Bounds SpriteRenderer::bounds() const {
  Vector3 c[4];
  const Matrix4x4 m = transform() ? transform()->localToWorldMatrix() : Matrix4x4::identity();
  // Without a sprite the box is a single point at the transform's origin.
  if (!sprite_) return {m.MultiplyPoint({}), {}};
  SpriteCorners(*sprite_, flipX_, flipY_, c);
  for (auto& p : c) p = m.MultiplyPoint(p);
  return BoxOf(c, 4);
}

void BuildSpriteMesh(const Sprite& s, const CameraView& view, const Matrix4x4& localToWorld, Vector2 scale, Color color,
                     SpriteMesh& out) {
  const Texture2D* tex = s.texture().get();
  // Sizes are kept at 1 or more, so the UV division below cannot divide by zero.
  const float tw = static_cast<float>(std::max(tex ? tex->width() : 1, 1)), th = static_cast<float>(std::max(tex ? tex->height() : 1, 1));
  const float ppu = s.pixelsPerUnit() > 0 ? s.pixelsPerUnit() : 100;
  out.nv = out.ni = 0;
  auto add = [&](Vector2 pxFromPivot) {
    RasterVertex& rv = out.v[out.nv++];
    const Vector3 local{pxFromPivot.x / ppu * scale.x, pxFromPivot.y / ppu * scale.y, 0};
    if (!view.Project(localToWorld.MultiplyPoint(local), rv)) rv.w = -1;  // dropped by the rasterizer
    rv.color = color;
    // UVs come from the unscaled pixel offset. A negative scale therefore moves the vertex but not
    // its texel, which is what mirrors the picture.
    const Vector2 texPx{s.rect().x + s.pivot().x + pxFromPivot.x, s.rect().y + s.pivot().y + pxFromPivot.y};
    rv.uv0 = rv.uv1 = {texPx.x / tw, texPx.y / th};
  };
  // The limits are the sizes of the arrays in SpriteMesh; a larger polygon would write past them,
  // so it is drawn as its rectangle instead.
  if (s.hasPolygon() && s.vertices().size() <= 64 && s.triangles().size() <= 96) {
    for (const Vector2& p : s.vertices()) add(p);
    for (uint16_t i : s.triangles()) out.idx[out.ni++] = i;
  } else {
    const Vector2 p = s.pivot();
    add({-p.x, -p.y});
    add({s.rect().width - p.x, -p.y});
    add({s.rect().width - p.x, s.rect().height - p.y});
    add({-p.x, s.rect().height - p.y});
    const uint32_t q[6] = {0, 1, 2, 2, 3, 0};
    std::copy(q, q + 6, out.idx);
    out.ni = 6;
  }
}

void SpriteRenderer::Draw(const CameraView& view, RenderTarget& target, bool opaquePass) {
  if (!sprite_ || !sprite_->texture()) return;
  const Sprite& s = *sprite_;
  const Texture2D& tex = *s.texture();
  const Matrix4x4 m = transform()->localToWorldMatrix();
  SpriteMesh mesh;
  BuildSpriteMesh(s, view, m, {flipX_ ? -1.0f : 1.0f, flipY_ ? -1.0f : 1.0f}, color_, mesh);
  DrawState state = SceneState(opaquePass);
  state.mainTexture = &tex;
  DrawWith(SpriteDefault(), target, {mesh.v, static_cast<size_t>(mesh.nv)}, {mesh.idx, static_cast<size_t>(mesh.ni)}, state);
}

// ---------------------------------------------------------------- meshes

bool Mesh::SetTriangles(std::vector<int> indices) {
  // Every check runs before the assignment, so a refused list leaves the old triangles in place.
  if (indices.size() % 3 != 0) {
    Log::Error("[Mesh] '" + name() + "': " + std::to_string(indices.size()) + " indices is not whole triangles");
    return false;
  }
  // Indices arrive signed so that a negative one is caught here, before the conversion to unsigned
  // would turn it into a huge value.
  for (int i : indices)
    if (i < 0 || i >= vertexCount()) {
      Log::Error("[Mesh] '" + name() + "': index " + std::to_string(i) + " outside " + std::to_string(vertexCount()) +
                 " vertices");
      return false;
    }
  triangles_.assign(indices.begin(), indices.end());
  return true;
}

void Mesh::Clear() {
  vertices_.clear();
  colors_.clear();
  uv_.clear();
  uv2_.clear();
  triangles_.clear();
}

// Walks all vertices on each call; nothing is cached.
Bounds Mesh::bounds() const { return BoxOf(vertices_.data(), vertexCount()); }

Bounds MeshRenderer::bounds() const {
  const Matrix4x4 m = transform() ? transform()->localToWorldMatrix() : Matrix4x4::identity();
  if (!mesh_) return {m.MultiplyPoint({}), {}};
  return TransformBounds(mesh_->bounds(), m);
}

void MeshRenderer::Draw(const CameraView& view, RenderTarget& target, bool opaquePass) {
  if (!mesh_ || mesh_->triangles().empty()) return;
  const Mesh& mesh = *mesh_;
  const Matrix4x4 m = transform()->localToWorldMatrix();
  struct Corner {
    Vector3 world;
    float z;  // view distance
    Color color;
    Vector2 uv0, uv1;
  };
  // These buffers keep their capacity between calls and are shared by all mesh renderers, so mesh
  // draws must run one at a time.
  static std::vector<Corner> corners;
  static std::vector<RasterVertex> v;
  static std::vector<uint32_t> idx;
  const size_t n = mesh.vertices().size();
  corners.resize(n);
  // Also trims the extra vertices that near-plane cuts appended during the previous draw.
  v.resize(n);
  for (size_t i = 0; i < n; ++i) {
    Corner& c = corners[i];
    c.world = m.MultiplyPoint(mesh.vertices()[i]);
    c.z = view.worldToCamera.MultiplyPoint(c.world).z;
    // Colour and UV lists may be shorter than the vertex list; the vertices past their end get
    // white and zero.
    c.color = i < mesh.colors().size() ? mesh.colors()[i] : Color::white();
    c.uv0 = i < mesh.uv().size() ? mesh.uv()[i] : Vector2{};
    c.uv1 = i < mesh.uv2().size() ? mesh.uv2()[i] : Vector2{};
    RasterVertex& rv = v[i];
    if (!view.Project(c.world, rv)) rv.w = -1;
    rv.color = c.color;
    rv.uv0 = c.uv0;
    rv.uv1 = c.uv1;
  }
  idx.clear();
  const auto& tris = mesh.triangles();
  for (size_t t = 0; t + 2 < tris.size(); t += 3) {
    // Gives up the whole mesh, not just this triangle: drawing happens only after the loop.
    if (tris[t] >= n || tris[t + 1] >= n || tris[t + 2] >= n) return;  // vertices changed after the triangles
    const uint32_t k[3] = {tris[t], tris[t + 1], tris[t + 2]};
    int in = 0;
    // Counts the corners at or beyond the near plane. Three keep the triangle as it is, none drops
    // it, one or two lead to the cut. Orthographic views skip the cut altogether.
    for (uint32_t i : k) in += corners[i].z >= view.nearClip;
    if (view.orthographic || in == 3) {
      idx.insert(idx.end(), k, k + 3);
      continue;
    }
    if (in == 0) continue;
    // Cut the triangle at the near plane; the part in front is a triangle or a quad.
    Corner poly[4];
    // Walks the edges in order, keeping each corner in front and adding a point where an edge
    // crosses the plane. One corner in front yields 3 points, two yield 4, and the winding is
    // preserved.
    int count = 0;
    for (int e = 0; e < 3; ++e) {
      const Corner& a = corners[k[e]];
      const Corner& b = corners[k[(e + 1) % 3]];
      const bool aIn = a.z >= view.nearClip, bIn = b.z >= view.nearClip;
      if (aIn) poly[count++] = a;
      if (aIn != bIn && count < 4) {
        // Share of the way from a to b at which the plane is met. With near 0.3, a.z 0.1 and b.z
        // 0.9 it is 0.2 / 0.8 = 0.25. The ends lie on different sides, so the divisor is not zero.
        const float f = (view.nearClip - a.z) / (b.z - a.z);
        auto mix = [f](float x, float y) { return x + (y - x) * f; };
        Corner c;
        c.world = Vector3::Lerp(a.world, b.world, f);
        c.z = view.nearClip;
        c.color = {mix(a.color.r, b.color.r), mix(a.color.g, b.color.g), mix(a.color.b, b.color.b), mix(a.color.a, b.color.a)};
        c.uv0 = {mix(a.uv0.x, b.uv0.x), mix(a.uv0.y, b.uv0.y)};
        c.uv1 = {mix(a.uv1.x, b.uv1.x), mix(a.uv1.y, b.uv1.y)};
        poly[count++] = c;
      }
    }
    // Cut points go after the existing vertices, so indices already stored stay valid.
    const uint32_t base = static_cast<uint32_t>(v.size());
    for (int i = 0; i < count; ++i) {
      RasterVertex rv;
      if (!view.Project(poly[i].world, rv)) rv.w = -1;
      rv.color = poly[i].color;
      rv.uv0 = poly[i].uv0;
      rv.uv1 = poly[i].uv1;
      v.push_back(rv);
    }
    // Fans out from the first point: a quad gives (0, 1, 2) and (0, 2, 3).
    for (int i = 1; i + 1 < count; ++i) idx.insert(idx.end(), {base, base + i, base + i + 1});
  }
  DrawWith(MeshDefault(), target, v, idx, SceneState(opaquePass));
}

// ---------------------------------------------------------------- lines

Color ColorGradient::Evaluate(float t) const {
  if (keys.empty()) return Color::white();
  Color c = keys.front().color;
  // The scan has no early exit, so keys must be in time order, and of two keys at the same time
  // the later one wins. With red at 0 and blue at 0.5, t = 0.4 gives red and 0.5 gives blue.
  for (const auto& k : keys)
    if (k.time <= t) c = k.color;
  return c;
}

void LineRenderer::ReadFields(const FieldReader& f) {
  SceneRenderer::ReadFields(f);
  startWidth_ = f.Float("startWidth", startWidth_);
  endWidth_ = f.Float("endWidth", endWidth_);
  widthMultiplier_ = f.Float("widthMultiplier", widthMultiplier_);
  useWorldSpace_ = f.Bool("useWorldSpace", useWorldSpace_);
  const auto& pts = f.Raw("positions");
  // An array replaces the old points, even when it is empty; anything else keeps them. Entries
  // that are not three numbers are skipped, and the points after them move up.
  if (pts.is_array()) {
    positions_.clear();
    for (const auto& p : pts)
      if (p.is_array() && p.size() == 3 && p[0].is_number() && p[1].is_number() && p[2].is_number())
        positions_.push_back({p[0].get<float>(), p[1].get<float>(), p[2].get<float>()});
  }
}

// The index is not checked; callers keep it below positionCount().
Vector3 LineRenderer::WorldPoint(int i) const {
  return useWorldSpace_ || !transform() ? positions_[i] : transform()->TransformPoint(positions_[i]);
}

Bounds LineRenderer::bounds() const {
  if (positions_.empty()) return {transform() ? transform()->position() : Vector3{}, {}};
  Vector3 lo = WorldPoint(0), hi = lo;
  for (int i = 1; i < positionCount(); ++i) {
    const Vector3 p = WorldPoint(i);
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  // Pads by half of the widest end on every axis, since the quads turn with the camera. Widths 0.2
  // and 0.6 with multiplier 2 give 0.6.
  const float half = std::max(startWidth_, endWidth_) * widthMultiplier_ * 0.5f;
  return Bounds::FromMinMax(lo - Vector3{half, half, half}, hi + Vector3{half, half, half});
}

void LineRenderer::Draw(const CameraView& view, RenderTarget& target, bool opaquePass) {
  const int n = positionCount();
  if (n < 2) return;
  verts_.clear();
  idx_.clear();
  for (int i = 0; i + 1 < n; ++i) {
    RasterVertex a, b;
    const Vector3 cameraA = view.worldToCamera.MultiplyPoint(WorldPoint(i));
    const Vector3 cameraB = view.worldToCamera.MultiplyPoint(WorldPoint(i + 1));
    // A segment with an end that cannot be projected is left out whole; unlike mesh triangles, it
    // is not cut at the near plane.
    if (!view.Project(WorldPoint(i), a) || !view.Project(WorldPoint(i + 1), b)) continue;
    // Place along the line goes by point number, not by length: three points sit at 0, 0.5 and 1
    // however far apart they are.
    const float ta = static_cast<float>(i) / (n - 1), tb = static_cast<float>(i + 1) / (n - 1);
    // Half the width at this end, scaled for its own depth so that perspective tapers the quad.
    // Widths 1 to 3 at ta = 0.5 give 2, so 1 unit to each side before that scaling.
    const float wa = (startWidth_ + (endWidth_ - startWidth_) * ta) * widthMultiplier_ * 0.5f * view.PixelsPerUnit(cameraA.z);
    const float wb = (startWidth_ + (endWidth_ - startWidth_) * tb) * widthMultiplier_ * 0.5f * view.PixelsPerUnit(cameraB.z);
    const float dx = b.position.x - a.position.x, dy = b.position.y - a.position.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    // Ends that project to the same spot have no direction to widen across. Written as a negated
    // test so that a NaN length is skipped too.
    if (!(len > 0)) continue;
    // Unit vector at right angles to the segment in the target's plane; the corners are pushed
    // along it to both sides.
    const float nx = -dy / len, ny = dx / len;
    const Color c = gradient_.Evaluate(ta);
    const uint32_t base = static_cast<uint32_t>(verts_.size());
    RasterVertex q[4] = {a, b, b, a};
    q[0].position.x += nx * wa;
    q[0].position.y += ny * wa;
    q[1].position.x += nx * wb;
    q[1].position.y += ny * wb;
    q[2].position.x -= nx * wb;
    q[2].position.y -= ny * wb;
    q[3].position.x -= nx * wa;
    q[3].position.y -= ny * wa;
    // The first coordinate runs along the whole line and the second across it, 1 on the side the
    // normal points to.
    const Vector2 uv[4] = {{ta, 1}, {tb, 1}, {tb, 0}, {ta, 0}};
    for (int k = 0; k < 4; ++k) {
      q[k].color = c;
      q[k].uv0 = q[k].uv1 = uv[k];
      verts_.push_back(q[k]);
    }
    for (uint32_t k : {0u, 1u, 2u, 2u, 3u, 0u}) idx_.push_back(base + k);
  }
  DrawState state = SceneState(opaquePass);
  // Lines are not hidden by nearer geometry already in the target. The depth-write setting stays
  // as SceneState chose it for the pass.
  state.depthTest = false;
  DrawWith(LineDefault(), target, verts_, idx_, state);
}

// ---------------------------------------------------------------- particles

Bounds ParticleRenderer::bounds() const { return {transform() ? transform()->position() : Vector3{}, {}}; }

// ---------------------------------------------------------------- scene types

void RegisterComponentTypes() {
  RegisterPlatformShaders();
  // Scene files refer to types by these strings, so renaming one breaks the files that use it.
  ComponentTypes::Register<Camera>("vd.Camera");
  ComponentTypes::Register<SpriteRenderer>("vd.SpriteRenderer");
  ComponentTypes::Register<MeshRenderer>("vd.MeshRenderer");
  ComponentTypes::Register<LineRenderer>("vd.LineRenderer");
  ComponentTypes::Register<ParticleRenderer>("vd.ParticleSystem");
}

}  // namespace vd::render

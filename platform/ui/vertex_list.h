#pragma once
// The vertex list that graphics build their meshes in.
//
// A UIVertex is a position (x, y in the graphic's own space: canvas units with the pivot at the
// origin; z kept for effects), a colour and two UV sets. A VertexList collects vertices and
// triangles (three vertex indices each); AddUIVertexQuad adds four vertices in the order
// bottom-left, top-left, top-right, bottom-right and the two triangles (0, 1, 2) and (2, 3, 0) of
// them. AddTriangle takes indices into the list as it is; an index outside it is refused (false,
// nothing added), so a mesh effect cannot make a mesh that points past its vertices. FillMesh
// copies the list into a UIMesh, the form the canvas draws.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/core/math.h"

namespace vd::ui {

struct UIVertex {
  Vector3 position;
  Color32 color{255, 255, 255, 255};
  Vector2 uv0;
  Vector2 uv1;
  bool operator==(const UIVertex&) const = default;
};

struct UIMesh {
  std::vector<UIVertex> vertices;
  std::vector<uint32_t> indices;
  void Clear() {
    vertices.clear();
    indices.clear();
  }
};

class VertexList {
 public:
  void Clear() {
    vertices_.clear();
    indices_.clear();
  }
  int currentVertCount() const { return static_cast<int>(vertices_.size()); }
  int currentIndexCount() const { return static_cast<int>(indices_.size()); }

  void AddVert(const UIVertex& v) { vertices_.push_back(v); }
  void AddVert(Vector3 position, Color32 color, Vector2 uv0, Vector2 uv1 = {}) { vertices_.push_back({position, color, uv0, uv1}); }
  bool AddTriangle(int i0, int i1, int i2);
  // Four vertices (bottom-left, top-left, top-right, bottom-right) and their two triangles.
  void AddUIVertexQuad(std::span<const UIVertex, 4> quad);

  UIVertex GetVert(int i) const { return vertices_.at(static_cast<size_t>(i)); }
  void SetVert(int i, const UIVertex& v) { vertices_.at(static_cast<size_t>(i)) = v; }
  std::span<UIVertex> vertices() { return vertices_; }
  std::span<const UIVertex> vertices() const { return vertices_; }
  std::span<const uint32_t> indices() const { return indices_; }

  void FillMesh(UIMesh& mesh) const;

 private:
  std::vector<UIVertex> vertices_;
  std::vector<uint32_t> indices_;
};

// The colour as 8-bit channels, rounded, clamped to 0..255 (NaN reads 0).
Color32 ToColor32(Color c);

}  // namespace vd::ui

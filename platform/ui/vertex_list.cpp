/*
 * Builds indexed triangle geometry, copies it out as a mesh and converts float colours to bytes.
 */
#include "platform/ui/vertex_list.h"

#include <algorithm>
#include <cmath>

namespace vd::ui {

bool VertexList::AddTriangle(int i0, int i1, int i2) {
  const int n = currentVertCount();
  // Checks all three indices before the first push, so a refused triangle leaves nothing half
  // added.
  for (int i : {i0, i1, i2})
    if (i < 0 || i >= n) return false;
  indices_.push_back(static_cast<uint32_t>(i0));
  indices_.push_back(static_cast<uint32_t>(i1));
  indices_.push_back(static_cast<uint32_t>(i2));
  return true;
}

void VertexList::AddUIVertexQuad(std::span<const UIVertex, 4> quad) {
  // Taken before the pushes: with 8 vertices present, the triangles become (8, 9, 10) and (10, 11,
  // 8).
  const int start = currentVertCount();
  for (const UIVertex& v : quad) vertices_.push_back(v);
  AddTriangle(start, start + 1, start + 2);
  AddTriangle(start + 2, start + 3, start);
}

void VertexList::FillMesh(UIMesh& mesh) const {
  mesh.vertices.assign(vertices_.begin(), vertices_.end());
  mesh.indices.assign(indices_.begin(), indices_.end());
}

Color32 ToColor32(Color c) {
  auto ch = [](float v) -> uint8_t {
    // Written as a negation so that NaN, which fails every comparison, lands here and not in
    // lround.
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return static_cast<uint8_t>(std::lround(v * 255.0f));
  };
  return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

}  // namespace vd::ui

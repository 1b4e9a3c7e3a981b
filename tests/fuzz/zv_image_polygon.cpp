// Sprite polygons from arbitrary bytes (the content's meshes) through the sheet-aware image's
// generators: simple, sliced with borders and trim, filled by every method. Whatever the points,
// every triangle index is inside the mesh, every vertex is finite and inside the image's
// rectangle, and a filled mesh never covers more than the simple one.
//
// Bytes: [type, fill method, origin + clockwise, amount, border, trim, point count, triangle count,
// then points as (u, v) byte pairs over the sprite and triangle corners as bytes].
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/ui/ui.h"
#include "presentation/zv_image.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

float Area(const vd::ui::UIMesh& m) {
  double sum = 0;
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    const auto& a = m.vertices[m.indices[t]].position;
    const auto& b = m.vertices[m.indices[t + 1]].position;
    const auto& c = m.vertices[m.indices[t + 2]].position;
    sum += std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
  }
  return static_cast<float>(sum);
}

void CheckMesh(const vd::ui::UIMesh& m, float w, float h) {
  for (uint32_t i : m.indices) Check(i < m.vertices.size());
  for (const auto& v : m.vertices) {
    Check(std::isfinite(v.position.x) && std::isfinite(v.position.y));
    Check(v.position.x >= -0.01f && v.position.x <= w + 0.01f && v.position.y >= -0.01f && v.position.y <= h + 0.01f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    vd::Log::SetDefaultLevel(vd::LogLevel::Error);
    vd::Log::AddSink(std::make_shared<vd::CaptureSink>(), true);
    return true;
  }();
  (void)ready;
  if (size < 8) return 0;
  const uint8_t type = data[0] % 3, method = data[1] % 5, origin = data[2] % 4;
  const bool clockwise = data[2] & 4;
  const float amount = data[3] / 255.0f, border = static_cast<float>(data[4] % 24), trim = static_cast<float>(data[5] % 16);
  const size_t points = data[6], triangles = data[7];
  size_t at = 8;
  std::vector<vd::Vector2> verts;
  for (size_t i = 0; i < points && at + 1 < size; ++i, at += 2)
    verts.push_back({data[at] / 255.0f * 48 - 24, data[at + 1] / 255.0f * 48 - 24});
  std::vector<uint16_t> tris;
  for (size_t i = 0; i < triangles * 3 && at < size && !verts.empty(); ++i, ++at) tris.push_back(static_cast<uint16_t>(data[at] % verts.size()));
  tris.resize(tris.size() / 3 * 3);
  if (tris.empty()) return 0;

  vd::Engine::Reset();
  auto tex = std::make_shared<vd::Texture2D>(48, 48, "sheet");
  auto sprite = vd::Sprite::Create(tex, {0, 0, 48, 48}, {0.5f, 0.5f}, 100, {border, border, border, border});
  Check(sprite->OverrideGeometry(verts, tris));
  auto* go = vd::SceneObject::Create("image");
  auto* rt = vd::ui::RectTransform::Of(go);
  rt->SetSizeDelta({90, 70});
  auto* img = go->AddComponent<vd::ui::ZVImageCustom>();
  img->m_PolygonMode = true;
  img->m_TrimSize = {trim, trim / 2, trim, 0};
  img->SetSprite(sprite);
  auto build = [&] {
    img->SetVerticesDirty();
    const vd::Rect r = rt->ScreenRect();
    const vd::ui::UIMesh& m = img->UpdateMesh(r);
    CheckMesh(m, r.width, r.height);
    return Area(m);
  };
  // The mesh is in the graphic's own space, the pivot at the origin: move the rectangle there.
  rt->SetPivot({0, 0});
  img->SetType(vd::ui::Image::Type::Simple);
  const float simple = build();
  if (type == 1) {
    img->SetType(vd::ui::Image::Type::Sliced);
    build();
  } else if (type == 2) {
    img->SetType(vd::ui::Image::Type::Filled);
    img->SetFillMethod(static_cast<vd::ui::Image::FillMethod>(method));
    img->SetFillOrigin(origin);
    img->SetFillClockwise(clockwise);
    img->SetFillAmount(amount);
    Check(build() <= simple * 1.001f + 0.01f);
  }
  return 0;
}

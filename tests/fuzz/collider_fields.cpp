// Collider fields as a scene file gives them, from arbitrary bytes: every collider kind reads them,
// a polygon keeps at most its cap of points (or none when they do not read), and ray casts through
// what was read end and answer hits in order within the distance asked.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/core/outside_json.h"
#include "platform/physics/physics.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    vd::Log::SetDefaultLevel(vd::LogLevel::Error);
    vd::Log::AddSink(std::make_shared<vd::CaptureSink>(), true);
    vd::physics::RegisterComponentTypes();
    return true;
  }();
  (void)ready;
  const vd::OutsideJson read = vd::ParseOutsideJson(std::string_view(reinterpret_cast<const char*>(data), size), "");
  if (!read.parsed() || !read.value.is_object()) return 0;
  vd::Engine::Reset();
  vd::SceneObject* go = vd::SceneObject::Create("Fuzz");
  for (const char* type : {"vd.BoxCollider", "vd.SphereCollider", "vd.BoxCollider2D", "vd.CircleCollider2D",
                           "vd.PolygonCollider2D"})
    Check(vd::ComponentTypes::Create(type, *go, read.value) != nullptr);
  auto* poly = go->GetComponent<vd::PolygonCollider2D>();
  Check(poly && poly->points().size() <= vd::PolygonCollider2D::kMaxPolygonPoints);
  const vd::Ray rays[] = {vd::Ray({0, 0, -10}, {0, 0, 1}), vd::Ray({0.3f, -0.2f, 10}, {0.1f, 0.05f, -1}),
                          vd::Ray({-5, 0, 0}, {1, 0, 0})};
  for (const vd::Ray& ray : rays) {
    auto hits = vd::Physics::RaycastAll(ray, 100, vd::Physics::kAllLayers);
    for (size_t i = 0; i < hits.size(); ++i) {
      Check(hits[i].distance >= 0 && hits[i].distance <= 100);
      Check(i == 0 || hits[i - 1].distance <= hits[i].distance);
      Check(hits[i].collider.get() != nullptr);
    }
  }
  return 0;
}

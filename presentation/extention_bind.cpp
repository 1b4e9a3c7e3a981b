// Extention offered to scripts as methods of the classes it takes first.
#include "platform/lua/bind_support.h"
#include "platform/render/camera.h"
#include "platform/render/renderers.h"
#include "platform/skeleton/skeleton_renderer.h"
#include "platform/ui/mask.h"
#include "presentation/extention.h"
#include "presentation/presentation_bind.h"

namespace ZV::Script {

// Each lambda takes its object by reference and passes the address on, so the Extention functions
// that have a rule for a null object get a real one from here. The lambdas keep no state, and the
// checks on values stay in Extention.
void BindExtention(lua_State* L) {
  using vd::SceneObject;
  using vd::lua::Class;
  using vd::lua::LuaFunction;
  using vd::ui::EventTrigger;
  using vd::ui::PointerEventData;
  using Action = std::function<void()>;
  Class<EventTrigger, vd::Component>(L, "vd.UI.EventTrigger")
      .Method("AddEntry", [](EventTrigger& t, EventTrigger::Entry& e) { Extention::AddEntry(&t, e); })
      .Method("ClearEntry", [](EventTrigger& t) { Extention::ClearEntry(&t); });
  Class<SceneObject, vd::Object>(L, "vd.SceneObject")
      .Method("AddBoneFollower",
              [](SceneObject& go, vd::Component* skeleton, std::string_view bone) {
                // The script hands over a plain component. The cast gives null when it is null or
                // not a SkeletonRenderer, so AddBoneFollower can receive a null skeleton, and no
                // error is raised at this point.
                Extention::AddBoneFollower(&go, dynamic_cast<vd::skel::SkeletonRenderer*>(skeleton), bone);
              })
      .Method("RemoveBoneFollower", [](SceneObject& go) { Extention::RemoveBoneFollower(&go); })
      .Method("GetPolygonColliderOffsetX", [](SceneObject& go, bool max) { return Extention::GetPolygonColliderOffsetX(&go, max); })
      .Method("GetPolygonColliderAvgX", [](SceneObject& go) { return Extention::GetPolygonColliderAvgX(&go); })
      .Method("GetPolygonColliderMaxY", [](SceneObject& go) { return Extention::GetPolygonColliderMaxY(&go); })
      .Method("GetPolygonColliderOffset", [](SceneObject& go) { return Extention::GetPolygonColliderOffset(&go); });
  Class<PointerEventData>(L, "vd.UI.PointerEventData")
      .Method("GetPointerGo", [](PointerEventData& d, std::string_view name) { return Extention::GetPointerGo(&d, name); })
      .Method("IsPointerGo", [](PointerEventData& d, std::string_view name) { return Extention::IsPointerGo(&d, name); })
      .Method("IsPointerSubGo", [](PointerEventData& d, std::string_view name) { return Extention::IsPointerSubGo(&d, name); });
  Class<vd::render::LineRenderer, vd::Component>(L, "vd.LineRenderer")
      .Method("SetColorGradient", [](vd::render::LineRenderer& line, int step, float current, std::vector<float> times) {
        Extention::SetColorGradient(&line, step, current, times);
      });
  Class<vd::ui::CanvasGroup, vd::Component>(L, "vd.CanvasGroup")
      .Method("DoCanvasFade", [](vd::ui::CanvasGroup& g, float start, float end, float duration, LuaFunction action) {
        return Extention::DoCanvasFade(&g, start, end, duration, ToCallback<Action>(std::move(action)));
      }, NoFunction());
  Class<vd::render::Camera, vd::Component>(L, "vd.Camera")
      .Method("DoCameraSize", [](vd::render::Camera& c, float start, float end, float duration, LuaFunction action) {
        return Extention::DoCameraSize(&c, start, end, duration, ToCallback<Action>(std::move(action)));
      }, NoFunction());
}

}  // namespace ZV::Script

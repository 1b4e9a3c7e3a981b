// vd.UI.ScratchTicket offered to scripts.
#include "platform/lua/bind_support.h"
#include "platform/ui/ui.h"
#include "presentation/presentation_bind.h"
#include "presentation/scratch_ticket.h"

namespace ZV::Script {

// Offers the component's calls and fields to scripts by chaining registrations on one Class
// object. A script holds a pointer event as a pointer while the C++ handlers take a reference, so
// the four pointer methods go through small lambdas. maxPointCount, openCount and isFinish get a
// getter and no setter: a script can read them, but maxPointCount keeps the value scene loading
// gave it.
void BindScratchTicket(lua_State* L) {
  using vd::lua::Class;
  using vd::ui::PointerEventData;
  using S = vd::ui::ScratchTicket;
  Class<S, vd::Component>(L, "vd.UI.ScratchTicket")
      .Method("SetFinishCallback", CallbackSetter(&S::SetFinishCallback), NoFunction())
      .Method("Prepare", &S::Prepare)
      .Method("Reset", &S::Reset)
      .Method("UpdateFinish", [](S& s, bool immediately) { s.UpdateFinish(immediately); }, vd::lua::Defaults(false))
      .Method("OnPointerDown", [](S& s, PointerEventData* d) {
        // A null event is dropped here, since dereferencing it to form the reference would be
        // undefined behaviour.
        if (d) s.OnPointerDown(*d);
      })
      .Method("OnPointerUp", [](S& s, PointerEventData* d) {
        if (d) s.OnPointerUp(*d);
      })
      .Method("OnBeginDrag", [](S& s, PointerEventData* d) {
        if (d) s.OnBeginDrag(*d);
      })
      .Method("OnDrag", [](S& s, PointerEventData* d) {
        if (d) s.OnDrag(*d);
      })
      .Property("rawImage", [](S& s) { return s.rawImage.get(); }, [](S& s, vd::ui::RawImage* image) { s.rawImage = image; })
      .Property("srcTexture", [](S& s) { return s.srcTexture; }, [](S& s, std::shared_ptr<vd::Texture2D> t) { s.srcTexture = std::move(t); })
      .Field("brushSize", &S::brushSize)
      .Field("finishRate", &S::finishRate)
      .Field("fadeTime", &S::fadeTime)
      .Property("maxPointCount", [](S& s) { return s.maxPointCount; })
      .Property("openCount", &S::openCount)
      .Property("isFinish", &S::isFinish)
      .Include([](auto& cls) { CallbackField(cls, "_FinishCallback", &S::_FinishCallback); });
}

}  // namespace ZV::Script

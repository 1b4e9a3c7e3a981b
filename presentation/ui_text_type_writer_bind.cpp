// vd.UI.UITextTypeWriter offered to scripts.
#include "presentation/ui_text_type_writer_bind.h"

#include "platform/lua/bind_support.h"
#include "presentation/ui_text_type_writer.h"

namespace ZV::Script {

// Chains every member onto one class object, so the string literals are the names scripts use and
// must stay as they are even if the C++ members are renamed. Lambdas stand where a script member
// needs a pair of accessors, a setter alone or an argument conversion; the rest bind member
// pointers directly.
void BindUITextTypeWriter(lua_State* L) {
  using vd::ui::RichText;
  using vd::ui::UITextTypeWriter;
  auto cls = vd::lua::Class<UITextTypeWriter, vd::Component>(L, "vd.UI.UITextTypeWriter");
  cls.Property("CurrentText", [](UITextTypeWriter& w) { return w.CurrentText(); },
               [](UITextTypeWriter& w, RichText* label) { w.SetCurrentText(label); })
      .Field("CurrentTextHeight", &UITextTypeWriter::CurrentTextHeight)
      .Field("pause", &UITextTypeWriter::pause)
      .WriteOnlyProperty("Speed", [](UITextTypeWriter& w, float value) { w.Speed(value); })
      .Method("StartPlay", [](UITextTypeWriter& w, std::string text) { w.StartPlay(text); })
      .Method("FinishDisplay", &UITextTypeWriter::FinishDisplay)
      .Method("ForceFinish", &UITextTypeWriter::ForceFinish)
      .Method("SpeedUpDisplay", &UITextTypeWriter::SpeedUpDisplay)
      .Method("IsDisplayFinished", &UITextTypeWriter::IsDisplayFinished)
      .Method("SetInfoBg", [](UITextTypeWriter& w, vd::Component* image, bool isVariable) {
        // Scripts pass a plain component; the cast turns one that is not an Image into null, so
        // SetInfoBg receives null instead of a wrongly typed pointer.
        w.SetInfoBg(dynamic_cast<vd::ui::Image*>(image), isVariable);
      });
  CallbackField(cls, "DisplayCallback", &UITextTypeWriter::DisplayCallback);
}

}  // namespace ZV::Script

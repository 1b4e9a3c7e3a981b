// ZV.Util.LuaUtil offered to scripts.
#include <string>
#include <vector>

#include "foundation/text.h"
#include "platform/lua/bind_support.h"
#include "platform/ui/graphic.h"
#include "platform/ui/rich_text.h"
#include "presentation/lua_util.h"
#include "presentation/presentation_bind.h"
#include "presentation/zv_image.h"

namespace ZV::Script {

namespace {

// A script value's text form as a format argument: numbers in their decimal forms, booleans
// "True"/"False", texts as they are, nil as "", anything else by its type's name.
std::string TextForm(const vd::lua::Value& v) {
  using K = vd::lua::Value::Kind;
  // Integers and floating numbers are kept apart so that whole numbers never pass through a
  // double: 9007199254740993, which a double cannot hold, keeps its last digit.
  switch (v.kind()) {
    case K::Nil: return "";
    case K::Boolean: return ZV::Text::ToText(v.As<bool>());
    case K::Integer: return std::to_string(v.As<int64_t>());
    case K::Number: return ZV::Text::FromDouble(v.As<double>());
    case K::String: return v.As<std::string>();
    default: return v.TypeName();
  }
}

// Gives exactly one text per argument, in order. A nil becomes an empty text instead of being
// dropped, so the format item {1} still means the second argument when the first is nil.
std::vector<std::string> TextForms(const std::vector<vd::lua::Value>& args) {
  std::vector<std::string> texts;
  texts.reserve(args.size());
  for (const auto& a : args) texts.push_back(TextForm(a));
  return texts;
}

}  // namespace

// SetTextWithTerm is overloaded in C++, so its bare address would be ambiguous; the lambdas choose
// the overload by the type of their first parameter. Both are registered under one script name,
// for Text and for RichText.
void BindLuaUtil(lua_State* L) {
  using U = ZV::Util::LuaUtil;
  using vd::ui::RichText;
  using vd::ui::Text;
  using Mat = std::shared_ptr<vd::Material>;
  // No constructor is offered, as everything here is static. The three grey materials are
  // properties whose getters run on each read, so a script gets a newly made material if the
  // cached one was destroyed.
  vd::lua::Class<U>(L, "ZV.Util.LuaUtil")
      .Static("SetTextIntValue", [](Text* t, int64_t v) { U::SetTextIntValue(t, v); })
      .Static("SetTextFloatValue", [](Text* t, float v) { U::SetTextFloatValue(t, v); })
      .Static("SetTextProIntValue", [](RichText* t, int64_t v) { U::SetTextProIntValue(t, v); })
      .Static("SetTextProFloatValue", [](RichText* t, float v) { U::SetTextProFloatValue(t, v); })
      .Static("SetTextWithTerm", [](Text* t, int32_t id) { U::SetTextWithTerm(t, id); })
      .Static("SetTextWithTerm", [](RichText* t, int32_t id) { U::SetTextWithTerm(t, id); })
      .Static("SetTextWithTermArgs",
              [](Text* t, int32_t id, std::vector<vd::lua::Value> args) { U::SetTextWithTermArgs(t, id, TextForms(args)); })
      .Static("SetRichTextWithTermArgs",
              [](RichText* t, int32_t id, std::vector<vd::lua::Value> args) {
                // Script values are turned into texts here, which keeps LuaUtil free of any script
                // type.
                U::SetRichTextWithTermArgs(t, id, TextForms(args));
              })
      .Static("DOMatFloat", [](Mat m, int32_t id, float target, float duration) { U::DOMatFloat(m, id, target, duration); })
      .Static("MatFloatGetter", [](Mat m, int32_t id) { return U::MatFloatGetter(m, id); })
      .Static("MatFloatSetter", [](Mat m, int32_t id, float v) { U::MatFloatSetter(m, id, v); })
      .Static("GetABVersion", &U::GetABVersion)
      .Static("SetImageMaterial", [](vd::ui::ZVImageBase* image, bool grey) { U::SetImageMaterial(image, grey); })
      .StaticProperty("defaultGreyMaterial", &U::defaultGreyMaterial)
      .StaticProperty("defaultSplitGreyMaterial", &U::defaultSplitGreyMaterial)
      .StaticProperty("defaultSplitGreyMaterialUV2", &U::defaultSplitGreyMaterialUV2);
}

}  // namespace ZV::Script

/*
 * Writes numbers and localised terms into labels, reads, sets and tweens material floats, and
 * switches images to a grey look. The term setters share one path: TermText looks the text up,
 * FormatTexts fills in arguments where there are some, and the label takes the result. DOMatFloat
 * animates nothing itself but hands a filled record to ZVMatHelper. The grey materials sit in
 * three file-level slots that Cached fills on demand, and SetImageMaterial picks among them.
 */
#include "presentation/lua_util.h"

#include <cmath>

#include "content/bundle_manager.h"
#include "foundation/debug.h"
#include "foundation/text.h"
#include "platform/core/time.h"
#include "platform/localize/localize.h"
#include "platform/render/properties.h"
#include "platform/render/shader.h"
#include "platform/ui/graphic.h"
#include "platform/ui/rich_text.h"
#include "presentation/system_shaders.h"
#include "presentation/zv_image.h"
#include "presentation/zv_mat_helper.h"

namespace ZV::Util {

namespace {

// maskInUV2 has three states: above 0 turns the keyword on, 0 turns it off, and a negative value
// leaves it untouched. A failed shader lookup still gives a material, so callers need not expect a
// null pointer.
std::shared_ptr<vd::Material> MakeGrey(const char* shaderName, std::string name, int maskInUV2) {
  auto shader = vd::Shader::Find(shaderName);
  auto material = std::make_shared<vd::Material>(shader, std::move(name));
  if (!shader) material->SetShaderName(shaderName);
  if (maskInUV2 > 0) material->EnableKeyword("MASKINUV2");
  if (maskInUV2 == 0) material->DisableKeyword("MASKINUV2");
  return material;
}

// The cached material, made again when it is gone.
std::shared_ptr<vd::Material> Cached(std::shared_ptr<vd::Material>& slot, const char* shaderName, const char* name,
                                     int maskInUV2) {
  // The slot is taken by reference, so a material made here is stored for the next caller as well.
  if (vd::IsNone(slot)) slot = MakeGrey(shaderName, name, maskInUV2);
  return slot;
}

// One material per slot is shared by every image that uses it, so a property changed on it shows
// on all of them.
std::shared_ptr<vd::Material> s_grey, s_splitGrey, s_splitGreyUV2;

}  // namespace

std::string LuaUtil::TermText(int32_t termId) {
  return vd::localize::LocalizationManager::GetTranslation(termId).value_or(std::string());
}

void LuaUtil::SetTextIntValue(vd::ui::Text* text, int64_t value) {
  if (!vd::IsNone(text)) text->SetText(std::to_string(value));
}

void LuaUtil::SetTextFloatValue(vd::ui::Text* text, float value) {
  if (!vd::IsNone(text)) text->SetText(ZV::Text::FromFloat(value));
}

void LuaUtil::SetTextProIntValue(vd::ui::RichText* label, int64_t value) {
  if (!vd::IsNone(label)) label->SetText(std::to_string(value));
}

void LuaUtil::SetTextProFloatValue(vd::ui::RichText* label, float value) {
  if (!vd::IsNone(label)) label->SetText(ZV::Text::FromFloat(value));
}

void LuaUtil::SetTextWithTerm(vd::ui::Text* text, int32_t termId) {
  if (!vd::IsNone(text)) text->SetText(TermText(termId));
}

void LuaUtil::SetTextWithTerm(vd::ui::RichText* label, int32_t termId) {
  if (!vd::IsNone(label)) label->SetText(TermText(termId));
}

void LuaUtil::SetTextWithTermArgs(vd::ui::Text* text, int32_t termId, const std::vector<std::string>& args) {
  if (!vd::IsNone(text)) text->SetText(ZV::Text::FormatTexts(TermText(termId), args));
}

void LuaUtil::SetRichTextWithTermArgs(vd::ui::RichText* label, int32_t termId, const std::vector<std::string>& args) {
  if (!vd::IsNone(label)) label->SetText(ZV::Text::FormatTexts(TermText(termId), args));
}

void LuaUtil::DOMatFloat(const std::shared_ptr<vd::Material>& mat, int32_t propertyId, float target, float duration) {
  if (vd::IsNone(mat)) return;
  // This has to come before the comparison below: NaN equals nothing, so it would pass that test
  // and be queued.
  if (!std::isfinite(target)) {
    ZV::Debug::LogError("[LuaUtil] DOMatFloat: target " + ZV::Text::FromFloat(target) + " of " +
                        vd::render::PropertyName(propertyId) + " is not a number; nothing is tweened");
    return;
  }
  const float current = vd::render::GetFloat(*mat, propertyId);
  if (current == target) return;
  // The finite test is needed besides the sign test, since NaN <= 0 is false and infinity is above
  // 0. With duration 0 and target 1, the property becomes 1 in this call.
  if (!std::isfinite(duration) || duration <= 0) {
    vd::render::SetFloat(*mat, propertyId, target);
    return;
  }
  DoMatFloatProperty p;
  p.mat = mat;
  p.propertyHashID = propertyId;
  p.targetValue = target;
  p.duration = duration;
  // Start value and start time are taken now, at queueing. A property at 0.2 sent to 1 over 2
  // seconds at time 10 is queued with origin 0.2 and origin time 10.
  p.originValue = current;
  p.originTime = vd::Time::time();
  ZVMatHelper::Instance()->PushMatDoFloat(std::move(p));
}

// A missing material reads as 0, which a caller cannot tell from a property that is really 0.
float LuaUtil::MatFloatGetter(const std::shared_ptr<vd::Material>& mat, int32_t propertyId) {
  return vd::IsNone(mat) ? 0.0f : vd::render::GetFloat(*mat, propertyId);
}

void LuaUtil::MatFloatSetter(const std::shared_ptr<vd::Material>& mat, int32_t propertyId, float value) {
  if (!vd::IsNone(mat)) vd::render::SetFloat(*mat, propertyId, value);
}

std::string LuaUtil::GetABVersion() { return ZV::BundleManager::Instance()->BundleVersion(); }

void LuaUtil::SetImageMaterial(vd::ui::ZVImageBase* image, bool grey) {
  if (vd::IsNone(image)) return;
  // Turning grey off clears the material rather than restoring an earlier one, so a custom
  // material set before is not brought back.
  if (!grey)
    image->SetMaterial(nullptr);
  else if (!image->MaskTexture())
    image->SetMaterial(defaultGreyMaterial());
  else if (image->MaskInUV2())
    image->SetMaterial(defaultSplitGreyMaterialUV2());
  else
    image->SetMaterial(defaultSplitGreyMaterial());
}

std::shared_ptr<vd::Material> LuaUtil::defaultGreyMaterial() {
  return Cached(s_grey, ZV::Render::shaders::kUIGrey, "Default Grey Material", -1);
}

std::shared_ptr<vd::Material> LuaUtil::defaultSplitGreyMaterial() {
  return Cached(s_splitGrey, ZV::Render::shaders::kUIAlphaSplitGrey, "Default ZVSpritesInfo Grey Material", 0);
}

// Uses the same shader as the other split material but needs its own object: the keyword belongs
// to the material, so one shared object could not serve both mask layouts.
std::shared_ptr<vd::Material> LuaUtil::defaultSplitGreyMaterialUV2() {
  return Cached(s_splitGreyUV2, ZV::Render::shaders::kUIAlphaSplitGrey, "Default ZVSpritesInfo Grey Material(UV2)", 1);
}

}  // namespace ZV::Util

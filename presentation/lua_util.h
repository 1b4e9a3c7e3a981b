#pragma once
// ZV.Util.LuaUtil: small operations for scripts on labels, images and materials, and the three
// grey UI materials.
//
// Rules:
// - Every operation does nothing when given no text, label, image or material (null or destroyed).
// - Terms are read through the localisation manager in the current language; an unknown term
//   gives the empty text. A term's text used as a format is filled by the project's composite
//   formatter only (ZV::Text::FormatTexts): an item without argument stays as written.
// - DOMatFloat queues a tween on ZV.Util.ZVMatHelper from the current scaled time when the
//   property's current value differs from the target; an equal value queues nothing. A target that
//   is not finite is refused with one line; a duration that is not finite or not above 0 sets the
//   target at once.
// - SetImageMaterial takes any framework image (ZVImage, ZVImageCustom): the mask texture and its
//   texture coordinates are the image base's.
// - The grey materials are made on first use and made again once destroyed:
//   "Default Grey Material" of "UI/Default(Grey)"; "Default ZVSpritesInfo Grey Material" of
//   "UI/Default(AlphaSplitGrey)" with "MASKINUV2" off; "Default ZVSpritesInfo Grey Material(UV2)"
//   of the same shader with "MASKINUV2" on. A shader that is not there leaves the material
//   without one (its shader name is kept).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/asset_types.h"

namespace vd::ui {
class Text;
class RichText;
class ZVImageBase;
}  // namespace vd::ui

namespace ZV::Util {

class LuaUtil {
 public:
  static void SetTextIntValue(vd::ui::Text* text, int64_t value);
  static void SetTextFloatValue(vd::ui::Text* text, float value);
  static void SetTextProIntValue(vd::ui::RichText* label, int64_t value);
  static void SetTextProFloatValue(vd::ui::RichText* label, float value);
  static void SetTextWithTerm(vd::ui::Text* text, int32_t termId);
  static void SetTextWithTerm(vd::ui::RichText* label, int32_t termId);
  // `args` are the arguments' text forms.
  static void SetTextWithTermArgs(vd::ui::Text* text, int32_t termId, const std::vector<std::string>& args);
  static void SetRichTextWithTermArgs(vd::ui::RichText* label, int32_t termId, const std::vector<std::string>& args);

  static void DOMatFloat(const std::shared_ptr<vd::Material>& mat, int32_t propertyId, float target, float duration);
  static float MatFloatGetter(const std::shared_ptr<vd::Material>& mat, int32_t propertyId);
  static void MatFloatSetter(const std::shared_ptr<vd::Material>& mat, int32_t propertyId, float value);

  static std::string GetABVersion();

  static void SetImageMaterial(vd::ui::ZVImageBase* image, bool grey);

  static std::shared_ptr<vd::Material> defaultGreyMaterial();
  static std::shared_ptr<vd::Material> defaultSplitGreyMaterial();
  static std::shared_ptr<vd::Material> defaultSplitGreyMaterialUV2();

  // The term's text in the current language, "" when there is none.
  static std::string TermText(int32_t termId);
};

}  // namespace ZV::Util

#pragma once
// vd.UI.ShakeText: makes the characters of a rich-text label pop and wobble one after another.
//
// DOShake(callback) keeps the callback, finds the label on the same object when none is set, and
// goes on only when the label exists and its last layout has a character. It stops this
// component's routines (a wave already running leaves its characters where they were until the
// label lays out again), lays the label out, and starts one routine per UTF-16 unit of the label's
// text, markup included, delayBetweenChars seconds of scaled time apart. Routine i owns vertices
// 4i .. 4i + 3 of mesh 0: each frame while its elapsed time is at most shakeDuration it sets them to
// their rest positions (mesh 0 as it was when the routine started) rotated about the z axis and
// scaled, both about the label's origin, and pushes the vertices to the label; then it puts them
// back. A routine whose quad lies outside mesh 0 (a unit of markup beyond the characters) moves
// nothing but keeps its time, so the routine of the last unit calls the callback when it ends.
//   scale = lerp(1, scaleAmount, pingpong(2 t / shakeDuration))
//   angle = 0 when shakeAngle is about 0, else lerp(-shakeAngle, shakeAngle, pingpong(4 t / shakeDuration + 0.5))
// Scene fields: "shakeAngle" (degrees, 5), "shakeDuration" (0.3), "delayBetweenChars" (0.1),
// "scaleAmount" (1.35). Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "platform/core/routine.h"
#include "platform/core/scene.h"
#include "platform/ui/rich_text.h"

namespace vd::ui {

class ShakeText : public Component {
 public:
  std::string TypeName() const override { return "vd.UI.ShakeText"; }
  void ReadFields(const FieldReader& fields) override;

  void DOShake(std::function<void()> callback);

  RichText* richText();
  void SetRichText(RichText* label) { richText_ = label; }

  float shakeAngle = 5;
  float shakeDuration = 0.3f;
  float delayBetweenChars = 0.1f;
  float scaleAmount = 1.35f;
  std::function<void()> _callback;

 private:
  static Routine Wave(ShakeText* self, int units);
  static Routine OneCharacter(ShakeText* self, int index, bool last);

  Ref<RichText> richText_;
};

}  // namespace vd::ui

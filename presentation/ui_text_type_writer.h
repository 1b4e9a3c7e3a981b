#pragma once
// vd.UI.UITextTypeWriter: types a text into the rich-text label on its object one character per
// step. The part not yet typed is already there, hidden by "<alpha=#00>", so the text does not
// reflow while it is revealed; a markup tag is revealed whole, together with the character after
// it (and a tag right after a tag goes in the same step too).
//
// Rules:
// - Characters are UTF-8 sequences (a maximal ill-formed subpart counts as one): a step never
//   shows half of one. strIndex is a byte index into line; the typing ends when it reaches
//   line's size.
// - A step waits currentPause seconds of scaled time through ZV.Yield.YieldHelper's shared wait;
//   a pause of 0 (or one that is not a number, or below 0) waits one frame.
// - StartPlay stops a running typing and starts the new one, whose first step runs at once.
//   Disabling the component stops the typing; the fields keep their values and enabling again
//   does not resume it.
// - With a background (SetInfoBg with isVariable), every step sizes it: its size when first seen
//   is kept as oldInfoBgSize, and its height follows the label's preferred height plus
//   InfoBgSpaceHeight.
// - The label (CurrentText) is looked up on the same object when first needed; an operation that
//   needs it on an object without one throws std::logic_error.
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/routine.h"
#include "platform/core/scene.h"
#include "platform/ui/graphic.h"
#include "platform/ui/rich_text.h"

namespace vd::ui {

class UITextTypeWriter : public Component {
 public:
  static constexpr const char* kHidden = "<alpha=#00>";

  std::string TypeName() const override { return "vd.UI.UITextTypeWriter"; }
  void ReadFields(const FieldReader& fields) override;
  void OnDisable() override;

  // The label on this object (null when it has none).
  RichText* CurrentText();
  void SetCurrentText(RichText* label) { currentText = label; }

  void StartPlay(const std::string& text);
  void FinishDisplay();
  void ForceFinish();
  void SpeedUpDisplay() { currentPause = 0.01f; }
  void Speed(float value) { currentPause = value; }
  bool IsDisplayFinished() const { return strIndex == static_cast<int32_t>(line.size()) || line.empty(); }
  // True while a typing routine runs (a disable stops it without finishing the line).
  bool IsTyping() const { return task_ && !task_->isDone(); }
  void SetInfoBg(Image* image, bool isVariable);

  float pause = 0.1f;
  std::string line;
  std::string builder;
  std::function<void()> DisplayCallback;
  float CurrentTextHeight = 0;
  Ref<Image> InfoBg;
  bool BgIsVariable = false;
  float InfoBgSpaceHeight = 90;
  Vector2 oldInfoBgSize{0, 0};
  int32_t strIndex = 0;
  float currentPause = 0;

  // The text the label shows after typing up to and including strIndex (exposed for tests).
  static void DisplayText(const std::string& typed, const std::string& line, std::size_t next, std::string& out);

 private:
  RichText& Label();
  void StopTyping();
  void SizeBackground();
  static Routine Typing(UITextTypeWriter* self);

  Ref<RichText> currentText;
  std::shared_ptr<Coroutine> task_;
};

}  // namespace vd::ui

/*
 * Reveals a line in a rich-text label step by step from a coroutine. StartPlay clears the old
 * state and starts Typing, which moves characters from line into builder, shows them with the rest
 * hidden, sizes the background and waits. Stopping goes through task_, while strIndex tells how
 * far the line has come.
 */
#include "presentation/ui_text_type_writer.h"

#include <cmath>
#include <stdexcept>
#include <string_view>

#include "foundation/object_pool.h"
#include "foundation/yield_helper.h"
#include "platform/core/fields.h"
#include "platform/core/utf8.h"
#include "platform/ui/rect_transform.h"

namespace vd::ui {
namespace {

// Appends the character that starts at `at` and answers the index of its last byte.
std::size_t AppendCharacter(const std::string& line, std::size_t at, std::string& to) {
  const std::size_t length = utf8::Next(std::string_view(line).substr(at)).length;
  to.append(line, at, length);
  return at + length - 1;
}

}  // namespace

void UITextTypeWriter::ReadFields(const FieldReader& f) {
  pause = f.Float("pause", pause);
  InfoBgSpaceHeight = f.Float("InfoBgSpaceHeight", InfoBgSpaceHeight);
}

RichText* UITextTypeWriter::CurrentText() {
  if (!currentText && sceneObject()) currentText = sceneObject()->GetComponent<RichText>();
  return currentText.get();
}

RichText& UITextTypeWriter::Label() {
  RichText* label = CurrentText();
  if (!label) throw std::logic_error("UITextTypeWriter: the object has no vd.UI.RichText");
  return *label;
}

void UITextTypeWriter::OnDisable() { StopTyping(); }

void UITextTypeWriter::StopTyping() {
  if (task_) StopCoroutine(task_);
  task_.reset();
}

void UITextTypeWriter::StartPlay(const std::string& text) {
  // Must come before the assignment, since it clears line as well as the label and builder.
  FinishDisplay();
  line = text;
  task_ = StartCoroutine(Typing(this));
}

void UITextTypeWriter::FinishDisplay() {
  StopTyping();
  strIndex = 0;
  line.clear();
  Label().SetText("");
  builder.clear();
}

void UITextTypeWriter::ForceFinish() {
  StopTyping();
  Label().SetText(line);
  strIndex = static_cast<int32_t>(line.size());
  builder.clear();
  if (DisplayCallback) {
    // Calls a copy, so the callback may replace DisplayCallback without destroying the function
    // being run.
    std::function<void()> callback = DisplayCallback;
    callback();
  }
}

void UITextTypeWriter::SetInfoBg(Image* image, bool isVariable) {
  // A height of 0 makes the next step size the background even if the text height is unchanged.
  CurrentTextHeight = 0;
  BgIsVariable = isVariable;
  InfoBg = isVariable ? image : nullptr;
}

void UITextTypeWriter::DisplayText(const std::string& typed, const std::string& line, std::size_t next,
                                   std::string& out) {
  out = typed;
  out += kHidden;
  std::size_t i = next;
  while (i < line.size()) {
    if (line[i] != '<') {
      out += line[i++];
      continue;
    }
    const std::size_t close = line.find('>', i);
    const std::size_t end = close == std::string::npos ? line.size() : close + 1;
    out.append(line, i, end - i);
    // A tag may change the alpha, so hiding is renewed after each one. For typed "a" and line
    // "a<b>c", the result is a, kHidden, <b>, kHidden, c.
    out += kHidden;
    i = end;
  }
}

void UITextTypeWriter::SizeBackground() {
  Image* bg = InfoBg.get();
  if (!bg) return;
  RectTransform* rt = RectTransform::Of(bg->sceneObject());
  if (!rt) return;
  // A size of practically zero means that none has been recorded yet.
  if (oldInfoBgSize.x * oldInfoBgSize.x + oldInfoBgSize.y * oldInfoBgSize.y < 1e-10f) oldInfoBgSize = rt->sizeDelta();
  const float h = Label().GetPreferredHeight();
  if (h == CurrentTextHeight) return;
  CurrentTextHeight = h;
  // A preferred height of 40 with the default space of 90 gives a background 130 high.
  rt->SetSizeDelta(BgIsVariable ? Vector2{oldInfoBgSize.x, h + InfoBgSpaceHeight} : oldInfoBgSize);
}

Routine UITextTypeWriter::Typing(UITextTypeWriter* self) {
  const std::size_t n = self->line.size();
  self->strIndex = 0;
  // A line that changes length during a wait ends the typing, as n and the byte index no longer
  // fit it.
  while (static_cast<std::size_t>(self->strIndex) < n && self->line.size() == n) {
    const std::string& line = self->line;
    std::size_t at = static_cast<std::size_t>(self->strIndex);
    // For "<b>Hi" the first step takes "<", the loops below add "b>" and then "H", and last ends
    // at 3.
    std::size_t last = AppendCharacter(line, at, self->builder);
    // A tag goes whole, with the character after it; when that character opens another tag,
    // that one goes too.
    while (line[at] == '<') {
      while (self->builder.back() != '>' && last + 1 < n) last = AppendCharacter(line, last + 1, self->builder);
      // The line ends with this tag, so no character is left to go with it.
      if (last + 1 >= n) break;
      at = last + 1;
      last = AppendCharacter(line, at, self->builder);
    }
    // Stays on the last shown byte during the wait and moves past it afterwards, so
    // IsDisplayFinished turns true only once the final wait is over.
    self->strIndex = static_cast<int32_t>(last);

    std::unique_ptr<std::string> shown = ZV::Pool::StringBuilderPool::Get();
    DisplayText(self->builder, line, last + 1, *shown);
    self->Label().SetText(*shown);
    ZV::Pool::StringBuilderPool::Release(std::move(shown));
    self->SizeBackground();

    // currentPause is read at every step, so a change of speed applies from the next wait.
    const std::shared_ptr<WaitForSeconds>& wait = ZV::Yield::YieldHelper::GetWaitForSeconds(self->currentPause);
    if (wait->seconds() > 0)
      co_yield wait;
    else
      co_yield nullptr;  // a wait of no time (or not a number) holds for one frame
    self->strIndex = static_cast<int32_t>(last + 1);
  }
  // The task ends here: a callback that starts the next text must not stop it mid-step.
  self->task_.reset();
  if (self->DisplayCallback) {
    std::function<void()> callback = self->DisplayCallback;
    callback();
  }
}

}  // namespace vd::ui

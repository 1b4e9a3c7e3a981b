/*
 * Plays the shake as nested routines: DOShake lays the label out and starts Wave, and Wave starts
 * one OneCharacter after another with a wait between. OneCharacter copies the rest vertices when
 * it begins, writes turned and scaled copies into the label's mesh, and puts the originals back at
 * the end. The routines read the component's fields as they run, so a new angle, scale or duration
 * is felt on the next frame, while the delay is fixed when the wave starts.
 */
#include "presentation/shake_text.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/core/utf8.h"

namespace vd::ui {
namespace {

// A triangle wave between 0 and 1 with period 2: t = 0.5 gives 0.5, 1 gives 1, 1.5 gives 0.5 and 2
// gives 0 again. Using floor keeps r in 0..2 for negative t too.
float PingPong(float t) {
  const float r = t - 2 * std::floor(t / 2);  // t repeated over 0..2
  return 1 - std::fabs(r - 1);
}

float Lerp(float a, float b, float t) { return a + (b - a) * std::clamp(t, 0.0f, 1.0f); }

}  // namespace

void ShakeText::ReadFields(const FieldReader& f) {
  auto read = [&](const char* name, float& field) {
    const float v = f.Float(name, field);
    if (std::isfinite(v)) {
      field = v;
      return;
    }
    Log::Error(std::string("[ShakeText] ") + (sceneObject() ? sceneObject()->name() : std::string("?")) + ": \"" + name +
               "\" is not a finite number, the default is kept");
  };
  read("shakeAngle", shakeAngle);
  read("shakeDuration", shakeDuration);
  read("delayBetweenChars", delayBetweenChars);
  read("scaleAmount", scaleAmount);
}

RichText* ShakeText::richText() {
  if (!richText_ && sceneObject()) richText_ = sceneObject()->GetComponent<RichText>();
  return richText_.get();
}

void ShakeText::DOShake(std::function<void()> callback) {
  // Stored before the checks, so a call that finds no label or no characters still replaces the
  // callback but starts no routine.
  _callback = std::move(callback);
  RichText* label = richText();
  if (!label || label->textInfo().characterCount() == 0) return;
  StopAllCoroutines();
  // Stopped routines may have left characters turned; the new layout must come before the wave
  // copies its rest positions.
  label->ForceMeshUpdate();
  StartCoroutine(Wave(this, static_cast<int>(utf8::Utf16Length(label->text()))));
}

Routine ShakeText::Wave(ShakeText* self, int units) {
  const auto between = std::make_shared<WaitForSeconds>(self->delayBetweenChars);
  for (int i = 0; i < units; ++i) {
    self->StartCoroutine(OneCharacter(self, i, i == units - 1));
    co_yield between;
  }
}

Routine ShakeText::OneCharacter(ShakeText* self, int index, bool last) {
  RichText* label = self->richText();
  std::vector<Vector3> rest;
  if (label) rest = label->textInfo().meshInfo[0].vertices;
  const std::size_t first = static_cast<std::size_t>(index) * 4;
  const bool owned = first + 4 <= rest.size();
  // The four vertices, placed by f(rest position), when the label still has them.
  auto place = [&](auto f) {
    RichText* now = self->richText();
    if (!owned || !now) return;
    std::vector<Vector3>& v = now->textInfo().meshInfo[0].vertices;
    if (first + 4 > v.size()) return;
    for (std::size_t k = first; k < first + 4; ++k) v[k] = f(rest[k]);
    now->UpdateVertexData();
  };
  float elapsed = 0;
  while (elapsed <= self->shakeDuration) {
    const float duration = self->shakeDuration;
    const float t = duration > 0 ? elapsed / duration : 0;  // a duration of 0 shows one frame at rest
    // With a duration of 0.3, elapsed 0.15 gives t = 0.5: the scale is at its peak and the angle
    // passes through 0. The 0.5 offset makes the angle start and end at 0.
    const float scale = Lerp(1, self->scaleAmount, PingPong(2 * t));
    const float angle =
        std::fabs(self->shakeAngle) < 1e-6f ? 0 : Lerp(-self->shakeAngle, self->shakeAngle, PingPong(4 * t + 0.5f));
    const float c = std::cos(angle * kDeg2Rad), s = std::sin(angle * kDeg2Rad);
    place([&](Vector3 p) { return Vector3{(p.x * c - p.y * s) * scale, (p.x * s + p.y * c) * scale, p.z * scale}; });
    elapsed += Time::deltaTime();
    co_yield nullptr;
  }
  place([](Vector3 p) { return p; });
  if (last && self->_callback) {
    // The copy keeps the function alive if the callback calls DOShake, which overwrites _callback.
    std::function<void()> callback = self->_callback;
    callback();
  }
}

}  // namespace vd::ui

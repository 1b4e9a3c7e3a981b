/*
 * Wipes holes into a copy of a source texture under the pointer and fades the image out once
 * enough of it is clear. Reset fills _colors from the source; the pointer handlers call Scratch,
 * which queues a local point and has PaintQueue join the queued points through Erase. Painting
 * changes _colors alone, and WriteTexture then passes it to the shown texture. UpdateFinish
 * compares _openCount with _maxCount and leaves the switch to SetFinish. Reset must have succeeded
 * first, since usable_ gates the handlers.
 */
#include "presentation/scratch_ticket.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/core/resources.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphic.h"
#include "platform/ui/object_path.h"
#include "platform/ui/rect_transform.h"

namespace vd::ui {
namespace {

// Halves go to the even neighbour.
int RoundHalfEven(float v) {
  const double x = v;
  double r = std::floor(x + 0.5);
  // 2.5 first gives 3, which is odd, so it becomes 2; 3.5 gives 4 and stays.
  if (r - x == 0.5 && std::fmod(r, 2.0) != 0) r -= 1;
  // The negated range also catches NaN. The minimum int is the mark on which Erase skips the
  // point.
  if (!(r > -1e9 && r < 1e9)) return std::numeric_limits<int>::min();  // far outside any texture
  return static_cast<int>(r);
}

}  // namespace

void ScratchTicket::ReadFields(const FieldReader& f) {
  auto bad = [&](const char* key, const char* why) {
    Log::Error("[ScratchTicket] '" + objectName() + "': \"" + key + "\" " + why + ", the default is kept");
  };
  auto whole = [&](const char* key, int& field, int lo, int hi) {
    if (!f.Has(key)) return;
    const auto& v = f.Raw(key);
    if (v.is_number_integer() && v.get<int64_t>() >= lo && v.get<int64_t>() <= hi)
      field = static_cast<int>(v.get<int64_t>());
    else
      bad(key, "is not a whole number in range");
  };
  auto number = [&](const char* key, float& field) {
    if (!f.Has(key)) return;
    const auto& v = f.Raw(key);
    // The 1e30 bound keeps the value finite when it is narrowed to float.
    if (v.is_number() && std::isfinite(v.get<double>()) && std::fabs(v.get<double>()) <= 1e30)
      field = v.get<float>();
    else
      bad(key, "is not a finite number");
  };
  rawImagePath_ = f.String("rawImage", rawImagePath_);
  const std::string src = f.String("srcTexture");
  if (!src.empty()) {
    srcTexture = Resources::Load<Texture2D>(src);
    if (!srcTexture) Log::Error("[ScratchTicket] '" + objectName() + "': no texture \"" + src + "\"");
  }
  whole("brushSize", brushSize, 0, 4096);
  number("finishRate", finishRate);
  number("fadeTime", fadeTime);
  whole("maxPointCount", maxPointCount, 1, kMaxPointCount);
}

bool ScratchTicket::CheckSource() {
  // The first failing check is the one logged. Once the scratch texture exists the size is fixed,
  // because Erase indexes _colors by _width and _height.
  const char* why = nullptr;
  if (!rawImage) why = "has no raw image";
  else if (!srcTexture) why = "has no source texture";
  else if (!srcTexture->isReadable()) why = "its source texture is not readable";
  else if (srcTexture->width() <= 0 || srcTexture->height() <= 0) why = "its source texture has no size";
  else if (_scratchTexture && (srcTexture->width() != _width || srcTexture->height() != _height))
    why = "its source texture is not of the scratch texture's size";
  if (why) {
    Log::Error("[ScratchTicket] '" + objectName() + "' " + why + "; the card does nothing");
    usable_ = false;
    return false;
  }
  return true;
}

void ScratchTicket::Awake() {
  if (!rawImage && !rawImagePath_.empty()) rawImage = ResolveComponent<RawImage>(transform(), rawImagePath_);
  if (maxPointCount < 1 || maxPointCount > kMaxPointCount) maxPointCount = std::clamp(maxPointCount, 1, kMaxPointCount);
  // There is at least one slot, so PaintQueue can write _points[0] without a check.
  _points.assign(static_cast<std::size_t>(maxPointCount), Vector2{});
  Reset();
}

void ScratchTicket::OnEnable() {
  // 46340 squared is 2147395600, which still fits a 32-bit int; 46341 squared does not.
  const int64_t r = std::clamp(brushSize, 0, 46340);
  _brushSizeSqr = static_cast<int>(r * r);
}

void ScratchTicket::Reset() {
  if (!CheckSource()) return;
  if (!_scratchTexture) {
    // The first good source sets the card up: its size is the card's from now on.
    _width = srcTexture->width();
    _height = srcTexture->height();
    _maxCount = _width * _height;
    _scratchTexture = std::make_shared<Texture2D>(_width, _height, "ScratchTexture");
    _pixOffset = {_width * 0.5f, _height * 0.5f};
  }
  if (rawImage->texture() != _scratchTexture) rawImage->SetTexture(_scratchTexture);
  usable_ = true;
  rawImage->SetColor(Color::white());
  _colors = srcTexture->pixels();
  WriteTexture();
  // Pixels already clear in the source count as opened: 4 of them on a 4 × 4 card start it at 4 /
  // 16 = 0.25.
  _openCount = static_cast<int>(std::count_if(_colors.begin(), _colors.end(), [](const Color32& c) { return c.a == 0; }));
  // This also stops a running fade and lets the image catch the pointer again.
  SetFinish(false, true);
  _queue.Clear();
  _pointCount = 0;
  _isDown = false;
}

void ScratchTicket::WriteTexture() {
  _scratchTexture->SetPixels32(_colors);
  if (rawImage) rawImage->SetMaterialDirty();
}

void ScratchTicket::Prepare(bool isFinish) {
  if (!_camera && rawImage)
    if (Canvas* canvas = rawImage->canvas()) _camera = canvas->rootCanvas()->worldCamera();
  // Only the image's colour and pointer catching change here; the scratched pixels stay as they
  // are.
  SetFinish(isFinish, true);
}

void ScratchTicket::SetFinish(bool finish, bool immediately) {
  // A fade still running is dropped without its end: whatever is set now stands.
  if (fade_) {
    // Moved out first, so fade_ is already empty while Kill runs.
    tween::TweenHandle running = std::move(fade_);
    running->Kill(false);
  }
  _isFinish = finish;
  RawImage* image = rawImage.get();
  if (!image) return;
  image->SetRaycastTarget(!finish);
  const Color target = finish ? Color{1, 1, 1, 0} : Color::white();
  if (immediately) {
    image->SetColor(target);
    return;
  }
  fade_ = tween::DOColor(image, target, fadeTime);
  if (!fade_) return;
  // The fade may end after the card is gone, so its end handler holds a Ref and tests it.
  Ref<ScratchTicket> self(this);
  fade_->OnComplete([self] {
    if (!self) return;
    // Cleared before the callback runs, so a fade the callback starts is not wiped afterwards. The
    // callback is copied because it may replace _FinishCallback while running.
    self->fade_.reset();
    if (self->_FinishCallback) {
      std::function<void()> callback = self->_FinishCallback;
      callback();
    }
  });
}

void ScratchTicket::UpdateFinish(bool immediately) {
  if (!usable_ || _maxCount <= 0) return;
  // With a finishRate of 0.5, 50 open pixels of 100 are enough.
  const bool finished = static_cast<float>(_openCount) / static_cast<float>(_maxCount) >= finishRate;
  if (finished != _isFinish) SetFinish(finished, immediately);
}

void ScratchTicket::OnPointerDown(PointerEventData& data) {
  if (_isFinish || !usable_) return;
  _isDown = true;
  Scratch(data);
}

void ScratchTicket::OnBeginDrag(PointerEventData& data) {
  if (_isFinish || !usable_ || !_isDown) return;
  Scratch(data);
}

void ScratchTicket::OnDrag(PointerEventData& data) {
  if (_isFinish || !usable_ || !_isDown) return;
  Scratch(data);
}

void ScratchTicket::OnPointerUp(PointerEventData& data) {
  if (_isFinish || !usable_) return;
  _isDown = false;
  // The release point is painted before the queue is cleared; clearing keeps the next stroke from
  // being joined to this one.
  Scratch(data);
  _queue.Clear();
}

void ScratchTicket::Scratch(const PointerEventData& data) {
  RawImage* image = rawImage.get();
  if (!image) return;
  RectTransform* rt = image->rectTransform();
  if (!rt) return;
  float scale = 1;
  if (Canvas* canvas = image->canvas()) scale = canvas->pixelScale();
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
  const Vector3 world = data.pointerCurrentWorldPosition;
  const Rect screen = rt->ScreenRect();
  const Vector2 pivot = rt->pivot();
  // The pointer is divided by the canvas scale and measured from the pivot: at scale 2, x 300
  // becomes 150, and a rect at 100 with width 80 and pivot 0.5 has its pivot at 140, so local x is
  // 10.
  const Vector2 local{world.x / scale - (screen.x + screen.width * pivot.x), world.y / scale - (screen.y + screen.height * pivot.y)};
  // A point outside the rect is not queued, so the stroke later goes on from its last point
  // inside.
  if (!std::isfinite(local.x) || !std::isfinite(local.y) || !rt->rect().Contains(local)) return;
  _lastPos = local;
  _queue.Enqueue(local);
  if (PaintQueue()) {
    WriteTexture();
    UpdateFinish(false);
  }
}

bool ScratchTicket::PaintQueue() {
  _pointCount = 0;
  const int cap = static_cast<int>(_points.size());
  auto steps = [&](Vector2 from, Vector2 to) {
    const double d = std::hypot(double{to.x} - from.x, double{to.y} - from.y);
    // A distance of 10 with a step of 4 gives 3 points. The cap keeps the count within _points,
    // and long strokes get wider gaps.
    const double n = _stepDistance > 0 ? std::ceil(d / _stepDistance) : cap;
    return static_cast<int>(std::min<double>(cap, n));
  };
  const int queued = _queue.Count();
  if (queued == 1) {
    _points[0] = _queue[0];
    _pointCount = 1;
  } else if (queued == 2) {
    const Vector2 q0 = _queue[0], q1 = _queue[1];
    const int n = steps(q0, q1);
    // Starting at 1 leaves out q0 itself, and k = n lands on the end point. Equal ends give n = 0
    // and paint nothing.
    for (int k = 1; k <= n; ++k) {
      const float t = static_cast<float>(k) / static_cast<float>(n);
      _points[static_cast<std::size_t>(_pointCount++)] = {q0.x + (q1.x - q0.x) * t, q0.y + (q1.y - q0.y) * t};
    }
  } else if (queued == 3) {
    const Vector2 q0 = _queue[0], q1 = _queue[1], q2 = _queue[2];
    const int n = steps(q0, q2);
    for (int k = 1; k <= n; ++k) {
      const float t = static_cast<float>(k) / static_cast<float>(n);
      // Quadratic Bézier weights: at t = 0.5 they are 0.25, 0.5 and 0.25, so q1 bends the curve
      // without lying on it.
      const float a = (1 - t) * (1 - t), b = 2 * t * (1 - t), c = t * t;
      _points[static_cast<std::size_t>(_pointCount++)] = {a * q0.x + b * q1.x + c * q2.x, a * q0.y + b * q1.y + c * q2.y};
    }
  }
  bool changed = false;
  // The |= still calls Erase for every point after one has changed something.
  for (int i = 0; i < _pointCount; ++i) changed |= Erase(_points[static_cast<std::size_t>(i)]);
  return changed;
}

bool ScratchTicket::Erase(Vector2 point) {
  const int cx = RoundHalfEven(point.x + _pixOffset.x);
  const int cy = RoundHalfEven(point.y + _pixOffset.y);
  if (cx == std::numeric_limits<int>::min() || cy == std::numeric_limits<int>::min()) return false;
  // Only rows and columns inside the texture are walked, whatever the brush's size.
  const int64_t r = std::max(brushSize, 0);
  // Offsets are clipped to the texture: with cy = 2 and r = 5 rows start at -2. A centre too far
  // outside leaves an empty range.
  const int64_t y0 = std::max<int64_t>(-r, -int64_t{cy}), y1 = std::min<int64_t>(r, int64_t{_height} - 1 - cy);
  const int64_t x0 = std::max<int64_t>(-r, -int64_t{cx}), x1 = std::min<int64_t>(r, int64_t{_width} - 1 - cx);
  const int64_t rr = _brushSizeSqr;
  bool changed = false;
  for (int64_t dy = y0; dy <= y1; ++dy) {
    for (int64_t dx = x0; dx <= x1; ++dx) {
      if (dx * dx + dy * dy > rr) continue;
      Color32& c = _colors[static_cast<std::size_t>((cy + dy) * _width + (cx + dx))];
      // Counting only pixels that were not yet clear keeps overlapping strokes from raising
      // _openCount twice.
      if (c.a > 0) {
        c.a = 0;
        ++_openCount;
        changed = true;
      }
    }
  }
  return changed;
}

}  // namespace vd::ui

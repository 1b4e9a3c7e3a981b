#pragma once
// vd.UI.ScratchTicket: a scratch card whose cover (a raw image showing a copy of a readable source
// texture) is erased along the pointer's path, and which finishes once enough of it is open.
//
// Set-up (Awake, then Reset): the first good source gives the scratch texture its size, and
// rawImage shows it; Reset copies the source's texels in (_colors, row by row from the bottom),
// counts the open ones (alpha exactly 0), and sets the card covered at once. A missing image or
// source, a source that is not readable, of no size, or not of the scratch texture's size: one
// error line, and the card is inert (its handlers and UpdateFinish do nothing) until a Reset finds
// a good one.
//
// Painting: pointer-down sets _isDown and scratches, begin-drag and drag scratch while down,
// pointer-up scratches once more, clears _isDown and empties the queue; nothing while finished.
// A scratch takes the pointer's current world position (for an overlay canvas the screen point,
// divided by the canvas's pixel scale), makes it relative to the image's pivot and goes on only
// inside the image's rectangle. The last three points are queued: one point paints itself; two
// paint the line q0..q1 in n = min(maxPointCount, ceil(|q1 - q0| / _stepDistance)) steps; three
// the quadratic curve q0..q2 with control q1 in n = min(maxPointCount, ceil(|q2 - q0| / step))
// steps (k/n for k = 1..n). Each point's centre texel is (x + w/2, y + h/2) rounded half to
// even; every texel within brushSize of it (dx² + dy² <= brushSize²) inside the texture whose alpha
// is above 0 becomes alpha 0 and counts as open. When any texel opened, the texture is rewritten
// and UpdateFinish(false) runs.
//
// Finish: SetFinish(finish, immediately) sets _isFinish and the image's raycastTarget (off while
// finished), and first kills a running fade without completing it (so a Reset during a fade stays
// covered and calls nothing). The colour goes to transparent (finished) or white, at once, or
// over fadeTime seconds, after which _FinishCallback runs if set. UpdateFinish finishes (or
// un-finishes) when open / _maxCount >= finishRate differs from _isFinish.
//
// Scene fields: "rawImage" (path to a raw image), "srcTexture" (resource path of a texture),
// "brushSize" (20), "finishRate" (0.9), "fadeTime" (1), "maxPointCount" (50, 1 .. 4096); bad values
// keep the default with one line naming the object. Main thread only.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/assets/asset_types.h"
#include "platform/core/math.h"
#include "platform/core/scene.h"
#include "platform/tween/tween.h"
#include "platform/ui/event_system.h"

namespace vd::ui {

class RawImage;

// What FixedSizeQueue throws on misuse: the message and the name of the argument at fault;
// what() reads "<message> (Parameter '<name>')".
class QueueArgumentError : public std::out_of_range {
 public:
  QueueArgumentError(std::string message, std::string paramName)
      : std::out_of_range(message + " (Parameter '" + paramName + "')"), message_(std::move(message)), paramName_(std::move(paramName)) {}
  const std::string& message() const { return message_; }
  const std::string& paramName() const { return paramName_; }

 private:
  std::string message_;
  std::string paramName_;
};

class ScratchTicket : public Component, public IPointerDownHandler, public IPointerUpHandler, public IBeginDragHandler, public IDragHandler {
 public:
  // A ring of the last `capacity` values; a full queue overwrites its oldest.
  template <class T>
  class FixedSizeQueue {
   public:
    static constexpr const char* kCapacityMessage = "容量必须大于0";
    static constexpr const char* kIndexMessage = "索引超出范围";

    explicit FixedSizeQueue(int capacity) : capacity(capacity) {
      if (capacity <= 0) throw QueueArgumentError(kCapacityMessage, "capacity");
      buffer.resize(static_cast<std::size_t>(capacity));
    }
    void Enqueue(const T& item) {
      buffer[static_cast<std::size_t>(tail)] = item;
      tail = (tail + 1) % capacity;
      if (count == capacity)
        head = (head + 1) % capacity;
      else
        ++count;
    }
    // The index-th oldest.
    const T& GetElementAt(int index) const {
      if (index < 0 || index >= count) throw QueueArgumentError(kIndexMessage, "index");
      return buffer[static_cast<std::size_t>((head + index) % capacity)];
    }
    const T& operator[](int index) const { return GetElementAt(index); }
    void Clear() {
      head = tail = count = 0;
    }
    int Count() const { return count; }

    std::vector<T> buffer;
    int head = 0;
    int tail = 0;
    int count = 0;
    int capacity;
  };

  static constexpr int kMaxPointCount = 4096;

  std::string TypeName() const override { return "vd.UI.ScratchTicket"; }
  void ReadFields(const FieldReader& fields) override;
  void Awake() override;
  void OnEnable() override;

  void SetFinishCallback(std::function<void()> callback) { _FinishCallback = std::move(callback); }
  void Prepare(bool isFinish);
  void Reset();
  void UpdateFinish(bool immediately = false);
  void SetFinish(bool finish, bool immediately);

  void OnPointerDown(PointerEventData& data) override;
  void OnPointerUp(PointerEventData& data) override;
  void OnBeginDrag(PointerEventData& data) override;
  void OnDrag(PointerEventData& data) override;

  // False once a set-up or Reset found no usable image and source.
  bool usable() const { return usable_; }
  int openCount() const { return _openCount; }
  int maxCount() const { return _maxCount; }
  bool isFinish() const { return _isFinish; }
  bool isDown() const { return _isDown; }
  int pointCount() const { return _pointCount; }
  const std::vector<Vector2>& points() const { return _points; }
  const FixedSizeQueue<Vector2>& queue() const { return _queue; }
  const std::shared_ptr<Texture2D>& scratchTexture() const { return _scratchTexture; }
  // The running fade, if any.
  const tween::TweenHandle& fade() const { return fade_; }

  Ref<RawImage> rawImage;
  std::shared_ptr<Texture2D> srcTexture;
  std::function<void()> _FinishCallback;
  int brushSize = 20;
  float finishRate = 0.9f;
  float fadeTime = 1;
  int maxPointCount = 50;

 private:
  void Scratch(const PointerEventData& data);
  // Paints the points of the queue; true when a texel opened.
  bool PaintQueue();
  bool Erase(Vector2 point);
  bool CheckSource();
  void WriteTexture();

  std::shared_ptr<Texture2D> _scratchTexture;
  Ref<Component> _camera;
  std::vector<Color32> _colors;
  int _width = 0;
  int _height = 0;
  int _maxCount = 0;
  int _openCount = 0;
  bool _isFinish = false;
  bool _isDown = false;
  Vector2 _pixOffset;
  int _brushSizeSqr = 400;
  float _stepDistance = 10;
  Vector2 _lastPos;
  std::vector<Vector2> _points;
  int _pointCount = 0;
  FixedSizeQueue<Vector2> _queue{3};
  tween::TweenHandle fade_;
  std::string rawImagePath_;
  bool usable_ = false;
};

}  // namespace vd::ui

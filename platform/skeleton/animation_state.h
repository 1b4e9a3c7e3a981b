#pragma once
// Clips applied to skeletons, and the animation state that plays them on tracks.
//
// Rules:
// - A track plays one entry at a time. SetAnimation replaces what plays (the old entry is
//   interrupted and mixed out over the new entry's mix time); AddAnimation queues an entry to start
//   after the last one (delay <= 0: when it completes, less the mix time, plus the delay); the empty
//   animation mixes whatever played back to the setup pose.
// - Track 0 poses from the setup pose: each frame the properties its clips touch start from setup,
//   the outgoing entry adds its share (1 - mix) and the incoming one its share (mix). Higher tracks
//   pose over what the tracks below left, by their share.
// - Track entries are pooled: an entry leaves the pool when set and returns after its dispose
//   notice; its Generation() grows each time it is reused, so TrackEntryRef recognises stale holds.
// - Notices (start, interrupt, end, complete each loop, dispose, event for each key crossed, loop
//   wraps included) are queued while the state updates and applies, and delivered at the end of
//   Apply — and at once for changes made outside update and apply — to the entry's listener, then
//   to the state's listeners. Listeners may change the state; those notices join the same delivery.
// - After warm-up, Update and Apply allocate nothing.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/skeleton/skeleton.h"

namespace vd::skel {

// An event key met while a clip played.
struct Event {
  const EventData* data = nullptr;
  const Key* key = nullptr;
  float time = 0;
  const std::string& Name() const { return data->name; }
  int IntValue() const { return key->intValue; }
  float FloatValue() const { return key->floatValue; }
  const std::string& StringValue() const { return key->stringValue; }
};

// Poses `skeleton` as `clip` at `time`, blended by `alpha`. fromSetup: the value is setup + (clip -
// setup) * alpha added onto what is there (the caller reset the touched properties); otherwise the
// value moves from what is there towards the clip's by alpha. Attachments and draw order change
// only when `discrete` is set.
void ApplyClip(const Clip& clip, Skeleton& skeleton, float time, float alpha, bool fromSetup, bool discrete);
// Sets every property `clip` touches to its setup value.
void ResetClipProperties(const Clip& clip, Skeleton& skeleton);
// The value a channel's keys give at `time` (held before the first key and after the last).
void SampleChannel(const Channel& ch, float time, float out[4]);

enum class NoticeType : uint8_t { Start, Interrupt, End, Complete, Dispose, Event };
const char* NoticeName(NoticeType type);

class AnimationState;
class TrackEntry;
using TrackListener = std::function<void(NoticeType, TrackEntry&, const Event*)>;

class TrackEntry {
 public:
  const std::shared_ptr<Clip>& Animation() const { return clip_; }
  int TrackIndex() const { return track_; }
  uint32_t Generation() const { return generation_; }
  bool Loop() const { return loop_; }
  void SetLoop(bool loop) { loop_ = loop; }
  float Delay() const { return delay_; }
  void SetDelay(float d) { delay_ = d; }
  float TrackTime() const { return trackTime_; }
  void SetTrackTime(float t) { trackTime_ = t; }
  float TimeScale() const { return timeScale_; }
  void SetTimeScale(float s) { timeScale_ = s; }
  float AnimationStart() const { return animationStart_; }
  void SetAnimationStart(float s) { animationStart_ = s; }
  float AnimationEnd() const { return animationEnd_; }
  void SetAnimationEnd(float e) { animationEnd_ = e; }
  float MixDuration() const { return mixDuration_; }
  void SetMixDuration(float d) { mixDuration_ = d; }
  float MixTime() const { return mixTime_; }
  // The clip time the entry is at: start + track time, wrapped into [start, end) when looping.
  float AnimationTime() const;
  bool IsComplete() const { return trackTime_ >= animationEnd_ - animationStart_; }
  TrackEntry* MixingFrom() const { return mixingFrom_; }
  TrackEntry* Next() const { return next_; }
  TrackListener listener;

 private:
  friend class AnimationState;
  std::shared_ptr<Clip> clip_;
  int track_ = 0;
  uint32_t generation_ = 0;
  bool loop_ = false;
  float delay_ = 0, trackTime_ = 0, trackLast_ = -1, timeScale_ = 1;
  float animationStart_ = 0, animationEnd_ = 0, mixDuration_ = 0, mixTime_ = 0;
  float appliedLast_ = -1;  // the track time events were last taken up to
  TrackEntry* mixingFrom_ = nullptr;
  TrackEntry* mixingTo_ = nullptr;
  TrackEntry* next_ = nullptr;
  bool inUse_ = false;
};

// A hold on a pooled entry that knows when the entry was disposed and reused.
class TrackEntryRef {
 public:
  TrackEntryRef() = default;
  TrackEntryRef(TrackEntry* e) : entry_(e), generation_(e ? e->Generation() : 0) {}  // NOLINT
  TrackEntry* Get() const { return entry_ && entry_->Generation() == generation_ ? entry_ : nullptr; }
  explicit operator bool() const { return Get() != nullptr; }

 private:
  TrackEntry* entry_ = nullptr;
  uint32_t generation_ = 0;
};

class AnimationState {
 public:
  explicit AnimationState(std::shared_ptr<SkeletonData> data);
  ~AnimationState();
  AnimationState(const AnimationState&) = delete;
  AnimationState& operator=(const AnimationState&) = delete;

  static const std::shared_ptr<Clip>& EmptyAnimation();

  // Mix times: for a pair of clip names, else the default.
  float DefaultMix() const { return defaultMix_; }
  void SetDefaultMix(float d) { defaultMix_ = d; }
  void SetMix(const std::string& from, const std::string& to, float duration) { mixes_[{from, to}] = duration; }
  float GetMix(const Clip& from, const Clip& to) const;

  float TimeScale() const { return timeScale_; }
  void SetTimeScale(float s) { timeScale_ = s; }

  // Unknown clip names throw std::invalid_argument ("Animation not found: <name>").
  TrackEntry* SetAnimation(int track, std::string_view name, bool loop);
  TrackEntry* SetAnimation(int track, std::shared_ptr<Clip> clip, bool loop);
  TrackEntry* AddAnimation(int track, std::string_view name, bool loop, float delay);
  TrackEntry* AddAnimation(int track, std::shared_ptr<Clip> clip, bool loop, float delay);
  TrackEntry* SetEmptyAnimation(int track, float mixDuration);
  TrackEntry* AddEmptyAnimation(int track, float mixDuration, float delay);
  void SetEmptyAnimations(float mixDuration);
  void ClearTrack(int track);
  void ClearTracks();
  TrackEntry* GetCurrent(int track) const;
  int TrackCount() const { return static_cast<int>(tracks_.size()); }

  // Advances every track by delta x TimeScale x the entry's time scale.
  void Update(float delta);
  // Poses the skeleton (world transforms are the caller's) and delivers the queued notices.
  void Apply(Skeleton& skeleton);

  // Listeners of every entry; AddListener answers an id for RemoveListener.
  int AddListener(TrackListener listener);
  void RemoveListener(int id);

  // Called with (the entry's animation name, the event's name) for every event, before the entry's
  // and the state's listeners; a later call replaces it, an empty one removes it. It is kept until
  // replaced or until the state goes.
  using EventCallback = std::function<void(const std::string& animation, const std::string& event)>;
  void SetEventCallback(EventCallback callback);
  bool HasEventCallback() const { return eventCallback_ != nullptr; }

  static constexpr int kMaxTracks = 64;

 private:
  struct Notice {
    NoticeType type;
    TrackEntry* entry;
    Event event;
  };
  TrackEntry* NewEntry(int track, std::shared_ptr<Clip> clip, bool loop, TrackEntry* last);
  void SetCurrent(int track, TrackEntry* entry, bool interrupt);
  void EndEntry(TrackEntry* entry);  // queues end and dispose for an entry and what it mixes from
  void Queue(NoticeType type, TrackEntry* entry, Event event = {});
  void Deliver();
  void EnsureTrack(int track);
  void TakeEvents(TrackEntry& entry, bool active);

  std::shared_ptr<SkeletonData> data_;
  std::vector<TrackEntry*> tracks_;
  std::vector<std::unique_ptr<TrackEntry>> pool_;
  std::vector<TrackEntry*> free_;
  std::vector<Notice> notices_;
  std::vector<std::pair<int, TrackListener>> listeners_;
  std::shared_ptr<const EventCallback> eventCallback_;  // shared so a call survives its own replacement
  std::map<std::pair<std::string, std::string>, float> mixes_;
  float defaultMix_ = 0, timeScale_ = 1;
  int nextListener_ = 1;
  bool busy_ = false;  // updating, applying or delivering: notices wait
  bool delivering_ = false;
  std::shared_ptr<Clip> resetPending_[1];  // an outgoing clip of track 0 whose properties go back to setup
};

}  // namespace vd::skel

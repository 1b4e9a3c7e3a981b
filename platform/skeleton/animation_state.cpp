/*
 * Samples keyed channels into bones, slots and draw order, and plays clips on tracks with that
 * sampling. Update only moves clocks, starts queued entries and ends finished mixes; Apply then
 * poses the skeleton from those clocks, so a frame needs Update before Apply. Both put notices in
 * one queue, and Deliver, which empties it, is also the one place where entries go back to the
 * pool. The busy flag holds delivery back while a change is half made, and the delivering flag
 * keeps calls made by listeners from starting a second delivery.
 */
#include "platform/skeleton/animation_state.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vd::skel {

namespace {
// Brings an angle into -180..180, so that a turn goes the short way round: from 170 to -170 the
// difference is -340, fmod leaves it, and adding 360 gives 20.
float WrapDegrees(float deg) {
  if (deg >= -180 && deg <= 180) return deg;
  deg = std::fmod(deg, 360.0f);
  if (deg > 180) deg -= 360;
  else if (deg < -180) deg += 360;
  return deg;
}
// The index of the last key at or before `time`, or -1.
int KeyAt(const Channel& ch, float time) {
  // upper_bound finds the first key after the time, so one back is the last key not after it; with
  // equal key times the later one wins.
  auto it = std::upper_bound(ch.times.begin(), ch.times.end(), time);
  return static_cast<int>(it - ch.times.begin()) - 1;
}
}  // namespace

void SampleChannel(const Channel& ch, float time, float out[4]) {
  const std::size_t n = ch.times.size();
  const int i = KeyAt(ch, time);
  // Also taken for a channel with a single key. The channel must have at least one key, with four
  // floats stored for each.
  if (i < 0 || static_cast<std::size_t>(i) + 1 >= n) {
    const float* v = &ch.values[4 * (i < 0 ? 0 : n - 1)];
    for (int c = 0; c < 4; ++c) out[c] = v[c];
    return;
  }
  const std::size_t k = static_cast<std::size_t>(i);
  const float* a = &ch.values[4 * k];
  const float* b = a + 4;
  // Here times[k] <= time < times[k + 1], so the divisor is above zero. Keys at 1 and 3 sampled at
  // 1.5 give a share of 0.25.
  float share = (time - ch.times[k]) / (ch.times[k + 1] - ch.times[k]);
  switch (ch.curves[k]) {
    case CurveType::Linear: break;
    case CurveType::Stepped: share = 0; break;
    case CurveType::Bezier: share = CurveShare(ch.keys[k], share); break;
  }
  for (int c = 0; c < 4; ++c) out[c] = a[c] + (b[c] - a[c]) * share;
}

// Works channel by channel, so properties the clip has no channel for keep their current values.
void ResetClipProperties(const Clip& clip, Skeleton& skeleton) {
  for (const Channel& ch : clip.channels) {
    switch (ch.target) {
      case ChannelTarget::Bone: {
        Bone& bone = skeleton.Bones()[static_cast<std::size_t>(ch.index)];
        const BoneData& d = bone.Data();
        if (ch.property == ChannelProperty::Angle) bone.rotation = d.rotation;
        else if (ch.property == ChannelProperty::Position) bone.x = d.x, bone.y = d.y;
        else bone.scaleX = d.scaleX, bone.scaleY = d.scaleY;
        break;
      }
      case ChannelTarget::Slot: {
        Slot& slot = skeleton.Slots()[static_cast<std::size_t>(ch.index)];
        if (ch.property == ChannelProperty::Tint) {
          slot.color = slot.Data().color;
        } else {
          // A slot without a setup attachment name is emptied.
          const auto& name = slot.Data().attachmentName;
          slot.SetAttachment(name ? skeleton.GetAttachment(slot.Data().index, *name) : nullptr);
        }
        break;
      }
      case ChannelTarget::DrawOrder: {
        auto& order = skeleton.DrawOrder();
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = &skeleton.Slots()[i];
        break;
      }
      case ChannelTarget::Events: break;
    }
  }
}

void ApplyClip(const Clip& clip, Skeleton& skeleton, float time, float alpha, bool fromSetup, bool discrete) {
  float v[4];
  for (const Channel& ch : clip.channels) {
    switch (ch.target) {
      case ChannelTarget::Bone: {
        Bone& bone = skeleton.Bones()[static_cast<std::size_t>(ch.index)];
        const BoneData& d = bone.Data();
        SampleChannel(ch, time, v);
        if (ch.property == ChannelProperty::Angle) {
          // The difference is wrapped before it is scaled; wrapping afterwards would send a
          // partial blend the long way round.
          bone.rotation += WrapDegrees(v[0] - (fromSetup ? d.rotation : bone.rotation)) * alpha;
        } else if (ch.property == ChannelProperty::Position) {
          bone.x += (v[0] - (fromSetup ? d.x : bone.x)) * alpha;
          bone.y += (v[1] - (fromSetup ? d.y : bone.y)) * alpha;
        } else {
          bone.scaleX += (v[0] - (fromSetup ? d.scaleX : bone.scaleX)) * alpha;
          bone.scaleY += (v[1] - (fromSetup ? d.scaleY : bone.scaleY)) * alpha;
        }
        break;
      }
      case ChannelTarget::Slot: {
        Slot& slot = skeleton.Slots()[static_cast<std::size_t>(ch.index)];
        if (ch.property == ChannelProperty::Tint) {
          SampleChannel(ch, time, v);
          const Color s = fromSetup ? slot.Data().color : slot.color;
          slot.color.r += (v[0] - s.r) * alpha;
          slot.color.g += (v[1] - s.g) * alpha;
          slot.color.b += (v[2] - s.b) * alpha;
          slot.color.a += (v[3] - s.a) * alpha;
        } else if (discrete) {
          const int i = KeyAt(ch, time);
          // Before the first key the slot keeps what it shows; this differs from sampled values,
          // which hold the first key early.
          if (i < 0) break;
          const auto& name = ch.keys[static_cast<std::size_t>(i)].attachment;
          const auto& shown = slot.GetAttachment();
          // A key without a name hides the slot. The name comparison skips the lookup when the
          // right attachment is already shown.
          if (!name) slot.SetAttachment(nullptr);
          else if (!shown || shown->Name() != *name) slot.SetAttachment(skeleton.GetAttachment(slot.Data().index, *name));
        }
        break;
      }
      case ChannelTarget::DrawOrder: {
        if (!discrete) break;
        const int i = KeyAt(ch, time);
        if (i < 0) break;
        const auto& order = ch.keys[static_cast<std::size_t>(i)].drawOrder;
        auto& draw = skeleton.DrawOrder();
        // Each key lists slot indexes in drawing order; the shorter of the two lists sets how many
        // places are written.
        for (std::size_t k = 0; k < order.size() && k < draw.size(); ++k)
          draw[k] = &skeleton.Slots()[static_cast<std::size_t>(order[k])];
        break;
      }
      case ChannelTarget::Events: break;
    }
  }
}

const char* NoticeName(NoticeType type) {
  switch (type) {
    case NoticeType::Start: return "start";
    case NoticeType::Interrupt: return "interrupt";
    case NoticeType::End: return "end";
    case NoticeType::Complete: return "complete";
    case NoticeType::Dispose: return "dispose";
    case NoticeType::Event: return "event";
  }
  return "";
}

// With start 1, end 3 and track time 5, looping gives 1 + fmod(5, 2) = 2, while a single play
// stays at 3. A length of zero takes the second path, which avoids fmod by zero.
float TrackEntry::AnimationTime() const {
  const float length = animationEnd_ - animationStart_;
  if (loop_ && length > 0) return animationStart_ + std::fmod(trackTime_, length);
  return std::min(animationStart_ + trackTime_, animationEnd_);
}

// ---------------------------------------------------------------- state

AnimationState::AnimationState(std::shared_ptr<SkeletonData> data) : data_(std::move(data)) {
  notices_.reserve(64);
  free_.reserve(16);
}

AnimationState::~AnimationState() = default;

// One clip shared by all states, with no channels. It poses nothing itself; the fade comes from
// the outgoing entry's shrinking share.
const std::shared_ptr<Clip>& AnimationState::EmptyAnimation() {
  static const std::shared_ptr<Clip> empty = [] {
    auto c = std::make_shared<Clip>();
    c->name = "<empty>";
    return c;
  }();
  return empty;
}

float AnimationState::GetMix(const Clip& from, const Clip& to) const {
  // The lookup key copies both names, so it is not built when no pairs are set.
  if (!mixes_.empty()) {
    auto it = mixes_.find({from.name, to.name});
    if (it != mixes_.end()) return it->second;
  }
  return defaultMix_;
}

void AnimationState::EnsureTrack(int track) {
  if (track < 0 || track >= kMaxTracks) throw std::out_of_range("Track index out of range: " + std::to_string(track));
  if (static_cast<std::size_t>(track) >= tracks_.size()) tracks_.resize(static_cast<std::size_t>(track) + 1, nullptr);
}

TrackEntry* AnimationState::GetCurrent(int track) const {
  if (track < 0 || static_cast<std::size_t>(track) >= tracks_.size()) return nullptr;
  return tracks_[static_cast<std::size_t>(track)];
}

// Takes a free entry or makes one, and resets it to defaults. `last` is the entry it will follow
// and is used just to look up the mix time; linking is up to the caller.
TrackEntry* AnimationState::NewEntry(int track, std::shared_ptr<Clip> clip, bool loop, TrackEntry* last) {
  TrackEntry* e;
  if (!free_.empty()) {
    e = free_.back();
    free_.pop_back();
  } else {
    pool_.push_back(std::make_unique<TrackEntry>());
    e = pool_.back().get();
    // The free list gets room for the whole pool, so returning entries during delivery does not
    // allocate.
    free_.reserve(pool_.size());
  }
  // Carried across the reset below; starting again from zero could make an old TrackEntryRef match
  // the new use.
  const uint32_t generation = e->generation_ + 1;
  *e = TrackEntry();
  e->generation_ = generation;
  e->inUse_ = true;
  e->track_ = track;
  e->loop_ = loop;
  e->animationEnd_ = clip->duration;
  // Read before the clip is moved into the entry on the next line.
  e->mixDuration_ = last ? GetMix(*last->clip_, *clip) : 0;
  e->clip_ = std::move(clip);
  return e;
}

void AnimationState::Queue(NoticeType type, TrackEntry* entry, Event event) {
  notices_.push_back({type, entry, event});
}

// Works from the oldest entry forward: what it mixes from ends first, then its queued followers
// get a dispose without an end, as they never started, then it ends itself. The entries stay
// readable until Deliver reaches their dispose.
void AnimationState::EndEntry(TrackEntry* entry) {
  if (TrackEntry* from = entry->mixingFrom_) {
    entry->mixingFrom_ = nullptr;
    EndEntry(from);
  }
  for (TrackEntry* n = entry->next_; n;) {
    TrackEntry* after = n->next_;
    n->next_ = nullptr;
    Queue(NoticeType::Dispose, n);
    n = after;
  }
  entry->next_ = nullptr;
  Queue(NoticeType::End, entry);
  Queue(NoticeType::Dispose, entry);
}

// Puts an entry on a track that EnsureTrack has already made room for. The replaced entry is not
// ended here: it stays linked as the outgoing one until Update finds the mix done.
void AnimationState::SetCurrent(int track, TrackEntry* entry, bool interrupt) {
  TrackEntry*& slot = tracks_[static_cast<std::size_t>(track)];
  TrackEntry* old = slot;
  slot = entry;
  if (old) {
    if (interrupt) Queue(NoticeType::Interrupt, old);
    // If A is still fading into B when C arrives, A ends now and B becomes what C mixes from.
    if (TrackEntry* older = old->mixingFrom_) {
      // Only the latest outgoing entry keeps mixing.
      old->mixingFrom_ = nullptr;
      EndEntry(older);
    }
    old->next_ = nullptr;
    old->mixingTo_ = entry;
    entry->mixingFrom_ = old;
    entry->mixTime_ = 0;
  }
  Queue(NoticeType::Start, entry);
}

TrackEntry* AnimationState::SetAnimation(int track, std::string_view name, bool loop) {
  auto clip = data_->FindClip(name);
  if (!clip) throw std::invalid_argument("Animation not found: " + std::string(name));
  return SetAnimation(track, std::move(clip), loop);
}

TrackEntry* AnimationState::SetAnimation(int track, std::shared_ptr<Clip> clip, bool loop) {
  if (!clip) throw std::invalid_argument("Animation not found: (none)");
  EnsureTrack(track);
  TrackEntry* current = tracks_[static_cast<std::size_t>(track)];
  if (current) {
    // The queued followers are dropped before the new entry takes over. They are only marked for
    // dispose, so NewEntry below cannot hand one of them out again.
    for (TrackEntry* n = current->next_; n;) {
      TrackEntry* after = n->next_;
      n->next_ = nullptr;
      Queue(NoticeType::Dispose, n);
      n = after;
    }
    current->next_ = nullptr;
  }
  TrackEntry* entry = NewEntry(track, std::move(clip), loop, current);
  SetCurrent(track, entry, true);
  // Listeners run before the return, so they may already have changed the track again.
  if (!busy_) Deliver();
  return entry;
}

TrackEntry* AnimationState::AddAnimation(int track, std::string_view name, bool loop, float delay) {
  auto clip = data_->FindClip(name);
  if (!clip) throw std::invalid_argument("Animation not found: " + std::string(name));
  return AddAnimation(track, std::move(clip), loop, delay);
}

TrackEntry* AnimationState::AddAnimation(int track, std::shared_ptr<Clip> clip, bool loop, float delay) {
  if (!clip) throw std::invalid_argument("Animation not found: (none)");
  EnsureTrack(track);
  TrackEntry* last = tracks_[static_cast<std::size_t>(track)];
  while (last && last->next_) last = last->next_;
  TrackEntry* entry = NewEntry(track, std::move(clip), loop, last);
  // On an idle track the entry becomes current at once and its delay is a wait of its own, which
  // Update counts down.
  if (!last) {
    SetCurrent(track, entry, true);
    entry->delay_ = std::max(delay, 0.0f);
  } else {
    last->next_ = entry;
    // After an entry 2 long, with a mix of 0.5 and a delay of -0.25, the start is at 1.25. The
    // length is one pass of the clip, even if it loops.
    if (delay <= 0) delay = std::max(0.0f, last->animationEnd_ - last->animationStart_ - entry->mixDuration_ + delay);
    entry->delay_ = delay;  // on the previous entry's track time
  }
  if (!busy_) Deliver();
  return entry;
}

TrackEntry* AnimationState::SetEmptyAnimation(int track, float mixDuration) {
  // The flag is saved and restored, not just cleared, so that a call nested in Update, Apply or a
  // wider batch does not deliver early. It also keeps listeners from seeing the entry before its
  // mix time is set.
  const bool wasBusy = busy_;
  busy_ = true;
  TrackEntry* e = SetAnimation(track, EmptyAnimation(), false);
  e->mixDuration_ = mixDuration;
  busy_ = wasBusy;
  if (!busy_) Deliver();
  return e;
}

TrackEntry* AnimationState::AddEmptyAnimation(int track, float mixDuration, float delay) {
  const bool wasBusy = busy_;
  busy_ = true;
  EnsureTrack(track);
  // The tail has to be found before AddAnimation, which makes the new entry the tail.
  TrackEntry* last = tracks_[static_cast<std::size_t>(track)];
  while (last && last->next_) last = last->next_;
  TrackEntry* e = AddAnimation(track, EmptyAnimation(), false, delay);
  // AddAnimation worked out the start from the looked-up mix time, so it is computed again with
  // the one given here.
  if (last && delay <= 0) e->delay_ = std::max(0.0f, last->animationEnd_ - last->animationStart_ - mixDuration + delay);
  e->mixDuration_ = mixDuration;
  busy_ = wasBusy;
  if (!busy_) Deliver();
  return e;
}

void AnimationState::SetEmptyAnimations(float mixDuration) {
  const bool wasBusy = busy_;
  busy_ = true;
  for (std::size_t t = 0; t < tracks_.size(); ++t)
    if (tracks_[t]) SetEmptyAnimation(static_cast<int>(t), mixDuration);
  busy_ = wasBusy;
  if (!busy_) Deliver();
}

// The skeleton is not touched: values the track last posed stay until something else sets them.
// The track is emptied before delivery, so listeners find no current entry.
void AnimationState::ClearTrack(int track) {
  if (track < 0 || static_cast<std::size_t>(track) >= tracks_.size()) return;
  TrackEntry* current = tracks_[static_cast<std::size_t>(track)];
  if (!current) return;
  tracks_[static_cast<std::size_t>(track)] = nullptr;
  EndEntry(current);
  if (!busy_) Deliver();
}

void AnimationState::ClearTracks() {
  const bool wasBusy = busy_;
  // Held busy so that every track is cleared before the first notice goes out.
  busy_ = true;
  for (std::size_t t = 0; t < tracks_.size(); ++t) ClearTrack(static_cast<int>(t));
  busy_ = wasBusy;
  if (!busy_) Deliver();
}

void AnimationState::Update(float delta) {
  busy_ = true;
  for (std::size_t t = 0; t < tracks_.size(); ++t) {
    TrackEntry* entry = tracks_[t];
    if (!entry) continue;
    float d = delta * timeScale_ * entry->timeScale_;
    if (entry->delay_ > 0) {
      // Time left after the wait is used in the same frame: a delay of 0.3 and a step of 0.5 leave
      // -0.2, so the entry advances by 0.2. While the wait lasts, its mix stands still too.
      entry->delay_ -= d;
      if (entry->delay_ > 0) continue;
      d = -entry->delay_;
      entry->delay_ = 0;
    }
    entry->trackTime_ += d;
    bool started = false;  // the outgoing entry has had its time for this frame
    // The track time compared here does not wrap, so a looping entry also gives way. One queued
    // entry at most starts per track in an update.
    if (TrackEntry* next = entry->next_; next && entry->trackTime_ >= next->delay_) {
      // The queued entry starts, already as far in as the time passed its start.
      const float over = entry->trackTime_ - next->delay_;
      next->delay_ = 0;
      // The overshoot is in the old entry's scaled time and is converted to the new one's: 0.4
      // over at scale 2 is 0.2 at scale 1.
      next->trackTime_ = over * next->timeScale_ / (entry->timeScale_ != 0 ? entry->timeScale_ : 1);
      entry->next_ = nullptr;
      // Must come before SetCurrent, so that these notices are queued ahead of the next entry's
      // start. Apply will not repeat them, since the entry's time is marked as taken.
      TakeEvents(*entry, true);  // what the outgoing entry met up to its end, its complete included
      SetCurrent(static_cast<int>(t), next, false);
      entry = next;
      started = true;
    }
    if (TrackEntry* from = entry->mixingFrom_) {
      if (!started) from->trackTime_ += delta * timeScale_ * from->timeScale_;
      // The mix clock ignores the entry's own time scale, so slowing a clip does not stretch its
      // fade.
      entry->mixTime_ += delta * timeScale_;
      if (entry->mixTime_ >= entry->mixDuration_) {
        entry->mixingFrom_ = nullptr;
        // Properties that only the outgoing clip touched would otherwise keep their last blended
        // value. The clip is held here because the entry drops its own hold on dispose.
        if (t == 0) resetPending_[0] = from->clip_;
        EndEntry(from);
      }
    }
  }
  busy_ = false;
}

// Queues what was passed since the last call, then remembers the track time, so a second call at
// the same time adds nothing. An inactive entry still reports its completes but not its event
// keys.
void AnimationState::TakeEvents(TrackEntry& entry, bool active) {
  float last = entry.appliedLast_;
  const float now = entry.trackTime_;
  if (last >= 0 && last == now) return;
  entry.appliedLast_ = now;
  // Keys in (last, now] fire; at the first apply the keys at the start too.
  const bool first = last < 0;
  if (first) last = 0;
  const float start = entry.animationStart_, end = entry.animationEnd_;
  const float length = end - start;
  bool wrapped = false;
  float a, b;  // clip times: keys in (a, b]; wrapped: (a, end], complete, then [start, b]
  if (entry.loop_ && length > 0) {
    // With start 0, length 2, last 1.5 and now 2.5, the loop count goes from 0 to 1, a is 1.5 and
    // b is 0.5: keys in (1.5, 2] fire, then the complete, then those in [0, 0.5].
    const float loopsLast = std::floor(last / length), loopsNow = std::floor(now / length);
    a = start + (last - loopsLast * length);
    b = start + (now - loopsNow * length);
    wrapped = loopsNow > loopsLast;
  } else {
    // A finished single play stops here, so its complete comes once. The first call is let through
    // so that a clip of length zero still completes.
    if (!first && last >= length) return;
    a = start + last;
    b = start + std::min(now, length);
  }
  const bool completed = entry.loop_ && length > 0 ? wrapped : now >= length;
  auto fire = [&](float from, float to, bool fromIncluded) {
    if (!active) return;
    for (int index : entry.clip_->eventChannels) {
      const Channel& ch = entry.clip_->channels[static_cast<std::size_t>(index)];
      // A key exactly at `from` fired in the call before unless this is the first call or a loop
      // has just restarted.
      auto it = fromIncluded ? std::lower_bound(ch.times.begin(), ch.times.end(), from)
                             : std::upper_bound(ch.times.begin(), ch.times.end(), from);
      for (; it != ch.times.end() && *it <= to; ++it) {
        const Key& k = ch.keys[static_cast<std::size_t>(it - ch.times.begin())];
        Queue(NoticeType::Event, &entry, Event{&data_->events[static_cast<std::size_t>(k.event)], &k, k.time});
      }
    }
  };
  if (wrapped) {
    fire(a, end, first);
    Queue(NoticeType::Complete, &entry);
    fire(start, b, true);
    return;
  }
  fire(a, b, first);
  if (completed) Queue(NoticeType::Complete, &entry);
}

void AnimationState::Apply(Skeleton& skeleton) {
  busy_ = true;
  for (std::size_t t = 0; t < tracks_.size(); ++t) {
    const bool base = t == 0;
    // Done before any track poses, so the reset cannot wipe out this frame's values.
    if (base && resetPending_[0]) {
      ResetClipProperties(*resetPending_[0], skeleton);
      resetPending_[0].reset();
    }
    TrackEntry* entry = tracks_[t];
    // An entry still waiting poses nothing, and neither does the one it mixes from.
    if (!entry || entry->delay_ > 0) continue;
    TrackEntry* from = entry->mixingFrom_;
    float share = 1;
    if (from && entry->mixDuration_ > 0) share = std::min(1.0f, entry->mixTime_ / entry->mixDuration_);
    // Alone on track 0 an entry sets what it touches outright, which is the same as adding all of its
    // change onto setup; mixing, both start from setup and add their shares.
    const bool fromSetup = base && from;
    // Both resets come before both applies; a reset in between would erase the outgoing share of
    // any property the two clips have in common.
    if (fromSetup) {
      ResetClipProperties(*entry->clip_, skeleton);
      ResetClipProperties(*from->clip_, skeleton);
    }
    if (from) {
      // The outgoing clip sets attachments and draw order in the first half of the mix only. The
      // incoming clip is applied later with no such limit, so it wins wherever both have a key.
      ApplyClip(*from->clip_, skeleton, from->AnimationTime(), 1 - share, fromSetup, share < 0.5f);
      TakeEvents(*from, share < 1);
    }
    ApplyClip(*entry->clip_, skeleton, entry->AnimationTime(), share, fromSetup, true);
    TakeEvents(*entry, true);
  }
  // Cleared before Deliver, so each change a listener makes calls Deliver again and returns at its
  // guard, leaving the notices to the running loop.
  busy_ = false;
  Deliver();
}

int AnimationState::AddListener(TrackListener listener) {
  listeners_.emplace_back(nextListener_, std::move(listener));
  return nextListener_++;
}

void AnimationState::RemoveListener(int id) {
  // The entry is emptied and not erased, so positions stay fixed while Deliver walks the list by
  // index; Deliver erases the empty ones at its end.
  for (auto& l : listeners_)
    if (l.first == id) l.second = nullptr;
}

void AnimationState::SetEventCallback(EventCallback callback) {
  eventCallback_ = callback ? std::make_shared<const EventCallback>(std::move(callback)) : nullptr;
}

void AnimationState::Deliver() {
  if (delivering_) return;
  delivering_ = true;
  for (std::size_t i = 0; i < notices_.size(); ++i) {
    // Copied, and walked by index, because a listener can add notices and make the vector move its
    // storage. The size is read again each round, so those notices are handled in this loop too.
    const Notice n = notices_[i];
    if (n.type == NoticeType::Event && eventCallback_ && n.entry->clip_ && n.event.data) {
      const std::shared_ptr<const EventCallback> callback = eventCallback_;
      (*callback)(n.entry->clip_->Name(), n.event.Name());
    }
    if (n.entry->listener) n.entry->listener(n.type, *n.entry, n.type == NoticeType::Event ? &n.event : nullptr);
    for (std::size_t l = 0; l < listeners_.size(); ++l)
      if (listeners_[l].second) listeners_[l].second(n.type, *n.entry, n.type == NoticeType::Event ? &n.event : nullptr);
    // The entry is recycled only after its listeners have seen the dispose. Raising the generation
    // here makes held references stale at once, not just when the entry is reused.
    if (n.type == NoticeType::Dispose) {
      TrackEntry* e = n.entry;
      e->inUse_ = false;
      e->listener = nullptr;
      e->clip_.reset();
      e->mixingFrom_ = e->mixingTo_ = e->next_ = nullptr;
      e->generation_++;
      free_.push_back(e);
    }
  }
  // Clearing keeps the capacity, so later frames can queue without allocating.
  notices_.clear();
  std::erase_if(listeners_, [](const auto& l) { return !l.second; });
  delivering_ = false;
}

}  // namespace vd::skel

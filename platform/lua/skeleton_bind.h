#pragma once
// The skeletal-animation runtime offered to scripts under "vd.Skel": the scene skeleton and its
// animated variant, the UI skeleton, the bone follower (engine objects), and handles of the
// skeleton, its bones, the animation state and its track entries.
//
// Rules:
// - The skeleton, bones, state and entries belong to their component; scripts get handles that
//   hold them weakly. A handle whose object is gone (component destroyed or given new data, entry
//   disposed) answers false to `valid`, and any other member raises "<class>: the <kind> is gone".
// - A track entry handle tells a reused pooled entry from the one it was given.
#include <lua.hpp>

#include <memory>

#include "platform/skeleton/animation_state.h"
#include "platform/skeleton/skeleton.h"

namespace vd::skel {

class SkeletonHandle {
 public:
  SkeletonHandle() = default;
  explicit SkeletonHandle(std::weak_ptr<Skeleton> s) : skeleton_(std::move(s)) {}
  std::shared_ptr<Skeleton> Lock() const { return skeleton_.lock(); }
  // The skeleton; throws vd::lua::Error when it is gone.
  std::shared_ptr<Skeleton> Require() const;

 private:
  std::weak_ptr<Skeleton> skeleton_;
};

class BoneHandle {
 public:
  BoneHandle() = default;
  BoneHandle(std::weak_ptr<Skeleton> s, int index) : skeleton_(std::move(s)), index_(index) {}
  // The bone while its skeleton lives, else null.
  Bone* Get() const;
  Bone& Require() const;
  const std::weak_ptr<Skeleton>& SkeletonWeak() const { return skeleton_; }

 private:
  std::weak_ptr<Skeleton> skeleton_;
  int index_ = -1;
};

class StateHandle {
 public:
  StateHandle() = default;
  explicit StateHandle(std::weak_ptr<AnimationState> s) : state_(std::move(s)) {}
  std::shared_ptr<AnimationState> Lock() const { return state_.lock(); }
  std::shared_ptr<AnimationState> Require() const;
  const std::weak_ptr<AnimationState>& Weak() const { return state_; }

 private:
  std::weak_ptr<AnimationState> state_;
};

class TrackEntryHandle {
 public:
  TrackEntryHandle() = default;
  TrackEntryHandle(std::weak_ptr<AnimationState> s, TrackEntry* e) : state_(std::move(s)), entry_(e) {}
  // The entry while its state lives and the pool has not reused it, else null.
  TrackEntry* Get() const;
  TrackEntry& Require() const;

 private:
  std::weak_ptr<AnimationState> state_;
  TrackEntryRef entry_;
};

}  // namespace vd::skel

namespace ZV::Script {

void BindSkeletonRuntime(lua_State* L);

}  // namespace ZV::Script

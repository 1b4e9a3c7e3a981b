#pragma once
// Static helpers on the state animator for the scripts: parameter tests, the logical state of a
// layer during a transition, and the entry state of layer 0 remembered per animator.
#include <cstdint>

#include "foundation/simple_dict.h"
#include "platform/anim/state_animator.h"

class ZVAnimatorExtension {
 public:
  // Whether a parameter of the animator's controller has the name hash (and the type).
  static bool HasParameter(const vd::anim::StateAnimator* animator, int32_t nameHash);
  static bool HasParameter(const vd::anim::StateAnimator* animator, int32_t nameHash,
                           vd::anim::ParameterType parameterType);
  // The next state's information while the layer is in a transition, else the current state's.
  static vd::anim::MotionStateInfo GetLogicalAnimatorStateInfo(const vd::anim::StateAnimator* animator,
                                                               int32_t layerIndex);
  // The full-path hash of layer 0's current state at the first call for this animator (0 for
  // none), remembered by the animator's instance id.
  static int32_t GetEntryClipNameHash(const vd::anim::StateAnimator* animator);
  static void ClearData();

 private:
  static ZV::DataStructure::SimpleDict<int32_t>& Entries();
};

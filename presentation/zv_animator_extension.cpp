/*
 * Answers questions about a state animator without changing it. The parameter tests scan the
 * controller's list, and the state query picks between the current and next state. Only the entry
 * state is stored, in one dictionary shared by all callers and keyed by instance id, until
 * ClearData empties it.
 */
#include "presentation/zv_animator_extension.h"

namespace {
// A parameter test needs a controller as well as a live animator; without either the answer is
// false.
bool Usable(const vd::anim::StateAnimator* a) { return !vd::IsNone(a) && a->controller(); }
}  // namespace

ZV::DataStructure::SimpleDict<int32_t>& ZVAnimatorExtension::Entries() {
  static ZV::DataStructure::SimpleDict<int32_t> entries(5);
  return entries;
}

bool ZVAnimatorExtension::HasParameter(const vd::anim::StateAnimator* animator, int32_t nameHash) {
  if (!Usable(animator)) return false;
  for (const auto& p : animator->controller()->parameters)
    if (p.nameHash == nameHash) return true;
  return false;
}

bool ZVAnimatorExtension::HasParameter(const vd::anim::StateAnimator* animator, int32_t nameHash,
                                       vd::anim::ParameterType parameterType) {
  if (!Usable(animator)) return false;
  for (const auto& p : animator->controller()->parameters)
    if (p.nameHash == nameHash && p.type == parameterType) return true;
  return false;
}

vd::anim::MotionStateInfo ZVAnimatorExtension::GetLogicalAnimatorStateInfo(const vd::anim::StateAnimator* animator,
                                                                          int32_t layerIndex) {
  if (vd::IsNone(animator)) return {};
  return animator->IsInTransition(layerIndex) ? animator->GetNextStateInfo(layerIndex)
                                              : animator->GetCurrentStateInfo(layerIndex);
}

int32_t ZVAnimatorExtension::GetEntryClipNameHash(const vd::anim::StateAnimator* animator) {
  if (vd::IsNone(animator)) return 0;
  int32_t id = animator->GetInstanceID();
  int32_t hash = 0;
  if (Entries().TryGetValue(id, hash)) return hash;
  hash = animator->GetCurrentStateInfo(0).fullPathHash;
  // Later calls return this value even after layer 0 has moved on, so the first call must come
  // while the entry state is still current.
  Entries().Add(id, hash);
  return hash;
}

void ZVAnimatorExtension::ClearData() { Entries().Clear(); }

/*
 * Reads a motion controller from JSON and plays it in steps of dt. Reading turns the names in
 * transitions and conditions into list indices, so Advance needs no lookup by name. SetController
 * builds one runtime entry per layer and per parameter, in the controller's order, and the methods
 * after it use one index for both sides. Advance moves each layer's clock, then TryTransitions
 * asks Holds about the values the setters stored and starts the first transition that fits.
 */
#include "platform/anim/state_animator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/core/time.h"

namespace vd::anim {

// The unsigned multiply wraps at 32 bits, which the hash relies on. Reading bytes as unsigned char
// gives non-ASCII names the same hash whether plain char is signed or not.
int32_t NameHash(std::string_view text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  return static_cast<int32_t>(h);
}

namespace {

using json = nlohmann::json;

// Gives the fallback for a missing key, a value that is not a number, or one beyond 3.0e38 in
// size. That limit lies just under the largest float, so the cast stays in range: 1e39 yields the
// fallback.
float Num(const json& o, const char* key, float fallback) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return fallback;
  double d = it->get<double>();
  return std::isfinite(d) && std::fabs(d) <= 3.0e38 ? float(d) : fallback;
}
std::string Text(const json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}
// True only for the JSON value true (a field of another type is false, never an exception).
bool Flag(const json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}
// The empty array is static so that the returned reference outlives the call, and callers can loop
// over a missing list without a check.
const json& Array(const json& o, const char* key) {
  static const json empty = json::array();
  auto it = o.find(key);
  return it != o.end() && it->is_array() ? *it : empty;
}

// Takes only the problems that reading can get past. In strict mode reading goes on and the first
// text decides at the end; faults of form, such as a layer that is not an object, return at once
// in both modes.
struct Reader {
  bool strict;
  std::string* reason;
  std::string problem;  // the first problem in strict mode

  // A problem of the content: refused when strict, else one error line and the item dropped.
  void Problem(std::string text) {
    if (strict) {
      if (problem.empty()) problem = std::move(text);
    } else {
      Log::Error("[StateAnimator] " + text);
    }
  }
};

std::optional<ConditionMode> ModeOf(const std::string& s) {
  if (s == "if") return ConditionMode::If;
  if (s == "ifNot") return ConditionMode::IfNot;
  if (s == "greater") return ConditionMode::Greater;
  if (s == "less") return ConditionMode::Less;
  if (s == "equals") return ConditionMode::Equals;
  if (s == "notEqual") return ConditionMode::NotEqual;
  return std::nullopt;
}

}  // namespace

int MotionController::FindParameter(int32_t nameHash) const {
  for (size_t i = 0; i < parameters.size(); ++i)
    if (parameters[i].nameHash == nameHash) return static_cast<int>(i);
  return -1;
}

// Fills the lists in the order that lets names become indices: parameters, then each layer's
// states, then the transitions that refer to both. After a false return the lists may be partly
// filled, so the caller must discard or clear them.
bool MotionController::ReadControllerFields(const json& fields, bool strict, std::string* reason) {
  parameters.clear();
  layers.clear();
  if (!fields.is_object()) return *reason = "the fields are not an object", false;
  Reader r{strict, reason, {}};
  auto tooMany = [&](const json& a, const char* what) {
    if (a.size() <= kMaxItems) return false;
    *reason = std::string("more ") + what + " than " + std::to_string(kMaxItems);
    return true;
  };
  const json& params = Array(fields, "parameters");
  if (tooMany(params, "parameters")) return false;
  for (const auto& p : params) {
    if (!p.is_object()) return *reason = "a parameter is not an object", false;
    MotionParameter mp;
    mp.name = Text(p, "name");
    mp.nameHash = NameHash(mp.name);
    std::string type = Text(p, "type");
    if (type == "float") mp.type = ParameterType::Float;
    else if (type == "int") mp.type = ParameterType::Int;
    else if (type == "bool") mp.type = ParameterType::Bool;
    else if (type == "trigger") mp.type = ParameterType::Trigger;
    else return *reason = "parameter \"" + mp.name + "\" has no type float, int, bool or trigger", false;
    mp.defaultValue = Num(p, "default", 0);
    parameters.push_back(std::move(mp));
  }
  const json& ls = Array(fields, "layers");
  if (tooMany(ls, "layers")) return false;
  for (const auto& l : ls) {
    if (!l.is_object()) return *reason = "a layer is not an object", false;
    MotionLayer layer;
    layer.name = Text(l, "name");
    layer.nameHash = NameHash(layer.name);
    const json& states = Array(l, "states");
    if (tooMany(states, "states")) return false;
    for (const auto& s : states) {
      if (!s.is_object()) return *reason = "a state is not an object", false;
      MotionState st;
      st.name = Text(s, "name");
      st.shortNameHash = NameHash(st.name);
      st.fullPathHash = NameHash(layer.name + "." + st.name);
      st.length = Num(s, "length", 1);
      st.speed = Num(s, "speed", 1);
      st.loop = Flag(s, "loop");
      layer.states.push_back(std::move(st));
    }
    // Needs layer.states complete, since a transition may name a state that comes later in the
    // JSON. `from` only serves the messages.
    auto readTransitions = [&](const json& list, const std::string& from,
                               std::vector<MotionTransition>* out) -> bool {
      if (tooMany(list, "transitions")) return false;
      for (const auto& t : list) {
        if (!t.is_object()) return *reason = "a transition is not an object", false;
        MotionTransition mt;
        std::string to = Text(t, "to");
        // Without a match `to` stays -1; of several states with the same name the last is taken.
        for (size_t i = 0; i < layer.states.size(); ++i)
          if (layer.states[i].name == to) mt.to = static_cast<int>(i);
        mt.hasExitTime = Flag(t, "hasExitTime");
        mt.exitTime = Num(t, "exitTime", 1);
        mt.duration = Num(t, "duration", 0);
        const json& conds = Array(t, "conditions");
        if (tooMany(conds, "conditions")) return false;
        for (const auto& c : conds) {
          if (!c.is_object()) return *reason = "a condition is not an object", false;
          MotionCondition mc;
          auto mode = ModeOf(Text(c, "mode"));
          if (!mode) return *reason = "a condition has no known mode", false;
          mc.mode = *mode;
          mc.threshold = Num(c, "threshold", 0);
          std::string param = Text(c, "parameter");
          mc.parameter = FindParameter(NameHash(param));
          if (mc.parameter < 0)
            r.Problem("layer \"" + layer.name + "\": a condition of the transition from \"" + from + "\" to \"" + to +
                      "\" uses the unknown parameter \"" + param + "\"; it never holds");
          // Kept even with a parameter of -1, so that Holds refuses it. Left out, the transition
          // would start on its remaining conditions alone.
          mt.conditions.push_back(mc);
        }
        if (mt.to < 0) {
          r.Problem("layer \"" + layer.name + "\": the transition from \"" + from + "\" to the unknown state \"" + to +
                    "\" is dropped");
          continue;
        }
        out->push_back(std::move(mt));
      }
      return true;
    };
    for (size_t i = 0; i < layer.states.size(); ++i) {
      std::vector<MotionTransition> ts;
      if (!readTransitions(Array(states[i], "transitions"), layer.states[i].name, &ts)) return false;
      layer.states[i].transitions = std::move(ts);
    }
    if (!readTransitions(Array(l, "anyState"), "any state", &layer.anyState)) return false;
    std::string def = Text(l, "defaultState");
    for (size_t i = 0; i < layer.states.size(); ++i)
      if (layer.states[i].name == def) layer.defaultState = static_cast<int>(i);
    layers.push_back(std::move(layer));
  }
  if (!r.problem.empty()) return *reason = r.problem, false;
  return true;
}

bool MotionController::Read(const json& fields, std::string* reason) {
  MotionController c;
  return c.ReadControllerFields(fields, true, reason);
}

void MotionController::ReadFields(const FieldReader& fields) {
  std::string reason;
  // A fault in the second layer leaves the first one already in the list, so both lists are
  // cleared: the controller is read whole or is empty.
  if (!ReadControllerFields(fields.json(), false, &reason)) {
    parameters.clear();
    layers.clear();
    Log::Error("[StateAnimator] controller \"" + name() + "\" is empty: " + reason);
  }
}

void RegisterMotionTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  DataAssetTypes::Register<MotionController>(MotionController::kClassName);
  ComponentTypes::Register<StateAnimator>("vd.StateAnimator");
}

// ---------------------------------------------------------------- the component

void StateAnimator::SetController(std::shared_ptr<MotionController> controller) {
  // layers_ and values_ must match the controller's lists entry for entry, so those lists must not
  // change while an animator plays them.
  controller_ = std::move(controller);
  layers_.clear();
  values_.clear();
  if (!controller_) return;
  for (const auto& l : controller_->layers) {
    LayerState s;
    if (!l.states.empty()) s.current = l.defaultState;
    layers_.push_back(s);
  }
  for (const auto& p : controller_->parameters) {
    // The default is stored in all three forms and the parameter's type picks the one to read: 2.7
    // gives f 2.7, i 2 and b true. A trigger with a default other than 0 starts out set.
    Value v;
    v.f = p.defaultValue;
    v.i = static_cast<int>(p.defaultValue);
    v.b = p.defaultValue != 0;
    values_.push_back(v);
  }
}

// `index` is written only on success, so callers must test the result before they use their
// uninitialised `i`. A parameter of another type counts as not found.
const MotionParameter* StateAnimator::Param(int32_t hash, ParameterType type, int* index) const {
  if (!controller_) return nullptr;
  int i = controller_->FindParameter(hash);
  if (i < 0 || controller_->parameters[i].type != type) return nullptr;
  *index = i;
  return &controller_->parameters[i];
}

void StateAnimator::SetFloat(int32_t hash, float v) {
  int i;
  if (Param(hash, ParameterType::Float, &i)) values_[i].f = v;
}
float StateAnimator::GetFloat(int32_t hash) const {
  int i;
  return Param(hash, ParameterType::Float, &i) ? values_[i].f : 0.0f;
}
void StateAnimator::SetInteger(int32_t hash, int v) {
  int i;
  if (Param(hash, ParameterType::Int, &i)) values_[i].i = v;
}
int StateAnimator::GetInteger(int32_t hash) const {
  int i;
  return Param(hash, ParameterType::Int, &i) ? values_[i].i : 0;
}
void StateAnimator::SetBool(int32_t hash, bool v) {
  int i;
  if (Param(hash, ParameterType::Bool, &i)) values_[i].b = v;
}
bool StateAnimator::GetBool(int32_t hash) const {
  int i;
  if (Param(hash, ParameterType::Bool, &i) || Param(hash, ParameterType::Trigger, &i)) return values_[i].b;
  return false;
}
void StateAnimator::SetTrigger(int32_t hash) {
  int i;
  if (Param(hash, ParameterType::Trigger, &i)) values_[i].b = true;
}
void StateAnimator::ResetTrigger(int32_t hash) {
  int i;
  if (Param(hash, ParameterType::Trigger, &i)) values_[i].b = false;
}

void StateAnimator::Play(int32_t stateHash, int layer, float normalizedTime) {
  if (!controller_) return;
  for (size_t li = 0; li < layers_.size(); ++li) {
    if (layer >= 0 && static_cast<int>(li) != layer) continue;
    const auto& states = controller_->layers[li].states;
    for (size_t si = 0; si < states.size(); ++si) {
      if (states[si].shortNameHash != stateHash && states[si].fullPathHash != stateHash) continue;
      LayerState& s = layers_[li];
      s.current = static_cast<int>(si);
      // Ends a running transition, so that Advance does not switch to its target later.
      s.next = -1;
      float len = states[si].length > 0 ? states[si].length : 0;
      // NaN, infinity and negative values start at 0. In a state of length 2, 0.5 gives a time of
      // 1; values above 1 are kept as loops already played.
      s.time = std::isfinite(normalizedTime) && normalizedTime > 0 ? double(normalizedTime) * len : 0;
      return;
    }
  }
}

bool StateAnimator::Holds(const MotionCondition& c) const {
  if (c.parameter < 0 || static_cast<size_t>(c.parameter) >= values_.size()) return false;
  const Value& v = values_[c.parameter];
  float x = controller_->parameters[c.parameter].type == ParameterType::Int ? float(v.i) : v.f;
  switch (c.mode) {
    case ConditionMode::If: return v.b;
    case ConditionMode::IfNot: return !v.b;
    case ConditionMode::Greater: return x > c.threshold;
    case ConditionMode::Less: return x < c.threshold;
    case ConditionMode::Equals: return x == c.threshold;
    case ConditionMode::NotEqual: return x != c.threshold;
  }
  return false;
}

// Starts the first fitting transition in `list` and returns true; `s` is then already changed, so
// the caller must not try another list in that step.
bool StateAnimator::TryTransitions(const MotionLayer& layer, LayerState& s, const std::vector<MotionTransition>& list,
                                   double prevNormalized, double normalized) {
  for (const auto& t : list) {
    if (t.hasExitTime) {
      bool loop = layer.states[s.current].loop;
      // A looping state's time keeps growing, so it must cross the exit time within this step.
      // With exitTime 0.75, a step from 1.7 to 1.8 gives floor(0.95) = 0 and floor(1.05) = 1 and
      // counts; 1.8 to 1.9 does not. The first test stops an exitTime of 1.75 from counting at
      // 0.75. If the conditions fail at the crossing, the next chance comes one loop later, while
      // a state that does not loop stays eligible.
      bool reached = loop ? normalized >= t.exitTime &&
                                std::floor(prevNormalized - t.exitTime) < std::floor(normalized - t.exitTime)
                          : normalized >= t.exitTime;
      if (!reached) continue;
    }
    // With no conditions this stays true, so the exit time, if there is one, decides alone.
    bool all = true;
    for (const auto& c : t.conditions) all = all && Holds(c);
    if (!all) continue;
    // Triggers are used up only when the whole transition is accepted; one that still waits for
    // another condition keeps its trigger set. Layers later in the same Advance already see the
    // reset.
    for (const auto& c : t.conditions)
      if (c.parameter >= 0 && controller_->parameters[c.parameter].type == ParameterType::Trigger)
        values_[c.parameter].b = false;
    if (!(t.duration > 0)) {
      s.current = t.to;
      s.time = 0;
      s.next = -1;
    } else {
      s.next = t.to;
      s.nextTime = 0;
      s.transitionElapsed = 0;
      s.transitionDuration = t.duration;
    }
    return true;
  }
  return false;
}

void StateAnimator::Advance(float dt) {
  // A dt of 0 passes: the clocks stand still, but a transition whose conditions hold can still
  // start.
  if (!controller_ || !std::isfinite(dt) || dt < 0) return;
  for (size_t li = 0; li < layers_.size(); ++li) {
    LayerState& s = layers_[li];
    const MotionLayer& layer = controller_->layers[li];
    if (s.current < 0) continue;
    const MotionState& cur = layer.states[s.current];
    double len = cur.length > 0 ? cur.length : 0;
    // Taken before the clock moves, because the exit-time test needs both ends of the step.
    double prevN = len > 0 ? s.time / len : 0;
    s.time += double(dt) * cur.speed;
    if (s.next >= 0) {
      s.nextTime += double(dt) * layer.states[s.next].speed;
      s.transitionElapsed += dt;
      if (s.transitionElapsed >= s.transitionDuration) {
        s.current = s.next;
        // The next state has been playing since the transition began, so its clock carries over
        // instead of restarting at 0.
        s.time = s.nextTime;
        s.next = -1;
      }
      // No transition is tried while one runs, nor in the step that ends it; the new state gets
      // its first try in the next Advance.
      continue;
    }
    double n = len > 0 ? s.time / len : 0;
    if (!TryTransitions(layer, s, layer.anyState, prevN, n)) TryTransitions(layer, s, cur.transitions, prevN, n);
  }
}

void StateAnimator::Update() { Advance(Time::deltaTime()); }

// `layer` must be in range, which both callers check. A state of -1, as `next` is outside a
// transition, gives zeros.
MotionStateInfo StateAnimator::Info(int layer, int state, double time) const {
  MotionStateInfo info;
  if (!controller_ || state < 0) return info;
  const MotionState& st = controller_->layers[layer].states[state];
  info.fullPathHash = st.fullPathHash;
  info.shortNameHash = st.shortNameHash;
  info.length = st.length > 0 ? st.length : 0;
  // Held to the float range: a fast state played for long must not overflow the conversion.
  double n = info.length > 0 ? time / info.length : 0;
  info.normalizedTime = float(std::clamp(n, -double(FLT_MAX), double(FLT_MAX)));
  info.loop = st.loop;
  return info;
}

MotionStateInfo StateAnimator::GetCurrentStateInfo(int layer) const {
  if (layer < 0 || layer >= layerCount()) return {};
  return Info(layer, layers_[layer].current, layers_[layer].time);
}

MotionStateInfo StateAnimator::GetNextStateInfo(int layer) const {
  if (layer < 0 || layer >= layerCount()) return {};
  return Info(layer, layers_[layer].next, layers_[layer].nextTime);
}

bool StateAnimator::IsInTransition(int layer) const {
  return layer >= 0 && layer < layerCount() && layers_[layer].next >= 0;
}

}  // namespace vd::anim

#pragma once
// A small state animator: a controller data asset of parameters, layers, states and transitions,
// and the component that plays it.
//
// Name hashes (NameHash): FNV-1a over the UTF-8 bytes (offset 2166136261, prime 16777619), the
// 32 bits read as a signed integer. A state's short hash is the hash of its name, its full-path
// hash the hash of "<layer name>.<state name>"; parameters are found by the hash of their names.
// The content tool and the scripts use the same function.
//
// Controller ("vd.MotionController" data asset), fields:
//   {"parameters": [{"name": "speed", "type": "float" | "int" | "bool" | "trigger", "default": 0}],
//    "layers": [{"name": "Base", "defaultState": "Idle",
//                "states": [{"name": "Idle", "length": 1, "loop": true, "speed": 1,
//                            "transitions": [TRANSITION, ...]}],
//                "anyState": [TRANSITION, ...]}]}
//   TRANSITION: {"to": "Run", "hasExitTime": false, "exitTime": 1, "duration": 0.25,
//                "conditions": [{"parameter": "speed", "mode": "greater", "threshold": 0.1}]}
//   modes: "if", "ifNot" (bool or trigger), "greater", "less", "equals", "notEqual" (float, int).
// At run time a transition to an unknown state is dropped and a condition on an unknown parameter
// is always false, one error line each; the content tool refuses both.
//
// Playing, per layer each frame (scaled time): the state's time grows by dt × speed; while no
// transition runs, the any-state transitions and then the state's own are tried in order, and the
// first whose conditions all hold (and, with an exit time, whose normalised time reached it this
// frame) starts: the triggers its conditions use are reset, and for `duration` seconds the layer
// is in transition (the next state plays beside the current one), after which the next state is
// current. A duration of 0 or less switches at once. The normalised time is time / length (0 for a
// length of 0 or less); its integer part counts the loops.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/asset_types.h"
#include "platform/core/scene.h"

namespace vd::anim {

int32_t NameHash(std::string_view text);

enum class ParameterType : uint8_t { Float = 0, Int = 1, Bool = 2, Trigger = 3 };
enum class ConditionMode : uint8_t { If, IfNot, Greater, Less, Equals, NotEqual };

struct MotionCondition {
  int parameter = -1;  // index in the parameters; -1: unknown (never holds)
  ConditionMode mode = ConditionMode::If;
  float threshold = 0;
};

struct MotionTransition {
  int to = -1;  // index of the state in its layer
  std::vector<MotionCondition> conditions;
  bool hasExitTime = false;
  float exitTime = 1;
  float duration = 0;
};

struct MotionState {
  std::string name;
  int32_t shortNameHash = 0;
  int32_t fullPathHash = 0;
  float length = 1;
  float speed = 1;
  bool loop = false;
  std::vector<MotionTransition> transitions;
};

struct MotionLayer {
  std::string name;
  int32_t nameHash = 0;
  int defaultState = 0;
  std::vector<MotionState> states;
  std::vector<MotionTransition> anyState;
};

struct MotionParameter {
  std::string name;
  int32_t nameHash = 0;
  ParameterType type = ParameterType::Float;
  float defaultValue = 0;
};

class MotionController : public DataAsset {
 public:
  static constexpr const char* kClassName = "vd.MotionController";
  static constexpr size_t kMaxItems = 4096;  // parameters, layers, states, transitions, conditions each

  std::vector<MotionParameter> parameters;
  std::vector<MotionLayer> layers;

  // Reads the fields. Strict: any unknown state or parameter refuses the whole controller (the
  // content tool); otherwise those are dropped with one error line each. False with the reason when
  // the fields are not the form at all.
  bool ReadControllerFields(const nlohmann::json& fields, bool strict, std::string* reason);
  // The tool's check.
  static bool Read(const nlohmann::json& fields, std::string* reason);
  void ReadFields(const FieldReader& fields) override;

  int FindParameter(int32_t nameHash) const;
  std::string TypeName() const override { return kClassName; }
};

// Registers "vd.MotionController" with the data-asset types and "vd.StateAnimator" with the
// component types (once).
void RegisterMotionTypes();

struct MotionStateInfo {
  int32_t fullPathHash = 0;
  int32_t shortNameHash = 0;
  float normalizedTime = 0;
  float length = 0;
  bool loop = false;
};

class StateAnimator : public Component {
 public:
  std::string TypeName() const override { return "vd.StateAnimator"; }

  const std::shared_ptr<MotionController>& controller() const { return controller_; }
  // Every layer restarts in its default state; parameters take their defaults.
  void SetController(std::shared_ptr<MotionController> controller);

  // Unknown names or hashes, or a parameter of another type, are ignored (setters) or read as
  // 0 / false (getters).
  void SetFloat(std::string_view name, float v) { SetFloat(NameHash(name), v); }
  void SetFloat(int32_t hash, float v);
  float GetFloat(std::string_view name) const { return GetFloat(NameHash(name)); }
  float GetFloat(int32_t hash) const;
  void SetInteger(std::string_view name, int v) { SetInteger(NameHash(name), v); }
  void SetInteger(int32_t hash, int v);
  int GetInteger(std::string_view name) const { return GetInteger(NameHash(name)); }
  int GetInteger(int32_t hash) const;
  void SetBool(std::string_view name, bool v) { SetBool(NameHash(name), v); }
  void SetBool(int32_t hash, bool v);
  bool GetBool(std::string_view name) const { return GetBool(NameHash(name)); }
  bool GetBool(int32_t hash) const;
  void SetTrigger(std::string_view name) { SetTrigger(NameHash(name)); }
  void SetTrigger(int32_t hash);
  void ResetTrigger(std::string_view name) { ResetTrigger(NameHash(name)); }
  void ResetTrigger(int32_t hash);

  // Plays the state of the short or full-path hash at once (no transition); layer -1 is the first
  // layer that has the state. Unknown hashes are ignored. normalizedTime < 0 keeps 0.
  void Play(int32_t stateHash, int layer = -1, float normalizedTime = 0);
  void Play(std::string_view stateName, int layer = -1, float normalizedTime = 0) {
    Play(NameHash(stateName), layer, normalizedTime);
  }

  int layerCount() const { return static_cast<int>(layers_.size()); }
  MotionStateInfo GetCurrentStateInfo(int layer) const;
  // The next state while in transition; zeros otherwise.
  MotionStateInfo GetNextStateInfo(int layer) const;
  bool IsInTransition(int layer) const;

  // Advances by dt seconds (Update does this with the frame's scaled time).
  void Advance(float dt);
  void Update() override;

 private:
  struct LayerState {
    int current = -1, next = -1;
    double time = 0, nextTime = 0;
    float transitionElapsed = 0, transitionDuration = 0;
  };
  struct Value {
    float f = 0;
    int i = 0;
    bool b = false;
  };
  bool Holds(const MotionCondition& c) const;
  bool TryTransitions(const MotionLayer& layer, LayerState& s, const std::vector<MotionTransition>& list,
                      double prevNormalized, double normalized);
  MotionStateInfo Info(int layer, int state, double time) const;
  const MotionParameter* Param(int32_t hash, ParameterType type, int* index) const;

  std::shared_ptr<MotionController> controller_;
  std::vector<LayerState> layers_;
  std::vector<Value> values_;
};

}  // namespace vd::anim

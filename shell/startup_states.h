#pragma once
// The four start-up states: splash, update, loading, map.
#include "shell/game_main.h"

namespace vandorill::GameFSM {

class SplashState : public BaseState {
 public:
  void OnEnter(vd::EventArgs* args) override;
};

class UpdateState : public BaseState {
 public:
  void OnEnter(vd::EventArgs* args) override;
};

class LoadingState : public BaseState {
 public:
  void OnEnter(vd::EventArgs* args) override;
};

class MapState : public BaseState {
 public:
  void OnEnter(vd::EventArgs* args) override;
};

}  // namespace vandorill::GameFSM

#include "shell/startup_states.h"

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace vandorill::GameFSM {

void SplashState::OnEnter(vd::EventArgs*) {
  vd::Log::Info("[SplashState] entered at frame " + std::to_string(vd::Time::frameCount()));
}
void UpdateState::OnEnter(vd::EventArgs*) {
  vd::Log::Info("[UpdateState] entered at frame " + std::to_string(vd::Time::frameCount()));
}
void LoadingState::OnEnter(vd::EventArgs*) {
  vd::Log::Info("[LoadingState] entered at frame " + std::to_string(vd::Time::frameCount()));
}
void MapState::OnEnter(vd::EventArgs*) {
  vd::Log::Info("[MapState] entered at frame " + std::to_string(vd::Time::frameCount()));
}

}  // namespace vandorill::GameFSM

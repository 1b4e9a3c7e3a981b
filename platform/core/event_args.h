#pragma once
// The empty common base of event arguments (state-machine input events, game events).
namespace vd {
class EventArgs {
 public:
  virtual ~EventArgs() = default;
};
}  // namespace vd

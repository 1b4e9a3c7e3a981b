/*
 * Stores listeners described in scene data and turns them into calls when an event fires.
 * ReadPersistent checks each entry and keeps it as text; InvokePersistent later resolves the path,
 * the component type and the registered method, then makes the calls. Methods must therefore be
 * registered before the event fires, not before the scene is read.
 */
#include "platform/ui/ui_event.h"

#include <map>

#include "platform/core/log.h"
#include "platform/ui/object_path.h"

namespace vd::ui {

namespace {
std::map<std::pair<std::string, std::string>, PersistentMethods::Fn>& Methods() {
  // Built on first use, so registering during static initialisation works whatever the order.
  static std::map<std::pair<std::string, std::string>, PersistentMethods::Fn> m;
  return m;
}

Object* TargetOn(SceneObject& go, const std::string& type) {
  if (type == "vd.SceneObject") return &go;
  // The first live component of the type wins if the object has several.
  for (const auto& c : go.components())
    if (!c->IsDestroyed() && c->TypeName() == type) return c.get();
  return nullptr;
}
}  // namespace

void PersistentMethods::Register(std::string type, std::string method, Fn fn) {
  // Registering the same pair again replaces the function, so repeated set-up is harmless.
  Methods()[{std::move(type), std::move(method)}] = std::move(fn);
}

const PersistentMethods::Fn* PersistentMethods::Find(const std::string& type, const std::string& method) {
  auto it = Methods().find({type, method});
  // The pointer stays valid while other methods are added, because std::map does not move its
  // entries.
  return it == Methods().end() ? nullptr : &it->second;
}

void UIEventBase::AddPersistentCall(PersistentCall call, const Component* owner) {
  // One owner serves the whole list: the latest call sets where all target paths start.
  owner_ = const_cast<Component*>(owner);
  persistent_.push_back(std::move(call));
}

void UIEventBase::ReadPersistent(const nlohmann::json& calls, const Component* owner) {
  // Null means that the scene gives no listeners, which is not an error. Valid entries are added
  // to those already held.
  if (calls.is_null()) return;
  if (!calls.is_array()) {
    Log::Error("[UI] persistent listeners of " + (owner ? owner->objectName() : std::string()) + " are not a list");
    return;
  }
  for (const auto& c : calls) {
    if (!c.is_object() || !c.contains("method") || !c["method"].is_string() || !c.contains("type") || !c["type"].is_string()) {
      Log::Error("[UI] persistent listener of " + (owner ? owner->objectName() : std::string()) +
                 " skipped: it needs a \"type\" and a \"method\"");
      continue;
    }
    PersistentCall call;
    call.target = c.value("target", std::string());
    call.type = c["type"].get<std::string>();
    call.method = c["method"].get<std::string>();
    call.argument = c.value("argument", nlohmann::json());
    call.dynamic = c.value("dynamic", false);
    AddPersistentCall(std::move(call), owner);
  }
}

std::string UIEventBase::GetPersistentMethodName(int index) const {
  if (index < 0 || index >= GetPersistentEventCount()) return {};
  return persistent_[static_cast<size_t>(index)].method;
}

bool UIEventBase::RemoveListener(ListenerId id) {
  return std::erase_if(runtime_, [id](const Entry& e) { return e.id == id; }) > 0;
}

void UIEventBase::ReportFailure(const char* what) { Log::Error(std::string("[UI] event listener failed: ") + what); }

void UIEventBase::InvokePersistent(const nlohmann::json& dynamicArgument) const {
  if (persistent_.empty()) return;
  Component* owner = owner_.get();
  // Without a live owner there is no object to start the paths from, so no persistent listener
  // runs.
  if (!owner) return;
  // Every target is found before the first call, and everything is held in locals: a call may
  // destroy the owner, and this event with it, at once.
  struct Bound {
    // Held as a Ref so that the call loop can tell when an earlier listener destroyed the target.
    Ref<Object> target;
    const PersistentMethods::Fn* fn;
    nlohmann::json argument;
    std::string what;
  };
  std::vector<Bound> bound;
  bound.reserve(persistent_.size());
  // Paths are resolved anew on each Invoke, so changes in the scene since loading count.
  for (const PersistentCall& call : persistent_) {
    std::string what = call.type + "." + call.method + " of " + owner->objectName();
    SceneObject* go = ResolvePath(owner->transform(), call.target);
    Object* target = go ? TargetOn(*go, call.type) : nullptr;
    if (!target) {
      Log::Error("[UI] persistent listener " + what + " skipped: no " + call.type + " at \"" + call.target + "\"");
      continue;
    }
    const PersistentMethods::Fn* fn = PersistentMethods::Find(call.type, call.method);
    if (!fn) {
      Log::Error("[UI] persistent listener " + what + " skipped: no such method");
      continue;
    }
    bound.push_back({target, fn, call.dynamic ? dynamicArgument : call.argument, std::move(what)});
  }
  for (const Bound& b : bound) {
    Object* target = b.target.get();
    if (!target) continue;  // destroyed by an earlier call
    // Caught per call, so one failing listener does not stop those after it.
    try {
      (*b.fn)(*target, b.argument);
    } catch (const std::exception& ex) {
      Log::Error("[UI] persistent listener " + b.what + " failed: " + ex.what());
    }
  }
}

}  // namespace vd::ui

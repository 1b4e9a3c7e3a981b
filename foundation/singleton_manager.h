#pragma once
// ZV::SingletonManager<T>: base of every service that needs engine callbacks; the service is a
// component on the shared service object "SingletonManagers" (ZV::SingletonManagerHost), added on
// first access. After the application's quit notice has reached the component, Instance() answers
// null for the rest of the run and creates nothing. Main thread only.
#include <string>

#include "foundation/debug.h"
#include "platform/core/engine.h"
#include "platform/core/scene.h"

namespace ZV {

class SingletonManagerHost {
 public:
  // The shared service object: made on first use at (9999, 9999, 9999), kept across scene loads.
  static vd::SceneObject* SharedObject();

 private:
  static inline vd::Ref<vd::SceneObject> s_sharedObject;
};

template <class T>
class SingletonManager : public vd::Behaviour {
 public:
  static T* Instance() { return Instance_(); }
  static T* Instance_() {
    if (s_applicationQuiting) return nullptr;
    if (!mInstance) SingletonManagerHost::SharedObject()->AddComponent<T>();
    return mInstance.get();
  }
  static void DestroyInstance() { DestroyInstance_(); }
  static void DestroyInstance_() {
    if (T* live = mInstance.get()) {
      vd::Object::DestroyImmediate(live);
      mInstance.reset();
    }
  }
  static bool applicationQuiting() { return s_applicationQuiting; }
  // Full dotted class name of the service, for the destruction line.
  static std::string ServiceName() { return T::kServiceName; }

  void Awake() override { mInstance = static_cast<T*>(this); }
  void OnDestroy() override {
    if (!s_applicationQuiting) Debug::LogErrorFormat("{0} is Destroyed", ServiceName());
    if (mInstance.get() == this) mInstance.reset();
  }
  void OnApplicationQuit() override { s_applicationQuiting = true; }

  // Tests only: forget the quit flag so the service can be made again.
  static void ResetForTests() {
    s_applicationQuiting = false;
    mInstance.reset();
  }

 protected:
  static inline vd::Ref<T> mInstance;
  static inline bool s_applicationQuiting = false;
};

}  // namespace ZV

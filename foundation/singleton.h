#pragma once
// ZV::Singleton<T>: base of every plain service object.
//
// The instance is created on first access with T's constructor without arguments and stored
// before T::Init runs, so Init (and anything it calls) that reaches Instance() gets the same
// object. DestroyInstance runs UnInit and forgets the instance; the next access makes a fresh one.
// Main thread only; no locks.
#include <memory>

namespace ZV {

template <class T>
class Singleton {
 public:
  virtual ~Singleton() = default;

  static T* Instance() { return SharedInstance().get(); }
  // The instance as a shared handle, for holders that may outlive a DestroyInstance (scripts).
  static const std::shared_ptr<T>& SharedInstance() {
    if (!s_instance) {
      s_instance.reset(new T());
      s_instance->Init();
    }
    return s_instance;
  }
  static T* GetInstance() { return Instance(); }
  static bool HasInstance() { return s_instance != nullptr; }

  static void DestroyInstance() {
    if (!s_instance) return;
    s_instance->UnInit();
    s_instance.reset();
  }

  virtual void Init() {}
  virtual void UnInit() {}

 protected:
  Singleton() = default;

 private:
  static inline std::shared_ptr<T> s_instance;
};

}  // namespace ZV

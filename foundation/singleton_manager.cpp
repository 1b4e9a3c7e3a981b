#include "foundation/singleton_manager.h"

namespace ZV {

vd::GameObject* SingletonManagerHost::SharedObject() {
  if (!s_sharedObject) {
    vd::GameObject* go = vd::GameObject::Create("SingletonManagers");
    go->transform()->SetPosition({9999, 9999, 9999});
    vd::DontDestroyOnLoad(go);
    s_sharedObject = go;
  }
  return s_sharedObject.get();
}

}  // namespace ZV

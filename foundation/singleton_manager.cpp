/*
 * Makes the shared service object on first use, and again if the stored reference has become
 * empty.
 */
#include "foundation/singleton_manager.h"

namespace ZV {

vd::SceneObject* SingletonManagerHost::SharedObject() {
  if (!s_sharedObject) {
    vd::SceneObject* go = vd::SceneObject::Create("SingletonManagers");
    go->transform()->SetPosition({9999, 9999, 9999});
    vd::KeepAcrossSceneLoads(go);
    s_sharedObject = go;
  }
  return s_sharedObject.get();
}

}  // namespace ZV

/*
 * Answers folder paths from the engine, with Java calls as the fallback for the persistent folder.
 * GetPersistentPath returns its static copy if filled, then tries the engine, then
 * InternalGetPersistentDataPath, which joins the external storage path with GetPackageName.
 */
#include "content/path_util.h"

#include "platform/android/bridge.h"
#include "platform/core/engine.h"

namespace ZV::Util {

namespace jni = vd::android;

std::string PathUtil::GetStreamingPath4WWW() { return vd::Application::streamingAssetsPath(); }
std::string PathUtil::GetStreamingPath4Bundle() { return vd::Application::streamingAssetsPath(); }

std::string PathUtil::GetPersistentPath() {
  if (persistentDataPath.empty()) {
    std::string path = vd::Application::persistentDataPath();
    // An empty result leaves the cache empty, so the next call tries both sources again.
    persistentDataPath = path.empty() ? InternalGetPersistentDataPath() : path;
  }
  return persistentDataPath;
}

std::string PathUtil::InternalGetPersistentDataPath() {
  try {
    auto dir = jni::AsObject(
        jni::CallStatic("android/os/Environment", "getExternalStorageDirectory", {}, "()Ljava/io/File;"));
    if (!dir) return {};
    auto text = jni::AsString(jni::Call(dir, "getAbsolutePath", {}, "java/io/File", "()Ljava/lang/String;"));
    if (!text) return {};
    // For example, storage "/sdcard" and package "com.example.app" give
    // "/sdcard/Android/data/com.example.app/files".
    return *text + "/Android/data/" + GetPackageName() + "/files";
  } catch (const std::exception&) {
    return {};
  }
}

std::string PathUtil::GetPackageName() {
  try {
    auto activity = jni::CurrentActivity();
    auto name = jni::AsString(
        jni::Call(activity, "getPackageName", {}, "android/content/ContextWrapper", "()Ljava/lang/String;"));
    return name.value_or("");
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace ZV::Util

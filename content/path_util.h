#pragma once
// The device's standard folders and the Android package name.
//
// Nothing here lets a failure reach its caller: a failed Java call gives the empty string.
#include <string>

namespace ZV::Util {

class PathUtil {
 public:
  static std::string GetStreamingPath4WWW();
  static std::string GetStreamingPath4Bundle();
  // The engine's persistent-data folder, else the app's folder on external storage; cached once
  // it is not empty.
  static std::string GetPersistentPath();
  // <external storage>/Android/data/<package>/files; "" when the storage has no path or a call fails.
  static std::string InternalGetPersistentDataPath();
  static std::string GetPackageName();

  // Tests only: forget the cached persistent path.
  static void ResetForTests() { persistentDataPath.clear(); }

 private:
  static inline std::string persistentDataPath;
};

}  // namespace ZV::Util

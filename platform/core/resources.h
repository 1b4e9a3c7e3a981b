#pragma once
// Built-in resources: text and data assets that ship with the client, in one folder
// (<content>/Resources). A resource is named by its path inside that folder without extension
// ("Configuration" for Resources/Configuration.json).
//
// Rules:
// - Load(path) finds the first file "<root>/<path>.<ext>" in a fixed order of known extensions
//   (.json .txt .bytes .asset .scene, then any other) and answers it as a TextAsset unless a loader
//   registered for its extension makes another asset type; none when there is no such file.
// - Paths are relative; a path that is absolute or has a ".." element answers none.
// - The same asset object is answered while it lives (a weak cache).
// - Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/object.h"

namespace vd {

class TextAsset : public Asset {
 public:
  TextAsset(std::string name, std::vector<uint8_t> bytes) : Asset(std::move(name)), bytes_(std::move(bytes)) {}
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::string text() const { return std::string(bytes_.begin(), bytes_.end()); }
  std::string TypeName() const override { return "vd.TextAsset"; }

 private:
  std::vector<uint8_t> bytes_;
};

class Resources {
 public:
  using Loader = std::function<std::shared_ptr<Asset>(const std::string& name, std::vector<uint8_t> bytes)>;

  static void SetRoot(std::string folder);
  static const std::string& Root();

  static std::shared_ptr<Asset> Load(std::string_view path);
  template <class T>
  static std::shared_ptr<T> Load(std::string_view path) {
    return std::dynamic_pointer_cast<T>(Load(path));
  }
  // Makes files with this extension (".asset") load as another asset type.
  static void RegisterLoader(std::string extension, Loader loader);
  // Forgets the cache (assets already handed out stay valid).
  static void UnloadAll();
};

}  // namespace vd

#pragma once
// Skeleton atlases: pages (pictures) and the named regions cut from them, read from the atlas text
// (docs/skeleton.md, "Atlas text").
//
// Rules:
// - Region x, y, width and height are pixels from the page picture's top-left corner. A region
//   turned by 90 degrees occupies height x width pixels of the page.
// - One texture-coordinate rule for file and run-time pages: s grows to the right, t grows from the
//   texture's bottom row; u, u2 are the region's left and right edges, v its top edge and v2 its
//   bottom edge (so v > v2).
// - The atlas text is outside input: ParseAtlasText checks every line, number and reference before it
//   builds anything, and on the first problem logs one line naming the asset and gives no atlas.
// - Pages and regions are shared objects; attachments keep the regions they draw.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/asset_types.h"

namespace vd::skel {

enum class PageFilter : uint8_t { Point, Bilinear };
enum class PageWrap : uint8_t { Clamp, Repeat };

struct AtlasPage {
  std::string name;
  std::string texturePath;  // the picture, as the resource manager names it
  int width = 0, height = 0;
  PageFilter minFilter = PageFilter::Bilinear, magFilter = PageFilter::Bilinear;
  PageWrap uWrap = PageWrap::Clamp, vWrap = PageWrap::Clamp;
  std::shared_ptr<void> rendererObject;  // what draws the page (a material), set by its owner
  std::shared_ptr<Texture2D> texture;    // the page picture, once loaded
  virtual ~AtlasPage() = default;
};

struct AtlasRegion {
  std::shared_ptr<AtlasPage> page;
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;
  float u = 0, v = 0, u2 = 0, v2 = 0;
  float offsetX = 0, offsetY = 0;
  int originalWidth = 0, originalHeight = 0;
  int index = -1;
  bool rotate = false;
  int degrees = 0;
  std::optional<std::array<int, 4>> splits, pads;
  virtual ~AtlasRegion() = default;
  // Sets u, v, u2, v2 from x, y, width, height, rotation and the page size.
  void ComputeUVs();
};

class Atlas {
 public:
  static constexpr std::size_t kMaxTextBytes = 4u << 20;
  static constexpr std::size_t kMaxPages = 64;
  static constexpr std::size_t kMaxRegions = 1u << 16;
  static constexpr int kMaxPageSize = 8192;

  const std::vector<std::shared_ptr<AtlasPage>>& Pages() const { return pages_; }
  const std::vector<std::shared_ptr<AtlasRegion>>& Regions() const { return regions_; }
  // The first region of that name, or nullptr.
  std::shared_ptr<AtlasRegion> FindRegion(std::string_view name) const;
  void AddPage(std::shared_ptr<AtlasPage> page) { pages_.push_back(std::move(page)); }
  void AddRegion(std::shared_ptr<AtlasRegion> region) { regions_.push_back(std::move(region)); }

 private:
  std::vector<std::shared_ptr<AtlasPage>> pages_;
  std::vector<std::shared_ptr<AtlasRegion>> regions_;
};

// The first problem of an atlas text, or nullopt when it is well formed.
std::optional<std::string> CheckAtlasText(std::string_view text);
// The atlas of a text; on a fault logs "[Skeleton] atlas <assetName>: <problem>" and answers nullptr.
std::shared_ptr<Atlas> ParseAtlasText(std::string_view text, std::string_view assetName);
// The text of an atlas (reads back as the same atlas).
std::string WriteAtlasText(const Atlas& atlas);

}  // namespace vd::skel

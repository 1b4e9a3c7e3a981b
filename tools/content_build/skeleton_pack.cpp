/*
 * Packs a folder of PNG pictures into square atlas pages and writes them with the atlas text and
 * two JSON asset files. Data moves through one function: pictures are loaded and sorted, given a
 * page and position, copied into page textures, and described as atlas regions. The resulting text
 * is read back and the skeleton description is parsed against it before the output folder is
 * touched. Each stage reports its error into the returned Report and ends the run there, so the
 * order of the stages matters.
 */
#include "tools/content_build/skeleton_pack.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "platform/assets/asset_types.h"
#include "platform/core/atomic_file.h"
#include "platform/skeleton/atlas.h"
#include "platform/skeleton/skeleton_data.h"

namespace vd::tool {

namespace fs = std::filesystem;

namespace {

// Binary mode keeps picture bytes and line endings as they are on disk. An empty file counts as
// read and gives an empty string; false means the file could not be opened.
bool ReadWhole(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

// Leaves one line in the report either way, so callers only have to stop when it returns false.
bool Write(const fs::path& path, std::string_view text, Report& rep) {
  std::string reason;
  if (!WriteFileAtomically(path.string(), {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, &reason)) {
    rep.Error(path.string() + ": " + reason);
    return false;
  }
  rep.lines.push_back("wrote " + path.filename().string());
  return true;
}

// A loaded picture with its place, which stays at page 0, corner 0,0 until the shelf loop sets it.
struct Picture {
  std::string name;
  std::shared_ptr<Texture2D> image;
  int page = 0, x = 0, y = 0;  // y from the page's top
};

}  // namespace

Report PackSkeleton(const std::string& imageDir, const std::string& descriptionPath, const std::string& outDir,
                    const std::string& name, const SkeletonPackOptions& options) {
  Report rep;
  // The name becomes the start of every output file name, so a separator in it would put files
  // outside outDir itself.
  if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." || name == "..") {
    rep.Error("the name is not a single file name: " + name);
    return rep;
  }
  if (options.pageSize <= 0 || options.pageSize > skel::Atlas::kMaxPageSize || options.padding < 0) {
    rep.Error("bad page size or padding");
    return rep;
  }
  std::vector<Picture> pictures;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(imageDir, ec)) {
    // Subfolders are not entered, and the extension is compared by case, so "a.PNG" is passed
    // over.
    if (!entry.is_regular_file() || entry.path().extension() != ".png") continue;
    std::string bytes;
    if (!ReadWhole(entry.path(), bytes)) {
      rep.Error(entry.path().string() + ": cannot be read");
      return rep;
    }
    Picture p;
    p.name = entry.path().stem().string();
    p.image = std::make_shared<Texture2D>(0, 0, p.name);
    if (!p.image->LoadImage({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})) {
      rep.Error(entry.path().string() + ": not a picture");
      return rep;
    }
    // The placement loop relies on this: a wider or taller picture would not fit even on a fresh
    // page.
    if (p.image->width() > options.pageSize || p.image->height() > options.pageSize) {
      rep.Error(entry.path().string() + ": larger than a page");
      return rep;
    }
    if (p.name.find_first_of(" \t") != std::string::npos) {
      rep.Error(entry.path().string() + ": a region name holds a space");
      return rep;
    }
    pictures.push_back(std::move(p));
  }
  // A folder that cannot be opened gives an iterator already at its end, so the loop runs zero
  // times and only this check tells it from an empty folder.
  if (ec) {
    rep.Error(imageDir + ": " + ec.message());
    return rep;
  }
  // With heights falling, the first picture of a shelf is its tallest. The name breaks ties,
  // because directory order is unspecified and would otherwise change the layout between runs.
  std::sort(pictures.begin(), pictures.end(), [](const Picture& a, const Picture& b) {
    if (a.image->height() != b.image->height()) return a.image->height() > b.image->height();
    return a.name < b.name;
  });
  // Shelves: left to right, a new shelf below when a row is full, a new page when the page is.
  int page = 0, x = 0, y = 0, shelf = 0;
  // With pages of 1024 and padding 2, pictures of 600x300, 500x200 and 400x100 go to (0,0),
  // (0,302) and (502,302): the second would end at 1102, so it opens a shelf at 300 + 2.
  for (auto& p : pictures) {
    const int w = p.image->width(), h = p.image->height();
    if (x > 0 && x + w > options.pageSize) x = 0, y += shelf + options.padding, shelf = 0;
    // Tested after the shelf step, which is what moves y down. A picture joining a begun shelf
    // always passes, being no taller than the first one there.
    if (y + h > options.pageSize) ++page, x = 0, y = 0, shelf = 0;
    p.page = page, p.x = x, p.y = y;
    x += w + options.padding;
    shelf = std::max(shelf, h);
  }
  const int pageCount = pictures.empty() ? 0 : page + 1;

  skel::Atlas atlas;
  std::vector<std::shared_ptr<Texture2D>> pages;
  for (int i = 0; i < pageCount; ++i) {
    auto pg = std::make_shared<skel::AtlasPage>();
    pg->name = name + "_" + std::to_string(i);
    pg->width = pg->height = options.pageSize;
    // Must match the file name built in the writing loop at the end.
    pg->texturePath = pg->name + ".png";
    atlas.AddPage(pg);
    pages.push_back(std::make_shared<Texture2D>(options.pageSize, options.pageSize, pg->name));
  }
  // On a page of 1024, a picture 200 high placed at y 302 fills destination rows 522 to 721, its
  // bottom row going to 522.
  for (const auto& p : pictures) {
    Texture2D& dst = *pages[static_cast<std::size_t>(p.page)];
    const int w = p.image->width(), h = p.image->height();
    // Rows are stored bottom first; the place is measured from the page's top.
    for (int row = 0; row < h; ++row)
      for (int col = 0; col < w; ++col)
        dst.SetPixel(p.x + col, options.pageSize - p.y - h + row, p.image->GetPixel(col, row));
    auto r = std::make_shared<skel::AtlasRegion>();
    r->page = atlas.Pages()[static_cast<std::size_t>(p.page)];
    r->name = p.name;
    // The original size equals the packed size because no borders are trimmed. ComputeUVs takes no
    // arguments, so the page and rectangle have to be set before it.
    r->x = p.x, r->y = p.y, r->width = r->originalWidth = w, r->height = r->originalHeight = h;
    r->ComputeUVs();
    atlas.AddRegion(r);
  }
  const std::string atlasText = skel::WriteAtlasText(atlas);

  std::string description;
  if (!ReadWhole(descriptionPath, description)) {
    rep.Error(descriptionPath + ": cannot be read");
    return rep;
  }
  if (auto problem = skel::CheckSkeletonDescription(description)) {
    rep.Error(descriptionPath + ": " + *problem);
    return rep;
  }
  // Parsing the text instead of using the atlas in memory tests exactly what is written out.
  auto checkAtlas = skel::ParseAtlasText(atlasText, name);
  if (!checkAtlas) {
    rep.Error("the atlas text does not read back");
    return rep;
  }
  // Only success matters here; the parsed skeleton is dropped. The scale is the one stored in the
  // data asset.
  if (!skel::ParseSkeletonDescription(description, descriptionPath, options.scale, {checkAtlas})) {
    rep.Error(descriptionPath + ": does not read against the packed pictures (see the line above)");
    return rep;
  }

  // First change on disk. A write that fails after this point leaves the files already written in
  // place.
  fs::create_directories(outDir, ec);
  const fs::path out(outDir);
  for (int i = 0; i < pageCount; ++i) {
    const auto png = pages[static_cast<std::size_t>(i)]->EncodeToPNG();
    if (!Write(out / (name + "_" + std::to_string(i) + ".png"), {reinterpret_cast<const char*>(png.data()), png.size()}, rep))
      return rep;
  }
  if (!Write(out / (name + ".atlas.txt"), atlasText, rep)) return rep;
  nlohmann::json atlasAsset = {{"className", "vd.FileAtlasAsset"},
                               {"fields", {{"atlasText", atlasText}, {"shader", "Skeleton/Flip"}}}};
  if (!Write(out / (name + "_atlas.asset"), atlasAsset.dump(1), rep)) return rep;
  // The atlas is referred to by the stem of the asset file written just before. An empty brace
  // list would not give an empty JSON array, hence the explicit one for the mixes.
  nlohmann::json dataAsset = {{"className", "vd.SkeletonDataAsset"},
                              {"fields",
                               {{"description", description},
                                {"atlases", {name + "_atlas"}},
                                {"scale", options.scale},
                                {"defaultMix", options.defaultMix},
                                {"mixes", nlohmann::json::array()}}}};
  if (!Write(out / (name + "_skeleton.asset"), dataAsset.dump(1), rep)) return rep;
  rep.lines.push_back("packed " + std::to_string(pictures.size()) + " pictures into " + std::to_string(pageCount) +
                      " pages");
  return rep;
}

}  // namespace vd::tool

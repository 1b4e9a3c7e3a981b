/*
 * Reads, checks and writes the line-based atlas text and turns pixel rectangles into texture
 * coordinates. One reader does both jobs: without an atlas it only checks, with one it also fills
 * it, so parsing runs it twice and builds only from text that has passed. Fields are views into
 * the caller's text, and a region line finds its page among the pages read before it. Writing puts
 * pages ahead of regions to keep that order.
 */
#include "platform/skeleton/atlas.h"

#include <charconv>
#include <map>

#include "platform/core/log.h"

namespace vd::skel {

// Flips y, because t grows upwards while y counts down from the top. On a 100 x 200 page, x 10, y
// 20, width 30 and height 40 give u 0.1, u2 0.4, v 0.9, v2 0.7. Without a page of positive size
// the old values stay.
void AtlasRegion::ComputeUVs() {
  if (!page || page->width <= 0 || page->height <= 0) return;
  const float pw = static_cast<float>(page->width), ph = static_cast<float>(page->height);
  // A turned region swaps its sides on the page: 30 x 40 covers 40 x 30 pixels there.
  const int packedW = rotate ? height : width;
  const int packedH = rotate ? width : height;
  u = static_cast<float>(x) / pw;
  u2 = static_cast<float>(x + packedW) / pw;
  v = static_cast<float>(page->height - y) / ph;
  v2 = static_cast<float>(page->height - y - packedH) / ph;
}

// Scans in the order of adding. The reader accepts repeated region names, so later ones are
// reached only through Regions().
std::shared_ptr<AtlasRegion> Atlas::FindRegion(std::string_view name) const {
  for (const auto& region : regions_)
    if (region->name == name) return region;
  return nullptr;
}

namespace {

// Spaces, tabs and carriage returns separate fields (a field never holds one).
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The tokens are views into `line`, not copies; Read relies on this to find where a texture path
// starts.
std::vector<std::string_view> Tokens(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// The whole token must be one number that fits an int: "12x", "+5" and "99999999999" all fail.
// `out` may have changed even then, as "12x" leaves 12 in it.
bool ReadInt(std::string_view token, int& out) {
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), out);
  return ec == std::errc() && end == token.data() + token.size();
}

// Reads the whole text; with `atlas` null only checks. Answers the first problem.
std::optional<std::string> Read(std::string_view text, Atlas* atlas) {
  if (text.size() > Atlas::kMaxTextBytes)
    return "the text is larger than " + std::to_string(Atlas::kMaxTextBytes) + " bytes";
  // Filled even when only checking, since region lines are matched against it. A page must
  // therefore stand above the regions that name it.
  std::map<std::string, std::shared_ptr<AtlasPage>, std::less<>> pages;
  std::size_t regionCount = 0;
  std::size_t pos = 0;
  int lineNo = 0;
  bool header = false;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    // The last line may lack a newline; `pos` then moves one past the end and the loop stops.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string at = "line " + std::to_string(lineNo) + ": ";
    auto tokens = Tokens(line);
    if (tokens.empty()) {
      if (end == text.size()) break;
      continue;
    }
    if (!header) {
      if (tokens.size() != 2 || tokens[0] != "vd-atlas") return at + "the header \"vd-atlas 1\" is missing";
      if (tokens[1] != "1") return at + "unknown atlas version " + std::string(tokens[1]);
      header = true;
      continue;
    }
    if (tokens[0] == "page") {
      // page <name> <width> <height> <filter> <wrap> <texture path>
      if (tokens.size() < 7) return at + "a page needs a name, size, filter, wrap and texture path";
      if (pages.size() >= Atlas::kMaxPages) return at + "more than " + std::to_string(Atlas::kMaxPages) + " pages";
      auto page = std::make_shared<AtlasPage>();
      page->name = std::string(tokens[1]);
      if (pages.count(page->name)) return at + "page " + page->name + " appears twice";
      if (!ReadInt(tokens[2], page->width) || !ReadInt(tokens[3], page->height) || page->width <= 0 ||
          page->height <= 0 || page->width > Atlas::kMaxPageSize || page->height > Atlas::kMaxPageSize)
        return at + "page " + page->name + " has a bad size";
      if (tokens[4] == "point") page->minFilter = page->magFilter = PageFilter::Point;
      else if (tokens[4] == "bilinear") page->minFilter = page->magFilter = PageFilter::Bilinear;
      else return at + "unknown filter " + std::string(tokens[4]);
      if (tokens[5] == "clamp") page->uWrap = page->vWrap = PageWrap::Clamp;
      else if (tokens[5] == "repeat") page->uWrap = page->vWrap = PageWrap::Repeat;
      else return at + "unknown wrap " + std::string(tokens[5]);
      // The texture path is the rest of the line (it may hold spaces).
      std::size_t from = static_cast<std::size_t>(tokens[6].data() - line.data());
      // Cut from the line rather than joined from tokens, so inner spacing survives: "page ui 64
      // 64 point clamp my art/ui.png" has eight tokens and gives "my art/ui.png".
      std::string_view path = line.substr(from);
      while (!path.empty() && IsBlank(path.back())) path.remove_suffix(1);
      page->texturePath = std::string(path);
      pages.emplace(page->name, page);
      if (atlas) atlas->AddPage(page);
      continue;
    }
    if (tokens[0] == "region") {
      // region <name> <page> <x> <y> <w> <h> <origW> <origH> <offX> <offY> <rotation> <index>
      //        [splits l r t b] [pads l r t b]
      if (tokens.size() < 13) return at + "a region needs 12 fields";
      // Counts this region before comparing, so exactly kMaxRegions regions still pass.
      if (++regionCount > Atlas::kMaxRegions) return at + "too many regions";
      auto region = std::make_shared<AtlasRegion>();
      region->name = std::string(tokens[1]);
      auto page = pages.find(tokens[2]);
      if (page == pages.end()) return at + "region " + region->name + " names unknown page " + std::string(tokens[2]);
      region->page = page->second;
      int n[10];
      for (int i = 0; i < 10; ++i)
        if (!ReadInt(tokens[3 + i], n[i])) return at + "region " + region->name + " has a bad number";
      region->x = n[0], region->y = n[1], region->width = n[2], region->height = n[3];
      region->originalWidth = n[4], region->originalHeight = n[5];
      region->offsetX = static_cast<float>(n[6]), region->offsetY = static_cast<float>(n[7]);
      if (n[8] != 0 && n[8] != 90) return at + "region " + region->name + " has rotation other than 0 or 90";
      region->rotate = n[8] == 90;
      region->degrees = n[8];
      region->index = n[9];
      // The size as it lies on the page, sides swapped when turned; the bounds check needs this
      // and not the upright size.
      const int pw = region->rotate ? region->height : region->width;
      const int ph = region->rotate ? region->width : region->height;
      const AtlasPage& p = *page->second;
      // Sizes are tested first and then subtracted from the page, because x + pw could overflow
      // for a huge x. A 16 pixel wide region on a 64 pixel page may start at x 48 at most.
      if (region->width <= 0 || region->height <= 0 || region->x < 0 || region->y < 0 ||
          region->x > p.width - pw || region->y > p.height - ph)
        return at + "region " + region->name + " lies outside its page";
      // The cut-out must fit inside the original picture: original width 20 and width 12 allow
      // offsets from 0 to 8.
      if (region->originalWidth < region->width || region->originalHeight < region->height || n[6] < 0 ||
          n[7] < 0 || n[6] > region->originalWidth - region->width || n[7] > region->originalHeight - region->height)
        return at + "region " + region->name + " has offsets outside its original size";
      if (region->index < -1) return at + "region " + region->name + " has a bad index";
      // Optional groups start after the twelve fixed fields. They may come in either order, each
      // at most once.
      std::size_t t = 13;
      while (t < tokens.size()) {
        bool isSplits = tokens[t] == "splits", isPads = tokens[t] == "pads";
        if (!isSplits && !isPads) return at + "unknown field " + std::string(tokens[t]);
        auto& slot = isSplits ? region->splits : region->pads;
        if (slot) return at + "region " + region->name + " gives " + std::string(tokens[t]) + " twice";
        // A group is its keyword and four numbers: with t at 13, 18 tokens are enough and 17 are
        // not.
        if (t + 5 > tokens.size()) return at + "region " + region->name + " needs four " + std::string(tokens[t]);
        std::array<int, 4> four{};
        for (int i = 0; i < 4; ++i)
          if (!ReadInt(tokens[t + 1 + i], four[i]) || four[i] < 0 || four[i] > Atlas::kMaxPageSize)
            return at + "region " + region->name + " has a bad number";
        slot = four;
        t += 5;
      }
      // Reached only after the region has passed every check; its page is already set, which
      // ComputeUVs needs.
      if (atlas) {
        region->ComputeUVs();
        atlas->AddRegion(region);
      }
      continue;
    }
    return at + "unknown record " + std::string(tokens[0]);
  }
  // Empty or blank text ends up here, as no line had any tokens.
  if (!header) return std::string("the header \"vd-atlas 1\" is missing");
  return std::nullopt;
}

}  // namespace

std::optional<std::string> CheckAtlasText(std::string_view text) { return Read(text, nullptr); }

std::shared_ptr<Atlas> ParseAtlasText(std::string_view text, std::string_view assetName) {
  // The first pass builds nothing, so a fault on the last line can't leave a half-filled atlas.
  // The second pass reads the same text, and its answer needs no look.
  if (auto problem = Read(text, nullptr)) {
    Log::Error("[Skeleton] atlas " + std::string(assetName) + ": " + *problem);
    return nullptr;
  }
  auto atlas = std::make_shared<Atlas>();
  Read(text, atlas.get());
  return atlas;
}

// The format has one filter word and one wrap word per page, so minFilter and uWrap stand for both
// members of their pairs, as the reader sets them. Offsets are cut to whole pixels.
std::string WriteAtlasText(const Atlas& atlas) {
  std::string out = "vd-atlas 1\n";
  for (const auto& page : atlas.Pages()) {
    out += "page " + page->name + " " + std::to_string(page->width) + " " + std::to_string(page->height) + " " +
           (page->minFilter == PageFilter::Point ? "point" : "bilinear") + " " +
           (page->uWrap == PageWrap::Repeat ? "repeat" : "clamp") + " " + page->texturePath + "\n";
  }
  for (const auto& r : atlas.Regions()) {
    out += "region " + r->name + " " + (r->page ? r->page->name : std::string()) + " " + std::to_string(r->x) +
           " " + std::to_string(r->y) + " " + std::to_string(r->width) + " " + std::to_string(r->height) + " " +
           std::to_string(r->originalWidth) + " " + std::to_string(r->originalHeight) + " " +
           std::to_string(static_cast<int>(r->offsetX)) + " " + std::to_string(static_cast<int>(r->offsetY)) +
           " " + std::to_string(r->rotate ? 90 : 0) + " " + std::to_string(r->index);
    auto four = [&](const char* key, const std::array<int, 4>& v) {
      out += std::string(" ") + key;
      for (int x : v) out += " " + std::to_string(x);
    };
    if (r->splits) four("splits", *r->splits);
    if (r->pads) four("pads", *r->pads);
    out += "\n";
  }
  return out;
}

}  // namespace vd::skel

/*
 * Turns a folder of source files and a JSON description into bundles, packed files and a manifest,
 * and can check or list the result. BuildContent runs a Builder once through fixed stages: read
 * the description, scan and assign the files, make sprite sheet data, resolve references, pack,
 * write. The stages share vectors of items and bundles that point at each other by index, so
 * entries are appended and never moved or removed. Problems gather in one Report, and writing
 * starts only if none was found. VerifyContent reads a finished folder back through the runtime's
 * own loaders, and ListFile prints one file chosen by its magic bytes.
 */
#include "tools/content_build/content_build.h"

#include "content/hash_util.h"
#include "platform/anim/asset_check.h"


#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "content/binary_io.h"
#include "content/bundle_manifest.h"
#include "content/encryption.h"
#include "content/sprite_name_hash.h"
#include "content/vfs.h"
#include "platform/assets/asset_bundle.h"
#include "platform/assets/bundle_format.h"
#include "platform/core/atomic_file.h"

namespace vd::tool {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ZV::Bundle::BundleData;
using ZV::Bundle::BundleLocation;
using ZV::Bundle::BundleManifest;

namespace {

// Has to be lower case itself, because FullPath lowers only the part that follows it.
constexpr std::string_view kRoot = "assets/zvresources/";
constexpr const char* kSpritesInfoClass = "ZV.ZVSpritesInfo";

// An empty file gives an empty vector, while a file that cannot be opened gives no value, so
// callers can tell the two apart.
std::optional<std::vector<uint8_t>> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The runtime's MD5, so that the tool and the checks of installed content agree by construction.
class Md5 {
 public:
  void Update(std::span<const uint8_t> b) { stream_.Update(b); }
  void Update(std::string_view s) { stream_.Update({reinterpret_cast<const uint8_t*>(s.data()), s.size()}); }
  std::string Hex() { return stream_.Finish(); }

 private:
  ZV::Util::Md5Stream stream_;
};

// Hashes one complete block of bytes; the Md5 class above is for contents that arrive in pieces.
std::string Md5Of(std::span<const uint8_t> b) { return ZV::Util::HashUtil::Get(b); }

// Gives the extension with its dot, in lower case: "UI/Icon.PNG" gives ".png". A dot that belongs
// to a folder does not count, so "v1.2/readme" gives an empty text.
std::string Extension(std::string_view rel) {
  auto slash = rel.rfind('/');
  auto dot = rel.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return AsciiLower(rel.substr(dot));
}

// Drops the folders and only the last extension, keeping the letter case: "ui/Icon.big.png" gives
// "Icon.big".
std::string Stem(std::string_view rel) {
  auto slash = rel.rfind('/');
  std::string_view file = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
  auto dot = file.rfind('.');
  return std::string(dot == std::string_view::npos ? file : file.substr(0, dot));
}

// Replaces the last extension, or appends one when the file name has none: "ui/icons.png" with
// ".asset" gives "ui/icons.asset".
std::string WithExtension(std::string_view rel, std::string_view ext) {
  auto slash = rel.rfind('/');
  auto dot = rel.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::string(rel) + std::string(ext);
  return std::string(rel.substr(0, dot)) + std::string(ext);
}

// Every lookup in byPath_ uses this form: "UI/Icon.PNG" becomes "assets/zvresources/ui/icon.png".
// Two sources that differ only in letter case therefore meet on one path, and AddItem reports
// them.
std::string FullPath(std::string_view rel) { return std::string(kRoot) + AsciiLower(rel); }

// Expects the form Extension returns, lower case with the dot. An unknown or missing extension is
// no error: the file goes in as Text.
AssetType TypeFor(const std::string& ext) {
  if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") return AssetType::Texture;
  if (ext == ".wav" || ext == ".mp3" || ext == ".ogg" || ext == ".flac") return AssetType::AudioClip;
  if (ext == ".mat") return AssetType::Material;
  if (ext == ".shader") return AssetType::Shader;
  if (ext == ".prefab") return AssetType::Template;
  if (ext == ".asset") return AssetType::Data;
  if (ext == ".scene") return AssetType::Scene;
  if (ext == ".spriteatlas") return AssetType::SpriteAtlas;
  return AssetType::Text;
}

// Accepts a whole number from 0 to 3 or an exact name, so 2 and "Download" mean the same. Anything
// else, such as 4, 1.5 or "download", gives no value, and the caller decides what that means.
std::optional<BundleLocation> ParseLocation(const json& j) {
  if (j.is_number_integer()) {
    auto v = j.get<int64_t>();
    if (v >= 0 && v <= 3) return static_cast<BundleLocation>(v);
    return std::nullopt;
  }
  if (!j.is_string()) return std::nullopt;
  static const std::map<std::string, BundleLocation> kNames = {{"Streaming", BundleLocation::Streaming},
                                                               {"Persistent", BundleLocation::Persistent},
                                                               {"Download", BundleLocation::Download},
                                                               {"Server", BundleLocation::Server}};
  auto it = kNames.find(j.get<std::string>());
  if (it == kNames.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> Strings(const json& j) {
  std::vector<std::string> out;
  if (j.is_string()) out.push_back(j.get<std::string>());
  if (j.is_array())
    for (const auto& e : j)
      if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

// An empty list matches nothing, so a bundle without "files" takes no sources and scrambling is
// off unless it is asked for.
bool MatchesAny(const std::vector<std::string>& globs, std::string_view path) {
  return std::any_of(globs.begin(), globs.end(), [&](const std::string& g) { return GlobMatch(g, path); });
}

// An object stored inside an asset, such as a sprite of a texture or a page of an atlas. It has a
// name but no asset path of its own.
struct Sub {
  AssetType type;
  std::string name;
  std::vector<uint8_t> payload;
};

// One asset on its way into a bundle. Its payload is moved out when the bundle is written, so it
// can be read only up to that point.
struct Item {
  std::string rel;   // source path, or the path it would have for made assets
  std::string path;  // full lower-case asset path
  AssetType type;
  std::string name;
  std::vector<uint8_t> payload;
  std::vector<Sub> subs;
  // Full paths of textures in other bundles. Refer fills it and leaves out textures of the same
  // bundle.
  std::vector<std::string> refs;
  // Index into bundles_; it must be set before AddItem, which files the item under that bundle.
  size_t bundle;
  int width = 0, height = 0;  // textures
};

// A described bundle. The declared names come from the description; direct adds the bundles that
// its assets turned out to refer into and is complete only after ResolveReferences. The items are
// indices into items_.
struct BundleSpec {
  std::string name;
  std::vector<std::string> globs;
  std::vector<std::string> declared;
  BundleLocation location;
  std::vector<size_t> items;
  std::set<std::string> direct;
};

// Writes a sprite's description with defaults for what is left out, such as a pivot in the centre.
// An atlas sprite names the page it lies on. A sheet sprite passes null, because it is stored
// inside its own texture.
json SpriteJson(const json& s, const std::string* pageName) {
  json out = json::object();
  out["rect"] = s.value("rect", json::array({0, 0, 0, 0}));
  out["pivot"] = s.value("pivot", json::array({0.5, 0.5}));
  out["border"] = s.value("border", json::array({0, 0, 0, 0}));
  out["pixelsPerUnit"] = s.value("pixelsPerUnit", 100.0);
  if (s.contains("vertices")) out["vertices"] = s["vertices"];
  if (s.contains("triangles")) out["triangles"] = s["triangles"];
  if (pageName) out["texture"] = *pageName;
  return out;
}

// A sprite description's rectangle lies inside a texture of w × h pixels.
bool RectInside(const json& s, int w, int h) {
  // A missing rectangle becomes null here and is refused. Touching the edge is allowed: in a
  // texture 128 wide, x 96 with width 32 ends at 128 and passes, while x 97 does not. A width or
  // height of 0 is refused too.
  const auto& r = s.value("rect", json());
  if (!r.is_array() || r.size() != 4) return false;
  for (const auto& v : r)
    if (!v.is_number()) return false;
  double x = r[0].get<double>(), y = r[1].get<double>(), rw = r[2].get<double>(), rh = r[3].get<double>();
  return x >= 0 && y >= 0 && rw > 0 && rh > 0 && x + rw <= w && y + rh <= h;
}

// Works for a single Run, since its vectors only grow and the payloads are moved out at the end.
// It keeps references to the report and the description, so both must outlive it.
class Builder {
 public:
  Builder(Report& rep, fs::path src, const json& desc, fs::path out) : rep_(rep), src_(std::move(src)), desc_(desc), out_(std::move(out)) {}

  // The order matters. Sheets need every texture to have its path, references need every item
  // including the data assets made for sheets, and packing comes before writing so that a packed
  // file that cannot be made stops the build while the output folder is untouched.
  void Run() {
    if (!ReadDescription()) return;
    ScanSources();
    if (!rep_.ok) return;
    AssignFiles();
    if (!rep_.ok) return;
    MakeSheets();
    // Runs even if a sheet was refused, so one build reports the sheet errors and the reference
    // errors together.
    ResolveReferences();
    if (!rep_.ok) return;
    auto packed = MakePacked();
    if (!rep_.ok) return;
    WriteAll(packed);
  }

 private:
  // Goes on after most errors so that one run lists all it can find; the result is false if any
  // was reported.
  bool ReadDescription() {
    if (!desc_.is_object()) {
      rep_.Error("the build description is not a JSON object");
      return false;
    }
    version_ = desc_.value("version", std::string());
    if (version_.empty()) rep_.Error("the build description has no \"version\" text");
    location_ = BundleLocation::Streaming;
    // This is the default for every bundle and packed file that gives no location of its own, so
    // it is read before them.
    if (desc_.contains("location")) {
      auto l = ParseLocation(desc_["location"]);
      if (!l)
        rep_.Error("\"location\" is not Streaming, Persistent, Download, Server or 0..3");
      else
        location_ = *l;
    }
    std::set<std::string> names;
    for (const auto& b : desc_.value("bundles", json::array())) {
      BundleSpec spec;
      spec.name = b.value("name", std::string());
      // The name is joined to the output folder as a file name, so it must not contain a path. The
      // ending keeps bundles apart from packed files, which may not use it.
      if (!BundleManifest::IsSafeName(spec.name) || !spec.name.ends_with(".bundle"))
        rep_.Error("bundle name \"" + spec.name + "\" is not a single safe file name ending in \".bundle\"");
      if (!names.insert(spec.name).second) rep_.Error("bundle \"" + spec.name + "\" is described twice");
      spec.globs = Strings(b.value("files", json::array()));
      spec.declared = Strings(b.value("dependencies", json::array()));
      spec.location = location_;
      if (b.contains("location")) {
        auto l = ParseLocation(b["location"]);
        if (!l)
          rep_.Error("bundle \"" + spec.name + "\": bad location");
        else
          spec.location = *l;
      }
      bundles_.push_back(std::move(spec));
    }
    // A second pass, because a bundle may depend on one described further down. Closure looks the
    // names up with at(), which throws on an unknown name, so none may get past this point.
    for (const auto& spec : bundles_)
      for (const auto& d : spec.declared)
        if (!names.contains(d)) rep_.Error("bundle \"" + spec.name + "\" depends on \"" + d + "\", which is not described");
    const auto& scramble = desc_.value("scramble", json::object());
    scrambleGlobs_ = Strings(scramble.value("files", json::array()));
    keepPlain_ = scramble.value("keepPlain", false);
    return rep_.ok;
  }

  // Collects paths relative to the source folder with '/' on every platform, which is the form the
  // globs are written for. The error-code overloads make a folder that cannot be read a reported
  // error and not an exception.
  void ScanSources() {
    std::error_code ec;
    if (!fs::is_directory(src_, ec)) {
      rep_.Error("source folder " + src_.string() + " does not exist");
      return;
    }
    for (auto it = fs::recursive_directory_iterator(src_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->is_regular_file(ec)) files_.push_back(fs::relative(it->path(), src_, ec).generic_string());
    if (ec) rep_.Error("cannot walk " + src_.string() + ": " + ec.message());
    // Directory order is not specified, so sorting is what makes item order, packed file order and
    // error order the same on every machine.
    std::sort(files_.begin(), files_.end());
  }

  // Gives the item the index items_.size() and enters it in byPath_ and in its bundle. Callers
  // count on that index being known before the call. A path may exist once over all bundles; a
  // second one is reported with both sources, nothing is added, and the result is false.
  bool AddItem(Item item) {
    auto [it, added] = byPath_.emplace(item.path, items_.size());
    if (!added) {
      const Item& other = items_[it->second];
      rep_.Error("asset path \"" + item.path + "\" comes from \"" + other.rel + "\" (" + bundles_[other.bundle].name + ") and \"" +
                 item.rel + "\" (" + bundles_[item.bundle].name + ")");
      return false;
    }
    bundles_[item.bundle].items.push_back(items_.size());
    items_.push_back(std::move(item));
    return true;
  }

  // The last argument of parse turns exceptions off, so bad text comes back as a discarded value
  // and is reported with the file's name. Arrays and plain values are refused as well.
  std::optional<json> ParseJson(const std::string& rel, const std::vector<uint8_t>& bytes) {
    auto j = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
      rep_.Error("\"" + rel + "\" is not a JSON object");
      return std::nullopt;
    }
    return j;
  }

  // Places each source in the one bundle whose globs match it. A file no bundle lists is left out
  // without a message, and one that several list is an error, since its path could belong to only
  // one of them.
  void AssignFiles() {
    for (const auto& rel : files_) {
      std::vector<size_t> hits;
      for (size_t b = 0; b < bundles_.size(); ++b)
        if (MatchesAny(bundles_[b].globs, rel)) hits.push_back(b);
      if (hits.empty()) continue;
      if (hits.size() > 1) {
        rep_.Error("\"" + rel + "\" is listed by bundles " + bundles_[hits[0]].name + " and " + bundles_[hits[1]].name);
        continue;
      }
      auto bytes = ReadFile(src_ / rel);
      if (!bytes) {
        rep_.Error("cannot read \"" + rel + "\"");
        continue;
      }
      Item item{rel, FullPath(rel), TypeFor(Extension(rel)), Stem(rel), std::move(*bytes), {}, {}, hits[0]};
      if (MatchesAny(scrambleGlobs_, rel)) {
        // The scrambled copy is stored under a companion path derived from the source's own, so a
        // source without an extension has none and is refused.
        auto companion = ZV::Util::EncryptedCompanionPath(rel);
        if (!companion) {
          rep_.Error("\"" + rel + "\" is to be scrambled but has no extension");
          continue;
        }
        // Works on a copy, because the plain payload is still needed when keepPlain is set.
        std::vector<uint8_t> scrambled = item.payload;
        ZV::Util::Encryption::ProcessBytes(scrambled);
        // Stored as Text and not passed to Prepare: the bytes are no longer in the format their
        // extension stands for, so a check by kind would refuse them.
        AddItem({*companion, FullPath(*companion), AssetType::Text, Stem(*companion), std::move(scrambled), {}, {}, hits[0]});
        // With keepPlain the source goes on as a second asset under its own path; without it, only
        // the companion is in the bundle.
        if (!keepPlain_) continue;
      }
      // Checked before it is added, so a refused source takes no index and no path.
      if (!Prepare(item)) continue;
      AddItem(std::move(item));
    }
  }

  // Checks a source by its kind and fills what the bundle needs beyond the file's bytes.
  bool Prepare(Item& item) {
    switch (item.type) {
      case AssetType::Texture: {
        std::string reason;
        // Decoded to prove that it can be and to learn its size, which RectInside needs later for
        // sheets. The payload stays the file's own bytes.
        auto img = DecodeImage(item.payload, &reason);
        if (!img) {
          rep_.Error("\"" + item.rel + "\" does not decode: " + reason);
          return false;
        }
        item.width = img->width;
        item.height = img->height;
        return true;
      }
      case AssetType::Material: {
        auto j = ParseJson(item.rel, item.payload);
        if (!j) return false;
        if (j->contains("textures") && (*j)["textures"].is_object())
          for (auto& [prop, value] : (*j)["textures"].items()) {
            // A slot that holds no text, such as null, is kept as it is and makes no reference.
            if (!value.is_string()) continue;
            // Rewritten in place, so the stored material names its textures by full path:
            // "UI/Stone.png" becomes "assets/zvresources/ui/stone.png".
            value = FullPath(value.get<std::string>());
            // Uses the index this material is about to get from AddItem. If AddItem then refuses
            // it, the index is wrong, but the error ends the run before the list is read. The
            // texture cannot be looked up yet, as it may come later in the file order.
            materialTextures_.push_back({items_.size(), value.get<std::string>()});
          }
        // Written again from the parsed form because the texture paths have changed; layout and
        // spacing of the source are lost.
        item.payload = Bytes(j->dump());
        return true;
      }
      case AssetType::SpriteAtlas: return PrepareAtlas(item);
      case AssetType::Data: {
        std::string reason;
        auto j = ParseJson(item.rel, item.payload);
        if (!j) return false;
        if (!j->contains("className") || !(*j)["className"].is_string()) {
          rep_.Error("data asset \"" + item.rel + "\" has no \"className\" text");
          return false;
        }
        // Hands over the class name and its fields, with an empty object if there are none; a
        // returned text is the reason for refusing. The payload itself is not changed.
        if (auto bad = vd::anim::CheckDataAsset((*j)["className"].get<std::string>(),
                                                j->value("fields", json::object()))) {
          rep_.Error("data asset \"" + item.rel + "\" is refused: " + *bad);
          return false;
        }
        return true;
      }
      // These kinds must be JSON objects, but nothing inside them is looked at.
      case AssetType::Shader:
      case AssetType::Template:
      case AssetType::Scene: return ParseJson(item.rel, item.payload).has_value();
      default: return true;
    }
  }

  // Turns an atlas description into sub-assets: each page's texture, followed by the sprites on
  // it. Pages are read straight from the source folder, so they need not be listed by any bundle.
  bool PrepareAtlas(Item& item) {
    auto j = ParseJson(item.rel, item.payload);
    if (!j) return false;
    // Declared outside the page loop, so a sprite name must be unique over the whole atlas and not
    // just on its page.
    std::set<std::string> names;
    for (const auto& page : j->value("pages", json::array())) {
      std::string texRel = page.value("texture", std::string());
      auto bytes = ReadFile(src_ / texRel);
      std::string reason;
      // When the file cannot be read there is nothing to decode, and the reason at the end of the
      // message stays empty.
      auto img = bytes ? DecodeImage(*bytes, &reason) : std::nullopt;
      if (!img) {
        rep_.Error("atlas \"" + item.rel + "\": page \"" + texRel + "\" cannot be read or decoded " + reason);
        return false;
      }
      // The page is stored under this name and its sprites carry it as their "texture", which is
      // how a sprite finds its page.
      std::string pageName = Stem(texRel);
      item.subs.push_back({AssetType::Texture, pageName, std::move(*bytes)});
      for (const auto& s : page.value("sprites", json::array())) {
        std::string name = s.value("name", std::string());
        if (name.empty() || !names.insert(name).second || !RectInside(s, img->width, img->height)) {
          rep_.Error("atlas \"" + item.rel + "\": sprite \"" + name + "\" is unnamed, named twice or outside its page");
          return false;
        }
        item.subs.push_back({AssetType::Sprite, name, Bytes(SpriteJson(s, &pageName).dump())});
      }
    }
    // All the content now sits in the sub-assets, so the atlas itself is stored as an empty
    // object.
    item.payload = Bytes("{}");
    return true;
  }

  // Checks that a path is a texture of some bundle and notes it on the referring item if it lies
  // in another bundle. A texture of the same bundle is checked but not noted, and a second use of
  // one texture adds nothing. Both what WriteAll stores and what becomes a dependency rest on this
  // list.
  void Refer(size_t from, const std::string& path, const std::string& what) {
    auto it = byPath_.find(path);
    if (it == byPath_.end() || items_[it->second].type != AssetType::Texture) {
      rep_.Error(what + " \"" + path + "\" is not a texture of any bundle");
      return;
    }
    const Item& target = items_[it->second];
    if (target.bundle != items_[from].bundle) {
      auto& refs = items_[from].refs;
      if (std::find(refs.begin(), refs.end(), path) == refs.end()) refs.push_back(path);
    }
  }

  // Adds each sheet's sprites to its texture and makes a data asset beside it that describes them,
  // so "ui/icons.png" gains "ui/icons.asset" in the same bundle. Base names are compared without
  // their folders, so "ui/icons.png" and "map/icons.png" cannot both be sheets.
  void MakeSheets() {
    std::map<std::string, std::string> baseNames;  // base name -> texture
    std::map<int32_t, std::string> baseKeys;
    for (const auto& sheet : desc_.value("sheets", json::array())) {
      std::string texRel = sheet.value("texture", std::string());
      auto it = byPath_.find(FullPath(texRel));
      if (it == byPath_.end() || items_[it->second].type != AssetType::Texture) {
        rep_.Error("sheet \"" + texRel + "\" is not a texture of any bundle");
        continue;
      }
      // Kept as an index and not as a reference, because AddItem at the end of the loop may move
      // items_ in memory.
      size_t texIndex = it->second;
      std::string base = Stem(texRel);
      if (auto [b, added] = baseNames.emplace(base, texRel); !added) {
        rep_.Error("sheets \"" + b->second + "\" and \"" + texRel + "\" have the same base name \"" + base + "\"");
        continue;
      }
      int32_t key = ZV::SpriteSheetKey(ZV::SpriteNameHash(base));
      // Different base names can still give the same key, so the keys are checked apart from the
      // names.
      if (auto [k, added] = baseKeys.emplace(key, texRel); !added) {
        rep_.Error("sheets \"" + k->second + "\" and \"" + texRel + "\" have base names of the same key");
        continue;
      }
      // Holds a sprite's three values together while sorting; they are split into parallel lists
      // afterwards.
      struct Row {
        int32_t hash;
        bool polygon;
        json trimming;
      };
      std::vector<Row> rows;
      std::map<int32_t, std::string> hashes;
      // A bad sprite does not end the loop, so all bad sprites of a sheet are reported, and then
      // the sheet gets no data asset.
      bool good = true;
      for (const auto& s : sheet.value("sprites", json::array())) {
        std::string name = s.value("name", std::string());
        Item& tex = items_[texIndex];
        int32_t h = ZV::SpriteNameHash(name);
        if (name.empty() || !RectInside(s, tex.width, tex.height)) {
          rep_.Error("sheet \"" + texRel + "\": sprite \"" + name + "\" is unnamed or lies outside the texture");
          good = false;
          continue;
        }
        // Sprites are listed by hash alone, so two names with one hash could not be told apart.
        // The same name given twice is caught here as well.
        if (auto [other, added] = hashes.emplace(h, name); !added) {
          rep_.Error("sheet \"" + texRel + "\": sprites \"" + other->second + "\" and \"" + name + "\" have the same name hash");
          good = false;
          continue;
        }
        // The null page means no "texture" entry, since the sprite is a sub-asset of the texture
        // it lies on.
        tex.subs.push_back({AssetType::Sprite, name, Bytes(SpriteJson(s, nullptr).dump())});
        // A sprite counts as a polygon if it brings triangles, unless the description says
        // otherwise; trimming defaults to four zeros.
        rows.push_back({h, s.value("polygon", s.contains("triangles")), s.value("trimming", json::array({0, 0, 0, 0}))});
      }
      if (!good) continue;
      // Puts the rows in ascending order of the signed hash, so hashes 10, -5, 3 are stored as -5,
      // 3, 10. Entry i of the three lists below belongs to the same sprite, so they must be filled
      // from the same sorted rows.
      std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.hash < b.hash; });
      json fields = {{"atlasHash", json::array()}, {"needPolygon", json::array()}, {"trimming", json::array()}};
      for (const auto& r : rows) {
        fields["atlasHash"].push_back(r.hash);
        fields["needPolygon"].push_back(r.polygon);
        fields["trimming"].push_back(r.trimming);
      }
      const auto& mask = sheet.value("mask", json::object());
      std::string maskTexture = mask.value("texture", std::string());
      fields["maskInfo"] = {{"maskTexture", maskTexture}, {"maskInUV2", mask.value("uv2", false)}};
      std::string infoRel = WithExtension(texRel, ".asset");
      json asset = {{"className", kSpritesInfoClass}, {"fields", fields}};
      size_t bundle = items_[texIndex].bundle;
      // Taken before AddItem, when it is the index the data asset will get, and used afterwards to
      // hang the mask reference on it.
      size_t infoIndex = items_.size();
      // Fails if a source already holds this path, for example a hand-made "ui/icons.asset";
      // AddItem has then reported both.
      if (!AddItem({infoRel, FullPath(infoRel), AssetType::Data, Stem(infoRel), Bytes(asset.dump()), {}, {}, bundle})) continue;
      if (!maskTexture.empty()) Refer(infoIndex, FullPath(maskTexture), "mask texture");
    }
  }

  // Runs when every item is in place, since a material may sort before the texture it uses. Each
  // bundle's direct dependencies are then the declared ones together with the bundles its assets
  // refer into.
  void ResolveReferences() {
    for (const auto& [item, path] : materialTextures_) Refer(item, path, "material texture");
    for (auto& b : bundles_) {
      for (const auto& d : b.declared) b.direct.insert(d);
      for (size_t i : b.items)
        for (const auto& ref : items_[i].refs) b.direct.insert(bundles_[items_[byPath_[ref]].bundle].name);
      // A bundle may have declared itself, and it must not be its own dependency.
      b.direct.erase(b.name);
    }
  }

  // The closure of a bundle's dependencies, in description order.
  std::vector<std::string> Closure(size_t b) {
    std::map<std::string, size_t> index;
    for (size_t i = 0; i < bundles_.size(); ++i) index[bundles_[i].name] = i;
    // Holds indices and not names, so that iterating it gives the order of the description.
    std::set<size_t> seen;
    std::vector<size_t> stack = {b};
    while (!stack.empty()) {
      size_t cur = stack.back();
      stack.pop_back();
      for (const auto& d : bundles_[cur].direct) {
        size_t di = index.at(d);
        // Marking a bundle when it is first met ends the walk even if bundles depend on each other
        // in a circle. With A needing B and B needing C and A, the result for A is B and C, and A
        // itself is left out.
        if (di != b && seen.insert(di).second) stack.push_back(di);
      }
    }
    std::vector<std::string> out;
    for (size_t i : seen) out.push_back(bundles_[i].name);
    return out;  // std::set iterates in index order, which is description order
  }

  struct Packed {
    std::string name;
    BundleLocation location;
    std::vector<uint8_t> image;
  };

  // Packs source files straight from the scanned list, independent of the bundles, so one file can
  // be in a bundle and in a packed file. Each packed file may have its own root, globs, scrambling
  // and location.
  std::vector<Packed> MakePacked() {
    std::vector<Packed> out;
    std::set<std::string> names;
    for (const auto& b : bundles_) names.insert(b.name);
    for (const auto& p : desc_.value("packed", json::array())) {
      std::string name = p.value("name", std::string());
      // The name must be new among bundles and packed files, since all of them are written to one
      // folder and recorded by name in one manifest.
      if (!BundleManifest::IsSafeName(name) || name.ends_with(".bundle") || !names.insert(name).second) {
        rep_.Error("packed file name \"" + name + "\" is not a single safe file name of its own");
        continue;
      }
      std::string root = p.value("root", std::string());
      while (!root.empty() && root.back() == '/') root.pop_back();
      // Without "files" everything under the root is packed.
      auto globs = Strings(p.value("files", json::array({"**"})));
      auto scramble = Strings(p.value("scramble", json::array()));
      std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
      for (const auto& rel : files_) {
        // The slash after the root keeps out folders that only begin alike: root "data" takes
        // "data/a.txt" but not "database/a.txt".
        if (!root.empty() && !rel.starts_with(root + "/")) continue;
        // The entry's name and both lists of globs are relative to the root, so "data/a.txt" is
        // matched and stored as "a.txt".
        std::string inner = root.empty() ? rel : rel.substr(root.size() + 1);
        if (!MatchesAny(globs, inner)) continue;
        auto bytes = ReadFile(src_ / rel);
        if (!bytes) {
          rep_.Error("cannot read \"" + rel + "\"");
          continue;
        }
        if (MatchesAny(scramble, inner)) {
          auto companion = ZV::Util::EncryptedCompanionPath(inner);
          if (!companion) {
            rep_.Error("\"" + rel + "\" is to be scrambled but has no extension");
            continue;
          }
          // Changed in place, unlike for bundles, because the bytes were read for this entry alone
          // and no plain copy is kept.
          ZV::Util::Encryption::ProcessBytes(*bytes);
          inner = *companion;
        }
        entries.emplace_back(inner, std::move(*bytes));
      }
      auto location = location_;
      if (p.contains("location"))
        if (auto l = ParseLocation(p["location"])) location = *l;
      out.push_back({name, location, PackVfs(entries)});
    }
    return out;
  }

  // Writes bundles, then packed files, and the manifest last, so that a new manifest only names
  // files that are already written. A failure returns at once and leaves the manifest in the
  // folder as it was.
  void WriteAll(const std::vector<Packed>& packed) {
    std::error_code ec;
    fs::create_directories(out_, ec);
    if (ec) {
      rep_.Error("cannot create " + out_.string() + ": " + ec.message());
      return;
    }
    BundleManifest manifest;
    manifest.BundleVersion = version_;
    for (size_t b = 0; b < bundles_.size(); ++b) {
      auto& spec = bundles_[b];
      std::vector<size_t> order = spec.items;
      // Ordered by full path, so a bundle's bytes and hash do not depend on when its items were
      // made; a sheet's data asset was added long after the sources.
      std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return items_[x].path < items_[y].path; });
      BundleWriter writer(spec.name);
      // Covers the paths, payloads and sub-assets, whereas the second hash in the record covers
      // the finished file. It describes the contents apart from how the bundle format lays them
      // out.
      Md5 contents;
      for (size_t i : order) {
        Item& it = items_[i];
        contents.Update(it.path);
        // The hash must read the payload before AddAsset takes it by move on the next line; the
        // same holds for the sub-assets below.
        contents.Update(it.payload);
        // The returned index ties the sub-assets and references that follow to this asset.
        size_t idx = writer.AddAsset(it.path, it.type, it.name, std::move(it.payload));
        for (auto& s : it.subs) {
          contents.Update(s.name);
          contents.Update(s.payload);
          writer.AddSubAsset(idx, s.type, s.name, std::move(s.payload));
        }
        for (const auto& r : it.refs) writer.AddReference(idx, r);
      }
      std::string reason;
      auto image = writer.Serialize(&reason);
      fs::path file = out_ / spec.name;
      // Covers both failures with one message: no image from the writer, or an image that could
      // not be written. The reason comes from whichever step failed.
      if (!image || !WriteFileAtomically(file.string(), *image, &reason)) {
        rep_.Error("cannot write " + file.string() + ": " + reason);
        return;
      }
      rep_.lines.push_back("wrote " + spec.name + " (" + std::to_string(order.size()) + " assets, " + std::to_string(image->size()) + " bytes)");
      // The record carries the full closure, not just the direct dependencies, which is the form
      // VerifyContent checks for.
      manifest.SetBundleData(std::make_shared<BundleData>(spec.name, spec.name, contents.Hex(), Md5Of(*image),
                                                          static_cast<int64_t>(image->size()), spec.location, Closure(b)));
    }
    for (const auto& p : packed) {
      std::string reason;
      fs::path file = out_ / p.name;
      if (!WriteFileAtomically(file.string(), p.image, &reason)) {
        rep_.Error("cannot write " + file.string() + ": " + reason);
        return;
      }
      rep_.lines.push_back("wrote " + p.name + " (" + std::to_string(p.image.size()) + " bytes)");
      // A packed file has no separate contents hash, so the MD5 of the file fills both fields. Its
      // list of dependencies is empty.
      std::string crc = Md5Of(p.image);
      manifest.SetBundleData(std::make_shared<BundleData>(p.name, p.name, crc, crc, static_cast<int64_t>(p.image.size()), p.location,
                                                          std::vector<std::string>{}));
    }
    fs::path file = out_ / std::string(ZV::Bundle::BundleConstants::BundleManifestFile);
    if (!BundleManifest::WriteToFile(manifest, file.string())) {
      rep_.Error("cannot write " + file.string());
      return;
    }
    rep_.lines.push_back("wrote " + std::string(ZV::Bundle::BundleConstants::BundleManifestFile) + " (version " + version_ + ", " +
                         std::to_string(manifest.bundleDataDict.size()) + " records)");
  }

  Report& rep_;
  fs::path src_;
  const json& desc_;
  fs::path out_;
  std::string version_;
  BundleLocation location_ = BundleLocation::Streaming;
  std::vector<BundleSpec> bundles_;
  // Matched against source paths as they are spelled, and used for bundles only; each packed file
  // brings its own list.
  std::vector<std::string> scrambleGlobs_;
  bool keepPlain_ = false;
  std::vector<std::string> files_;
  std::vector<Item> items_;
  // Full asset path to index in items_. An entry is made together with its item, so every index in
  // it is valid.
  std::unordered_map<std::string, size_t> byPath_;
  // Pairs of a material's item index and a full texture path, kept until all items exist.
  std::vector<std::pair<size_t, std::string>> materialTextures_;
};

}  // namespace

bool GlobMatch(std::string_view glob, std::string_view path) {
  // Globs of a build description are short, so plain recursion serves.
  if (glob.empty()) return path.empty();
  if (glob.starts_with("**")) {
    std::string_view rest = glob.substr(2);
    if (rest.starts_with("/") && GlobMatch(rest.substr(1), path)) return true;  // "**/" may match no folder
    // The end of the path is included, so that a closing "**" can take all of it or nothing.
    for (size_t i = 0; i <= path.size(); ++i)
      if (GlobMatch(rest, path.substr(i))) return true;
    return false;
  }
  if (glob[0] == '*') {
    for (size_t i = 0; i <= path.size(); ++i) {
      if (GlobMatch(glob.substr(1), path.substr(i))) return true;
      if (i < path.size() && path[i] == '/') break;
    }
    return false;
  }
  if (path.empty()) return false;
  // '?' takes any one character but a slash; every other character must be equal, letter case
  // included.
  if (glob[0] == '?' ? path[0] == '/' : glob[0] != path[0]) return false;
  return GlobMatch(glob.substr(1), path.substr(1));
}

// Writes the magic, the number of entries, a table of names and sizes, and then all contents
// without gaps. No offsets are stored: with sizes 5 and 7, the second entry starts 5 bytes into
// the contents. Both loops must therefore go through the entries in the same order. Count and
// sizes are written as 32-bit numbers.
std::vector<uint8_t> PackVfs(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries) {
  ZV::Util::BinaryWriter w;
  w.WriteBytes(std::span(reinterpret_cast<const uint8_t*>(ZV::Util::VFS::kMagic), 3));
  w.WriteInt32(static_cast<int32_t>(entries.size()));
  for (const auto& [name, bytes] : entries) {
    w.WriteString(name);
    w.WriteInt32(static_cast<int32_t>(bytes.size()));
  }
  for (const auto& [name, bytes] : entries) w.WriteBytes(bytes);
  return std::move(w.bytes());
}

// The builder lives only for this statement, so its references to the report and the description
// stay valid throughout. All problems it reports come back in the report.
Report BuildContent(const std::string& sourceDir, const nlohmann::json& description, const std::string& outDir) {
  Report rep;
  Builder(rep, sourceDir, description, outDir).Run();
  return rep;
}

// A description that cannot be read or is not JSON gives a report with that one error, and nothing
// is built.
Report BuildContentFromFile(const std::string& sourceDir, const std::string& descriptionPath, const std::string& outDir) {
  auto bytes = ReadFile(descriptionPath);
  if (!bytes) {
    Report rep;
    rep.Error("cannot read " + descriptionPath);
    return rep;
  }
  auto desc = json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (desc.is_discarded()) {
    Report rep;
    rep.Error(descriptionPath + " is not JSON");
    return rep;
  }
  return BuildContent(sourceDir, desc, outDir);
}

// Works in two passes. The first checks each file against its record and notes which bundle owns
// each asset path; the second loads the assets and follows their references, which needs the
// owners from all bundles. A problem is reported and the check goes on, so one run shows as many
// as it can.
Report VerifyContent(const std::string& dir) {
  Report rep;
  fs::path manifestPath = fs::path(dir) / std::string(ZV::Bundle::BundleConstants::BundleManifestFile);
  auto manifest = BundleManifest::CreateFromFile(manifestPath.string());
  if (!manifest) {
    rep.Error(manifestPath.string() + " is missing or not a valid manifest");
    return rep;
  }
  rep.lines.push_back("manifest version " + manifest->BundleVersion + ", " + std::to_string(manifest->bundleDataDict.size()) + " records");
  std::vector<std::shared_ptr<AssetBundle>> opened;
  std::unordered_map<std::string, std::string> owner;  // asset path -> bundle
  for (const auto& r : manifest->GetAllBundleData()) {
    fs::path file = fs::path(dir) / r->Name();
    auto bytes = ReadFile(file);
    if (!bytes) {
      rep.Error(r->Name() + ": file is missing");
      continue;
    }
    // A wrong size or hash does not end the check of this file, so a load error can be reported
    // beside it.
    if (static_cast<int64_t>(bytes->size()) != r->FileSize()) rep.Error(r->Name() + ": size differs from the record");
    std::string md5 = Md5Of(*bytes);
    if (AsciiLower(r->FileCRC()) != md5) rep.Error(r->Name() + ": MD5 differs from the record");
    for (const auto& d : r->Dependencies()) {
      auto dep = manifest->GetBundleData(d);
      if (!dep) {
        rep.Error(r->Name() + ": dependency " + d + " has no record");
        continue;
      }
      // One step is enough to prove a list closed. If A lists B, then B's dependency C must be in
      // A's list too, and C is then checked in its turn. The bundle's own name is excepted, since
      // bundles may depend on each other.
      for (const auto& dd : dep->Dependencies())
        if (dd != r->Name() && std::find(r->Dependencies().begin(), r->Dependencies().end(), dd) == r->Dependencies().end())
          rep.Error(r->Name() + ": dependencies are not closed (" + d + " needs " + dd + ")");
    }
    if (!r->IsAssetBundle()) {
      // Only a file that starts with the packed format's magic is parsed; any other plain file is
      // judged by size and hash alone.
      if (bytes->size() >= 3 && std::equal(bytes->begin(), bytes->begin() + 3, ZV::Util::VFS::kMagic)) {
        auto store = ZV::Util::VFS::Parse(file.string(), *bytes);
        if (!store)
          rep.Error(r->Name() + ": packed file does not read");
        else
          rep.lines.push_back("ok " + r->Name() + " (" + std::to_string(store->names.size()) + " entries)");
      } else {
        rep.lines.push_back("ok " + r->Name());
      }
      continue;
    }
    std::string reason;
    auto bundle = AssetBundle::LoadFromFile(file.string(), &reason);
    if (!bundle) {
      rep.Error(r->Name() + ": does not load: " + reason);
      continue;
    }
    // Kept open until the second pass is over, so all bundles are open together while assets are
    // loaded.
    opened.push_back(bundle);
    for (const auto& path : bundle->GetAllAssetNames())
      if (auto [it, added] = owner.emplace(path, r->Name()); !added)
        rep.Error("asset path " + path + " is in " + it->second + " and " + r->Name());
  }
  for (const auto& bundle : opened) {
    auto record = manifest->GetBundleData(bundle->bundleName());
    size_t loaded = 0;
    for (const auto& e : bundle->table().assets) {
      size_t got = bundle->LoadAssetWithSubAssets(e.path).size();
      // An asset must come back with all its sub-assets: a texture with 3 sprites has to give 4
      // objects.
      if (got != 1 + e.subAssets.size()) rep.Error(bundle->bundleName() + ": asset " + e.path + " does not load whole");
      loaded += got;
      // A reference is expected to lead into another bundle, one named among the dependencies.
      // This fits the build, where Refer leaves out references within a bundle.
      for (const auto& ref : e.references) {
        auto it = owner.find(ref);
        if (it == owner.end())
          rep.Error(bundle->bundleName() + ": " + e.path + " refers to " + ref + ", which no bundle holds");
        else if (record && std::find(record->Dependencies().begin(), record->Dependencies().end(), it->second) == record->Dependencies().end())
          rep.Error(bundle->bundleName() + ": " + e.path + " refers into " + it->second + ", which is not a dependency");
      }
    }
    rep.lines.push_back("ok " + bundle->bundleName() + " (" + std::to_string(loaded) + " objects)");
  }
  for (const auto& bundle : opened) bundle->Unload(true);
  return rep;
}

// Tells the format from the first bytes and not from the file name. It prints what the file says
// about itself and, unlike VerifyContent, compares it with nothing else.
Report ListFile(const std::string& path) {
  Report rep;
  auto bytes = ReadFile(path);
  if (!bytes) {
    rep.Error("cannot read " + path);
    return rep;
  }
  auto starts = [&](std::string_view magic) {
    // The length is tested first, so a file shorter than the magic is not read past its end.
    return bytes->size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes->begin());
  };
  // Indexed by the numeric value of the location, so the order has to follow the enum.
  static const char* kLocations[] = {"Streaming", "Persistent", "Download", "Server"};
  if (starts(BundleManifest::MagicHeaders)) {
    auto m = BundleManifest::CreateFromMemory(*bytes);
    if (!m) {
      rep.Error(path + " is not a valid manifest");
      return rep;
    }
    rep.lines.push_back("manifest version " + m->BundleVersion);
    for (const auto& r : m->GetAllBundleData()) {
      std::string deps;
      for (const auto& d : r->Dependencies()) deps += (deps.empty() ? "" : ",") + d;
      rep.lines.push_back(r->Name() + " size=" + std::to_string(r->FileSize()) + " md5=" + std::string(r->FileCRC()) + " assets=" + std::string(r->AssetsCRC()) +
                          " location=" + kLocations[static_cast<int>(r->Location())] + " download=" + r->NameForDownload() +
                          " deps=[" + deps + "]");
    }
  } else if (starts(std::string_view(kBundleMagic, 4))) {
    std::string reason;
    auto t = ParseBundleImage(*bytes, &reason);
    if (!t) {
      rep.Error(path + " is not a valid bundle: " + reason);
      return rep;
    }
    // After this line each asset gets a line of its own, with "+" for the sub-assets and "->" for
    // the references below it.
    rep.lines.push_back("bundle " + t->bundleName + ", " + std::to_string(t->assets.size()) + " assets");
    for (const auto& e : t->assets) {
      rep.lines.push_back(e.path + " " + AssetTypeName(e.type) + " name=" + e.name + " bytes=" + std::to_string(e.size));
      for (const auto& s : e.subAssets) rep.lines.push_back("  + " + std::string(AssetTypeName(s.type)) + " " + s.name);
      for (const auto& r : e.references) rep.lines.push_back("  -> " + r);
    }
  } else if (starts(std::string_view(ZV::Util::VFS::kMagic, 3))) {
    auto store = ZV::Util::VFS::Parse(path, *bytes);
    if (!store) {
      rep.Error(path + " is not a valid packed file");
      return rep;
    }
    rep.lines.push_back("packed file, " + std::to_string(store->names.size()) + " entries");
    // Names and sizes are parallel lists, so one index serves both.
    for (size_t i = 0; i < store->names.size(); ++i) rep.lines.push_back(store->names[i] + " " + std::to_string(store->sizes[i]));
  } else {
    rep.Error(path + " is not a manifest, bundle or packed file");
  }
  return rep;
}

}  // namespace vd::tool

#pragma once
// The content build: bundles, "BundleManifest.dat", scrambled companions, packed files and the
// sprite-sheet information assets, made from a source folder that mirrors "Assets/ZVResources/"
// and a build description. The command-line tool (tools/vdcontent.cpp) and the tests call these.
//
// Build description (JSON):
//   {
//     "version": "1.0.0001",               content version text (text order must be age order)
//     "location": "Streaming",             default Location of the records (name or 0..3)
//     "bundles": [{"name": "ui.bundle", "files": ["UI/**"], "dependencies": [], "location": ...}],
//     "scramble": {"files": ["Lua/**.txt"], "keepPlain": false},
//     "packed": [{"name": "tables.vfs", "root": "Tables", "files": ["**"], "scramble": ["*.csv"]}],
//     "sheets": [{"texture": "UI/Common/icons.png",
//                 "sprites": [{"name": "ok", "rect": [x, y, w, h], "pivot": [0.5, 0.5],
//                              "border": [l, b, r, t], "polygon": false, "trimming": [a, b, c, d],
//                              "vertices": [x, y, ...], "triangles": [...]}],
//                 "mask": {"texture": "UI/Common/icons_mask.png", "uv2": false}}]
//   }
// Globs are matched against source paths relative to the source folder, with "/" separators:
// "*" and "?" stay inside one folder level, "**" crosses levels. A file goes into the first and
// only bundle whose globs match it.
//
// What becomes what, by extension: .png .jpg .jpeg textures; .wav .mp3 .ogg .flac audio clips; .mat
// materials, .shader shaders, .prefab templates, .asset data assets, .scene scenes,
// .spriteatlas sprite atlases (JSON sources, see asset_bundle.h for their forms; material texture
// properties and atlas pages name resource paths); anything else text or bytes.
//
// Refused (the build writes nothing then): a bundle name that is not a single safe file name ending
// in ".bundle"; an asset path in two bundles (two globs, or two spellings of one lower-case path);
// two sheets with the same base name or base-name key; a sheet, mask or material texture that no
// bundle holds; sprites outside their texture or of one name hash; images that do not decode; JSON
// sources that do not parse; a packed-file name that is not a single safe file name.
//
// Output folder: every bundle and packed file under its manifest name, and "BundleManifest.dat"
// (written last, through a temporary file and a rename). Every record's dependencies are the
// transitive closure of the bundles its assets refer to and its declared dependencies.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vd::tool {

struct Report {
  bool ok = true;
  std::vector<std::string> lines;  // "error: ..." lines, and what was written or checked
  void Error(std::string text) {
    ok = false;
    lines.push_back("error: " + std::move(text));
  }
};

Report BuildContent(const std::string& sourceDir, const nlohmann::json& description, const std::string& outDir);
Report BuildContentFromFile(const std::string& sourceDir, const std::string& descriptionPath, const std::string& outDir);
// Checks the manifest of a folder and every file it lists (size, MD5, bundles load with every
// asset, dependencies closed, no asset path in two bundles, packed files read).
Report VerifyContent(const std::string& dir);
// A readable listing of a manifest, bundle or packed file.
Report ListFile(const std::string& path);

// A packed file image of the entries, in order.
std::vector<uint8_t> PackVfs(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries);
// Whether a source path matches a glob ("*", "?" within one level, "**" across levels).
bool GlobMatch(std::string_view glob, std::string_view path);

}  // namespace vd::tool

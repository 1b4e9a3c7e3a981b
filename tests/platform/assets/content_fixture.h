/*
 * Gives a test its own folder and fills it with a source tree whose contents are known exactly.
 * MakeContent writes the tree and returns its paths with the matching description; a test may
 * alter either before Build hands them to the content tool. Names, sizes and list positions set
 * here are quoted in the tests' expectations, so a change here has to be carried over to them. Png
 * and Wav make their bytes in memory, so the tests need no stored image or sound files.
 */
#pragma once
// Helpers for tests that make content: scratch folders, files, small images, and a source tree
// with its build description built by the content tool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/assets/asset_types.h"
#include "tools/content_build/content_build.h"

namespace fixture {

namespace fs = std::filesystem;

// A fresh, empty folder under the build tree for one test; removed when the test program ends.
inline std::string ScratchDir(const std::string& name) {
  // Destroyed at program exit because the one instance is a function-local static. The error_code
  // overload of remove_all keeps a failed removal from throwing out of the destructor.
  struct Cleanup {
    std::vector<fs::path> made;
    ~Cleanup() {
      std::error_code ec;
      for (const auto& p : made) fs::remove_all(p, ec);
    }
  };
  static Cleanup cleanup;
  // The process id keeps test programs that run at the same time out of each other's folders.
  fs::path p = fs::path(VD_BINARY_DIR) / "test_scratch" / (name + "_" + std::to_string(::getpid()));
  // A second call with the same name in one process gets the same path, so whatever the first call
  // left there has to go. The path is then listed twice in made, which does no harm: removing a
  // missing folder is not an error.
  fs::remove_all(p);
  fs::create_directories(p);
  cleanup.made.push_back(p);
  return p.string();
}

// Creates missing parent folders and replaces an existing file, so a test can use it both to add
// files and to overwrite them.
inline void WriteFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
inline void WriteText(const fs::path& p, const std::string& text) { WriteFile(p, std::vector<uint8_t>(text.begin(), text.end())); }

// A file that can't be opened gives an empty vector, not an error.
inline std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A PNG of w × h pixels whose colour encodes the position (r = x, g = y, b = 7, a = 255).
inline std::vector<uint8_t> Png(int w, int h) {
  vd::Texture2D t(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) t.SetPixel(x, y, vd::Color32{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7, 255});
  return t.EncodeToPNG();
}

// A multi-bundle source tree: ui.bundle (sheet with sprites, material using a texture of
// common.bundle, template, scene, atlas), common.bundle (textures, data asset, audio, shader,
// scrambled script), base.bundle (text that common depends on), and a packed file.
struct Content {
  // MakeContent sets out but does not create the folder.
  std::string src, out;
  nlohmann::json description;
};

// Makes a silent mono PCM file with 16-bit samples at 8000 Hz, so each sample takes 2 bytes. With
// 8000 samples the data is 16000 bytes, one second, and the RIFF size is 36 + 16000 = 16036: the
// bytes after that field.
inline std::vector<uint8_t> Wav(int samples) {
  std::vector<uint8_t> b;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  u32(36 + samples * 2);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(1);
  u16(1);
  u32(8000);
  u32(16000);
  u16(2);
  u16(16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  u32(samples * 2);
  b.resize(b.size() + samples * 2, 0);
  return b;
}

inline Content MakeContent(const std::string& name) {
  Content c;
  std::string root = ScratchDir(name);
  c.src = root + "/src";
  c.out = root + "/out";
  fs::path s = c.src;
  WriteFile(s / "UI/Common/icons.png", Png(64, 32));
  WriteFile(s / "UI/Common/icons_mask.png", Png(8, 8));
  WriteText(s / "UI/Common/button.mat",
            R"({"shader":"UI/Default","keywords":["MASK"],"floats":{"_Alpha":0.5},"colors":{"_Color":[1,0,0,1]},)"
            R"("textures":{"_MainTex":"Common/Textures/bg.png"}})");
  WriteText(s / "UI/Panel.prefab",
            R"({"name":"Panel","children":[{"name":"Title","position":[1,2,3]}]})");
  WriteText(s / "UI/BundleStart.scene", R"({"name":"BundleStart","objects":[{"name":"FromBundle"}]})");
  WriteFile(s / "UI/Atlas/page0.png", Png(16, 16));
  WriteText(s / "UI/Atlas/items.spriteatlas",
            R"({"pages":[{"texture":"UI/Atlas/page0.png","sprites":[{"name":"gem","rect":[0,0,8,8]},{"name":"coin","rect":[8,8,8,8]}]}]})");
  WriteFile(s / "Common/Textures/bg.png", Png(4, 4));
  WriteText(s / "Common/Tuning.asset", R"({"className":"Test.Tuning","fields":{"speed":3,"label":"fast"}})");
  WriteFile(s / "Common/Audio/click.wav", Wav(8000));
  WriteText(s / "Common/Shaders/glow.shader", R"({"name":"Custom/Glow"})");
  WriteText(s / "Lua/main.txt", "return 'main'");
  WriteText(s / "Lua/util.txt", "return 'util'");
  WriteText(s / "Base/readme.txt", "base text");
  WriteText(s / "Tables/items.csv", "id,name\n1,sword\n");
  WriteText(s / "Tables/notes.txt", "notes");
  // nlohmann::json makes an object of a braced list whose items are all pairs starting with a
  // string, and an array of other lists, so the brace depth matters. ui.bundle declares no
  // dependencies, which leaves the tool to find common.bundle through button.mat. The two sprites
  // split the 64 × 32 sheet into halves: btn_ok covers x from 0 to 32, btn_cancel from 32 to 64.
  c.description = {
      {"version", "1.0.0002"},
      {"bundles",
       {{{"name", "ui.bundle"}, {"files", {"UI/**"}}},
        {{"name", "common.bundle"}, {"files", {"Common/**", "Lua/*.txt"}}, {"dependencies", {"base.bundle"}}, {"location", "Persistent"}},
        {{"name", "base.bundle"}, {"files", {"Base/*"}}}}},
      {"scramble", {{"files", {"Lua/main.txt"}}}},
      {"packed", {{{"name", "tables.vfs"}, {"root", "Tables"}, {"files", {"*"}}, {"scramble", {"*.csv"}}}}},
      {"sheets",
       {{{"texture", "UI/Common/icons.png"},
         {"sprites",
          {{{"name", "btn_ok"}, {"rect", {0, 0, 32, 32}}, {"border", {1, 2, 3, 4}}, {"trimming", {1, 1, 30, 30}}},
           {{"name", "btn_cancel"}, {"rect", {32, 0, 32, 32}}, {"pivot", {0, 1}}, {"vertices", {0, 0, 32, 0, 0, 32}},
            {"triangles", {0, 1, 2}}}}},
         {"mask", {{"texture", "UI/Common/icons_mask.png"}, {"uv2", true}}}}}},
  };
  return c;
}

inline vd::tool::Report Build(const Content& c) { return vd::tool::BuildContent(c.src, c.description, c.out); }

// Puts a newline after each line, the last included, so tests can search the whole report as one
// string.
inline std::string Joined(const vd::tool::Report& r) {
  std::string s;
  for (const auto& l : r.lines) s += l + "\n";
  return s;
}

}  // namespace fixture

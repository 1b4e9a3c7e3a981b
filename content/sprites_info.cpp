/*
 * Turns sprite-sheet assets into a searchable index. ReadFields sorts a sheet's rows by hash so
 * that Find can use a binary search, and LoadAllSpritesInfos files the sheets under keys made from
 * their asset names. Lookups by texture or sprite name pass through EnsureLoaded, which builds the
 * index or replaces one made for another asset map generation. The index and its generation are
 * static state shared by these lookups and are set together at the end of a build.
 */
#include "content/sprites_info.h"

#include <algorithm>
#include <limits>

#include "content/bundle_manager.h"
#include "content/resource_manager.h"
#include "content/sprite_name_hash.h"
#include "platform/assets/bundle_format.h"
#include "platform/core/fields.h"

namespace ZV {

namespace {

using InfoDict = DataStructure::SimpleDict<std::shared_ptr<ZVSpritesInfo>>;

// The asset map generation the index was built from (0: never built).
uint64_t s_builtGeneration = 0;

constexpr std::string_view kRootFolder = "assets/zvresources";

// "assets/zvresources/ui/common.asset" -> "ui/common.png".
std::string SheetNameOf(std::string_view assetPath) {
  std::string_view rest = assetPath;
  // The + 1 also removes the slash after the folder; min keeps the cut inside a path that is the
  // folder name alone.
  if (vd::AsciiLower(rest.substr(0, kRootFolder.size())) == kRootFolder) rest.remove_prefix(std::min(rest.size(), kRootFolder.size() + 1));
  std::string out(rest);
  size_t slash = out.rfind('/');
  size_t dot = out.rfind('.');
  // Only a dot after the last slash starts an extension: "ui.v2/common" keeps its dot and becomes
  // "ui.v2/common.png".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) out.resize(dot);
  return out + ".png";
}

}  // namespace

void ZVSpritesInfo::RegisterType() {
  if (!vd::DataAssetTypes::Has(kClassName)) vd::DataAssetTypes::Register<ZVSpritesInfo>(kClassName);
}

void ZVSpritesInfo::ReadFields(const vd::FieldReader& fields) {
  // Outside input: rows are read in parallel, a hash that is not a 32-bit integer drops its row,
  // and a missing flag or trimming reads as none, so the three arrays always stay parallel.
  struct Row {
    int32_t hash;
    bool polygon;
    vd::Vector4 trim;
  };
  std::vector<Row> rows;
  const auto& hashes = fields.Raw("atlasHash");
  const auto& polygons = fields.Raw("needPolygon");
  const auto& trims = fields.Raw("trimming");
  if (hashes.is_array()) {
    rows.reserve(hashes.size());
    for (size_t i = 0; i < hashes.size(); ++i) {
      const auto& h = hashes[i];
      if (!h.is_number_integer()) continue;
      int64_t v = h.get<int64_t>();
      // Checked in 64 bits before the cast, since narrowing first would turn 4294967297 into a
      // valid-looking 1.
      if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) continue;
      Row row{static_cast<int32_t>(v), false, {}};
      // i counts source entries, not kept rows, so a dropped hash does not shift the data of those
      // after it: when entry 1 is dropped, entry 2 still takes flag 2 and trimming 2.
      if (polygons.is_array() && i < polygons.size() && polygons[i].is_boolean()) row.polygon = polygons[i].get<bool>();
      if (trims.is_array() && i < trims.size() && trims[i].is_array() && trims[i].size() == 4) {
        const auto& t = trims[i];
        if (t[0].is_number() && t[1].is_number() && t[2].is_number() && t[3].is_number())
          row.trim = {t[0].get<float>(), t[1].get<float>(), t[2].get<float>(), t[3].get<float>()};
      }
      rows.push_back(row);
    }
  }
  // Find needs ascending hashes. The sort is stable, so among equal hashes the row that came first
  // in the data stays first, and that is the one Find returns.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.hash < b.hash; });
  atlasHash.clear();
  needPolygon.clear();
  trimming.clear();
  for (const auto& r : rows) {
    atlasHash.push_back(r.hash);
    needPolygon.push_back(r.polygon);
    trimming.push_back(r.trim);
  }
  // Without a maskInfo object the mask keeps the values it already had.
  const auto& mask = fields.Raw("maskInfo");
  if (mask.is_object()) {
    vd::FieldReader m(mask);
    maskInfo.maskTexture = m.String("maskTexture");
    maskInfo.maskInUV2 = m.Bool("maskInUV2");
  }
}

int ZVSpritesInfo::Find(int32_t hash) const {
  // lower_bound stops at the first hash not below the wanted one, so equality must still be
  // checked: in {-7, 3, 9}, 3 gives 1, while 4 stops at 9 and gives -1.
  auto it = std::lower_bound(atlasHash.begin(), atlasHash.end(), hash);
  return it != atlasHash.end() && *it == hash ? static_cast<int>(it - atlasHash.begin()) : -1;
}

void ZVSpritesInfo::GetSpriteInfo(std::string_view spriteName, vd::Vector4& trim, bool& polygon) const {
  // Reset first, so the early returns below leave the caller with defaults and not with values
  // from an earlier call.
  trim = {};
  polygon = false;
  if (spriteName.empty()) return;
  int at = Find(SpriteNameHash(spriteName));
  if (at < 0) return;
  trim = trimming[static_cast<size_t>(at)];
  polygon = needPolygon[static_cast<size_t>(at)];
}

bool ZVSpritesInfo::Contains(int32_t spriteNameHash) const { return Find(spriteNameHash) >= 0; }

std::unique_ptr<InfoDict>& ZVSpritesInfo::spritesInfos() {
  // Never destroyed: the assets it holds must not outlive the engine at exit.
  static auto* s_infos = new std::unique_ptr<InfoDict>();
  return *s_infos;
}

void ZVSpritesInfo::LoadAllSpritesInfos() {
  ResourceManager* manager = ResourceManager::Instance();
  if (!manager || !manager->IsReady()) return;
  std::vector<std::shared_ptr<ZVSpritesInfo>> infos;
  std::vector<std::string> paths;
  manager->LoadAllInFolder<ZVSpritesInfo>("", ".asset", false, infos, &paths);
  // Built aside and moved in when complete, so the old index stays in place while the new one is
  // filled.
  auto dict = std::make_unique<InfoDict>(static_cast<int32_t>(infos.size()));
  for (size_t i = 0; i < infos.size(); ++i) {
    auto& info = infos[i];
    info->sheetName = SheetNameOf(paths[i]);
    dict->Add(SpriteSheetKey(SpriteNameHash(info->name())), info);
  }
  // GuessSheetname walks the index by position, so this order decides which sheet wins when
  // several hold the same sprite.
  dict->Sort();
  spritesInfos() = std::move(dict);
  s_builtGeneration = BundleManager::Instance()->AssetMapGeneration();
}

bool ZVSpritesInfo::EnsureLoaded() {
  ResourceManager* manager = ResourceManager::Instance();
  if (!manager || !manager->IsReady()) return false;
  if (!spritesInfos() || s_builtGeneration != BundleManager::Instance()->AssetMapGeneration()) LoadAllSpritesInfos();
  return spritesInfos() != nullptr;
}

std::shared_ptr<ZVSpritesInfo> ZVSpritesInfo::GetSpritesInfo(std::string_view textureName) {
  if (!EnsureLoaded()) return nullptr;
  std::shared_ptr<ZVSpritesInfo> info;
  // The match is by key alone: the texture's name must hash to the same key as the asset's name,
  // and the names themselves are not compared.
  spritesInfos()->TryGetValue(SpriteSheetKey(SpriteNameHash(textureName)), info);
  return info;
}

std::optional<std::string> ZVSpritesInfo::GuessSheetname(std::string_view spriteName) {
  if (!EnsureLoaded() || spriteName.empty()) return std::nullopt;
  // Hashed once here, so a sheet costs one binary search in the loop and no further hashing.
  int32_t hash = SpriteNameHash(spriteName);
  const auto& dict = *spritesInfos();
  for (int32_t i = 0; i < dict.Count(); ++i) {
    const auto& info = dict.Get(i);
    // The index shares ownership of its assets, so a destroyed one can still have an entry; it is
    // passed over.
    if (info && !info->IsDestroyed() && info->Contains(hash)) return info->sheetName;
  }
  return std::nullopt;
}

namespace {
std::shared_ptr<vd::Material> MakeDefaultMaterial(std::string name, bool uv2) {
  auto shader = vd::Shader::Find(ZVSpritesInfo::DEFAULT_SHADER_NAME);
  auto material = std::make_shared<vd::Material>(shader, std::move(name));
  // When the shader is not found the material is still made and is given the shader's name, so
  // callers get a material either way.
  if (!shader) material->SetShaderName(ZVSpritesInfo::DEFAULT_SHADER_NAME);
  if (uv2)
    material->EnableKeyword("MASKINUV2");
  else
    material->DisableKeyword("MASKINUV2");
  return material;
}
}  // namespace

const std::shared_ptr<vd::Material>& ZVSpritesInfo::defaultMaterial() {
  // Made on the first call, which is also the only time the shader is looked up, and never freed,
  // so the returned reference stays valid until the process ends.
  static const auto* s_DefaultMaterial = new std::shared_ptr<vd::Material>(MakeDefaultMaterial("Default ZVSpritesInfo Material", false));
  return *s_DefaultMaterial;
}

const std::shared_ptr<vd::Material>& ZVSpritesInfo::defaultMaterialUV2() {
  static const auto* s_DefaultMaterialUV2 =
      new std::shared_ptr<vd::Material>(MakeDefaultMaterial("Default ZVSpritesInfo Material(UV2)", true));
  return *s_DefaultMaterialUV2;
}

}  // namespace ZV

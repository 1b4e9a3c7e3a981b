/*
 * Gives the asset classes their in-memory behaviour: pixel storage and image decoding, sprite
 * geometry, WAV header reading, shader lookup, material properties and data assets built from
 * JSON. Three pieces of process-wide state sit behind it: the shader registry, the data asset
 * factories and the audio decoder. A shader is found by name only after it has been registered,
 * and a data asset gets its own class only if that class's factory was registered before Make
 * runs; otherwise it becomes a plain DataAsset. Unloading an asset first takes it out of its
 * bundle's memory and then destroys it.
 */
#include "platform/assets/asset_types.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/assets/asset_bundle.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/outside_json.h"

namespace vd {

const char* AssetTypeName(AssetType type) {
  switch (type) {
    case AssetType::Any: return "Object";
    case AssetType::Text: return "TextAsset";
    case AssetType::Texture: return "Texture2D";
    case AssetType::Sprite: return "Sprite";
    case AssetType::SpriteAtlas: return "SpriteAtlas";
    case AssetType::AudioClip: return "AudioClip";
    case AssetType::Material: return "Material";
    case AssetType::Shader: return "Shader";
    case AssetType::Template: return "Template";
    case AssetType::Data: return "DataAsset";
    case AssetType::Scene: return "SceneAsset";
  }
  return "?";
}

// Tests the dynamic type, so a class derived from one of these answers the kind of its base: a
// DataAsset subclass made by a factory is Data. An asset of none of these kinds, such as an
// AssetBundle, answers Any.
AssetType AssetTypeOf(const Asset& asset) {
  if (dynamic_cast<const TextAsset*>(&asset)) return AssetType::Text;
  if (dynamic_cast<const Texture2D*>(&asset)) return AssetType::Texture;
  if (dynamic_cast<const Sprite*>(&asset)) return AssetType::Sprite;
  if (dynamic_cast<const SpriteAtlas*>(&asset)) return AssetType::SpriteAtlas;
  if (dynamic_cast<const AudioClip*>(&asset)) return AssetType::AudioClip;
  if (dynamic_cast<const Material*>(&asset)) return AssetType::Material;
  if (dynamic_cast<const Shader*>(&asset)) return AssetType::Shader;
  if (dynamic_cast<const Template*>(&asset)) return AssetType::Template;
  if (dynamic_cast<const DataAsset*>(&asset)) return AssetType::Data;
  if (dynamic_cast<const SceneAsset*>(&asset)) return AssetType::Scene;
  return AssetType::Any;
}

// ---------------------------------------------------------------- Texture2D

namespace {
// Zero is allowed and gives an empty texture. The product is taken in 64 bits so that two large
// sides can't overflow int before the comparison.
bool SizeAllowed(int w, int h) {
  return w >= 0 && h >= 0 && w <= kMaxTextureSize && h <= kMaxTextureSize &&
         int64_t{w} * h <= kMaxTexturePixels;
}
}  // namespace

// A size that is refused gives an empty 0 x 0 texture, since a constructor has no result to report
// it with.
Texture2D::Texture2D(int width, int height, std::string name) : Asset(std::move(name)) {
  if (!Reinitialize(width, height)) Reinitialize(0, 0);
}

// On refusal the old size and pixels stay as they were. On success every pixel becomes transparent
// black; nothing of the old image is carried over.
bool Texture2D::Reinitialize(int width, int height) {
  if (!SizeAllowed(width, height)) return false;
  width_ = width;
  height_ = height;
  pixels_.assign(static_cast<size_t>(width) * height, Color32{0, 0, 0, 0});
  return true;
}

// Takes exactly width * height pixels, row by row; any other count is refused and changes nothing.
bool Texture2D::SetPixels32(std::span<const Color32> pixels) {
  if (pixels.size() != pixels_.size()) return false;
  std::copy(pixels.begin(), pixels.end(), pixels_.begin());
  return true;
}

Color32 Texture2D::GetPixel(int x, int y) const {
  // Must come before the clamps: an empty texture would give them an upper bound of -1, below the
  // lower bound, which std::clamp doesn't allow.
  if (pixels_.empty()) return Color32{0, 0, 0, 0};
  // Reads outside the texture answer the nearest edge pixel: with a width of 4, x = 9 reads column
  // 3. SetPixel instead ignores such coordinates.
  x = std::clamp(x, 0, width_ - 1);
  y = std::clamp(y, 0, height_ - 1);
  return pixels_[static_cast<size_t>(y) * width_ + x];
}

void Texture2D::SetPixel(int x, int y, Color32 c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[static_cast<size_t>(y) * width_ + x] = c;
}

std::shared_ptr<Texture2D> Texture2D::MakePlaceholder() {
  auto t = std::make_shared<Texture2D>(kPlaceholderSize, kPlaceholderSize, "Placeholder");
  // A magenta and black checkerboard: unmistakable on screen.
  for (int y = 0; y < kPlaceholderSize; ++y)
    for (int x = 0; x < kPlaceholderSize; ++x)
      t->SetPixel(x, y, ((x / 2 + y / 2) % 2) ? Color32{255, 0, 255, 255} : Color32{0, 0, 0, 255});
  return t;
}

const std::vector<uint8_t>& Texture2D::PlaceholderPNG() {
  // Encoded once, on the first call; later calls answer the same bytes.
  static const std::vector<uint8_t> bytes = MakePlaceholder()->EncodeToPNG();
  return bytes;
}

// Decodes into a separate image first, so a failure leaves the texture's present size and pixels
// untouched. On success the texture takes the size of the image, whatever it was before.
bool Texture2D::LoadImage(std::span<const uint8_t> bytes) {
  std::string reason;
  auto image = DecodeImage(bytes, &reason);
  if (!image) {
    Log::Error("[Texture2D] LoadImage failed for '" + name() + "': " + reason);
    return false;
  }
  width_ = image->width;
  height_ = image->height;
  pixels_ = std::move(image->pixels);
  return true;
}

// Holders may keep the destroyed object itself alive, so the pixel memory is given back here;
// clear() alone would keep the capacity. With the size at zero, later pixel reads answer
// transparent black and writes are ignored.
void Texture2D::OnDestroyObject() {
  pixels_.clear();
  pixels_.shrink_to_fit();
  width_ = height_ = 0;
  Asset::OnDestroyObject();
}

// ---------------------------------------------------------------- Sprite

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot, float pixelsPerUnit,
                                       Vector4 border) {
  auto s = std::make_shared<Sprite>();
  s->texture_ = std::move(texture);
  s->rect_ = rect;
  // The pivot comes in normalised and is stored in pixels of the rect: (0.5, 0.5) in a 64 x 32
  // rect becomes (32, 16).
  s->pivot_ = {pivot.x * rect.width, pivot.y * rect.height};
  // Zero, negative and NaN values all fail the comparison and fall back to 100.
  s->pixelsPerUnit_ = pixelsPerUnit > 0 ? pixelsPerUnit : 100;
  s->border_ = border;
  return s;
}

// Everything is checked before anything is moved in, so a refused call keeps the former geometry.
// With 4 vertices the highest index allowed is 3. Two empty lists are accepted.
bool Sprite::OverrideGeometry(std::vector<Vector2> vertices, std::vector<uint16_t> triangles) {
  if (triangles.size() % 3 != 0) return false;
  for (uint16_t t : triangles)
    if (t >= vertices.size()) return false;
  vertices_ = std::move(vertices);
  triangles_ = std::move(triangles);
  return true;
}

// Turns the pixel rect into fractions of the texture: x = 64 and width = 32 in a texture 256 wide
// give 0.25 and 0.125. A destroyed texture has size zero, so it answers an empty rect here instead
// of dividing by zero.
Rect Sprite::textureRectUV() const {
  if (!texture_ || texture_->width() == 0 || texture_->height() == 0) return {};
  float w = static_cast<float>(texture_->width()), h = static_cast<float>(texture_->height());
  return {rect_.x / w, rect_.y / h, rect_.width / w, rect_.height / h};
}

void SpriteAtlas::Add(std::shared_ptr<Sprite> sprite) {
  if (!sprite) return;
  // The mark is set on the shared sprite itself, so every holder of it sees it as packed, not just
  // this atlas.
  sprite->packed_ = true;
  sprites_.push_back(std::move(sprite));
}

// The match is exact, including case. When several sprites share a name, the one added first is
// answered.
std::shared_ptr<Sprite> SpriteAtlas::GetSprite(std::string_view name) const {
  for (const auto& s : sprites_)
    if (s->name() == name) return s;
  return nullptr;
}

// ---------------------------------------------------------------- AudioClip

AudioFormat AudioFormatFromPath(std::string_view path) {
  // Goes by the last dot in the whole path, with no regard to folders: "v1.2/clip" gives the
  // extension "2/clip" and so Unknown, while "music/A.OGG" gives Ogg.
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return AudioFormat::Unknown;
  std::string ext = AsciiLower(path.substr(dot + 1));
  if (ext == "wav") return AudioFormat::Wav;
  if (ext == "mp3") return AudioFormat::Mp3;
  if (ext == "ogg") return AudioFormat::Ogg;
  if (ext == "flac") return AudioFormat::Flac;
  return AudioFormat::Unknown;
}

namespace {
// Little-endian reads, byte by byte, so the position needs no alignment. The caller must make sure
// that 4 (or 2) bytes are there.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
}  // namespace

AudioClip::AudioClip(std::string name, AudioFormat format, std::vector<uint8_t> encoded)
    : Asset(std::move(name)), format_(format), encoded_(std::move(encoded)) {
  if (format_ != AudioFormat::Wav) return;
  // PCM WAV: walk the chunks for "fmt " and "data"; anything odd leaves the length unknown.
  const auto& b = encoded_;
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) return;
  // The first chunk follows the 12-byte RIFF/WAVE header; each chunk has a 4-byte id and a 4-byte
  // size before its body.
  size_t pos = 12;
  uint32_t byteRate = 0;
  while (pos + 8 <= b.size()) {
    uint32_t size = U32(&b[pos + 4]);
    const uint8_t* body = &b[pos + 8];
    size_t left = b.size() - pos - 8;
    // Both the stated size and the bytes really present must cover the 16 bytes read from here, or
    // a cut file would be read past its end.
    if (std::memcmp(&b[pos], "fmt ", 4) == 0 && size >= 16 && left >= 16) {
      channels_ = U16(body + 2);
      frequency_ = static_cast<int>(U32(body + 4));
      byteRate = U32(body + 8);
    } else if (std::memcmp(&b[pos], "data", 4) == 0) {
      // A file cut short counts only the bytes it has. The length is data bytes over byte rate:
      // 176400 at 88200 per second is 2 seconds. If "data" comes before "fmt ", the rate is still
      // 0 and the length stays unknown.
      uint64_t dataBytes = std::min<uint64_t>(size, left);
      if (byteRate > 0) length_ = static_cast<float>(static_cast<double>(dataBytes) / byteRate);
      return;
    }
    if (size > left) return;
    // Chunks are padded to an even length, and the pad byte isn't part of the stated size: a chunk
    // of 17 bytes moves the position by 8 + 17 + 1 = 26.
    pos += 8 + size + (size & 1);
  }
}

namespace {
// Shared by the whole process; null until SetDecoder is called, and then Decode hands out clips
// without decoding them.
AudioClip::Decoder g_audioDecoder = nullptr;
}

std::shared_ptr<AudioClip> AudioClip::FromPcm(std::string name, int frequency, int channels,
                                              std::vector<int16_t> samples) {
  // The Unknown format makes the constructor skip the WAV header, so all values come from SetPcm.
  auto clip = std::make_shared<AudioClip>(std::move(name), AudioFormat::Unknown, std::vector<uint8_t>{});
  clip->SetPcm(frequency, channels, std::move(samples));
  return clip;
}

void AudioClip::SetDecoder(Decoder decoder) { g_audioDecoder = decoder; }

std::shared_ptr<AudioClip> AudioClip::Decode(std::string name, AudioFormat format, std::vector<uint8_t> encoded) {
  auto clip = std::make_shared<AudioClip>(std::move(name), format, std::move(encoded));
  // The decoder works on the clip in place, and a false answer drops the clip. Without a decoder
  // the clip keeps its encoded bytes and, for WAV, what the header told.
  if (g_audioDecoder && !g_audioDecoder(*clip)) return nullptr;
  return clip;
}

void AudioClip::SetPcm(int frequency, int channels, std::vector<int16_t> samples) {
  // At least 1 for both, as they are divisors below.
  frequency_ = std::max(frequency, 1);
  channels_ = std::max(channels, 1);
  pcm_ = std::move(samples);
  // Drops an incomplete last frame: 7 samples in 2 channels become 6.
  pcm_.resize(pcm_.size() - pcm_.size() % static_cast<size_t>(channels_));
  length_ = static_cast<float>(static_cast<double>(frames()) / frequency_);
  decoded_ = true;
}

// ---------------------------------------------------------------- Shader

namespace {
// Built-in shaders are kept alive by the registry. Loaded ones are held weakly, so registering one
// doesn't stop it from being unloaded.
struct ShaderRegistry {
  std::unordered_map<std::string, std::shared_ptr<Shader>> builtin;
  std::unordered_map<std::string, std::weak_ptr<Shader>> loaded;
};
ShaderRegistry& Shaders() {
  static ShaderRegistry r;
  return r;
}
}  // namespace

// A built-in shader wins over a loaded one of the same name. An entry whose shader is gone is
// erased on the way; the destroyed check is separate because a holder can keep a destroyed
// shader's pointer valid.
std::shared_ptr<Shader> Shader::Find(std::string_view name) {
  auto& r = Shaders();
  std::string key(name);
  if (auto it = r.builtin.find(key); it != r.builtin.end()) return it->second;
  if (auto it = r.loaded.find(key); it != r.loaded.end()) {
    if (auto s = it->second.lock(); s && !s->IsDestroyed()) return s;
    r.loaded.erase(it);
  }
  return nullptr;
}

void Shader::RegisterBuiltin(std::shared_ptr<Shader> shader) {
  if (!shader) return;
  shader->builtin_ = true;
  // std::move is just a cast here: the name is read before the assignment takes the pointer. A
  // second shader of the same name replaces the first.
  Shaders().builtin[shader->name()] = std::move(shader);
}

// The latest shader of a name replaces the earlier entry. The caller must keep the shader alive,
// or Find will no longer answer it.
void Shader::RegisterLoaded(const std::shared_ptr<Shader>& shader) {
  if (shader) Shaders().loaded[shader->name()] = shader;
}

int Shader::WarmupAllShaders() {
  // Shaders are CPU passes here: nothing is compiled ahead of use; warming up only visits the
  // shaders that are alive, as a device would touch each of them once.
  int n = static_cast<int>(Shaders().builtin.size());
  for (auto& [_, weak] : Shaders().loaded)
    if (auto live = weak.lock(); live && !live->IsDestroyed()) ++n;
  return n;
}

// ---------------------------------------------------------------- Material

Material::Material(std::shared_ptr<Shader> shader, std::string name) : Asset(std::move(name)) { SetShader(std::move(shader)); }

// The copy has its own keywords and property values but shares the shader and the textures with
// the original. Of the Asset base only the name is handed over.
Material::Material(const Material& other)
    : Asset(other.name()),
      shaderName_(other.shaderName_),
      shader_(other.shader_),
      keywords_(other.keywords_),
      floats_(other.floats_),
      colors_(other.colors_),
      vectors_(other.vectors_),
      textures_(other.textures_) {}

// Setting none clears the shader but keeps the last shader name.
void Material::SetShader(std::shared_ptr<Shader> shader) {
  shader_ = std::move(shader);
  if (shader_) shaderName_ = shader_->name();
}

// The name is kept even when no such shader is registered; shader_ is then none, and registering
// the shader later doesn't fill it in.
void Material::SetShaderName(std::string name) {
  shaderName_ = std::move(name);
  shader_ = Shader::Find(shaderName_);
}

void Material::EnableKeyword(std::string_view keyword) {
  // The check keeps each keyword in the list at most once.
  if (!IsKeywordEnabled(keyword)) keywords_.emplace_back(keyword);
}
void Material::DisableKeyword(std::string_view keyword) { std::erase(keywords_, keyword); }
bool Material::IsKeywordEnabled(std::string_view keyword) const {
  return std::find(keywords_.begin(), keywords_.end(), keyword) != keywords_.end();
}

// A missing property answers zero, as in the getters for colors (alpha is 0 too) and vectors;
// HasProperty tells a missing value from a stored zero.
float Material::GetFloat(std::string_view name) const {
  auto it = floats_.find(name);
  return it == floats_.end() ? 0.0f : it->second;
}
Color Material::GetColor(std::string_view name) const {
  auto it = colors_.find(name);
  return it == colors_.end() ? Color{0, 0, 0, 0} : it->second;
}
Vector4 Material::GetVector(std::string_view name) const {
  auto it = vectors_.find(name);
  return it == vectors_.end() ? Vector4{} : it->second;
}
std::shared_ptr<Texture2D> Material::GetTexture(std::string_view name) const {
  auto it = textures_.find(name);
  // A texture destroyed since it was set is answered as none, though its entry stays and
  // HasProperty still answers true.
  return it == textures_.end() || IsNone(it->second) ? nullptr : it->second;
}
bool Material::HasProperty(std::string_view name) const {
  return floats_.contains(name) || colors_.contains(name) || vectors_.contains(name) || textures_.contains(name);
}

// ---------------------------------------------------------------- Template

SceneObject* Template::Instantiate(Transform* parent) const {
  if (!tree_.is_object()) return nullptr;
  SceneObject* go = SceneManager::Instantiate(tree_, parent);
  // The new object takes the template's name in place of the one in the tree.
  if (go) go->set_name(name());
  return go;
}

// ---------------------------------------------------------------- DataAsset

namespace {
std::unordered_map<std::string, DataAssetTypes::Factory>& DataFactories() {
  // Made on first use, so factories can be registered from static initialisers of other files in
  // whatever order those run.
  static std::unordered_map<std::string, DataAssetTypes::Factory> f;
  return f;
}
}  // namespace

void DataAssetTypes::RegisterFactory(std::string className, Factory factory) {
  DataFactories()[std::move(className)] = std::move(factory);
}
bool DataAssetTypes::Has(std::string_view className) { return DataFactories().contains(std::string(className)); }

// Falls back to a plain DataAsset when the class has no factory or its factory answers none;
// className_ still keeps the requested name, so the type isn't lost.
std::shared_ptr<DataAsset> DataAssetTypes::Make(std::string name, std::string className, nlohmann::json fields) {
  std::shared_ptr<DataAsset> asset;
  if (auto it = DataFactories().find(className); it != DataFactories().end()) asset = it->second();
  if (!asset) asset = std::make_shared<DataAsset>();
  asset->set_name(std::move(name));
  asset->className_ = std::move(className);
  asset->fields_ = fields.is_object() ? std::move(fields) : nlohmann::json::object();
  // Must come last: the reader is built on the asset's own fields_, as the parameter may have been
  // moved from by now.
  asset->ReadFields(FieldReader(asset->fields_));
  return asset;
}

// Answers none at the first check that fails, with the cause in *reason if the caller gave one; on
// success *reason isn't touched. "fields" may be left out: {"className":"A"} makes an asset with
// empty fields. A "fields" that is present but isn't an object is refused.
std::shared_ptr<DataAsset> DataAsset::FromJson(std::string name, std::string_view json, std::string* reason) {
  OutsideJson parsed = ParseOutsideJson(json, "");
  if (parsed.fault == OutsideJsonFault::TooDeep) {
    if (reason) *reason = "nested deeper than " + std::to_string(kOutsideJsonMaxDepth) + " levels";
    return nullptr;
  }
  nlohmann::json j = std::move(parsed.value);
  if (j.is_discarded() || !j.is_object()) {
    if (reason) *reason = "not a JSON object";
    return nullptr;
  }
  auto cls = j.find("className");
  if (cls == j.end() || !cls->is_string()) {
    if (reason) *reason = "no \"className\" text";
    return nullptr;
  }
  nlohmann::json fields = nlohmann::json::object();
  if (auto f = j.find("fields"); f != j.end()) {
    if (!f->is_object()) {
      if (reason) *reason = "\"fields\" is not an object";
      return nullptr;
    }
    fields = std::move(*f);
  }
  return DataAssetTypes::Make(std::move(name), cls->get<std::string>(), std::move(fields));
}

namespace {
// Built-in resources "*.asset" load as data assets. This runs when the library's asset types are
// linked in, which every user of DataAsset does.
[[maybe_unused]] const bool g_dataAssetLoader = [] {
  Resources::RegisterLoader(".asset", [](const std::string& name, std::vector<uint8_t> bytes) -> std::shared_ptr<Asset> {
    std::string reason;
    // The view carries its own length, so the bytes need no terminating zero.
    auto asset = DataAsset::FromJson(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &reason);
    if (!asset) Log::Error("[Resources] data asset '" + name + "' is not valid: " + reason);
    return asset;
  });
  return true;
}();
}  // namespace

// ---------------------------------------------------------------- unloading

void UnloadAsset(Asset* asset) {
  if (IsNone(asset)) return;
  // Comes before the destruction so that the bundle stops answering this object: the next load of
  // its path makes a new one.
  AssetBundle::ForgetLoadedAsset(asset);
  Object::DestroyImmediate(asset);
}

}  // namespace vd

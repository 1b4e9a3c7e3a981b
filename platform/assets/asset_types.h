#pragma once
// The asset model: textures, sprites, sprite atlases, audio clips, materials, shaders, templates,
// data assets and scenes. Text and raw bytes are vd::TextAsset (platform/core/resources.h).
//
// Rules:
// - Assets are shared objects (std::shared_ptr). Whoever keeps one keeps the shared pointer or a
//   weak one; destroying an asset (UnloadAsset, Object::DestroyImmediate) marks it destroyed, and
//   every holder then treats it as none (IsNone).
// - Every asset type has a kind (AssetType) that bundles record in their table; AssetType::Any
//   stands for "any asset" in typed requests.
// - Texture pixels are RGBA8, row by row from the bottom row up (pixel (0, 0) is the bottom-left
//   corner), as the engine the content was made for stores them. Image files are stored top row
//   first; LoadImage and EncodeToPNG turn the rows over.
// - Images are outside input: LoadImage refuses images wider or taller than kMaxTextureSize or with
//   more than kMaxTexturePixels pixels before it allocates anything, and fails with one error line
//   on any decoder error or warning (a truncated or corrupt file never yields half an image).
// - A sprite keeps its texture alive; its rectangle is in pixels of that texture, its pivot is in
//   pixels from the rectangle's bottom-left corner, its border is (left, bottom, right, top) pixels.
//   A sprite without polygon data is the rectangle as two triangles.
// - Shaders are found by name: built-in shaders registered by the platform areas (render, UI)
//   first, then shaders of loaded bundles while they live.
// - A Template is an object tree in the scene-file form (platform/core/scene_manager.cpp, "Scene file");
//   Instantiate builds it with SceneManager::Instantiate. A SceneAsset is a whole scene file.
// - A DataAsset is a class name and a JSON object of fields. A class registered with DataAssetTypes
//   is made as its own C++ type (which reads the fields in ReadFields); any other class loads as a
//   plain DataAsset that keeps its fields. Files "*.asset" of the built-in resources
//   (vd::Resources) load as data assets as soon as this library is linked in.
// - Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/fields.h"
#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/resources.h"

namespace vd {

class Transform;
class SceneObject;

// Kinds of assets as bundles record them. The values are part of the bundle file format.
enum class AssetType : uint8_t {
  Any = 0,
  Text = 1,  // text and bytes: TextAsset
  Texture = 2,
  Sprite = 3,
  SpriteAtlas = 4,
  AudioClip = 5,
  Material = 6,
  Shader = 7,
  Template = 8,
  Data = 9,
  Scene = 10,
};
constexpr uint8_t kLastAssetType = 10;
const char* AssetTypeName(AssetType type);
// The kind of an asset object (Any for an asset of no known kind).
AssetType AssetTypeOf(const Asset& asset);

// ---------------------------------------------------------------- textures

constexpr int kMaxTextureSize = 8192;
constexpr int64_t kMaxTexturePixels = int64_t{4096} * 8192;

// How a sampler treats coordinates outside [0, 1]: held at the edge texel, or wrapped around.
enum class TextureWrap : uint8_t { Clamp = 0, Repeat = 1 };
// How a sampler picks texels: the nearest one, or a weighted mix of the four around the point.
enum class TextureFilter : uint8_t { Point = 0, Bilinear = 1 };

class Texture2D : public Asset {
 public:
  static constexpr AssetType kAssetType = AssetType::Texture;
  // A texture of the given size (clamped to 0..kMaxTextureSize), every pixel transparent black.
  Texture2D(int width, int height, std::string name = {});

  int width() const { return width_; }
  int height() const { return height_; }
  std::vector<Color32> GetPixels32() const { return pixels_; }
  // False (nothing changed) when the array does not hold width × height pixels.
  bool SetPixels32(std::span<const Color32> pixels);
  // Out-of-range coordinates are clamped to the edge (reads) or ignored (writes).
  Color32 GetPixel(int x, int y) const;
  void SetPixel(int x, int y, Color32 c);
  const std::vector<Color32>& pixels() const { return pixels_; }
  std::vector<Color32>& mutablePixels() { return pixels_; }
  // Changes the size; the pixels become transparent black. False when the size is out of range.
  bool Reinitialize(int width, int height);

  // Sampling state, read by the renderer's samplers (platform/render/sampling.h). A new texture
  // clamps and filters bilinearly.
  TextureWrap wrap() const { return wrap_; }
  void SetWrap(TextureWrap w) { wrap_ = w; }
  TextureFilter filter() const { return filter_; }
  void SetFilter(TextureFilter f) { filter_ = f; }
  // (1 / width, 1 / height); zero for an empty texture.
  Vector2 texelSize() const {
    return {width_ > 0 ? 1.0f / width_ : 0.0f, height_ > 0 ? 1.0f / height_ : 0.0f};
  }
  // Whether the pixels may be read back or written by code (content may mark a texture draw-only).
  // Drawing from a texture does not depend on it.
  bool isReadable() const { return readable_; }
  void SetReadable(bool r) { readable_ = r; }

  // Decodes a PNG or JPEG image into this texture (size and pixels replaced). On failure the texture
  // is unchanged and one error line is logged.
  bool LoadImage(std::span<const uint8_t> bytes);
  // The pixels as a PNG file (RGBA, 8 bits per channel); empty for an empty texture.
  std::vector<uint8_t> EncodeToPNG() const;

  // The 8 x 8 placeholder image that stands in for a texture that failed to load, and its PNG
  // encoding by this layer's own encoder (computed once).
  static std::shared_ptr<Texture2D> MakePlaceholder();
  static const std::vector<uint8_t>& PlaceholderPNG();
  static constexpr int kPlaceholderSize = 8;

  std::string TypeName() const override { return "vd.Texture2D"; }

 protected:
  void OnDestroyObject() override;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<Color32> pixels_;
  TextureWrap wrap_ = TextureWrap::Clamp;
  TextureFilter filter_ = TextureFilter::Bilinear;
  bool readable_ = true;
};

// Image decoding without a texture: the size and RGBA pixels (bottom row first), or none with the
// reason. Used by Texture2D::LoadImage and by the content tool.
struct DecodedImage {
  int width = 0;
  int height = 0;
  std::vector<Color32> pixels;
};
std::optional<DecodedImage> DecodeImage(std::span<const uint8_t> bytes, std::string* reason);

// ---------------------------------------------------------------- sprites

class Sprite : public Asset {
 public:
  static constexpr AssetType kAssetType = AssetType::Sprite;
  // pivot is normalised to the rectangle (0.5, 0.5 is its centre), as the engine takes it.
  static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot,
                                        float pixelsPerUnit = 100, Vector4 border = {});
  Sprite() = default;

  const std::shared_ptr<Texture2D>& texture() const { return texture_; }
  Rect rect() const { return rect_; }
  Vector2 pivot() const { return pivot_; }  // pixels from the rectangle's bottom-left corner
  Vector4 border() const { return border_; }
  float pixelsPerUnit() const { return pixelsPerUnit_; }
  // Polygon outline in pixels relative to the pivot, and triangle indices into it; empty for a
  // plain rectangle.
  const std::vector<Vector2>& vertices() const { return vertices_; }
  const std::vector<uint16_t>& triangles() const { return triangles_; }
  bool hasPolygon() const { return !triangles_.empty(); }
  // False when an index is outside the vertices or the count is not a multiple of three.
  bool OverrideGeometry(std::vector<Vector2> vertices, std::vector<uint16_t> triangles);
  // The rectangle normalised to the texture (x, y, width, height in 0..1).
  Rect textureRectUV() const;
  // True once the sprite is part of a sprite atlas (SpriteAtlas::Add): its texture is the atlas's
  // shared page, so the rectangle, not the whole texture, is the picture.
  bool packed() const { return packed_; }

  std::string TypeName() const override { return "vd.Sprite"; }

 private:
  friend class SpriteAtlas;
  bool packed_ = false;
  std::shared_ptr<Texture2D> texture_;
  Rect rect_;
  Vector2 pivot_;
  Vector4 border_;
  float pixelsPerUnit_ = 100;
  std::vector<Vector2> vertices_;
  std::vector<uint16_t> triangles_;
};

class SpriteAtlas : public Asset {
 public:
  static constexpr AssetType kAssetType = AssetType::SpriteAtlas;
  using Asset::Asset;
  void Add(std::shared_ptr<Sprite> sprite);
  // The sprite of that name (exact), or none. Asking again returns the same sprite object.
  std::shared_ptr<Sprite> GetSprite(std::string_view name) const;
  const std::vector<std::shared_ptr<Sprite>>& sprites() const { return sprites_; }
  int spriteCount() const { return static_cast<int>(sprites_.size()); }
  std::string TypeName() const override { return "vd.U2D.SpriteAtlas"; }

 private:
  std::vector<std::shared_ptr<Sprite>> sprites_;
};

// ---------------------------------------------------------------- audio

enum class AudioFormat : uint8_t { Unknown = 0, Wav = 1, Mp3 = 2, Ogg = 3, Flac = 4 };
AudioFormat AudioFormatFromPath(std::string_view path);

// An audio clip: the encoded bytes as they came, and the 16-bit PCM they decode to (frames of
// `channels` interleaved samples). The decoder is installed by the audio area (platform/audio);
// AudioClip::Decode makes a clip from bytes through it, or none (one error line) when the bytes do
// not decode. Without a decoder installed a clip keeps its bytes only.
class AudioClip : public Asset {
 public:
  static constexpr AssetType kAssetType = AssetType::AudioClip;
  AudioClip(std::string name, AudioFormat format, std::vector<uint8_t> encoded);
  // A clip of decoded samples (tests, generated sounds). frequency and channels must be positive.
  static std::shared_ptr<AudioClip> FromPcm(std::string name, int frequency, int channels,
                                            std::vector<int16_t> samples);
  // Decodes bytes into PCM when a decoder is installed: the clip, or none when they do not decode.
  using Decoder = bool (*)(AudioClip& clip);
  static void SetDecoder(Decoder decoder);
  static std::shared_ptr<AudioClip> Decode(std::string name, AudioFormat format, std::vector<uint8_t> encoded);

  AudioFormat format() const { return format_; }
  // The encoded file bytes as they came with the content.
  const std::vector<uint8_t>& encodedBytes() const { return encoded_; }
  // Length in seconds: from the PCM once decoded, else when the format says it without decoding
  // (PCM WAV), else -1.
  float length() const { return length_; }
  int frequency() const { return frequency_; }
  int channels() const { return channels_; }
  // Decoded PCM; empty until decoded.
  bool decoded() const { return decoded_; }
  const std::vector<int16_t>& pcm() const { return pcm_; }
  int64_t frames() const { return channels_ > 0 ? static_cast<int64_t>(pcm_.size()) / channels_ : 0; }
  void SetPcm(int frequency, int channels, std::vector<int16_t> samples);
  std::string TypeName() const override { return "vd.AudioClip"; }

 private:
  AudioFormat format_;
  std::vector<uint8_t> encoded_;
  std::vector<int16_t> pcm_;
  float length_ = -1;
  int frequency_ = 0;
  int channels_ = 0;
  bool decoded_ = false;
};

// ---------------------------------------------------------------- shaders and materials

class Shader : public Asset {
 public:
  static constexpr AssetType kAssetType = AssetType::Shader;
  explicit Shader(std::string name) : Asset(std::move(name)) {}
  // Built-in first, then shaders of loaded bundles that are alive; none when nobody has the name.
  static std::shared_ptr<Shader> Find(std::string_view name);
  // Registers a built-in shader (kept for the process); a later one of the same name replaces it.
  static void RegisterBuiltin(std::shared_ptr<Shader> shader);
  // Makes a loaded shader findable while it lives (bundles call this).
  static void RegisterLoaded(const std::shared_ptr<Shader>& shader);
  // Warms up every built-in and loaded shader; answers how many.
  static int WarmupAllShaders();
  virtual bool isSupported() const { return true; }
  bool builtin() const { return builtin_; }
  std::string TypeName() const override { return "vd.Shader"; }

 private:
  bool builtin_ = false;
};

class Material : public Asset {
 public:
  static constexpr AssetType kAssetType = AssetType::Material;
  explicit Material(std::shared_ptr<Shader> shader, std::string name = {});
  // A copy of another material: same shader name, keywords and properties.
  explicit Material(const Material& other);

  const std::string& shaderName() const { return shaderName_; }
  const std::shared_ptr<Shader>& shader() const { return shader_; }
  void SetShader(std::shared_ptr<Shader> shader);
  // Only the name is known (the shader is found again by Shader::Find when asked).
  void SetShaderName(std::string name);

  void EnableKeyword(std::string_view keyword);
  void DisableKeyword(std::string_view keyword);
  bool IsKeywordEnabled(std::string_view keyword) const;
  const std::vector<std::string>& shaderKeywords() const { return keywords_; }

  void SetFloat(std::string_view name, float v) { floats_[std::string(name)] = v; }
  float GetFloat(std::string_view name) const;
  void SetColor(std::string_view name, Color c) { colors_[std::string(name)] = c; }
  Color GetColor(std::string_view name) const;
  void SetVector(std::string_view name, Vector4 v) { vectors_[std::string(name)] = v; }
  Vector4 GetVector(std::string_view name) const;
  void SetTexture(std::string_view name, std::shared_ptr<Texture2D> t) { textures_[std::string(name)] = std::move(t); }
  std::shared_ptr<Texture2D> GetTexture(std::string_view name) const;
  bool HasProperty(std::string_view name) const;

  const std::map<std::string, float, std::less<>>& floats() const { return floats_; }
  const std::map<std::string, Color, std::less<>>& colors() const { return colors_; }
  const std::map<std::string, Vector4, std::less<>>& vectors() const { return vectors_; }
  const std::map<std::string, std::shared_ptr<Texture2D>, std::less<>>& textures() const { return textures_; }

  std::string TypeName() const override { return "vd.Material"; }

 private:
  std::string shaderName_;
  std::shared_ptr<Shader> shader_;
  std::vector<std::string> keywords_;
  std::map<std::string, float, std::less<>> floats_;
  std::map<std::string, Color, std::less<>> colors_;
  std::map<std::string, Vector4, std::less<>> vectors_;
  std::map<std::string, std::shared_ptr<Texture2D>, std::less<>> textures_;
};

// ---------------------------------------------------------------- templates, scenes, data

class Template : public Asset {
 public:
  static constexpr AssetType kAssetType = AssetType::Template;
  Template(std::string name, nlohmann::json tree) : Asset(std::move(name)), tree_(std::move(tree)) {}
  const nlohmann::json& tree() const { return tree_; }
  // Builds an instance under the parent (or as a root of the active scene); none when the tree is
  // not an object. The instance is named after the template.
  SceneObject* Instantiate(Transform* parent = nullptr) const;
  std::string TypeName() const override { return "vd.SceneObject"; }

 private:
  nlohmann::json tree_;
};

class SceneAsset : public Asset {
 public:
  static constexpr AssetType kAssetType = AssetType::Scene;
  SceneAsset(std::string name, nlohmann::json scene) : Asset(std::move(name)), scene_(std::move(scene)) {}
  // The scene file: {"name": ..., "objects": [...]}.
  const nlohmann::json& scene() const { return scene_; }
  std::string TypeName() const override { return "vd.SceneAsset"; }

 private:
  nlohmann::json scene_;
};

class DataAsset : public Asset {
 public:
  static constexpr AssetType kAssetType = AssetType::Data;
  DataAsset() = default;
  const std::string& className() const { return className_; }
  const nlohmann::json& fields() const { return fields_; }
  FieldReader reader() const { return FieldReader(fields_); }
  // Subclasses read their fields here (called once, when the asset is made).
  virtual void ReadFields(const FieldReader& fields) {}
  std::string TypeName() const override { return className_.empty() ? "vd.ScriptableObject" : className_; }

  // Makes a data asset from its JSON form {"className": name, "fields": {...}}; none (with the reason)
  // when the text is not that form.
  static std::shared_ptr<DataAsset> FromJson(std::string name, std::string_view json, std::string* reason);

 private:
  friend class DataAssetTypes;
  std::string className_;
  nlohmann::json fields_ = nlohmann::json::object();
};

// Registry of data-asset classes made as their own C++ types.
class DataAssetTypes {
 public:
  using Factory = std::function<std::shared_ptr<DataAsset>()>;
  template <class T>
  static void Register(std::string className) {
    RegisterFactory(std::move(className), [] { return std::make_shared<T>(); });
  }
  static void RegisterFactory(std::string className, Factory factory);
  static bool Has(std::string_view className);
  // The asset of the class (registered type or plain DataAsset) with its fields read.
  static std::shared_ptr<DataAsset> Make(std::string name, std::string className, nlohmann::json fields);
};

// Unloads one asset: it is destroyed (holders see it as none) and a bundle that handed it out
// forgets it, so that the next load of that path makes a new object.
void UnloadAsset(Asset* asset);

}  // namespace vd

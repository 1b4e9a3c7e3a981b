#pragma once
// Skeleton data: what a skeleton description (docs/skeleton.md, "Skeleton description") holds once
// read — bones, slots, IK constraints, skins of attachments, events and clips — shared by every
// skeleton made from it.
//
// Rules:
// - Bones come parents first: a bone's parent has a smaller index. Slots are in setup draw order.
// - Positions are in source pixels, y up, multiplied by the scale given at load.
// - Angles are degrees, counter-clockwise.
// - The description is outside input: ParseSkeletonDescription checks every count, index, reference
//   and number before it builds anything; on the first problem it logs one line naming the asset and
//   answers no data. Caps: kMaxDescriptionBytes, kMaxBones, kMaxSlots, kMaxVertices, kMaxKeys.
// - Skeleton data is shared and may be changed after load (slot data attachment names, the default
//   skin's attachments); skeletons made from it see the changes when they next reset to setup.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/math.h"
#include "platform/skeleton/atlas.h"

namespace vd::skel {

enum class BlendMode : uint8_t { Normal, Additive, Multiply, Screen };

struct BoneData {
  int index = 0;
  std::string name;
  int parent = -1;
  float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
};

struct SlotData {
  int index = 0;
  std::string name;
  int bone = 0;
  Color color = Color::white();
  std::optional<std::string> attachmentName;  // shown at setup; settable
  BlendMode blendMode = BlendMode::Normal;
  int Index() const { return index; }
  const std::optional<std::string>& AttachmentName() const { return attachmentName; }
  void SetAttachmentName(std::optional<std::string> name) { attachmentName = std::move(name); }
};

struct IkConstraintData {
  std::string name;
  std::vector<int> bones;  // one or two, parent first
  int target = 0;
  float mix = 1;
  int bendDirection = 1;  // 1 or -1
};

struct EventData {
  std::string name;
  int intValue = 0;
  float floatValue = 0;
  std::string stringValue;
};

enum class AttachmentType : uint8_t { Region, Mesh, LinkedMesh };

class Attachment {
 public:
  explicit Attachment(std::string name, AttachmentType type) : name_(std::move(name)), type_(type) {}
  virtual ~Attachment() = default;
  const std::string& Name() const { return name_; }
  AttachmentType Type() const { return type_; }
  virtual std::shared_ptr<Attachment> Copy() const = 0;

 private:
  std::string name_;
  AttachmentType type_;
};

// A picture placed on a bone: its centre at (x, y) in bone space, turned and scaled.
class RegionAttachment final : public Attachment {
 public:
  explicit RegionAttachment(std::string name) : Attachment(std::move(name), AttachmentType::Region) {}
  std::string path;  // the region's name
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
  Color color = Color::white();
  std::shared_ptr<AtlasRegion> region;
  float offset[8] = {};  // corners in bone space: bottom-left, top-left, top-right, bottom-right
  float uvs[8] = {};
  // Sets the corners from the placement and the region's trimmed offsets, and the uvs from the region.
  void Update();
  void SetRegion(std::shared_ptr<AtlasRegion> r) {
    region = std::move(r);
    Update();
  }
  std::shared_ptr<Attachment> Copy() const override;
  // The four corners in skeleton space through the bone's world matrix (eight floats).
  void ComputeWorldVertices(const class Bone& bone, float* out) const;
};

// Weighted or plain vertices shared by a mesh and the linked meshes made from it.
struct MeshGeometry {
  int vertexCount = 0;
  // Plain: x, y per vertex (bones empty). Weighted: per vertex a count n, then n groups; each group's
  // bone index is in `bones`, its x, y, weight in `vertices`.
  std::vector<int> bones;
  std::vector<float> vertices;
  std::vector<float> regionUVs;  // 0..1 within the region, v down from the region's top
  std::vector<uint16_t> triangles;
};

class MeshAttachment final : public Attachment {
 public:
  explicit MeshAttachment(std::string name, AttachmentType type = AttachmentType::Mesh)
      : Attachment(std::move(name), type) {}
  std::string path;
  float width = 0, height = 0;
  Color color = Color::white();
  std::shared_ptr<const MeshGeometry> geometry;
  std::shared_ptr<AtlasRegion> region;
  std::vector<float> uvs;  // page uvs, one pair per vertex
  // A linked mesh: the mesh whose geometry it shares (named in the description by parent and skin).
  std::shared_ptr<MeshAttachment> parentMesh;
  std::string parentName, parentSkin;
  void UpdateUVs();
  void SetRegion(std::shared_ptr<AtlasRegion> r) {
    region = std::move(r);
    UpdateUVs();
  }
  std::shared_ptr<Attachment> Copy() const override;
  // Positions in skeleton space (two floats per vertex) through the bones' world matrices.
  void ComputeWorldVertices(const class Skeleton& skeleton, const class Slot& slot, float* out) const;
};

// Orders (slot index, attachment name) keys, found by a name given as any text.
struct SkinKeyLess {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    if (a.first != b.first) return a.first < b.first;
    return std::string_view(a.second) < std::string_view(b.second);
  }
};

// The attachment re-mapped onto another region: a region attachment copied with the new region; a
// mesh copied, or with `meshesAsLinked` made a linked mesh of the original's mesh (sharing its
// geometry); with `useOriginalSize` the size becomes the region's original size x `scale`.
std::shared_ptr<Attachment> RemapToRegion(const std::shared_ptr<Attachment>& base, std::shared_ptr<AtlasRegion> region,
                                          bool meshesAsLinked, bool useOriginalSize, float scale);
// A whole texture as a region of a page of its own that draws with `material` (the page's renderer
// object and picture).
std::shared_ptr<AtlasRegion> RegionFromTexture(std::shared_ptr<Texture2D> texture, std::shared_ptr<Material> material);

class Skin {
 public:
  explicit Skin(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }
  std::shared_ptr<Attachment> GetAttachment(int slotIndex, std::string_view name) const;
  void SetAttachment(int slotIndex, const std::string& name, std::shared_ptr<Attachment> attachment);
  const std::map<std::pair<int, std::string>, std::shared_ptr<Attachment>, SkinKeyLess>& Attachments() const {
    return attachments_;
  }

 private:
  std::string name_;
  std::map<std::pair<int, std::string>, std::shared_ptr<Attachment>, SkinKeyLess> attachments_;
};

enum class CurveType : uint8_t { Linear, Stepped, Bezier };
enum class ChannelTarget : uint8_t { Bone, Slot, DrawOrder, Events };
enum class ChannelProperty : uint8_t { Angle, Position, Scale, Attachment, Tint, None };

// One key of a channel. The curve shapes the way from this key to the next.
struct Key {
  float time = 0;
  float value[4] = {};  // angle: 1, position / scale: 2, tint: 4 (r, g, b, a)
  CurveType curve = CurveType::Linear;
  float bezier[4] = {};  // cx1, cy1, cx2, cy2; x within the interval 0..1, y the share of the change
  std::optional<std::string> attachment;  // attachment channels
  std::vector<int> drawOrder;             // draw-order channels: slot indices, first drawn first
  int event = -1;                         // event channels: the event's index, and its values
  int intValue = 0;
  float floatValue = 0;
  std::string stringValue;
};

struct Channel {
  ChannelTarget target = ChannelTarget::Bone;
  int index = -1;  // bone or slot
  ChannelProperty property = ChannelProperty::None;
  std::vector<Key> keys;    // time ascending
  std::vector<float> times;  // the keys' times, for the search
  std::vector<float> values;  // the keys' values, four per key, for sampling
  std::vector<CurveType> curves;
  // Fills times, values and curves from the keys.
  void Pack();
};

// The share (0..1) of the change from key a to key a+1 reached at `t` (a.time <= t <= next.time).
float CurveShare(const Key& a, float share);

struct Clip {
  std::string name;
  float duration = 0;  // the time of its last key
  std::vector<Channel> channels;
  std::vector<int> eventChannels;  // indices of the channels of event keys
  const std::string& Name() const { return name; }
  float Duration() const { return duration; }
};

class SkeletonData {
 public:
  static constexpr std::size_t kMaxDescriptionBytes = 16u << 20;
  static constexpr std::size_t kMaxBones = 512;
  static constexpr std::size_t kMaxSlots = 512;
  static constexpr std::size_t kMaxVertices = 1u << 16;      // all meshes together
  static constexpr std::size_t kMaxKeys = 1u << 20;          // all channels together
  static constexpr std::size_t kMaxNameBytes = 256;

  std::string name;
  std::vector<BoneData> bones;
  std::vector<SlotData> slots;
  std::vector<IkConstraintData> ikConstraints;
  std::vector<std::shared_ptr<Skin>> skins;
  std::shared_ptr<Skin> defaultSkin;
  std::vector<EventData> events;
  std::vector<std::shared_ptr<Clip>> clips;
  float scale = 1;

  int FindBone(std::string_view n) const;
  int FindSlot(std::string_view n) const;
  std::shared_ptr<Skin> FindSkin(std::string_view n) const;
  std::shared_ptr<Clip> FindClip(std::string_view n) const;
  int FindEvent(std::string_view n) const;
  std::shared_ptr<Skin> DefaultSkin() const { return defaultSkin; }
  void SetDefaultSkin(std::shared_ptr<Skin> skin) { defaultSkin = std::move(skin); }
};

// The first problem of a description, or nullopt.
std::optional<std::string> CheckSkeletonDescription(std::string_view json);
// The data of a description with positions multiplied by `scale` and region and mesh attachments
// given the regions of the same name found in `atlases` (searched in order; none given: no regions,
// a name found in none: a problem). On a fault logs "[Skeleton] skeleton <assetName>: <problem>" and
// answers nullptr.
std::shared_ptr<SkeletonData> ParseSkeletonDescription(std::string_view json, std::string_view assetName,
                                                       float scale = 1,
                                                       const std::vector<std::shared_ptr<Atlas>>& atlases = {});
// A description of the data (positions divided by its scale), read back as the same data.
std::string WriteSkeletonDescription(const SkeletonData& data);

}  // namespace vd::skel

/*
 * Gives callers one wrapper per scene object through which they dress, colour, animate and
 * photograph its skeleton by name. SkeletonWrap finds the object's skeleton component, or adds one
 * built from a base skeleton, and caches a SkeletonEntry under the object's instance id. The entry
 * keeps a reference to the component and looks up the skeleton and animation state anew on each
 * call, so a vanished component mostly turns calls into no-ops. Skin pictures are packed into
 * runtime atlases that the wrap shares between entries. Work that spans frames is handed to the
 * coroutine manager.
 */
#include "presentation/skeleton_wrap.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "content/resource_manager.h"
#include "foundation/coroutine_manager.h"
#include "foundation/debug.h"
#include "foundation/text.h"
#include "platform/core/application.h"
#include "platform/core/random.h"
#include "platform/core/routine.h"
#include "platform/render/screen_buffer.h"

namespace vd::skel {

namespace {

// The pieces of a "|"-separated list.
std::vector<std::string_view> Split(std::string_view text) {
  // There is at least one piece, so taking front() of the result is valid: "" gives one empty
  // piece and "a||b" gives "a", "" and "b". The pieces are views into the caller's text and must
  // not outlive it.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = text.find('|', start);
    out.push_back(text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos) return out;
    start = bar + 1;
  }
}

bool Holds(const std::vector<std::string_view>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The shaders have to be registered before Shader::Find looks one up by name, so this helper does
// both in that order.
std::shared_ptr<Material> FlipMaterial(const char* shader) {
  RegisterSkeletonShaders();
  return std::make_shared<Material>(Shader::Find(shader), shader);
}

// Reports a call that cannot be carried out, such as an unknown skin or a track out of range, as a
// runtime_error. A missing skeleton is treated more mildly, by a quiet return in the callers.
// Being noreturn, it lets the lines after a check use the value without another test.
[[noreturn]] void Fail(std::string_view operation, std::string_view missing) {
  throw std::runtime_error(std::string(operation) + ": " + std::string(missing));
}

std::string Base64(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return {};
  // Base64 turns each started group of 3 bytes into 4 characters, so 4 bytes need 4 * ((4 + 2) /
  // 3) = 8. EVP_EncodeBlock also writes a closing zero, which lands on the string's own
  // terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(std::max(n, 0)));
  return out;
}

// Moves the entry's animation start from a to b by t a frame, while the entry stays current on its
// track and the component lives.
Routine TimedStart(Ref<Component> owner, std::weak_ptr<AnimationState> weakState, TrackEntryRef entry, int track,
                   float a, float b, float t) {
  float p = 0;
  for (;;) {
    // The entry lives in its state's pool: the state is checked first.
    auto state = weakState.lock();
    if (!owner || !state) co_return;
    TrackEntry* e = entry.Get();
    // Once something else is current on the track the ramp ends, so it does not disturb the
    // animation that took over.
    if (!e || state->GetCurrent(track) != e) co_return;
    // t is a share per frame and not a time in seconds: 0.25 reaches b on the fourth step, and 0.4
    // goes 0.4, 0.8, then 1 because of the clamp below.
    p += t;
    e->SetAnimationStart(a + (b - a) * std::min(p, 1.0f));
    if (p >= 1) co_return;
    co_yield nullptr;
  }
}

Routine Capture(Ref<Component> owner, RectInt rect, std::shared_ptr<Texture2D> picture, SkeletonEntry::CutAction action) {
  // The screen is read after the frame has been drawn; earlier it would not hold the finished
  // picture.
  co_yield std::make_shared<WaitEndOfFrame>();
  if (!owner) co_return;
  std::shared_ptr<Texture2D> screen = render::CaptureScreen();
  if (!screen) co_return;
  for (int y = 0; y < rect.height; ++y)
    for (int x = 0; x < rect.width; ++x) {
      // Picture coordinates start at 0 while the screen is read from the rectangle's corner.
      // OnCutImage clamped that rectangle to the screen size beforehand.
      Color32 c = screen->GetPixel(rect.x + x, rect.y + y);
      c.a = 255;  // the picture is RGB
      picture->SetPixel(x, y, c);
    }
  const std::string text = Base64(picture->EncodeToPNG());
  if (action) action(text);
}

}  // namespace

// Returns the first live skeleton component in list order. Destroyed ones can still be listed, so
// they are passed over and a newer skeleton on the same object is found.
SkeletonComponent* FindSkeletonComponent(const SceneObject* object) {
  if (IsNone(object)) return nullptr;
  for (const auto& c : object->components())
    if (auto* s = dynamic_cast<SkeletonComponent*>(c.get()); s && !c->IsDestroyed()) return s;
  return nullptr;
}

// ---------------------------------------------------------------- entry

SkeletonEntry::SkeletonEntry(Component* component) { Adopt(component); }

void SkeletonEntry::SetNewData(Component* component) { Adopt(component); }

// Shared by the constructor and SetNewData. A null component is accepted: the casts give null,
// nothing is applied, and later calls find no skeleton.
void SkeletonEntry::Adopt(Component* component) {
  entry_ = Ref<Component>(component);
  auto* stateful = dynamic_cast<AnimationStateComponent*>(component);
  auto* owner = dynamic_cast<SkeletonComponent*>(component);
  // Applies the current animation at once, so the skeleton is posed before the caller starts to
  // change slots.
  if (stateful && owner && stateful->State() && owner->GetSkeleton()) stateful->State()->Apply(*owner->GetSkeleton());
  // The shader depends on whether the component casts to AnimationStateComponent; AttachSkin later
  // copies this material for its regions.
  _material = FlipMaterial(stateful ? kFlipShader : kUIFlipShader);
}

SkeletonComponent* SkeletonEntry::Owner() const {
  Component* c = entry_.get();
  return c ? dynamic_cast<SkeletonComponent*>(c) : nullptr;
}

Skeleton* SkeletonEntry::Skel() const {
  SkeletonComponent* c = Owner();
  return c ? c->GetSkeleton() : nullptr;
}

AnimationState* SkeletonEntry::State() const {
  Component* c = entry_.get();
  auto* s = c ? dynamic_cast<AnimationStateComponent*>(c) : nullptr;
  return s ? s->State() : nullptr;
}

// Empties the runtime atlases that the skeleton's data uses and passes over atlases of other
// kinds, such as the file atlas of the base skeleton.
void SkeletonEntry::Clear() {
  SkeletonComponent* c = Owner();
  if (!c || !c->skeletonDataAsset()) return;
  for (const auto& atlas : c->skeletonDataAsset()->atlasAssets)
    if (auto* runtime = dynamic_cast<ZVSkeletonAtlasAsset*>(atlas.get())) runtime->Clear();
}

void SkeletonEntry::SwapSkeletonSlot(const std::string& slotName, std::string_view regionName) {
  Skeleton* sk = Skel();
  if (!sk) return;
  Slot* slot = sk->FindSlot(slotName);
  if (!slot) {
    ZV::Debug::LogError("[SkelentonEntry] Can't find slot by name " + slotName);
    return;
  }
  std::shared_ptr<AtlasRegion> region;
  if (const auto& asset = Owner()->skeletonDataAsset())
    for (const auto& a : asset->atlasAssets)
      if (auto* file = dynamic_cast<FileAtlasAsset*>(a.get()))
        if (auto atlas = file->GetAtlas()) {
          region = atlas->FindRegion(regionName);
          // The search ends at the first file atlas that loads, whether or not it holds the
          // region. A region that is not there raises an error below, even for a slot with nothing
          // attached.
          break;
        }
  if (!region) Fail("SwapSkeletonSlot", "no region " + std::string(regionName) + " in the skeleton's atlas");
  // An existing attachment is needed as the shape to remap, so an empty slot stays empty.
  if (slot->GetAttachment()) slot->SetAttachment(RemapToRegion(slot->GetAttachment(), region, true, true, 0.01f));
}

// slots names the slots this call governs and res the ones among them to dress: with "hat|cape"
// and "hat", cape is emptied and hat gets the picture at spritePath. Unknown slot names are
// skipped.
void SkeletonEntry::SetSkeletonSkin(std::string_view slots, std::string_view res, const std::string& spritePath,
                                    std::string_view) {
  Skeleton* sk = Skel();
  if (!sk) return;
  const auto names = Split(slots);
  const auto dressed = Split(res);
  const std::shared_ptr<Skin> defaultSkin = sk->Data().FindSkin("default");
  for (std::string_view name : names) {
    Slot* slot = sk->FindSlot(name);
    if (!slot) continue;
    if (!Holds(dressed, name)) {
      slot->SetAttachment(nullptr);
      // The setup name is cleared together with the attachment; otherwise a return to the setup
      // pose, as in PerViewSkin, would bring the old attachment back.
      slot->Data().SetAttachmentName(std::nullopt);
      continue;
    }
    std::shared_ptr<Attachment> base = slot->GetAttachment();
    // The new attachment takes its shape from the one in the slot. An emptied slot has none, so
    // the default skin supplies it, which lets a slot cleared by an earlier call be dressed again.
    if (!base && defaultSkin) base = defaultSkin->GetAttachment(slot->Data().Index(), name);
    if (!base) continue;
    std::shared_ptr<ZvAtlasRegion> region = SkeletonWrap::GetSingleton().MakeAtlas(spritePath);
    if (!region) continue;
    std::shared_ptr<Attachment> attachment = MakeAttachment(region, base);
    if (!attachment) continue;
    slot->SetAttachment(attachment);
    slot->Data().SetAttachmentName(attachment->Name());
    // The setup name set above is looked up in a skin, so the new attachment is stored in the
    // default skin under the slot's name. Without this entry a later lookup would still yield the
    // former shape.
    if (defaultSkin) defaultSkin->SetAttachment(slot->Data().Index(), std::string(name), attachment);
  }
}

std::shared_ptr<Attachment> SkeletonEntry::MakeAttachment(const std::shared_ptr<AtlasRegion>& region,
                                                          const std::shared_ptr<Attachment>& baseAttachment) {
  if (!region) return nullptr;
  // Looked up by region, so repeated dressing with the same picture reuses the attachment already
  // made. A failed remap is not stored and is tried again next time.
  if (auto it = _cachedAttachments.find(region); it != _cachedAttachments.end()) return it->second;
  std::shared_ptr<Attachment> made = RemapToRegion(baseAttachment, region, true, true, 0.01f);
  if (made) _cachedAttachments.emplace(region, made);
  return made;
}

void SkeletonEntry::ClearAllSlot() {
  Skeleton* sk = Skel();
  if (!sk) return;
  // Clears both the live attachment and the setup name, as SetSkeletonSkin does for undressed
  // slots, so the skeleton stays bare when the slots go back to the setup pose.
  for (Slot& slot : sk->Slots()) {
    slot.SetAttachment(nullptr);
    slot.Data().SetAttachmentName(std::nullopt);
  }
}

void SkeletonEntry::ClearSlot(std::string_view slots) {
  Skeleton* sk = Skel();
  if (!sk) return;
  for (std::string_view name : Split(slots))
    if (Slot* slot = sk->FindSlot(name)) {
      slot->SetAttachment(nullptr);
      slot->Data().SetAttachmentName(std::nullopt);
    }
}

// Sets the order within the fixed layer "SortableLayer", while SetOrder lets the caller name the
// layer. Components that are not a SkeletonRenderer are left alone.
void SkeletonEntry::SetRenderQueue(int order) {
  auto* r = dynamic_cast<SkeletonRenderer*>(entry_.get());
  if (!r) return;
  r->SetSortingLayerName("SortableLayer");
  r->SetSortingOrder(order);
}

// Follows the same slot and subset rule as SetSkeletonSkin, but makes a region straight from the
// loaded texture. It uses neither the shared atlases nor the attachment cache, so each dressed
// slot gets a new region and remapped attachment.
void SkeletonEntry::AttachSkin(std::string_view slots, std::string_view config, const std::string& path,
                               std::string_view) {
  Skeleton* sk = Skel();
  if (!sk) return;
  const auto names = Split(slots);
  const auto dressed = Split(config);
  const std::shared_ptr<Skin> defaultSkin = sk->Data().FindSkin("default");
  for (std::string_view name : names) {
    Slot* slot = sk->FindSlot(name);
    if (!slot) continue;
    if (!Holds(dressed, name)) {
      slot->SetAttachment(nullptr);
      slot->Data().SetAttachmentName(std::nullopt);
      continue;
    }
    ZV::ResourceManager* resources = ZV::ResourceManager::Instance();
    std::shared_ptr<Texture2D> texture = resources ? resources->Load<Texture2D>(path, false) : nullptr;
    // A picture that did not load leaves the slot as it was.
    if (IsNone(texture)) continue;
    std::shared_ptr<Attachment> base = slot->GetAttachment();
    if (!base && defaultSkin) base = defaultSkin->GetAttachment(slot->Data().Index(), name);
    if (!base) continue;
    // The region receives its own copy of the material, so changes made for this texture do not
    // reach _material or other regions.
    auto region = RegionFromTexture(texture, _material ? std::make_shared<Material>(*_material) : nullptr);
    // The setup name stays that of the base attachment and the default skin is not written. A
    // return to the setup pose therefore shows what the skin holds under that name, not this
    // picture.
    slot->Data().SetAttachmentName(base->Name());
    slot->SetAttachment(RemapToRegion(base, region, true, true, 0.01f));
  }
}

void SkeletonEntry::PerViewSkin() {
  // What comes back is decided by the setup attachment names, which the dressing and clearing
  // methods rewrite.
  if (Skeleton* sk = Skel()) sk->SetSlotsToSetupPose();
}

void SkeletonEntry::SkeletonSpeed(float speed) {
  if (AnimationState* s = State()) s->SetTimeScale(speed);
}

std::string SkeletonEntry::GetRandomAnimationName(std::string_view filter) {
  Skeleton* sk = Skel();
  if (!sk) return {};
  std::vector<const std::string*> names;
  // An empty filter matches every clip, since finding an empty string succeeds at position 0. The
  // pointers refer to names owned by the clips, and the chosen one is copied on return.
  for (const auto& clip : sk->Data().clips)
    if (clip->Name().find(filter) != std::string::npos) names.push_back(&clip->Name());
  if (names.empty()) return {};
  return *names[static_cast<std::size_t>(Random::Range(0, static_cast<int>(names.size())))];
}

// Plays on track 0 and returns the clip's length in seconds. The scales are set before the clip is
// looked up, so an unknown name still turns the skeleton; it then returns 0 and the track blends
// to empty over 0.1 seconds. A scaleX of -1 mirrors the figure.
float SkeletonEntry::PlayAnimation(std::string_view animationName, bool loop, int scaleX, int scaleY) {
  Skeleton* sk = Skel();
  if (!sk) return 0;
  sk->SetScaleX(static_cast<float>(scaleX));
  sk->SetScaleY(static_cast<float>(scaleY));
  std::shared_ptr<Clip> clip = sk->Data().FindClip(animationName);
  AnimationState* state = State();
  if (!clip) {
    if (state) state->SetEmptyAnimation(0, 0.1f);
    return 0;
  }
  if (state) state->SetAnimation(0, clip, loop);
  return clip->Duration();
}

float SkeletonEntry::PlayAnimationOnTrack(std::string_view animationName, bool loop, int track, int scaleX, int scaleY) {
  Skeleton* sk = Skel();
  if (!sk) return 0;
  // Checked before the skeleton is touched, so a bad track leaves scale and animation unchanged.
  if (track < 0 || track >= AnimationState::kMaxTracks) Fail("PlayAnimationOnTrack", "no track " + std::to_string(track));
  sk->SetScaleX(static_cast<float>(scaleX));
  sk->SetScaleY(static_cast<float>(scaleY));
  AnimationState* state = State();
  if (state)
    if (TrackEntry* current = state->GetCurrent(track);
        current && !current->IsComplete() && current->Animation() && current->Animation()->Name() == animationName)
      return 0;
  std::shared_ptr<Clip> clip = sk->Data().FindClip(animationName);
  if (!clip) {
    if (state) state->SetEmptyAnimation(track, 0.1f);
    return 0;
  }
  if (state) state->SetAnimation(track, clip, loop);
  return clip->Duration();
}

float SkeletonEntry::SetAnimationStart(std::string_view animationName, float start) {
  Skeleton* sk = Skel();
  if (!sk) return 0;
  std::shared_ptr<Clip> clip = sk->Data().FindClip(animationName);
  if (!clip) return 0;
  AnimationState* state = State();
  if (!state) return clip->Duration();
  TrackEntry* current = state->GetCurrent(0);
  if (!current) Fail("SetAnimationStart", "no current track entry on track 0");
  // Drawn before the test, so the random sequence moves on by one number even when start is given.
  const float r = Random::value();
  // A negative start asks for a random place in the clip: with a length of 2 seconds and r = 0.25
  // the start is 0.5. Zero and above are used as they are.
  current->SetAnimationStart(start < 0 ? clip->Duration() * r : start);
  state->SetEmptyAnimation(0, 0.1f);
  return clip->Duration();
}

// The named clip supplies the length and is not started here; the entry already on the track is
// the one whose start moves. With an entry present the result is the chosen start, so a caller can
// line something else up with it.
float SkeletonEntry::AtStartPlayAnimation(std::string_view animationName, int track) {
  Skeleton* sk = Skel();
  if (!sk) return 0;
  std::shared_ptr<Clip> clip = sk->Data().FindClip(animationName);
  if (!clip) return 0;
  AnimationState* state = State();
  if (!state) return clip->Duration();
  // The range is tested before GetCurrent, so a track that does not exist and one with no entry
  // end in the same error.
  TrackEntry* current = track >= 0 && track < state->TrackCount() ? state->GetCurrent(track) : nullptr;
  if (!current) Fail("AtStartPlayAnimation", "no current track entry on track " + std::to_string(track));
  const float s = clip->Duration() * Random::value();
  current->SetAnimationStart(s);
  return s;
}

// Moves the animation start of a track to the place that matches duration out of totalTime, at
// once or in steps of t a frame. The result is the clip's length, or 0 when the skeleton, the clip
// or a usable total time is lacking.
float SkeletonEntry::PlayTrackAnimation(std::string_view animationName, bool loop, float totalTime, float duration,
                                        int track, float t) {
  Skeleton* sk = Skel();
  if (!sk) return 0;
  std::shared_ptr<Clip> clip = sk->Data().FindClip(animationName);
  if (!clip) return 0;
  AnimationState* state = State();
  if (!state) return clip->Duration();
  // totalTime is a divisor below. The negated comparison rejects NaN along with zero and negative
  // values.
  if (!(totalTime > 0) || !std::isfinite(totalTime)) {
    ZV::Debug::LogError("[SkelentonEntry] PlayTrackAnimation: total time " + ZV::Text::FromFloat(totalTime) +
                        " is not a positive number");
    return 0;
  }
  if (track < 0 || track >= AnimationState::kMaxTracks) Fail("PlayTrackAnimation", "no track " + std::to_string(track));
  TrackEntry* entry = state->GetCurrent(track);
  // An entry already on the track is kept, even if it plays another clip; the named clip then
  // serves for its length.
  if (!entry) entry = state->SetAnimation(track, clip, loop);
  const float a = entry->AnimationTime();
  // For a 2 second clip, a totalTime of 10 and a duration of 4 give (1 - 0.4) * 2 = 1.2. A
  // duration equal to totalTime gives 0, and a duration of 0 gives the clip's end.
  const float b = (1 - duration / totalTime) * clip->Duration();
  // Zero, negative or NaN steps would never bring the ramp to its end, so the start jumps straight
  // to b.
  if (!(t > 0)) {
    entry->SetAnimationStart(b);
    return clip->Duration();
  }
  auto* stateful = dynamic_cast<AnimationStateComponent*>(entry_.get());
  ZV::CoroutineManager* coroutines = ZV::CoroutineManager::Instance();
  if (!coroutines || !stateful) Fail("PlayTrackAnimation", "no coroutine manager");
  // The routine outlives this call, so it gets the shared state and a TrackEntryRef in place of
  // the raw entry pointer, and can tell when either has gone.
  coroutines->StartCoroutine(TimedStart(entry_, stateful->StateShared(), TrackEntryRef(entry), track, a, b, t));
  return clip->Duration();
}

Bone* SkeletonEntry::GetBone(std::string_view name) {
  Skeleton* sk = Skel();
  return sk ? sk->FindBone(name) : nullptr;
}

void SkeletonEntry::AddToBone(Component* other, std::string_view name) {
  Skeleton* sk = Skel();
  Bone* bone = sk ? sk->FindBone(name) : nullptr;
  if (!bone) return;
  auto* o = IsNone(other) ? nullptr : dynamic_cast<SkeletonComponent*>(other);
  if (!o || !o->GetSkeleton()) return;
  // The bone receives the addresses of the other skeleton's bones and takes no ownership, so they
  // are valid while that skeleton keeps its bone list in place.
  for (Bone& b : o->GetSkeleton()->Bones()) bone->Children().push_back(&b);
}

void SkeletonEntry::RemoveFromBone(Component*, std::string_view name) {
  Skeleton* sk = Skel();
  if (Bone* bone = sk ? sk->FindBone(name) : nullptr) bone->Children().clear();
}

float SkeletonEntry::GetRotateMix() {
  Skeleton* sk = Skel();
  return sk && !sk->IkConstraints().empty() ? sk->IkConstraints().front().mix : 0.0f;
}

// Sets the mix of the first inverse kinematics constraint, the same value GetRotateMix reads; it
// is not an angle. Without such a constraint it does nothing, and the getter gives 0.
void SkeletonEntry::SetBoneRotation(float mix) {
  Skeleton* sk = Skel();
  if (sk && !sk->IkConstraints().empty()) sk->IkConstraints().front().mix = mix;
}

void SkeletonEntry::SetOrder(std::string_view layer, int order) {
  auto* r = dynamic_cast<AnimatedSkeletonRenderer*>(entry_.get());
  if (!r) return;
  r->SetSortingLayerName(layer);
  r->SetSortingOrder(order);
}

// Colour and alpha are both parsed before a slot is touched, so bad text logs an error and changes
// nothing.
void SkeletonEntry::SetSlotsColor(std::string_view slots, std::string_view color, std::string_view alpha) {
  Skeleton* sk = Skel();
  if (!sk) return;
  const std::string_view hex = Split(color).front();
  int rgb[3] = {};
  // The first piece must begin with six hexadecimal digits and no "#". "FF8000" becomes 255, 128,
  // 0, and digits after the sixth are ignored.
  bool good = hex.size() >= 6;
  for (int i = 0; good && i < 3; ++i) {
    const char* first = hex.data() + 2 * i;
    auto [end, ec] = std::from_chars(first, first + 2, rgb[i], 16);
    // from_chars stops at the first character it cannot use, so "1G" would pass as 1 without the
    // test that both characters were consumed.
    good = ec == std::errc() && end == first + 2;
  }
  if (!good) {
    ZV::Debug::LogError("[SkelentonEntry] SetSlotsColor: the colour \"" + std::string(color) +
                        "\" has fewer than six hexadecimal digits");
    return;
  }
  float a = 0;
  {
    std::string_view text = alpha;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), a);
    // Alpha is a decimal number, not hexadecimal. Spaces around it were removed; the rest must be
    // used up whole, so "0.5x" is refused, as are infinity and NaN. The value is not clamped.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(a)) {
      ZV::Debug::LogError("[SkelentonEntry] SetSlotsColor: the alpha \"" + std::string(alpha) + "\" is not a number");
      return;
    }
  }
  const Color c{rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, a};
  for (std::string_view name : Split(slots)) {
    Slot* slot = sk->FindSlot(name);
    // An unknown name ends the call: slots named before it keep the new colour, and those after it
    // are not reached.
    if (!slot) return;
    slot->color = c;
  }
}

void SkeletonEntry::SetEntrySkin(std::string_view name) {
  Skeleton* sk = Skel();
  if (!sk) return;
  // Tested first so that an unknown name raises an error here, with the skeleton still wearing its
  // former skin.
  if (!sk->Data().FindSkin(name)) Fail("SetEntrySkin", "no skin " + std::string(name));
  sk->SetSkin(name);
}

std::string SkeletonEntry::GetEntrySkinName() {
  Skeleton* sk = Skel();
  if (!sk) return {};
  // An empty result stands for no skeleton; a skeleton that wears no skin is an error instead.
  if (!sk->GetSkin()) Fail("GetEntrySkinName", "the skeleton has no skin");
  return sk->GetSkin()->Name();
}

float SkeletonEntry::GetFaceID() {
  Skeleton* sk = Skel();
  // The horizontal scale, as PlayAnimation sets it, so its sign tells which way the figure faces;
  // 0 means there is no skeleton.
  return sk ? sk->ScaleX() : 0.0f;
}

// Photographs a square around center as the viewer sees it and passes it to the action as a Base64
// PNG. The rectangle is worked out now, but the pixels are read by Capture at the end of the
// frame, so the action normally runs after this call has returned.
void SkeletonEntry::OnCutImage(render::Camera* viewer, float scale, Vector3 center, CutAction action) {
  if (!entry_) return;
  if (IsNone(viewer)) {
    ZV::Debug::LogError("[SkelentonEntry] OnCutImage: no camera");
    return;
  }
  const float screenW = static_cast<float>(Screen::width()), screenH = static_cast<float>(Screen::height());
  float half = 133 * scale;
  const float ratio = screenW > 0 ? screenH / screenW : 0;
  // On screens taller than 16:9 the square shrinks in proportion: at 1080 x 2160 the ratio is 2,
  // so a half size of 133 becomes about 118.2.
  if (ratio > 16.0f / 9.0f) half *= (16.0f / 9.0f) / ratio;
  const float left = viewer->WorldToScreenPoint({center.x - half, center.y, center.z}).x;
  const float right = viewer->WorldToScreenPoint({center.x + half, center.y, center.z}).x;
  const float lower = viewer->WorldToScreenPoint({center.x, center.y - half, center.z}).y;
  const float upper = viewer->WorldToScreenPoint({center.x, center.y + half, center.z}).y;
  // Clamped to the screen; what is left is read whole pixels wide.
  auto clampTo = [](float v, float hi) { return std::isfinite(v) ? std::clamp(v, 0.0f, hi) : 0.0f; };
  // Minimum and maximum are taken because projection may swap the edges. A coordinate that is not
  // finite becomes 0.
  const float x0 = clampTo(std::min(left, right), screenW), x1 = clampTo(std::max(left, right), screenW);
  const float y0 = clampTo(std::min(lower, upper), screenH), y1 = clampTo(std::max(lower, upper), screenH);
  // The casts drop fractions: edges at 100.6 and 300.4 give x = 100 and a width of 199. Dropping
  // both keeps the rectangle within the screen.
  const RectInt rect{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
  if (rect.width < 1 || rect.height < 1) {
    // Nothing of the square is on the screen, so the action runs at once with an empty text and no
    // routine is started.
    if (action) action("");
    return;
  }
  auto picture = std::make_shared<Texture2D>(rect.width, rect.height, "cut");
  ZV::CoroutineManager* coroutines = ZV::CoroutineManager::Instance();
  if (!coroutines) Fail("OnCutImage", "no coroutine manager");
  coroutines->StartCoroutine(Capture(entry_, rect, std::move(picture), std::move(action)));
}

void SkeletonEntry::SetAnimationReset() {
  Skeleton* sk = Skel();
  if (!sk) return;
  sk->SetToSetupPose();
  // World transforms are derived from the local pose, so they are recomputed after it was reset.
  sk->UpdateWorldTransform();
  if (AnimationState* state = State()) {
    state->ClearTracks();
    // Set after ClearTracks, which would otherwise remove it too; the mix time of 0 means there is
    // no blend from the old pose.
    state->SetEmptyAnimation(0, 0);
  }
}

// ---------------------------------------------------------------- wrap

namespace {
std::shared_ptr<SkeletonWrap>& Instance() {
  static std::shared_ptr<SkeletonWrap> instance;
  return instance;
}
}  // namespace

// Makes the wrap on first use, and again after ResetSingleton. The reference is to the slot
// itself, so a caller who needs the same wrap beyond a reset must copy the shared pointer.
const std::shared_ptr<SkeletonWrap>& SkeletonWrap::GetSingletonShared() {
  if (!Instance()) Instance() = std::make_shared<SkeletonWrap>();
  return Instance();
}

void SkeletonWrap::ResetSingleton() { Instance().reset(); }

SkeletonWrap::SkeletonWrap() : _normal(FlipMaterial(kFlipShader)), _graphic(FlipMaterial(kUIFlipShader)) {}

bool SkeletonWrap::EnsureBaseSkeleton() {
  if (!_skeletonJson && !baseTried_) {
    // Set before the attempt, so a failed load is not repeated on each request; this wrap then
    // stays without a base skeleton.
    baseTried_ = true;
    ZV::ResourceManager* resources = ZV::ResourceManager::Instance();
    std::shared_ptr<TextAsset> description = resources ? resources->Load<TextAsset>(kBaseSkeletonPath, true) : nullptr;
    std::shared_ptr<TextAsset> atlasText = resources ? resources->Load<TextAsset>(kBaseAtlasPath, true) : nullptr;
    if (!IsNone(description) && !IsNone(atlasText)) {
      auto file = std::make_shared<FileAtlasAsset>();
      file->set_name(kBaseAtlasPath);
      file->atlasText = atlasText->text();
      // One material per page, showing the page's picture from beside the atlas text.
      if (auto atlas = ParseAtlasText(file->atlasText, kBaseAtlasPath)) {
        // Everything up to and including the last slash: "a/b/x" gives "a/b/". Without a slash,
        // npos + 1 wraps to 0 and the folder is empty.
        const std::string folder = std::string(kBaseAtlasPath).substr(0, std::string_view(kBaseAtlasPath).rfind('/') + 1);
        for (const auto& page : atlas->Pages()) {
          auto m = std::make_shared<Material>(*_normal);
          m->SetTexture("_MainTex", resources->Load<Texture2D>(folder + page->texturePath, true));
          file->materials.push_back(std::move(m));
        }
        // Written once both texts are loaded and the atlas is parsed, because a set _skeletonJson
        // is the sign of success that later calls test.
        _skeletonJson = description;
        // Put at the front, ahead of the runtime atlases that MakeAtlas may have appended earlier.
        _baseAtlas.insert(_baseAtlas.begin(), file);
      }
    }
  }
  return _skeletonJson != nullptr;
}

// Returns the object's wrapper, adding a base skeleton if it has none. graphic chooses the UI or
// the scene component and matters only for that new one: a cached entry or an existing skeleton is
// returned whatever its kind.
std::shared_ptr<SkeletonEntry> SkeletonWrap::GetSkeletonComponent(SceneObject* object, bool graphic) {
  if (IsNone(object)) return nullptr;
  if (auto it = _skeletonCache.find(object->GetInstanceID()); it != _skeletonCache.end()) return it->second;
  SkeletonComponent* found = FindSkeletonComponent(object);
  Component* component = found ? dynamic_cast<Component*>(found) : nullptr;
  if (!component) {
    std::shared_ptr<SkeletonDataAsset> asset;
    if (EnsureBaseSkeleton())
      asset = SkeletonDataAsset::CreateRuntimeInstance(_skeletonJson->text(), _baseAtlas, kBaseScale, true);
    if (!asset || !asset->IsLoaded()) {
      ZV::Debug::LogError("[SkeletonWrap] no base skeleton to give " + object->name() + " a skeleton");
      return nullptr;
    }
    if (graphic) {
      auto* g = object->AddComponent<SkeletonGraphic>();
      g->SetMaterial(_graphic);
      g->allowMultipleCanvasRenderers = true;
      // The data comes last, so the material and the renderer flag are in place when the component
      // receives it.
      g->SetSkeletonDataAsset(asset);
      component = g;
    } else {
      auto* r = object->AddComponent<AnimatedSkeletonRenderer>();
      // Drawn with the wrap's flip material as its list, as the graphic is with its own, so services
      // that swap renderers' material lists (the hidden look) reach it.
      r->SetSharedMaterials({_normal});
      r->SetSkeletonDataAsset(asset);
      component = r;
    }
  }
  auto entry = std::make_shared<SkeletonEntry>(component);
  _skeletonCache[object->GetInstanceID()] = entry;
  return entry;
}

// Unlike the other overload, this adds no component. A miss is not cached, so a skeleton given to
// the object later is found by the next call.
std::shared_ptr<SkeletonEntry> SkeletonWrap::GetSkeletonComponent(SceneObject* object) {
  if (IsNone(object)) return nullptr;
  if (auto it = _skeletonCache.find(object->GetInstanceID()); it != _skeletonCache.end()) return it->second;
  SkeletonComponent* found = FindSkeletonComponent(object);
  if (!found) return nullptr;
  auto entry = std::make_shared<SkeletonEntry>(dynamic_cast<Component*>(found));
  _skeletonCache[object->GetInstanceID()] = entry;
  return entry;
}

void SkeletonWrap::DropEntry(SceneObject* object) {
  // A plain null test instead of IsNone: an object already marked destroyed can still have its
  // cache entry removed by id.
  if (!object) return;
  if (SkeletonComponent* c = FindSkeletonComponent(object))
    if (c->skeletonDataAsset()) c->skeletonDataAsset()->Clear();
  if (auto it = _skeletonCache.find(object->GetInstanceID()); it != _skeletonCache.end()) {
    // Callers may still share this entry, so it is cut off from the component before the cache
    // lets go of it.
    it->second->SetEntry(nullptr);
    _skeletonCache.erase(it);
  }
}

void SkeletonWrap::ClearAllCache() {
  // Runs while the entries are still reachable; after clear() there would be no way to their
  // atlases from here.
  for (auto& [id, entry] : _skeletonCache) entry->Clear();
  _skeletonCache.clear();
}

std::shared_ptr<ZvAtlasRegion> SkeletonWrap::MakeAtlas(const std::string& path) {
  // Every runtime atlas with a page is searched before packing starts. Joining the two loops could
  // pack a picture into an early atlas although a later one already holds it.
  for (const auto& a : _baseAtlas)
    if (auto* runtime = dynamic_cast<ZVSkeletonAtlasAsset*>(a.get()); runtime && runtime->Page())
      if (auto region = runtime->GetRegion(path)) return region;
  for (const auto& a : _baseAtlas)
    if (auto* runtime = dynamic_cast<ZVSkeletonAtlasAsset*>(a.get()))
      if (auto region = runtime->PackSprite(path)) return region;
  // A new runtime atlas, kept only when it takes the picture: a missing or oversized picture must
  // not leave an empty page behind on every call.
  auto fresh = ZVSkeletonAtlasAsset::CreateRuntimeInstance(_normal);
  auto region = fresh->PackSprite(path);
  if (region) _baseAtlas.push_back(std::move(fresh));
  return region;
}

void SkeletonWrap::SetAlpha(SceneObject* object, float alpha) {
  auto* r = IsNone(object) ? nullptr : object->GetComponent<AnimatedSkeletonRenderer>();
  if (!r || !r->GetSkeleton()) Fail("SetAlpha", "the object has no animated scene skeleton");
  // Changes the skeleton's own colour and leaves the slot colours set by SetSlotsColor as they
  // are. An object without an AnimatedSkeletonRenderer, such as one with a UI graphic, raises the
  // error above.
  r->GetSkeleton()->color.a = alpha;
}

}  // namespace vd::skel

/*
 * Turns a posed skeleton into triangles and keeps its animation running. Setting data builds a new
 * skeleton and, in the animated variant, a state to match; Update then poses the bones and
 * refreshes their world values. Draw reads those values, walks the slots in draw order and sends
 * one batch of triangles per shown attachment, through buffers kept as members between calls. The
 * bounds and the bone follower read the same world values, so a changed pose reaches them once the
 * world transforms are updated.
 */
#include "platform/skeleton/skeleton_renderer.h"

#include <algorithm>
#include <cmath>

#include "platform/core/time.h"
#include "platform/render/properties.h"
#include "platform/render/shader.h"

namespace vd::skel {

namespace {
void PrepareFlip(const Material& m, render::PassInputs& in) {
  static const int mainTex = render::PropertyId("_MainTex");
  static const int color = render::PropertyId("_Color");
  // White is the fallback, so a material without the colour leaves the texture as it is.
  in.textures[0] = render::FindTexture(&m, mainTex);
  in.colors[0] = render::FindColor(&m, color, Color::white());
}
const Color32* SpanFlip(const render::PassInputs& in, const render::Span& s, Color32* out) {
  return render::ShadeTextureTimesColor(in.textures[0], s, in.colors[0], out);
}
Color Times(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }
}  // namespace

void RegisterSkeletonShaders() {
  static bool done = false;
  if (done) return;
  done = true;
  // The order of the passes is a contract with Draw, which uses the slot's blend mode as the pass
  // index: Screen, mode 3, must stay fourth.
  render::PassShader::Register(kFlipShader, {{"Normal", render::Blend::Alpha, PrepareFlip, SpanFlip},
                                             {"Additive", render::Blend::Additive, PrepareFlip, SpanFlip},
                                             {"Multiply", render::Blend::Multiply, PrepareFlip, SpanFlip},
                                             {"Screen", render::Blend::Screen, PrepareFlip, SpanFlip}});
  render::PassShader::Register(kUIFlipShader, {{"Normal", render::Blend::Alpha, PrepareFlip, SpanFlip}});
}

void SkeletonRenderer::SetSkeletonData(std::shared_ptr<SkeletonData> data) {
  skeleton_ = data ? std::make_shared<Skeleton>(std::move(data)) : nullptr;
}

void SkeletonRenderer::SetSkeletonDataAsset(std::shared_ptr<SkeletonDataAsset> asset) {
  dataAsset_ = std::move(asset);
  // A virtual call: on an animated renderer it runs the override, which rebuilds the animation
  // state as well.
  SetSkeletonData(dataAsset_ ? dataAsset_->GetSkeletonData() : nullptr);
}

void AnimatedSkeletonRenderer::SetSkeletonDataAsset(std::shared_ptr<SkeletonDataAsset> asset) {
  SkeletonRenderer::SetSkeletonDataAsset(std::move(asset));
  // Has to follow the base call, which has just replaced state_; mix times set earlier would go to
  // the old state.
  if (state_ && dataAsset_) dataAsset_->ApplyMixTimes(*state_);
}

render::Bounds SkeletonRenderer::bounds() const {
  const Matrix4x4 m = transform()->localToWorldMatrix();
  if (!skeleton_) return {m.MultiplyPoint({0, 0, 0}), {}};
  // Starts inverted, so the first point sets both ends of the box.
  float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  for (auto& bone : skeleton_->Bones()) {
    // Takes both ends of the bone: its origin and its tip, which lies at the bone's length along
    // its own x axis.
    for (Vector2 p : {Vector2{bone.worldX, bone.worldY}, bone.LocalToWorld({bone.Data().length, 0})}) {
      lo[0] = std::min(lo[0], p.x), lo[1] = std::min(lo[1], p.y);
      hi[0] = std::max(hi[0], p.x), hi[1] = std::max(hi[1], p.y);
    }
  }
  // Attachments reach past the bones: the box is grown by the largest attachment.
  float reach = 0;
  // A region counts with its full scaled diagonal plus its offset from the bone: 30 by 40 at
  // offset (6, 8) gives 50 + 10 = 60.
  for (auto& slot : skeleton_->Slots())
    if (auto* r = dynamic_cast<RegionAttachment*>(slot.GetAttachment().get()))
      reach = std::max(reach, std::hypot(r->width * r->scaleX, r->height * r->scaleY) + std::hypot(r->x, r->y));
    else if (auto* mesh = dynamic_cast<MeshAttachment*>(slot.GetAttachment().get()))
      reach = std::max(reach, std::hypot(mesh->width, mesh->height));
  const Vector3 a = m.MultiplyPoint({lo[0] - reach, lo[1] - reach, 0});
  const Vector3 b = m.MultiplyPoint({hi[0] + reach, hi[1] + reach, 0});
  // A mirrored transform swaps the two corners, so they are sorted again on each axis.
  return render::Bounds::FromMinMax({std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)},
                                    {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)});
}

void SkeletonRenderer::Draw(const render::CameraView& view, render::RenderTarget& target, bool opaquePass) {
  if (!skeleton_ || opaquePass) return;
  std::shared_ptr<Material> material = sharedMaterial();
  if (sharedMaterials().empty()) {
    if (!fallback_) {
      // Registration comes before the lookup, which finds the shader by name.
      RegisterSkeletonShaders();
      fallback_ = std::make_shared<Material>(Shader::Find(kFlipShader), "skeleton");
    }
    material = fallback_;
  }
  // The fallback serves an empty material list; a list whose material is null draws nothing.
  if (!material) return;
  const auto* shader = dynamic_cast<const render::PassShader*>(material->shader().get());
  // Blend modes run up to 3, so a shader with fewer than four passes gets pass 0 for every slot.
  const bool hasBlendPasses = shader && shader->passCount() >= 4;
  const Matrix4x4 m = transform()->localToWorldMatrix();
  Skeleton& sk = *skeleton_;
  for (Slot* slot : sk.DrawOrder()) {
    Attachment* att = slot->GetAttachment().get();
    if (!att) continue;
    const float* uvs = nullptr;
    const uint16_t* tris = nullptr;
    std::size_t vertexCount = 0, triCount = 0;
    Color tint;
    const AtlasRegion* region = nullptr;
    static const uint16_t kQuad[6] = {0, 1, 2, 2, 3, 0};
    if (att->Type() == AttachmentType::Region) {
      auto* r = static_cast<RegionAttachment*>(att);
      world_.resize(8);
      r->ComputeWorldVertices(slot->GetBone(), world_.data());
      uvs = r->uvs, tris = kQuad, vertexCount = 4, triCount = 6, tint = r->color, region = r->region.get();
    } else {
      // The cast is unchecked: an attachment that is not a region has to be a mesh here.
      auto* mesh = static_cast<MeshAttachment*>(att);
      if (!mesh->geometry) continue;
      vertexCount = static_cast<std::size_t>(mesh->geometry->vertexCount);
      world_.resize(2 * vertexCount);
      mesh->ComputeWorldVertices(sk, *slot, world_.data());
      uvs = mesh->uvs.data(), tris = mesh->geometry->triangles.data(), triCount = mesh->geometry->triangles.size();
      tint = mesh->color, region = mesh->region.get();
      // The vertex loop reads two texture coordinates per vertex, so a shorter list would be read
      // past its end.
      if (mesh->uvs.size() < 2 * vertexCount) continue;
    }
    // A region whose page was cleared shows nothing (its place may hold another picture now).
    if (region && !region->page) continue;
    const Color color = Times(Times(sk.color, slot->color), tint);
    vertices_.resize(vertexCount);
    for (std::size_t i = 0; i < vertexCount; ++i) {
      render::RasterVertex& v = vertices_[i];
      // A vertex that cannot be projected is marked with w = -1 and keeps its place, since the
      // indices count on it.
      if (!view.Project(m.MultiplyPoint({world_[2 * i], world_[2 * i + 1], 0}), v)) v.w = -1;
      v.color = color;
      v.uv0 = {uvs[2 * i], uvs[2 * i + 1]};
    }
    indices_.assign(tris, tris + triCount);
    render::DrawState state;
    if (region && region->page && region->page->texture) state.mainTexture = region->page->texture.get();
    const int pass = hasBlendPasses ? static_cast<int>(slot->Data().blendMode) : 0;
    render::DrawTriangles(target, vertices_, indices_, *material, pass, state);
  }
}

void AnimatedSkeletonRenderer::SetSkeletonData(std::shared_ptr<SkeletonData> data) {
  // Passes a copy, because the state built next needs the same data.
  SkeletonRenderer::SetSkeletonData(data);
  state_ = data ? std::make_shared<AnimationState>(std::move(data)) : nullptr;
}

void AnimatedSkeletonRenderer::Update() {
  if (!skeleton_ || !state_) return;
  // Listeners run inside Apply and may replace or drop what this component owns.
  const std::shared_ptr<Skeleton> skeleton = skeleton_;
  const std::shared_ptr<AnimationState> state = state_;
  state->Update(Time::deltaTime());
  state->Apply(*skeleton);
  // Comes last: Apply changes the pose, and the world values that Draw and the followers read are
  // derived from it.
  skeleton->UpdateWorldTransform();
}

void BoneFollower::LateUpdate() { Follow(); }

void BoneFollower::Follow() {
  SkeletonRenderer* r = skeletonRenderer.get();
  if (!r || !r->GetSkeleton()) return;
  // Looked up by name on each call, so a new boneName or a replaced skeleton takes effect at the
  // next call.
  Bone* bone = r->GetSkeleton()->FindBone(boneName);
  if (!bone) return;
  Transform* own = transform();
  Transform* skeletonTransform = r->transform();
  own->SetPosition(skeletonTransform->TransformPoint({bone->worldX, bone->worldY, 0}));
  if (followRotation) {
    // The bone's x axis in the world, turned into a rotation about z.
    const Vector3 axis = skeletonTransform->localToWorldMatrix().MultiplyVector({bone->a, bone->c, 0});
    // Just the direction of the axis counts, not its length: (0, 2) gives 90 degrees. Turns about
    // x and y are set to zero.
    own->SetRotation(Quaternion::Euler(0, 0, std::atan2(axis.y, axis.x) * kRad2Deg));
  }
}

}  // namespace vd::skel

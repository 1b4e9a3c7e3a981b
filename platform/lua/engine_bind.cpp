// The engine classes that the system's exported classes take and return: objects, components,
// transforms and scene objects, under the names the content uses for them ("vd.*"), and
// the assets that the resource manager hands out (each under its TypeName()).
#include <string>
#include <string_view>

#include "platform/assets/asset_bundle.h"
#include "platform/assets/asset_types.h"
#include "platform/core/resources.h"
#include "platform/core/routine.h"
#include "platform/core/scene.h"
#include "platform/lua/bind_support.h"
#include "platform/lua/camera_bind.h"
#include "platform/lua/engine_bind.h"
#include "platform/lua/presentation_bases_bind.h"
#include "platform/lua/ui_graphic_bind.h"
#include "platform/lua/ui_layout_bind.h"
#include "platform/lua/ui_bind.h"
#include "platform/lua/localize_bind.h"
#include "platform/lua/rich_text_bind.h"
#include "platform/lua/camera_bind.h"
#include "platform/lua/render_bind.h"
#include "platform/lua/skeleton_bind.h"
#include "platform/lua/tilemap_bind.h"
#include "platform/lua/tween_bind.h"
#include "platform/lua/time_bind.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;
using vd::lua::ClassArg;
using vd::lua::Defaults;

// The first component of the object whose class is the given registered class or derives from
// it; null when there is none or the class is not a component class.
vd::Component* FindComponent(const vd::SceneObject* go, const ClassArg& type) {
  // A null object, a class argument without registration info, or a class with no fromObject
  // converter ends here with null, since the loop below reads through all three.
  if (!go || !type.info || !type.info->fromObject) return nullptr;
  // fromObject doubles as the type test: a non-null result means the component belongs to the
  // class or derives from it. The component itself is returned, not the converted pointer. The
  // order of components() decides between several matches: with two components of one derived
  // class, asking for their base gives the earlier one.
  for (const auto& c : go->components())
    if (type.info->fromObject(c.get())) return c.get();
  return nullptr;
}

// Root of the class tree: components, scene objects and assets name vd.Object as their base, so
// this has to be registered before them.
void BindObject(lua_State* L) {
  // Destroy and DestroyImmediate are statics, so the object is an ordinary argument and not self.
  // Neither has a default, so a script must pass exactly one argument.
  Class<vd::Object>(L, "vd.Object")
      .Property(
          "name", [](vd::Object& o) { return o.name(); }, [](vd::Object& o, std::string n) { o.set_name(std::move(n)); })
      .Method("GetInstanceID", &vd::Object::GetInstanceID)
      .Static("Destroy", [](vd::Object* o) { vd::Object::Destroy(o); })
      .Static("DestroyImmediate", [](vd::Object* o) { vd::Object::DestroyImmediate(o); });
}

// Depends on vd.Object being registered already, and has to run before BindTransform, which names
// vd.Component as its base.
void BindComponent(lua_State* L) {
  // GetComponent searches the owning scene object, not just this component, so the result can be a
  // sibling or the component itself. If sceneObject() is null, FindComponent returns null instead
  // of failing.
  Class<vd::Component, vd::Object>(L, "vd.Component")
      .Property("sceneObject", [](vd::Component& c) { return c.sceneObject(); })
      .Property("transform", [](vd::Component& c) { return c.transform(); })
      .Property("enabled", &vd::Component::enabled, &vd::Component::set_enabled)
      .Property("isActiveAndEnabled", &vd::Component::isActiveAndEnabled)
      .Method("GetComponent", [](vd::Component& c, ClassArg type) { return FindComponent(c.sceneObject(), type); });
}

// Vectors and rotations reach scripts as new plain tables. Changing a field of a table read from
// position therefore leaves the transform as it was; the script has to assign the whole value back
// to the property.
void BindTransform(lua_State* L) {
  using vd::Transform;
  // Entries with a single accessor, such as lossyScale, forward and childCount, can only be read;
  // parent is changed through SetParent. That method takes three parameters counting self, the
  // last with a default, so at least two are required: t:SetParent(p) gives two and
  // worldPositionStays becomes true. An explicit nil counts as a given argument and does not
  // select the default.
  Class<Transform, vd::Component>(L, "vd.Transform")
      .Property("position", &Transform::position, &Transform::SetPosition)
      .Property("localPosition", &Transform::localPosition, &Transform::SetLocalPosition)
      .Property("rotation", &Transform::rotation, &Transform::SetRotation)
      .Property("localRotation", &Transform::localRotation, &Transform::SetLocalRotation)
      .Property("eulerAngles", &Transform::eulerAngles, &Transform::SetEulerAngles)
      .Property("localEulerAngles", &Transform::localEulerAngles, &Transform::SetLocalEulerAngles)
      .Property("localScale", &Transform::localScale, &Transform::SetLocalScale)
      .Property("lossyScale", &Transform::lossyScale)
      .Property("forward", &Transform::forward)
      .Property("up", &Transform::up)
      .Property("right", &Transform::right)
      .Property("parent", [](Transform& t) { return t.parent(); })
      .Property("root", [](Transform& t) { return t.root(); })
      .Property("childCount", &Transform::childCount)
      .Method("SetParent", [](Transform& t, Transform* parent, bool worldPositionStays) { t.SetParent(parent, worldPositionStays); },
              Defaults(true))
      .Method("GetChild", [](Transform& t, int index) { return t.GetChild(index); })
      .Method("Find", [](Transform& t, std::string_view path) { return t.Find(path); })
      .Method("GetSiblingIndex", &Transform::GetSiblingIndex)
      .Method("SetSiblingIndex", &Transform::SetSiblingIndex)
      .Method("SetAsFirstSibling", &Transform::SetAsFirstSibling)
      .Method("SetAsLastSibling", &Transform::SetAsLastSibling)
      .Method("IsChildOf", [](Transform& t, const Transform* ancestor) { return t.IsChildOf(ancestor); })
      .Method("TransformPoint", &Transform::TransformPoint)
      .Method("InverseTransformPoint", &Transform::InverseTransformPoint);
}

// Uses the same FindComponent as vd.Component, so both GetComponent methods give the same answer
// for one scene object.
void BindSceneObject(lua_State* L) {
  using vd::SceneObject;
  // The factory's only parameter has a default, so a script may create an object with no arguments
  // and get one named "SceneObject". activeSelf and activeInHierarchy have no setter; scripts
  // change the state through SetActive.
  Class<SceneObject, vd::Object>(L, "vd.SceneObject")
      .Factory([](std::string name) { return SceneObject::Create(std::move(name)); }, Defaults(std::string("SceneObject")))
      .Property("transform", [](SceneObject& go) { return go.transform(); })
      .Property("activeSelf", &SceneObject::activeSelf)
      .Property("activeInHierarchy", &SceneObject::activeInHierarchy)
      .Property(
          "tag", [](SceneObject& go) { return go.tag(); }, [](SceneObject& go, std::string tag) { go.set_tag(std::move(tag)); })
      .Property("layer", &SceneObject::layer, &SceneObject::set_layer)
      .Method("SetActive", &SceneObject::SetActive)
      .Method("CompareTag", &SceneObject::CompareTag)
      .Method("GetComponent", [](SceneObject& go, ClassArg type) { return FindComponent(&go, type); })
      .Static("Find", [](std::string_view path) { return SceneObject::Find(path); })
      .Static("FindWithTag", [](std::string_view tag) { return SceneObject::FindWithTag(tag); });
}

// The waits that routines yield; scripts get them from ZV.Yield.YieldHelper and hand them back
// to the routine scheduler.
void BindWaits(lua_State* L) {
  // Registered first because the waits below name it as their base. It has no constructor here, so
  // scripts get instances only as one of the derived waits.
  Class<vd::YieldInstruction>(L, "vd.YieldInstruction");
  Class<vd::WaitEndOfFrame, vd::YieldInstruction>(L, "vd.WaitEndOfFrame").Constructor<>();
  Class<vd::WaitForFixedUpdate, vd::YieldInstruction>(L, "vd.WaitForFixedUpdate").Constructor<>();
  // The one wait here that takes an argument: the duration has no default, so leaving it out is an
  // argument count error. It can be read back through seconds but not changed afterwards.
  Class<vd::WaitForSeconds, vd::YieldInstruction>(L, "vd.WaitForSeconds")
      .Constructor<float>()
      .Property("seconds", &vd::WaitForSeconds::seconds);
  // No constructor is offered, so scripts can read keepWaiting on an instance they are handed but
  // cannot make one from this class.
  Class<vd::CustomYieldInstruction, vd::YieldInstruction>(L, "vd.CustomYieldInstruction")
      .Property("keepWaiting", &vd::CustomYieldInstruction::keepWaiting);
}

// Assets are held shared by the scripts that have them; a destroyed (unloaded) one reads as nil
// when handed over again. An asset of a class without a registration of its own (shaders, data
// assets) reaches scripts as a vd.Asset.
void BindAsset(lua_State* L) { Class<vd::Asset, vd::Object>(L, "vd.Asset"); }

// Content is read-only for scripts: both properties have a getter and no setter.
void BindTextAsset(lua_State* L) {
  Class<vd::TextAsset, vd::Asset>(L, "vd.TextAsset")
      .Property("text", &vd::TextAsset::text)
      .Property("bytes", &vd::TextAsset::bytes);
}

void BindTexture2D(lua_State* L) {
  Class<vd::Texture2D, vd::Asset>(L, "vd.Texture2D")
      .Property("width", &vd::Texture2D::width)
      .Property("height", &vd::Texture2D::height);
}

void BindSprite(lua_State* L) {
  using vd::Sprite;
  // The texture getter hands over another asset, which scripts see as vd.Texture2D, a class
  // registered just before this one.
  Class<Sprite, vd::Asset>(L, "vd.Sprite")
      .Property("rect", &Sprite::rect)
      .Property("pivot", &Sprite::pivot)
      .Property("border", &Sprite::border)
      .Property("pixelsPerUnit", &Sprite::pixelsPerUnit)
      .Property("texture", &Sprite::texture);
}

void BindSpriteAtlas(lua_State* L) {
  using vd::SpriteAtlas;
  Class<SpriteAtlas, vd::Asset>(L, "vd.U2D.SpriteAtlas")
      .Property("spriteCount", &SpriteAtlas::spriteCount)
      .Method("GetSprite", &SpriteAtlas::GetSprite);
}

void BindAudioClip(lua_State* L) {
  using vd::AudioClip;
  Class<AudioClip, vd::Asset>(L, "vd.AudioClip")
      .Property("length", &AudioClip::length)
      .Property("frequency", &AudioClip::frequency)
      .Property("channels", &AudioClip::channels);
}

void BindMaterial(lua_State* L) {
  using vd::Material;
  // SetFloat and the keyword methods change the material object itself. Since assets are held
  // shared, scripts holding the same material see the change too.
  Class<Material, vd::Asset>(L, "vd.Material")
      .Method("GetFloat", &Material::GetFloat)
      .Method("SetFloat", &Material::SetFloat)
      .Method("HasProperty", &Material::HasProperty)
      .Method("EnableKeyword", &Material::EnableKeyword)
      .Method("DisableKeyword", &Material::DisableKeyword)
      .Method("IsKeywordEnabled", &Material::IsKeywordEnabled);
}

// The bundle of a ZV.Yield.WaitForBundleLoad.
void BindAssetBundle(lua_State* L) {
  Class<vd::AssetBundle, vd::Asset>(L, "vd.AssetBundle")
      .Method("GetAllAssetNames", &vd::AssetBundle::GetAllAssetNames)
      .Method("Contains", &vd::AssetBundle::Contains);
}

}  // namespace

namespace Exports {

// Returns the binding functions without running them; nothing is registered until the caller
// invokes each one with a Lua state.
std::vector<vd::lua::Registration> EngineBindList() {
  // Order matters: BindObject precedes BindComponent and BindAsset, which precede the classes
  // derived from them. A new binding goes after the one that registers its base. The functions
  // defined above have internal linkage and are reachable only through this list, so one left out
  // never gets registered.
  return {
      BindObject,
      BindComponent,
      BindTransform,
      BindSceneObject,
      BindWaits,
      BindAsset,
      BindTextAsset,
      BindTexture2D,
      BindSprite,
      BindSpriteAtlas,
      BindAudioClip,
      BindMaterial,
      BindAssetBundle,
      BindPresentationBases,
      BindUI,
      BindUIGraphics,
      BindUILayout,
      BindRichText,
      BindLocalize,
      BindTileMap,
      BindCamera,
      BindRender,
      BindTween,
      BindSkeletonRuntime,
      BindTime,
  };
}

}  // namespace Exports

}  // namespace ZV::Script

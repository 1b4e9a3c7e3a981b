/*
 * Swaps a placeholder object for an instance of a template. Start launches the AutoLoad routine,
 * which waits out its delay and calls LoadTemplate; that loads the asset found under the object's
 * name and passes it to InstanceAndReplace. The placeholder is destroyed only after the instance
 * is built and placed, so the failure paths leave it standing.
 */
#include "content/template_loader.h"

#include "content/resource_manager.h"
#include "foundation/debug.h"
#include "platform/core/fields.h"

namespace ZV::Template {

void TemplateLoader::ReadFields(const vd::FieldReader& f) {
  templatePath = f.String("templatePath", templatePath);
  autoLoad = f.Bool("autoLoad", autoLoad);
  autoLoadDelayFrames = f.Int("autoLoadDelayFrames", autoLoadDelayFrames);
  editorOnly = f.Bool("editorOnly", editorOnly);
}

void TemplateLoader::Start() { StartCoroutine(AutoLoad()); }

// The loader's own object goes away inside this routine; nothing of the component is touched after
// LoadTemplate returns, and the runner ends the routine with it.
vd::Routine TemplateLoader::AutoLoad() {
  if (!autoLoad) co_return;
  // One yield per frame of delay: 2 yields twice before loading, while 0 or a negative value loads
  // without yielding.
  for (int32_t t = autoLoadDelayFrames; t > 0; --t) co_yield nullptr;
  LoadTemplate();
}

std::string TemplateLoader::TemplateResourcePath() const {
  std::string file = objectName() + kTemplateExtension;
  return templatePath.empty() ? file : templatePath + "/" + file;
}

vd::SceneObject* TemplateLoader::LoadTemplate() {
  auto tmpl = ResourceManager::Instance()->Load<vd::Template>(TemplateResourcePath(), false);
  if (vd::IsNone(tmpl)) return nullptr;
  return InstanceAndReplace(tmpl);
}

vd::SceneObject* TemplateLoader::InstanceAndReplace(const std::shared_ptr<vd::Template>& tmpl) {
  if (vd::IsNone(tmpl)) {
    Debug::LogErrorFormat("[TemplateLoader] {0} not found", objectName());
    return nullptr;
  }
  vd::Transform* self = transform();
  vd::SceneObject* instance = tmpl->Instantiate(self->parent());
  if (vd::IsNone(instance)) {
    Debug::LogErrorFormat("[TemplateLoader] {0} cannot be instantiated", tmpl->name());
    return nullptr;
  }
  instance->set_name(tmpl->name());
  // The index has to be read before the placeholder is destroyed, since self goes away with it.
  instance->transform()->SetSiblingIndex(self->GetSiblingIndex());
  vd::Object::DestroyImmediate(sceneObject());
  return instance;
}

}  // namespace ZV::Template

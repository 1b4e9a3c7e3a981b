// ZV.Template.TemplateBatchLoader and ZV.Template.TemplateLoader offered to scripts. Scripts hold
// templates as assets (vd.Asset); another kind of asset given to InstanceAndReplace counts as none.
#include <memory>

#include "content/content_bind.h"
#include "content/template_batch_loader.h"
#include "content/template_loader.h"
#include "platform/lua/bind_support.h"

namespace ZV::Script {

// Exposes the loader's settings; GenerateAll is not among the bound members. When a change takes
// effect depends on the field: folder, templateName, range and count are read in each wave, so the
// next one follows them, while generateInterval is read in OnEnable and counts from the next
// enable.
void BindTemplateBatchLoader(lua_State* L) {
  using ZV::Template::TemplateBatchLoader;
  vd::lua::Class<TemplateBatchLoader, vd::Component>(L, "ZV.Template.TemplateBatchLoader")
      .Field("folder", &TemplateBatchLoader::folder)
      .Field("templateName", &TemplateBatchLoader::templateName)
      .Field("range", &TemplateBatchLoader::range)
      .Field("count", &TemplateBatchLoader::count)
      .Field("generateInterval", &TemplateBatchLoader::generateInterval)
      .Field("lifeTime", &TemplateBatchLoader::lifeTime);
}

// A successful call of either method destroys the loader's object, so a script must not go on
// using the loader afterwards.
void BindTemplateLoader(lua_State* L) {
  using ZV::Template::TemplateLoader;
  vd::lua::Class<TemplateLoader, vd::Component>(L, "ZV.Template.TemplateLoader")
      .Field("templatePath", &TemplateLoader::templatePath)
      .Field("autoLoad", &TemplateLoader::autoLoad)
      .Field("autoLoadDelayFrames", &TemplateLoader::autoLoadDelayFrames)
      .Field("editorOnly", &TemplateLoader::editorOnly)
      .Method("LoadTemplate", &TemplateLoader::LoadTemplate)
      .Method("InstanceAndReplace", [](TemplateLoader& loader, std::shared_ptr<vd::Asset> tmpl) {
        // The cast gives null for an asset that is not a template, which InstanceAndReplace logs
        // and answers with null.
        return loader.InstanceAndReplace(std::dynamic_pointer_cast<vd::Template>(tmpl));
      });
}

}  // namespace ZV::Script

/*
 * Fills the component's settings from the content data, passing each field's current value as the
 * fallback for its key.
 */
#include "content/template_saver.h"

#include "platform/core/fields.h"

namespace ZV::Template {

void TemplateSaver::ReadFields(const vd::FieldReader& f) {
  templatePath = f.String("templatePath", templatePath);
  editorOnly = f.Bool("editorOnly", editorOnly);
  autoLoad = f.Bool("autoLoad", autoLoad);
  autoLoadDelayFrames = f.Int("autoLoadDelayFrames", autoLoadDelayFrames);
}

}  // namespace ZV::Template

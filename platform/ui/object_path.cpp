/*
 * Turns a slash-separated path into an object by stepping through the transform tree one name at a
 * time. A single cursor holds the place reached; the first step that fails makes it null and ends
 * the walk.
 */
#include "platform/ui/object_path.h"

#include "platform/core/engine.h"

namespace vd::ui {

namespace {
const Transform* Child(const Transform* t, std::string_view name) {
  for (Transform* c : t->children())
    if (c->sceneObject()->name() == name) return c;
  return nullptr;
}
}  // namespace

SceneObject* ResolvePath(const Transform* from, std::string_view path) {
  if (!from || from->IsDestroyed()) return nullptr;
  const Transform* cur = from;
  bool atRoot = !path.empty() && path.front() == '/';
  if (atRoot) path.remove_prefix(1);
  size_t start = 0;
  // The <= lets an empty path or a trailing slash yield one last empty name, which is skipped
  // below: "Fill/" gives "Fill", then "", and ends with start at 6.
  while (cur && start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view name = path.substr(start, end - start);
    start = end + 1;
    if (atRoot) {
      // The first name is a root object of the scene of `from`.
      atRoot = false;
      const Scene* scene = from->sceneObject()->scene();
      cur = nullptr;
      if (scene)
        for (SceneObject* root : scene->roots())
          if (root->name() == name) {
            cur = root->transform();
            break;
          }
      continue;
    }
    if (name.empty() || name == ".") continue;
    // A root object has no parent, so ".." from there resolves to null.
    cur = name == ".." ? cur->parent() : Child(cur, name);
  }
  return cur ? cur->sceneObject() : nullptr;
}

}  // namespace vd::ui

/*
 * Supplies cells from object pools and binds them to their index. A template source makes sure its
 * pools exist on the first request, notes that in inited, and then takes one object per request;
 * the delegate variant first asks a function which template to use. Data sources then fill a cell
 * through a message or a delegate, and unbind it before it is returned. Failures to get a cell are
 * logged and answered with null.
 */
#include "presentation/infinite_scroll_sources.h"

#include "foundation/pool_manager.h"
#include "platform/core/log.h"
#include "platform/core/messages.h"

namespace {

// Handlers on the cells are found by these exact names, so renaming one cuts off the cells that
// listen for it.
constexpr const char* kIndexMessage = "ScrollCellIndex";
constexpr const char* kContentMessage = "ScrollCellContent";
constexpr const char* kReturnMessage = "ScrollCellReturn";

// Answers whether a pool exists for the path, making it if needed. The size counts only when the
// pool is made here: one already present with 20 objects is used unchanged by a source whose
// poolSize is 5.
bool Pooled(const std::string& path, int32_t size) {
  ZV::PoolManager* pools = ZV::PoolManager::Instance();
  if (pools->FindPool(path)) return true;
  if (pools->InitPool(path, size, false, ZV::Pool::PoolInflateType::INCREMENT, ZV::Pool::PoolRecycleType::ACTIVE)) return true;
  vd::Log::Error("[InfiniteScroll] no pool for the cell template '" + path + "'");
  return false;
}

}  // namespace

// ------------------------------------------------------------------ template sources

InfiniteScrollTemplateSource::InfiniteScrollTemplateSource(std::string folderPath, std::string templateName, int32_t poolSize)
    : folderPath(std::move(folderPath)), templateName(std::move(templateName)), poolSize(poolSize) {}

std::string InfiniteScrollTemplateSource::PoolPath(const std::string& folder, const std::string& name) {
  return folder + "/" + name;
}

vd::SceneObject* InfiniteScrollTemplateSource::FromPool(const std::string& path) {
  vd::SceneObject* go = ZV::PoolManager::Instance()->GetObjectFromPool(path, 1, ZV::Pool::PoolInflateType::INCREMENT,
                                                                       ZV::Pool::PoolRecycleType::ACTIVE);
  if (vd::IsNone(go)) {
    vd::Log::Error("[InfiniteScroll] the pool '" + path + "' gave no cell");
    return nullptr;
  }
  return go;
}

vd::SceneObject* InfiniteScrollTemplateSource::GetObject(int32_t index) {
  const std::string path = PoolPath(folderPath, templateName);
  if (!inited) {
    // A failure leaves inited false, so the next request tries again.
    if (!Pooled(path, poolSize)) return nullptr;
    inited = true;
  }
  return FromPool(path);
}

void InfiniteScrollTemplateSource::ReturnObject(vd::Transform* trans) {
  if (vd::IsNone(trans)) return;
  // The cell is handed back without a path, so the delegate source can inherit this method
  // although its cells come from several pools.
  ZV::PoolManager::Instance()->ReturnTransformToPool(trans);
}

InfiniteScrollTemplateDelegateSource::InfiniteScrollTemplateDelegateSource(std::vector<std::string> folderPaths,
                                                                           std::vector<std::string> templateNames,
                                                                           std::function<int32_t(int32_t)> template4Index,
                                                                           int32_t poolSize)
    : InfiniteScrollTemplateSource({}, {}, poolSize),
      folderPaths(std::move(folderPaths)),
      templateNames(std::move(templateNames)),
      template4Index(std::move(template4Index)) {}

vd::SceneObject* InfiniteScrollTemplateDelegateSource::GetObject(int32_t index) {
  // The arrays are read in pairs below with the length of folderPaths as the only bound, so a
  // shorter templateNames would be read past its end.
  if (folderPaths.size() != templateNames.size()) {
    vd::Log::Error("[InfiniteScroll] " + std::to_string(folderPaths.size()) + " folders but " +
                   std::to_string(templateNames.size()) + " template names");
    return nullptr;
  }
  if (!template4Index) {
    vd::Log::Error("[InfiniteScroll] no template4Index to choose a template with");
    return nullptr;
  }
  if (!inited) {
    // All pools are made before the first cell is taken. If the third fails, the first two remain,
    // and the next request finds them through FindPool and goes on from there.
    for (size_t k = 0; k < folderPaths.size(); ++k)
      if (!Pooled(PoolPath(folderPaths[k], templateNames[k]), poolSize)) return nullptr;
    inited = true;
  }
  const int32_t k = template4Index(index);
  // The sign is tested before the cast, which would turn -1 into a huge index. With 3 templates, 0
  // to 2 are accepted, while 3 is refused, as is the -1 a failed script chooser gives.
  if (k < 0 || static_cast<size_t>(k) >= folderPaths.size()) {
    vd::Log::Error("[InfiniteScroll] template4Index(" + std::to_string(index) + ") = " + std::to_string(k) +
                   " is outside the " + std::to_string(folderPaths.size()) + " templates");
    return nullptr;
  }
  return FromPool(PoolPath(folderPaths[static_cast<size_t>(k)], templateNames[static_cast<size_t>(k)]));
}

// ------------------------------------------------------------------ data sources

void InfiniteScrollDataSource::ReturnData(vd::Transform* transform) {
  if (vd::IsNone(transform)) return;
  vd::SendMessage(transform->sceneObject(), kReturnMessage, {}, vd::SendMessageOptions::DontRequireReceiver);
}

const std::shared_ptr<InfiniteScrollSendIndexSource>& InfiniteScrollSendIndexSource::Instance() {
  // Made on the first call and kept until the program ends. Callers that copy the pointer share
  // this one object, which works because the source has no state of its own.
  static const std::shared_ptr<InfiniteScrollSendIndexSource> instance = std::make_shared<InfiniteScrollSendIndexSource>();
  return instance;
}

void InfiniteScrollSendIndexSource::ProvideData(vd::Transform* transform, int32_t idx) {
  if (vd::IsNone(transform)) return;
  vd::SendMessage(transform->sceneObject(), kIndexMessage, vd::MessageArg(idx));
}

void InfiniteScrollArraySource::ProvideData(vd::Transform* transform, int32_t idx) {
  if (vd::IsNone(transform)) return;
  // The message argument carries a pointer, so nil needs an object to point at as well.
  static const vd::lua::Value kNil;
  const vd::lua::Value* value = &kNil;
  // With 4 objects, index 3 gets the last and index 4 gets nil. The pointer leads into the vector
  // itself, so objectsToFill must not be resized until SendMessage returns.
  if (idx >= 0 && static_cast<size_t>(idx) < objectsToFill.size())
    value = &objectsToFill[static_cast<size_t>(idx)];
  else
    vd::Log::Error("[InfiniteScroll] cell " + std::to_string(idx) + " lies beyond the " +
                   std::to_string(objectsToFill.size()) + " objects to fill; it gets nil");
  vd::SendMessage(transform->sceneObject(), kContentMessage, vd::MessageArg::Of<vd::lua::Value>(value));
}

void InfiniteScrollDelegateSource::ProvideData(vd::Transform* transform, int32_t idx) {
  // The transform goes to the delegate untested, unlike in the sources that send messages, so the
  // delegate has to cope with a null one itself.
  if (delegateFunction) delegateFunction(transform, idx);
}

void InfiniteScrollDelegateExSource::ProvideData(vd::Transform* transform, int32_t idx) {
  if (createDelegateFunction) createDelegateFunction(transform, idx);
}

void InfiniteScrollDelegateExSource::ReturnData(vd::Transform* transform) {
  // This replaces the base method entirely: without a return delegate the cell gets no
  // "ScrollCellReturn" message either.
  if (returnDelegateFunction) returnDelegateFunction(transform);
}

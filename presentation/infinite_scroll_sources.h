#pragma once
// Where the cells of an InfiniteScroll come from (template sources) and how they are bound to their
// index (data sources). Plain objects, held shared by the lists that use them; main thread only.
//
// Template sources. InfiniteScrollTemplateSource (folderPath, templateName, poolSize = 5) makes
// cells from one template through ZV::PoolManager: the pool's path is folderPath + "/" +
// templateName; the source's first request makes that pool once (InitPool with poolSize, not
// synchronous, grown by one, parked by deactivating), and a pool made earlier under that path (by
// another source, or by anyone) is found and used as it is. Every request answers
// GetObjectFromPool (path, 1); ReturnObject hands the cell to ReturnTransformToPool.
// InfiniteScrollTemplateDelegateSource (folderPaths, templateNames, template4Index, poolSize = 5)
// makes one pool per entry of folderPaths on its first request and takes the cell for index i from
// entry template4Index(i). Failures answer no object, with one "[InfiniteScroll]" error line: the
// pool cannot be made (no such template, pools being cleared), name arrays of unequal length,
// no template4Index, or an answer outside the arrays. A list that gets no object adds no cell.
//
// Data sources. ProvideData (cell, index) binds a cell; ReturnData (cell) unbinds it before it
// goes back, by default the message "ScrollCellReturn" (no argument, no receiver needed):
//   InfiniteScrollSendIndexSource  the message "ScrollCellIndex" with the index (a receiver is
//                                  required: a cell without one logs the engine's line). Instance()
//                                  is the shared one.
//   InfiniteScrollArraySource      the message "ScrollCellContent" with objectsToFill[index] (a
//                                  receiver is required); beyond the array, with nil and one
//                                  "[InfiniteScroll]" error line. The argument is a lua::Value
//                                  (MessageArg::Of<vd::lua::Value>), lent for the send.
//   InfiniteScrollDelegateSource   delegateFunction (cell, index)
//   InfiniteScrollDelegateExSource createDelegateFunction (cell, index) and returnDelegateFunction
//                                  (cell) for the unbinding.
// An empty delegate does nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/scene.h"
#include "platform/lua/value.h"

class InfiniteScrollTemplateSource {
 public:
  InfiniteScrollTemplateSource() = default;
  InfiniteScrollTemplateSource(std::string folderPath, std::string templateName, int32_t poolSize = 5);
  virtual ~InfiniteScrollTemplateSource() = default;

  std::string folderPath;
  std::string templateName;
  int32_t poolSize = 5;
  bool inited = false;

  virtual vd::SceneObject* GetObject(int32_t index);
  virtual void ReturnObject(vd::Transform* trans);

  // folder + "/" + name, the pool's path.
  static std::string PoolPath(const std::string& folder, const std::string& name);

 protected:
  // One object from the pool of that path, or null with one error line.
  static vd::SceneObject* FromPool(const std::string& path);
};

class InfiniteScrollTemplateDelegateSource : public InfiniteScrollTemplateSource {
 public:
  InfiniteScrollTemplateDelegateSource() = default;
  InfiniteScrollTemplateDelegateSource(std::vector<std::string> folderPaths, std::vector<std::string> templateNames,
                                       std::function<int32_t(int32_t)> template4Index, int32_t poolSize = 5);

  std::vector<std::string> folderPaths;
  std::vector<std::string> templateNames;
  std::function<int32_t(int32_t)> template4Index;

  vd::SceneObject* GetObject(int32_t index) override;
};

class InfiniteScrollDataSource {
 public:
  virtual ~InfiniteScrollDataSource() = default;
  virtual void ProvideData(vd::Transform* transform, int32_t idx) = 0;
  virtual void ReturnData(vd::Transform* transform);
};

class InfiniteScrollSendIndexSource : public InfiniteScrollDataSource {
 public:
  static const std::shared_ptr<InfiniteScrollSendIndexSource>& Instance();
  void ProvideData(vd::Transform* transform, int32_t idx) override;
};

class InfiniteScrollArraySource : public InfiniteScrollDataSource {
 public:
  InfiniteScrollArraySource() = default;
  explicit InfiniteScrollArraySource(std::vector<vd::lua::Value> objectsToFill) : objectsToFill(std::move(objectsToFill)) {}
  std::vector<vd::lua::Value> objectsToFill;
  void ProvideData(vd::Transform* transform, int32_t idx) override;
};

class InfiniteScrollDelegateSource : public InfiniteScrollDataSource {
 public:
  using Delegate = std::function<void(vd::Transform*, int32_t)>;
  InfiniteScrollDelegateSource() = default;
  explicit InfiniteScrollDelegateSource(Delegate delegateFunction) : delegateFunction(std::move(delegateFunction)) {}
  Delegate delegateFunction;
  void ProvideData(vd::Transform* transform, int32_t idx) override;
};

class InfiniteScrollDelegateExSource : public InfiniteScrollDataSource {
 public:
  using CreateDelegate = std::function<void(vd::Transform*, int32_t)>;
  using ReturnDelegate = std::function<void(vd::Transform*)>;
  InfiniteScrollDelegateExSource() = default;
  InfiniteScrollDelegateExSource(CreateDelegate createDelegateFunction, ReturnDelegate returnDelegateFunction)
      : createDelegateFunction(std::move(createDelegateFunction)), returnDelegateFunction(std::move(returnDelegateFunction)) {}
  CreateDelegate createDelegateFunction;
  ReturnDelegate returnDelegateFunction;
  void ProvideData(vd::Transform* transform, int32_t idx) override;
  void ReturnData(vd::Transform* transform) override;
};

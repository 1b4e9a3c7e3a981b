#pragma once
// Host classes used by the binding tests, with their bindings beside them.
#include <memory>
#include <string>

#include "platform/core/object.h"
#include "platform/lua/binding.h"

namespace vd::lua::test {

// Counts live instances, to see destructors run.
struct Tracked {
  static inline int live = 0;
  static inline int made = 0;
  Tracked() { ++live, ++made; }
  Tracked(const Tracked&) { ++live, ++made; }
  ~Tracked() { --live; }
};

class Widget : public vd::Object {
 public:
  using Object::Object;
  std::string TypeName() const override { return "Test.Widget"; }
  int Add(int a, int b) const { return a + b; }
  double Sum(double a, double b) const { return a + b; }
  int Count() const { return count_; }
  void SetCount(int c) { count_ = c; }
  void SetSecret(std::string s) { secret = std::move(s); }
  std::string label;
  std::string secret;

 private:
  int count_ = 0;
};

class Button : public Widget {
 public:
  using Widget::Widget;
  std::string TypeName() const override { return "Test.Button"; }
  std::string Press() { return "pressed " + name(); }
};

// A plain service held shared.
struct Service {
  int calls = 0;
  int Call() { return ++calls; }
};

// A generic base of the kind that is never registered itself.
template <class T>
class Singleton {
 public:
  static T* Instance() {
    if (!instance_) instance_ = std::make_unique<T>();
    return instance_.get();
  }
  static void DestroyInstance() { instance_.reset(); }
  int Generation() const { return generation_; }

 protected:
  int generation_ = 7;

 private:
  static inline std::unique_ptr<T> instance_;
};

// Beside the generic base: adds its members to a class that derives from it.
template <class T, class B>
void BindSingleton(Class<T, B>& c) {
  c.StaticProperty("Instance", &Singleton<T>::Instance)
      .Static("DestroyInstance", &Singleton<T>::DestroyInstance)
      .Method("Generation", &Singleton<T>::Generation);
}

struct Director : Singleton<Director> {
  std::string Name() const { return "director"; }
};

inline void BindWidget(lua_State* L) {
  Class<Widget>(L, "Test.Widget")
      .Method("Add", &Widget::Add)
      .Method("Sum", &Widget::Sum)
      .Property("Count", &Widget::Count, &Widget::SetCount)
      .Property("Id", &Widget::GetInstanceID)
      .WriteOnlyProperty("Secret", &Widget::SetSecret)
      .Field("label", &Widget::label)
      .StaticProperty("Made", [] { return 42; })
      .Constant("Kind", std::string("widget"));
}

inline void BindButton(lua_State* L) { Class<Button, Widget>(L, "Test.Button").Method("Press", &Button::Press); }

inline void BindDirector(lua_State* L) {
  Class<Director>(L, "Test.Director").Include(BindSingleton<Director, void>).Property("Name", &Director::Name);
}

}  // namespace vd::lua::test

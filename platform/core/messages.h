#pragma once
// Named messages to the components of a scene object.
//
// Rules:
// - SendMessage(object, name, arg) offers the message to every component of the object, in order
//   of addition: each component's OnMessage(name, arg) answers whether it takes that name. Every
//   component is offered the message, not only the first that takes it.
// - Receivers are the awake components that are not destroyed, enabled or not; an object that is
//   destroyed or not active in the hierarchy receives nothing.
// - A message carries one argument or none (MessageArg): a boolean, an integer, a number, a text,
//   an engine object, or a pointer to a value of any other type, checked by type when read. The
//   argument is borrowed for the duration of the send; nothing is copied, and a send allocates
//   nothing while the object has at most 16 components.
// - With SendMessageOptions::RequireReceiver (the default), a message that no component takes
//   logs one error line naming the object and the message. DontRequireReceiver stays silent.
// - A receiver may add or destroy components or objects while the message goes round: the
//   components of the object at the start of the send are offered it, each while it is alive.
// - An exception that escapes a receiver is logged like a hook failure and the send goes on.
// - Main thread only.
#include <cstdint>
#include <string_view>
#include <typeinfo>

namespace vd {

class Object;
class SceneObject;
class Component;

class MessageArg {
 public:
  enum class Kind : uint8_t { None, Bool, Int, Number, Text, Object, Other };

  MessageArg() = default;
  MessageArg(bool b) : kind_(Kind::Bool) { u_.b = b; }
  MessageArg(int i) : MessageArg(static_cast<int64_t>(i)) {}
  MessageArg(int64_t i) : kind_(Kind::Int) { u_.i = i; }
  MessageArg(float f) : MessageArg(static_cast<double>(f)) {}
  MessageArg(double d) : kind_(Kind::Number) { u_.d = d; }
  MessageArg(std::string_view s) : kind_(Kind::Text) { u_.s = {s.data(), s.size()}; }
  MessageArg(const char* s) : MessageArg(std::string_view(s)) {}
  MessageArg(Object* o) : kind_(Kind::Object) { u_.o = o; }
  // A value of another type, read back with Get<T>().
  template <class T>
  static MessageArg Of(const T* value) {
    MessageArg a;
    a.kind_ = Kind::Other;
    a.u_.p = {value, &typeid(T)};
    return a;
  }

  Kind kind() const { return kind_; }
  bool IsNone() const { return kind_ == Kind::None; }
  bool AsBool() const { return kind_ == Kind::Bool && u_.b; }
  // Integers and numbers read as either; other kinds read as 0.
  int64_t AsInt() const {
    return kind_ == Kind::Int ? u_.i : kind_ == Kind::Number ? static_cast<int64_t>(u_.d) : 0;
  }
  double AsNumber() const {
    return kind_ == Kind::Number ? u_.d : kind_ == Kind::Int ? static_cast<double>(u_.i) : 0.0;
  }
  std::string_view AsText() const { return kind_ == Kind::Text ? std::string_view(u_.s.data, u_.s.size) : std::string_view(); }
  Object* AsObject() const { return kind_ == Kind::Object ? u_.o : nullptr; }
  // The value given with Of<T>, or null when the argument is something else.
  template <class T>
  const T* Get() const {
    return kind_ == Kind::Other && *u_.p.type == typeid(T) ? static_cast<const T*>(u_.p.ptr) : nullptr;
  }

 private:
  Kind kind_ = Kind::None;
  union U {
    bool b;
    int64_t i;
    double d;
    struct {
      const char* data;
      size_t size;
    } s;
    Object* o;
    struct {
      const void* ptr;
      const std::type_info* type;
    } p;
  } u_{};
};

enum class SendMessageOptions : uint8_t { RequireReceiver, DontRequireReceiver };

// Offers the message to the object's components; true when at least one took it.
bool SendMessage(SceneObject* target, std::string_view name, const MessageArg& arg = {},
                 SendMessageOptions options = SendMessageOptions::RequireReceiver);
// The same to the component's object.
bool SendMessage(Component* target, std::string_view name, const MessageArg& arg = {},
                 SendMessageOptions options = SendMessageOptions::RequireReceiver);

}  // namespace vd

// ZV.Util.NetworkUtil offered to scripts.
#include <memory>
#include <string>
#include <vector>

#include "content/content_bind.h"
#include "content/network_util.h"
#include "platform/lua/bind_support.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;
using vd::lua::Defaults;

}  // namespace

// Registers both classes in the given Lua state; the lambdas convert between script values and the
// types NetworkUtil takes.
void BindNetworkUtil(lua_State* L) {
  using ZV::Util::MultipartFormSection;
  using ZV::Util::NetworkUtil;
  // Form fields from scripts: a sequence of {key, value} pairs, in order.
  auto fields = [](const std::vector<std::vector<std::string>>& pairs) {
    ZV::Util::FormFields out;
    out.reserve(pairs.size());
    for (const auto& p : pairs) {
      // Exactly two entries are needed: {"a"} and {"a", "b", "c"} both raise an error before any
      // text is built. Repeated keys are kept as separate fields.
      if (p.size() != 2) throw vd::lua::Error("ZV.Util.NetworkUtil: a form field is a {key, value} pair");
      out.emplace_back(p[0], p[1]);
    }
    return out;
  };
  // The two defaults stand for fileName and contentType, the same optional arguments as in the C++
  // constructor.
  Class<MultipartFormSection>(L, "ZV.Util.MultipartFormSection")
      .Constructor<std::string, std::vector<uint8_t>, std::string, std::string>(Defaults(std::string(), std::string()))
      .Property("sectionName", &MultipartFormSection::sectionName)
      .Property("fileName", &MultipartFormSection::fileName)
      .Property("contentType", &MultipartFormSection::contentType)
      .Property("sectionData", [](MultipartFormSection& s) {
        auto d = s.sectionData();
        // The span only views the section's own storage, so the bytes are copied and the result
        // doesn't depend on the section's lifetime.
        return std::vector<uint8_t>(d.begin(), d.end());
      });
  Class<NetworkUtil>(L, "ZV.Util.NetworkUtil")
      .Constant("boundary", NetworkUtil::boundary)
      .Constant("boundaryBytes", NetworkUtil::boundaryBytes)
      .Constant("newlineBytes", NetworkUtil::newlineBytes)
      .Constant("tailBytes", NetworkUtil::tailBytes)
      .Static("ConcatFormFields", [fields](const std::vector<std::vector<std::string>>& pairs) {
        // The converter is captured by value because this lambda is kept after BindNetworkUtil
        // returns, when a reference to the local would dangle.
        return NetworkUtil::ConcatFormFields(fields(pairs));
      })
      .Static("SerializeSimpleForm", [fields](const std::vector<std::vector<std::string>>& pairs) {
        return NetworkUtil::SerializeSimpleForm(fields(pairs));
      })
      .Static("EscapeDataString", &NetworkUtil::EscapeDataString)
      .Static("SerializeFormSections", [](const std::vector<std::shared_ptr<MultipartFormSection>>& sections) {
        // A vector of derived pointers doesn't convert to one of base pointers, so the range
        // constructor converts each element and shares its ownership.
        return NetworkUtil::SerializeFormSections(ZV::Util::FormSections(sections.begin(), sections.end()));
      });
}

}  // namespace ZV::Script

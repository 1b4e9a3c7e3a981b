/*
 * Builds a file address, escaping bytes that are not kept as a percent sign and two hex digits.
 */
#include "content/file_address.h"

namespace ZV::Util {

std::string LocalFileAddress(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  out.reserve(out.size() + path.size());
  // Unsigned, so that c >> 4 stays within kHex: byte 0xC3 becomes %C3.
  for (unsigned char c : path) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace ZV::Util

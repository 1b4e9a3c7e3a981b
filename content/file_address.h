#pragma once
// The file:// address of a local path for a web request: every byte outside the unreserved set
// and '/' is percent-encoded, so that spaces, '#', '?' and non-ASCII names reach the file.
#include <string>
#include <string_view>

namespace ZV::Util {

std::string LocalFileAddress(std::string_view path);

}  // namespace ZV::Util

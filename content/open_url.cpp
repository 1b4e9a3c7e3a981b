/*
 * Sends addresses to one replaceable opener and tests for http and https addresses; OpenURL itself
 * doesn't apply that test.
 */
#include "content/open_url.h"

#include "platform/core/ascii.h"

#include <utility>

#include "platform/core/log.h"

namespace ZV::Util {

namespace {
// Built on first use, so it is ready even for calls made during static initialisation.
URLOpener& Opener() {
  static URLOpener opener;
  return opener;
}

// Only the text is lowered, so the prefix must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (vd::AsciiLower(text[i]) != prefix[i]) return false;
  }
  return true;
}
}  // namespace

void OpenURL(const std::string& url) {
  if (const URLOpener& open = Opener()) {
    open(url);
    return;
  }
  vd::Log::Info("[OpenURL] " + url);
}

void SetURLOpener(URLOpener opener) { Opener() = std::move(opener); }

bool IsWebAddress(std::string_view url) {
  size_t rest;
  if (StartsWithNoCase(url, "http://"))
    rest = 7;
  else if (StartsWithNoCase(url, "https://"))
    rest = 8;
  else
    return false;
  if (url.size() == rest) return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace ZV::Util

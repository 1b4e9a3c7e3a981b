/*
 * Text tests that work on bytes, a wrapping 32-bit hash and the random index behind
 * ZVListExtension::GetRandom; a missing text makes the tests false and the hash 0.
 */
#include "foundation/extensions.h"

#include <mutex>
#include <random>

#include "platform/core/utf8.h"

bool ZVStringExtension::ZVStartsWith(Text a, Text b) {
  if (!a || !b || a->size() < b->size()) return false;
  return a->substr(0, b->size()) == *b;
}

bool ZVStringExtension::ZVEndsWith(Text a, Text b) {
  if (!a || !b || a->size() < b->size()) return false;
  return a->substr(a->size() - b->size()) == *b;
}

bool ZVStringExtension::ZVIsInFolder(Text a, Text b) {
  if (!a || !b) return false;
  size_t last = a->rfind('/');
  std::string_view dir = last == std::string_view::npos ? std::string_view() : a->substr(0, last);
  // For "a/b/c.txt" dir is "a/b" and the elements are "a" and "b". Without a slash dir is one
  // empty element, which only an empty b equals.
  for (size_t start = 0;;) {
    size_t end = dir.find('/', start);
    if (dir.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) == *b) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

int32_t ZVStringExtension::GetTime33HashCode(Text s) {
  if (!s || s->empty()) return 0;
  uint32_t h = 0;
  // "ab" gives 97 * 33 + 98 = 3299.
  for (char16_t c : vd::utf8::ToUtf16(*s)) h = h * 33u + c;
  return static_cast<int32_t>(h);
}

// count must be at least 1, since 0 - 1 wraps to the largest size_t; GetRandom returns earlier for
// an empty list. The lock guards the engine shared by all callers.
size_t ZVListExtension::RandomIndex(size_t count) {
  static std::mutex mutex;
  static std::mt19937_64 engine{std::random_device{}()};
  std::lock_guard lock(mutex);
  return std::uniform_int_distribution<size_t>(0, count - 1)(engine);
}

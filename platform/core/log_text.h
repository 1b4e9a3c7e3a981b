#pragma once
// Outside text (from servers, content files, the device, scripts' arguments) made safe for one log
// line: bounded, and unable to break the line, fake another line or turn what follows around.
#include <cstddef>
#include <string>
#include <string_view>

namespace vd {

// The text shown for a log line:
// - at most `maxChars` characters (an ill-formed UTF-8 subpart counts as one), then "..." when
//   some were left out;
// - printable ASCII and well-formed UTF-8 characters as they are;
// - each byte of a control character (U+0000 to U+001F, U+007F, U+0080 to U+009F), of a line or
//   paragraph separator, of a bidirectional control, of an ill-formed UTF-8 subpart, and the
//   backslash itself, written as "\xHH" (upper-case hex digits).
std::string TextForLog(std::string_view text, std::size_t maxChars = 160);

}  // namespace vd

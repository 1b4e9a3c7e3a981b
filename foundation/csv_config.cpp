/*
 * Cuts comma-separated text into rows of trimmed tokens in one pass and hands each row to the
 * virtual parsers of the table type. ReadText skips ordinary bytes with a lookup table, cuts plain
 * tokens as views and copies only tokens that met a quote. Trim decodes UTF-8 at both ends, so a
 * multi-byte space is removed whole. The views of a row point into the text or into reused
 * buffers, so a parser must copy what it keeps.
 */
#include "foundation/csv_config.h"

#include <array>
#include <memory>

#include "foundation/debug.h"
#include "foundation/object_pool.h"

namespace ZV::CSV {

namespace {

// The code point of a well-formed UTF-8 sequence of exactly s, or -1.
int32_t DecodeExact(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const auto cont = [&](size_t i) { return (b(i) & 0xC0) == 0x80; };
  if (s.size() == 1) return b(0) < 0x80 ? b(0) : -1;
  if (s.size() == 2) {
    if (b(0) < 0xC2 || b(0) > 0xDF || !cont(1)) return -1;
    return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  }
  if (s.size() == 3) {
    if ((b(0) & 0xF0) != 0xE0 || !cont(1) || !cont(2)) return -1;
    const int32_t cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    // Rejects overlong forms and surrogates, so E0 80 A0, a padded space, is not taken for white
    // space.
    return (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) ? -1 : cp;
  }
  return -1;  // no white space lies beyond the 3-byte forms
}

// The -1 of an ill-formed sequence lies in no range here, so such bytes stay in the token.
bool IsWhiteSpace(int32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

size_t SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  return 0;
}

// The length of a white-space character at the start of s, or 0.
size_t LeadingSpace(std::string_view s) {
  const size_t n = SequenceLength(static_cast<uint8_t>(s[0]));
  if (n == 0 || n > s.size()) return 0;
  return IsWhiteSpace(DecodeExact(s.substr(0, n))) ? n : 0;
}

// The length of a white-space character at the end of s, or 0.
size_t TrailingSpace(std::string_view s) {
  // Steps back over continuation bytes to the lead and decodes from there: for E3 80 80 the bytes
  // at n = 1 and 2 are skipped, and n = 3 decodes to U+3000 and returns 3.
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    const auto byte = static_cast<uint8_t>(s[s.size() - n]);
    if ((byte & 0xC0) == 0x80) continue;
    return IsWhiteSpace(DecodeExact(s.substr(s.size() - n))) ? n : 0;
  }
  return 0;
}

bool IsBlankByte(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

}  // namespace

std::string_view CSVReader::Trim(std::string_view token) {
  while (!token.empty()) {
    const size_t n = LeadingSpace(token);
    if (n == 0) break;
    token.remove_prefix(n);
  }
  while (!token.empty()) {
    const size_t n = TrailingSpace(token);
    if (n == 0) break;
    token.remove_suffix(n);
  }
  return token;
}

namespace {
// Bytes that end a run of ordinary token bytes.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  t[static_cast<uint8_t>('"')] = t[static_cast<uint8_t>(',')] = t[static_cast<uint8_t>('\n')] =
      t[static_cast<uint8_t>('\r')] = true;
  return t;
}();

}  // namespace

// Tokens without quotes are views into the text; a token with quotes is built in its own string.
void CSVReader::ReadText(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::array<std::string_view, kMaxTokens> tokens;
  // Owns the text of quoted tokens while the row is parsed; the builder is cleared after each
  // token, so a view into it would not last.
  std::array<std::string, kMaxTokens> built;
  std::unique_ptr<std::string> builder = Pool::StringBuilderPool::Get();
  builder->clear();
  int32_t count = 0;
  bool inQuotes = false;
  bool overflow = false;
  bool useBuilder = false;  // the current token met a quote
  size_t tokenStart = 0;    // where the current token began
  size_t runStart = 0;      // with the builder: where the bytes not yet appended begin
  size_t lineStart = 0;
  const char* data = text.data();
  const size_t n = text.size();

  const auto addToken = [&](size_t at) {
    if (count >= kMaxTokens) {
      overflow = true;
    } else if (useBuilder) {
      builder->append(data + runStart, at - runStart);
      const auto k = static_cast<size_t>(count++);
      built[k].assign(*builder);
      tokens[k] = Trim(built[k]);
    } else {
      tokens[static_cast<size_t>(count++)] = Trim(text.substr(tokenStart, at - tokenStart));
    }
    builder->clear();
    useBuilder = false;
    tokenStart = runStart = at + 1;
  };
  const auto endRow = [&](size_t at) {
    addToken(at);
    if (overflow) Debug::LogErrorFormat("[CSVConfig] tokens past {0} dropped in {1}", kMaxTokens, filename);
    // addToken has run, so count is at least 1 and tokens[0] exists. A row with no more tokens
    // than the skipped columns is passed over silently.
    if (count > columnsToSkip) {
      const Tokens row(tokens.data(), static_cast<size_t>(count));
      if (isComment(tokens[0]))
        ParseComment(row, count);
      else
        ParseData(row, count);
    }
    count = 0;
    overflow = false;
  };

  size_t i = 0;
  while (i < n) {
    const char c = data[i];
    if (!kSpecial[static_cast<uint8_t>(c)]) {
      ++i;
      continue;
    }
    if (c == '"') {
      // The first quote copies the token's bytes so far; later quotes add only the run since the
      // last one. For "a""b" with its outer quotes, the builder takes a, then one quote, then b.
      if (!useBuilder) {
        builder->assign(data + tokenStart, i - tokenStart);
        useBuilder = true;
      } else {
        builder->append(data + runStart, i - runStart);
      }
      if (!inQuotes) {
        inQuotes = true;
      } else if (i + 1 < n && data[i + 1] == '"') {
        builder->push_back('"');
        ++i;
      } else {
        inQuotes = false;
      }
      runStart = ++i;
    } else if (c == ',') {
      if (!inQuotes) addToken(i);
      ++i;
    } else {
      // The token ends before the first break byte, while the scan resumes after the second: for
      // CR LF at 10 and 11, at is 10 and the next row starts at 12.
      const size_t at = i;
      if (i + 1 < n && (data[i + 1] == '\n' || data[i + 1] == '\r')) ++i;
      endRow(at);
      tokenStart = runStart = lineStart = ++i;
    }
  }
  // The last line without a line break: read when it holds more than white space.
  const std::string_view last = text.substr(lineStart);
  bool content = false;
  for (char c : last)
    if (!IsBlankByte(c)) {
      content = true;
      break;
    }
  if (content) {
    // A quote makes even an empty last token count, so a final line holding just "" is still read.
    const bool quoteOnLine = last.find('"') != std::string_view::npos;
    std::string_view pending = text.substr(tokenStart);
    // Completes the token for the test below; the run is cut off again before endRow, because
    // addToken appends it itself.
    if (useBuilder) {
      builder->append(data + runStart, n - runStart);
      pending = *builder;
    }
    if (count > 0 || quoteOnLine || !Trim(pending).empty()) {
      if (useBuilder) builder->resize(builder->size() - (n - runStart));
      endRow(n);
    }
  }
  Pool::StringBuilderPool::Release(std::move(builder));
}

void CSVReader::LogNotFound(const std::string& name) const { Debug::LogErrorFormat("[CSVConfig] {0} not found", name); }
void CSVReader::LogKeyFailed() const { Debug::LogErrorFormat("[CSVConfig] parse key failed: {0}", filename); }
void CSVReader::LogValueFailed() const { Debug::LogErrorFormat("[CSVConfig] parse value failed: {0}", filename); }
void CSVReader::LogDuplicate() const { Debug::LogErrorFormat("[CSVConfig] duplicate key in {0}", filename); }

int32_t CSVReader::ColumnNameToIndex(const char* name) const {
  if (!name) return -1;
  return ColumnNameToIndex(std::string_view(name));
}

// Positions count from the first column after the skipped ones, as ParseComment stores the names;
// the comparison is exact and the first of equal names wins.
int32_t CSVReader::ColumnNameToIndex(std::string_view name) const {
  if (!columnName) return -1;
  for (size_t i = 0; i < columnName->size(); ++i)
    if ((*columnName)[i] == name) return static_cast<int32_t>(i);
  return -1;
}

}  // namespace ZV::CSV

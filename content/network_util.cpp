/*
 * Builds request bodies from text and form data. For url-encoded forms, SerializeSimpleForm calls
 * ConcatFormFields, which escapes each key and value through EscapeDataString; that cuts the text
 * into pieces and hands them to EscapePiece. For multipart forms, SerializeFormSections checks the
 * whole list with RefusalOf before it writes a byte, then assembles the body in the shared
 * serializeBuffer and returns a copy.
 */
#include "content/network_util.h"

#include "foundation/debug.h"
#include "platform/core/utf8.h"

#include <algorithm>
#include <iostream>

namespace ZV::Util {

namespace {

void LogError(std::string_view line) { ZV::Debug::LogError(line); }

// Escaping goes in pieces of at most this many UTF-16 code units.
constexpr std::size_t kPieceUnits = 32766;

// UTF-16 code units of a decoded character (a replacement is one).
std::size_t Utf16Units(const vd::utf8::Decoded& d) { return d.codePoint >= 0x10000 ? 2 : 1; }

// Explicit ASCII ranges keep the answer independent of the C locale, unlike isalnum.
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

void AppendEscapedByte(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

// Escapes one piece, which starts and ends on character boundaries.
void EscapePiece(std::string& out, std::string_view piece) {
  // Ill-formed input advances by cp.length as well; the loop ends only because that is at least 1.
  while (!piece.empty()) {
    const vd::utf8::Decoded cp = vd::utf8::Next(piece);
    if (!cp.valid) {
      // The UTF-8 bytes of U+FFFD: an ill-formed run becomes %EF%BF%BD, whatever its own bytes
      // were.
      for (unsigned char c : {0xEF, 0xBF, 0xBD}) AppendEscapedByte(out, c);
    } else if (cp.length == 1 && IsUnreserved(static_cast<unsigned char>(piece[0]))) {
      out += piece[0];
    } else {
      // Every byte is escaped separately: a space gives %20, and U+00E9 (bytes C3 A9) gives
      // %C3%A9.
      for (std::size_t i = 0; i < cp.length; ++i) AppendEscapedByte(out, static_cast<unsigned char>(piece[i]));
    }
    piece.remove_prefix(cp.length);
  }
}

bool HasAny(std::string_view text, std::string_view chars) {
  return text.find_first_of(chars) != std::string_view::npos;
}

void Append(std::vector<std::uint8_t>& buffer, std::span<const std::uint8_t> bytes) {
  buffer.insert(buffer.end(), bytes.begin(), bytes.end());
}

void Append(std::vector<std::uint8_t>& buffer, std::string_view text) {
  buffer.insert(buffer.end(), text.begin(), text.end());
}

// Why the section cannot go into a multipart body; empty when it can.
std::string_view RefusalOf(const IMultipartFormSection* section) {
  // Must stay first, since the checks below dereference the section.
  if (!section) return "missing section";
  if (HasAny(section->sectionName(), "\"\r\n")) return "section name holds a quote, CR or LF";
  if (HasAny(section->fileName(), "\"\r\n")) return "file name holds a quote, CR or LF";
  // The content type is written without quotes, so a double quote is allowed here, as in
  // charset="utf-8".
  if (HasAny(section->contentType(), "\r\n")) return "content type holds CR or LF";
  const auto data = section->sectionData();
  const std::string_view marker = NetworkUtil::boundary;
  // The marker lacks the leading "--" of a delimiter line, so data holding the bare boundary text
  // is refused too.
  if (std::search(data.begin(), data.end(), marker.begin(), marker.end()) != data.end()) {
    return "section data contains the boundary";
  }
  return {};
}

}  // namespace

std::string NetworkUtil::EscapeDataString(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  while (!data.empty()) {
    // A piece ends before a character that would take it past the limit, so a surrogate pair
    // is never split and the pieces join into the escaping of the whole text.
    std::size_t bytes = 0;
    std::size_t units = 0;
    while (bytes < data.size()) {
      const vd::utf8::Decoded cp = vd::utf8::Next(data.substr(bytes));
      // After 32765 ASCII characters a two-unit character would make 32767, so it opens the next
      // piece. One character never exceeds the limit alone, so every piece takes at least one and
      // the outer loop advances.
      if (units + Utf16Units(cp) > kPieceUnits) break;
      units += Utf16Units(cp);
      bytes += cp.length;
    }
    EscapePiece(out, data.substr(0, bytes));
    data.remove_prefix(bytes);
  }
  return out;
}

std::string NetworkUtil::ConcatFormFields(const FormFields& formFields) {
  std::string text;
  for (const auto& [key, value] : formFields) {
    // Testing the text is enough because each field adds at least '='. The pairs {a, "1 2"} and
    // {"", ""} give "a=1%202&=".
    if (!text.empty()) text += '&';
    text += EscapeDataString(key);
    text += '=';
    text += EscapeDataString(value);
  }
  return text;
}

std::vector<std::uint8_t> NetworkUtil::SerializeSimpleForm(const FormFields& formFields) {
  // Kept in a local because both iterators below must come from the same string.
  const std::string text = ConcatFormFields(formFields);
  return {text.begin(), text.end()};
}

std::optional<std::vector<std::uint8_t>> NetworkUtil::SerializeFormSections(const FormSections& sections) {
  for (const auto& section : sections) {
    if (auto why = RefusalOf(section.get()); !why.empty()) {
      LogError("[NetworkUtil] Refused multipart form: " + std::string(why));
      return std::nullopt;
    }
  }
  auto& buffer = serializeBuffer;
  // Clearing keeps the capacity, so later forms reuse the allocation.
  buffer.clear();
  for (const auto& section : sections) {
    std::string header = "Content-Disposition: form-data";
    if (auto name = section->sectionName(); !name.empty()) header += "; name=\"" + name + "\"";
    if (auto file = section->fileName(); !file.empty()) header += "; filename=\"" + file + "\"";
    header += "\r\n";
    if (auto type = section->contentType(); !type.empty()) header += "Content-Type: " + type + "\r\n";
    Append(buffer, boundaryBytes);
    Append(buffer, newlineBytes);
    Append(buffer, header);
    // The header already ends in CR LF, so this one makes the blank line that separates it from
    // the data.
    Append(buffer, newlineBytes);
    Append(buffer, section->sectionData());
    Append(buffer, newlineBytes);
  }
  // The closing delimiter is the boundary line with "--" after it. An empty list of sections
  // yields just this line.
  Append(buffer, boundaryBytes);
  Append(buffer, tailBytes);
  Append(buffer, newlineBytes);
  return buffer;
}

}  // namespace ZV::Util

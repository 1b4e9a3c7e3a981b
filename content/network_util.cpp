#include "content/network_util.h"

#include "foundation/debug.h"

#include <algorithm>
#include <iostream>

namespace ZV::Util {

namespace {

void LogError(std::string_view line) { ZV::Debug::LogError(line); }

// Escaping goes in pieces of at most this many UTF-16 code units.
constexpr std::size_t kPieceUnits = 32766;

struct CodePoint {
  std::size_t bytes;  // length of the sequence in the input
  std::size_t units;  // UTF-16 code units of the character
  bool valid;
};

// The UTF-8 sequence at the start of `s`; an invalid one is a single byte standing for U+FFFD.
CodePoint NextCodePoint(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {1, 1, true};
  std::size_t length;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07;
  } else {
    return {1, 1, false};
  }
  if (s.size() < length) return {1, 1, false};
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return {1, 1, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
  if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return {1, 1, false};
  return {length, cp >= 0x10000 ? 2u : 1u, true};
}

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
  while (!piece.empty()) {
    const CodePoint cp = NextCodePoint(piece);
    if (!cp.valid) {
      for (unsigned char c : {0xEF, 0xBF, 0xBD}) AppendEscapedByte(out, c);
    } else if (cp.bytes == 1 && IsUnreserved(static_cast<unsigned char>(piece[0]))) {
      out += piece[0];
    } else {
      for (std::size_t i = 0; i < cp.bytes; ++i) AppendEscapedByte(out, static_cast<unsigned char>(piece[i]));
    }
    piece.remove_prefix(cp.bytes);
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
  if (!section) return "missing section";
  if (HasAny(section->sectionName(), "\"\r\n")) return "section name holds a quote, CR or LF";
  if (HasAny(section->fileName(), "\"\r\n")) return "file name holds a quote, CR or LF";
  if (HasAny(section->contentType(), "\r\n")) return "content type holds CR or LF";
  const auto data = section->sectionData();
  const std::string_view marker = NetworkUtil::boundary;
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
      const CodePoint cp = NextCodePoint(data.substr(bytes));
      if (units + cp.units > kPieceUnits) break;
      units += cp.units;
      bytes += cp.bytes;
    }
    EscapePiece(out, data.substr(0, bytes));
    data.remove_prefix(bytes);
  }
  return out;
}

std::string NetworkUtil::ConcatFormFields(const FormFields& formFields) {
  std::string text;
  for (const auto& [key, value] : formFields) {
    if (!text.empty()) text += '&';
    text += EscapeDataString(key);
    text += '=';
    text += EscapeDataString(value);
  }
  return text;
}

std::vector<std::uint8_t> NetworkUtil::SerializeSimpleForm(const FormFields& formFields) {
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
    Append(buffer, newlineBytes);
    Append(buffer, section->sectionData());
    Append(buffer, newlineBytes);
  }
  Append(buffer, boundaryBytes);
  Append(buffer, tailBytes);
  Append(buffer, newlineBytes);
  return buffer;
}

}  // namespace ZV::Util

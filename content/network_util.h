#pragma once
// ZV::Util::NetworkUtil: bodies of url-encoded and multipart forms.
//
// A url-encoded form escapes every key and value, so any text is safe in it. A multipart body
// cannot escape anything, so SerializeFormSections refuses what would break its framing: a
// section name or file name holding a double quote, CR or LF, a content type holding CR or LF,
// a section whose data contains the boundary, and a missing section. A refused body is
// std::nullopt plus one error line "[NetworkUtil] ..."; nothing is sent from it.
//
// Main thread only: every multipart serialisation reuses one buffer.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ZV::Util {

// An ordered list of form fields.
using FormFields = std::vector<std::pair<std::string, std::string>>;

// One section of a multipart form. Empty texts are left out of the section's header.
class IMultipartFormSection {
 public:
  virtual ~IMultipartFormSection() = default;
  virtual std::string sectionName() const = 0;
  virtual std::string fileName() const = 0;
  virtual std::string contentType() const = 0;
  virtual std::span<const std::uint8_t> sectionData() const = 0;
};

class MultipartFormSection final : public IMultipartFormSection {
 public:
  MultipartFormSection(std::string name, std::vector<std::uint8_t> data, std::string fileName = {},
                       std::string contentType = {})
      : name_(std::move(name)), fileName_(std::move(fileName)),
        contentType_(std::move(contentType)), data_(std::move(data)) {}

  std::string sectionName() const override { return name_; }
  std::string fileName() const override { return fileName_; }
  std::string contentType() const override { return contentType_; }
  std::span<const std::uint8_t> sectionData() const override { return data_; }

 private:
  std::string name_;
  std::string fileName_;
  std::string contentType_;
  std::vector<std::uint8_t> data_;
};

using FormSections = std::vector<std::shared_ptr<IMultipartFormSection>>;

class NetworkUtil {
 public:
  static constexpr std::string_view boundary = "----WebKitFormBoundaryW49oa00LU29E4c5U";
  static inline const std::vector<std::uint8_t> boundaryBytes = [] {
    std::string text = "--" + std::string(boundary);
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }();
  static inline const std::vector<std::uint8_t> newlineBytes = {'\r', '\n'};
  static inline const std::vector<std::uint8_t> tailBytes = {'-', '-'};
  static inline std::vector<std::uint8_t> serializeBuffer = [] {
    std::vector<std::uint8_t> buffer;
    buffer.reserve(4096);
    return buffer;
  }();

  // key=value pairs joined by '&', each key and value escaped; "" for an empty form.
  static std::string ConcatFormFields(const FormFields& formFields);
  // The UTF-8 bytes of ConcatFormFields.
  static std::vector<std::uint8_t> SerializeSimpleForm(const FormFields& formFields);
  // Percent-escapes every UTF-8 byte of `data` except the unreserved characters A-Z a-z 0-9
  // - . _ ~, with upper-case hex digits. Ill-formed UTF-8 is read as vd::utf8 reads it: each
  // maximal subpart counts as one replacement character U+FFFD.
  static std::string EscapeDataString(std::string_view data);
  // The multipart body of the sections, delimited by `boundary`; std::nullopt when refused.
  static std::optional<std::vector<std::uint8_t>> SerializeFormSections(const FormSections& sections);
};

}  // namespace ZV::Util

/*
 * Checks how form data is turned into request bodies, comparing exact bytes. One group covers the
 * URL-encoded form and the escaping under it, including broken UTF-8 and texts long enough to be
 * handled in pieces. The other covers multipart bodies: their layout, and the refusal of sections
 * that would disturb it, which must give no body and one log line.
 */
#include <gtest/gtest.h>

#include "platform/core/log.h"

#include "content/network_util.h"

namespace ZV::Util {
namespace {

// Taking a string_view keeps zero bytes from a std::string, so binary section data passes through
// whole.
std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// An empty file or type means that the section has none, and the matching header part is then left
// out.
std::shared_ptr<IMultipartFormSection> Section(std::string name, std::string data, std::string file = {},
                                               std::string type = {}) {
  return std::make_shared<MultipartFormSection>(std::move(name), Bytes(data), std::move(file), std::move(type));
}

// Two dashes followed by the boundary, spelled out instead of built from NetworkUtil::boundary, so
// a changed boundary shows up as a failing layout test.
const std::string kDelimiter = "------WebKitFormBoundaryW49oa00LU29E4c5U";

TEST(NetworkUtilTest, UrlEncodedForm) {
  const FormFields form = {{"a", "x y"}, {"b", "1&2"}};
  EXPECT_EQ(NetworkUtil::ConcatFormFields(form), "a=x%20y&b=1%262");
  EXPECT_EQ(NetworkUtil::SerializeSimpleForm(form), Bytes("a=x%20y&b=1%262"));
  EXPECT_EQ(NetworkUtil::ConcatFormFields({}), "");
  // Keys are escaped like values, and an empty key or value still keeps its "=".
  EXPECT_EQ(NetworkUtil::ConcatFormFields({{"k=&", ""}, {"", "v"}}), "k%3D%26=&=v");
}

TEST(NetworkUtilTest, EscapeDataString) {
  struct Case {
    std::string in, out;
  };
  // Bytes that don't form valid UTF-8 become U+FFFD, escaped as %EF%BF%BD. A cut sequence gives
  // one replacement, but overlong forms and encoded surrogates give one per byte. The literal
  // "\xE4\xB8" "a" is split because the hex escape would otherwise take in the letter a.
  const Case cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {" !\"#$%&'()*+,/:;=?@[\\]^`{|}", "%20%21%22%23%24%25%26%27%28%29%2A%2B%2C%2F%3A%3B%3D%3F%40%5B%5C%5D%5E%60%7B%7C%7D"},
      {"\n\t", "%0A%09"},
      {std::string("a\0b", 3), "a%00b"},
      {"\xC3\xA9", "%C3%A9"},                       // e acute
      {"\xE2\x82\xAC", "%E2%82%AC"},                // euro sign
      {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},         // emoji, a surrogate pair in UTF-16
      {"\xFF", "%EF%BF%BD"},                        // not UTF-8
      {"a\xC3", "a%EF%BF%BD"},                      // cut sequence
      {"\xE4\xB8" "a", "%EF%BF%BDa"},                // a cut sequence is one replacement, not one per byte
      {"\xF0\x9F\x98", "%EF%BF%BD"},
      {"\xC0\xAF", "%EF%BF%BD%EF%BF%BD"},           // overlong
      {"\xED\xA0\x80", "%EF%BF%BD%EF%BF%BD%EF%BF%BD"},  // encoded surrogate
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NetworkUtil::EscapeDataString(c.in), c.out) << c.in;
}

TEST(NetworkUtilTest, EscapeAcrossPieceBoundaries) {
  // Texts longer than one piece, with a character of every width straddling the piece limit.
  for (std::string wide : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
    // Neighbouring offsets shift the wide character one byte at a time over the limit.
    for (std::size_t before : {32764u, 32765u, 32766u}) {
      const std::string text = std::string(before, 'a') + wide + std::string(40000, 'b') + wide;
      std::string expected = std::string(before, 'a');
      std::string escapedWide;
      // Builds the expected text independently of the code under test: byte 0xC3 gives 'C' from
      // its high half and '3' from its low half. The unsigned type matters, since a negative char
      // would index before the digits.
      for (unsigned char c : wide) {
        escapedWide += '%';
        escapedWide += "0123456789ABCDEF"[c >> 4];
        escapedWide += "0123456789ABCDEF"[c & 15];
      }
      expected += escapedWide + std::string(40000, 'b') + escapedWide;
      EXPECT_EQ(NetworkUtil::EscapeDataString(text), expected) << wide.size() << " bytes after " << before;
    }
  }
}

TEST(NetworkUtilTest, MultipartLayout) {
  const auto one = NetworkUtil::SerializeFormSections({Section("f", "D", "p.png", "image/png")});
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, Bytes(kDelimiter + "\r\n"
                        "Content-Disposition: form-data; name=\"f\"; filename=\"p.png\"\r\n"
                        "Content-Type: image/png\r\n"
                        "\r\n"
                        "D\r\n" +
                        kDelimiter + "--\r\n"));

  // An empty name drops the name attribute, and data holding zero and line-break bytes is copied
  // unescaped.
  const auto two = NetworkUtil::SerializeFormSections({Section("", std::string("\0\r\n", 3)), Section("n", "")});
  ASSERT_TRUE(two);
  EXPECT_EQ(*two, Bytes(kDelimiter + "\r\nContent-Disposition: form-data\r\n\r\n" + std::string("\0\r\n", 3) +
                        "\r\n" + kDelimiter + "\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\n\r\n" +
                        kDelimiter + "--\r\n"));

  // Without sections the body is just the closing delimiter.
  EXPECT_EQ(NetworkUtil::SerializeFormSections({}), Bytes(kDelimiter + "--\r\n"));
}

// Quotes and line breaks could end a header value early, and the boundary inside data could end a
// section. It is refused even without its leading dashes, as in "x" + boundary; a null section is
// refused too.
TEST(NetworkUtilTest, MultipartRefusesWhatBreaksItsFraming) {
  const std::string boundary(NetworkUtil::boundary);
  const FormSections cases[] = {
      {Section("a\"b", "x")},
      {Section("a\rb", "x")},
      {Section("a\nb", "x")},
      {Section("a", "x", "p\".png")},
      {Section("a", "x", "p\r\nContent-Type: text/html")},
      {Section("a", "x", "p.png", "image/png\r\nX-Injected: 1")},
      {Section("a", "x"), Section("b", "head\r\n--" + boundary + "--\r\n")},
      {Section("a", "x" + boundary)},
      {Section("a", "x"), nullptr},
  };
  for (const auto& sections : cases) {
    // A new capture for each case, so the count of one line belongs to that case alone.
    vd::ScopedLogCapture log;
    const auto body = NetworkUtil::SerializeFormSections(sections);
    EXPECT_FALSE(body.has_value());
    const auto lines = log->Texts();
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 can match at the start only, making this a prefix test.
    EXPECT_EQ(lines[0].rfind("[NetworkUtil] ", 0), 0u) << lines[0];
  }
  // A quote is fine in data and in a content type.
  EXPECT_TRUE(NetworkUtil::SerializeFormSections({Section("a", "\"", "", "text/plain; charset=\"utf-8\"")}));
}

}  // namespace
}  // namespace ZV::Util

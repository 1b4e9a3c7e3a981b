/*
 * Adds the demo's HTTP routes to a server: generated files and images, upload checks, performance
 * samples and tutorial progress. Each handler counts its request where it has the shared state,
 * validates the input, and answers with an error status before anything is stored. Samples and
 * progress live only in memory, in objects the handlers share and lock, so what a POST route
 * stores a GET route can return. The PNG, checksum and signature helpers above the routes do the
 * byte-level work.
 */
#include "tools/devserver/demo_http.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>
#include <nlohmann/json.hpp>

#include "tools/devserver/http_services.h"

namespace vd::devserver {

namespace {

// Returns nothing, which lets a void handler refuse and leave in one statement, as in "return
// Answer(...)".
void Answer(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text + "\n", "text/plain");
}

void PutBigEndian(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// Writes one PNG chunk. The length counts the data alone, while the checksum covers the kind and
// the data: a 13-byte IHDR has length 13, a CRC over 17 bytes, and takes 25 bytes in all. The kind
// must have four characters.
void Chunk(std::string& out, const char* kind, const std::string& data) {
  PutBigEndian(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(kind, 4) + data;
  out += body;
  PutBigEndian(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

std::string Md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  // Two lowercase digits for each byte, high half first, so a byte of 10 gives "0a" and the
  // 16-byte digest gives 32 characters.
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// Checks the form without decoding. Padding may stand only in the last two places: "QQ==" passes
// and "Q===" does not.
bool IsBase64(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!letter && !(c == '=' && i + 2 >= text.size())) return false;
  }
  return true;
}

// Holds no zero byte, so it also works as a plain C string in the prefix test on uploaded photos.
constexpr const char* kPngSignature = "\x89PNG\r\n\x1a\n";

struct DemoSamples {
  std::mutex mutex;
  // Already valid JSON, so asking for the last sample before one has arrived still gets an object.
  std::string last = "{}";
};

// The tutorial progress by player: the stored document and the actions reported.
struct DemoFtue {
  // Guards both maps.
  std::mutex mutex;
  std::map<std::string, std::string> documents;
  std::map<std::string, std::vector<std::string>> actions;
};

// Ids stay text and are compared as such, so "7" and "007" are two players.
bool IsPlayerId(const std::string& text) {
  if (text.empty() || text.size() > 19) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

constexpr std::size_t kMaxFtueDocument = 1 << 20;

}  // namespace

// Builds an 8-bit RGBA image whose red grows from left to right and green from top to bottom. Both
// sizes must be at least 1; the image route checks this first.
std::string DemoImagePng(int width, int height) {
  std::string raw;
  raw.reserve(static_cast<std::size_t>(height) * (1 + 4 * width));
  for (int y = 0; y < height; ++y) {
    // PNG puts a filter byte before every row; 0 means the row is stored unfiltered. The reserved
    // size counts it as the 1 beside 4 bytes a pixel.
    raw += '\0';
    for (int x = 0; x < width; ++x) {
      // A width of 3 gives 0, 127 and 255. The max keeps a one-pixel side from dividing by zero.
      raw += static_cast<char>(x * 255 / std::max(1, width - 1));
      raw += static_cast<char>(y * 255 / std::max(1, height - 1));
      raw += static_cast<char>(160);
      raw += static_cast<char>(255);
    }
  }
  // The buffer starts at zlib's worst case; compress then puts the real length into packedSize,
  // and the resize cuts off the rest.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  packed.resize(packedSize);
  std::string header;
  PutBigEndian(header, static_cast<uint32_t>(width));
  PutBigEndian(header, static_cast<uint32_t>(height));
  // The length is given because the zero bytes would otherwise end the string after two
  // characters.
  header += std::string("\x08\x06\x00\x00\x00", 5);
  std::string png(kPngSignature, 8);
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", "");
  return png;
}

// The size is tested before the costly parse, and text that is not JSON parses to a non-object
// instead of throwing. An empty SectionTags array is accepted.
bool IsFtueProgressDocument(const std::string& text) {
  if (text.size() > kMaxFtueDocument) return false;
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object() || !doc.contains("SectionTags") || !doc["SectionTags"].is_array()) return false;
  for (const auto& tag : doc["SectionTags"])
    if (!tag.is_object()) return false;
  return true;
}

// For the appid "7" and the key "k" the hashed text is "7k7".
std::string DemoUploadSign(const std::string& appid, const std::string& key) { return Md5Hex(appid + key + appid); }

// The handlers keep a reference to state, which must outlive the server, and share ownership of
// the sample and progress stores, which live as long as the handlers do.
void AddDemoRoutes(httplib::Server& server, State& state) {
  auto samples = std::make_shared<DemoSamples>();
  // The text is made from the requested name; no file is opened.
  server.Get(R"(/demo/file/([A-Za-z0-9_.-]+))", [&state](const httplib::Request& req, httplib::Response& res) {
    ++state.counters.requests;
    ++state.counters.demoFiles;
    res.set_content("demo file " + std::string(req.matches[1]) + "\n", "text/plain");
  });
  server.Get(R"(/demo/image/(\d{1,3})/(\d{1,3}))", [&state](const httplib::Request& req, httplib::Response& res) {
    ++state.counters.requests;
    const int w = std::atoi(std::string(req.matches[1]).c_str());
    const int h = std::atoi(std::string(req.matches[2]).c_str());
    // The pattern admits 0 to 999, so 0 and 257 to 999 are refused here.
    if (w < 1 || h < 1 || w > 256 || h > 256) return Answer(res, 400, "the image size is 1..256 each way");
    ++state.counters.demoImages;
    res.set_content(DemoImagePng(w, h), "image/png");
  });
  server.Post("/demo/upload", [&state](const httplib::Request& req, httplib::Response& res) {
    ++state.counters.requests;
    auto form = ParseForm(req.body);
    for (const char* field : {"user_id", "catalog", "base64_content", "app_id", "filename"}) {
      // The form itself is tested inside the loop, so a body that does not parse is reported as
      // lacking the first field.
      if (!form || !form->count(field)) return Answer(res, 400, std::string("the form lacks \"") + field + "\"");
    }
    if (!IsBase64(form->at("base64_content"))) return Answer(res, 400, "base64_content is not base64");
    ++state.counters.demoUploads;
    // The content has only been checked, not stored; the path is put together from the form.
    res.set_content(R"({"code":0,"path":")" + form->at("catalog") + "/" + form->at("filename") + "\"}", "application/json");
  });
  server.Post("/demo/upload-image", [&state](const httplib::Request& req, httplib::Response& res) {
    ++state.counters.requests;
    const char* key = std::getenv("VD_UPLOAD_SIGN_KEY");
    const std::string appid = req.get_param_value("appid");
    // The key is tested for null before it is turned into a string, and with no key set every
    // upload is refused. The sign is compared exactly, so uppercase hex fails.
    if (!key || !*key || appid.empty() || !req.has_param("serverid") ||
        req.get_param_value("sign") != DemoUploadSign(appid, key)) {
      ++state.counters.demoUploadsRefused;
      return Answer(res, 403, "the sign does not match");
    }
    // Comes after the sign, so the refused count covers failures of the sign step and not a bad
    // photo.
    if (!req.has_file("photo")) return Answer(res, 400, "no file \"photo\"");
    const auto photo = req.get_file_value("photo");
    if (photo.filename != "icon.png" || photo.content_type != "image/png" || photo.content.rfind(kPngSignature, 0) != 0)
      return Answer(res, 400, "\"photo\" is not the PNG file icon.png");
    ++state.counters.demoSignedUploads;
    res.set_content(R"({"code":0,"bytes":)" + std::to_string(photo.content.size()) + "}", "application/json");
  });
  server.Post("/demo/samples", [&state, samples](const httplib::Request& req, httplib::Response& res) {
    ++state.counters.requests;
    auto form = ParseForm(req.body);
    // The ordered type keeps the fields in the order of the list below. Values stay strings, so
    // fps is stored as text too.
    nlohmann::ordered_json sample = nlohmann::ordered_json::object();
    for (const char* field : {"codename", "version", "deviceModel", "operatingSystem", "graphicsDeviceName", "idenfity",
                              "time", "fps", "memory", "mono", "channel"}) {
      if (!form || !form->count(field)) return Answer(res, 400, std::string("the sample lacks \"") + field + "\"");
      sample[field] = form->at(field);
    }
    ++state.counters.demoSamples;
    {
      // Reached only with a complete sample; a refused one leaves the last one in place.
      std::lock_guard lock(samples->mutex);
      samples->last = sample.dump();
    }
    Answer(res, 200, "ok");
  });
  server.Get("/demo/samples/last", [samples](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(samples->mutex);
    res.set_content(samples->last + "\n", "application/json");
  });
  auto ftue = std::make_shared<DemoFtue>();
  server.Post("/demo/ftue/action", [&state, ftue](const httplib::Request& req, httplib::Response& res) {
    ++state.counters.requests;
    auto form = ParseForm(req.body);
    // Looking up an absent field adds it as an empty string, which fails the test, so the at()
    // calls below always find theirs.
    if (!form || !IsPlayerId((*form)["player"]) || (*form)["name"].empty())
      return Answer(res, 400, "the form needs \"player\" (decimal) and \"name\"");
    ++state.counters.demoFtueActions;
    std::lock_guard lock(ftue->mutex);
    // Actions are kept in the order they arrive, repeats included.
    ftue->actions[form->at("player")].push_back(form->at("name"));
    Answer(res, 200, "ok");
  });
  server.Post("/demo/ftue/sections", [&state, ftue](const httplib::Request& req, httplib::Response& res) {
    ++state.counters.requests;
    auto form = ParseForm(req.body);
    // "end" has to be one of the two words but is not stored.
    if (!form || !IsPlayerId((*form)["player"]) || ((*form)["end"] != "true" && (*form)["end"] != "false") ||
        !IsFtueProgressDocument((*form)["document"])) {
      ++state.counters.demoFtueDocumentsRefused;
      return Answer(res, 400, "the form needs \"player\" (decimal), \"end\" and a progress \"document\"");
    }
    ++state.counters.demoFtueDocuments;
    std::lock_guard lock(ftue->mutex);
    // Replaces the player's earlier document, so only the latest one can be read back.
    ftue->documents[form->at("player")] = form->at("document");
    Answer(res, 200, "ok");
  });
  server.Get("/demo/ftue/progress", [&state, ftue](const httplib::Request& req, httplib::Response& res) {
    ++state.counters.requests;
    const std::string player = req.get_param_value("player");
    if (!IsPlayerId(player)) return Answer(res, 400, "no player");
    ++state.counters.demoFtueReads;
    std::lock_guard lock(ftue->mutex);
    auto it = ftue->documents.find(player);
    // The document goes out as it was received. A player without one gets JSON null and status
    // 200, and still counts as a read.
    res.set_content(it == ftue->documents.end() ? std::string("null") : it->second, "application/json");
  });
  server.Get("/demo/ftue/actions", [&state, ftue](const httplib::Request& req, httplib::Response& res) {
    ++state.counters.requests;
    const std::string player = req.get_param_value("player");
    if (!IsPlayerId(player)) return Answer(res, 400, "no player");
    std::lock_guard lock(ftue->mutex);
    // find adds no entry for an unknown player, who gets an empty array.
    auto it = ftue->actions.find(player);
    res.set_content(nlohmann::json(it == ftue->actions.end() ? std::vector<std::string>() : it->second).dump(),
                    "application/json");
  });
}

}  // namespace vd::devserver

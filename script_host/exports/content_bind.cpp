// Content-delivery classes offered to scripts.
//
// Scripts have one kind of string for texts and bytes, so where the C++ class has a text and a
// byte-array overload of one operation, scripts get one operation over Lua strings (a text is
// its UTF-8 bytes).
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/file_manager.h"
#include "content/hash_util.h"
#include "content/network_util.h"
#include "content/vfs.h"
#include "script_host/exports/bind_lists.h"
#include "script_host/exports/bind_support.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;
using vd::lua::Defaults;
using vd::lua::LuaFunction;


// Member pointers are bound directly where the C++ signature suits scripts. Lambdas stand in where
// an argument needs converting or one name covers several forms, as with GetCachePath with and
// without a name; each lambda's parameter list then fixes which C++ form is called.
void BindFileManager(lua_State* L) {
  using ZV::FileManager;
  using Op = FileManager::FileOperation;
  using Filter = std::optional<std::vector<std::string>>;
  Class<FileManager>(L, "ZV.FileManager")
      .Include(kSingletonMembers)
      .Method("IsFileExist", &FileManager::IsFileExist)
      .Method("IsDirectoryExist", &FileManager::IsDirectoryExist)
      .Method("ReadFile", &FileManager::ReadFile)
      .Method("WriteFile",
              [](FileManager& m, const std::string& path, std::optional<std::string_view> data) {
                // The optional keeps "no data" apart from an empty string, and the difference is
                // passed on to WriteFile.
                return m.WriteFile(path, data);
              })
      .Method("WriteFile",
              [](FileManager& m, const std::string& path, std::string_view data, int offset, int length) {
                // Offset and length count bytes of the Lua string, not characters: a text with one
                // two-byte UTF-8 letter is one longer than it looks.
                return m.WriteFile(path, Bytes(data), offset, length);
              })
      .Method("WriteFileByte",
              [](FileManager& m, const std::string& path, std::optional<std::string_view> data) {
                return m.WriteFileByte(path, OptionalBytes(data));
              })
      .Method("DeleteFile", &FileManager::DeleteFile)
      .Method("MoveFile", &FileManager::MoveFile)
      .Method("CreateDirectory", &FileManager::CreateDirectory)
      .Method("DeleteDirectory", &FileManager::DeleteDirectory)
      .Method("ClearDirectory",
              [](FileManager& m, const std::string& path, bool includeSubDir) { return m.ClearDirectory(path, includeSubDir); })
      .Method("ClearDirectory",
              [](FileManager& m, const std::string& path, const Filter& extensions, const Filter& folders) {
                // The optionals keep a filter that was not given apart from an empty list. This
                // form takes two filters where the one above takes a single boolean.
                return m.ClearDirectory(path, extensions, folders);
              })
      .Method("GetFileMD5", &FileManager::GetFileMD5)
      .Method("GetFileSize", &FileManager::GetFileSize)
      .Static("EraseExtension", &FileManager::EraseExtension)
      .Static("GetExtension", &FileManager::GetExtension)
      .Static("GetNameWithoutExtension", &FileManager::GetNameWithoutExtension)
      .Method("GetABStreamingPath", [](FileManager& m) { return m.GetABStreamingPath(); })
      .Method("GetABStreamingPath", [](FileManager& m, const std::string& name) { return m.GetABStreamingPath(name); })
      .Method("GetABPersistentPath", [](FileManager& m) { return m.GetABPersistentPath(); })
      .Method("GetStreamingPath", [](FileManager& m) { return m.GetStreamingPath(); })
      .Method("GetCachePath", [](FileManager& m) { return m.GetCachePath(); })
      .Method("GetCachePath", [](FileManager& m, const std::string& name) { return m.GetCachePath(name); })
      .Method("GetDownloadPath", [](FileManager& m) { return m.GetDownloadPath(); })
      .Method("GetDownloadPath", [](FileManager& m, const std::string& name) { return m.GetDownloadPath(name); })
      .Method("GetLogPath", [](FileManager& m) { return m.GetLogPath(); })
      .Method("GetLogPath", [](FileManager& m, const std::string& name) { return m.GetLogPath(name); })
      .Method("ClearPersistentData", &FileManager::ClearPersistentData)
      .Method("ClearTemporaryCache", &FileManager::ClearTemporaryCache)
      .Method(
          "ForeachFile",
          [](FileManager& m, const std::string& dir, LuaFunction action, const std::string& pattern, bool topOnly) {
            // Without a usable function the call ends before the directory is walked, and no error
            // is raised. A script that leaves out the last two arguments gets the pattern "*" and
            // topOnly true.
            if (!action.Valid()) return;
            // The lambda holds action by reference, which relies on ForeachFile making its calls
            // before it returns. If the walk were ever deferred, action would have to be captured
            // by value.
            m.ForeachFile(dir, [&action](const std::string& path) { action.Run(path); }, pattern, topOnly);
          },
          Defaults(std::string("*"), true))
      .ReadOnlyField("streamingPath", &FileManager::streamingPath)
      .ReadOnlyField("abStreamingPath", &FileManager::abStreamingPath)
      .ReadOnlyField("cachePath", &FileManager::cachePath)
      .ReadOnlyField("persistentPath", &FileManager::persistentPath)
      .ReadOnlyField("abPersistentPath", &FileManager::abPersistentPath)
      .ReadOnlyField("logPath", &FileManager::logPath)
      .ReadOnlyField("downloadPath", &FileManager::downloadPath);
  // The names are written out by hand, so a new FileOperation value needs an entry here before
  // scripts can use it by name.
  vd::lua::Enum<Op>(L, "ZV.FileManager.FileOperation",
                    {{"ReadFile", Op::ReadFile},
                     {"WriteFile", Op::WriteFile},
                     {"DeleteFile", Op::DeleteFile},
                     {"CreateDirectory", Op::CreateDirectory},
                     {"DeleteDirectory", Op::DeleteDirectory},
                     {"ClearDirectory", Op::ClearDirectory},
                     {"CopyFile", Op::CopyFile},
                     {"MoveFile", Op::MoveFile},
                     {"MoveDirectory", Op::MoveDirectory}});
}

// Texts and raw bytes both arrive as string views, which carry their length, so data with zero
// bytes inside is passed whole. The lambda around Get also selects the string view form of the
// call.
void BindHashUtil(lua_State* L) {
  using ZV::Util::HashUtil;
  Class<HashUtil>(L, "ZV.Util.HashUtil")
      .Static("Get", [](std::string_view data) { return HashUtil::Get(data); })
      .Static("ToHexString", [](std::optional<std::string_view> bytes) { return HashUtil::ToHexString(OptionalBytes(bytes)); })
      .Static("GetFileHash", &HashUtil::GetFileHash)
      .Static("GetFileHashFast", &HashUtil::GetFileHashFast);
}

// No constructor is bound here; Load is the static entry. The fields are bound read-only, so
// scripts can look at path, names, sizes and headerOffset but not assign them.
void BindVfs(lua_State* L) {
  using ZV::Util::VFS;
  Class<VFS>(L, "ZV.Util.VFS")
      .Static("Load", &VFS::Load)
      .ReadOnlyField("path", &VFS::path)
      .ReadOnlyField("names", &VFS::names)
      .ReadOnlyField("sizes", &VFS::sizes)
      .ReadOnlyField("headerOffset", &VFS::headerOffset)
      .Method("GetNames", [](VFS& v) { return v.GetNames(); })
      .Method("GetIndex", &VFS::GetIndex)
      .Method("GetData", &VFS::GetData)
      .Method("Get", &VFS::Get);
}

// Registers two classes, the form section first and then the utility whose SerializeFormSections
// takes a list of them. The fields helper is captured by value in the closures below, because they
// are called after this function has returned and a reference to it would dangle.
void BindNetworkUtil(lua_State* L) {
  using ZV::Util::MultipartFormSection;
  using ZV::Util::NetworkUtil;
  // Form fields from scripts: a sequence of {key, value} pairs, in order.
  auto fields = [](const std::vector<std::vector<std::string>>& pairs) {
    // Building from a sequence keeps the script's order and its repeated keys: {{"a", "1"}, {"a",
    // "2"}} gives two fields, which a Lua table keyed by name could not hold. An empty sequence
    // gives an empty form.
    ZV::Util::FormFields out;
    out.reserve(pairs.size());
    for (const auto& p : pairs) {
      // Guards the reads of p[0] and p[1] below. An entry such as {"id"} or one with three strings
      // raises the error before anything is serialised, so a form is converted whole or not at
      // all.
      if (p.size() != 2) throw vd::lua::Error("ZV.Util.NetworkUtil: a form field is a {key, value} pair");
      out.emplace_back(p[0], p[1]);
    }
    return out;
  };
  // The defaults fill the last two strings with empty ones, so a script must give at least the
  // first string and the bytes.
  Class<MultipartFormSection>(L, "ZV.Util.MultipartFormSection")
      .Constructor<std::string, std::vector<uint8_t>, std::string, std::string>(Defaults(std::string(), std::string()))
      .Property("sectionName", &MultipartFormSection::sectionName)
      .Property("fileName", &MultipartFormSection::fileName)
      .Property("contentType", &MultipartFormSection::contentType)
      .Property("sectionData", [](MultipartFormSection& s) {
        // The bytes are copied into a vector of their own, so what the script receives does not
        // depend on the section staying alive, and each read of the property makes a new copy.
        auto d = s.sectionData();
        return std::vector<uint8_t>(d.begin(), d.end());
      });
  Class<NetworkUtil>(L, "ZV.Util.NetworkUtil")
      .Constant("boundary", NetworkUtil::boundary)
      .Constant("boundaryBytes", NetworkUtil::boundaryBytes)
      .Constant("newlineBytes", NetworkUtil::newlineBytes)
      .Constant("tailBytes", NetworkUtil::tailBytes)
      .Static("ConcatFormFields", [fields](const std::vector<std::vector<std::string>>& pairs) {
        return NetworkUtil::ConcatFormFields(fields(pairs));
      })
      .Static("SerializeSimpleForm", [fields](const std::vector<std::vector<std::string>>& pairs) {
        return NetworkUtil::SerializeSimpleForm(fields(pairs));
      })
      .Static("EscapeDataString", &NetworkUtil::EscapeDataString)
      .Static("SerializeFormSections", [](const std::vector<std::shared_ptr<MultipartFormSection>>& sections) {
        // Copies the list in the script's order. The elements are already typed as sections, so no
        // shape check like the one for form fields is needed.
        return NetworkUtil::SerializeFormSections(ZV::Util::FormSections(sections.begin(), sections.end()));
      });
}

}  // namespace

namespace Exports {

// The list is shorter than the set of types it registers: BindFileManager adds a class and an
// enum, BindNetworkUtil two classes. None of these classes names another as its base, so
// inheritance puts no order on the four entries.
std::vector<vd::lua::Registration> ContentBindList() {
  return {BindFileManager, BindHashUtil, BindVfs, BindNetworkUtil};
}

}  // namespace Exports

}  // namespace ZV::Script

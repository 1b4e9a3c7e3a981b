// ZV.Util.FileManager offered to scripts.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/content_bind.h"
#include "content/file_manager.h"
#include "platform/lua/bind_support.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;
using vd::lua::Defaults;
using vd::lua::LuaFunction;

}  // namespace

// Methods forward to the manager instance they are given. The lambdas serve several needs: an
// overloaded C++ name such as WriteFile or GetCachePath has no single address, so exact parameter
// types pick the overload; script strings have to become the byte spans that some methods take;
// and the path getters without an argument return references in C++, while a lambda's deduced
// return type makes a copy, so scripts hold no reference into the manager.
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
                // The optional string_view selects the text overload, so a script string given
                // without offset and length is written as text; raw bytes go through WriteFileByte
                // or the form below.
                return m.WriteFile(path, data);
              })
      .Method("WriteFile",
              [](FileManager& m, const std::string& path, std::string_view data, int offset, int length) {
                // Offset and length count bytes, not characters: offset 2 with length 3 on a
                // six-byte string writes bytes 2, 3 and 4.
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
                // Both filters keep none apart from an empty list, and the manager receives that
                // difference unchanged.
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
            // An invalid function ends the call before the folder is looked at. The defaults below
            // repeat those of the declaration, since default arguments are not part of a
            // function's type and do not reach a binding; change both together.
            if (!action.Valid()) return;
            // The callback is captured by reference, so ForeachFile must call it before returning
            // and must not keep it.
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
  // The numbers come from the C++ enumerators but the names are listed by hand, so a new
  // FileOperation needs an entry here before scripts can see it.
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

}  // namespace ZV::Script

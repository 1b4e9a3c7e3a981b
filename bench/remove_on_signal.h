#pragma once
// Folders a benchmark writes, removed also when the run is interrupted (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT): the handler removes them with async-signal-safe calls only, then ends the process
// with the signal as it would have ended. The normal exit removes them in the owners' destructors.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace vd::bench {

namespace detail {

inline constexpr int kMaxFolders = 8;
inline char g_folders[kMaxFolders][512] = {};

inline void RemoveTree(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    unlink(path);
    return;
  }
  if (DIR* dir = opendir(path)) {
    while (dirent* e = readdir(dir)) {
      const char* n = e->d_name;
      if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
      char child[1024];
      std::size_t len = 0;
      for (const char* p = path; *p && len + 1 < sizeof child; ++p) child[len++] = *p;
      if (len + 1 < sizeof child) child[len++] = '/';
      for (const char* p = n; *p && len + 1 < sizeof child; ++p) child[len++] = *p;
      child[len] = 0;
      RemoveTree(child);
    }
    closedir(dir);
  }
  rmdir(path);
}

extern "C" inline void RemoveFoldersOnSignal(int sig) {
  for (auto& folder : g_folders)
    if (folder[0]) RemoveTree(folder);
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace detail

// Removes `folder` (and everything in it) if the process is interrupted; until ForgetOnSignal.
inline void RemoveOnSignal(const std::string& folder) {
  for (auto& slot : detail::g_folders) {
    if (slot[0]) continue;
    folder.copy(slot, sizeof slot - 1);
    slot[std::min(folder.size(), sizeof slot - 1)] = 0;
    break;
  }
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(sig, detail::RemoveFoldersOnSignal);
}

inline void ForgetOnSignal(const std::string& folder) {
  for (auto& slot : detail::g_folders)
    if (folder.compare(slot) == 0) slot[0] = 0;
}

}  // namespace vd::bench

// vdcontent: the content build tool.
//
//   vdcontent build <source folder> <build description.json> <output folder>
//   vdcontent verify <content folder>
//   vdcontent list <manifest, bundle or packed file>
//   vdcontent skeleton <picture folder> <description.json> <output folder> <name> [scale]
//
// Exit status 0 on success, 1 when the content is refused or does not verify, 2 on a usage error.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/log.h"
#include "tools/content_build/content_build.h"
#include "tools/content_build/skeleton_pack.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: vdcontent build <source folder> <description.json> <output folder>\n"
               "       vdcontent verify <content folder>\n"
               "       vdcontent list <manifest, bundle or packed file>\n"
               "       vdcontent skeleton <picture folder> <description.json> <output folder> <name> [scale]\n");
  return 2;
}

int Print(const vd::tool::Report& rep) {
  for (const auto& line : rep.lines) std::printf("%s\n", line.c_str());
  return rep.ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string cmd = argv[1];
  vd::Log::SetDefaultLevel(vd::LogLevel::Warning);
  if (cmd == "build" && argc == 5) return Print(vd::tool::BuildContentFromFile(argv[2], argv[3], argv[4]));
  if (cmd == "verify" && argc == 3) return Print(vd::tool::VerifyContent(argv[2]));
  if (cmd == "list" && argc == 3) return Print(vd::tool::ListFile(argv[2]));
  if (cmd == "skeleton" && (argc == 6 || argc == 7)) {
    vd::tool::SkeletonPackOptions options;
    if (argc == 7) {
      char* end = nullptr;
      options.scale = std::strtof(argv[6], &end);
      if (end == argv[6] || *end != '\0' || !(options.scale > 0)) return Usage();
    }
    return Print(vd::tool::PackSkeleton(argv[2], argv[3], argv[4], argv[5], options));
  }
  return Usage();
}

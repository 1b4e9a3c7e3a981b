#pragma once
// The skeleton step of the content build: a folder's pictures packed into atlas pages, the atlas
// text, the description checked against it, and the two data assets.
//
//   PackSkeleton(imageDir, descriptionPath, outDir, name, options)
//
// Every "*.png" directly in imageDir becomes a region named after the file without ".png". Pictures
// are placed on shelves, tallest first, `padding` pixels apart, into square pages of `pageSize`;
// a picture larger than a page is refused. Written to outDir: "<name>_<n>.png" for each page,
// "<name>.atlas.txt", "<name>_atlas.asset" (className "vd.FileAtlasAsset": the atlas text and the
// shader "Skeleton/Flip") and "<name>_skeleton.asset" (className "vd.SkeletonDataAsset": the
// description, the atlas asset's name, the scale and the mix times). The description must read
// against the atlas (every region it names is packed); nothing is written otherwise. Files are
// written through a temporary file and a rename.
#include <string>
#include <vector>

#include "tools/content_build/content_build.h"

namespace vd::tool {

struct SkeletonPackOptions {
  int pageSize = 1024;
  int padding = 2;
  float scale = 1;
  float defaultMix = 0;
};

Report PackSkeleton(const std::string& imageDir, const std::string& descriptionPath, const std::string& outDir,
                    const std::string& name, const SkeletonPackOptions& options = {});

}  // namespace vd::tool

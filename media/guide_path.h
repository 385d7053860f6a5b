#pragma once
// Where the user guide is: the current folder first, as it always was, then
// the documentation folder of the installed suite.
#include <filesystem>
#include <vector>

namespace vq {

// The guide's file name.
inline constexpr const char* kUserGuideName = "vq_video.pdf";

// The first of `folders` that holds the guide, joined with its name (an
// empty folder is the current one); the name alone when none does.
std::filesystem::path FindUserGuideIn(const std::vector<std::filesystem::path>& folders);

// The current folder, then the installed documentation folder: found beside
// the running program (so a moved installation still finds it), then at the
// place the build was configured for.
std::filesystem::path FindUserGuide();

}  // namespace vq

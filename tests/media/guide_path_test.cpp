// Help's search for the user guide: the current folder before the installed one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "media/guide_path.h"

namespace vq {
namespace {

namespace fs = std::filesystem;

TEST(UserGuide, CurrentFolderFirstThenTheInstalledOne) {
  const fs::path root = fs::temp_directory_path() / ("vq_guide_" + std::to_string(getpid()));
  const fs::path here = root / "here", installed = root / "doc", empty = root / "empty";
  for (const fs::path& dir : {here, installed, empty}) fs::create_directories(dir);
  std::ofstream(installed / kUserGuideName) << "%PDF";
  const fs::path before = fs::current_path();
  fs::current_path(here);

  EXPECT_EQ(FindUserGuideIn({fs::path(), empty, installed}), installed / kUserGuideName);
  EXPECT_EQ(FindUserGuideIn({fs::path(), empty}), fs::path(kUserGuideName));  // found nowhere
  std::ofstream(here / kUserGuideName) << "%PDF";
  EXPECT_EQ(FindUserGuideIn({fs::path(), installed}), fs::path(kUserGuideName));
  EXPECT_EQ(FindUserGuide(), fs::path(kUserGuideName));
  // A folder by the guide's name is no guide.
  fs::remove(here / kUserGuideName);
  fs::create_directory(here / kUserGuideName);
  EXPECT_EQ(FindUserGuideIn({fs::path(), installed}), installed / kUserGuideName);

  fs::current_path(before);
  fs::remove_all(root);
}

}  // namespace
}  // namespace vq

/*
 * Finds the user guide by trying folders in order: the current one, one derived from the running
 * program's path, then the configured install folder.
 */
#include "media/guide_path.h"

#include <system_error>

namespace vq {

std::filesystem::path FindUserGuideIn(const std::vector<std::filesystem::path>& folders) {
  for (const std::filesystem::path& folder : folders) {
    std::error_code ec;
    const std::filesystem::path guide = folder / kUserGuideName;
    // Passing ec means an unreadable or missing folder counts as not holding the guide, so the
    // search goes on.
    if (std::filesystem::is_regular_file(guide, ec)) return guide;
  }
  return kUserGuideName;
}

std::filesystem::path FindUserGuide() {
  std::vector<std::filesystem::path> folders{std::filesystem::path()};  // the current folder
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) folders.push_back((self.parent_path() / VQ_DOC_FROM_BINDIR).lexically_normal());
  folders.push_back(VQ_DOC_INSTALLED);
  return FindUserGuideIn(folders);
}

}  // namespace vq

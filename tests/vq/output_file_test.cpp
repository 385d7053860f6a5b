/*
 * Tests the writer of output files. SetUp gives each test its own scratch folder holding only
 * old.bin with "old", and TearDown deletes that folder. Most tests drive OutputFile through Open,
 * Write and then Commit, CommitPartial or destruction; others call WriteOutputFile or
 * ReadInputFile directly. Each test then checks file contents and the folder's entry count. The
 * tests expect bytes to go to a temporary beside the target, and the target to change only at
 * commit. A refused target must leave the folder as it was, with the reason named in the error
 * string.
 */
#include "media/output_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/converter/test_dirs.h"

namespace {

namespace fs = std::filesystem;

// A missing or unreadable file gives an empty string, because the failed stream yields no
// characters.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = vq::testing::MakeTestDir("vq_output_file");
    std::ofstream(m_dir / "old.bin") << "old";
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Counts only direct entries, including dot-named temporaries, so any temporary left behind
  // shows up as one more entry.
  std::size_t Entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(m_dir), {})); }

  fs::path m_dir;
};

TEST_F(OutputFileTest, TargetChangesOnlyAtCommit) {
  // This mode is set on purpose, so the check after Commit shows that the replacement keeps the
  // old file's permissions.
  fs::permissions(m_dir / "old.bin", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  vq::OutputFile out;
  std::string error;
  ASSERT_TRUE(out.Open(m_dir / "old.bin", {}, error)) << error;
  // The temporary sits in the target's own folder, and old.bin still reads "old" after Write; only
  // Commit changes it.
  EXPECT_EQ(out.path().parent_path(), m_dir);
  ASSERT_TRUE(out.Write("new", 3, error)) << error;
  EXPECT_EQ(Slurp(m_dir / "old.bin"), "old");
  ASSERT_TRUE(out.Commit(error)) << error;
  EXPECT_EQ(Slurp(m_dir / "old.bin"), "new");
  EXPECT_EQ(fs::status(m_dir / "old.bin").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // One entry means the temporary became old.bin rather than remaining beside it.
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(OutputFileTest, NameAtTheLengthLimitStillGetsATemporaryFile) {
  // 255 is the usual Linux limit for one name, so any temporary name built from this one must
  // still be allowed.
  const std::string name(255, 'n');
  std::string error;
  const std::string bytes = "new";
  ASSERT_TRUE(vq::WriteOutputFile(m_dir / name, {reinterpret_cast<const std::uint8_t*>(bytes.data()), 3}, {}, error))
      << error;
  EXPECT_EQ(Slurp(m_dir / name), "new");
  // Two entries, old.bin and the new file, so no temporary remains.
  EXPECT_EQ(Entries(), 2u);
}

TEST_F(OutputFileTest, AbandonedFileLeavesTheOldOneAndNoTrace) {
  {
    vq::OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Open(m_dir / "old.bin", {}, error)) << error;
    ASSERT_TRUE(out.Write("half", 4, error));
    EXPECT_TRUE(fs::exists(out.path()));
  }
  EXPECT_EQ(Slurp(m_dir / "old.bin"), "old");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(OutputFileTest, ThroughALinkTheLinkedFileIsReplacedAndTheLinkStays) {
  fs::create_directory(m_dir / "real");
  std::ofstream(m_dir / "real" / "file.bin") << "old";
  // The link's target is relative, so it resolves against link.bin's folder.
  fs::create_symlink(fs::path("real") / "file.bin", m_dir / "link.bin");
  std::string error;
  const std::string bytes = "new";
  ASSERT_TRUE(vq::WriteOutputFile(m_dir / "link.bin", {reinterpret_cast<const std::uint8_t*>(bytes.data()), 3}, {},
                                  error))
      << error;
  // The write must land on real/file.bin; replacing the name link.bin would turn the link into a
  // plain file.
  EXPECT_TRUE(fs::is_symlink(m_dir / "link.bin"));
  EXPECT_EQ(Slurp(m_dir / "real" / "file.bin"), "new");
}

TEST_F(OutputFileTest, RefusalsTouchNothing) {
  fs::create_directory(m_dir / "dir");
  fs::create_symlink("old.bin", m_dir / "alias.bin");
  fs::create_symlink("nowhere", m_dir / "dangling.bin");
  ASSERT_EQ(::mkfifo((m_dir / "pipe").c_str(), 0644), 0);
  struct Refusal {
    fs::path target;
    const char* says;
  };
  // A trailing separator on "dir" must still be refused as a folder. Both alias.bin and ./old.bin
  // resolve to the input old.bin, so inputs are matched after resolution. A dangling link is
  // refused rather than having its target created.
  const Refusal cases[] = {
      {"", "no output file name"},
      {m_dir / "dir", "is a folder"},
      {m_dir / "dir" / "", "is a folder"},
      {m_dir / "pipe", "not a regular file"},
      {m_dir / "alias.bin", "is the input file"},
      {m_dir / "." / "old.bin", "is the input file"},
      {m_dir / "dangling.bin", "does not exist"},
      {m_dir / "nofolder" / "x.bin", "cannot be used"},
  };
  const fs::path inputs[] = {m_dir / "old.bin"};
  const std::size_t entries = Entries();
  for (const Refusal& c : cases) {
    vq::OutputFile out;
    std::string error;
    EXPECT_FALSE(out.Open(c.target, inputs, error)) << c.target;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.target << ": " << error;
    EXPECT_FALSE(out.IsOpen());
  }
  // An unchanged count means no refused Open created a temporary.
  EXPECT_EQ(Entries(), entries);
  EXPECT_EQ(Slurp(m_dir / "old.bin"), "old");
}

// A job that ended early never replaces a file: it takes the target's name
// only when that is free, else NAME-partial.EXT, which may replace an earlier
// partial file but never an input.
TEST_F(OutputFileTest, PartialResultsGoToAFreeTargetOrBesideTheOldFile) {
  std::ofstream(m_dir / "in.bin") << "input";
  // This link makes taken-partial.bin resolve to the input in.bin, so the partial result of
  // taken.bin has nowhere allowed to go.
  fs::create_symlink("in.bin", m_dir / "taken-partial.bin");
  struct Case {
    const char* target;
    const char* before;         // the target's contents, or null for none
    const char* partialBefore;  // NAME-partial's, or null
    const char* placedAt;       // null: refused
  };
  // Example: used.bin already holds "old", so the result goes to used-partial.bin and used.bin
  // keeps "old"; again-partial.bin's "earlier" is overwritten with "part".
  const Case cases[] = {
      {"free.bin", nullptr, nullptr, "free.bin"},
      {"used.bin", "old", nullptr, "used-partial.bin"},
      {"again.bin", "old", "earlier", "again-partial.bin"},
      {"noext", "old", nullptr, "noext-partial"},
      {"taken.bin", "old", nullptr, nullptr},  // its partial name links to an input
  };
  const fs::path inputs[] = {m_dir / "in.bin"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const fs::path target = m_dir / c.target;
    if (c.before) std::ofstream(target) << c.before;
    if (c.partialBefore) std::ofstream(vq::PartialName(target)) << c.partialBefore;
    vq::OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Open(target, inputs, error)) << error;
    ASSERT_TRUE(out.Write("part", 4, error));
    fs::path placed;
    // IsOpen must be false afterwards whether CommitPartial succeeded or was refused.
    EXPECT_EQ(out.CommitPartial(placed, error), c.placedAt != nullptr) << error;
    EXPECT_FALSE(out.IsOpen());
    if (c.placedAt) {
      EXPECT_EQ(placed, m_dir / c.placedAt);
      EXPECT_EQ(Slurp(placed), "part");
    } else {
      EXPECT_NE(error.find("is the input file"), std::string::npos) << error;
    }
    if (c.before) {
      EXPECT_EQ(Slurp(target), c.before);
    }
  }
  EXPECT_EQ(Slurp(m_dir / "in.bin"), "input");
  // No .tmp entry may remain, including after the refused case.
  for (const auto& entry : fs::directory_iterator(m_dir))
    EXPECT_NE(entry.path().extension(), ".tmp") << "left behind: " << entry.path();
}

// Temporaries left by killed jobs go before the next file is written there;
// those of running processes and of other hosts stay.
TEST_F(OutputFileTest, TemporariesOfProcessesThatAreGoneAreRemoved) {
  // The child exits at once and is reaped, so its pid names no running process while the test
  // runs.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);  // its pid now names no process
  const std::string host = vq::TemporaryHostTag();
  const auto name = [](pid_t pid, const std::string& at) {
    // In these names the pid follows the target's name and the host tag follows "@".
    return ".out.avi." + std::to_string(pid) + "-12-0@" + at + ".tmp";
  };
  // Both names carry the dead child's pid and this host's tag, so Open must remove them.
  const std::string dead = name(child, host), deadLong = ".vq." + std::to_string(child) + "-3-1@" + host + ".tmp";
  const std::string live = name(::getpid(), host), parent = name(::getppid(), host);
  // These names carry the dead pid but a different host tag or none, so they must survive.
  const std::string otherHost = name(child, host + "x"), noHost = ".out.avi." + std::to_string(child) + "-12-0.tmp";
  for (const std::string& n : {dead, deadLong, live, parent, otherHost, noHost}) std::ofstream(m_dir / n) << "x";
  // This symlink has a dead pid in its name but starts with ".lnk" instead of ".out". It must stay
  // a link, and old.bin behind it must stay unchanged.
  const std::string deadLink = name(child, host).replace(0, 4, ".lnk");
  fs::create_symlink("old.bin", m_dir / deadLink);

  vq::OutputFile out;
  std::string error;
  ASSERT_TRUE(out.Open(m_dir / "new.bin", {}, error)) << error;
  // The new temporary's name carries this process's pid followed by "-", and ends with this host's
  // tag.
  EXPECT_NE(out.path().filename().string().find(std::to_string(::getpid()) + "-"), std::string::npos);
  EXPECT_NE(out.path().filename().string().find("@" + host + ".tmp"), std::string::npos);
  for (const std::string& gone : {dead, deadLong}) EXPECT_FALSE(fs::exists(m_dir / gone)) << gone;
  for (const std::string& kept : {live, parent, otherHost, noHost}) EXPECT_TRUE(fs::exists(m_dir / kept)) << kept;
  EXPECT_TRUE(fs::is_symlink(m_dir / deadLink));
  EXPECT_EQ(Slurp(m_dir / "old.bin"), "old");
}

TEST_F(OutputFileTest, InputsAreReadOnlyWhenRegular) {
  ASSERT_EQ(::mkfifo((m_dir / "pipe").c_str(), 0644), 0);
  std::vector<std::uint8_t> bytes;
  std::string error;
  EXPECT_FALSE(vq::ReadInputFile(m_dir / "pipe", 100, bytes, error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  EXPECT_FALSE(vq::ReadInputFile(m_dir, 100, bytes, error));
  EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
  // old.bin holds 3 bytes, so a limit of 2 fails as too large while a limit of 3 succeeds.
  // ReadInputPrefix with 2 returns just the first 2 bytes instead of failing.
  EXPECT_FALSE(vq::ReadInputFile(m_dir / "old.bin", 2, bytes, error));
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
  ASSERT_TRUE(vq::ReadInputPrefix(m_dir / "old.bin", 2, bytes, error)) << error;
  EXPECT_EQ(bytes.size(), 2u);
  ASSERT_TRUE(vq::ReadInputFile(m_dir / "old.bin", 3, bytes, error)) << error;
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old");
}

}  // namespace

#include "media/output_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/converter/test_dirs.h"

namespace {

namespace fs = std::filesystem;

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

  std::size_t Entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(m_dir), {})); }

  fs::path m_dir;
};

TEST_F(OutputFileTest, TargetChangesOnlyAtCommit) {
  fs::permissions(m_dir / "old.bin", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  vq::OutputFile out;
  std::string error;
  ASSERT_TRUE(out.Open(m_dir / "old.bin", {}, error)) << error;
  EXPECT_EQ(out.path().parent_path(), m_dir);
  ASSERT_TRUE(out.Write("new", 3, error)) << error;
  EXPECT_EQ(Slurp(m_dir / "old.bin"), "old");
  ASSERT_TRUE(out.Commit(error)) << error;
  EXPECT_EQ(Slurp(m_dir / "old.bin"), "new");
  EXPECT_EQ(fs::status(m_dir / "old.bin").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(OutputFileTest, NameAtTheLengthLimitStillGetsATemporaryFile) {
  const std::string name(255, 'n');
  std::string error;
  const std::string bytes = "new";
  ASSERT_TRUE(vq::WriteOutputFile(m_dir / name, {reinterpret_cast<const std::uint8_t*>(bytes.data()), 3}, {}, error))
      << error;
  EXPECT_EQ(Slurp(m_dir / name), "new");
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
  fs::create_symlink(fs::path("real") / "file.bin", m_dir / "link.bin");
  std::string error;
  const std::string bytes = "new";
  ASSERT_TRUE(vq::WriteOutputFile(m_dir / "link.bin", {reinterpret_cast<const std::uint8_t*>(bytes.data()), 3}, {},
                                  error))
      << error;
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
  EXPECT_EQ(Entries(), entries);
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
  EXPECT_FALSE(vq::ReadInputFile(m_dir / "old.bin", 2, bytes, error));
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
  ASSERT_TRUE(vq::ReadInputPrefix(m_dir / "old.bin", 2, bytes, error)) << error;
  EXPECT_EQ(bytes.size(), 2u);
  ASSERT_TRUE(vq::ReadInputFile(m_dir / "old.bin", 3, bytes, error)) << error;
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old");
}

}  // namespace

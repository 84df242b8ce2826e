// Files prepared for upload: each opened and hashed, in the listed order,
// the next one on a helper thread while the current one is used.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/worker/object_store.h"
#include "vennelcore/worker/sigv4.h"
#include "vennelcore/worker/upload_queue.h"

namespace fs = std::filesystem;

namespace vennelcore::worker {
namespace {

class UploadQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vz_worker_upq_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  static std::string bytes(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed) % 251);
    return s;
  }
  fs::path dir_;
};

// Sizes around the hashing pass's 256 KiB reads; a missing file in the
// middle fails at its own turn and the queue goes on past it.
TEST_F(UploadQueueTest, SourcesComeInOrderWithTheirOwnDigests) {
  const std::vector<std::size_t> sizes = {0, 1, 262144, 262145, 1000003};
  std::vector<fs::path> files;
  std::vector<std::string> contents;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    contents.push_back(bytes(sizes[i], static_cast<unsigned>(i)));
    files.push_back(write("f" + std::to_string(i), contents.back()));
  }
  files.insert(files.begin() + 2, dir_ / "absent");
  contents.insert(contents.begin() + 2, "");

  UploadQueue queue(files);
  for (std::size_t i = 0; i < files.size(); ++i) {
    ASSERT_FALSE(queue.done());
    if (i == 2) {
      EXPECT_THROW(queue.next(), OSError);
      continue;
    }
    UploadSource s = queue.next();
    EXPECT_EQ(s.file(), files[i]);
    EXPECT_EQ(s.size(), contents[i].size());
    EXPECT_EQ(s.sha256(), sha256_hex(contents[i])) << files[i];
    // The position is left at the start for the upload.
    EXPECT_EQ(::lseek(s.fd(), 0, SEEK_CUR), 0);
  }
  EXPECT_TRUE(queue.done());
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(UploadQueueTest, DirectoriesAreNotSources) {
  fs::create_directories(dir_ / "sub");
  EXPECT_THROW(UploadSource::open(dir_ / "sub"), OSError);
  EXPECT_THROW(UploadSource::open(dir_ / "absent"), OSError);
}

}  // namespace
}  // namespace vennelcore::worker

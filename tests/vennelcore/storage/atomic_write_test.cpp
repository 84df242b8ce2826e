// Files that storage writes through a temporary name: the temporary fits any
// target name, and stale ones are cleared by the next write.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "vennelcore/storage/object.h"
#include "vennelcore/storage/raw.h"
#include "vennelcore/storage/storage_test_util.h"

namespace vennelcore::storage {
namespace {

namespace fs = std::filesystem;

class AtomicWriteTest : public testing::StorageTest {
 protected:
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(AtomicWriteTest, WritersTakeTheLongestFileNames) {
  const std::string name(255, 'o');
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress);
    save_obj(std::string("payload"), path(name), compress);
    EXPECT_EQ(load_obj<std::string>(path(name)), "payload");
  }
  EXPECT_EQ(save_binary_safe(path(name), "raw"), 3u);
  EXPECT_EQ(read_binary_safe(path(name)), "raw");
  EXPECT_EQ(entries(), std::vector<std::string>{name});
}

// (That a live writer's temporary stays is tested with framekit's.)
TEST_F(AtomicWriteTest, AWriteRemovesTemporariesLeftByDeadWriters) {
  // Left by a writer that was killed: nobody holds it.
  testing::write_all(dir_ / ".vntmp-4194999-3-0123abcd", std::string(4096, '\0'));
  // Names that only look alike are not ours to remove.
  testing::write_all(dir_ / ".vntmp-notes", "kept");
  save_obj(std::string("x"), path("a.pickle"));
  EXPECT_EQ(entries(), (std::vector<std::string>{".vntmp-notes", "a.pickle"}));
}

}  // namespace
}  // namespace vennelcore::storage

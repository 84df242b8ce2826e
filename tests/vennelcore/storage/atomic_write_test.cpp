// Files that storage writes through a temporary name: the temporary fits any
// target name, and stale ones are cleared by the next write.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/paths.h"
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

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// The umask is cleared for the test, so only the mode a writer asks for
// counts: files of user data are owner-only, directories of an experiment
// owner-only too.
struct NoUmask {
  mode_t old = ::umask(0);
  ~NoUmask() { ::umask(old); }
};

TEST_F(AtomicWriteTest, FilesOfUserDataAreCreatedOwnerOnly) {
  const NoUmask no_umask;
  const framekit::Frame X({{"a", framekit::Column::from_vector(std::vector<double>{1, 2})}});
  write_dataframe(X, path("X.bin"));
  save_obj(std::string("model"), path("model.pickle"));
  save_obj(std::string("model"), path("model_gz.pickle"), /*compress=*/true);
  save_obj_flush(std::string("model"), path("model_flushed.pickle"));
  for (const char* name : {"X.bin", "model.pickle", "model_gz.pickle", "model_flushed.pickle"})
    EXPECT_EQ(mode_of(path(name)), 0600u) << name;

  // A file made by someone else is narrowed on request; a failure to do so is
  // an error naming the file, never silence.
  testing::write_all(dir_ / "copied", "x");
  fs::permissions(dir_ / "copied", fs::perms::all);
  restrict_to_owner(path("copied"));
  EXPECT_EQ(mode_of(dir_ / "copied"), 0600u);
  try {
    restrict_to_owner(path("missing"));
    ADD_FAILURE() << "no error for a missing file";
  } catch (const FileNotFoundError& e) {
    EXPECT_NE(e.message().find("missing"), std::string::npos) << e.message();
  }
}

TEST_F(AtomicWriteTest, ExperimentDirectoriesArePrivate) {
  const NoUmask no_umask;
  create_private_directory(path("parent/exp/"));
  EXPECT_EQ(mode_of(dir_ / "parent" / "exp"), 0700u);
  // An existing directory is left as it is; a file in the way is an error.
  fs::create_directory(dir_ / "open");
  create_private_directory(path("open"));
  EXPECT_EQ(mode_of(dir_ / "open"), 0777u);
  testing::write_all(dir_ / "plain", "x");
  EXPECT_THROW(create_private_directory(path("plain")), OSError);
  // The experiment directories the simple API makes.
  const std::string made = make_experiment_dir("k1", dir_.string());
  EXPECT_EQ(mode_of(made), 0700u);
}

}  // namespace
}  // namespace vennelcore::storage

// Object-store transfer: the path rules on their own, then downloads and
// uploads against s3rver on 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "servers.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/worker/object_store.h"
#include "vennelcore/worker/transfer.h"

namespace fs = std::filesystem;

namespace vennelcore::worker {
namespace {

// Makes the parent folders first, since ofstream does not. The temporary stream closes at the end
// of the statement, so the text is in the file before the caller goes on.
void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TransferPaths : public test_support::EngineTest {
 protected:
  TransferPaths() : EngineTest("vz_worker_paths_") {}
};

TEST_F(TransferPaths, MasterRelativePaths) {
  EXPECT_EQ(get_relative_master_path("/d/tmp/vennel_experiment_k1/summary.txt", "/d/tmp"),
            "experiments/vennel_experiment_k1/summary.txt");
  // The base itself becomes ".", and a trailing slash on the base changes nothing.
  EXPECT_EQ(get_relative_master_path("/d/tmp", "/d/tmp/"), "experiments/.");
  // No path at all gives no result, while the empty path below is an error.
  EXPECT_EQ(get_relative_master_path(std::nullopt, "/d/tmp"), std::nullopt);
  // "x/.." cancels out before the base is cut off, which leaves y/f.
  EXPECT_EQ(get_relative_master_path("/d/tmp/x/../y/f", "/d/tmp"), "experiments/y/f");
  try {
    get_relative_master_path("", "/d/tmp");
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "get_relative_path p is empty");
  }
  // A path outside the base names no uploaded object.
  EXPECT_THROW(get_relative_master_path("/d/other/f", "/d/tmp"), ValueError);
  // As text this path begins with the base, but it resolves to /d/other/f, so comparing prefixes
  // before resolving ".." would let it through.
  EXPECT_THROW(get_relative_master_path("/d/tmp/../other/f", "/d/tmp"), ValueError);
}

TEST_F(TransferPaths, UploadObjectNames) {
  struct Case {
    const char* file;
    const char* data_dir;
    const char* name;
  };
  // The expected names are what remains once the leading folders shared with data_dir are removed.
  // /data/in/x.csv shares only /data with /data/tmp and gives in/x.csv; /opt/out/a.txt shares only
  // the root and keeps its whole path without the leading slash.
  const Case cases[] = {
      {.file = "/data/tmp/vennel_experiment_k1/logs/run.log",
       .data_dir = "/data/tmp",
       .name = "vennel_experiment_k1/logs/run.log"},
      {.file = "/data/tmp/a.txt", .data_dir = "/data/tmp/", .name = "a.txt"},
      {.file = "/data/in/x.csv", .data_dir = "/data/tmp", .name = "in/x.csv"},
      {.file = "/opt/out/a.txt", .data_dir = "/data/tmp", .name = "opt/out/a.txt"},
      {.file = "/data/tmp/./e/../e/f.json", .data_dir = "/data/tmp", .name = "e/f.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(upload_object_name(c.file, c.data_dir), c.name) << c.file;
}

TEST_F(TransferPaths, RefusedMasterPathsAndBucketNames) {
  // The last two components must be a bucket and an object name. The first five paths lack one of
  // them or have a dot name in its place; the others have a bucket that is refused for capitals,
  // an underscore, two letters only, or the form of an IPv4 address.
  for (const char* bad :
       {"train.csv", "/srv/ab12cd/", "/srv/ab12cd/..", "/srv/../train.csv", "/srv/./train.csv",
        "/srv/AB/train.csv", "/srv/a_b/train.csv", "/srv/ab/train.csv", "/srv/1.2.3.4/f"}) {
    EXPECT_THROW(sync_from_master(bad), ValueError) << bad;
  }
  for (const char* good : {"ab12cd", "a.b-c", "experiments", "abc"})
    EXPECT_TRUE(valid_bucket_name(good)) << good;
  // Too short, a hyphen at either end, two dots in a row, a capital, an IPv4 address, and last a
  // name over the 63 characters S3 allows.
  for (const std::string bad : {"ab", "-ab", "ab-", "a..b", "Abc", "192.168.1.1",
                                "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})
    EXPECT_FALSE(valid_bucket_name(bad)) << bad;
}

TEST_F(TransferPaths, AStagedCopyIsUsedWithoutTheStore) {
  // No store is configured: any request would fail.
  write_file(dir_ / "ab12cd" / "train.csv", "a,b\n1,2\n");
  EXPECT_EQ(sync_from_master("/srv/data/ab12cd/train.csv"), (dir_ / "ab12cd" / "train.csv").string());
  EXPECT_EQ(sync_from_master("uploads/ab12cd/train.csv"), (dir_ / "ab12cd" / "train.csv").string());
  // ab12cd passes the bucket rule, so the refusal comes from the copy being absent with no store
  // to fetch it from.
  EXPECT_THROW(sync_from_master("/srv/data/ab12cd/other.csv"), ValueError);
  // Only the last two components count: those above are dropped unread, and
  // a copy staged where a name that is no bucket points comes back as well
  // (a path without a directory part points into the data directory).
  EXPECT_EQ(sync_from_master("/x/../ab12cd/train.csv"), (dir_ / "ab12cd" / "train.csv").string());
  write_file(dir_ / "test.csv", "a\n1\n");
  write_file(dir_ / "AB" / "valid.csv", "a\n1\n");
  EXPECT_EQ(sync_from_master("test.csv"), (dir_ / "test.csv").string());
  EXPECT_EQ(sync_from_master("/srv/AB/valid.csv"), (dir_ / "AB" / "valid.csv").string());
}

TEST_F(TransferPaths, UploadOfNothingFailsBeforeTheStore) {
  try {
    sync_to_master(path("missing"));
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Synchronization failed, local path does not exist");
  }
  // An empty tree uploads nothing, so no store is asked.
  fs::create_directories(dir_ / "vennel_experiment_e" / "sub");
  EXPECT_NO_THROW(sync_to_master(path("vennel_experiment_e")));
}

class ServiceObjectStore : public test_support::EngineTest {
 protected:
  ServiceObjectStore() : EngineTest("vz_worker_s3_test_") {}
  void SetUp() override {
    EngineTest::SetUp();
    s3_ = std::make_unique<testing::S3Server>();
    // GTEST_SKIP returns from SetUp, so the settings below stay unset and the test body does not
    // run.
    if (!s3_->skip_reason.empty()) GTEST_SKIP() << s3_->skip_reason;
    set("master_minio_address", s3_->endpoint());
    set("master_minio_access_key_id", std::string(testing::S3Server::kAccessKey));
    set("master_minio_secret_access_key", std::string(testing::S3Server::kSecretKey));
  }
  // Reads the settings at each call, so it is of use only after SetUp has put in the server's
  // address and keys.
  ObjectStore store() { return ObjectStore(object_store_settings()); }
  // Held by pointer so that the server starts in SetUp, after the base fixture is ready, and not
  // when the fixture is constructed.
  std::unique_ptr<testing::S3Server> s3_;
};

TEST_F(ServiceObjectStore, DownloadStagesOnceAndMissingObjectsLeaveNothing) {
  auto s = store();
  EXPECT_FALSE(s.bucket_exists("ab12cd"));
  s.make_bucket("ab12cd");
  EXPECT_TRUE(s.bucket_exists("ab12cd"));
  // 100000 bytes make three full pieces of 32768 and a last one of 1696, so both a full and a
  // partial piece are covered.
  const std::string big(100000, 'z');  // several 32 KiB pieces
  write_file(dir_ / "src" / "train.csv", big);
  s.fput_object("ab12cd", "train.csv", dir_ / "src" / "train.csv");

  // Nothing is staged under ab12cd yet, so this call has to go to the store.
  const std::string local = sync_from_master("/srv/data/ab12cd/train.csv");
  EXPECT_EQ(local, (dir_ / "ab12cd" / "train.csv").string());
  EXPECT_EQ(read_file(local), big);
  // The copy holds user data: no one but the node's user may read it.
  EXPECT_EQ(fs::status(local).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // Only the copy is in the directory: the temporary name is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "ab12cd"), fs::directory_iterator()), 1);

  try {
    sync_from_master("/srv/data/ab12cd/absent.csv");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("NoSuchKey"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(dir_ / "ab12cd" / "absent.csv"));
  // Still one entry, the train.csv fetched above: the failed download left neither a target nor a
  // temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "ab12cd"), fs::directory_iterator()), 1);
}

TEST_F(ServiceObjectStore, UploadNamesObjectsBelowTheDataDirectory) {
  write_file(dir_ / "vennel_experiment_k" / "a.log", "log");
  write_file(dir_ / "vennel_experiment_k" / "sub" / "b json.json", "{}");
  // The trailing slash must not change the object names, which still begin with the folder's own
  // name.
  sync_to_master(path("vennel_experiment_k") + "/");
  auto s = store();
  // The test makes no bucket itself, so the upload has to create it.
  EXPECT_TRUE(s.bucket_exists("experiments"));
  // The space in the name checks that upload and download escape the object's path in the same
  // way.
  s.fget_object("experiments", "vennel_experiment_k/sub/b json.json", dir_ / "b.json");
  EXPECT_EQ(read_file(dir_ / "b.json"), "{}");
  s.fget_object("experiments", "vennel_experiment_k/a.log", dir_ / "a.log");
  EXPECT_EQ(read_file(dir_ / "a.log"), "log");
}

// Files above the upload's read size go up byte for byte while the next one
// is hashed; an entry that cannot be read ends the run there, so the files
// listed after it stay local even though the queue may have hashed them.
TEST_F(ServiceObjectStore, UploadRunStopsAtTheFirstUnreadableFile) {
  // With reads of 256 KiB, 300001 bytes take a full read of 262144 and a second one of 37857.
  std::string big(300001, '\0');
  // 7 is odd, so each run of 256 bytes holds every byte value once, NUL and line ends among them;
  // a path that treated the data as text would show.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 256);
  write_file(dir_ / "vennel_experiment_q" / "model.bin", big);
  write_file(dir_ / "vennel_experiment_q" / "sub" / "empty.txt", "");
  fs::create_directories(dir_ / "vennel_experiment_q" / "sub" / "deep");
  // A link to nowhere is listed but cannot be opened. Unlike a file with its permissions removed,
  // it fails for root as well.
  fs::create_symlink(dir_ / "nowhere", dir_ / "vennel_experiment_q" / "sub" / "deep" / "gone.csv");
  write_file(dir_ / "vennel_experiment_q" / "sub" / "deep" / "later" / "after.txt", "after");
  try {
    sync_to_master(path("vennel_experiment_q"));
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "File synchronization to master failed.");
  }
  auto s = store();
  s.fget_object("experiments", "vennel_experiment_q/model.bin", dir_ / "model.back");
  EXPECT_EQ(read_file(dir_ / "model.back"), big);
  s.fget_object("experiments", "vennel_experiment_q/sub/empty.txt", dir_ / "empty.back");
  // file_size throws when the file is missing, whereas read_file would give the same empty text
  // for a missing file and an empty one.
  EXPECT_EQ(fs::file_size(dir_ / "empty.back"), 0u);
  // after.txt lies one folder below gone.csv and is listed after it, so it must not have reached
  // the store.
  EXPECT_THROW(
      s.fget_object("experiments", "vennel_experiment_q/sub/deep/later/after.txt", dir_ / "after.back"),
      Error);
}

// The upload sends the bytes that were hashed: a file renamed over the path
// afterwards does not change what goes up, and one that shrinks fails.
TEST_F(ServiceObjectStore, UploadSendsWhatWasHashed) {
  auto s = store();
  s.make_bucket("ab12cd");
  write_file(dir_ / "a.csv", std::string(70000, 'a'));
  UploadSource source = UploadSource::open(dir_ / "a.csv");
  write_file(dir_ / "b.csv", "replacement");
  // The rename only changes which file the name a.csv leads to; the source opened above still
  // holds the first one. Writing into a.csv in place would change the hashed bytes themselves.
  fs::rename(dir_ / "b.csv", dir_ / "a.csv");
  s.fput_object("ab12cd", "a.csv", std::move(source));
  s.fget_object("ab12cd", "a.csv", dir_ / "a.back");
  EXPECT_EQ(read_file(dir_ / "a.back"), std::string(70000, 'a'));

  write_file(dir_ / "c.csv", std::string(70000, 'c'));
  UploadSource shrinking = UploadSource::open(dir_ / "c.csv");
  // The source was hashed at 70000 bytes and the file now ends at 100, so the upload runs out of
  // data before the length it announced.
  fs::resize_file(dir_ / "c.csv", 100);
  try {
    s.fput_object("ab12cd", "c.csv", std::move(shrinking));
    ADD_FAILURE();
  } catch (const OSError& e) {
    EXPECT_STREQ(e.what(), "Object store PUT ab12cd/c.csv: the local file shrank after it was hashed");
  }
}

TEST_F(ServiceObjectStore, RefusedCredentialsAndUnreachableStoresNameNoSecret) {
  set("master_minio_access_key_id", std::string("NOT-A-KEY"));
  set("master_minio_secret_access_key", std::string("very-secret-value"));
  try {
    sync_from_master("/srv/ab12cd/train.csv");
    ADD_FAILURE();
  } catch (const Error& e) {
    // The store's own error code has to get through to the caller, while the secret key must not
    // appear beside it.
    EXPECT_NE(std::string(e.what()).find("InvalidAccessKeyId"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("very-secret-value"), std::string::npos);
  }
  write_file(dir_ / "vennel_experiment_u" / "a.log", "x");
  set("master_minio_address", std::string("127.0.0.1:1"));
  try {
    sync_to_master(path("vennel_experiment_u"));
    ADD_FAILURE();
  } catch (const Exception& e) {
    // The exact match also shows that the message carries neither the address nor a key.
    EXPECT_STREQ(e.what(), "File synchronization to master failed.");
  }
}

}  // namespace
}  // namespace vennelcore::worker

// The token file a server reads at start: a regular file of the user the
// server runs as, its owner's alone; anything else is refused at once,
// saying why, never waited on.
#include "httpserve/token_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "vennelcore/system/second_user.h"

namespace httpserve {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TokenFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("token_file_test_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string file(const std::string& name, const std::string& text, mode_t mode = 0600) const {
    const std::string p = (dir_ / name).string();
    std::ofstream(p) << text;
    ::chmod(p.c_str(), mode);
    return p;
  }
  // The file read on another thread: a read that waits fails the test
  // instead of holding it.
  static TokenFile read_soon(const std::string& path) {
    auto read = std::async(std::launch::async, [path] { return read_token_file(path); });
    if (read.wait_for(5s) != std::future_status::ready) {
      ADD_FAILURE() << "reading " << path << " waits";
      std::quick_exit(1);
    }
    return read.get();
  }
  fs::path dir_;
};

TEST_F(TokenFileTest, ARegularFileOfTheUserAloneGivesItsToken) {
  EXPECT_EQ(read_soon(file("token", "  s3cret \n")).token, "s3cret");
  // A link to such a file is the file.
  fs::create_symlink(dir_ / "token", dir_ / "link");
  EXPECT_EQ(read_soon((dir_ / "link").string()).token, "s3cret");
  const struct {
    std::string path;
    TokenFileFault fault;
    std::string says;
  } refused[] = {
      {.path = file("open", "s3cret\n", 0644), .fault = TokenFileFault::too_open,
       .says = "Permissions 0644 for '" + (dir_ / "open").string() + "' are too open"},
      {.path = file("empty", " \n"), .fault = TokenFileFault::empty, .says = "holds no token"},
      {.path = (dir_ / "absent").string(), .fault = TokenFileFault::unreadable,
       .says = "cannot read " + (dir_ / "absent").string() + ": No such file or directory"},
      {.path = dir_.string(), .fault = TokenFileFault::not_regular, .says = "is not a regular file"},
      {.path = "/dev/null", .fault = TokenFileFault::not_regular, .says = "/dev/null is not a regular file"},
  };
  for (const auto& r : refused) {
    const TokenFile t = read_soon(r.path);
    EXPECT_EQ(t.fault, r.fault) << r.path;
    EXPECT_EQ(t.token, "") << r.path;
    EXPECT_NE(token_file_refusal(r.path, t).find(r.says), std::string::npos) << token_file_refusal(r.path, t);
  }
}

TEST_F(TokenFileTest, AFifoIsRefusedWithoutWaitingForAWriter) {
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // No writer: the open would wait for one.
  EXPECT_EQ(read_soon(fifo).fault, TokenFileFault::not_regular);
  // A writer that sends nothing: the read would wait for its bytes.
  const int writer = ::open(fifo.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  const TokenFile t = read_soon(fifo);
  EXPECT_EQ(t.fault, TokenFileFault::not_regular);
  EXPECT_EQ(token_file_refusal(fifo, t), "the token file " + fifo + " is not a regular file: give a file that holds the token");
  ::close(writer);
}

TEST_F(TokenFileTest, AFileOfAnotherUserIsRefused) {
  const vennel_testing::SecondUser other("vennel-probe-tf");
  if (!other) GTEST_SKIP() << "a second local user is needed: run the tests as root (one is made with useradd)";
  const std::string theirs = file("theirs", "s3cret\n");
  ASSERT_EQ(::chown(theirs.c_str(), other.uid(), other.gid()), 0);
  const TokenFile t = read_soon(theirs);
  EXPECT_EQ(t.fault, TokenFileFault::not_owned);
  EXPECT_EQ(t.token, "");
  EXPECT_EQ(token_file_refusal(theirs, t), "the token file " + theirs + " belongs to another user (uid " +
                                               std::to_string(other.uid()) +
                                               "): it must be owned by the user the server runs as (uid 0)");
}

}  // namespace
}  // namespace httpserve

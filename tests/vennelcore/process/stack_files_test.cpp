#include "vennelcore/process/stack_files.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "process_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::process {
namespace {

namespace fs = std::filesystem;
using system::testing::slurp;

class StackFiles : public testing::ProcessTest {
 protected:
  fs::path write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  std::vector<fs::path> stack_files() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path().extension() == ".stack") out.push_back(e.path());
    }
    return out;
  }
};

TEST_F(StackFiles, ErrorSummaries) {
  struct Case {
    const char* content;
    const char* summary;
  };
  const Case cases[] = {
      {.content = "", .summary = "[[]]"},
      {.content = "a\nError: x\n", .summary = "['Error: x\\n', ['a\\n', 'Error: x\\n']]"},
      {.content = "a\r\nb\rc", .summary = "[['a\\n', 'b\\n', 'c']]"},
      {.content = "RuntimeError: y\nonly an error here\n",
       .summary = "['RuntimeError: y\\n', ['RuntimeError: y\\n', 'only an error here\\n']]"},
      {.content = "[bt] (3) /opt/lib/libxgboost.so(+0x12) [0x7f12]\n",
       .summary = "[['(+0x12) [0x7f12]\\n']]"},
      {.content = "Error [GPU Plug-in] x\nBegin GB used\nEnd GB used",
       .summary = "['Error [GPU Plug-in] x\\n', ['\\n', '\\n', '']]"},
      {.content = "bad \xff byte\n", .summary = "[['bad \xef\xbf\xbd byte\\n']]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(py_repr(grab_error(write("f.stderr", c.content))), c.summary) << c.content;
  }
  EXPECT_TRUE(grab_error(dir_ / "missing").is_null());
  EXPECT_TRUE(grab_error(dir_).is_null());
  const fs::path three = write("three", "Error 1\nError 2\nError 3\n");
  EXPECT_EQ(py_repr(grab_error(three, 2)), "['Error 1\\n', 'Error 2\\n']");
  EXPECT_EQ(py_repr(grab_error(write("one", "Error 1\n"), 2)), "['Error 1\\n', ['Error 1\\n']]");
  EXPECT_EQ(py_repr(grab_error(three, 0)), "[]");
}

TEST_F(StackFiles, ALargeCaptureIsSummarisedWhole) {
  // Over a few MiB: the first line counts as much as the last.
  std::string big = "Error: the first one\n";
  std::size_t lines = 1;
  for (; big.size() < 3 * 1024 * 1024; ++lines) big += "the same line again and again\n";
  big += "Error: the last one\n";
  ++lines;
  const Value summary = grab_error(write("big.stderr", big));
  ASSERT_EQ(summary.size(), 3u);
  EXPECT_EQ(summary.at(0).as_string(), "Error: the first one\n");
  EXPECT_EQ(summary.at(1).as_string(), "Error: the last one\n");
  EXPECT_EQ(summary.at(2).size(), lines);
}

TEST_F(StackFiles, ReportsWithAndWithoutAFunnel) {
  // No funnel: a UUID-named file holding exactly the error's text.
  EXPECT_EQ(find_exception(dir_, "boom"), "boom");
  auto files = stack_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].stem().string().size(), 36u);
  EXPECT_EQ(slurp(files[0]), "boom");
  struct stat st {};
  ::stat(files[0].c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  fs::remove(files[0]);

  // A funnel file with an error line; two failures land back to back.
  FunnelFiles funnel;
  funnel.file_stderr = write("task.stderr", "a\nError: x\n").string();
  const std::string report = "boom with stderr=(['Error: x\\n', ['a\\n', 'Error: x\\n']])";
  EXPECT_EQ(find_exception(dir_, "boom", funnel), report);
  find_exception(dir_, "boom", funnel);
  EXPECT_EQ(slurp(*funnel.file_stderr + ".stack"), report + report);

  // A missing funnel file: None, and the stack file's directory is created.
  funnel.file_stderr = (dir_ / "sub" / "gone.stderr").string();
  EXPECT_EQ(find_exception(dir_, "boom", funnel), "boom with stderr=(None)");
  EXPECT_TRUE(fs::exists(dir_ / "sub" / "gone.stderr.stack"));
}

// Whatever the task raised, the caller gets a plain error with its text,
// its stack and itself as the cause; the report is on disk first.
TEST_F(StackFiles, TheRaisedErrorIsAPlainOneFromTheTasksAfterTheReport) {
  struct Case {
    std::function<void()> raise;
    std::string text;
  };
  const std::vector<Case> cases{
      {[] { throw ValueError("boom"); }, "boom"},
      {[] { throw KeyError("missing_column"); }, "'missing_column'"},
      {[] { throw std::runtime_error("outside"); }, "outside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::string original_stack;
    try {
      try {
        c.raise();
      } catch (const Error& e) {
        original_stack = e.stack_text();
        find_raise_exception(dir_, std::current_exception());
      } catch (...) {
        find_raise_exception(dir_, std::current_exception());
      }
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(typeid(e), typeid(Exception));
      EXPECT_EQ(e.kind(), "Exception");
      EXPECT_EQ(e.message(), c.text);
      // An engine error's stack is the one kept where it was thrown.
      if (!original_stack.empty()) {
        EXPECT_EQ(e.stack_text(), original_stack);
      }
      ASSERT_TRUE(e.cause());
      EXPECT_EQ(exception_text(e.cause()), c.text);
    }
    const auto files = stack_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(slurp(files[0]), c.text);
  }
}

TEST_F(StackFiles, LockedWriteAppendsAndCreatesDirectories) {
  const fs::path p = dir_ / "a" / "b" / "x.brokenstack";
  locked_write(p, "Subprocess failed:\n");
  locked_write(p, "more");
  EXPECT_EQ(slurp(p), "Subprocess failed:\nmore");
}

// On a full disk an append that fails leaves the file as it was: a new
// report leaves no empty file behind, an existing one keeps its text.
TEST_F(StackFiles, LockedWriteThatFindsTheDiskFullLeavesNoTrace) {
  const fs::path mnt = dir_ / "small";
  fs::create_directories(mnt);
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small file system";
  struct Unmount {
    fs::path p;
    ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
  } unmount{mnt};
  locked_write(mnt / "old.stack", "kept");
  const std::string big(256 * 1024, 'x');
  for (const char* name : {"new.stack", "old.stack"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(locked_write(mnt / name, big), OSError);
  }
  EXPECT_FALSE(fs::exists(mnt / "new.stack"));
  EXPECT_EQ(slurp(mnt / "old.stack"), "kept");
}

}  // namespace
}  // namespace vennelcore::process

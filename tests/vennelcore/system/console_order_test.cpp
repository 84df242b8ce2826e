// Console text written straight to the descriptors must not overtake what
// the standard streams still hold: on a pipe std::cout is fully buffered.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

#include "vennelcore/core/errors.h"
#include "vennelcore/system/child_process_util.h"
#include "vennelcore/system/console.h"
#include "vennelcore/system/json_encoders.h"
#include "vennelcore/system/process_memory.h"

namespace vennelcore::system {
namespace {

// Descriptors 1 and 2 share one file while `body` runs, as they share a
// terminal or a log pipe.
std::string shared_console_output(const std::function<void()>& body) {
  std::cout.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  const auto path =
      std::filesystem::temp_directory_path() / ("vz_console_order_" + std::to_string(::getpid()));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  const int saved_out = ::dup(1), saved_err = ::dup(2);
  ::dup2(fd, 1);
  ::dup2(fd, 2);
  body();
  std::cout.flush();
  std::fflush(stdout);
  ::dup2(saved_out, 1);
  ::dup2(saved_err, 2);
  ::close(saved_out);
  ::close(saved_err);
  ::close(fd);
  std::string text = testing::slurp(path);
  std::filesystem::remove(path);
  return text;
}

TEST(ConsoleOrder, BufferedStandardOutputComesFirst) {
  struct Case {
    const char* writer;
    std::function<void()> write;
  };
  const Case cases[] = {
      {.writer = "printflush_unsafe", .write = [] { printflush_unsafe(make_items("line")); }},
      {.writer = "getmem", .write = [] { getmem(Value("here")); }},
      {.writer = "printusage",
       .write =
           [] {
             ::setenv("TRACKMEMORY", "1", 1);
             printusage(Value("step"));
             ::unsetenv("TRACKMEMORY");
           }},
      {.writer = "robust_json_dumps",
       .write = [] { EXPECT_THROW(robust_json_dumps(Value::bytes("z")), TypeError); }},
  };
  for (const Case& c : cases) {
    const std::string text = shared_console_output([&] {
      std::cout << "pending;";
      c.write();
    });
    EXPECT_EQ(text.rfind("pending;", 0), 0u) << c.writer << ": " << text;
    EXPECT_GT(text.size(), std::string("pending;").size()) << c.writer;
  }
}

}  // namespace
}  // namespace vennelcore::system

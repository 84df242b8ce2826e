// Container, system, package and network facts.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "vennelcore/core/errors.h"
#include "vennelcore/host/host_facts.h"
#include "vennelcore/host/host_test_util.h"

namespace vennelcore::host {
namespace {

using testing::HostTest;

TEST_F(HostTest, ContainerAndItsHostSystemComeFromTheirFiles) {
  // The unnamed stream closes at the end of its statement, so the text is on disk before the path
  // is returned.
  const auto write = [&](const char* name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
    return dir_ / name;
  };
  const auto docker = write("cg_docker", "12:memory:/docker/0123abcd\n");
  const auto capital = write("cg_capital", "1:name=Docker:/\n");
  const auto empty = write("cg_empty", "");
  EXPECT_TRUE(is_in_docker(docker));
  // The match is case-sensitive: "Docker" with a capital does not count.
  EXPECT_FALSE(is_in_docker(capital));
  EXPECT_FALSE(is_in_docker(empty));
  // A missing file means "not in Docker", while the read failure below throws.
  EXPECT_FALSE(is_in_docker(dir_ / "absent"));
  // A file that opens but cannot be read is a failure, not a file without the word.
  std::filesystem::create_directories(dir_ / "cg_dir");
  EXPECT_THROW(is_in_docker(dir_ / "cg_dir"), OSError);
  EXPECT_THROW(docker_host_system(dir_ / "cg_dir", dir_ / "b", docker), OSError);
  // The cgroup file is a precondition: when it does not show Docker, the call throws instead of
  // guessing a host.
  EXPECT_THROW(docker_host_system(dir_ / "a", dir_ / "b", empty), AssertionError);
  const auto windows = write("cpuinfo_win", "model name : Windows Subsystem\n");
  const auto osx = write("mtab_osx", "osxfs /Users fuse\n");
  EXPECT_EQ(docker_host_system(windows, osx, docker), "Windows");
  // A missing first file is passed over and the second decides; with neither present the answer
  // falls back to Linux.
  EXPECT_EQ(docker_host_system(dir_ / "none1", osx, docker), "Darwin");
  EXPECT_EQ(docker_host_system(dir_ / "none1", dir_ / "none2", docker), "Linux");
  EXPECT_EQ(host_system(), "Linux");
  EXPECT_NE(cpu_arch(), "NA");
}

TEST_F(HostTest, PackageTypeAndCudaVersionComeFromTheEnvironment) {
  unsetenv("TORVANE_HOME");
  EXPECT_EQ(package_type(), "NA");
  setenv("TORVANE_HOME", dir_.c_str(), 1);
  // The directory exists but has no metadata/package_type yet, which answers the same as an unset
  // variable.
  EXPECT_EQ(package_type(), "NA");
  std::filesystem::create_directories(dir_ / "metadata");
  // The first line counts, stripped at both ends: "  rpm \t" becomes "rpm".
  std::ofstream(dir_ / "metadata" / "package_type") << "  rpm \t\nsecond line\n";
  EXPECT_EQ(package_type(), "rpm");
  std::ofstream(dir_ / "metadata" / "package_type", std::ios::trunc) << "";
  // An empty file gives an empty type, distinct from the "NA" of a missing one.
  EXPECT_EQ(package_type(), "");
  // The byte 0xff cannot occur in UTF-8, so the text does not decode and the answer is "NA".
  std::ofstream(dir_ / "metadata" / "package_type", std::ios::trunc) << "rp\xffm\n";
  EXPECT_EQ(package_type(), "NA");
  unsetenv("TORVANE_HOME");

  unsetenv("TORVANE_CUDA_VERSION");
  EXPECT_EQ(cuda_version(), "NA");
  setenv("TORVANE_CUDA_VERSION", " 10.0 ", 1);
  // Unlike the package type, this value keeps its surrounding spaces.
  EXPECT_EQ(cuda_version(), " 10.0 ");
  unsetenv("TORVANE_CUDA_VERSION");
}

TEST_F(HostTest, LocalAddressAndPortWaitOnTheLoopback) {
  EXPECT_EQ(get_local_ip("127.0.0.1"), "127.0.0.1");
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroing leaves port 0, so the kernel picks a free port at bind; getsockname reads it back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);
  const auto t0 = std::chrono::steady_clock::now();
  // The last argument, 30, is far above the five-second bound below, so a pause of that length
  // before the first attempt would fail the test.
  EXPECT_TRUE(active_wait_for_port("127.0.0.1", port, 5.0, 30));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << "no pause before success";
  ::close(fd);
  EXPECT_FALSE(active_wait_for_port("127.0.0.1", port, 0.2, 0.05));
  // A negative timeout is an ordinary "no", not an error.
  EXPECT_FALSE(active_wait_for_port("127.0.0.1", port, -1.0, 0.05));
  // The .invalid domain never resolves, and a failed look-up throws instead of answering false.
  EXPECT_THROW(active_wait_for_port("no-such-host.invalid", port, 1.0, 0.05), OSError);
}

}  // namespace
}  // namespace vennelcore::host

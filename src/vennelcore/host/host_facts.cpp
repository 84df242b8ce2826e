#include "vennelcore/host/host_facts.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/host/command.h"

namespace vennelcore::host {

namespace {

OSError unreadable_file(const std::filesystem::path& file) {
  return OSError("Could not read " + file.string());
}

// Whether `file` has a line holding `word`; none when it does not exist.
std::optional<bool> file_mentions(const std::filesystem::path& file, const std::string& word) {
  std::ifstream in(file);
  if (!in) {
    if (!std::filesystem::exists(file)) return std::nullopt;
    throw unreadable_file(file);
  }
  std::string line;
  while (std::getline(in, line))
    if (line.find(word) != std::string::npos) return true;
  // A file that opens but cannot be read (a directory, an I/O error) is a
  // failure of its own, not a file without the word.
  if (in.bad()) throw unreadable_file(file);
  return false;
}

struct Socket {
  int fd;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

sockaddr_in resolve(const std::string& ip, int port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  const int rc = ::getaddrinfo(ip.c_str(), nullptr, &hints, &res);
  if (rc != 0 || !res) throw OSError("[Errno -2] " + std::string(::gai_strerror(rc)) + ": " + ip);
  sockaddr_in addr = *reinterpret_cast<sockaddr_in*>(res->ai_addr);
  ::freeaddrinfo(res);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  return addr;
}

}  // namespace

std::string host_system() {
  utsname u{};
  if (::uname(&u) != 0) throw OSError(std::strerror(errno));
  return u.sysname;
}

bool is_in_docker(const std::filesystem::path& cgroup_file) {
  return file_mentions(cgroup_file, "docker").value_or(false);
}

std::string docker_host_system(const std::filesystem::path& cpuinfo, const std::filesystem::path& mtab,
                               const std::filesystem::path& cgroup_file) {
  if (!is_in_docker(cgroup_file)) throw AssertionError("");
  if (file_mentions(cpuinfo, "Windows").value_or(false)) return "Windows";
  if (file_mentions(mtab, "osxfs").value_or(false)) return "Darwin";
  return "Linux";
}

std::string cpu_arch() {
  utsname u{};
  if (::uname(&u) != 0) return "NA";
  return u.machine;
}

std::string package_type() {
  const char* home = std::getenv("TORVANE_HOME");
  if (!home) return "NA";
  const std::filesystem::path file = std::filesystem::path(home) / "metadata" / "package_type";
  std::ifstream in(file, std::ios::binary);
  if (!in) return "NA";
  std::string line;
  std::getline(in, line);
  // A file that is no text (its line not UTF-8) is no answer either.
  if (in.bad() || !is_valid_utf8(line)) return "NA";
  const auto b = line.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  const auto e = line.find_last_not_of(" \t\r\n");
  return line.substr(b, e - b + 1);
}

std::string cuda_version() {
  const char* v = std::getenv("TORVANE_CUDA_VERSION");
  return v ? std::string(v) : std::string("NA");
}

std::string get_local_ip() {
  return get_local_ip(config::config().get_string("local_ip_probe_address"));
}

std::string get_local_ip(const std::string& probe_address) {
  Socket s{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  if (s.fd < 0) throw OSError(std::strerror(errno));
  const sockaddr_in target = resolve(probe_address, 1);
  if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
    throw OSError("[Errno " + std::to_string(errno) + "] " + std::strerror(errno));
  sockaddr_in local{};
  socklen_t len = sizeof local;
  if (::getsockname(s.fd, reinterpret_cast<sockaddr*>(&local), &len) != 0)
    throw OSError(std::strerror(errno));
  char buf[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &local.sin_addr, buf, sizeof buf);
  return buf;
}

bool active_wait_for_port(const std::string& ip, int port, std::optional<double> timeout_sec,
                          double sleep_sec) {
  const auto start = std::chrono::system_clock::now();
  while (true) {
    if (timeout_sec && *timeout_sec != 0) {
      const double elapsed = std::chrono::duration<double>(std::chrono::system_clock::now() - start).count();
      if (!(elapsed < *timeout_sec)) return false;
    }
    Socket s{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (s.fd < 0) throw OSError(std::strerror(errno));
    const sockaddr_in addr = resolve(ip, port);
    if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return true;
    ::close(s.fd);
    s.fd = -1;
    std::this_thread::sleep_for(std::chrono::duration<double>(sleep_sec));
  }
}

}  // namespace vennelcore::host

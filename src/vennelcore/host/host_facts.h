#pragma once
// What host the engine runs on, for summaries, reports, usage statistics and
// worker nodes: operating system, container, architecture, package type,
// CUDA version, local address; and a wait for a TCP port to open.

#include <filesystem>
#include <optional>
#include <string>

namespace vennelcore::host {

// uname's system name ("Linux").
std::string host_system();
// A line of /proc/self/cgroup holds "docker" (false when the file is missing).
bool is_in_docker(const std::filesystem::path& cgroup_file = "/proc/self/cgroup");
// Inside a container: "Windows" when /proc/cpuinfo names it, "Darwin" when
// /etc/mtab shows osxfs, else "Linux". AssertionError outside a container.
std::string docker_host_system(const std::filesystem::path& cpuinfo = "/proc/cpuinfo",
                               const std::filesystem::path& mtab = "/etc/mtab",
                               const std::filesystem::path& cgroup_file = "/proc/self/cgroup");
// uname's machine field, "NA" when unknown.
std::string cpu_arch();
// The first line of $TORVANE_HOME/metadata/package_type, trimmed; "NA".
std::string package_type();
// $TORVANE_CUDA_VERSION unchanged, "NA" when unset.
std::string cuda_version();
// The local IPv4 address the kernel would send from towards
// `local_ip_probe_address` (nothing is sent). OSError when there is no route.
std::string get_local_ip();
std::string get_local_ip(const std::string& probe_address);
// Tries to connect to ip:port until it works (true) or `timeout_sec` has
// passed (false; none or 0: no limit), pausing `sleep_sec` after a failure.
// OSError for an address that does not resolve.
bool active_wait_for_port(const std::string& ip, int port, std::optional<double> timeout_sec = std::nullopt,
                          double sleep_sec = 30);

}  // namespace vennelcore::host

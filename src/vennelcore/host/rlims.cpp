/*
 * Keeps resource-limit names and values together in one constant table and splits it, on first
 * use, into two parallel arrays, so that index i of the values and index i of the names describe
 * the same limit.
 */
#include "vennelcore/host/rlims.h"

#include <sys/resource.h>

namespace vennelcore::host {

namespace {
struct Rlim {
  std::string_view name;
  // Signed: on 64-bit Linux the all-ones RLIM_INFINITY becomes -1 through the cast in the table.
  long long value;
};
// A row added here needs kRlimCount raised too: too many rows do not compile, too few leave empty
// names with value 0 at the end.
constexpr Rlim kTable[kRlimCount] = {
    {.name = "RLIM_INFINITY", .value = static_cast<long long>(RLIM_INFINITY)},
    {.name = "RLIMIT_AS", .value = RLIMIT_AS},
    {.name = "RLIMIT_CORE", .value = RLIMIT_CORE},
    {.name = "RLIMIT_CPU", .value = RLIMIT_CPU},
    {.name = "RLIMIT_DATA", .value = RLIMIT_DATA},
    {.name = "RLIMIT_FSIZE", .value = RLIMIT_FSIZE},
    {.name = "RLIMIT_LOCKS", .value = RLIMIT_LOCKS},
    {.name = "RLIMIT_MEMLOCK", .value = RLIMIT_MEMLOCK},
    {.name = "RLIMIT_MSGQUEUE", .value = RLIMIT_MSGQUEUE},
    {.name = "RLIMIT_NICE", .value = RLIMIT_NICE},
    {.name = "RLIMIT_NOFILE", .value = RLIMIT_NOFILE},
    {.name = "RLIMIT_NPROC", .value = RLIMIT_NPROC},
    {.name = "RLIMIT_RSS", .value = RLIMIT_RSS},
    {.name = "RLIMIT_RTPRIO", .value = RLIMIT_RTPRIO},
    {.name = "RLIMIT_RTTIME", .value = RLIMIT_RTTIME},
    {.name = "RLIMIT_SIGPENDING", .value = RLIMIT_SIGPENDING},
    {.name = "RLIMIT_STACK", .value = RLIMIT_STACK},
};
}  // namespace

const std::array<long long, kRlimCount>& rlims() {
  static const auto values = [] {
    std::array<long long, kRlimCount> a{};
    for (std::size_t i = 0; i < kRlimCount; ++i) a[i] = kTable[i].value;
    return a;
  }();
  return values;
}

const std::array<std::string_view, kRlimCount>& rlims_str() {
  static const auto names = [] {
    std::array<std::string_view, kRlimCount> a{};
    for (std::size_t i = 0; i < kRlimCount; ++i) a[i] = kTable[i].name;
    return a;
  }();
  return names;
}

}  // namespace vennelcore::host

/*
 * Reads the process's own figures from /proc and `getrusage` and puts them into texts in the style
 * of Python's records. Status readings go from `VmB` to `vm_bytes_from_status`, which cuts the
 * text with `split_ws` and scales by the unit. `printusage` and `getmem` join the finished texts
 * and write them straight to descriptors 1 and 2. Nothing is cached, so the two sizes in one usage
 * line come from two separate reads.
 */
#include "vennelcore/system/process_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/system/console.h"
#include "vennelcore/system/procfs.h"

namespace vennelcore::system {

namespace {

// The usage line divides by decimal gigabytes although the kernel's kB is 1024 bytes: 2097152 kB
// is 2147483648 bytes and shows as 2.14748 GB.
constexpr double kDecimalGB = 1000000000.0;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Python's str.split(None, maxsplit) pieces, at most `max_pieces`.
std::vector<std::string_view> split_ws(std::string_view s, std::size_t max_pieces) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    if (i >= s.size()) break;
    // The last piece allowed takes the rest of the text, inner blanks kept and its end trimmed: "a
    // b c d" in three pieces gives "a", "b" and "c d".
    if (out.size() + 1 == max_pieces) {
      std::size_t end = s.size();
      while (end > i && is_space(s[end - 1])) --end;
      out.push_back(s.substr(i, end - i));
      break;
    }
    std::size_t j = i;
    while (j < s.size() && !is_space(s[j])) ++j;
    out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

double parse_float(std::string_view text) {
  // `strtod` needs a closing NUL, which a view does not promise, hence the copy.
  const std::string s(text);
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  // The number must use up the whole text, so "12x" fails. Empty text needs its own test, because
  // there the end pointer already equals the end of the text.
  if (s.empty() || end != s.c_str() + s.size()) {
    throw ValueError("could not convert string to float: " + core::py_repr_string(s));
  }
  return v;
}

// %g: six significant digits, trailing zeros dropped.
std::string g_format(double v) {
  return fmt::format("{:g}", v);
}

std::string read_comm() {
  std::string name = system::procfs::read_text_file("/proc/self/comm").value_or("");
  while (!name.empty() && (name.back() == '\n')) name.pop_back();
  return name;
}

// The fields of psutil's full memory record, from statm, smaps_rollup and
// status: what `getmem` shows.
std::string memory_full_info_text() {
  const long page = ::sysconf(_SC_PAGESIZE);
  std::istringstream statm(system::procfs::read_text_file("/proc/self/statm").value_or(""));
  long long size = 0, rss = 0, shared = 0, text = 0, lib = 0, data = 0, dirty = 0;
  // statm counts in pages, so each figure is multiplied by the page size below: 500 pages of 4096
  // bytes are 2048000 bytes. If the file cannot be read, all stay 0.
  statm >> size >> rss >> shared >> text >> lib >> data >> dirty;
  const std::string rollup = system::procfs::read_text_file("/proc/self/smaps_rollup").value_or("");
  auto rollup_kb = [&](std::string_view key) -> long long {
    // The first match counts. The colon keeps "Pss:" from matching "Pss_Anon:", and the kernel
    // lists "Pss:" ahead of "SwapPss:", which contains it too. A key that is not found counts as
    // 0.
    const std::size_t at = rollup.find(key);
    if (at == std::string::npos) return 0;
    const auto pieces = split_ws(std::string_view(rollup).substr(at), 3);
    return pieces.size() >= 2 ? std::atoll(std::string(pieces[1]).c_str()) : 0;
  };
  const long long uss =
      (rollup_kb("Private_Clean:") + rollup_kb("Private_Dirty:") + rollup_kb("Private_Hugetlb:")) * 1024;
  const long long pss = rollup_kb("Pss:") * 1024;
  const long long swap = rollup_kb("Swap:") * 1024;
  return fmt::format(
      "pfullmem(rss={}, vms={}, shared={}, text={}, lib={}, data={}, dirty={}, uss={}, pss={}, swap={})",
      rss * page, size * page, shared * page, text * page, lib * page, data * page, dirty * page, uss, pss,
      swap);
}

}  // namespace

double vm_bytes_from_status(std::string_view status_text, std::string_view vm_key) {
  const std::size_t at = status_text.find(vm_key);
  if (at == std::string_view::npos) throw ValueError("substring not found");
  // The fourth piece takes up all the lines that follow, so that the third is the bare unit.
  // "VmRSS: 2048 kB" gives 2048 * 1024 = 2097152.
  const std::vector<std::string_view> pieces = split_ws(status_text.substr(at), 4);
  if (pieces.size() < 3) return 0.0;
  double scale = 0.0;
  if (pieces[2] == "kB" || pieces[2] == "KB") {
    scale = 1024.0;
  } else if (pieces[2] == "mB" || pieces[2] == "MB") {
    scale = 1048576.0;
  } else {
    // The unit is checked before the number is parsed, so an entry wrong in both fails with
    // KeyError.
    throw KeyError(std::string(pieces[2]));
  }
  return parse_float(pieces[1]) * scale;
}

double VmB(std::string_view vm_key) {
  const std::optional<std::string> text = system::procfs::read_text_file("/proc/self/status");
  // Only an unreadable file gives 0.0; a key absent from a readable one still throws.
  if (!text) return 0.0;
  return vm_bytes_from_status(*text, vm_key);
}

// When the status cannot be read, the result is minus `since`, not 0.
double memory(double since) {
  return VmB("VmSize:") - since;
}
double resident(double since) {
  return VmB("VmRSS:") - since;
}
double stacksize(double since) {
  return VmB("VmStk:") - since;
}

std::string usage_line(const Value& label, double virtual_bytes, double resident_bytes) {
  return core::py_str(label) + " memoryusage=" + g_format(virtual_bytes / kDecimalGB) +
         " GB  residentusage=" + g_format(resident_bytes / kDecimalGB) + " GB";
}

std::string rusage_text() {
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  // Joins seconds and microseconds: 1 s and 500000 us give 1.5.
  auto secs = [](const timeval& tv) { return core::py_float_repr(tv.tv_sec + tv.tv_usec / 1e6); };
  return fmt::format(
      "resource.struct_rusage(ru_utime={}, ru_stime={}, ru_maxrss={}, ru_ixrss={}, ru_idrss={}, ru_isrss={}, ru_minflt={}, ru_majflt={}, ru_nswap={}, ru_inblock={}, ru_oublock={}, ru_msgsnd={}, ru_msgrcv={}, ru_nsignals={}, ru_nvcsw={}, ru_nivcsw={})",
      secs(ru.ru_utime), secs(ru.ru_stime), ru.ru_maxrss, ru.ru_ixrss, ru.ru_idrss, ru.ru_isrss, ru.ru_minflt,
      ru.ru_majflt, ru.ru_nswap, ru.ru_inblock, ru.ru_oublock, ru.ru_msgsnd, ru.ru_msgrcv, ru.ru_nsignals,
      ru.ru_nvcsw, ru.ru_nivcsw);
}

void printusage(const Value& label) {
  if (std::getenv("TRACKMEMORY") == nullptr) return;
  const std::string line = usage_line(label, memory(), resident());
  write_all(2, line);
  write_all(1, rusage_text() + "\n");
}

void getmem(const Value& where) {
  const std::string text =
      fmt::format("{} {} {} {}", core::py_str(where), ::getpid(), read_comm(), memory_full_info_text());
  // The whole line is quoted as one Python string, so quotes or line ends in the label come out
  // escaped.
  write_all(1, "(None, " + core::py_repr_string(text) + ")\n");
}

}  // namespace vennelcore::system

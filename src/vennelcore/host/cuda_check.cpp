/*
 * Works out the CUDA and cuDNN versions from captured text and compares them with the minimum the
 * engine accepts. For each value the library cache is asked first, and a file under CUDA_HOME is
 * read only when that answer is empty. The small text functions each replace one pipeline step,
 * and check_cuda_version chains them. Unusable text raises an exception that ends the check, and
 * the values stored up to that point are what the caller gets if the process goes on.
 */
#include "vennelcore/host/cuda_check.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/host/command.h"
#include "vennelcore/host/gpu_checks.h"
#include "vennelcore/host/messages.h"
#include "vennelcore/system/procfs.h"

namespace vennelcore::host {

namespace {

// These two strings only appear in the log lines. The verdicts at the end of check_cuda_version
// compare against their own numbers, so a new minimum has to be entered in both places.
constexpr const char* kNeededCuda = "9.0";
constexpr const char* kNeededCudnn = "7.2.1";

std::string first_line(const std::string& s) {
  return s.substr(0, s.find('\n'));
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n\v\f") - b + 1);
}

std::string cuda_home() {
  const char* h = std::getenv("CUDA_HOME");
  return h ? h : "";
}

// A check failure of the system's kinds: case 2 (a failed query), case 4.
struct QueryFailed {
  std::string output;
};

std::string ldconfig_output() {
  std::string program = "ldconfig";
  // The sbin directories are often absent from an ordinary user's PATH, hence the fixed path as
  // second choice.
  if (!find_program(program)) program = "/sbin/ldconfig";
  const ProgramRun r = run_program({program, "-v"}, {.timeout = 60, .capture_stderr = true});
  // In the pipeline only the last stage's status counts, so a failing
  // listing reads as an empty one.
  if (!r.ok()) return "";
  return r.out;
}

// A query's answer, the part of the listing its pipeline prints: only those
// bytes need to be text.
std::string query_answer(std::string answer) {
  if (!is_valid_utf8(answer)) throw ValueError("'utf-8' codec can't decode the library cache query's output");
  return answer;
}

long part(const std::vector<std::string>& parts, std::size_t i) {
  if (i >= parts.size()) throw IndexError("list index out of range");
  const std::string t = trim(parts[i]);
  std::size_t pos = 0;
  long v = 0;
  try {
    // std::stol accepts a number followed by other text, so pos is compared with the length below:
    // "1rc" stops at 1 of 3 characters and is refused. A throw sets pos to npos, which no length
    // equals, so both failures end in the same ValueError.
    v = std::stol(t, &pos);
  } catch (...) {
    pos = std::string::npos;
  }
  if (t.empty() || pos != t.size())
    throw ValueError("invalid literal for int() with base 10: '" + parts[i] + "'");
  return v;
}

}  // namespace

std::string ldconfig_field(const std::string& out, const std::string& lib, int field) {
  for (const std::string& line : split_lines_keep(out)) {
    if (line.find(lib) == std::string::npos) continue;
    // Words are split at blanks. In "libcudart.so.9.0 -> libcudart.so.9.0.176" field 1 is the
    // soname and field 3 the file name. The first line naming the library decides, even when it
    // has too few words and gives an empty answer.
    std::istringstream words(line);
    std::string w;
    for (int i = 0; i < field && words >> w; ++i) {
      if (i == field - 1) return w;
    }
    return "";
  }
  return "";
}

std::string last_two_parts(const std::string& soname) {
  std::vector<std::string> parts;
  std::istringstream in(soname);
  for (std::string p; std::getline(in, p, '.');) parts.push_back(p);
  // std::getline yields no piece after a closing dot, so the empty one is added here: "a.b."
  // becomes three parts and returns "b.".
  if (!soname.empty() && soname.back() == '.') parts.emplace_back();
  if (parts.size() <= 2) return soname;
  return parts[parts.size() - 2] + "." + parts.back();
}

std::string strip_so_prefix(const std::string& file, const std::string& lib) {
  // "libcudart.so.9.0.176" becomes "9.0.176". The library name enters the pattern unescaped, so it
  // must hold no regex characters.
  return std::regex_replace(file, std::regex(lib + R"(\.so.)"), "");
}

std::string version_file_word(const std::string& text, bool drop_last) {
  // "CUDA Version 9.0.176" gives the word "9.0.176", or "9.0" with drop_last. A word without a dot
  // has nothing left once its last part is cut and comes back empty.
  const std::string line = first_line(trim(text));
  const auto blank = line.rfind(' ');
  const std::string word = blank == std::string::npos ? line : line.substr(blank + 1);
  if (!drop_last) return word;
  const auto dot = word.rfind('.');
  return dot == std::string::npos ? "" : word.substr(0, dot);
}

std::string cudnn_from_strings(const std::string& text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const auto u = text.find('_', start);
    pieces.push_back(text.substr(start, u == std::string::npos ? std::string::npos : u - start));
    if (u == std::string::npos) break;
    start = u + 1;
  }
  std::string out;
  // "cudnn_version_7_2_1" splits into "cudnn", "version", "7", "2" and "1", and indexes 2 to 4
  // give "7.2.1". With fewer than three pieces the result is empty.
  for (std::size_t i = 2; i < 5 && i < pieces.size(); ++i) out += (out.empty() ? "" : ".") + pieces[i];
  return out;
}

std::string strings_holding(const std::string& bytes, const std::string& word) {
  std::string out, run;
  auto flush = [&] {
    if (run.size() >= 4 && run.find(word) != std::string::npos) out += run + "\n";
    run.clear();
  };
  for (const char c : bytes) {
    if ((c >= 0x20 && c < 0x7f) || c == '\t') {
      run += c;
    } else {
      flush();
    }
  }
  // A run that reaches the end of the bytes meets no unprintable byte to close it, so it is
  // flushed here.
  flush();
  return out;
}

CudaVersions check_cuda_version(const logging::LoggerArg& logger, bool fatal) {
  CudaVersions v;
  try {
    const std::string cache = ldconfig_output();
    const std::string home = cuda_home();
    // The file's first line (a missing or unreadable file, or one that is no
    // text, reads as an empty one rather than as the reader's error text).
    auto version_file = [&]() -> std::optional<std::string> {
      const auto text = system::procfs::read_text_file(home + "/version.txt");
      if (!text) return std::nullopt;
      const auto end = text->find('\n');
      const std::string line = text->substr(0, end == std::string::npos ? end : end + 1);
      // Only the first line is checked, so bytes further down that are not UTF-8 do not reject the
      // file.
      if (!is_valid_utf8(line)) return std::nullopt;
      return line;
    };
    // 1. The CUDA number.
    std::string number = query_answer(first_line(last_two_parts(ldconfig_field(cache, "libcudart", 1))));
    if (number.empty()) {
      const auto t = version_file();
      number = t ? version_file_word(*t, true) : "";
    }
    double cuda = 0.0;
    if (!number.empty()) {
      const std::string t = trim(number);
      std::size_t pos = 0;
      try {
        cuda = std::stod(t, &pos);
      } catch (...) {
        pos = std::string::npos;
      }
      // The whole text must be consumed, so "9.0" passes while "9.0rc" throws. With no number at
      // all this block is skipped and cuda stays 0.0, which fails the later comparison.
      if (pos != t.size()) throw ValueError("could not convert string to float: '" + number + "'");
    }
    // 2. The full version.
    std::string full =
        query_answer(first_line(strip_so_prefix(ldconfig_field(cache, "libcudart", 3), "libcudart")));
    if (full.empty()) {
      const auto t = version_file();
      full = t ? version_file_word(*t, false) : "";
    }
    logging::loggerinfo(logger,
                        core::pyformat(messages::kCudaDetected, full.empty() ? "None" : full, kNeededCuda));
    // Stored right away so that it survives a throw further down. The numeric cuda_version is
    // assigned only after the cuDNN queries have answered, so after an earlier throw it still
    // reads 0.0.
    v.full_cuda_version = full.empty() ? "0.0.0" : full;
    // 3. cuDNN.
    std::string cudnn =
        query_answer(first_line(strip_so_prefix(ldconfig_field(cache, "libcudnn", 3), "libcudnn")));
    if (cudnn.empty()) {
      const auto lib = system::procfs::read_text_file(home + "/lib64/libcudnn.so");
      const std::string found = lib ? strings_holding(*lib, "cudnn_version_") : "";
      cudnn = found.empty() ? "" : cudnn_from_strings(found);
    }
    logging::loggerinfo(
        logger, core::pyformat(messages::kCudnnDetected, cudnn.empty() ? "None" : cudnn, kNeededCudnn));
    v.cudnn_version = cudnn.empty() ? "0.0.0" : cudnn;
    // 4. Verdicts.
    v.cuda_version = cuda;
    std::vector<std::string> parts;
    std::istringstream in(v.cudnn_version);
    for (std::string p; std::getline(in, p, '.');) parts.push_back(p);
    // The mismatch flags start as true and are cleared only on proof. This one is settled before
    // the cuDNN parts are converted, so a malformed cuDNN version can leave it cleared while
    // cmismatch keeps its true.
    if (cuda >= 9.0) v.cuda_mismatch = false;
    // (major = 7 and minor >= 2 and patch >= 1) or (major = 7 and minor > 2),
    // evaluated left to right as far as needed.
    bool ok = false;
    // Traced: 7.2.1 passes here; 7.3.0 fails the patch test and passes the second condition; 7.2.0
    // passes neither; 8.0.0 fails on the major number, and its other parts are not looked at.
    if (part(parts, 0) == 7) {
      if (part(parts, 1) >= 2 && part(parts, 2) >= 1) ok = true;
    }
    if (!ok && part(parts, 0) == 7 && part(parts, 1) > 2) ok = true;
    if (ok) v.cudnn_mismatch = false;
    v.cmismatch = v.cuda_mismatch || v.cudnn_mismatch;
    return v;
  } catch (const Exception& e) {
    logging::loggererror(logger, core::pyformat(messages::kCudaUnconfirmedWhy, e.py_str()));
    // This call may throw to end the process; the return below is reached only when it does not.
    exit_if_gpus_configured(fatal);
    return v;
  }
}

}  // namespace vennelcore::host

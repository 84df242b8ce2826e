// vexo-runtime [--batch-rows N] [--line-limit-mb N] PIPELINE.vexo INPUT.csv
// OUTPUT.csv: scores the input file with the saved scoring pipeline, N rows
// at a time (default 10,000; 0 runs all rows at once), refusing an input
// line of more than N MB (default 64, as the engine's import; 0: no bound).
// Any failure is one line on stderr naming what is wrong, a non-zero exit,
// and no output file; success is one line on stdout naming the file written
// (on stderr when the file written is stdout itself, so that the scores
// stay the only text of the stream).
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#include <fmt/format.h>

#include "framekit/base/temp_file.h"
#include "vexo_runtime/io.h"
#include "vexo_runtime/messages.h"

int main(int argc, char** argv) {
  // Opening an archive turns each entry's DOS time into a time with mktime,
  // and glibc's mktime reads the zone file again at every call while TZ is
  // unset (a second of file checks on an archive of 100,000 entries). Naming
  // the default zone file keeps the zone and reads it once.
  if (std::getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
  vexo_runtime::RunOptions options;
  // Options come first, each with its value.
  int first = 1;
  while (argc - first > 3 && std::string_view(argv[first]).starts_with("--")) {
    const std::string_view name(argv[first]), n(argv[first + 1]);
    std::size_t* value = name == "--batch-rows"      ? &options.batch_rows
                         : name == "--line-limit-mb" ? &options.line_limit_mb
                                                     : nullptr;
    if (!value) break;
    const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), *value);
    if (n.empty() || ec != std::errc() || end != n.data() + n.size()) {
      const char* message = value == &options.batch_rows ? vexo_runtime::messages::kBadBatchRows
                                                         : vexo_runtime::messages::kBadLineLimit;
      std::fprintf(stderr, "vexo-runtime: %s\n", fmt::format(fmt::runtime(message), n).c_str());
      return 2;
    }
    first += 2;
  }
  if (argc - first != 3) {
    std::fprintf(stderr, "%s\n", vexo_runtime::messages::kUsage);
    return 2;
  }
  try {
    const bool to_stdout = framekit::is_standard_output(argv[first + 2]);
    vexo_runtime::score_files(argv[first], argv[first + 1], argv[first + 2], options);
    std::fprintf(to_stdout ? stderr : stdout, "%s\n",
                 fmt::format(fmt::runtime(vexo_runtime::messages::kScoresWritten), argv[first + 2]).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vexo-runtime: %s\n", e.what());
    return 1;
  }
  return 0;
}

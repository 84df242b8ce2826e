#pragma once
// The on-demand scoring environment of an interpretation, set up once at
// the end of a sampled interpretation:
//
//   generate_ondemand_scripts({.tmp_dir = dir, .vaz_key = "e1", .lumex_key = "k1", .logger = log});
//
// 1. The archive "scoring_pipeline_lumex/scorer.zip" is unpacked in place,
//    every entry name checked first (no absolute path, no "..", no
//    backslash, no link): a failing archive installs nothing.
// 2. "install_lumex_scoring.sh" makes the virtual environment "env" with the
//    system's packages visible and installs the packages' wheels from the
//    unpacked folders only (--no-index --no-deps); it runs as an argument
//    vector under bash, with no time limit, never through a shell command line.
// 3. The scorer programs "lumex_shapley_ondemand.py" (unless standalone) and
//    "lumex_klime_ondemand.py" (unless multinomial or skipping K-LIME) are
//    written, and the process-spawning service is primed with one empty
//    query each, K-LIME first, so that their packages are loaded before the
//    first request.
// Best effort: a failure is logged ("... install failed." as a warning, a
// failed priming as "Process early start failed") and never raised.
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/logging/helpers.h"

namespace vennelcore::interpretation {

struct OndemandScriptsArgs {
  std::string tmp_dir;
  std::string vaz_key;
  std::string lumex_key;
  logging::LoggerArg logger{};
  bool standalone_mode = false;
  bool multinomial = false;
  bool skip_klime = false;
};

void generate_ondemand_scripts(const OndemandScriptsArgs& a);

// The install script's text.
std::string install_script_text(bool klime, bool standalone_mode);

// Unpacks every entry of the archive under `dest`; every name is checked
// before anything is written (ValueError naming the entry).
void extract_scorer_archive(const std::string& zip_path, const std::string& dest);

// The install script's standard output as the debug lines it gives: split
// at every line boundary (a carriage return, as progress bars print, too).
std::vector<std::string> install_output_lines(std::string_view out);

// Text as UTF-8, every byte that is not part of a well-formed sequence
// replaced by U+FFFD.
std::string utf8_with_replacement(std::string_view bytes);

}  // namespace vennelcore::interpretation

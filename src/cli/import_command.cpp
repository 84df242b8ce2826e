// `vennel import FILE [-o OUT.jay]`: reads a data file as an experiment
// would (import_to_dt), prints its shape and the name and type of every
// column, and writes it as a frame file when asked.
#include <CLI/CLI.hpp>

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/messages.h"
#include "framekit/base/types.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/shown_text.h"
#include "vennelcore/init.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/import.h"

namespace vennel::cli {

namespace {

struct ImportArgs {
  std::string file;
  std::optional<std::string> out;
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The output is written as a binary frame file (a regular file through a
// temporary name renamed over it, a FIFO or a device in place, a link
// followed: framekit/base/temp_file.h): a name that promises another format
// is refused before any work.
void check_output(const std::string& out) {
  if (out.empty()) throw vennelcore::ValueError(std::string(messages::kOutputEmpty));
  const std::string name = lower(std::filesystem::path(out).filename().string());
  if (!name.ends_with(".jay") && !name.ends_with(".bin")) {
    throw vennelcore::ValueError(fmt::format(fmt::runtime(messages::kOutputName), out));
  }
}

void run_import(const ImportArgs& args) {
  if (args.out) check_output(*args.out);
  vennelcore::init();
  // The listing below is the import's summary: the reader's DATA lines of
  // every column (and its first and last values) would repeat it, a line a
  // column; its other lines stay.
  vennelcore::logging::set_console_data_lines(false);
  const framekit::Frame frame = vennelcore::storage::import_to_dt(args.file);
  std::cout << fmt::format("shape: ({}, {})\n", frame.nrows(), frame.ncols());
  // Names are aligned up to a width; a longer name pushes its own line's
  // other fields to the right.
  constexpr size_t kMaxNameWidth = 60;
  std::vector<std::string> names;
  size_t width = 4;
  for (const auto& n : frame.names()) {
    names.push_back(vennelcore::core::shown_name(n));
    width = std::max(width, std::min(names.back().size(), kMaxNameWidth));
  }
  std::cout << fmt::format("{:<{}}  {:<5}  {:<8}  {}\n", "name", width, "type", "stype", "missing");
  for (size_t i = 0; i < frame.ncols(); ++i) {
    const framekit::Column& c = frame.columns()[i];
    std::cout << fmt::format("{:<{}}  {:<5}  {:<8}  {}\n", names[i], width, framekit::ltype_name(c.ltype()),
                             framekit::stype_name(c.stype()), c.count_na());
  }
  if (args.out) {
    vennelcore::storage::write_dataframe(frame, *args.out);
    std::cout << "written: " << *args.out << "\n";
  }
  std::cout << std::flush;
}

// The input must be there: a missing path or a directory is refused as
// CLI11 refuses it, and a path that cannot be looked at (a loop of symbolic
// links, a directory without search permission) with the system's reason.
std::string check_input(std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && errno != ENOENT) {
    const int err = errno;
    return fmt::format("[Errno {}] {}: '{}'", err, std::strerror(err), path);
  }
  return {};
}

}  // namespace

void register_import_command(CLI::App& app) {
  auto args = std::make_shared<ImportArgs>();
  auto* cmd = app.add_subcommand(
      "import", "Import a data file and show its columns (optionally save it as a frame file)");
  cmd->add_option(
         "file", args->file,
         "data file (or a pipe): CSV or other delimited text (also .zip, .gz, .bz2, .xz), ARFF, frame file")
      ->required()
      ->check(CLI::Validator(check_input, "FILE"))
      ->check(CLI::ExistingFile);
  cmd->add_option("-o,--output", args->out,
                  "write the imported frame to this binary frame file (a name ending in .jay or .bin)");
  cmd->callback([args] {
    run_reporting_errors([&] {
      run_import(*args);
      return 0;
    });
  });
}

}  // namespace vennel::cli

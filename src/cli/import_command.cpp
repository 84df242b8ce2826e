// `vennel import FILE [-o OUT.jay]`: reads a data file as an experiment
// would (import_to_dt), prints its shape and the name and type of every
// column, and writes it as a frame file when asked.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "cli/commands.h"
#include "framekit/types.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/init.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/import.h"

namespace vennel::cli {

namespace {

struct ImportArgs {
  std::string file;
  std::string out;
};

void run_import(const ImportArgs& args) {
  vennelcore::init();
  const framekit::Frame frame = vennelcore::storage::import_to_dt(args.file);
  std::cout << fmt::format("shape: ({}, {})\n", frame.nrows(), frame.ncols());
  size_t width = 4;
  for (const auto& n : frame.names()) width = std::max(width, n.size());
  std::cout << fmt::format("{:<{}}  {:<5}  {:<8}  {}\n", "name", width, "type", "stype", "missing");
  for (size_t i = 0; i < frame.ncols(); ++i) {
    const framekit::Column& c = frame.columns()[i];
    std::cout << fmt::format("{:<{}}  {:<5}  {:<8}  {}\n", frame.names()[i], width,
                             framekit::ltype_name(c.ltype()), framekit::stype_name(c.stype()), c.count_na());
  }
  if (!args.out.empty()) {
    vennelcore::storage::write_dataframe(frame, args.out);
    std::cout << "written: " << args.out << "\n";
  }
  std::cout << std::flush;
}

}  // namespace

void register_import_command(CLI::App& app) {
  auto args = std::make_shared<ImportArgs>();
  auto* cmd = app.add_subcommand(
      "import", "Import a data file and show its columns (optionally save it as a frame file)");
  cmd->add_option("file", args->file,
                  "data file: CSV or other delimited text (also .zip, .gz, .bz2, .xz), ARFF, frame file")
      ->required()
      ->check(CLI::ExistingFile);
  cmd->add_option("-o,--output", args->out, "write the imported frame to this frame file (.jay, .bin)");
  cmd->callback([args] {
    try {
      run_import(*args);
      set_exit_code(0);
    } catch (const vennelcore::Error& e) {
      std::cerr << e.kind() << ": " << e.message() << std::endl;
      set_exit_code(1);
    } catch (const std::exception& e) {
      std::cerr << "Error: " << e.what() << std::endl;
      set_exit_code(1);
    }
  });
}

}  // namespace vennel::cli

// `vennel genes`: every row of the gene catalogue with its flags, one line
// each, in definition order (the legend is in genes/listings.h).
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

#include "cli/commands.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/genes/listings.h"
#include "vennelcore/init.h"

namespace vennel::cli {

void register_genes_command(CLI::App& app) {
  auto* cmd = app.add_subcommand("genes", "List the gene catalogue: every gene kind with its flags");
  cmd->callback([] {
    run_reporting_errors([&] {
      vennelcore::init();
      for (const std::string& line : vennelcore::genes::catalogue_listing()) std::cout << line << '\n';
      std::cout << std::flush;
      return 0;
    });
  });
}

}  // namespace vennel::cli

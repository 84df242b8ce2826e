// `vennel build-lumex-scoring-package --lumex-dir D --train F`: the
// interpretation scoring package (scoring_pipeline_lumex/scorer.zip) of an
// interpretation directory holding the K-LIME scoring pipeline
// klime_vexo.zip, with the schema of the training frame F; --model-dir names
// the interpreted experiment, whose scorer.zip is merged in.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>

#include "cli/commands.h"
#include "cli/data_directory.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/init.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/scoring/lumex_package.h"
#include "vennelcore/scoring/messages.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/system/console.h"

namespace vennel::cli {

namespace fs = std::filesystem;
namespace scoring = vennelcore::scoring;

namespace {

// The build's steps, printed as they come; the training frame's record (a
// line of the user's values a column, logged at the DATA level) is not.
struct StepLines : vennelcore::logging::Handler {
  void emit(const vennelcore::logging::LogRecord& r, const std::string&) override {
    vennelcore::system::printflush({vennelcore::Value(r.message)},
                                   vennelcore::logging::level_name(r.levelno));
  }
};

std::shared_ptr<vennelcore::logging::Logger> step_logger() {
  auto logger = vennelcore::logging::get_logger("vennel.build_lumex_scoring_package");
  logger->set_level(vennelcore::logging::log_levels::INFO);
  logger->propagate = false;
  logger->clear_handlers();
  logger->add_handler(std::make_shared<StepLines>());
  return logger;
}

}  // namespace

void register_build_lumex_command(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "build-lumex-scoring-package",
      "Build the interpretation scoring package (K-LIME reason codes) of an interpretation");
  struct Options {
    std::string lumex_dir, train, model_dir, target;
    int classes = 1;
    bool force = false, raw = false;
  };
  auto o = std::make_shared<Options>();
  cmd->add_option("--lumex-dir", o->lumex_dir, "the interpretation directory (lumex_experiment_<id>), whose data directory is used")
      ->required();
  cmd->add_option("--train", o->train, "the training frame the schema is taken from, inside the data directory")
      ->required();
  cmd->add_option("--model-dir", o->model_dir,
                  "the interpreted experiment's directory, relative to the data directory");
  cmd->add_option("--target", o->target, "the target column");
  cmd->add_option("--classes", o->classes, "the number of target classes (1 for a regression)");
  cmd->add_flag("--use-raw-features", o->raw, "the K-LIME model reads sanitised raw column names");
  cmd->add_flag("--force", o->force, "rebuild a package that exists already");
  cmd->callback([o] {
    run_reporting_errors([&] {
      // The interpretation folder names its data directory, from wherever
      // the command is typed.
      use_data_directory_of_interpretation(o->lumex_dir);
      vennelcore::init();
      const fs::path base = fs::absolute(vennelcore::config::config().get_string("data_directory"));
      // The training frame lies in that data directory too.
      const std::string train = fs::absolute(o->train).lexically_normal().string();
      if (!vennelcore::storage::is_within(train, base.string()))
        throw vennelcore::ValueError(vennelcore::core::pyformat(
            scoring::kOutsideDataDirectory, {vennelcore::Value(train), vennelcore::Value(base.string())}));
      const auto built = scoring::build_lumex_scoring_package(
          {.lumex_path = fs::absolute(o->lumex_dir).string(),
           .vaz_model_path = o->model_dir,
           .use_raw_features = o->raw,
           .classes = o->classes,
           .orig_dt_path = train,
           .target = o->target.empty() ? std::nullopt : std::optional<std::string>(o->target),
           .force = o->force,
           .logger = vennelcore::logging::LoggerArg(step_logger()),
           .tmp_dir_base = base.string()});
      // More than two classes without an experiment: the archive's place is
      // named, but nothing was made there.
      if (!built || !fs::exists(base / *built)) {
        std::cout << (o->classes > 2
                          ? vennelcore::core::pyformat(scoring::kLumexClasses, vennelcore::Value(o->classes))
                          : std::string(scoring::kBuildScoringKept))
                  << std::endl;
        return 0;
      }
      std::cout << vennelcore::core::pyformat(scoring::kBuildScoringDone,
                                              vennelcore::Value((base / *built).string()))
                << std::endl;
      return 0;
    });
  });
}

}  // namespace vennel::cli

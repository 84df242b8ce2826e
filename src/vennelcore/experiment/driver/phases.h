#pragma once
// The phases of an experiment run, one file each; `do_rundriver` calls them
// in order on one working state.

#include <filesystem>

#include "vennelcore/experiment/driver/args.h"
#include "vennelcore/experiment/driver/result.h"
#include "vennelcore/experiment/driver/state.h"
#include "vennelcore/storage/import.h"

namespace vennelcore::experiment {

// Takes the experiment directory, refusing one that another run holds or that
// holds another (or a finished) experiment; then set-up up to the guarded section.
void phase_setup(RundriverArgs& args, RundriverState& st);
// Logs, host checks and the health monitors; still outside the guarded section.
void phase_monitors(const RundriverArgs& args, RundriverState& st);
// Stops the health monitors (again: no change).
void stop_monitors(RundriverState& st);
void phase_ingest(const RundriverArgs& args, RundriverState& st);
// How read_input reads one data set.
struct InputRead {
  // The data set's name in the log and the messages ("training", "valid", "test").
  std::string kind;
  // Logged with the file's path before it is read.
  std::string_view read_message;
  // The experiment's own copy of the data as read.
  std::string_view copy_name;
  storage::ShortLines short_lines;
};
// The data as read: a file whose header repeats a name is refused.
framekit::Frame read_input(RundriverState& st, const DataArg& data, const InputRead& how);
void phase_downsample(const RundriverArgs& args, RundriverState& st);
// Sanitised column names, the working precision and the validation frame's columns.
void phase_names_precision(RundriverArgs& args, RundriverState& st);
// Columns holding one value (or none) leave the training data.
void phase_constant_columns(const RundriverArgs& args, RundriverState& st);
void phase_data_summary(const RundriverArgs& args, RundriverState& st);
void phase_target_checks(const RundriverArgs& args, RundriverState& st);
void phase_align_other_data(const RundriverArgs& args, RundriverState& st);
// Where validation or test data came from, for the messages that name it:
// the file, or kOtherDataGivenFrame.
std::string other_data_origin(const std::optional<DataArg>& data);
void phase_write_training(const RundriverArgs& args, RundriverState& st);
void phase_column_types(const RundriverArgs& args, RundriverState& st);
// The validation and test values of the date and datetime columns against
// the training formats, before the search: InvalidDataError naming the data
// set, its file, the column and the value that would fail the scoring.
void phase_check_other_dates(const RundriverArgs& args, const RundriverState& st);
// "preview.txt": what the knobs will make of the experiment.
void phase_preview(const RundriverArgs& args, RundriverState& st);
void phase_folds(const RundriverArgs& args, RundriverState& st);
void phase_brain_record(const RundriverArgs& args, RundriverState& st);
void phase_tuning(const RundriverArgs& args, RundriverState& st);
// The model and feature tuning, inside phase_tuning.
void phase_param_tuning(const RundriverArgs& args, RundriverState& st);
// What the search and the final pipeline are handed.
EvolutionRequest evolution_request(const RundriverArgs& args, const RundriverState& st);
void phase_evolution(const RundriverArgs& args, RundriverState& st);
void phase_final(const RundriverArgs& args, RundriverState& st);
// The ensemble level of the final pipeline the run fits: the asked one, but
// one model (level 0) on lag-based or time-ordered splits and on the
// caller's own folds. The model-count estimate counts the same models.
std::int64_t final_ensemble_level(const RundriverArgs& args, const RundriverState& st);
// Status files: "FINISHED" after the last phase, "FAILED" with the traceback on an error.
void phase_finished(RundriverState& st);
void phase_failed(const RundriverArgs& args, RundriverState& st, const std::exception& error);
// A failure before the guarded section, once "STARTED" is written:
// "STARTED" stays and the monitors are stopped; the error itself stays the
// caller's to pass on. Nothing when the run wrote no status.
void setup_failed(RundriverState& st);
// A run that ends with "STARTED" in place by its own doing (a set-up error,
// an interruption) tells the program's run watch, which would otherwise
// take it for a process that died without a word.
void left_started(const RundriverState& st);
// Ends the processes this run started (and only those).
void end_own_processes(const RundriverState& st);
// What a run that a signal could not stop in time still does before the
// process ends by that signal (called from the interrupt watch, while the
// run's own thread is busy in a step): as for an interruption taken up,
// "STARTED" stays; the run's processes are ended and the temporaries the
// end stage removes removed. It changes nothing in `st`.
void phase_interrupt_fallback(const RundriverState& st, int sig);
// Removes the entries of the experiment directory that the end of a run
// removes by name, whatever the run's outcome.
void delete_end_of_run_temporaries(const std::string& tmp_dir);
void phase_end(const RundriverArgs& args, RundriverState& st);
// The directory the scoring packages' paths are relative to.
std::filesystem::path scoring_base(const RundriverArgs& args);
RundriverReturn phase_result(const RundriverArgs& args, RundriverState& st);

// Status message: logged, set as the process-title stage and sent as an update.
void status_message(RundriverState& st, const std::string& text);
// The same without the process title: the stage the step set stays.
void progress_message(RundriverState& st, const std::string& text);
void set_stage(const RundriverState& st, const std::string& stage);
// Whether the task asked to abort.
bool task_aborted(RundriverState& st);

}  // namespace vennelcore::experiment

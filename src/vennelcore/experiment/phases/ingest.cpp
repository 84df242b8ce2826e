// Data ingest: the scorer name, the folds, the training and validation data
// read into frames, the columns to drop, rows without a target, the row and
// column limits.
#include <algorithm>
#include <cctype>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/driver/phases.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/experiment/outputs/input_copy.h"
#include "vennelcore/experiment/outputs/status_files.h"
#include "vennelcore/experiment/prep/column_names.h"
#include "vennelcore/experiment/prep/other_data_check.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/metrics/registry.h"
#include "vennelcore/storage/frame_helpers.h"

namespace vennelcore::experiment {

namespace {

// Renders the names as one Python-style list, for example ['a', 'b'], so that a message can quote
// names holding spaces or commas without ambiguity.
std::string names_literal(const std::vector<std::string>& names) {
  Value::List items;
  for (const auto& n : names) items.emplace_back(n);
  return core::py_repr(Value::list(std::move(items)));
}

// Settles the scorer and the direction of optimisation together. Without a scorer name the
// caller's own maximize flag stands and score_f_name is left untouched; with one, the registry
// entry decides both.
void resolve_scorer(const RundriverArgs& args, RundriverState& st) {
  st.data.maximize = args.maximize;
  if (!args.score_f_name || args.score_f_name->empty()) return;
  // The scorer's name in capitals is its key in the registry.
  std::string key = *args.score_f_name;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes. A name such as auc is looked up as AUC.
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!metrics::has_scorer(key)) {
    // The known keys are sorted so that the error text does not depend on the order in which the
    // registry lists them.
    std::vector<std::string> keys;
    for (const auto& e : metrics::available_scorers()) keys.emplace_back(e.key);
    std::sort(keys.begin(), keys.end());
    raise<IllegalArgumentError>(core::pyformat(kBadScorerName, Value(names_literal(keys))));
  }
  const auto& e = metrics::scorer_entry(key);
  st.data.score_f_name = std::string(e.key);
  // Overwrites the flag copied from the arguments: a registered scorer brings its own direction,
  // whatever the caller passed.
  st.data.maximize = e.maximize;
}

}  // namespace

// Turns either form of input, a path or a frame already in memory, into a frame. Only a path is
// read and has its header checked for repeated names; both forms end in the same copy step. The
// InputRead argument carries what differs between training and validation data.
framekit::Frame read_input(RundriverState& st, const DataArg& data, const InputRead& how) {
  framekit::Frame f;
  if (const auto* path = std::get_if<std::string>(&data)) {
    logging::loggerdata(st.logger, core::pyformat(how.read_message, Value(*path)));
    f = storage::read_data(st.logger, *path, how.kind, false, how.short_lines);
    // The header is looked at again in the file itself, with the frame's column count as a guide,
    // and any repeated name stops the run with all the repeated names listed.
    if (const auto dups = duplicate_header_names(*path, f.ncols()); !dups.empty())
      raise<InvalidDataError>(
          core::pyformat(kDuplicateColumnNames, {Value(how.kind), Value(names_literal(dups))}));
  } else {
    f = std::get<framekit::Frame>(data);
  }
  // The copy is made here, before the caller adapts names, drops columns or deletes rows, so it
  // reflects the input as it was read.
  keep_input_copy(st.setup.tmp_dir, f, how.copy_name, st.logger);
  return f;
}

void phase_ingest(const RundriverArgs& args, RundriverState& st) {
  const std::string& id = st.setup.experiment_id;
  // 1-4. Scorer, folds, target transform, column lists.
  resolve_scorer(args, st);
  // An absent fold count stays absent, leaving the default to whoever makes the splits. A given
  // count below 2 is raised with a warning, so 1, 0 and -4 each become 2.
  st.data.num_folds = args.num_folds;
  if (args.num_folds && *args.num_folds < 2) {
    logging::loggerwarning(st.logger, core::pyformat(kFoldsRaised, Value(*args.num_folds)));
    st.data.num_folds = 2;
  }
  if (args.target_transform && args.auto_tune_target_transform)
    raise<IllegalArgumentError>(std::string(kUserTransformAndTuning));
  st.data.cols_to_drop = args.cols_to_drop.value_or(std::vector<std::string>{});
  st.data.weight_column = args.weight_column;
  // 5-8. Training data.
  set_stage(st, "rundriver:ingesting training data.");
  progress_message(st, "Ingesting training data...");
  st.data.train_data_name = args.train_data_name.value_or("[Train]");
  if (args.train_data_name)
    logging::loggerdata(st.logger, "Training data file name: " + *args.train_data_name);
  set_stage(st, "rundriver:loading training data into memory");
  framekit::Frame train =
      read_input(st, args.train_data,
                 {.kind = "training", .read_message = "Reading training data from: %s", .copy_name = files::kInputTrain, .short_lines = {}});
  // Recorded before any column or row is removed, so the stored shape can be larger than that of
  // the frame handed on at the end.
  st.data.orig_train_shape = {static_cast<std::int64_t>(train.nrows()),
                              static_cast<std::int64_t>(train.ncols())};
  // One column can only be the target or a lone feature; a model needs both, so two columns is the
  // least accepted here.
  if (train.ncols() <= 1) raise<InvalidDataError>(std::string(kTwoColumnsNeeded));
  // 9. The training column names as read.
  {
    Value::List names;
    for (const auto& n : train.names()) names.emplace_back(n);
    write_text_atomically(files::in_dir(st.setup.tmp_dir, files::kOriginalColumns),
                          core::py_json_dumps(Value::list(std::move(names))));
  }
  if (!train.has_column(args.target))
    raise<InvalidDataError>(target_not_found_message(args.target, train.names()));
  // A target the models cannot learn in float32, or a weight they cannot
  // take, is refused by its row, as the other data's are.
  {
    // Both range checks run on the frame before rows are deleted, so a row they report still has
    // its position in the input. The target's range matters only for regression, hence the
    // classification test.
    const OtherData as_read{train, "training", other_data_origin(args.train_data)};
    if (!args.classification) check_regression_target_range(as_read, args.target);
    if (args.weight_column) check_weight_range(as_read, *args.weight_column);
  }
  // 10. Row limits.
  st.data.min_rows = args.min_rows.value_or(config::config().get_int("min_num_rows"));
  st.data.max_rows = args.max_rows;
  // The maximum gives way to the minimum, not the reverse: with a minimum of 100 and a maximum of
  // 50, the maximum becomes 100. An absent maximum means no adjustment.
  if (st.data.max_rows && *st.data.max_rows < st.data.min_rows) {
    logging::loggerwarning(st.logger, core::pyformat(kMaxRowsAdjusted, Value(st.data.min_rows)));
    st.data.max_rows = st.data.min_rows;
  }
  // A first count on all rows, which spares reading validation data for a frame that is already
  // too small. The count is repeated below once rows without a target are gone.
  if (static_cast<std::int64_t>(train.nrows()) < st.data.min_rows)
    raise<InvalidDataError>(core::pyformat(
        kTooFewRows, {Value(static_cast<std::int64_t>(train.nrows())), Value(st.data.min_rows)}));
  // 11. Validation data.
  st.data.valid_data_name = args.valid_data_name.value_or("[Valid]");
  if (args.valid_data_name)
    logging::loggerdata(st.logger, core::pyformat(kValidDataFileName, Value(*args.valid_data_name)));
  st.data.test_data_name = args.test_data_name.value_or("[Test]");
  if (args.valid_data) {
    set_stage(st, "rundriver:loading validation data into memory");
    progress_message(st, "Ingesting validation data...");
    framekit::Frame valid =
        read_input(st, *args.valid_data,
                   {.kind = "valid",
                    .read_message = "Reading validation data from: %s",
                    .copy_name = files::kInputValid,
                    .short_lines = {.refused_in = "validation"}});
    set_stage(st, "rundriver:validation data nan replace");
    // Training columns are described before any are dropped, so the validation frame is matched
    // against the full training layout. The drop loop below touches the training frame only.
    valid = adapt_column_names(describe(train), std::move(valid), *st.task, id, st.logger, "validation");
    st.data.orig_valid_shape =
        Shape{static_cast<std::int64_t>(valid.nrows()), static_cast<std::int64_t>(valid.ncols())};
    st.valid_dt = std::move(valid);
  }
  // The names and types must be saved before the drop loop, as the frame no longer knows the
  // dropped columns afterwards.
  st.data.pre_dropped_names = train.names();
  st.data.pre_dropped_ltypes = train.ltypes();
  // 13. Columns to drop; never the target. A weight column listed here goes
  // too, and the weight check then finds no such column.
  std::erase(st.data.cols_to_drop, args.target);
  set_stage(st, "rundriver:drop columns");
  // Runs after the target has been erased from the list, so asking to drop the target is silently
  // ignored, while any other name the frame lacks is an error.
  for (const auto& c : st.data.cols_to_drop) {
    if (!train.has_column(c)) raise<InvalidDataError>(core::pyformat(kCannotDrop, Value(c)));
    train.delete_column(c);
  }
  // 14-16. Rows without a target.
  progress_message(st, "Checking data integrity...");
  set_stage(st, "rundriver:dropping any missing data from response in training data");
  const framekit::Column& y = train.column(args.target);
  // The row count and the all-missing flag are taken before deletion because train.nrows() shrinks
  // below; the warning needs the original total, as in 5 of 200.
  const auto before = static_cast<std::int64_t>(train.nrows());
  const bool no_target = y.count_na() == train.nrows();
  // Positions are gathered first and deleted in one call, since deleting inside the loop would
  // shift the rows still to be tested.
  std::vector<std::int64_t> missing;
  for (std::size_t i = 0; i < y.nrows(); ++i)
    if (y.is_na(i)) missing.push_back(static_cast<std::int64_t>(i));
  if (!missing.empty()) {
    train.delete_rows(missing);
    const std::string w = core::pyformat(kDroppedMissingTarget,
                                         {Value(static_cast<std::int64_t>(missing.size())), Value(before)});
    logging::loggerwarning(st.logger, w);
    send_warning(*st.task, id, w);
  }
  // With 100 rows, 5 missing targets and a minimum of 98, the first count passes but the 95 rows
  // left fail here.
  if (static_cast<std::int64_t>(train.nrows()) < st.data.min_rows)
    raise<InvalidDataError>(core::pyformat(kAtLeastRows, Value(st.data.min_rows)));
  // A minimum of no rows would let an experiment go on without any.
  if (no_target) raise<InvalidDataError>(core::pyformat(kTargetAllMissing, Value(args.target)));
  // 17. Column limit.
  const std::int64_t max_cols = config::config().get_int("max_cols");
  // Counted after the drops, with the target included, so dropping columns can bring a wide frame
  // under the limit. Exactly max_cols columns is accepted.
  if (static_cast<std::int64_t>(train.ncols()) > max_cols)
    raise<InvalidDataError>(core::pyformat(kTooManyColumns, Value(max_cols)));
  progress_message(st, "Preparing data...");
  // The frame reaches the state only after every check has passed; an error above leaves
  // st.train_dt unset by this phase.
  st.train_dt = std::move(train);
}

}  // namespace vennelcore::experiment

// Validation and test data against the training data. Validation data must
// hold the training columns (missing and extra ones named); test data keeps
// the training columns it has, and training features the test data lacks
// leave the training frame with a warning. Both take the training column
// types and the validation target the training label codes; both are
// written as frame files.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>

#include "vennelcore/config/config.h"
#include "vennelcore/core/array_text.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/union/sanitize.h"
#include "vennelcore/experiment/driver/phases.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/experiment/outputs/input_copy.h"
#include "vennelcore/experiment/phases/correlation_report.h"
#include "vennelcore/experiment/prep/column_consistency.h"
#include "vennelcore/experiment/prep/column_describe.h"
#include "vennelcore/experiment/prep/column_names.h"
#include "vennelcore/experiment/prep/constant_columns.h"
#include "vennelcore/experiment/prep/other_data_check.h"
#include "vennelcore/experiment/prep/schema_capture.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/records/experiment_records.h"
#include "vennelcore/storage/frame_helpers.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/precision.h"
#include "vennelcore/storage/remove.h"

namespace vennelcore::experiment {

namespace {

std::string names_literal(const std::vector<std::string>& names) {
  Value::List items;
  for (const auto& n : names) items.emplace_back(n);
  return core::py_repr(Value::list(std::move(items)));
}

std::string scalar_text(const framekit::Scalar& s) {
  using K = framekit::Scalar::Kind;
  if (s.kind() == K::str) return s.as_string();
  if (s.kind() == K::bool_) return s.as_int() ? "True" : "False";
  if (s.kind() == K::int_) return std::to_string(s.as_int());
  return core::py_str(Value(s.as_double()));
}

// The validation frame's columns must be the training columns; then it is
// reordered and retyped as training.
void encode_target(const RundriverArgs& args, RundriverState& st, framekit::Frame& other,
                   const std::string& name);

// The other frame's target is coded as the training target is before the
// types are matched, so the training codes are never turned back into text.
framekit::Frame align(const RundriverArgs& args, RundriverState& st, framekit::Frame other,
                      const std::string& name) {
  const framekit::Frame& train = *st.train_dt;
  std::set<std::string> train_cols(train.names().begin(), train.names().end());
  std::set<std::string> ignorable(st.data.cols_to_drop.begin(), st.data.cols_to_drop.end());
  std::vector<std::string> missing, extra;
  for (const auto& c : train.names())
    if (!other.has_column(c)) missing.push_back(c);
  for (const auto& c : other.names())
    if (!train_cols.count(c) && !ignorable.count(c)) extra.push_back(c);
  // Constant columns dropped from training may stay in the other data.
  std::erase_if(extra, [&](const std::string& c) {
    const auto& orig = st.data.pre_dropped_sanitized;
    return std::find(orig.begin(), orig.end(), c) != orig.end();
  });
  if (!missing.empty() || !extra.empty())
    raise<InvalidDataError>(core::pyformat(
        kColumnsDiffer, {Value(name), Value(names_literal(missing)), Value(names_literal(extra))}));
  std::vector<std::string> keep;
  for (const auto& c : train.names())
    if (other.has_column(c)) keep.push_back(c);
  other = other.select(keep);
  encode_target(args, st, other, name);
  auto fixed =
      check_and_fix_column_types(train, other, name, {std::optional<std::string>(args.target)}, st.logger);
  st.train_dt = std::move(fixed.train);
  return std::move(*fixed.valid);
}

// The validation classes must be the training classes; with three or more
// classes, validation rows of classes training never saw are dropped first.
void check_validation_classes(const RundriverArgs& args, RundriverState& st, framekit::Frame& valid) {
  const std::set<std::string> train_classes(st.data.label_classes.begin(), st.data.label_classes.end());
  const auto values = valid.column(args.target).to_scalars();
  if (st.data.num_classes >= 3) {
    std::vector<std::int64_t> unseen;
    for (std::size_t i = 0; i < values.size(); ++i)
      if (!values[i].is_na() && !train_classes.count(scalar_text(values[i])))
        unseen.push_back(static_cast<std::int64_t>(i));
    if (!unseen.empty()) {
      const std::string w = core::pyformat(
          kDroppedUnseenValidRows,
          {Value(static_cast<std::int64_t>(unseen.size())), Value(static_cast<std::int64_t>(values.size()))});
      drop_source_rows(st.data.valid_source_rows, valid.nrows(), unseen);
      valid.delete_rows(unseen);
      logging::loggerwarning(st.logger, w);
      send_warning(*st.task, st.setup.experiment_id, w);
    }
  }
  std::set<std::string> valid_classes;
  for (const auto& v : valid.column(args.target).to_scalars())
    if (!v.is_na()) valid_classes.insert(scalar_text(v));
  std::vector<std::string> diff;
  std::set_symmetric_difference(train_classes.begin(), train_classes.end(), valid_classes.begin(),
                                valid_classes.end(), std::back_inserter(diff));
  if (diff.empty()) return;
  const framekit::Column& target = valid.column(args.target);
  const bool text = target.ltype() == framekit::LType::str;
  // Numbers are listed by value (2 before 10), not by their digits.
  if (!text)
    std::stable_sort(diff.begin(), diff.end(), [](const std::string& x, const std::string& y) {
      return std::strtod(x.c_str(), nullptr) < std::strtod(y.c_str(), nullptr);
    });
  // Real labels in the array form of the data library: "[2.5 3. ]".
  if (target.ltype() == framekit::LType::real) {
    std::vector<double> values;
    for (const auto& d : diff) values.push_back(std::strtod(d.c_str(), nullptr));
    const std::size_t shape[] = {values.size()};
    const auto elements = target.stype() == framekit::SType::float32 ? core::ArrayElements::float32
                                                                     : core::ArrayElements::float64;
    raise<InvalidDataError>(
        core::pyformat(kValidClassesDiffer, Value(core::numpy_ndarray_text(values, shape, elements))));
  }
  std::string listed = "[";
  for (std::size_t i = 0; i < diff.size(); ++i)
    listed += (i ? " " : "") + (text ? "'" + diff[i] + "'" : diff[i]);
  raise<InvalidDataError>(core::pyformat(kValidClassesDiffer, Value(listed + "]")));
}

void encode_target(const RundriverArgs& args, RundriverState& st, framekit::Frame& other,
                   const std::string& name) {
  if (!args.classification || !other.has_column(args.target)) return;
  if (name == "validation") check_validation_classes(args, st, other);
  std::map<std::string, std::int64_t> code;
  for (std::size_t i = 0; i < st.data.label_classes.size(); ++i)
    code[st.data.label_classes[i]] = static_cast<std::int64_t>(i);
  const auto values = other.column(args.target).to_scalars();
  // A test row without a target is left out of the test score but still
  // predicted: its code stays missing, as a regression's missing target
  // stays. A test row of a class training never saw would be left out
  // too without a word, and the score be that of other data: it is refused,
  // naming its row.
  const bool is_test = name == "test";
  std::vector<framekit::Scalar> codes;
  std::set<std::string> unknown;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto& v = values[i];
    if (v.is_na()) {
      if (!is_test) raise<InvalidDataError>(core::pyformat(kOtherTargetMissing, Value(name)));
      codes.emplace_back();
      continue;
    }
    const auto it = code.find(scalar_text(v));
    if (it == code.end()) {
      if (is_test)
        refuse_other_target_class({other, name, other_data_origin(args.test_data)}, scalar_text(v),
                                  args.target, i, st.data.label_classes);
      unknown.insert(scalar_text(v));
      codes.emplace_back();
      continue;
    }
    codes.emplace_back(it->second);
  }
  if (!unknown.empty())
    raise<InvalidDataError>(core::pyformat(
        kOtherClassesDiffer, {Value(name), Value(names_literal({unknown.begin(), unknown.end()}))}));
  other.set_column(args.target, framekit::Column::from_scalars(codes, framekit::SType::int64));
}

// The test scores are weighted by the test data's own weights; test data
// without the weight column weigh 1 a row. Unlike the training weights
// their sum has no upper bound.
void check_test_weights(const framekit::Frame& test, const std::string& weight) {
  if (!test.has_column(weight)) return;
  const framekit::Column& col = test.column(weight);
  if (col.ltype() == framekit::LType::str) raise<InvalidDataError>(std::string(kTestWeightNotNumeric));
  if (col.count_na() > 0) raise<InvalidDataError>(std::string(kTestWeightMissing));
  double sum = 0, lo = INFINITY;
  for (const auto& v : col.to_scalars()) {
    const double w = v.as_double();
    if (std::isinf(w)) raise<InvalidDataError>(std::string(kTestWeightInfinite));
    sum += w;
    lo = std::min(lo, w);
  }
  if (lo < 0) raise<InvalidDataError>(std::string(kTestWeightNegative));
  if (sum < 1e-16) raise<InvalidDataError>(std::string(kTestWeightSumSmall));
}

// The time groups split the test predictions as they split the training
// data, so every test row needs its groups (under the test frame's
// sanitised names).
void check_test_groups(const RundriverArgs& args, const RundriverState& st, const framekit::Frame& test) {
  for (const auto& g : st.data.frame_names(args.time_groups_columns)) {
    if (!test.has_column(g)) raise<InvalidDataError>(core::pyformat(kTestGroupNotFound, Value(g)));
    const framekit::Column& col = test.column(g);
    if (col.count_na() > 0) raise<InvalidDataError>(core::pyformat(kTestGroupMissing, Value(g)));
    logging::loggerdata(st.logger, core::pyformat("Stats for grouping column %r:\n%s",
                                                  {Value(g), Value(describe_column(col))}));
    // Values of mixed kinds have no order to number them by.
    if (col.ltype() == framekit::LType::obj)
      raise<InvalidDataError>(core::pyformat(kTestGroupNotCategorical, Value(g)));
  }
}

// The test data's shape and first rows without the target, as the later
// phases see them.
void log_test_head(const RundriverState& st, const framekit::Frame& test, const std::string& target) {
  framekit::Frame shown = test;
  if (shown.has_column(target)) shown.delete_column(target);
  logging::loggerinfo(st.logger, "Test data: (" + std::to_string(shown.nrows()) + ", " +
                                     std::to_string(shown.ncols()) + ")");
  const framekit::Frame head =
      shown.rows(framekit::Slice{0, static_cast<std::int64_t>(std::min<std::size_t>(5, shown.nrows()))});
  logging::loggerdata(st.logger, "First 5 rows of test data:\n" + storage::write_datacsv(head, std::nullopt));
}

// The target, the weight column and the fold column: training columns the
// other data need not hold.
std::vector<std::optional<std::string>> aligned_special_columns(const RundriverArgs& args, const RundriverState& st) {
  std::vector<std::optional<std::string>> special{args.target};
  if (st.data.weight_column) special.emplace_back(*st.data.weight_column);
  if (args.fold_column) special.emplace_back(*args.fold_column);
  return special;
}

bool is_special_column(const std::vector<std::optional<std::string>>& special, const std::string& c) {
  return std::find(special.begin(), special.end(), std::optional<std::string>(c)) != special.end();
}

// Test columns the training data never had (beyond the target, weight and
// fold columns) are named in a warning.
void warn_extra_test_columns(const RundriverArgs& args, RundriverState& st, const framekit::Frame& test,
                             const std::vector<std::optional<std::string>>& special) {
  const auto& orig = st.data.pre_dropped_sanitized;
  const auto in_orig = [&](const std::string& c) { return std::find(orig.begin(), orig.end(), c) != orig.end(); };
  std::vector<std::string> extra;
  bool any = false;
  for (const auto& c : test.names()) {
    if (c == args.target || in_orig(c)) continue;
    extra.push_back(c);
    any = any || !is_special_column(special, c);
  }
  if (!any) return;
  std::sort(extra.begin(), extra.end());
  const std::string w = core::pyformat(kTestExtraColumns, Value(names_literal(extra)));
  logging::loggerdata(st.logger, "Warning: " + w);
  send_warning(*st.task, st.setup.experiment_id, w);
}

// The test target leaves the test frame: a classification's as the training
// codes, a regression's as numbers.
void take_test_target(const RundriverArgs& args, RundriverState& st, framekit::Frame& test) {
  st.data.orig_test_y.reset();
  if (!test.has_column(args.target)) return;
  encode_target(args, st, test, "test");
  framekit::Column y = test.column(args.target);
  if (!args.classification && y.ltype() == framekit::LType::str)
    y = y.cast(framekit::SType::float64, framekit::CastMode::coerce);
  st.data.orig_test_y = std::move(y);
  test.delete_column(args.target);
}

// The test weights leave the test frame too (all 1 when it has none).
void take_test_weights(RundriverState& st, framekit::Frame& test) {
  st.data.test_w.reset();
  if (!st.data.weight_column) return;
  const std::string& w = *st.data.weight_column;
  if (!test.has_column(w))
    test.set_column(w, framekit::Column::from_vector(std::vector<double>(test.nrows(), 1.0)));
  check_test_weights(test, w);
  st.data.test_w = test.column(w);
  test.delete_column(w);
}

// Test data keep the training columns they have, in the training order
// (an id column or any other extra column goes without a word). The target
// and the weights are held apart from the test frame. Training
// features the test data lack leave the training frame, and the validation
// frame, with a warning. Then the types follow the training frame.
framekit::Frame align_test(const RundriverArgs& args, RundriverState& st, framekit::Frame test) {
  std::vector<std::string> keep;
  for (const auto& c : st.train_dt->names())
    if (test.has_column(c)) keep.push_back(c);
  test = test.select(keep);
  for (const auto& c : st.data.cols_to_drop) {
    if (test.has_column(c))
      test.delete_column(c);
    else
      logging::loggerdata(st.logger, core::pyformat(kCannotDropTestColumn, Value(c)));
  }
  take_test_target(args, st, test);
  log_test_head(st, test, args.target);
  take_test_weights(st, test);
  const std::vector<std::optional<std::string>> special = aligned_special_columns(args, st);
  const auto is_special = [&](const std::string& c) { return is_special_column(special, c); };
  std::vector<std::string> missing;
  for (const auto& c : st.train_dt->names())
    if (!is_special(c) && !test.has_column(c)) missing.push_back(c);
  std::sort(missing.begin(), missing.end());
  if (!missing.empty()) {
    const std::string w = core::pyformat(kTestMissingColumns, Value(names_literal(missing)));
    logging::loggerwarning(st.logger, w);
    send_warning(*st.task, st.setup.experiment_id, w);
    for (const auto& c : missing) st.train_dt->delete_column(c);
    if (st.valid_dt) {
      for (const auto& c : missing)
        if (st.valid_dt->has_column(c)) st.valid_dt->delete_column(c);
      storage::write_dataframe(*st.valid_dt, *st.data.valid_dt_path);
      st.data.valid_dt_shape = Shape{static_cast<std::int64_t>(st.valid_dt->nrows()),
                                     static_cast<std::int64_t>(st.valid_dt->ncols())};
    }
  }
  warn_extra_test_columns(args, st, test, special);
  auto fixed = check_and_fix_column_types(*st.train_dt, test, "test", special, st.logger);
  st.train_dt = std::move(fixed.train);
  check_test_groups(args, st, *fixed.valid);
  return std::move(*fixed.valid);
}

// The test data may have changed the training types: the validation data,
// already written, take them too. Its file is replaced only when its types
// changed; by then the training frame must no longer change (checked under
// `hard_asserts`).
void realign_validation(const RundriverArgs& args, RundriverState& st) {
  framekit::Frame valid = st.valid_dt ? *st.valid_dt : storage::open_dt(*st.data.valid_dt_path);
  const std::vector<std::optional<std::string>> special = aligned_special_columns(args, st);
  const auto& drop = st.data.cols_to_drop;
  std::vector<std::string> missing;
  for (const auto& c : st.train_dt->names())
    if (!is_special_column(special, c) && c != args.target &&
        (!valid.has_column(c) || std::find(drop.begin(), drop.end(), c) != drop.end()))
      missing.push_back(c);
  std::sort(missing.begin(), missing.end());
  if (!missing.empty()) {
    const std::string w = core::pyformat(kValidMissingColumnsAfterTest, Value(names_literal(missing)));
    logging::loggerwarning(st.logger, w);
    send_warning(*st.task, st.setup.experiment_id, w);
    for (const auto& c : missing) st.train_dt->delete_column(c);
  }
  auto fixed = check_and_fix_column_types(*st.train_dt, valid, "valid", special, st.logger);
  st.train_dt = std::move(fixed.train);
  if (fixed.valid_changed) {
    if (config::config().get_bool("hard_asserts") && fixed.train_changed)
      raise<AssertionError>(std::string(kTooLateToModifyTrain));
    const std::string retyped = files::in_dir(st.setup.tmp_dir, files::kOrigValid2);
    storage::write_dataframe(*fixed.valid, retyped);
    std::filesystem::rename(retyped, *st.data.valid_dt_path);
  }
  if (st.valid_dt) st.valid_dt = std::move(*fixed.valid);
}

// The target and the weight column have checks of their own, whose
// messages say what those columns must hold.
std::vector<std::string> other_data_unchecked(const RundriverArgs& args, const RundriverState& st) {
  std::vector<std::string> out{args.target};
  if (st.data.weight_column) out.push_back(*st.data.weight_column);
  return out;
}

}  // namespace

std::string other_data_origin(const std::optional<DataArg>& data) {
  if (data)
    if (const auto* path = std::get_if<std::string>(&*data)) return *path;
  return std::string(kOtherDataGivenFrame);
}

void phase_align_other_data(const RundriverArgs& args, RundriverState& st) {
  if (st.valid_dt) {
    status_message(st, "Checking validation data...");
    if (!st.valid_dt->has_column(args.target))
      raise<InvalidDataError>(core::pyformat(kValidWithoutTarget, Value(args.target)));
    // Validation rows without weights weigh 1.
    if (const auto& w = st.data.weight_column; w && !st.valid_dt->has_column(*w))
      st.valid_dt->set_column(*w,
                              framekit::Column::from_vector(std::vector<double>(st.valid_dt->nrows(), 1.0)));
    framekit::Frame valid = align(args, st, std::move(*st.valid_dt), "validation");
    st.data.valid_dt_path = files::in_dir(st.setup.tmp_dir, files::kOrigValid);
    storage::write_dataframe(valid, *st.data.valid_dt_path);
    correlation_warning(st, valid, "validation", kHighlyCorrelatedValid);
    st.data.valid_dt_shape =
        Shape{static_cast<std::int64_t>(valid.nrows()), static_cast<std::int64_t>(valid.ncols())};
    st.valid_dt = std::move(valid);
  }
  if (args.test_data_name) logging::loggerdata(st.logger, core::pyformat(kTestDataFileName, Value(*args.test_data_name)));
  if (args.test_data) {
    set_stage(st, "rundriver:loading test data into memory");
    progress_message(st, "Ingesting test data...");
    framekit::Frame test = read_input(st, *args.test_data,
                                      {.kind = "test",
                                       .read_message = "Reading test data from: %s",
                                       .copy_name = files::kInputTest,
                                       .short_lines = {.refused_in = "test"}});
    set_stage(st, "rundriver:test data nan replace");
    test = adapt_column_names({st.data.pre_dropped_ltypes, st.data.pre_dropped_names}, std::move(test),
                              *st.task, st.setup.experiment_id, st.logger, "test");
    // The test names are sanitised as the training names were, and numbers take the working
    // precision, except in columns that will take the training's text.
    evolution::sanitize_column_names_test_frame(&test);
    logging::loggerinfo(st.logger, "Checking test data ...");
    set_stage(st, "rundriver:Checking test data ...");
    const OtherData as_read{test, "test", other_data_origin(args.test_data)};
    check_other_float32_range(*st.train_dt, as_read, other_data_unchecked(args, st));
    if (st.data.weight_column) check_weight_range(as_read, *st.data.weight_column);
    // Integer columns are those of every data set alike: a training column
    // of integers whose test values are not stays no integer column.
    std::erase_if(st.data.int_cols, [&](const std::string& c) {
      return !test.has_column(c) || test.column(c).ltype() != framekit::LType::int_;
    });
    test = storage::update_precision(test, precision_exceptions_for_other(*st.train_dt, st.data.precision_exceptions));
    st.data.orig_test_shape =
        Shape{static_cast<std::int64_t>(test.nrows()), static_cast<std::int64_t>(test.ncols())};
    const OtherData checked{test, "test", other_data_origin(args.test_data)};
    check_other_numbers(*st.train_dt, checked, other_data_unchecked(args, st), st.data.bool_columns_as_read());
    // The test target is scored as read: an infinity there is refused too.
    if (!args.classification) check_other_regression_target(checked, args.target, true);
    test = align_test(args, st, std::move(test));
    st.data.test_dt_path = files::in_dir(st.setup.tmp_dir, files::kOrigTest);
    logging::loggerinfo(st.logger, core::pyformat("Begin writing test data to disk: %s", Value(*st.data.test_dt_path)));
    storage::write_dataframe(test, *st.data.test_dt_path);
    logging::loggerinfo(st.logger, core::pyformat("End writing test data to disk: %s", Value(*st.data.test_dt_path)));
    correlation_warning(st, test, "test", kHighlyCorrelatedTest);
    st.data.test_dt_shape =
        Shape{static_cast<std::int64_t>(test.nrows()), static_cast<std::int64_t>(test.ncols())};
    st.test_dt = std::move(test);
    if (st.data.valid_dt_path) realign_validation(args, st);
  }
}

void phase_write_training(const RundriverArgs& args, RundriverState& st) {
  // The scorer is announced once the test data have been aligned.
  send_progress(*st.task, st.setup.experiment_id,
                records::progress_message(records::kTypeRundriverInit,
                                          *records::make_rundriver_init(st.data.score_f_name))
                    .as_dict());
  framekit::Frame& train = *st.train_dt;
  const framekit::Column& y = st.orig_target ? *st.orig_target : train.column(args.target);
  if (y.count_na() > 0) raise<AssertionError>(std::string(kResponseMissing));
  logging::loggerinfo(st.logger, "Checking response again ...");
  set_stage(st, "rundriver:Checking response again ...");
  // Rows left since constant columns were dropped: a column may have become constant.
  if (static_cast<std::int64_t>(train.nrows()) != st.data.train_rows1) {
    logging::loggerinfo(st.logger, "Checking once again for columns with constant values.");
    std::vector<std::string> special{args.target};
    if (st.data.weight_column) special.push_back(*st.data.weight_column);
    if (args.fold_column) special.push_back(*args.fold_column);
    const std::vector<std::string> dropped = constant_column_names(train, special);
    if (!dropped.empty()) {
      const std::string w = core::pyformat(kDroppedConstantAfterFiltering, Value(names_literal(dropped)));
      logging::loggerdata(st.logger, w);
      // Queued for the server with the next flush.
      st.task->sync(st.setup.experiment_id, Value(ValueMap{{"type", "warning"}, {"data", w}}));
      train.delete_columns_if_present(dropped);
    } else {
      logging::loggerinfo(st.logger, "No columns with constant values found.");
    }
  }
  if (train.ncols() <= 1) raise<InvalidDataError>(std::string(kNoDataLeft));
  st.data.original_features.clear();
  for (const auto& n : train.names())
    if (n != args.target && (!st.data.weight_column || n != *st.data.weight_column))
      st.data.original_features.push_back(n);
  // A classification's frame is first written with its labels as read, for
  // the schema, under a temporary name; the label codes replace them once
  // the schema is captured.
  const std::string final_path = files::in_dir(st.setup.tmp_dir, files::kOrigTrain);
  st.data.train_dt_path = st.orig_target ? files::in_dir(st.setup.tmp_dir, files::kOrigTrainTmp) : final_path;
  st.data.write_start =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  logging::loggerdebug(st.logger,
                       core::pyformat("Writing training data to file %s.", Value(st.data.train_dt_path)));
  if (st.orig_target) {
    framekit::Frame with_labels = train;
    with_labels.set_column(args.target, *st.orig_target);
    storage::write_dataframe(with_labels, st.data.train_dt_path);
  } else {
    storage::write_dataframe(train, st.data.train_dt_path);
  }
  status_message(st, "Detecting schema...");
  logging::loggerdebug(st.logger, "Capturing data schema.");
  CaptureSchemaArgs c;
  c.logger = st.logger;
  c.train_dt_path = st.data.train_dt_path;
  c.columns = st.data.original_features;
  c.columns.push_back(args.target);
  // The user's names of the columns whose names were sanitised.
  std::vector<std::string> raw;
  for (const auto& n : c.columns) {
    const auto& m = st.data.sanitized_column_map;
    const auto it = std::find_if(m.begin(), m.end(), [&n](const auto& e) { return e.first == n; });
    raw.push_back(it == m.end() ? n : it->second);
  }
  c.raw_columns = std::move(raw);
  c.tmp_dir = st.setup.tmp_dir;
  auto captured = capture_dataframe_schema(c);
  if (captured) st.data.schema = std::move(*captured);
  if (st.orig_target) {
    logging::loggerdebug(st.logger, "Updating response.");
    storage::remove(st.data.train_dt_path);
    st.data.train_dt_path = final_path;
    storage::write_dataframe(train, st.data.train_dt_path);
  }
}

}  // namespace vennelcore::experiment

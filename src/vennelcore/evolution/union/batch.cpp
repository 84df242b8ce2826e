/*
 * Turns training, validation and test rows into a pipeline's feature frames, and cuts a validation
 * part from the training rows when none is given. `fit_transform_batch_paths` reads and writes
 * files around `fit_transform_batch`, which splits if needed and retries
 * `fit_transform_batch_internal`. The latter aligns names and types, fits the pipeline on the
 * training rows and then sends the other frames through `parallel_transform`; the fit must come
 * first, since the transforms use the state it leaves in the pipeline. `frame_splitter` chooses
 * between the time, fold, stratified and random splits. The time split calls a process-wide
 * function that has to be registered through `set_time_axis_splitter` beforehand.
 */
#include "vennelcore/evolution/union/batch.h"

#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "framekit/pandas/pandas_compat.h"
#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/union/enforce_types.h"
#include "vennelcore/evolution/union/messages.h"
#include "vennelcore/evolution/union/sanitize.h"
#include "vennelcore/learnkit/splitters/kfold.h"
#include "vennelcore/learnkit/splitters/shuffle_split.h"
#include "vennelcore/process/handle.h"
#include "vennelcore/process/wrappers.h"
#include "vennelcore/storage/frame_helpers.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/system/proctitle.h"
#include "vennelcore/transformers/base/feature_union.h"

namespace vennelcore::evolution {

namespace {

using framekit::Column;
using framekit::Frame;

// Monotonic seconds, used for the timing messages; a single reading says nothing about the time of
// day.
double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Rounded to three decimals as Python's round does: the double's exact value
// decides, an exact half goes to the even digit (what printf does).
double round3(double f) {
  // 0.0625 is exact in binary and gives 0.062, while 0.1875, just as exact, gives 0.188: in both
  // cases the last digit kept is even.
  return std::stod(fmt::format("{:.3f}", f));
}

// A shared pointer that owns nothing: its deleter does nothing, so a pipeline held by reference
// can be passed as a `PipelineRef`. The pipeline must outlive every copy of the pointer.
std::shared_ptr<transformers::PipelineWrapper> pipeline_ref(transformers::PipelineWrapper& p) {
  return std::shared_ptr<transformers::PipelineWrapper>(&p, [](transformers::PipelineWrapper*) {});
}

std::vector<learnkit::LabelKey> label_keys_of(const Column& c) {
  std::vector<learnkit::LabelKey> out;
  out.reserve(c.nrows());
  for (size_t i = 0; i < c.nrows(); ++i) {
    // Missing values are sorted out before the scalar is read and get a key of their own, so they
    // form a separate stratum instead of being converted to a number.
    if (c.is_na(i)) {
      out.push_back(learnkit::LabelKey::absent());
      continue;
    }
    const framekit::Scalar s = c.get(i);
    switch (c.ltype()) {
      case framekit::LType::str:
        out.push_back(learnkit::LabelKey::text(s.as_string()));
        break;
      case framekit::LType::real:
        out.push_back(learnkit::LabelKey::real(s.as_double()));
        break;
      default:
        // Every type other than text and real passes through a double on its way to the integer
        // key.
        out.push_back(learnkit::LabelKey::integer(static_cast<std::int64_t>(s.as_double())));
    }
  }
  return out;
}

// The function-local static is built on first use, so a splitter can be registered even during
// static initialization, whatever the order of the translation units.
TimeAxisSplitter& time_axis_splitter() {
  static TimeAxisSplitter splitter;
  return splitter;
}

std::pair<Frame, Frame> parts(const Frame& df, const std::vector<std::int64_t>& train_idx,
                              const std::vector<std::int64_t>& valid_idx) {
  return {df.rows(train_idx), df.rows(valid_idx)};
}

// Keeps the rows of a fold value together: a grouped k-fold is made and its first split taken. The
// validation share is thus near 1/n and depends on the sizes of the groups, so it need not equal
// `f`.
std::pair<Frame, Frame> fold_split(const Frame& df, double f, const SplitArgs& a) {
  if (a.target_column) logging::loggerwarning(a.logger, std::string(union_messages::kFoldIgnoresTarget));
  if (a.num_classes) logging::loggerwarning(a.logger, std::string(union_messages::kFoldIgnoresClasses));
  bool inverted = false;
  // A k-fold test part is at most about half of the rows, so a larger fraction is served by its
  // complement and the parts are swapped at the end. For 0.8 the split is made with 0.2, hence n =
  // 5, and validation receives the four larger shares.
  if (f > 0.5) {
    f = round3(1 - f);
    inverted = true;
  }
  // Checked after the inversion, so a fraction of 1 is caught as well as one of 0, and before the
  // division by `f` below.
  if (f == 0) throw ZeroDivisionError(std::string(union_messages::kFractionZero));
  const Column& folds = df.column(*a.fold_column);
  const framekit::pandas::Factorized fz = framekit::pandas::factorize(folds);
  std::set<std::int64_t> distinct(fz.codes.begin(), fz.codes.end());
  // The number of splits can't exceed the distinct fold values and is never below 2. With f = 0.3
  // the ceiling of 3.33 asks for 4 splits; three distinct values bring that down to 3.
  const int n =
      std::max(2, std::min(static_cast<int>(distinct.size()), static_cast<int>(std::ceil(1.0 / f))));
  std::vector<double> groups(fz.codes.begin(), fz.codes.end());
  const framekit::NdArray g = framekit::NdArray::from_vector(groups);
  // Only the first split is used, so no more than one is generated. Without shuffling the result
  // needs no seed.
  const auto split = learnkit::group_kfold_split(
      g, {.n_splits = n, .shuffle = false, .random_state = std::nullopt, .max_folds = 1});
  auto [train, valid] = parts(df, split.front().train, split.front().test);
  if (inverted) return {std::move(valid), std::move(train)};
  return {std::move(train), std::move(valid)};
}

// The registered function decides which rows go where; this wrapper checks that it exists and that
// its answer is large enough.
std::pair<Frame, Frame> time_split(const Frame& df, double f, const SplitArgs& a) {
  if (a.target_column) logging::loggerwarning(a.logger, std::string(union_messages::kTimeIgnoresTarget));
  if (a.fold_column) logging::loggerwarning(a.logger, std::string(union_messages::kTimeIgnoresFold));
  if (!time_axis_splitter()) throw RuntimeError(std::string(union_messages::kNoTimeAxisSplitter));
  const auto [train_idx, valid_idx] = time_axis_splitter()(a.logger, df, *a.time_column, f);
  const std::int64_t min_rows = config::config().get_int("min_rows_per_split");
  const auto ntr = static_cast<std::int64_t>(train_idx.size()),
             nva = static_cast<std::int64_t>(valid_idx.size());
  // The minimum applies to each part on its own, so a large training part does not make up for a
  // short validation part.
  if (ntr < min_rows || nva < min_rows)
    throw InvalidDataError(fmt::format(fmt::runtime(union_messages::kTooFewRows), min_rows, ntr, nva));
  logging::loggerinfo(a.logger, fmt::format(fmt::runtime(union_messages::kSplitAlongTime), ntr, nva));
  return parts(df, train_idx, valid_idx);
}

std::pair<Frame, Frame> stratified_split(const Frame& df, double f, const SplitArgs& a) {
  const auto labels = label_keys_of(df.column(*a.target_column));
  // The validation part's size is the one a test size f gives, ceil(f x N)
  // with the product in doubles (0.07 of 100 rows is 8); the share 1 - f as
  // a training size would round the other way now and then. Sizes that
  // leave a part empty go to the splitter as a share, which refuses them.
  const auto n = static_cast<std::int64_t>(df.nrows());
  const auto n_valid = static_cast<std::int64_t>(std::ceil(f * static_cast<double>(n)));
  // The argument's type carries its meaning: an integer is a number of rows, 92 in the example
  // above, and a double is a share.
  const learnkit::TrainSize train_size =
      f > 0 && f < 1 && n_valid < n ? learnkit::TrainSize(n - n_valid) : learnkit::TrainSize(1.0 - f);
  const auto s = learnkit::stratified_shuffle_split(labels, train_size, a.seed);
  return parts(df, s.train, s.test);
}

std::pair<Frame, Frame> random_split(const Frame& df, double f, const SplitArgs& a) {
  auto& rng = core::process_rng().numpy();
  // Seeding the process-wide generator makes the split depend on the seed and the row count alone,
  // not on earlier draws. It also resets the sequence for whatever draws from that generator
  // afterwards in this process.
  rng.seed(a.seed);
  const auto n = static_cast<std::int64_t>(df.nrows());
  // Rounded up, so a positive fraction of a non-empty frame gives at least one validation row:
  // 0.25 of 10 rows is 3.
  const auto k = static_cast<std::int64_t>(std::ceil(f * static_cast<double>(n)));
  const std::vector<std::int64_t> keep = rng.choice(n, k, false);
  std::vector<bool> in_valid(static_cast<size_t>(n), false);
  for (std::int64_t i : keep) in_valid[static_cast<size_t>(i)] = true;
  std::vector<std::int64_t> rest;
  // The training rows keep the frame's order, while the validation rows stay in the order in which
  // they were drawn.
  for (std::int64_t i = 0; i < n; ++i)
    if (!in_valid[static_cast<size_t>(i)]) rest.push_back(i);
  return parts(df, rest, keep);
}

// One mask entry per row, judged by the target and, where `classes` is given, by the known
// classes. Training, validation and labelled test rows all go through this same rule.
std::vector<bool> retained(const Frame& f, const std::string& target, const Column* classes) {
  return transformers::good_rows(f.column(target), classes);
}

Frame keep_rows(const Frame& f, const std::vector<bool>& mask) {
  std::vector<std::int64_t> idx;
  for (size_t i = 0; i < mask.size(); ++i)
    if (mask[i]) idx.push_back(static_cast<std::int64_t>(i));
  return f.rows(idx);
}

// Run after the row filter as a check on its outcome: one missing target left over raises.
// `message` is a format string that receives the quoted target name.
void assert_target_present(const Frame& f, const std::string& target, std::string_view message) {
  const Column& y = f.column(target);
  for (size_t i = 0; i < y.nrows(); ++i)
    if (y.is_na(i)) throw AssertionError(fmt::format(fmt::runtime(message), core::py_repr_string(target)));
}

// The processes this call started (descendants that were not there before).
class ChildWatch {
 public:
  // Takes the snapshot that later tells old processes from new ones, so the object has to be built
  // before any work that may start a process.
  ChildWatch() {
    for (const process::Process& p : process::Process::self().children(true)) before_.insert(key(p));
  }
  // Asks first and forces later: the new processes get a terminate, then up to a second to end,
  // and those still alive are killed. Whatever the process has started since the snapshot counts
  // as new, on whichever thread it happened.
  void end_new_children() const {
    std::vector<process::Process> fresh;
    for (process::Process& p : process::Process::self().children(true))
      if (!before_.count(key(p))) fresh.push_back(std::move(p));
    for (const process::Process& p : fresh) {
      try {
        p.terminate();
      } catch (const std::exception&) {
        // Gone already.
      }
    }
    auto [gone, alive] = process::wait_procs(fresh, 1.0);
    for (const process::Process& p : alive) {
      try {
        p.kill();
      } catch (const std::exception&) {
      }
    }
    // The second wait gives the killed processes time to disappear before the caller goes on.
    process::wait_procs(alive, 1.0);
  }

 private:
  // The system may hand a pid out again, so the start time is part of the key; a new process with
  // an old pid is then still seen as new.
  static std::pair<long, std::uint64_t> key(const process::Process& p) { return {p.pid(), p.start_ticks()}; }
  std::set<std::pair<long, std::uint64_t>> before_;
};

// The stored object is read as the base class and narrowed afterwards, so another kind of
// transformer, or a null pointer, raises a TypeError here instead of failing later in use.
std::shared_ptr<transformers::PipelineWrapper> load_pipeline_file(const std::filesystem::path& path) {
  auto t = storage::load_obj<std::shared_ptr<transformers::Transformer>>(path.string());
  auto p = std::dynamic_pointer_cast<transformers::PipelineWrapper>(t);
  if (!p) throw TypeError(fmt::format("{} holds no feature pipeline", path.string()));
  return p;
}

// A pipeline handed over between the engine's processes lies in the data
// directory.
std::shared_ptr<transformers::PipelineWrapper> load_pipeline(const std::filesystem::path& path) {
  // The base directory comes from the settings fixed at load time, and the check precedes the
  // load, so a file elsewhere is refused without being opened.
  const std::string base = config::load_time().temporary_files_path;
  if (!storage::is_within(path.string(), base))
    throw ValueError(fmt::format(fmt::runtime(union_messages::kPathOutside), path.string(), base));
  return load_pipeline_file(path);
}

}  // namespace

// Replaces the splitter for the whole process. An empty function takes it away again, after which
// a time split raises.
void set_time_axis_splitter(TimeAxisSplitter splitter) {
  time_axis_splitter() = std::move(splitter);
}

// Returns the training part first, then the validation part. The order of the tests is the
// precedence: a time column wins over a fold column, and both win over stratification.
std::pair<Frame, Frame> frame_splitter(const Frame& train_df, const SplitArgs& args) {
  const double f = round3(args.valid_split_fraction);
  if (args.time_column) return time_split(train_df, f, args);
  if (args.fold_column) return fold_split(train_df, f, args);
  // The stratified split dereferences the target column, so whoever passes more than one class
  // without a time or fold column must name it. A class count that is absent or 1 falls through to
  // the random split.
  if (args.num_classes && *args.num_classes > 1) return stratified_split(train_df, f, args);
  return random_split(train_df, f, args);
}

namespace {

ParallelTransformResult parallel_transform_body(const PipelineRef& pipe, const TransformRows& X,
                                                const std::optional<Column>& y,
                                                transformers::FitParams fit_params) {
  const std::string entry_title = system::get_proctitle();
  std::shared_ptr<transformers::PipelineWrapper> p;
  if (const auto* path = std::get_if<std::filesystem::path>(&pipe)) {
    p = load_pipeline(*path);
  } else {
    p = std::get<std::shared_ptr<transformers::PipelineWrapper>>(pipe);
  }
  ParallelTransformResult out;
  if (y) {
    // Without a target transformer the target is handed back unchanged. The features below are
    // computed without it.
    const auto& step = p->target_transformer();
    out.y = step ? step->transform(*y) : *y;
  }
  fit_params.erase("proc_type");
  fit_params.erase("QUIETFUNNEL");
  // A path goes to the pipeline as it is and an array becomes a frame first, so all three kinds of
  // input end in the same `transform`.
  if (const auto* path = std::get_if<std::filesystem::path>(&X)) {
    out.X = p->transform(*path, std::nullopt, fit_params).X;
  } else if (const auto* arr = std::get_if<framekit::NdArray>(&X)) {
    out.X = p->transform(framekit::to_frame(*arr), std::nullopt, fit_params).X;
  } else {
    out.X = p->transform(std::get<Frame>(X), std::nullopt, fit_params).X;
  }
  system::set_proctitle(entry_title + "-cleanup-end");
  system::set_proctitle(entry_title);
  return out;
}

}  // namespace

ParallelTransformResult parallel_transform(const PipelineRef& pipe, const TransformRows& X,
                                           const std::optional<Column>& y,
                                           transformers::FitParams fit_params) {
  // Published traced: the call's stages show in the process title and a
  // failure is recorded for the task's diagnostics; the body sees the
  // keywords the tracing wrapper leaves.
  ParallelTransformResult out;
  // The traced function can only return a Value, so the real result leaves through the captured
  // `out`. Capturing by reference is sound because the call below runs before this function
  // returns.
  const process::TracedCallable body{.name = "parallel_transform",
                                     .fn = [&](const Value::List&, ValueMap& kwargs) {
                                       out = parallel_transform_body(pipe, X, y, kwargs);
                                       return Value();
                                     }};
  process::trace(body).fn({}, fit_params);
  return out;
}

// The frames are taken by value because they are renamed, retyped and filtered here; the caller's
// frames stay as they were for another attempt. The pipeline is a reference and comes back fitted.
BatchResult fit_transform_batch_internal(const logging::LoggerArg& logger,
                                         transformers::PipelineWrapper& pipeline, Frame train_frame,
                                         Frame valid_frame, std::optional<Frame> test_frame,
                                         bool allow_small_data) {
  constexpr size_t kMinRows = 100;
  // The limit is inclusive, so 100 rows pass and 99 raise. `allow_small_data` lifts it for the
  // training frame only; an empty validation or test frame is refused regardless.
  if (!allow_small_data && train_frame.nrows() < kMinRows)
    throw InvalidDataError(fmt::format(fmt::runtime(union_messages::kTrainTooSmall), kMinRows));
  if (valid_frame.nrows() == 0) throw InvalidDataError(std::string(union_messages::kValidEmpty));
  if (test_frame && test_frame->nrows() == 0) throw InvalidDataError(std::string(union_messages::kTestEmpty));
  // Works on the frames in place and may change the target's name too, which is why the name in
  // the result, not the pipeline's, is used from here on.
  SanitizeArgs s = sanitize_column_names(logger, {.target = pipeline.target(),
                                                  .train_df = &train_frame,
                                                  .valid_df = &valid_frame,
                                                  .test_df = test_frame ? &*test_frame : nullptr});
  const std::string target = *s.target;
  const std::string quoted = core::py_repr_string(target);
  if (!train_frame.has_column(target))
    throw InvalidDataError(fmt::format(fmt::runtime(union_messages::kTrainNoTarget), quoted));
  if (!valid_frame.has_column(target))
    throw InvalidDataError(fmt::format(fmt::runtime(union_messages::kValidNoTarget), quoted));
  // The training frame sets the types, and the other two are brought into line with it, so the
  // fitted steps meet the types they were fitted on.
  const DTypes train_types = dtypes_of(train_frame);
  if (test_frame) enforce_types(&*test_frame, train_types);
  enforce_types(&valid_frame, train_types);
  // A borrowed pointer into the target transformer. It stays null without a transformer or with
  // fewer than two classes, and rows are then judged by the target alone.
  const Column* classes = nullptr;
  if (pipeline.target_transformer() && pipeline.num_classes() >= 2)
    classes = pipeline.target_transformer()->classes();

  BatchResult r;
  // Rows are dropped before the fit, so that the feature frame and the target column put back
  // below have the same length and order.
  train_frame = keep_rows(train_frame, retained(train_frame, target, classes));
  assert_target_present(train_frame, target, union_messages::kTrainTargetMissing);
  double t0 = now_seconds();
  r.train = pipeline.fit_transform(train_frame, train_frame.column(target)).first;
  r.train.set_column(target, train_frame.column(target));
  logging::loggerdebug(logger,
                       fmt::format(fmt::runtime(union_messages::kTimingFitTrain), now_seconds() - t0));

  t0 = now_seconds();
  valid_frame = keep_rows(valid_frame, retained(valid_frame, target, classes));
  assert_target_present(valid_frame, target, union_messages::kValidTargetMissing);
  // Only the features are taken from the call. The target set next is the untransformed one, as in
  // the training output.
  r.valid = parallel_transform(pipeline_ref(pipeline), valid_frame, valid_frame.column(target)).X;
  r.valid.set_column(target, valid_frame.column(target));
  logging::loggerdebug(logger, fmt::format(fmt::runtime(union_messages::kTimingValid), now_seconds() - t0));
  if (!test_frame) return r;

  t0 = now_seconds();
  // A test frame with a target loses the rows whose target can't be used, so its output may be
  // shorter than its input. Without a target every row is kept and no target column is added.
  if (test_frame->has_column(target)) {
    Frame test = keep_rows(*test_frame, retained(*test_frame, target, classes));
    r.test = parallel_transform(pipeline_ref(pipeline), test, test.column(target)).X;
    r.test->set_column(target, test.column(target));
  } else {
    r.test = parallel_transform(pipeline_ref(pipeline), *test_frame).X;
  }
  logging::loggerdebug(logger, fmt::format(fmt::runtime(union_messages::kTimingTest), now_seconds() - t0));
  return r;
}

// Repeats the batch until it succeeds or the trials run out. A split made here lasts for the
// remaining trials, while the pipeline is the same object each time and is fitted again.
BatchResult fit_transform_batch(transformers::PipelineWrapper& pipeline, Frame train_frame, BatchArgs args) {
  auto& cfg = config::config();
  const ChildWatch children;
  // A count below 1 would make no attempt and report success without frames.
  const std::int64_t trials = std::max<std::int64_t>(1, cfg.get_int("onetask_trials"));
  std::optional<Frame> valid = std::move(args.valid_frame);
  std::optional<BatchResult> result;
  for (std::int64_t k = 0; k < trials; ++k) {
    try {
      // `valid` stays set after the first split, so a retry neither splits again nor cuts the
      // already reduced training frame a second time.
      if (!valid) {
        // Looks at the rows before the split; the batch applies the same limit to what is left of
        // them. 120 rows with a fraction of 0.25 pass here, but a random split leaves 90 for
        // training, which are refused there.
        if (!args.allow_small_data && train_frame.nrows() < 100)
          throw InvalidDataError(fmt::format(fmt::runtime(union_messages::kTrainTooSmallSplit), 100));
        auto [tr, va] = frame_splitter(
            train_frame,
            {.num_classes = pipeline.num_classes(),
             .target_column = args.fold_column ? std::nullopt : std::optional<std::string>(pipeline.target()),
             .valid_split_fraction = args.valid_split_fraction,
             .seed = args.seed,
             .fold_column = args.fold_column,
             .logger = args.logger});
        // The training frame is replaced only once the split has succeeded, so a split that threw
        // can be tried again on the full frame.
        train_frame = std::move(tr);
        valid = std::move(va);
      }
      result = fit_transform_batch_internal(args.logger, pipeline, train_frame, *valid, args.test_frame,
                                            args.allow_small_data);
      break;
    } catch (const std::exception& e) {
      logging::loggerwarning(args.logger, logging::current_exception_text());
      // The last trial rethrows instead of falling out of the loop; with `hard_asserts` the first
      // failure does so already.
      if (k == trials - 1 || cfg.get_bool("hard_asserts")) {
        logging::loggerwarning(args.logger,
                               fmt::format(fmt::runtime(union_messages::kFailedBatch), e.what()));
        throw;
      }
      logging::loggerwarning(args.logger, fmt::format(fmt::runtime(union_messages::kTryingBatch), e.what()));
    }
  }
  if (args.clean_up_children) children.end_new_children();
  // A result is present here: at least one trial is made, and the loop is left either by the break
  // after a success or by an exception.
  return std::move(*result);
}

// Removes each ".csv" in the name, not just an ending: "train.csv" gives "train" plus the suffix,
// and "data.csv.gz" gives "data.gz" plus the suffix. The search restarts at the front, so an
// occurrence formed by a removal goes too.
std::string munged_file_name(const std::filesystem::path& data_path, std::string_view suffix) {
  std::string base = data_path.filename().string();
  for (std::size_t at; (at = base.find(".csv")) != std::string::npos;) base.erase(at, 4);
  return base + std::string(suffix);
}

// Returns the paths written for training, validation and test, the last one empty when no test
// file was given. Without an output directory the files go next to the pipeline, and existing
// names are derived from the inputs' file names alone.
std::tuple<std::string, std::string, std::string> fit_transform_batch_paths(
    const std::filesystem::path& pipeline_path, const std::filesystem::path& train_frame_path,
    BatchPathsArgs args) {
  const auto pipeline = load_pipeline_file(pipeline_path);
  const std::filesystem::path out_dir = args.output_dir ? *args.output_dir : pipeline_path.parent_path();
  Frame train = storage::read_data(args.logger, train_frame_path.string(), "training data");
  std::optional<Frame> valid, test;
  if (args.valid_frame_path)
    valid = storage::read_data(nullptr, args.valid_frame_path->string(), "validation data");
  if (args.test_frame_path)
    test = storage::read_data(nullptr, args.test_frame_path->string(), "testing data");
  const BatchResult r = fit_transform_batch(*pipeline, std::move(train),
                                            {.valid_frame = std::move(valid),
                                             .valid_split_fraction = args.valid_split_fraction,
                                             .seed = args.seed,
                                             .test_frame = std::move(test),
                                             .fold_column = args.fold_column,
                                             .logger = args.logger,
                                             .clean_up_children = args.clean_up_children});
  const std::string train_out = (out_dir / munged_file_name(train_frame_path, ".munged_train.csv")).string();
  storage::write_datacsv(r.train, train_out);
  // A validation part cut from the training rows takes the training file's name; the differing
  // suffix keeps the two outputs apart, as in "train.munged_train.csv" and
  // "train.munged_valid.csv".
  const std::string valid_out =
      (out_dir / munged_file_name(args.valid_frame_path ? *args.valid_frame_path : train_frame_path,
                                  ".munged_valid.csv"))
          .string();
  storage::write_datacsv(r.valid, valid_out);
  std::string test_out;
  if (args.test_frame_path) {
    test_out = (out_dir / munged_file_name(*args.test_frame_path, ".munged_test.csv")).string();
    // `r.test` is filled whenever a test frame was passed in, so the same condition that read the
    // file guards the access.
    storage::write_datacsv(*r.test, test_out);
  }
  logging::loggerinfo(args.logger,
                      fmt::format(fmt::runtime(union_messages::kExported), core::py_repr_string(train_out),
                                  core::py_repr_string(valid_out), core::py_repr_string(test_out)));
  return {train_out, valid_out, test_out};
}

}  // namespace vennelcore::evolution

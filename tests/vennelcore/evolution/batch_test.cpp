/*
 * Checks how a frame is cut into training and validation rows, and how a pipeline is fitted on
 * that cut and applied to test data. The split tests follow rows through frame_splitter by a
 * column holding each row's original index, so order, overlap and the place of the cut can be read
 * from the result. The pipeline tests run a small two-gene union on frames in memory, then through
 * pickle and CSV files in a per-test directory, where the names and places of the outputs matter
 * as much as their content. The last tests cover output naming and the replacement of
 * missing-value markers.
 */
#include "vennelcore/evolution/union/batch.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/error_message.h"
#include "vennelcore/evolution/union/feature_union.h"
#include "vennelcore/evolution/union/test_prep.h"
#include "vennelcore/experiment/timeseries/properties.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/storage/frame_helpers.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/transformers/base/target.h"
#include "vennelcore/transformers/categorical/frequent.h"
#include "vennelcore/transformers/numeric/filter.h"

namespace vennelcore::evolution {
namespace {

using framekit::Column;
using framekit::Frame;
using Names = std::vector<std::string>;

// The base fixture supplies the working directory `dir_`, `path()` for names inside it and `set()`
// for engine settings. The helpers here build frames from the row index alone, without random
// values, so the row counts expected below can be worked out by hand.
class BatchTest : public test_support::EngineTest {
 protected:
  BatchTest() : EngineTest("vz_batch_") {}

  // Row i gets id i, fold i % folds and y = i % 2. With 100 rows and the default folds this makes
  // ten rows of each fold and fifty of each target value, which the expected counts rely on.
  // Passing folds = 1 puts every row into one fold.
  static Frame numbered(size_t n, size_t folds = 10) {
    std::vector<int64_t> id(n), fold(n), y(n);
    for (size_t i = 0; i < n; ++i) {
      id[i] = static_cast<int64_t>(i);
      fold[i] = static_cast<int64_t>(i % folds);
      y[i] = static_cast<int64_t>(i % 2);
    }
    return Frame{
        {"id", Column::from_vector(id)}, {"fold", Column::from_vector(fold)}, {"y", Column::from_vector(y)}};
  }
  // Since id equals the row's position in the source frame, this list tells which rows a part
  // received and in what order.
  static std::vector<int64_t> ids(const Frame& f) {
    std::vector<int64_t> out;
    for (size_t i = 0; i < f.nrows(); ++i) out.push_back(f.column("id").get(i).as_int());
    return out;
  }

  // Builds a new, unfitted pipeline on each call: one gene works on the numeric column "a", the
  // other on the text column "c", both made by data(). Fitting changes the pipeline object, so
  // tests that need a fresh one call this again instead of reusing a pointer.
  std::shared_ptr<transformers::PipelineWrapper> pipeline() const {
    PipelineList genes = {
        {.action = "0",
         .trans = std::make_shared<transformers::FilterTransformer>(std::vector<std::string>{"a"}),
         .key = "f",
         .key2 = "f"},
        {.action = "1",
         .trans = std::make_shared<transformers::FrequentTransformer>(std::vector<std::string>{"c"}),
         .key = "q",
         .key2 = "q"},
    };
    auto u = std::make_shared<MyFeatureUnion>(genes, "y");
    auto enc = std::make_shared<transformers::LabelEncoder>();
    // The target encoder is fitted by hand on 0 and 1, the two values data() puts into "y", so it
    // is ready before the union has seen any rows.
    enc->fit(Column::from_vector(std::vector<int64_t>{0, 1}));
    return std::make_shared<transformers::PipelineWrapper>(nullptr, u, "y", enc, 2);
  }
  // Makes the columns pipeline() expects: "a" rises by 0.5 per row, "c" is "u" on every third row
  // starting with the first and "v" elsewhere, and "y" alternates. Without the target the frame
  // stands for test data.
  static Frame data(size_t n, bool with_target = true) {
    std::vector<double> a(n);
    std::vector<std::string> c(n);
    std::vector<int64_t> y(n);
    for (size_t i = 0; i < n; ++i) {
      a[i] = static_cast<double>(i) * 0.5;
      c[i] = i % 3 == 0 ? "u" : "v";
      y[i] = static_cast<int64_t>(i % 2);
    }
    Frame f{{"a", Column::from_vector(a)}, {"c", Column::from_strings(c)}};
    if (with_target) f.set_column("y", Column::from_vector(y));
    return f;
  }
};

TEST_F(BatchTest, RandomSplitIsSeededAndKeepsTrainingOrder) {
  const Frame f = numbered(10);
  auto [tr, va] = frame_splitter(f);
  EXPECT_EQ(va.nrows(), 2u);
  EXPECT_EQ(tr.nrows(), 8u);
  const auto t = ids(tr);
  // The ids rise with the source rows, so a sorted list means the training part was not left in
  // shuffled order.
  EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
  auto [tr2, va2] = frame_splitter(f);
  EXPECT_EQ(ids(va2), ids(va));
  EXPECT_EQ(frame_splitter(numbered(100), {.valid_split_fraction = 0.07}).second.nrows(), 8u);
  // Rounding 0.0004 x 100 = 0.04 up would still give one row; the expected 0 shows that so small a
  // fraction counts as nothing.
  EXPECT_EQ(frame_splitter(numbered(100), {.valid_split_fraction = 0.0004}).second.nrows(), 0u);
  EXPECT_EQ(f.nrows(), 10u);
  // The split seeds NumPy's generator alone: the general-purpose one goes
  // on from where it stood.
  core::process_rng().python().seed(7);
  // The draw that follows seed 7 is recorded, the generator is seeded with 7 again, and a split is
  // run before the next draw. Had the split drawn from this generator or reseeded it, the two
  // numbers would differ.
  const double next = core::process_rng().python().random();
  core::process_rng().python().seed(7);
  frame_splitter(f);
  EXPECT_EQ(core::process_rng().python().random(), next);
}

TEST_F(BatchTest, FoldSplitKeepsFoldsWhole) {
  const Frame f = numbered(100);
  struct Case {
    double fraction;
    size_t valid_rows;
  };
  // 10 folds of 10 rows: 1/5, 1/4 (4 folds over 10 groups: 30 or 20 rows),
  // 1/2, and 0.8 worked as 0.2 with the parts swapped.
  const Case cases[] = {{.fraction = 0.2, .valid_rows = 20},
                        {.fraction = 0.5, .valid_rows = 50},
                        {.fraction = 0.8, .valid_rows = 80}};
  // Row counts alone would not show a fold cut in two, so the fold numbers on each side are
  // collected and must have none in common.
  for (const Case& c : cases) {
    auto [tr, va] = frame_splitter(f, {.valid_split_fraction = c.fraction, .fold_column = "fold"});
    EXPECT_EQ(va.nrows(), c.valid_rows) << c.fraction;
    std::set<int64_t> tf, vf;
    for (size_t i = 0; i < tr.nrows(); ++i) tf.insert(tr.column("fold").get(i).as_int());
    for (size_t i = 0; i < va.nrows(); ++i) vf.insert(va.column("fold").get(i).as_int());
    for (int64_t x : vf) EXPECT_FALSE(tf.count(x)) << "fold " << x << " split at " << c.fraction;
  }
  // The same fraction that gives the random split an empty validation part has no usable number of
  // folds here, and surfaces as a division by zero.
  EXPECT_THROW(frame_splitter(f, {.valid_split_fraction = 0.0004, .fold_column = "fold"}), ZeroDivisionError);
  // All twenty rows share fold 0, and one fold cannot supply both parts without being split, so
  // the call must fail.
  EXPECT_ANY_THROW(frame_splitter(numbered(20, 1), {.fold_column = "fold"}));
}

TEST_F(BatchTest, StratifiedAndTimeSplits) {
  auto [tr, va] = frame_splitter(numbered(100), {.num_classes = 2, .target_column = "y"});
  EXPECT_EQ(va.nrows(), 20u);
  // The target is half ones, so a stratified validation part of 20 rows must hold exactly 10. A
  // plain random split could miss that count.
  size_t ones = 0;
  for (size_t i = 0; i < va.nrows(); ++i) ones += va.column("y").get(i).as_int() == 1;
  EXPECT_EQ(ones, 10u);
  // The validation part takes ceil(f x N) rows, the product in doubles: 0.07
  // of 100 rows is 8 (7.000000000000001), 0.3 of 90 rows is 27.
  EXPECT_EQ(
      frame_splitter(numbered(100), {.num_classes = 2, .target_column = "y", .valid_split_fraction = 0.07})
          .second.nrows(),
      8u);
  EXPECT_EQ(
      frame_splitter(numbered(90), {.num_classes = 2, .target_column = "y", .valid_split_fraction = 0.3})
          .second.nrows(),
      27u);
  // Ten times 0..9 of ten rows: period labels 1..10, t_end 10, int(10 x 0.2)
  // = 2 periods to validation.
  auto [ttr, tva] = frame_splitter(numbered(100), {.time_column = "fold"});
  // The last two periods are the values 8 and 9, each on ten rows. Since rows with the same time
  // stay together, the part has 20 rows and nothing below 8. With a fraction of 0.3 it is int(10 x
  // 0.3) = 3 periods, hence 30 rows.
  EXPECT_EQ(tva.nrows(), 20u);
  for (size_t i = 0; i < tva.nrows(); ++i) EXPECT_GE(tva.column("fold").get(i).as_int(), 8);
  EXPECT_EQ(
      frame_splitter(numbered(100), {.valid_split_fraction = 0.3, .time_column = "fold"}).second.nrows(),
      30u);
  // Dates as text: read with their detected format, in date order (not text
  // order: "1/10/2020" is the latest of ten January days in m/d/Y).
  auto dated = [](const std::function<std::string(std::size_t)>& day) {
    Frame f = numbered(100);
    std::vector<std::string> when(100);
    for (std::size_t i = 0; i < 100; ++i) when[i] = day(i % 10);
    f.set_column("when", Column::from_strings(when));
    return f;
  };
  // Their period labels run from 1 (the first day) to 10: t_end 10, so
  // int(10 x 0.2) = 2 days go to validation, the 9th and the 10th.
  const Frame us = dated([](std::size_t d) { return "1/" + std::to_string(d + 1) + "/2020"; });
  const auto [dtr, dva] = frame_splitter(us, {.time_column = "when"});
  EXPECT_EQ(dtr.nrows(), 80u);
  ASSERT_EQ(dva.nrows(), 20u);
  for (std::size_t i = 0; i < dva.nrows(); ++i) {
    const std::string day(dva.column("when").str(i));
    // In text order "1/10/2020" sorts before "1/2/2020", and the last two days would be the 8th
    // and the 9th. Finding the 10th here therefore proves that the values were compared as dates.
    EXPECT_TRUE(day == "1/9/2020" || day == "1/10/2020") << day;
  }
  // Irregular dates are split by their periods, not by their ranks: days of
  // 1-10 January then 1 March make labels 1..10 and 61, so int(61 x 0.2) = 12
  // periods go to validation, which only 1 March falls in.
  {
    // Every eleventh row is dated 1 March, which makes ten such rows among 110. 2020 is a leap
    // year, so that day is 31 + 29 + 1 = 61 days into the count.
    Frame f = numbered(110);
    std::vector<std::string> when(110);
    for (std::size_t i = 0; i < 110; ++i)
      when[i] = i % 11 == 10 ? std::string("2020-03-01") : fmt::format("2020-01-{:02d}", i % 11 + 1);
    f.set_column("when", Column::from_strings(when));
    const auto [itr, iva] = frame_splitter(f, {.time_column = "when"});
    // Validation covers labels 50 to 61, and 1 March is the one date among them. Counting distinct
    // dates instead would take int(11 x 0.2) = 2 of them, adding the ten rows of 10 January.
    ASSERT_EQ(iva.nrows(), 10u);
    for (std::size_t i = 0; i < iva.nrows(); ++i) EXPECT_EQ(iva.column("when").str(i), "2020-03-01");
  }
  // One value that cannot be read as a date is enough to refuse the whole column. The exception is
  // caught by hand, here and below, because its message is part of what is checked.
  try {
    frame_splitter(
        dated([](std::size_t d) { return d == 3 ? std::string("soon") : "2020-01-0" + std::to_string(d); }),
        {.time_column = "when"});
    ADD_FAILURE();
  } catch (const InvalidDataError& e) {
    EXPECT_NE(e.message().find("Selected time column has unsupported format"), std::string::npos)
        << e.message();
  }
  set("min_rows_per_split", Value(30));
  // One period of ten goes to validation, leaving 90 and 10 rows, and the smaller part is under
  // the minimum of 30. The setting stays in force for the rest of this test.
  try {
    frame_splitter(numbered(100), {.valid_split_fraction = 0.1, .time_column = "fold"});
    ADD_FAILURE();
  } catch (const InvalidDataError& e) {
    EXPECT_EQ(e.message(), "Split created frames with too few rows (< min_rows_per_split=30): 90 / 10.");
  }
  // Row 0 keeps a default-constructed scalar, which is the missing value. The default fraction
  // would also leave fewer than 30 validation rows, so getting this message shows that missing
  // times are looked for before the part sizes are checked.
  try {
    Frame f = numbered(100);
    std::vector<framekit::Scalar> t(100);
    for (std::size_t i = 1; i < 100; ++i) t[i] = framekit::Scalar(static_cast<double>(i));
    f.set_column("t", Column::from_scalars(t, framekit::SType::float64));
    frame_splitter(f, {.time_column = "t"});
    ADD_FAILURE();
  } catch (const InvalidDataError& e) {
    EXPECT_EQ(e.message(), "Missing values in time column are not supported.");
  }
  // Numeric times before 0 are refused, as the time-series properties refuse them.
  try {
    Frame f = numbered(100);
    std::vector<std::int64_t> t(100);
    // The times run from -1 to 98, so a single negative value is enough for the refusal.
    for (std::size_t i = 0; i < 100; ++i) t[i] = static_cast<std::int64_t>(i) - 1;
    f.set_column("t", Column::from_vector(t));
    frame_splitter(f, {.time_column = "t"});
    ADD_FAILURE();
  } catch (const InvalidDataError& e) {
    EXPECT_EQ(e.message(),
              "Selected time column is invalid. Please check input. Missing values in time column are not "
              "supported.");
  }
}

// The time-axis split cuts where the time-series record's own split does on
// the time column alone, for every kind of time column: numbers regular or
// with a gap, reals, timestamps and dates as text.
TEST_F(BatchTest, TimeSplitCutsWhereThePropertiesSplit) {
  // The jump from 9 to 20 separates a cut by period from a cut by rank. At 0.2 the labels run from
  // 1 to 30, so int(30 x 0.2) = 6 periods, the values 24 to 29, go to validation; by rank it would
  // be 4 of the 20 rows.
  const std::vector<std::int64_t> gapped = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                            20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
  std::vector<Column> columns;
  columns.push_back(Column::from_vector(gapped));
  {
    std::vector<std::int64_t> steps;
    // The regular case has a step of 3 and does not start at 0, so neither a unit step nor a zero
    // origin can be taken for granted.
    for (std::int64_t i = 0; i < 40; ++i) steps.push_back(100 + 3 * i);
    columns.push_back(Column::from_vector(steps));
  }
  {
    std::vector<double> r;
    // The same gap on a scale of reals: the step becomes 2.5 and the values carry an offset of
    // 0.25.
    for (const std::int64_t g : gapped) r.push_back(static_cast<double>(g) * 2.5 + 0.25);
    columns.push_back(Column::from_vector(r));
  }
  {
    std::vector<framekit::Scalar> ms;
    for (const std::int64_t g : gapped)
      ms.push_back(framekit::Scalar::time_ms((1577836800 + g * 86400) * 1000));
    columns.push_back(Column::from_scalars(ms, framekit::SType::time64));
  }
  {
    std::vector<std::string> days;
    // The largest value is 29, so day g + 1 stays within January and every string is a valid date.
    for (const std::int64_t g : gapped) days.push_back(fmt::format("2020-01-{:02d}", g + 1));
    columns.push_back(Column::from_strings(days));
  }
  for (std::size_t k = 0; k < columns.size(); ++k) {
    for (const double fraction : {0.2, 0.3}) {
      const std::size_t n = columns[k].nrows();
      std::vector<std::int64_t> id(n);
      for (std::size_t i = 0; i < n; ++i) id[i] = static_cast<std::int64_t>(i);
      const Frame f{{"id", Column::from_vector(id)}, {"t", columns[k]}};
      // The reference is built from the time column alone, as frame_splitter has no grouping
      // columns to offer. Its split returns row positions, and because id equals the position,
      // these compare directly with the ids of the two parts, order included.
      const experiment::TimeSeriesProperties tsp(f.select({"t"}), nullptr, "t",
                                                 std::vector<std::string>{"t"});
      const auto [want_train, want_valid] =
          tsp.train_valid_split(f.select({"t"}), 0, std::nullopt, false, fraction);
      const auto [tr, va] = frame_splitter(f, {.valid_split_fraction = fraction, .time_column = "t"});
      EXPECT_EQ(ids(tr), want_train) << "column " << k << " fraction " << fraction;
      EXPECT_EQ(ids(va), want_valid) << "column " << k << " fraction " << fraction;
    }
  }
}

// Keeps the bare message of each record and ignores the second argument, so the expected lines can
// be compared without depending on any output format.
class SplitLines : public logging::Handler {
 public:
  std::vector<std::string> lines;

 protected:
  void emit(const logging::LogRecord& r, const std::string&) override { lines.push_back(r.message); }
};

// The time column's format is found on the engine's date sample, which logs
// the column's range (DATA), then the format and the cut are logged (INFO);
// the time-series record between them prints its own lines.
TEST_F(BatchTest, TimeSplitLogsTheColumnsRangeFormatAndCut) {
  auto logger = std::make_shared<logging::Logger>("split", nullptr);
  auto capture = std::make_shared<SplitLines>();
  // The level is set low enough for the DATA line to reach the handler along with the INFO lines.
  logger->set_level(1);
  logger->add_handler(capture);
  Frame f = numbered(100);
  std::vector<std::string> when(100);
  for (std::size_t i = 0; i < 100; ++i) when[i] = fmt::format("2020-01-{:02d}", i % 10 + 1);
  f.set_column("when", Column::from_strings(when));
  ::testing::internal::CaptureStdout();
  frame_splitter(f, {.time_column = "when", .logger = logger});
  // The record is built without a logger: its own lines go to standard output.
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Single Time Series"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Train Periods: 10 (10.00 days)"), std::string::npos) << printed;
  // The range spans nine day steps, 9 x 86400 = 777600 seconds, and two of the ten days, with ten
  // rows each, make the 20 validation rows. Comparing whole vectors also fixes the order of the
  // lines and rules out extra ones on this logger.
  const std::vector<std::string> want = {
      "  Range of when (%Y-%m-%d) in training data: 2020-01-01 ... 2020-01-10 (777600.0 seconds)",
      "Detected time format: %Y-%m-%d", "Split into 80 / 20 rows based on cut along time axis"};
  EXPECT_EQ(capture->lines, want);
}

TEST_F(BatchTest, FitTransformBatchSplitsFitsAndTransforms) {
  set("use_dummy_pool_final_munging", Value(true));
  auto p = pipeline();
  const BatchResult r = fit_transform_batch(*p, data(200), {.test_frame = data(30, false)});
  // No validation frame is passed, so the 200 rows are divided between the two parts and none may
  // be lost or repeated.
  EXPECT_EQ(r.train.nrows() + r.valid.nrows(), 200u);
  EXPECT_GT(r.train.nrows(), r.valid.nrows());
  EXPECT_EQ(r.train.names(), r.valid.names());
  EXPECT_EQ(r.train.names().back(), "y");
  ASSERT_TRUE(r.test.has_value());
  EXPECT_EQ(r.test->nrows(), 30u);
  EXPECT_FALSE(r.test->has_column("y"));
  // The test frame comes without a target, so it must have the same feature columns as the
  // training part and lack just the final "y".
  EXPECT_EQ(r.test->ncols() + 1, r.train.ncols());

  try {
    fit_transform_batch(*pipeline(), data(50), {.allow_small_data = false});
    ADD_FAILURE();
  } catch (const InvalidDataError& e) {
    EXPECT_EQ(
        e.message(),
        "Training data is too small, must have at least 100 rows. Pass allow_small_data=True if you want to "
        "override this.");
  }
  try {
    // With 120 rows the training frame is above the minimum of 100, so the refusal can come from
    // the validation frame alone, which was built without "y".
    fit_transform_batch(*pipeline(), data(120), {.valid_frame = data(10, false)});
    ADD_FAILURE();
  } catch (const InvalidDataError& e) {
    EXPECT_EQ(e.message(), "Validation data is missing the target column <<<'y'>>>");
  }
}

TEST_F(BatchTest, PipelineTransformFromAStoredPipeline) {
  set("use_dummy_pool_final_munging", Value(true));
  auto p = pipeline();
  // The batch result is dropped; the call is made for its effect on `p`, which must be fitted
  // before it is saved and used for transforming.
  fit_transform_batch(*p, data(200));
  const std::string path = this->path("pipe.pickle");
  // The pointer is saved as the base Transformer type, and loading has to ask for that same type
  // before casting down to the wrapper.
  storage::save_obj(std::shared_ptr<transformers::Transformer>(p), path);
  const ParallelTransformResult direct = parallel_transform(p, data(20, false));
  const ParallelTransformResult stored = parallel_transform(std::filesystem::path(path), data(20, false),
                                                            Column::from_vector(std::vector<int64_t>{1, 0}));
  // The fitted state must survive the round trip through the file: the loaded pipeline gives the
  // same matrix as the one in memory.
  EXPECT_EQ(stored.X.to_list(), direct.X.to_list());
  ASSERT_TRUE(stored.y.has_value());
  // Two target values go in beside twenty feature rows and two come out, so the target is
  // transformed on its own and not matched to the rows of X.
  EXPECT_EQ(stored.y->nrows(), 2u);
  EXPECT_TRUE(std::filesystem::exists(path));
  // A pipeline file outside the data directory is not read.
  VZ_EXPECT_RAISED_FROM(parallel_transform(std::filesystem::path("/etc/passwd"), data(2, false)), ValueError);
}

TEST_F(BatchTest, BatchOfDataFilesWritesTheMungedFramesBesideThePipeline) {
  set("use_dummy_pool_final_munging", Value(true));
  const std::filesystem::path data_dir = dir_ / "in";
  std::filesystem::create_directories(data_dir);
  storage::write_datacsv(data(150), (data_dir / "train.csv").string());
  storage::write_datacsv(data(20, false), (data_dir / "test.csv").string());
  const std::string pipe_path = path("pipe.pickle");
  storage::save_obj(std::shared_ptr<transformers::Transformer>(pipeline()), pipe_path);
  const auto [tr, va, te] = fit_transform_batch_paths(pipe_path, data_dir / "train.csv",
                                                      {.test_frame_path = data_dir / "test.csv"});
  // The inputs lie in the "in" subdirectory but the outputs land in the pipeline's directory. The
  // validation rows were cut from train.csv, so their file carries that name too.
  EXPECT_EQ(tr, path("train.munged_train.csv"));
  EXPECT_EQ(va, path("train.munged_valid.csv"));
  EXPECT_EQ(te, path("test.munged_test.csv"));
  for (const std::string& p : {tr, va, te}) EXPECT_TRUE(std::filesystem::exists(p)) << p;
  // The pipeline file still holds the unfitted pipeline.
  auto stored = storage::load_obj<std::shared_ptr<transformers::Transformer>>(pipe_path);
  auto w = std::dynamic_pointer_cast<transformers::PipelineWrapper>(stored);
  ASSERT_TRUE(w);
  // Having no output feature names means the wrapper is unfitted: the batch fitted the copy it
  // loaded and did not write it back, so the same file can serve another run.
  EXPECT_TRUE(w->output_feature_names().empty());
  const auto [tr2, va2, te2] = fit_transform_batch_paths(pipe_path, data_dir / "train.csv");
  // The outputs come back as a fixed triple, and an empty string marks the test output that was
  // not produced.
  EXPECT_EQ(te2, "");

  // A pipeline file outside the data directory is read too, and the outputs
  // land beside it.
  const std::filesystem::path elsewhere = dir_.string() + "_elsewhere";
  std::filesystem::create_directories(elsewhere);
  const std::string outside = (elsewhere / "pipe.pickle").string();
  storage::save_obj(std::shared_ptr<transformers::Transformer>(pipeline()), outside);
  std::string tr3;
  EXPECT_NO_THROW(tr3 = std::get<0>(fit_transform_batch_paths(outside, data_dir / "train.csv")));
  EXPECT_EQ(tr3, (elsewhere / "train.munged_train.csv").string());
  std::filesystem::remove_all(elsewhere);
}

// A validation file names its own output; `output_dir` overrides the
// pipeline's directory, and a bare pipeline name writes into the working
// directory.
TEST_F(BatchTest, BatchOfDataFilesNamesItsOutputsAfterTheirFiles) {
  set("use_dummy_pool_final_munging", Value(true));
  const std::filesystem::path data_dir = dir_ / "in", out_dir = dir_ / "out";
  std::filesystem::create_directories(data_dir);
  std::filesystem::create_directories(out_dir);
  storage::write_datacsv(data(150), (data_dir / "train.csv").string());
  storage::write_datacsv(data(30), (data_dir / "holdout.csv").string());
  storage::save_obj(std::shared_ptr<transformers::Transformer>(pipeline()), path("pipe.pickle"));
  const auto [tr, va, te] =
      fit_transform_batch_paths(path("pipe.pickle"), data_dir / "train.csv",
                                {.valid_frame_path = data_dir / "holdout.csv", .output_dir = out_dir});
  EXPECT_EQ(tr, (out_dir / "train.munged_train.csv").string());
  EXPECT_EQ(va, (out_dir / "holdout.munged_valid.csv").string());
  EXPECT_EQ(te, "");
  // A validation file that is given is used whole: all 30 of its rows are in the output, and
  // nothing is cut from the training file for it.
  EXPECT_EQ(storage::read_data(nullptr, va, "v").nrows(), 30u);

  // Changes the working directory for the object's lifetime. The member `was` is initialised
  // before the constructor's body runs, so it holds the old directory, which the destructor
  // restores even when the test leaves early.
  struct InDir {
    std::filesystem::path was = std::filesystem::current_path();
    explicit InDir(const std::filesystem::path& d) { std::filesystem::current_path(d); }
    ~InDir() { std::filesystem::current_path(was); }
  };
  // The object is constructed in place, since a temporary would switch the directory back when
  // destroyed. Resetting it restores the old directory before the checks, which then look for the
  // file by its path under `dir_`.
  std::optional<InDir> in_dir(std::in_place, dir_);
  const auto [tr2, va2, te2] = fit_transform_batch_paths("pipe.pickle", data_dir / "train.csv");
  in_dir.reset();
  // A bare file name has no parent directory, so the returned names are relative too and hold good
  // only from the directory in which the call was made.
  EXPECT_EQ(tr2, "train.munged_train.csv");
  EXPECT_EQ(va2, "train.munged_valid.csv");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "train.munged_valid.csv"));
}

TEST(MungedFileName, DropsEveryCsvCaseSensitively) {
  struct Case {
    std::string in, out;
  };
  // The directory is dropped and ".csv" is cut out wherever it stands, so "sales.csv.zip" keeps
  // its ".zip". Other extensions, and ".CSV" in capitals, stay in the name ahead of the suffix.
  const Case cases[] = {{.in = "/d/train.csv", .out = "train.munged_train.csv"},
                        {.in = "sales.csv.zip", .out = "sales.zip.munged_train.csv"},
                        {.in = "train.jay", .out = "train.jay.munged_train.csv"},
                        {.in = "TRAIN.CSV", .out = "TRAIN.CSV.munged_train.csv"}};
  for (const Case& c : cases) EXPECT_EQ(munged_file_name(c.in, ".munged_train.csv"), c.out);
}

TEST_F(BatchTest, MarkersBecomeMissingValues) {
  Frame f{{"s", Column::from_strings({"a", "NA", "a,b", "x NA"})},
          {"n", Column::from_vector(std::vector<double>{1.0, -1.0, 2.0, 3.0})}};
  // "-1" is given as text but must also match the number -1.0 in the real column, so markers are
  // compared both as strings and as numbers.
  const Frame out = update_missing(f, Names{"NA", "-1", "a,b"});
  EXPECT_TRUE(out.column("s").is_na(1));
  EXPECT_TRUE(out.column("s").is_na(2));   // a marker holding a comma is one marker
  EXPECT_FALSE(out.column("s").is_na(0));  // and does not make "a" missing
  EXPECT_FALSE(out.column("s").is_na(3));  // whole values only
  EXPECT_TRUE(out.column("n").is_na(1));   // a marker that reads as a number
  EXPECT_FALSE(f.column("s").is_na(1));    // the frame passed in keeps its markers
  // Another list reads its own numbers, and the first list its own again.
  const Frame other = update_missing(f, Names{"2"});
  EXPECT_FALSE(other.column("n").is_na(1));
  EXPECT_TRUE(other.column("n").is_na(2));
  EXPECT_TRUE(update_missing(f, Names{"NA", "-1", "a,b"}).column("n").is_na(1));
  // With no markers the call just selects columns: "n" is kept, "s" is dropped for not being
  // listed, and "zz", which the frame does not have, is passed over without an error.
  const Frame kept = update_missing(f, Names{}, Names{"n", "zz"});
  EXPECT_EQ(kept.names(), Names{"n"});

  Frame t{{"a:b", Column::from_strings({"1", "?"})}};
  // The type map is keyed by the cleaned name "a_b", while the frame arrives with "a:b". The
  // column has to be renamed before its type is looked up.
  const Frame prepared = prep_test_inplace(t, DTypes{{"a_b", "object"}}, Names{"?"});
  EXPECT_EQ(prepared.names(), Names{"a_b"});
  EXPECT_TRUE(prepared.column("a_b").is_na(1));
  EXPECT_EQ(t.names(), Names{"a_b"});  // the frame passed in is renamed but keeps its markers
  EXPECT_FALSE(t.column("a_b").is_na(1));
  EXPECT_FALSE(configured_missing_values().empty());
}

}  // namespace
}  // namespace vennelcore::evolution

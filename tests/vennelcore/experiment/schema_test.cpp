#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "framekit/base/thread_pool.h"
#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/experiment/driver/pool_runners.h"
#include "vennelcore/experiment/experiment_test_util.h"
#include "vennelcore/experiment/prep/field_types.h"
#include "vennelcore/experiment/prep/schema_capture.h"
#include "vennelcore/experiment/prep/type_detect.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"

namespace vennelcore::experiment {
namespace {

using framekit::Column;
using framekit::Frame;
using framekit::Scalar;
using framekit::SType;

TEST(FieldTypes, ElementTypesAndStoredValues) {
  const struct {
    std::string dtype;
    FieldType want;
  } cases[] = {{"float32", FieldType::F32}, {"int64", FieldType::I64}, {"uint64", FieldType::U64},
               {"int8", FieldType::I8},     {"bool", FieldType::BOOL}, {"object", FieldType::STRING}};
  for (const auto& c : cases) EXPECT_EQ(dtype_to_field_type(c.dtype), c.want) << c.dtype;
  EXPECT_EQ(static_cast<int>(FieldType::F32), 10);
  EXPECT_EQ(numeric_types().size(), 11u);
  for (const char* bad : {"datetime64[ns]", "float128", "timedelta64[ns]"}) {
    try {
      dtype_to_field_type(bad);
      FAIL() << bad;
    } catch (const ValueError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Unknown dtype: ") + bad);
    }
  }
  EXPECT_EQ(field_type_from_value(12), FieldType::BOOL);
  EXPECT_EQ(field_type_name(field_type_from_value(1)), "I8");
  EXPECT_THROW(field_type_from_value(14), ValueError);
  EXPECT_THROW(field_type_from_value(0), ValueError);
  EXPECT_EQ(dtype_name_of(SType::str64), "object");
  EXPECT_EQ(dtype_name_of(SType::bool8), "bool");
}

class Schema : public testing::EngineTest {
 protected:
  // 300 rows: an int column missing in row 0, a bool column, a float column
  // with NaN, dates as text, dates with one odd row, plain text, an all
  // missing text column, a wide-range int column and a bool column missing
  // in row 0.
  std::string write_fixture() {
    std::vector<Scalar> ints, bools, reals, dates, odd_dates, words, empty, big, late_bools;
    for (int i = 0; i < 300; ++i) {
      ints.push_back(i == 0 ? Scalar() : Scalar(i));
      bools.push_back(Scalar(i % 2 == 0));
      reals.push_back(i % 3 == 0 ? Scalar(std::nan("")) : Scalar(i * 0.5));
      const std::string d = "2017-01-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1);
      dates.push_back(Scalar(d));
      odd_dates.push_back(Scalar(i == 257 ? std::string("01/02/2017") : d));
      words.push_back(i % 5 == 0 ? Scalar("") : Scalar("w" + std::to_string(i % 12)));
      empty.push_back(Scalar());
      big.push_back(Scalar(static_cast<int64_t>(i) * 1000000000LL));
      late_bools.push_back(i == 0 ? Scalar() : Scalar(i % 3 == 0));
    }
    Frame f({{"ints", Column::from_scalars(ints, SType::int64)},
             {"bools", Column::from_scalars(bools)},
             {"reals", Column::from_scalars(reals)},
             {"dates", Column::from_scalars(dates)},
             {"odd_dates", Column::from_scalars(odd_dates)},
             {"words", Column::from_scalars(words)},
             {"empty", Column::from_scalars(empty, SType::str32)},
             {"big", Column::from_scalars(big)},
             {"late_bools", Column::from_scalars(late_bools, SType::bool8)}});
    const std::string p = path("train.jay");
    storage::write_dataframe(f, p);
    return p;
  }

  CaptureSchemaArgs args(const std::string& p, std::vector<std::string> cols) {
    CaptureSchemaArgs a;
    a.train_dt_path = p;
    a.columns = std::move(cols);
    a.tmp_dir = dir_.string();
    return a;
  }

  static Value field(const records::RecordPtr& r, const char* name) { return r->get(name); }

  size_t leftover_result_files() const {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (e.path().filename().string().starts_with("cdf_")) ++n;
    return n;
  }
};

TEST_F(Schema, OneRecordPerColumnInOrder) {
  const std::string p = write_fixture();
  const std::vector<std::string> cols = {"ints",  "bools", "reals", "dates", "odd_dates",
                                         "words", "empty", "big",   "ints",  "late_bools"};
  CaptureSchemaArgs a = args(p, cols);
  a.raw_columns = std::vector<std::string>{"Ints",  "bools", "reals", "dates", "odd",
                                           "words", "empty", "big",   "I2",    "late_bools"};
  const auto got = capture_dataframe_schema(a);
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), cols.size());
  for (size_t i = 0; i < cols.size(); ++i) EXPECT_EQ(field((*got)[i], "name"), Value(cols[i]));
  EXPECT_EQ(field((*got)[0], "raw_name"), Value("Ints"));
  EXPECT_EQ(field((*got)[8], "raw_name"), Value("I2"));

  const auto& ints = (*got)[0];
  // The first row decides: missing there, an int column is described as
  // float64, its range still the column's own integers.
  EXPECT_EQ(field(ints, "dtype"), Value("float64"));
  EXPECT_EQ(field(ints, "typecode"), Value(11));
  EXPECT_EQ(field(ints, "is_numeric"), Value(true));
  EXPECT_EQ(field(ints, "is_integer"), Value(false));
  EXPECT_EQ(field(ints, "has_na"), Value(true));
  EXPECT_EQ(field(ints, "min"), Value(1));
  EXPECT_EQ(field(ints, "max"), Value(299));
  EXPECT_EQ(field((*got)[7], "dtype"), Value("int64"));
  EXPECT_EQ(field((*got)[7], "is_integer"), Value(true));
  // A bool column missing in its first row is described as text.
  const auto& late_bools = (*got)[9];
  EXPECT_EQ(field(late_bools, "dtype"), Value("object"));
  EXPECT_EQ(field(late_bools, "typecode"), Value(13));
  EXPECT_EQ(field(late_bools, "is_numeric"), Value(false));
  EXPECT_EQ(field(late_bools, "is_integer"), Value(false));
  EXPECT_EQ(field(late_bools, "min"), Value(0));
  EXPECT_EQ(field(late_bools, "max"), Value(0));
  EXPECT_EQ(field(late_bools, "datetime_format"), Value());
  EXPECT_EQ(field(late_bools, "sample_levels"), Value(Value::List{Value(false), Value(true)}));
  const Value levels = field(ints, "sample_levels");
  EXPECT_EQ(levels.as_list().size(), 10u);

  const auto& bools = (*got)[1];
  EXPECT_EQ(field(bools, "dtype"), Value("bool"));
  EXPECT_EQ(field(bools, "typecode"), Value(12));
  EXPECT_EQ(field(bools, "is_numeric"), Value(true));
  EXPECT_EQ(field(bools, "is_integer"), Value(false));
  EXPECT_EQ(field(bools, "sample_levels"), Value(Value::List{Value(false), Value(true)}));

  for (const Value& v : field((*got)[2], "sample_levels").as_list()) EXPECT_FALSE(std::isnan(v.as_double()));
  EXPECT_EQ(field((*got)[2], "datetime_format"), Value());

  EXPECT_EQ(field((*got)[3], "datetime_format"), Value("%Y-%m-%d"));
  EXPECT_EQ(field((*got)[3], "min"), Value(0));
  EXPECT_EQ(field((*got)[3], "typecode"), Value(13));
  EXPECT_EQ(field((*got)[4], "datetime_format"), Value());
  EXPECT_EQ(field((*got)[5], "datetime_format"), Value());
  for (const Value& v : field((*got)[5], "sample_levels").as_list()) EXPECT_NE(v, Value(""));
  // All missing: the sampling ends after drawing every row.
  EXPECT_TRUE(field((*got)[6], "sample_levels").as_list().empty());
  EXPECT_EQ(field((*got)[6], "has_na"), Value(true));
  EXPECT_EQ(field((*got)[7], "max"), Value(299000000000LL));
  EXPECT_EQ(leftover_result_files(), 0u);
}

// Batches in the worker processes of a small job pool: the same records.
TEST_F(Schema, CapturedInWorkerProcesses) {
  const std::string p = write_fixture();
  set("use_dummy_pool_capture_schema", Value(false));
  const std::vector<std::string> cols = {"ints", "bools", "dates", "words"};
  const auto inline_records = capture_dataframe_schema_inner(args(p, cols), 2);
  install_pool_runners();
  const auto pooled = capture_dataframe_schema_inner(args(p, cols), 2);
  set_type_batch_runner(nullptr);
  set_schema_batch_runner(nullptr);
  ASSERT_EQ(pooled.size(), cols.size());
  for (size_t i = 0; i < cols.size(); ++i) {
    for (const char* f : {"name", "dtype", "typecode", "min", "max", "has_na", "datetime_format"})
      EXPECT_EQ(field(pooled[i], f), field(inline_records[i], f)) << cols[i] << " " << f;
  }
  EXPECT_EQ(leftover_result_files(), 0u);
}

// With a seed, a column's sample values do not depend on how the columns
// are batched, on the workers or on the process generator's state, so a
// schema is the same at any thread count; another seed draws other rows.
TEST_F(Schema, SeededSampleValuesAreTheSameForAnyBatchesAndWorkers) {
  const std::string p = write_fixture();
  const std::vector<std::string> cols = {"ints", "reals", "big", "words"};
  CaptureSchemaArgs seeded = args(p, cols);
  seeded.seed = 7;
  const auto one_batch = capture_dataframe_schema_inner(seeded, 1);
  core::process_rng().seed(99);
  set("use_dummy_pool_capture_schema", Value(false));
  install_pool_runners();
  const auto pooled = capture_dataframe_schema_inner(seeded, 3);
  set_type_batch_runner(nullptr);
  set_schema_batch_runner(nullptr);
  ASSERT_EQ(pooled.size(), cols.size());
  for (size_t i = 0; i < cols.size(); ++i)
    EXPECT_EQ(field(pooled[i], "sample_levels"), field(one_batch[i], "sample_levels")) << cols[i];
  seeded.seed = 8;
  EXPECT_NE(field(capture_dataframe_schema_inner(seeded, 1)[0], "sample_levels"),
            field(one_batch[0], "sample_levels"));
}

TEST_F(Schema, BatchPlan) {
  const struct {
    size_t n;
    int w;
    size_t size;
  } cases[] = {{10, 4, 3}, {5, 16, 1}, {1, 8, 1}, {1000, 8, 100}, {250, 2, 100}};
  for (const auto& c : cases) EXPECT_EQ(schema_batch_size(c.n, c.w), c.size) << c.n << " " << c.w;
  EXPECT_THROW(schema_batch_size(0, 4), ZeroDivisionError);

  // The runner sees the batches, the worker count they were told and the
  // directory their pool takes for its own.
  const std::string p = write_fixture();
  std::vector<size_t> sizes;
  std::vector<int> told;
  set_schema_batch_runner([&](const std::vector<SchemaBatch>& batches, int, bool, const logging::LoggerArg&) {
    for (const SchemaBatch& b : batches) {
      sizes.push_back(b.col_list.size());
      told.push_back(*b.max_workers);
      EXPECT_EQ(b.tmp_dir, dir_.string());
      column_schema_maker_subprocess(b);
    }
  });
  std::vector<std::string> cols(10, "bools");
  const auto got = capture_dataframe_schema_inner(args(p, cols), 4);
  set_schema_batch_runner(nullptr);
  EXPECT_EQ(got.size(), 10u);
  EXPECT_EQ(sizes, (std::vector<size_t>{3, 3, 3, 1}));
  EXPECT_EQ(told, (std::vector<int>{4, 4, 4, 4}));
}

TEST_F(Schema, FailuresAreRetried) {
  const std::string p = write_fixture();
  set("onetask_trials", Value(1));
  int attempts = 0;
  std::vector<int> workers;
  set_schema_batch_runner(
      [&](const std::vector<SchemaBatch>& batches, int w, bool, const logging::LoggerArg&) {
        ++attempts;
        workers.push_back(w);
        // The first batch writes its files, then the attempt fails.
        column_schema_maker_subprocess(batches.front());
        throw RuntimeError("worker died");
      });
  EXPECT_THROW(capture_dataframe_schema(args(p, {"ints", "bools", "reals"})), RuntimeError);
  EXPECT_EQ(attempts, 4);
  // A failed attempt is abandoned where it stopped: its files stay.
  EXPECT_GE(leftover_result_files(), 4u);

  attempts = 0;
  set("hard_asserts", Value(true));
  EXPECT_THROW(capture_dataframe_schema(args(p, {"ints"})), RuntimeError);
  EXPECT_EQ(attempts, 1);
  set_schema_batch_runner(nullptr);

  set("hard_asserts", Value(false));
  set("onetask_trials", Value(0));
  EXPECT_FALSE(capture_dataframe_schema(args(p, {"ints"})).has_value());
  set("onetask_trials", Value(1));
  EXPECT_THROW(capture_dataframe_schema(args(path("missing.jay"), {"ints"})), AssertionError);
  EXPECT_THROW(capture_dataframe_schema(args(p, {})), ZeroDivisionError);
  CaptureSchemaArgs bad = args(p, {"ints"});
  bad.raw_columns = std::vector<std::string>{};
  try {
    capture_dataframe_schema(bad);
    FAIL();
  } catch (const AssertionError& e) {
    EXPECT_STREQ(e.what(), "");
  }
  // The frame library's own errors are retried like the engine's, each
  // attempt traced, and the last one's text closes the log.
  attempts = 0;
  set_schema_batch_runner([&](const std::vector<SchemaBatch>& batches, int, bool, const logging::LoggerArg&) {
    ++attempts;
    for (const SchemaBatch& b : batches) column_schema_maker_subprocess(b);
  });
  ::testing::internal::CaptureStdout();
  EXPECT_ANY_THROW(capture_dataframe_schema(args(p, {"no_such_column"})));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(attempts, 4);
  size_t retries = 0;
  for (size_t at = out.find("Trying capture_dataframe_schema again after exception=");
       at != std::string::npos;
       at = out.find("Trying capture_dataframe_schema again after exception=", at + 1))
    ++retries;
  EXPECT_EQ(retries, 3u) << out;
  EXPECT_NE(out.find("Failed capture_dataframe_schema again after exception="), std::string::npos) << out;
  set_schema_batch_runner(nullptr);

  // No directory for the result files: nothing is written to the working directory.
  CaptureSchemaArgs no_dir = args(p, {"ints"});
  no_dir.tmp_dir.clear();
  EXPECT_THROW(capture_dataframe_schema_inner(no_dir, 1), KeyError);
}

// No field type describes date-times: the element type's name is the
// error, as for any other type the schema does not know, on every attempt.
TEST_F(Schema, TimeColumnsAreAnUnknownDtype) {
  Frame f({{"t", Column::from_scalars({Scalar::time_ms(0), Scalar::time_ms(1000)})}});
  const std::string p = path("time.jay");
  storage::write_dataframe(f, p);
  set("onetask_trials", Value(1));
  int attempts = 0;
  set_schema_batch_runner([&](const std::vector<SchemaBatch>& batches, int, bool, const logging::LoggerArg&) {
    ++attempts;
    for (const SchemaBatch& b : batches) column_schema_maker_subprocess(b);
  });
  try {
    capture_dataframe_schema(args(p, {"t"}));
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Unknown dtype: datetime64[ns]");
  }
  set_schema_batch_runner(nullptr);
  EXPECT_EQ(attempts, 4);
}

// Integer sample values ascend by their exact values, ids above 2^53
// included; the maker sets the math library to the frame library's count.
TEST_F(Schema, LargeIntegerLevelsAscendAndThreadCountsAgree) {
  std::vector<Scalar> ids;
  const std::int64_t base = std::int64_t{1} << 53;
  for (int k = 39; k >= 0; --k) ids.push_back(Scalar(base + k));
  Frame f({{"ids", Column::from_scalars(ids, SType::int64)}});
  const std::string p = path("ids.jay");
  storage::write_dataframe(f, p);
  Value::List want;
  for (int k = 0; k < 10; ++k) want.emplace_back(base + k);
  for (std::uint32_t seed : {1u, 2u, 3u})
    EXPECT_EQ(field(column_schema_of(f, "ids", "ids", seed), "sample_levels"), Value(want)) << seed;

  SchemaBatch b{.col_list = {"ids"},
                .train_dt_path = p,
                .dest_path_list = {path("r_ids")},
                .raw_col_list = {"ids"},
                .max_workers = 1 << 20};
  column_schema_maker_subprocess(b);
  EXPECT_EQ(framekit::get_nthreads(), 1);
  testing::expect_math_library_threads(1);
}

// A training file replaced while a batch runs: the columns after the
// replacement are described from the new file.
TEST_F(Schema, MakerReadsTheFileAsItIsAtEachColumn) {
  // The replacement must land while the batch still has columns to go: a
  // batch that outruns it is run again with more columns.
  for (const int columns : {400, 2000, 8000}) {
    SCOPED_TRACE(columns);
    const auto frame_of = [&](std::int64_t value) {
      std::vector<Column> cols;
      std::vector<std::string> names;
      for (int c = 0; c < columns; ++c) {
        cols.push_back(Column::from_vector(std::vector<std::int64_t>(3, value)));
        names.push_back("c" + std::to_string(c));
      }
      return Frame(std::move(cols), std::move(names));
    };
    const std::string p = path("wide.jay");
    storage::write_dataframe(frame_of(1), p);
    SchemaBatch b{
        .col_list = {}, .train_dt_path = p, .dest_path_list = {}, .raw_col_list = {}, .max_workers = 1};
    for (int c = 0; c < columns; ++c) {
      b.col_list.push_back("c" + std::to_string(c));
      b.raw_col_list.push_back("c" + std::to_string(c));
      b.dest_path_list.push_back(path("rec_" + std::to_string(columns) + "_" + std::to_string(c)));
    }
    std::thread batch([&] { column_schema_maker_subprocess(b); });
    // Replaced (a new file renamed into place) once the first record is out.
    while (!std::filesystem::exists(b.dest_path_list.front())) std::this_thread::yield();
    storage::write_dataframe(frame_of(2), p);
    const bool replaced_in_time = !std::filesystem::exists(b.dest_path_list.back());
    batch.join();
    if (!replaced_in_time) continue;
    const auto max_of = [&](int c) {
      return records::Record::load("TrainingColumn", storage::load_obj<Value>(b.dest_path_list[c]))->get("max");
    };
    EXPECT_EQ(max_of(0), Value(1));
    EXPECT_EQ(max_of(columns - 1), Value(2));
    return;
  }
  FAIL() << "every batch finished before the file was replaced";
}

TEST_F(Schema, MakerStopsAtAMissingFile) {
  const std::string p = write_fixture();
  SchemaBatch b{.col_list = {"ints", "bools"},
                .train_dt_path = path("gone.jay"),
                .dest_path_list = {path("r1"), path("r2")},
                .raw_col_list = {"ints", "bools"},
                .max_workers = std::nullopt};
  try {
    column_schema_maker_subprocess(b);
    FAIL();
  } catch (const AssertionError& e) {
    EXPECT_STREQ(e.what(), "Training file not found in column_schema_maker");
  }
  // Lists of different lengths: only the positions all three have.
  b.train_dt_path = p;
  b.raw_col_list = {"ints"};
  column_schema_maker_subprocess(b);
  EXPECT_TRUE(std::filesystem::exists(path("r1")));
  EXPECT_FALSE(std::filesystem::exists(path("r2")));
}

}  // namespace
}  // namespace vennelcore::experiment

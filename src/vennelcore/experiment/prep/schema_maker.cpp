#include "vennelcore/experiment/prep/schema_maker.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "framekit/base/thread_pool.h"
#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/experiment/dates/detect.h"
#include "vennelcore/experiment/dates/parse.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/prep/field_types.h"
#include "vennelcore/host/openblas.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/utils/thread_counts.h"

namespace vennelcore::experiment {
namespace {

using framekit::Column;
using framekit::Scalar;

Value value_of(const Scalar& s) {
  if (s.is_bool()) return Value(s.as_bool());
  if (s.is_int() || s.is_time()) return Value(s.as_int());
  if (s.is_real()) return Value(s.as_double());
  if (s.is_str()) return Value(s.as_string());
  return Value();
}

// A sample value: present, not NaN and not the empty text.
bool is_level(const Scalar& s) {
  return !s.is_na() && !(s.is_str() && s.as_string().empty());
}

bool level_less(const Scalar& a, const Scalar& b) {
  if (a.is_str() && b.is_str()) return a.as_string() < b.as_string();
  // Integers as integers: ids above 2^53 are not all apart as doubles.
  if (a.is_int() && b.is_int()) return a.as_int() < b.as_int();
  return a.as_double() < b.as_double();
}

bool level_equal(const Scalar& a, const Scalar& b) {
  return a == b;
}

// The distinct values of the last sampling pass that found any, ascending.
std::vector<Scalar> sample_levels_of(const Column& col, core::RandomState& rng) {
  const auto nrows = static_cast<std::int64_t>(col.nrows());
  std::int64_t row_count = 100;
  std::vector<Scalar> levels;
  while (levels.empty() && nrows > 0) {
    const std::int64_t k = std::min(nrows, row_count);
    const std::vector<std::int64_t> rows = rng.choice(nrows, k, false);
    for (std::int64_t r : rows) {
      Scalar s = col.get(static_cast<size_t>(r));
      if (is_level(s)) levels.push_back(std::move(s));
    }
    std::sort(levels.begin(), levels.end(), level_less);
    levels.erase(std::unique(levels.begin(), levels.end(), level_equal), levels.end());
    row_count *= 2;
    if (k == nrows) break;  // every row drawn: an all-missing column ends here
  }
  return levels;
}

// The element type of the column's first row alone, as the host frame
// types a one-row probe: a missing first value makes an integer column
// "float64" and a boolean one "object"; any other column keeps the name of
// its storage type.
std::string probe_dtype(const Column& col) {
  const framekit::SType stype = col.stype();
  if (col.nrows() > 0 && col.is_na(0)) {
    if (framekit::is_integer(stype)) return "float64";
    if (stype == framekit::SType::bool8) return "object";
  }
  return std::string(dtype_name_of(stype));
}

bool is_integer_field(FieldType t) {
  return t >= FieldType::I8 && t <= FieldType::U64;
}

// The detected format when the sample is dates of one format that every
// row of the column also parses with; none otherwise, without a message.
// A sample of other than texts (a boolean column typed "object") parses as
// no dates.
std::optional<std::string> datetime_format_of(const Column& col, const std::vector<Scalar>& sample) {
  try {
    std::vector<std::string> unique_values;
    for (const Scalar& s : sample) {
      if (!s.is_str()) return std::nullopt;
      unique_values.push_back(s.as_string());
    }
    const std::string format = detect_format(unique_values).get_format_string();
    if (format.empty()) throw AssertionError(std::string(kDatetimeFallback));
    std::vector<std::optional<std::string>> all;
    all.reserve(col.nrows());
    for (size_t i = 0; i < col.nrows(); ++i) {
      if (col.is_na(i))
        all.emplace_back();
      else
        all.emplace_back(std::string(col.str(i)));
    }
    to_datetime_fast(all, format);
    return format;
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::optional<storage::FileStamp> stamp_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return storage::file_stamp_of(st);
}

}  // namespace

records::RecordPtr make_column_schema(const std::string& train_dt_path, const std::string& c,
                                      const std::string& r) {
  if (!std::filesystem::exists(train_dt_path)) throw AssertionError(std::string(kTrainingFileNotFoundMaker));
  return column_schema_of(storage::open_dt(train_dt_path), c, r);
}

records::RecordPtr column_schema_of(const framekit::Frame& frame, const std::string& c, const std::string& r,
                                    std::optional<std::uint32_t> seed) {
  const Column col = frame.column(c);
  const std::string dtype = probe_dtype(col);
  const FieldType field_type = dtype_to_field_type(dtype);
  const bool is_numeric = field_type != FieldType::STRING;
  const bool is_integer = is_integer_field(field_type);
  std::optional<core::RandomState> own;
  if (seed) own.emplace(static_cast<std::int64_t>(*seed));
  const std::vector<Scalar> all_levels = sample_levels_of(col, own ? *own : core::process_rng().numpy());

  Value::List levels;
  for (size_t i = 0; i < all_levels.size() && i < 10; ++i) levels.push_back(value_of(all_levels[i]));
  Value min(0), max(0), datetime_format;
  if (is_numeric) {
    min = value_of(col.min());
    max = value_of(col.max());
  } else if (auto f = datetime_format_of(col, all_levels)) {
    datetime_format = *f;
  }
  return records::Record::make("TrainingColumn",
                               {Value(c), Value(dtype), Value(static_cast<std::int64_t>(field_type)),
                                Value(is_numeric), Value(is_integer), min, max, Value(col.count_na() > 0),
                                Value(std::move(levels)), datetime_format, Value(r)});
}

void column_schema_maker_subprocess(const SchemaBatch& batch) {
  const int w = std::max(1, batch.max_workers.value_or(1));
  const int n = std::max(1, static_cast<int>(static_cast<double>(utils::max_threads()) / w));
  framekit::set_nthreads(n);
  host::set_num_threads_when_loaded(framekit::get_nthreads());
  const size_t count =
      std::min({batch.col_list.size(), batch.dest_path_list.size(), batch.raw_col_list.size()});
  if (count == 0) return;
  // Every column reads the training file as it is at that column, but the
  // file is opened again only when it is no longer the one opened last:
  // opening reads the whole column list, so reopening an unchanged file per
  // column would be quadratic in a wide frame's width. A file that went away
  // part way ends the batch at the next column.
  std::optional<framekit::Frame> frame;
  std::optional<storage::FileStamp> opened;
  for (size_t i = 0; i < count; ++i) {
    if (!std::filesystem::exists(batch.train_dt_path))
      throw AssertionError(std::string(kTrainingFileNotFoundMaker));
    const std::optional<storage::FileStamp> now = stamp_of(batch.train_dt_path);
    if (!frame || !now || now != opened) {
      frame.reset();
      frame = storage::open_dt(batch.train_dt_path);
      opened = now;
    }
    const std::optional<std::uint32_t> seed =
        i < batch.seed_list.size() ? std::optional<std::uint32_t>(batch.seed_list[i]) : std::nullopt;
    const records::RecordPtr rec = column_schema_of(*frame, batch.col_list[i], batch.raw_col_list[i], seed);
    storage::save_obj(records::to_maps(rec->dump()), batch.dest_path_list[i]);
  }
}

}  // namespace vennelcore::experiment

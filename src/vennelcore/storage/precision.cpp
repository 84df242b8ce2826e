/*
 * Deletes wholly empty rows from a frame in place, and builds copies of frames whose numeric
 * columns are stored as floating point. update_precision takes its target from working_float_type,
 * then puts integer columns that are not excepted to int_col_can_be_date, so that dates stay
 * integers. That question goes to an installed hook, or to the built-in range test while none is
 * set. The hook is shared between threads, and g_hook_mutex guards both its replacement and its
 * copying.
 */
#include "vennelcore/storage/precision.h"

#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/config/log_seam.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/messages.h"

namespace vennelcore::storage {

namespace {

std::mutex g_hook_mutex;
IntColDateTest& date_hook() {
  static IntColDateTest hook;
  return hook;
}

bool is_missing(const framekit::Column& c, size_t row) {
  if (c.is_na(row)) return true;
  return c.ltype() == framekit::LType::str && c.str(row).empty();
}

constexpr double kFloat32Exact = 16777216.0;  // 2^24

}  // namespace

framekit::Frame& drop_missing_rows(framekit::Frame& data) {
  if (data.ncols() == 0 || data.nrows() == 0) return data;
  std::vector<int64_t> candidates(data.nrows());
  for (size_t i = 0; i < candidates.size(); ++i) candidates[i] = static_cast<int64_t>(i);
  for (const framekit::Column& col : data.columns()) {
    // Later columns are tested only at rows missing so far. With candidates 0, 1, 2 and a column
    // missing at 0 and 2, kept becomes 0, 2, still ascending.
    std::vector<int64_t> kept;
    for (int64_t r : candidates) {
      if (is_missing(col, static_cast<size_t>(r))) kept.push_back(r);
    }
    candidates.swap(kept);
    if (candidates.empty()) break;
  }
  if (!candidates.empty()) {
    config::config_print_line(pyformat(storage_messages::kDroppingEmptyRows,
                                       static_cast<int64_t>(candidates.size()),
                                       static_cast<int64_t>(data.nrows())));
    data.delete_rows(candidates);
    config::config_print_line(pyformat(storage_messages::kRowsLeft, static_cast<int64_t>(data.nrows())));
  }
  return data;
}

void set_int_col_can_be_date(IntColDateTest test) {
  std::lock_guard lock(g_hook_mutex);
  date_hook() = std::move(test);
}

bool builtin_int_col_can_be_date(const framekit::Frame& df) {
  try {
    VZ_ASSERT(df.ncols() == 1, "must be single column");
    const framekit::LType lt = df.column(0).ltype();
    if (lt != framekit::LType::int_) {
      throw AssertionError(
          pyformat("Column isn't integer type, but %s", std::string(framekit::ltype_repr(lt))));
    }
    const framekit::Scalar mn = df.min1();
    const framekit::Scalar mx = df.max1();
    if (mn.is_na() || mx.is_na()) return false;
    const int64_t lo = config::config().get_int("min_ymd_timestamp");
    const int64_t hi = config::config().get_int("max_ymd_timestamp");
    if (mn.as_int() >= lo && mx.as_int() <= hi) return true;
    // Four more digits hold hhmm: bounds of 20000101 and 20301231 would become 200001010000 and
    // 203012312359. Only the extremes are tested, so 20001399 between them goes unnoticed.
    return mn.as_int() >= lo * 10000 && mx.as_int() <= hi * 10000 + 2359;
  } catch (const std::exception& e) {
    logging::loggerwarning(nullptr, py_str_of_error(e));
    // Without hard_asserts a failed test means "not a date", and update_precision then casts the
    // column.
    if (config::config().get("hard_asserts").truthy()) throw;
    return false;
  }
}

bool int_col_can_be_date(const framekit::Frame& df) {
  IntColDateTest hook;
  {
    // Copied under the lock but called outside it, so a slow test holds up no other thread and may
    // itself install a new hook without deadlock.
    std::lock_guard lock(g_hook_mutex);
    hook = date_hook();
  }
  return hook ? hook(df) : builtin_int_col_can_be_date(df);
}

framekit::SType working_float_type(const std::optional<std::string>& data_type) {
  std::string precision = data_type ? *data_type : config::load_time().data_precision;
  if (precision != "float32" && precision != "float64") precision = config::load_time().dtype_global;
  return precision == "float32" ? framekit::SType::float32 : framekit::SType::float64;
}

framekit::Frame update_precision(const framekit::Frame& table, const std::vector<std::string>& exceptions,
                                 const std::optional<std::string>& data_type) {
  const framekit::SType target = working_float_type(data_type);

  std::vector<framekit::Column> columns;
  columns.reserve(table.ncols());
  try {
    for (size_t i = 0; i < table.ncols(); ++i) {
      const framekit::Column& col = table.columns()[i];
      const framekit::LType lt = col.ltype();
      const bool numeric =
          lt == framekit::LType::bool_ || lt == framekit::LType::int_ || lt == framekit::LType::real;
      const std::string& name = table.names()[i];
      bool cast = numeric && std::find(exceptions.begin(), exceptions.end(), name) == exceptions.end();
      // Tested last, so the hook sees only integer columns that would otherwise be cast.
      if (cast && lt == framekit::LType::int_ && int_col_can_be_date(table.select_one(name))) cast = false;
      if (!cast) {
        columns.push_back(col);
        continue;
      }
      framekit::SType to = target;
      // The comparison is strict: a maximum of 16777216 stays at float32, while 16777217, which
      // float32 would round to 16777216, moves the whole column to float64. Real columns are not
      // checked and narrow regardless.
      if (to == framekit::SType::float32 && lt == framekit::LType::int_) {
        const framekit::Scalar mn = col.min(), mx = col.max();
        if ((!mn.is_na() && std::fabs(mn.as_double()) > kFloat32Exact) ||
            (!mx.is_na() && std::fabs(mx.as_double()) > kFloat32Exact)) {
          to = framekit::SType::float64;
        }
      }
      columns.push_back(col.stype() == to ? col : col.cast(to));
    }
    return framekit::Frame(std::move(columns), table.names());
  } catch (...) {
    rethrow_as_engine_error();
  }
}

}  // namespace vennelcore::storage

/*
 * Brings a second frame into line with the training frame. Both are cleaned as copies, their
 * column names are compared, and the shared columns are then cast to the types that a one-row bind
 * of the two yields. The order matters: the bind has to see object columns already as text, and a
 * missing column throws before any cast is made. Two smaller checks stand beside this: one adds
 * the training's text columns to a list of exceptions, the other compares the extremes of an
 * integer column with the configured date bounds.
 */
#include "vennelcore/experiment/prep/column_consistency.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/messages.h"

namespace vennelcore::experiment {

using framekit::Frame;
using framekit::LType;
using framekit::Scalar;
using framekit::SType;

namespace {

Value name_list(const std::vector<std::string>& names) {
  Value::List l;
  for (const auto& n : names) l.emplace_back(n);
  return Value(std::move(l));
}

// The product is positive only for the infinity whose sign matches `sign`, which is 1 or -1.
// Scalars that are not real are turned away before `as_double` is called, so the extremes of a
// column of another type can be passed in.
bool is_inf(const Scalar& s, double sign) {
  return s.is_real() && std::isinf(s.as_double()) && s.as_double() * sign > 0;
}

// Object columns to text, infinities to NaN; true when anything changed.
bool clean_frame(Frame& f, const logging::LoggerArg& logger, const std::string& message_format,
                 const std::optional<std::string>& name) {
  bool changed = false;
  for (size_t i = 0; i < f.ncols(); ++i) {
    const framekit::Column& col = f.column(i);
    if (col.ltype() == LType::obj) {
      // Replacing the column may invalidate `col`, so the branch goes straight to the next column
      // and does not touch it again.
      f.set_column(static_cast<int64_t>(i), col.cast(SType::str32));
      changed = true;
      continue;
    }
    // The extremes are enough to find infinities without a scan here: a negative one would be the
    // minimum and a positive one the maximum. A column with both is still logged once.
    if (is_inf(col.min(), -1) || is_inf(col.max(), 1)) {
      const Value colname(f.names()[i]);
      // The format must fit the call: with `name` it takes the set name and then the column name,
      // without it just the column name.
      logging::loggerdata(logger,
                          name ? core::pyformat(message_format, std::vector<Value>{Value(*name), colname})
                               : core::pyformat(message_format, std::vector<Value>{colname}));
      changed = true;
    }
  }
  // One replacement over the whole frame serves every column the loop found, and a frame with
  // nothing to change skips it.
  if (changed) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    f.replace({Scalar(inf), Scalar(-inf)}, {Scalar(nan), Scalar(nan)});
  }
  return changed;
}

}  // namespace

ColumnTypesResult check_and_fix_column_types(const Frame& train_dt, const std::optional<Frame>& valid_dt,
                                             const std::string& name,
                                             const std::vector<std::optional<std::string>>& special_cols,
                                             const logging::LoggerArg& logger) {
  ColumnTypesResult out;
  // Recorded before cleaning, so the comparison further down is made against the caller's frame
  // and not against the cleaned copy.
  const std::vector<SType> train_types = train_dt.stypes();
  out.train = train_dt;
  out.train_changed = clean_frame(out.train, logger, std::string(kInfInTraining), std::nullopt);
  logging::loggerdebug(logger, "Making column types consistent 1.");
  // Without a second frame the training copy is only cleaned; `valid` stays empty and
  // `valid_changed` false.
  if (!valid_dt) return out;

  const std::vector<SType> valid_types = valid_dt->stypes();
  Frame valid = *valid_dt;
  out.valid_changed = clean_frame(valid, logger, std::string(kInfInOther), name);
  logging::loggerdebug(logger, "Making column types consistent 2.");

  std::vector<std::string> shared, train_only, missing, valid_only;
  // Both lists follow the training frame's column order. The order of `shared` is what later ties
  // each column to its entry in `common`.
  for (const std::string& c : out.train.names()) (valid.has_column(c) ? shared : train_only).push_back(c);
  if (!train_only.empty())
    logging::loggerdata(
        logger, core::pyformat(kOnlyInTraining, std::vector<Value>{Value(name), name_list(train_only)}));
  // Special columns are named in the log line above but do not cause the error. An empty optional
  // among them matches no column.
  for (const std::string& c : train_only) {
    const bool special = std::any_of(special_cols.begin(), special_cols.end(),
                                     [&](const std::optional<std::string>& s) { return s && *s == c; });
    if (!special) missing.push_back(c);
  }
  if (!missing.empty())
    throw InvalidDataError(
        core::pyformat(kColumnsMissing, std::vector<Value>{Value(name), name_list(missing)}));
  // Extra columns of the second frame are reported but stay in the result, and the casts below
  // leave them as they are.
  for (const std::string& c : valid.names())
    if (!out.train.has_column(c)) valid_only.push_back(c);
  if (!valid_only.empty())
    logging::loggerdata(logger,
                        core::pyformat(kOnlyInOther, std::vector<Value>{Value(name), name_list(valid_only)}));
  logging::loggerdebug(logger, "Making column types consistent 3.");

  const framekit::Slice first{.start = 0, .stop = 1, .step = 1};
  // A type belongs to the whole column, so one row of each frame is enough to learn the common
  // one, without binding the full data. `force` is given because the two sides may differ in type.
  // Both selections use the same name list, so column i of the probe is `shared[i]`.
  const Frame probe = framekit::rbind(
      {out.train.select(shared).rows(first), valid.select(shared).rows(first)}, /*force=*/true);
  logging::loggerdebug(logger, "Making column types consistent 4.");
  const std::vector<SType> common = probe.stypes();
  for (size_t i = 0; i < shared.size(); ++i) {
    out.train.set_column(shared[i], out.train.column(shared[i]).cast(common[i]));
    valid.set_column(shared[i], valid.column(shared[i]).cast(common[i]));
  }
  // The earlier flag has to be kept: turning an infinity into NaN changes values but no type, so
  // comparing types alone would miss it.
  out.train_changed = out.train_changed || out.train.stypes() != train_types;
  out.valid_changed = out.valid_changed || valid.stypes() != valid_types;
  logging::loggerdebug(logger, "Making column types consistent 5.");

  // Logical types are compared here, not storage types. A pair that still differs after the casts
  // throws, so no result with disagreeing shared columns is returned.
  for (const std::string& c : shared) {
    const LType a = out.train.column(c).ltype(), b = valid.column(c).ltype();
    if (a != b)
      throw AssertionError(core::pyformat(kInconsistentTypes, std::string(framekit::ltype_repr(a)),
                                          std::string(framekit::ltype_repr(b))));
  }
  out.valid = std::move(valid);
  return out;
}

std::vector<std::string> precision_exceptions_for_other(const Frame& train_dt,
                                                        const std::vector<std::string>& exceptions) {
  // The caller's entries keep their places, and a text column already among them is not added a
  // second time.
  std::vector<std::string> out = exceptions;
  for (const std::string& c : train_dt.names())
    if (train_dt.column(c).ltype() == LType::str && std::find(out.begin(), out.end(), c) == out.end())
      out.push_back(c);
  return out;
}

bool int_col_can_be_date(const Frame& df) {
  // Stands outside the try block, so a wrong column count throws whatever `hard_asserts` says.
  if (df.ncols() != 1) throw AssertionError(std::string(kSingleColumn));
  const auto& cfg = config::config();
  bool ymd = false, ymdhm = false;
  try {
    const framekit::Column& col = df.column(0);
    if (col.ltype() != LType::int_)
      throw AssertionError(core::pyformat(kNotIntegerColumn, std::string(framekit::ltype_repr(col.ltype()))));
    const Scalar mn = col.min(), mx = col.max();
    // A missing extreme means there is nothing to compare with the bounds; the throw goes to the
    // handler below, as for a wrong type.
    if (mn.is_na() || mx.is_na()) throw TypeError(std::string(kNoValuesToCompare));
    const std::int64_t lo = cfg.get_int("min_ymd_timestamp"), hi = cfg.get_int("max_ymd_timestamp");
    ymd = mn.as_int() >= lo && mx.as_int() <= hi;
    // Hour and minute take four more decimal digits. With bounds of 20000101 and 20301231, for
    // example, the accepted range is 200001010000 to 203012312359.
    ymdhm = mn.as_int() >= lo * 10000 && mx.as_int() <= hi * 10000 + 2359;
  } catch (const std::exception& e) {
    // Frame library errors are handled like the engine's own.
    logging::loggerwarning(nullptr, py_str_of_error(e));
    // When the error is not rethrown, the flags keep their initial false and so does the answer.
    if (cfg.get_bool("hard_asserts")) throw;
  }
  return ymd || ymdhm;
}

}  // namespace vennelcore::experiment

/*
 * Reads a column of nearly any type into nanosecond stamps. Columns other than date-times are
 * first brought to optional texts, so that one parser serves text, integers and floats alike. The
 * probe and the detector pick a format from training values, and read_date_column applies it
 * later, falling back on inference for the whole column. When nothing reads the column, it goes
 * over the values again to find one to name in the error.
 */
#include "vennelcore/transformers/dates/date_reading.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/utils/date_detect.h"
#include "vennelcore/utils/date_parse.h"
#include "vennelcore/utils/messages.h"

namespace vennelcore::transformers {
namespace {

using Texts = std::vector<std::optional<std::string>>;

// Tried in this order; once the first format reads a value, the second is not tried.
constexpr std::string_view kProbeFormats[] = {"%Y%m%d", "%Y%m%d%H%M"};

// The text of every value; empty texts, "None" and missing values are none.
// Whole floats read as integers, so that 20180101.0 meets "%Y%m%d".
Texts texts_of(const framekit::Column& col) {
  // Rows start as none, so the branches below fill in present values and simply skip the missing
  // ones.
  Texts out(col.nrows());
  if (framekit::is_string(col.stype())) {
    for (size_t i = 0; i < out.size(); ++i) {
      if (col.is_na(i)) continue;
      const std::string_view s = col.str(i);
      if (!s.empty() && s != "None") out[i] = std::string(s);
    }
  } else if (framekit::is_float(col.stype())) {
    // Narrower floats are widened so that one span type covers every float column.
    const framekit::Column f = col.cast(framekit::SType::float64);
    const std::span<const double> v = f.span<double>();
    for (size_t i = 0; i < out.size(); ++i) {
      if (std::isnan(v[i])) continue;
      // The bound keeps the cast within int64, whose largest value is about 9.22e18. 20180101.0
      // becomes "20180101", while 20180101.5, 1e19 and infinity take the other branch and keep
      // their float text.
      if (std::isfinite(v[i]) && v[i] == std::trunc(v[i]) && std::fabs(v[i]) < 9.0e18) {
        out[i] = std::to_string(static_cast<std::int64_t>(v[i]));
      } else {
        out[i] = py_str(core::Value(v[i]));
      }
    }
  } else {
    for (size_t i = 0; i < out.size(); ++i) {
      if (col.is_na(i)) continue;
      out[i] = col.get(i).to_string();
    }
  }
  return out;
}

// Whether some format reads `text` alone.
bool inferable(const std::string& text) {
  // The detector sees a list of this one text, and its format must then parse that text. An
  // exception and a parse without a value both count as no.
  try {
    return utils::parse_datetime(text, utils::detect_format({text}).get_format_string()).has_value();
  } catch (const Error&) {
    return false;
  }
}

bool any_present(const Texts& t) {
  return std::any_of(t.begin(), t.end(), [](const auto& v) { return v.has_value(); });
}

}  // namespace

std::optional<std::string> probe_date_format(const framekit::Column& col) {
  const Texts t = texts_of(col);
  for (std::string_view f : kProbeFormats) {
    try {
      const Stamps s = utils::to_datetime_fast(t, std::string(f));
      // A parse that yields only missing stamps proves nothing about the format, so a column
      // without values passes through both probes and ends with none.
      if (std::any_of(s.begin(), s.end(), [](const auto& v) { return v.has_value(); })) return std::string(f);
    } catch (const Error&) {
      // The next format, or the one held before.
    }
  }
  return std::nullopt;
}

std::optional<std::string> detect_date_format(const framekit::Column& col) {
  std::vector<std::string> distinct;
  for (const auto& v : texts_of(col))
    if (v) distinct.push_back(*v);
  if (distinct.empty()) return std::nullopt;
  // std::unique removes adjacent duplicates, so the sort has to come first. It also makes the
  // detector's input independent of the row order.
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  try {
    return utils::detect_format(distinct).get_format_string();
  } catch (const Error&) {
    return std::nullopt;  // transform infers, and names what it cannot read
  }
}

Stamps read_date_column(const std::string& name, const framekit::Column& col,
                        const std::optional<std::string>& format, bool strict) {
  if (col.stype() == framekit::SType::time64) {
    Stamps out(col.nrows());
    // Milliseconds become nanoseconds below: 1 turns into 1,000,000. An int64 of nanoseconds
    // reaches about 292 years either side of 1970, so a later or earlier date overflows and is
    // reported with the column's name.
    const framekit::Column ms = col.cast(framekit::SType::int64);
    for (size_t i = 0; i < out.size(); ++i) {
      if (col.is_na(i)) continue;
      std::int64_t ns = 0;
      if (__builtin_mul_overflow(ms.get(i).as_int(), std::int64_t{1'000'000}, &ns) ||
          ns == std::numeric_limits<std::int64_t>::min()) {
        throw ValueError(pyformat(kDateColumnUnreadable, name,
                                  pyformat(utils::messages::kOutOfBoundsStamp, col.get(i).to_string())));
      }
      out[i] = ns;
    }
    return out;
  }
  const Texts t = texts_of(col);
  // A column with no values returns as many missing stamps as it has rows, before any parsing, so
  // it raises nothing even under `strict`.
  if (!any_present(t)) return Stamps(t.size());
  // `strict` binds text columns only. A numeric column goes on to the lenient path below, even
  // with a format at hand.
  if (strict && format && framekit::is_string(col.stype())) {
    try {
      return utils::to_datetime_fast(t, format);
    } catch (const ValueError& e) {
      throw ValueError(pyformat(kDateColumnUnreadable, name, std::string(e.what())));
    }
  }
  if (format) {
    try {
      return utils::to_datetime_fast(t, format);
    } catch (const ValueError&) {
      // Another layout than at fit: inference may still read it.
    }
  }
  // Inference covers the whole column again, including values the fitted format had read, so the
  // stamps of one call come from a single parse.
  try {
    return utils::to_datetime_fast(t, std::nullopt);
  } catch (const ValueError& e) {
    for (const auto& v : t) {
      if (!v) continue;
      // With a fitted format, the first value it does not parse is the one reported, together with
      // that format.
      if (format && !utils::parse_datetime(*v, *format))
        throw ValueError(pyformat(kDateUnreadable, name, *v, *format));
      // Without a format from fit (a training column without values, say),
      // the value that no format reads on its own is the one to name.
      if (!format && !inferable(*v)) throw ValueError(pyformat(kDateNotInferred, name, *v));
    }
    // Reached when no single value is to blame, for example when values are readable one by one
    // but not together; the parser's own message is passed on.
    throw ValueError(pyformat(kDateColumnUnreadable, name, std::string(e.what())));
  }
}

}  // namespace vennelcore::transformers

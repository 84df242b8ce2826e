/*
 * Counts the rows of each class in a target column, logs them as a table, and deletes the rows of
 * classes below a minimum count. Labels are sorted once to count them and, when there are few
 * enough, again in natural order for display. The target values are copied out before anything is
 * deleted, and the returned row numbers refer to the frame as it was before the deletion. The text
 * helpers work on UTF-8 characters so that padding and cutting suit non-ASCII labels.
 */
#include "vennelcore/experiment/prep/class_rows.h"

#include <algorithm>
#include <map>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/metrics/working.h"

namespace vennelcore::experiment {

using framekit::Scalar;

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Bytes of the form 10xxxxxx continue a character and are skipped, so a two-byte "é" counts as 1.
size_t text_length(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

bool plain_less(const Scalar& a, const Scalar& b) {
  if (a.is_str() && b.is_str()) return a.as_string() < b.as_string();
  return a.as_double() < b.as_double();
}

// The first `n` characters (code points) of UTF-8 text: never a split character.
std::string first_characters(const std::string& s, size_t n) {
  size_t seen = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // `seen` advances only on the first byte of a character. For "aéb" and n = 2 the cut falls at
    // byte 3, where "b" starts, and gives "aé".
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && seen++ == n) return s.substr(0, i);
  }
  return s;
}

std::string label_text(const Scalar& s) {
  return s.to_string();
}

}  // namespace

// Compares run by run, digits against digits and text against text, so "a2" sorts before "a10".
bool natural_less(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool da = is_digit(a[i]), db = is_digit(b[j]);
    if (da && db) {
      size_t ei = i, ej = j;
      while (ei < a.size() && is_digit(a[ei])) ++ei;
      while (ej < b.size() && is_digit(b[ej])) ++ej;
      std::string_view na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
      while (na.size() > 1 && na[0] == '0') na.remove_prefix(1);
      while (nb.size() > 1 && nb[0] == '0') nb.remove_prefix(1);
      // With leading zeros stripped, the longer run is the larger number, so nothing is parsed and
      // no length can overflow: "007" becomes "7" and sorts before "12".
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = ei;
      j = ej;
    } else if (da != db) {
      return da;  // a number sorts before text
    } else {
      size_t ei = i, ej = j;
      while (ei < a.size() && !is_digit(a[ei])) ++ei;
      while (ej < b.size() && !is_digit(b[ej])) ++ej;
      const std::string_view ta = a.substr(i, ei - i), tb = b.substr(j, ej - j);
      if (ta != tb) return ta < tb;
      i = ei;
      j = ej;
    }
  }
  // One side is used up and the rest has matched, so the one with less left sorts first. "a01" and
  // "a1" both end with nothing left and compare as equal.
  return a.size() - i < b.size() - j;
}

std::vector<std::int64_t> sanitize_response_class_distribution(const logging::LoggerArg& logger,
                                                               framekit::Frame& train_dt,
                                                               const std::string& target,
                                                               std::optional<std::int64_t> min_rows_per_class,
                                                               const ClassRowsOptions& options) {
  const auto& cfg = config::config();
  const std::int64_t setting = cfg.get_int("min_rows_per_class");
  // The argument can only raise the configured minimum: a setting of 3 with an argument of 2 stays
  // 3.
  const std::int64_t minimum = min_rows_per_class ? std::max(*min_rows_per_class, setting) : setting;
  const framekit::Column& col = train_dt.column(target);
  if (col.ltype() == framekit::LType::real) {
    const framekit::SType want = metrics::dtype_global() == framekit::DType::float32
                                     ? framekit::SType::float32
                                     : framekit::SType::float64;
    if (col.stype() != want) throw AssertionError(std::string(kWrongResponseType));
  }
  const std::vector<Scalar> values = col.to_scalars();
  // Missing targets are left out of the counts, and the removal loop skips them too, so those rows
  // stay in the frame.
  std::vector<Scalar> labels;
  for (const Scalar& v : values)
    if (!v.is_na()) labels.push_back(v);
  // Sorting puts equal labels side by side, which the counting pass relies on because it compares
  // each value only with the last distinct one.
  std::sort(labels.begin(), labels.end(), plain_less);
  std::vector<std::int64_t> counts;
  {
    std::vector<Scalar> distinct;
    for (const Scalar& v : labels) {
      if (!distinct.empty() && distinct.back() == v) {
        ++counts.back();
      } else {
        distinct.push_back(v);
        counts.push_back(1);
      }
    }
    labels = std::move(distinct);
  }
  const std::int64_t limit = cfg.get_int("sanitize_natural_sort_limit");
  const auto nlabels = static_cast<std::int64_t>(labels.size());
  if (nlabels < limit) {
    std::vector<size_t> order(labels.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Indices are sorted instead of labels so that each count can follow its label. The stable
    // sort keeps the plain order for labels that natural_less holds equal.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      if (labels[a].is_str() && labels[b].is_str())
        return natural_less(labels[a].as_string(), labels[b].as_string());
      return plain_less(labels[a], labels[b]);
    });
    std::vector<Scalar> l;
    std::vector<std::int64_t> c;
    for (size_t i : order) {
      l.push_back(labels[i]);
      c.push_back(counts[i]);
    }
    labels = std::move(l);
    counts = std::move(c);
  }
  // An empty or all-missing target ends here, before any table or removal.
  if (labels.empty()) return {};

  size_t width = text_length(target);
  for (const Scalar& l : labels) width = std::max(width, text_length(label_text(l)));
  // `width` is the longest of the target name and all labels, so the unsigned subtraction cannot
  // wrap for the texts padded here.
  auto pad = [&](std::string_view s) { return std::string(width - text_length(s), ' '); };
  if (nlabels <= limit)
    logging::loggerdata(logger, core::pyformat("%s %s %s", target, pad(target), "frequency"));

  std::vector<size_t> insufficient;
  std::int64_t insufficient_rows = 0;
  std::string class_list;
  for (size_t i = 0; i < labels.size(); ++i) {
    if (counts[i] >= minimum) continue;
    insufficient.push_back(i);
    insufficient_rows += counts[i];
    if (!class_list.empty()) class_list += ", ";
    class_list += core::pyformat("%d for class '%s'", counts[i], label_text(labels[i]));
  }
  for (size_t i = 0; i < labels.size() && static_cast<std::int64_t>(i) < limit; ++i) {
    const std::string text = label_text(labels[i]);
    const std::string mark = counts[i] >= minimum ? "" : std::string(kInsufficientMark);
    logging::loggerdata(logger, core::pyformat("%s %s %d %s", text, pad(text), counts[i], mark));
  }
  // A negative limit shows no rows, hence the clamp to 0: with a limit of -1 and 5 labels the
  // message says 5, not 6.
  if (nlabels > limit)
    logging::loggerdata(logger,
                        core::pyformat(kMoreLabelsNotShown, nlabels - std::max<std::int64_t>(limit, 0)));
  const auto nrows = static_cast<std::int64_t>(train_dt.nrows());
  logging::loggerinfo(logger,
                      core::pyformat(kValidLabels, nlabels - static_cast<std::int64_t>(insufficient.size()),
                                     nrows - insufficient_rows));
  if (insufficient.empty()) return {};

  logging::loggerinfo(
      logger,
      core::pyformat(kInsufficientLabels, static_cast<std::int64_t>(insufficient.size()), insufficient_rows));
  const std::string warning =
      core::pyformat(kNeedMoreExamples, minimum, target, first_characters(class_list, 10000),
                     "Removing these rows from the " + options.name + " data.");
  logging::loggerdata(logger, "Warning: " + warning);
  if (options.task) {
    // Thrown before any row is deleted, so the frame is still intact.
    if (!options.experiment_id) throw KeyError("experiment_id");
    options.task->sync(*options.experiment_id,
                       Value(ValueMap{{Value("type"), Value("warning")}, {Value("data"), Value(warning)}}));
  }
  // Row numbers are collected in ascending order, and the break adds each row at most once, which
  // the size check after the deletion depends on.
  std::vector<std::int64_t> removed;
  for (size_t r = 0; r < values.size(); ++r) {
    if (values[r].is_na()) continue;
    for (size_t i : insufficient) {
      if (values[r] == labels[i]) {
        removed.push_back(static_cast<std::int64_t>(r));
        break;
      }
    }
  }
  const size_t before = train_dt.nrows();
  train_dt.delete_rows(removed);
  const size_t after = train_dt.nrows();
  if (after != before - removed.size())
    throw AssertionError(core::pyformat(kDeletionFailed, static_cast<std::int64_t>(removed.size()),
                                        static_cast<std::int64_t>(before), static_cast<std::int64_t>(after)));
  return removed;
}

}  // namespace vennelcore::experiment

/*
 * Serves rows of stored frame files as split-orientation JSON through two entry points. One finds
 * the directory through a job record and takes an offset and a count; the other takes a directory
 * and a short selection text, which Scan reads and parse_row_selection turns into a row, a list or
 * a slice. Both clip range bounds with resolve_bound and accept only single-component names. They
 * differ on trouble: the first answers "{}" for a bad name or a frame that does not open, the
 * second throws.
 */
#include "vennelcore/interpretation/timeseries/frame_service.h"

#include <filesystem>
#include <limits>

#include "framekit/pandas/frame_json.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/interpretation/timeseries/messages.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/paths.h"

namespace vennelcore::interpretation {

namespace fs = std::filesystem;

namespace {

// A slice bound over n rows: negative ones count from the end, then clipped.
std::int64_t resolve_bound(std::int64_t b, std::int64_t n) {
  // For 10 rows, -3 becomes 7, -15 becomes -5 and is clipped to 0, and 25 is clipped to 10.
  if (b < 0) b += n;
  return std::clamp<std::int64_t>(b, 0, n);
}

std::string split_json(const framekit::Frame& rows) {
  framekit::JsonWriteOptions o;
  o.orient = framekit::JsonOrient::split;
  return framekit::to_json(rows, o);
}

// A tiny scanner over the selection text: blanks between tokens skipped.
struct Scan {
  std::string_view s;
  std::size_t i = 0;
  void blanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
  // On a mismatch only blanks are consumed, so a caller can try another token at the same place.
  bool eat(char c) {
    blanks();
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  bool done() {
    blanks();
    return i == s.size();
  }
  std::optional<std::int64_t> integer(bool signed_ok) {
    blanks();
    const std::size_t at = i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || (signed_ok && s[i] == '-'))) neg = s[i++] == '-';
    const std::size_t digits = i;
    std::int64_t v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Refuses before the multiplication could overflow, which also turns away the eight largest
      // values of the type. The position stays on a digit, so an oversized slice bound fails at
      // the caller's next token instead of passing for an omitted one.
      if (v > (std::numeric_limits<std::int64_t>::max() - 9) / 10) return std::nullopt;
      v = v * 10 + (s[i++] - '0');
    }
    if (i == digits) {
      // A lone sign is put back, so "-:5" is refused rather than read as a slice with no start.
      i = at;
      return std::nullopt;
    }
    return neg ? -v : v;
  }
};

[[noreturn]] void bad_selection(std::string_view text) {
  throw ValueError(core::pyformat(tsmsg::kBadSelection, Value(std::string(text))));
}

}  // namespace

// A NUL is refused because file calls that take C strings would end the path there.
bool is_single_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

RowSelection parse_row_selection(std::string_view text) {
  Scan sc{text};
  RowSelection sel;
  if (sc.eat('[')) {
    sel.form = RowSelection::Form::list;
    if (!sc.eat(']')) {
      do {
        // A number must follow each comma, so "[1,]" is refused; "[]" does not get here and
        // selects no rows.
        const auto v = sc.integer(true);
        if (!v) bad_selection(text);
        sel.rows.push_back(*v);
      } while (sc.eat(','));
      if (!sc.eat(']')) bad_selection(text);
    }
    if (!sc.done()) bad_selection(text);
    return sel;
  }
  const auto first = sc.integer(true);
  if (!sc.eat(':')) {
    // Without a colon the text must be one whole number; an empty text fails here because it has
    // none.
    if (!first || !sc.done()) bad_selection(text);
    sel.row = *first;
    return sel;
  }
  sel.form = RowSelection::Form::slice;
  sel.start = first;
  sel.stop = sc.integer(true);
  if (sc.eat(':')) {
    sc.blanks();
    // "2:8:" is accepted and keeps the step of 1.
    if (!sc.done()) {
      const auto step = sc.integer(false);
      // A step of zero would keep the slice loop in query_framekit_process from ending.
      if (!step || *step <= 0) bad_selection(text);
      sel.step = *step;
    }
  }
  if (!sc.done()) bad_selection(text);
  return sel;
}

std::string get_interpret_timeseries_frame_data(const RecordReader& read, const std::string& frame_name,
                                                std::int64_t row_offset, std::int64_t num_rows,
                                                const std::string& job_key) {
  const records::RecordPtr job = read("interpret_timeseries", job_key);
  if (!job) throw KeyError(core::pyformat(tsmsg::kNoJob, Value("interpret_timeseries"), Value(job_key)));
  const records::RecordPtr entity = records::read_record(job->get("entity"), "InterpretTimeSeries");
  const Value& dir = entity ? entity->get("tmp_dir") : Value();
  if (!dir.is_string() || dir.as_string().empty()) {
    throw ValueError(core::pyformat(tsmsg::kNoTmpDir, Value("interpret_timeseries"), Value(job_key)));
  }
  // A stored directory is the store's word: confined to the data directory.
  const std::string tmp_dir = *storage::get_absolute_path(
      dir.as_string(), config::config().get_string("data_directory"), storage::PathSource::outside);
  if (!is_single_component(frame_name)) return "{}";
  const std::string path = tmp_dir + "/" + frame_name;
  if (!fs::exists(path)) return "{}";
  framekit::Frame f;
  try {
    f = storage::open_dt(path);
  } catch (const std::exception&) {
    return "{}";
  }
  const auto n = static_cast<std::int64_t>(f.nrows());
  std::int64_t stop;
  // The sum can overflow only when both values have the same sign, so the sign of num_rows tells
  // at which end to pin the stop.
  if (__builtin_add_overflow(row_offset, num_rows, &stop)) {
    stop = num_rows > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  const std::int64_t a = resolve_bound(row_offset, n), b = resolve_bound(stop, n);
  // With 25 rows, offset 20 and count 10 give bounds 20 and 30, clipped to 25, so rows 20 to 24
  // are returned. A negative count can put b below a; the max turns that into an empty slice.
  return split_json(f.rows(framekit::Slice{a, std::max(a, b), 1}));
}

std::string query_framekit_process(const std::string& frame_name, const std::string& tmp_path,
                                   const std::string& query_str) {
  const RowSelection sel = parse_row_selection(query_str);
  if (!is_single_component(frame_name))
    throw ValueError(core::pyformat(tsmsg::kBadFrameName, Value(frame_name)));
  const std::string path = tmp_path.ends_with('/') ? tmp_path + frame_name : tmp_path + "/" + frame_name;
  const framekit::Frame f = storage::open_dt(path);
  const auto n = static_cast<std::int64_t>(f.nrows());
  // Single rows and list entries are not clipped: with 6 rows, -6 to 5 are accepted and 6 throws,
  // whereas a slice may name 6 as its stop.
  const auto row_at = [&](std::int64_t r) {
    if (r < -n || r >= n) {
      throw ValueError(core::pyformat(tsmsg::kRowOutOfRange, Value(r), Value(n)));
    }
    return r < 0 ? r + n : r;
  };
  std::vector<int64_t> rows;
  switch (sel.form) {
    case RowSelection::Form::row:
      rows.push_back(row_at(sel.row));
      break;
    case RowSelection::Form::list:
      // Order and repeats are kept: "[3, 1, 3]" returns row 3 twice, with row 1 between.
      for (const auto r : sel.rows) rows.push_back(row_at(r));
      break;
    case RowSelection::Form::slice: {
      // "2:8:2" over 6 rows has its stop clipped from 8 to 6 and yields rows 2 and 4. A start at
      // or past the stop yields none.
      const std::int64_t a = sel.start ? resolve_bound(*sel.start, n) : 0;
      const std::int64_t b = sel.stop ? resolve_bound(*sel.stop, n) : n;
      for (std::int64_t r = a; r < b; r += sel.step) rows.push_back(r);
      break;
    }
  }
  return split_json(f.rows(std::span<const int64_t>(rows)));
}

}  // namespace vennelcore::interpretation

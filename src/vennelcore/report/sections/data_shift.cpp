// The data section's shift findings: parsed from the experiment's shift
// warnings, listed in a table and drawn, one figure per numeric column.
#include <exception>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/report/messages.h"
#include "vennelcore/report/plot/run_figures.h"
#include "vennelcore/report/sections/data_information.h"
#include "vennelcore/report/sections/helpers.h"
#include "vennelcore/report/tables/format_table.h"
#include "vennelcore/report/tables/report_table.h"
#include "vennelcore/storage/paths.h"

namespace vennelcore::report {

namespace {

// The search resumes after the inserted text, so a replacement that itself contains `from` is not
// replaced again. `from` must not be empty: an empty search text matches at every position and the
// loop would not end.
std::string shift_replace_all(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// The data type of the first training column named `name`; none without one.
Value column_type(const records::Record& data, const std::string& name) {
  // A column that is found but holds a null type gives the same null as a missing column, so
  // callers treat both as not found.
  for (const auto& c : field_records(data, "columns", "DatasetColumn")) {
    const Value& n = c->get("name");
    if (n.is_string() && n.as_string() == name) return c->get("data_type");
  }
  return Value();
}

// Ticks are passed on as they are, counts are turned into doubles. If either is no sequence this
// throws, which `_set_shift_plots` logs for the one finding it is drawing.
HistStats hist_of(const records::Record& stats) {
  HistStats h;
  const Value& ticks = stats.get("hist_ticks");
  const Value& counts = stats.get("hist_counts");
  if (!ticks.is_sequence() || !counts.is_sequence()) throw TypeError(std::string(msg::kNoHistogram));
  for (const auto& t : ticks.as_sequence()) h.hist_ticks.push_back(t);
  for (const auto& c : counts.as_sequence()) h.hist_counts.push_back(c.as_double());
  return h;
}

}  // namespace

// Fills `_shift_info`, which the table and the plots both read, so it has to run before them. With
// no usable finding the member is left as it was.
void DataInformation::_set_shift_information() {
  const Value& warnings = _experiment->get("warnings");
  if (!warnings.is_sequence()) return;
  // Every shift warning, in order; a line that does not parse is logged and
  // left out rather than ending the report.
  Value::List findings;
  for (const auto& w : warnings.as_sequence()) {
    // The phrase is looked for in the whole warning, while the parsing below goes line by line. A
    // line without the markers inside a matching warning is therefore logged as skipped.
    if (!w.is_string() || w.as_string().find(msg::kShiftPhrase) == std::string::npos) continue;
    std::size_t start = 0;
    const std::string& text = w.as_string();
    // For "a\nb" the passes start at 0 and 2, and the last sets `start` to 4, past the size of 3,
    // which ends the loop. The `<=` also gives a text that ends in a newline one last, empty line.
    while (start <= text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      start = end + 1;
      const std::size_t open = line.find("<<<"), close = line.find(">>>");
      const std::size_t pair = line.find("training and ");
      // The distance test keeps the length `close - open - 3` from wrapping below zero. In
      // "<<<age>>>" `open` is 0 and `close` is 6, so the name has 3 characters.
      if (open == std::string::npos || close == std::string::npos || close < open + 3 ||
          pair == std::string::npos) {
        logging::loggerwarning(_logger, pyformat(msg::kShiftLineSkipped, line));
        continue;
      }
      const std::string col = line.substr(open + 3, close - open - 3);
      // 13 is the length of "training and ". From "training and test data" the rest is "test
      // data", and the word up to the first space, "test", names the compared dataset.
      const std::string rest = line.substr(pair + 13);
      const std::string data = rest.substr(0, rest.find(' '));
      const Value type = column_type(*_train_data, col);
      if (type.is_null()) {
        logging::loggerwarning(_logger, pyformat(msg::kShiftLineSkipped, line));
        continue;
      }
      // The warning is kept with its markers turned into bold marks, so "<<<age>>>" reads
      // "**age**".
      findings.push_back(Value::dict(
          {{Value("shift_col"), Value(col)},
           {Value("shift_data"), Value(data)},
           {Value("shift_warning"), Value(shift_replace_all(shift_replace_all(line, "<<<", "**"), ">>>", "**"))},
           {Value("data_type"), type}}));
    }
  }
  // Without a finding the section shows no shift, as without a warning.
  if (!findings.empty()) _shift_info = Value::list(std::move(findings));
}

// Builds two parallel columns, one row per finding in warning order. A null `_shift_info` leaves
// the table unset.
void DataInformation::_set_shift_table() {
  if (_shift_info.is_null()) return;
  std::vector<Value> cols, data;
  for (const auto& f : _shift_info.as_sequence()) {
    cols.push_back(f.get(Value("shift_col")));
    data.push_back(f.get(Value("shift_data")));
  }
  _shift_table = format_table(ReportTable({{"shift_col", cols}, {"shift_data", data}}), _output_type);
}

// Works on the findings in place and adds "filename" and "relative_path" to those that get a
// figure. A finding without these keys was either not numeric or failed while being drawn.
void DataInformation::_set_shift_plots() {
  if (_shift_info.is_null()) return;
  // This has to be a reference: the keys set below must end up in `_shift_info` itself, not in a
  // copy.
  Value::List& findings = _shift_info.as_list();
  for (auto& f : findings) {
    // The try block sits inside the loop, so a failure costs one finding its figure and the next
    // ones are still drawn.
    try {
      const Value* c = f.find(Value("shift_col"));
      const std::string col = c && c->is_string() ? c->as_string() : std::string();
      const Value type = column_type(*_train_data, col);
      if (type.is_null()) throw IndexError(std::string(msg::kNoTrainColumn));
      // Other types are passed over without a log line, since having no figure is normal for them.
      if (!type.is_string() || (type.as_string() != "int" && type.as_string() != "real")) continue;
      const Value* d = f.find(Value("shift_data"));
      const std::string label = d && d->is_string() ? d->as_string() : std::string();
      const auto train_stats = get_stats_data(*_train_data, col);
      records::RecordPtr compare_stats;
      if (label == "validation") {
        if (!_valid_data) throw AttributeError(std::string(msg::kNoneColumns));
        compare_stats = get_stats_data(*_valid_data, col);
      } else if (label == "test") {
        if (!_test_data) throw AttributeError(std::string(msg::kNoneColumns));
        compare_stats = get_stats_data(*_test_data, col);
      } else {
        throw ValueError(std::string(msg::kShiftNeither));
      }
      // A path separator in the column name would leave the images folder.
      const std::string stem = shift_replace_all(col, "/", "_") + "_" + label;
      // Column "a/b" compared with "test" gives the stem "a_b_test" and the file "a_b_test.png".
      const std::string file = stem + ".png";
      plot_shift_distributions(hist_of(*train_stats), hist_of(*compare_stats), col, label,
                               storage::join_path(_images_dir, file));
      // Set only after the plot call has returned, so a finding never names a figure whose drawing
      // threw. "filename" has no extension, while "relative_path" has it.
      f.set(Value("filename"), Value(stem));
      f.set(Value("relative_path"), Value("./images/" + file));
    } catch (const std::exception&) {
      std::string tb = logging::current_exception_text();
      if (!tb.ends_with('\n')) tb += '\n';
      logging::loggererror(_logger, tb);
    }
  }
}

}  // namespace vennelcore::report

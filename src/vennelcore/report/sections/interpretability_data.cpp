// The interpretability section's data: the sampled training frame, the
// interpretation dataset and its labels, and the choice of top features.
#include <algorithm>
#include <unordered_map>

#include "framekit/csv/csv_reader.h"
#include "framekit/file/frame_file.h"
#include "framekit/frame/frame.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/union/sanitize.h"
#include "vennelcore/report/loaders/confined_path.h"
#include "vennelcore/report/messages.h"
#include "vennelcore/report/sections/helpers.h"
#include "vennelcore/report/sections/interpretability.h"
#include "vennelcore/report/tables/json_table.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/frame_helpers.h"

namespace vennelcore::report {

using core::pyformat;

// The experiment's parameters may be held as a plain dict or as a record, so both are tried. With
// neither, or with a target that is not a string, the result is the empty string, which
// top_features_of compares with column names and _get_lables passes on as the column to select.
std::string ModelInterpretabilityInformation::target_col() const {
  const Value& params = _experiment->get("parameters");
  Value target;
  if (params.is_dict()) {
    target = params.get(Value("target_col"), Value());
  } else if (const auto rec = records::as_record(params)) {
    target = rec->get("target_col");
  }
  return target.is_string() ? target.as_string() : std::string();
}

// Without training data the list is empty, so loops over the columns simply do nothing.
std::vector<records::RecordPtr> ModelInterpretabilityInformation::train_columns() const {
  if (!_train_data) return {};
  return field_records(*_train_data, "columns", "DatasetColumn");
}

// Keeps the first n rows and appends the individual rows beyond them. With n = 1000 and individual
// rows 5, 1200 and 1500, the positions are 0 to 999, then 1200 and 1500, and the map becomes 1200
// -> 1000 and 1500 -> 1001. Row 5 is already in the sample at its own position and gets no map
// entry.
framekit::Frame ModelInterpretabilityInformation::_get_train_dataset() const {
  const Value& bin = _train_data ? _train_data->get("bin_file_path") : Value();
  if (!bin.is_string() || bin.as_string().empty())
    throw TypeError(pyformat(msg::kNotPathLike, bin.type_name()));
  // The path is confined before anything is opened; both ways of reading below use only the
  // confined path.
  const std::string path = confined_path(bin.as_string(), _tmp_dir);
  const bool frame_file = path.ends_with(".bin") || path.ends_with(".jay");
  framekit::Frame frame = frame_file
                              ? framekit::open_frame_file(path)
                              : storage::read_data(logging::LoggerArg::discard(), path, "report", false);
  const std::int64_t n = config::config().get_int("lumex_sample_size");
  const auto rows = static_cast<std::int64_t>(frame.nrows());
  // A frame that fits is returned whole and the map gains nothing: each row id is then itself the
  // position, which is why _compute_pd_and_ice falls back to the id when it finds no entry.
  if (rows <= n) return frame;
  std::vector<std::int64_t> positions(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) positions[static_cast<std::size_t>(i)] = i;
  for (const Value& id : _individual_rows.as_sequence()) {
    // Negative ids also end here, since they are below n; _compute_pd_and_ice drops them later by
    // its range check.
    if (!id.is_integral() || id.as_int() < n) continue;
    // The size is taken before the push, so it is the index the row is about to get. Swapping the
    // two statements would make every entry point one row too far.
    _individual_row_map.set(id, Value(static_cast<std::int64_t>(positions.size())));
    positions.push_back(id.as_int());
  }
  // A chosen row beyond the training data fails the selection (IndexError).
  return frame.rows(positions);
}

// The names are kept after the first successful read. When neither file exists the error leaves
// the cache empty, so a later call looks for the files again.
std::vector<std::string> ModelInterpretabilityInformation::lumex_columns() const {
  if (_lumex_columns) return *_lumex_columns;
  const std::string sample = lumex_file("lumex-" + _lumex_key + "-sample.csv");
  const std::string whole = lumex_file("lumex-" + _lumex_key + ".csv");
  std::string path;
  // The sample file wins when both exist.
  if (storage::is_regular_file(sample)) {
    logging::loggerinfo(_logger, pyformat(msg::kFoundSampled, sample));
    path = sample;
  } else if (storage::is_regular_file(whole)) {
    logging::loggerinfo(_logger, pyformat(msg::kFoundOriginal, whole));
    path = whole;
  } else {
    throw ValueError(pyformat(msg::kNoLumexDataset, _lumex_key));
  }
  // Only the names are used: the header and one row.
  framekit::CsvOptions head;
  head.max_nrows = 1;
  _lumex_columns = framekit::read_csv(path, head).names();
  return *_lumex_columns;
}

// Resolves each interpretation column to a training column, first by its exact name and then by
// its sanitised one. The result follows the order of the interpretation file, and columns that
// match neither way are dropped without an error.
framekit::Frame ModelInterpretabilityInformation::sampled_columns(const framekit::Frame& train) const {
  const std::vector<std::string> columns = lumex_columns();
  // An experiment's interpretation writes its data under the model's
  // sanitised names: such a column stands for the training column it came
  // from. The names are renamed as the frame was, once, and only when needed.
  std::unordered_map<std::string, std::string> by_sanitised;
  const bool renamed =
      std::any_of(columns.begin(), columns.end(), [&](const std::string& c) { return !train.has_column(c); });
  if (renamed) {
    const std::vector<std::string> names = train.names();
    // The whole list is sanitised in one call, and the loop below relies on entry i of the result
    // belonging to name i.
    const std::vector<std::string> sanitised =
        evolution::sanitize_string_list(logging::LoggerArg::discard(), names);
    // Names that sanitising leaves alone need no entry because has_column finds them directly. If
    // two training columns share a sanitised name, emplace keeps the first.
    for (std::size_t i = 0; i < names.size(); ++i)
      if (sanitised[i] != names[i]) by_sanitised.emplace(sanitised[i], names[i]);
  }
  std::vector<std::string> kept;
  for (const std::string& c : columns) {
    std::string name = c;
    if (!train.has_column(c)) {
      const auto it = by_sanitised.find(c);
      if (it == by_sanitised.end()) continue;
      name = it->second;
    }
    // A file column that matches exactly and another that matches by its sanitised name can lead
    // to the same training column, which must be selected only once.
    if (std::find(kept.begin(), kept.end(), name) == kept.end()) kept.push_back(name);
  }
  return train.select(kept);
}

framekit::Frame ModelInterpretabilityInformation::_get_dataset() const {
  return sampled_columns(_get_train_dataset());
}

// Runs the same row selection as _get_dataset, so label i belongs to data row i. A change to the
// selection must stay in _get_train_dataset to keep the two aligned.
framekit::Frame ModelInterpretabilityInformation::_get_lables() const {
  return _get_train_dataset().select_one(target_col());
}

// Walks the training columns rather than the frame, so the list has training order. Any data type
// whose text contains "time" counts as a date-time column.
std::vector<std::string> ModelInterpretabilityInformation::top_features_of(const framekit::Frame& data,
                                                                           const Value& top_n) const {
  const std::string target = target_col();
  std::vector<std::string> features;
  for (const records::RecordPtr& c : train_columns()) {
    const std::string name = py_str(c->get("name"));
    const Value& type = c->get("data_type");
    const bool timeish = type.is_string() && type.as_string().find("time") != std::string::npos;
    if (name != target && !timeish && data.has_column(name)) features.push_back(name);
  }
  // A null, non-integral, zero or negative top_n means no limit.
  if (top_n.is_integral() && top_n.as_int() > 0) return _select_top_n_features(features, top_n);
  return features;
}

std::vector<std::string> ModelInterpretabilityInformation::_get_top_n_features(const Value& top_n) const {
  return top_features_of(_get_dataset(), top_n);
}

// When there are more features than n, they come back by falling importance, not in training
// order. For features a, b, c with n = 2 and importances a 0.1 and c 0.7, the result is c, a.
// Feature b has no importance and is left out, so fewer than n names can come back.
std::vector<std::string> ModelInterpretabilityInformation::_select_top_n_features(
    const std::vector<std::string>& features, const Value& n) const {
  // A short enough list is returned before the importance file is read, so that file is needed
  // only when there is something to cut.
  if (n.is_null() || static_cast<std::int64_t>(features.size()) <= n.as_int()) return features;
  const Value doc = read_experiment_json(*_experiment, "features_orig.json", _tmp_dir);
  const Value* imp = doc.is_dict() ? doc.find(Value("Relative Importance")) : nullptr;
  if (!imp || !imp->is_dict()) throw KeyError("Relative Importance");
  std::unordered_map<std::string, Value> importance;
  for (const auto& [k, v] : imp->as_dict()) importance.emplace(py_str(k), v);
  std::vector<std::pair<std::string, Value>> rows;
  for (const std::string& f : features)
    if (const auto it = importance.find(f); it != importance.end()) rows.emplace_back(f, it->second);
  // Non-numeric importances sort after all numbers and count as equal among themselves, which
  // keeps the comparison consistent for the sort. Being stable, the sort leaves ties in training
  // order.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    const bool an = !a.second.is_number(), bn = !b.second.is_number();
    if (an || bn) return !an && bn;
    return a.second.as_double() > b.second.as_double();
  });
  std::vector<std::string> out;
  for (const auto& [f, v] : rows) {
    if (static_cast<std::int64_t>(out.size()) >= n.as_int()) break;
    out.push_back(f);
  }
  return out;
}

}  // namespace vennelcore::report

// The interpretability section's partial dependence and ICE of the final
// model: the predict method, figure names and records, the cached PD frame,
// the drawing of one feature's figures and the figure sets the templates
// ask for.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/report/dependence/pd_cache.h"
#include "vennelcore/report/dependence/pd_ice.h"
#include "vennelcore/report/messages.h"
#include "vennelcore/report/plot/pdp.h"
#include "vennelcore/report/sections/experiment_overview.h"
#include "vennelcore/report/sections/helpers.h"
#include "vennelcore/report/sections/interpretability.h"
#include "vennelcore/report/sections/section_helpers.h"
#include "vennelcore/report/sections/section_progress.h"
#include "vennelcore/storage/files.h"

namespace vennelcore::report {

namespace fs = std::filesystem;
using core::pyformat;

namespace {

// The columns the drawing code looks up by name. They are handed to read_pd_frame together with
// the cache key, so a column newly needed for drawing belongs here too.
constexpr std::string_view kPdColumns[] = {"mean", "sd", "residuals_mean", "residuals_sd", kColOor};

// "{}" placeholders filled in order.
std::string fill_in_order(std::string_view pattern, std::initializer_list<std::string> parts) {
  // Placeholders beyond the last part stay in the text as "{}", and parts beyond the last
  // placeholder are ignored. "{} of {}" with a and b gives "a of b".
  std::string out;
  auto it = parts.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && it != parts.end()) {
      out += *it++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// Named formatting: "{name}" from `values` (KeyError when absent), "{{" and
// "}}" for single braces; the values are put in as they are.
std::string fill_named(std::string_view pattern, const Value& values) {
  // For example, "pdp_vaz_{info}{feature}.png" with info "oor_" and feature "age" gives
  // "pdp_vaz_oor_age.png".
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // Doubled braces are tested first, otherwise "{{" would be taken for the start of a name. A
    // single "}" outside a name falls through to the last branch and is copied.
    if ((c == '{' || c == '}') && i + 1 < pattern.size() && pattern[i + 1] == c) {
      out += c;
      ++i;
    } else if (c == '{') {
      const std::size_t end = pattern.find('}', i);
      if (end == std::string_view::npos) throw ValueError("Single '{' encountered in format string");
      const std::string key(pattern.substr(i + 1, end - i - 1));
      const Value* v = values.find(Value(key));
      if (!v) throw KeyError(core::py_repr(Value(key)));
      out += core::py_str(*v);
      // Continues after the closing brace in the pattern; inserted text is not scanned, so braces
      // inside a value cannot act as placeholders.
      i = end;
    } else {
      out += c;
    }
  }
  return out;
}

// A cell that is not a number becomes NaN instead of being skipped, so the result keeps one entry
// per grid point and stays aligned with the x values.
std::vector<double> cells_as_doubles(const std::vector<Value>& cells) {
  std::vector<double> out;
  out.reserve(cells.size());
  for (const Value& v : cells) out.push_back(v.is_number() ? v.as_double() : std::nan(""));
  return out;
}

// The returned reference points into the table, so the table must outlive it. The first column of
// that name is taken.
const std::vector<Value>& table_column(const ReportTable& t, const std::string& name) {
  for (std::size_t j = 0; j < t.num_columns(); ++j)
    if (t.names()[j] == name) return t.column(j);
  throw KeyError(core::py_repr(Value(name)));
}

// Lets a caller test for an optional column, such as a row's ICE column, where table_column would
// throw.
bool table_has_column(const ReportTable& t, const std::string& name) {
  for (const std::string& n : t.names())
    if (n == name) return true;
  return false;
}

}  // namespace

FinalModelPredict ModelInterpretabilityInformation::_get_predict_method() const {
  return FinalModelPredict::load(*_experiment, _tmp_dir);
}

// Built once from all training column names together, because telling clashing names apart needs
// the full list. Drawing a figure and looking it up compute the path separately, so a feature must
// get the same file-name part each time.
const FigureNames& ModelInterpretabilityInformation::figure_names() const {
  if (!figure_names_) {
    std::vector<std::string> names;
    for (const records::RecordPtr& c : train_columns()) names.push_back(core::py_str(c->get("name")));
    figure_names_.emplace(names);
  }
  return *figure_names_;
}

// Writes "feature" into the caller's dict before filling the pattern, so callers supply only
// "info" and, for ICE, "row". A pattern name absent from the dict is a KeyError.
std::string ModelInterpretabilityInformation::_get_plot_path(std::string_view x, Value& format_dict,
                                                             const records::Record& feature) const {
  const Value& name = feature.get("name");
  if (!name.is_string()) throw TypeError("expected str, got " + name.type_name());
  format_dict.set(Value("feature"), Value(figure_names()(name.as_string())));
  return (fs::path(_images_dir) / fill_named(x, format_dict)).string();
}

// A file that is there is taken as it is. The error-code form of exists makes a failed check count
// as no figure instead of throwing.
Value ModelInterpretabilityInformation::_get_existing_plot_dict(const std::string& path,
                                                                const std::string& desc) const {
  std::error_code ec;
  if (!fs::exists(path, ec)) return Value();
  return Value::dict({{"desc", desc},
                      {"absolute_path", path},
                      {"rendered_image", image_path_to_template_var(path, _template, _output_type)}});
}

// Tries the stored frame first and touches the training data and the model only when that gives
// nothing. The returned table has the grid in its first column, the mean, deviation, residual and
// out-of-range columns by name, and an ICE column under the id of each individual row it covers.
ReportTable ModelInterpretabilityInformation::_compute_pd_and_ice(const records::Record& feature) const {
  const std::string name = core::py_str(feature.get("name"));
  Value format = Value::dict({{"feature", figure_names()(name)}});
  const std::string path = experiment_file(*_experiment, fill_named(_pdp_json_name, format), _tmp_dir);
  // What the stored frame must have been made for.
  const Value key = Value::dict({{"rows", _individual_rows},
                                 {"out_of_range", Value(out_of_range)},
                                 {"sample_size", Value(config::config().get_int("lumex_sample_size"))},
                                 // Frames stored before the residuals of a two-class
                                 // model were of its response coded by the
                                 // experiment's own classes are made again.
                                 {"residuals", Value("response coded by the experiment's classes")}});
  if (fs::exists(path)) {
    logging::loggerinfo(_logger, pyformat(msg::kTryingToLoad, path));
    std::string why;
    std::optional<ReportTable> cached;
    // A cache file that cannot be read or parsed must not cost the feature its figures: the
    // exception text becomes the reason in the warning below, and the frame is computed anew.
    try {
      cached = read_pd_frame(storage::read_file_bytes(path), name, key,
                             std::vector<std::string>(std::begin(kPdColumns), std::end(kPdColumns)), &why);
    } catch (const std::exception& e) {
      why = e.what();
    }
    if (cached) return *cached;
    logging::loggerwarning(_logger, pyformat(msg::kCacheMiss, path, why));
  }
  // Must run before the row loop below, because loading the sampled data is what fills
  // _individual_row_map. With an empty map and 1000 sampled rows, id 1200 would be taken for a
  // position and dropped as out of range.
  const framekit::Frame data = _get_dataset();
  const FinalModelPredict predict = _get_predict_method();
  // The residuals of a two-class model are of its positive class's
  // probability: the response coded by the experiment's classes (the
  // model's own hold the coded classes of a text-labelled target, not its
  // texts).
  const framekit::Frame labels = class_coded_actuals(_get_lables(), experiment_labels());
  // ICE rows the data holds: the sampled positions, or the rows themselves.
  std::vector<std::int64_t> rows;
  // Pairs of row id and position in the sampled data, only for rows that were moved. With 1000
  // sampled rows and individual rows 5 and 1200, rows holds 5 and 1200 while positions holds only
  // (1200, 1000).
  std::vector<std::pair<std::int64_t, std::int64_t>> positions;
  for (const Value& id : _individual_rows.as_sequence()) {
    if (!id.is_integral()) continue;
    const Value* mapped = _individual_row_map.find(id);
    const std::int64_t pos = mapped ? mapped->as_int() : id.as_int();
    // Drops negative ids and, when the frame was not sampled, ids past its end, so such rows get
    // no ICE column.
    if (pos < 0 || pos >= static_cast<std::int64_t>(data.nrows())) continue;
    rows.push_back(id.as_int());
    if (mapped) positions.emplace_back(id.as_int(), pos);
  }
  ReportTable frame = compute_pd_and_ice(data, feature, predict.report_predict(), Value(out_of_range), labels,
                                         rows, positions);
  logging::loggerinfo(_logger, pyformat(msg::kTryingToSave, path));
  // Stored under the same key that the next call compares. A failed write throws here, and the
  // frame just computed is then not returned.
  storage::write_file_replace(path, pd_frame_json(frame, key));
  return frame;
}

// Draws every figure of one feature from a single frame: plain, out-of-range and residual PDP,
// then plain and out-of-range ICE for each row. Nothing is caught here; draw_and_find turns a
// failure into a missing figure, and files drawn before the failure stay on disk.
void ModelInterpretabilityInformation::_generate_pdp_and_ice_plots(const records::Record& feature) const {
  // The sorted table stays in a local because grid, the out-of-range column and the ICE columns
  // below are references into it.
  const ReportTable table = sort_by_grid(_compute_pd_and_ice(feature));
  const std::string name = core::py_str(feature.get("name"));
  const auto stats = field_record(feature, "stats", "DatasetColumnStats");
  if (!stats) throw AttributeError("'NoneType' object has no attribute 'is_numeric'");
  const bool numeric = stats->get("is_numeric").truthy();
  const std::vector<Value>& grid = table.column(0);
  const std::vector<Value>& oor = table_column(table, std::string(kColOor));
  // The format dict gets its "feature" entry in _get_plot_path, so each call passes a new one. The
  // out-of-range flags go into every input, and plot_oor alone tells the plain figure from the
  // out-of-range one.
  const auto draw = [&](const std::string& pattern, Value format, const char* mean, const char* sd,
                        const std::vector<Value>* ice, bool plot_oor) {
    PdpInput in;
    in.x = grid;
    in.x_name = name;
    in.pdp_mean = cells_as_doubles(table_column(table, mean));
    in.pdp_stddev = cells_as_doubles(table_column(table, sd));
    if (ice) in.ice_y = cells_as_doubles(*ice);
    in.out_of_range = oor;
    pdp_plot(in, _get_plot_path(pattern, format, feature), numeric, plot_oor);
  };
  // The info values here must match those the get_vaz_ methods pass. They are part of the file
  // name, so with a different text the figure would be drawn but not found.
  draw(_pdp_plot_name, Value::dict({{"info", ""}}), "mean", "sd", nullptr, false);
  draw(_pdp_plot_name, Value::dict({{"info", "oor_"}}), "mean", "sd", nullptr, true);
  draw(_pdp_plot_name, Value::dict({{"info", "residual_"}}), "residuals_mean", "residuals_sd", nullptr,
       false);
  for (const Value& row : _individual_rows.as_sequence()) {
    // A row the data does not hold has no ICE column and no figures.
    const std::string label = core::py_str(row);
    if (!table_has_column(table, label)) continue;
    const std::vector<Value>& ice = table_column(table, label);
    // The ICE figures take the feature's mean and deviation along with the row's own curve. There
    // is no residual ICE figure.
    draw(_ice_plot_name, Value::dict({{"info", ""}, {"row", row}}), "mean", "sd", &ice, false);
    draw(_ice_plot_name, Value::dict({{"info", "oor_"}, {"row", row}}), "mean", "sd", &ice, true);
  }
}

// Used when a figure file is missing. Since drawing produces all of the feature's figures, the
// other figure sets and the other rows then find their files without drawing again.
Value ModelInterpretabilityInformation::draw_and_find(const records::Record& feature, const std::string& path,
                                                      const std::string& desc) const {
  const std::string name = core::py_str(feature.get("name"));
  try {
    _generate_pdp_and_ice_plots(feature);
    return _get_existing_plot_dict(path, desc);
  } catch (const Interrupted&) {
    throw;  // an interrupted report stops, it does not go on without the feature
  } catch (const ExitRequest&) {
    throw;
  } catch (...) {
    // Any other failure costs only this feature: it is reported under the feature's name, and the
    // caller gets none and leaves the entry out.
    handle_exception(Value(std::string(msg::kPdIceFailed) + " " + name), _logger);
    return Value();
  }
}

// Works in three passes: collect the figures already there, draw the missing ones, then restore
// column order. Knowing all missing features before drawing starts gives the progress report its
// total.
Value ModelInterpretabilityInformation::_get_vaz_pdp_plots(const Value& top_n,
                                                           const std::string& info) const {
  const std::vector<std::string> chosen = _get_top_n_features(top_n);
  // Only membership matters from here on, so the importance order of a narrowed list is lost and
  // the training columns set the order.
  const std::set<std::string> wanted(chosen.begin(), chosen.end());
  Value out = Value::dict();
  // The features whose figures are still to be drawn, each told as it is done.
  std::vector<std::pair<records::RecordPtr, std::string>> pending;
  for (const records::RecordPtr& column : train_columns()) {
    const std::string name = core::py_str(column->get("name"));
    if (!wanted.contains(name)) continue;
    const std::string desc = fill_in_order(msg::kPdpDesc, {info, name});
    Value format = Value::dict({{"info", info}});
    const std::string path = _get_plot_path(_pdp_plot_name, format, *column);
    Value record = _get_existing_plot_dict(path, desc);
    if (record.is_null()) {
      pending.emplace_back(column, path);
      continue;
    }
    out.set(Value(name), record);
  }
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const auto& [column, path] = pending[i];
    const std::string name = core::py_str(column->get("name"));
    const Value record = draw_and_find(*column, path, fill_in_order(msg::kPdpDesc, {info, name}));
    // Told after failed features too, so the count still reaches the total.
    tell_section_progress(
        {.step = "partial dependence", .item = name, .done = i + 1, .total = pending.size()});
    if (!record.is_null()) out.set(Value(name), record);
  }
  // In the order of the training columns, as without figures to draw.
  Value ordered = Value::dict();
  // Features drawn late were added at the end. With columns a, b, c and only b missing at first,
  // out holds a, c, b, and this loop brings it back to a, b, c.
  for (const records::RecordPtr& column : train_columns()) {
    const Value name(core::py_str(column->get("name")));
    if (const Value* r = out.find(name)) ordered.set(name, *r);
  }
  return ordered;
}

// Goes row by row and feature by feature. The first row that misses a feature's file has the
// figures of all rows drawn, so later rows normally just find theirs.
Value ModelInterpretabilityInformation::_get_vaz_ice_plots(const Value& top_n,
                                                           const std::string& info) const {
  const std::vector<std::string> chosen = _get_top_n_features(top_n);
  Value names = Value::list();
  for (const std::string& c : chosen) names.append(Value(c));
  // The chosen features are printed to standard output, not logged, as the Python text of a tuple
  // of the label and the list, in the order _get_top_n_features returned them.
  const std::string line =
      core::py_repr(Value::tuple({Value(std::string(msg::kFeaturesLine)), names})) + "\n";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
  const std::set<std::string> wanted(chosen.begin(), chosen.end());
  const std::vector<records::RecordPtr> columns = train_columns();
  Value out = Value::dict();
  for (const Value& row : _individual_rows.as_sequence()) {
    Value per_row = Value::dict();
    for (const records::RecordPtr& column : columns) {
      const std::string name = core::py_str(column->get("name"));
      if (!wanted.contains(name)) continue;
      const std::string desc = fill_in_order(msg::kIceDesc, {info, core::py_str(row), name});
      Value format = Value::dict({{"info", info}, {"row", row}});
      const std::string path = _get_plot_path(_ice_plot_name, format, *column);
      Value record = _get_existing_plot_dict(path, desc);
      // Can still give none after a successful drawing, namely for a row without an ICE column;
      // the feature is then left out for that row.
      if (record.is_null()) record = draw_and_find(*column, path, desc);
      if (!record.is_null()) per_row.set(Value(name), record);
    }
    // The template therefore never gets a row id with an empty set of figures.
    if (!per_row.empty()) out.set(row, per_row);
  }
  return out;
}

// The empty info selects the file names without a prefix.
Value ModelInterpretabilityInformation::get_vaz_pdp_plots(const Value& top_n) const {
  return _get_vaz_pdp_plots(top_n, "");
}
// Shows the same mean and deviation as the plain set, drawn with the out-of-range option on.
Value ModelInterpretabilityInformation::get_vaz_pdp_out_of_range_plots(const Value& top_n) const {
  return _get_vaz_pdp_plots(top_n, "oor_");
}
// Reads the figures drawn from the residual columns instead of the prediction ones.
Value ModelInterpretabilityInformation::get_vaz_pdp_residual_plots(const Value& top_n) const {
  return _get_vaz_pdp_plots(top_n, "residual_");
}
// Shares its drawing step with the PDP sets, so after those have run the files of the same
// features usually exist.
Value ModelInterpretabilityInformation::get_vaz_ice_plots(const Value& top_n) const {
  return _get_vaz_ice_plots(top_n, "");
}
// Same rows and features as the plain ICE set for the same top_n, found under the "oor_" file
// names.
Value ModelInterpretabilityInformation::get_vaz_ice_out_of_range_plots(const Value& top_n) const {
  return _get_vaz_ice_plots(top_n, "oor_");
}

}  // namespace vennelcore::report

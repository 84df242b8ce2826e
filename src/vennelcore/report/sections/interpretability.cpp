/*
 * Reads the files of one interpretation run from its folder and turns them into the tables and
 * figures of the report. The constructor fixes the folder, checks that the run belongs to the
 * experiment's model, then loads the summary, the aggregated frame and the global figure in that
 * order, as each step needs what the earlier ones stored. The later getters are const but keep
 * their results in shared caches, so a repeated call does not draw again. Multinomial runs have no
 * aggregated frame here, and the parts that rest on it give null. The tables at the end publish
 * members and methods by name.
 */
#include "vennelcore/report/sections/interpretability.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "framekit/csv/csv_reader.h"
#include "framekit/file/frame_file.h"
#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/numformat.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/interpretation/model_link.h"
#include "vennelcore/logging/user_warnings.h"
#include "vennelcore/report/dependence/figure_names.h"
#include "vennelcore/report/loaders/confined_path.h"
#include "vennelcore/report/messages.h"
#include "vennelcore/report/plot/importance.h"
#include "vennelcore/report/plot/klime.h"
#include "vennelcore/report/plot/pdp.h"
#include "vennelcore/report/plot/tree.h"
#include "vennelcore/report/render/messages.h"
#include "vennelcore/report/sections/section_helpers.h"
#include "vennelcore/report/tables/format_table.h"
#include "vennelcore/report/tables/json_table.h"
#include "vennelcore/report/tables/report_table.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/paths.h"

namespace vennelcore::report {

namespace fs = std::filesystem;
using core::pyformat;

namespace {

constexpr std::string_view kKlimeMissing = "file {0} was not found for lumex_experiment_{1}";
constexpr std::string_view kRowsMissing =
    "The following row ids do not exist in the aggregated frame and will not be shown: {}";
constexpr std::string_view kNoRows = "None of the following row ids exist in the aggregated frame: {}";
constexpr std::string_view kLocoDesc = "Loco plot of the final model for row {}";
constexpr std::string_view kMissingKlime =
    "The row id does not exist in the aggregated lumex frame and will not be shown";

// Puts `a` in place of the first "{0}" and the first "{}", and `b` in place of the first "{1}". A
// pattern may use either style: kLocoDesc with "5" gives "Loco plot of the final model for row 5".
// A mark that the pattern lacks is simply skipped.
std::string fill(std::string_view pattern, const std::string& a, const std::string& b = {}) {
  std::string out(pattern);
  for (const char* key : {"{0}", "{}"}) {
    const std::size_t at = out.find(key);
    if (at != std::string::npos) out.replace(at, std::string_view(key).size(), a);
  }
  const std::size_t at = out.find("{1}");
  if (at != std::string::npos) out.replace(at, 3, b);
  return out;
}

// Missing cells are tested first and become null, so that no typed read is tried on them. A type
// with no branch of its own falls back to its text.
Value scalar_value(const framekit::Scalar& s) {
  if (s.is_na()) return Value();
  if (s.is_bool()) return Value(s.as_bool());
  if (s.is_int()) return Value(s.as_int());
  if (s.is_real()) return Value(s.as_double());
  if (s.is_str()) return Value(s.as_string());
  return Value(s.to_string());
}

Value read_json(const std::string& path) {
  return core::parse_py_json(storage::read_file_bytes(path));
}

std::string row_text(const Value& row) {
  return core::py_str(row);
}

// The shape of one figure entry. get_individual_info builds its placeholder with the same three
// keys, so a change here has to be made there as well.
Value plot_entry(const std::string& desc, const std::string& path, const Value& rendered) {
  return Value::dict({{"desc", desc}, {"absolute_path", path}, {"rendered_image", rendered}});
}

}  // namespace

ModelInterpretabilityInformation::ModelInterpretabilityInformation(
    std::string lumex_key, records::RecordPtr experiment, records::RecordPtr train_data,
    records::RecordPtr valid_data, records::RecordPtr test_data, std::optional<std::string> tmp_dir,
    std::string images_dir, std::string output_type, Value individual_rows, std::int64_t out_of_range_,
    logging::LoggerArg logger)
    : _lumex_key(std::move(lumex_key)),
      _experiment(std::move(experiment)),
      _train_data(std::move(train_data)),
      _valid_data(std::move(valid_data)),
      _test_data(std::move(test_data)),
      _tmp_dir(std::move(tmp_dir)),
      _images_dir(std::move(images_dir)),
      _output_type(std::move(output_type)),
      out_of_range(out_of_range_),
      _logger(std::move(logger)) {
  // The key names a folder: only a plain key is used.
  storage::check_experiment_key(_lumex_key);
  // The folder must be known before anything below runs, since the model check and all file names
  // are built from it.
  _lumex_folder = storage::get_absolute_path("lumex_experiment_" + _lumex_key, _tmp_dir).value();
  check_interpreted_model();
  // Only null selects the default rows 0 and 1; an empty list is kept and means no individual
  // rows.
  _individual_rows = individual_rows.is_null() ? Value::list({0, 1}) : individual_rows;
  // get_loco_plots looks this entry up with at(), so it has to exist before the first call.
  _plots.set(Value(_loco_key), Value::dict());

  set_klime_json();
  set_klime_bin();
  set_klime_global_plot();
}

// Loads the summary that multinomial() and the reason code and cluster tables read. It must run
// before the other two setters, because both ask multinomial() first. A missing file ends the
// construction with an error that names the path and the key.
void ModelInterpretabilityInformation::set_klime_json() {
  // An empty summary counts as not read.
  if (!_klime_dict.as_dict().empty()) return;
  const std::string klime = lumex_file("klimeData.json");
  if (!storage::is_regular_file(klime)) throw ValueError(fill(kKlimeMissing, klime, _lumex_key));
  _klime_dict = read_json(klime);
}

// Opens the aggregated frame once. For a multinomial run `agg_` stays empty, so code that uses the
// frame has to test multinomial() or `agg_` first.
void ModelInterpretabilityInformation::set_klime_bin() {
  if (agg_ || multinomial()) return;
  agg_ = std::make_shared<framekit::Frame>(framekit::open_frame_file(lumex_file("agg_frame.bin")));
}

// Draws the global figure from `agg_`, which set_klime_bin must have opened. The file goes to
// `_images_dir`, while the entry also records "./images/klime_global.png" as its relative path.
void ModelInterpretabilityInformation::set_klime_global_plot() {
  if (multinomial()) return;
  const std::string relative = (fs::path("./images") / "klime_global.png").string();
  // An entry that is already held only gets its relative path renewed; the figure is not drawn a
  // second time.
  if (Value* held = _plots.as_dict().find(Value("klime_global"))) {
    held->set(Value("relative_path"), Value(relative));
    return;
  }
  plot_klime_global(*agg_, (fs::path(_images_dir) / "klime_global.png").string());
  _plots.set(Value("klime_global"), Value::dict({{Value("desc"), Value("KLIME Global Plot")},
                                                 {Value("filename"), Value("klime_global.png")},
                                                 {Value("relative_path"), Value(relative)}}));
}

ModelInterpretabilityInformation::~ModelInterpretabilityInformation() = default;

// Stores the template and hands it to render_images together with the plots gathered so far.
// Figures made later take the stored template themselves as they are created, so both routes use
// the same one.
void ModelInterpretabilityInformation::set_template(Value tpl) const {
  _template = std::move(tpl);
  render_images(_plots, _template, _output_type);
}

// Compares the model named by the run's folder with the experiment's own model. A link that names
// no model gives a warning and lets the report go on; a link to a different model is an error.
// Without a stored model path there is nothing to compare, and the check ends silently.
void ModelInterpretabilityInformation::check_interpreted_model() const {
  // No such interpretation: its missing files say so, not a warning about
  // the model it would name.
  std::error_code ec;
  // The overload with `ec` reports a failed lookup as false instead of throwing.
  if (!fs::is_directory(_lumex_folder, ec)) return;
  const interpretation::ModelLink link = interpretation::read_model_link(_lumex_folder);
  if (!link.model) {
    logging::loggerwarning(_logger, pyformat(msg::kLumexOfNoModel, _lumex_key));
    return;
  }
  Value stored;
  // A record without this field is treated like one with an empty path: `stored` stays null and
  // the next test returns.
  try {
    stored = _experiment->get("fitted_model_path");
  } catch (const AttributeError&) {
  }
  if (!stored.is_string() || stored.as_string().empty()) return;
  // Both sides are made canonical before the comparison, so two spellings of one place, such as
  // "a/../b" and "b", count as equal. weakly_canonical also accepts a path whose last parts do not
  // exist.
  const fs::path own = fs::weakly_canonical(confined_path(stored.as_string(), _tmp_dir));
  if (fs::weakly_canonical(*link.model) != own)
    throw ValueError(pyformat(msg::kLumexOfOtherModel, _lumex_key, *link.model, own.string()));
}

std::string ModelInterpretabilityInformation::lumex_file(const std::string& name) const {
  return (fs::path(_lumex_folder) / name).string();
}

// Tells whether the KLIME parts are to be left out. It depends on set_klime_json having run, and a
// summary that is not a dict raises the same KeyError as one without the flag.
bool ModelInterpretabilityInformation::multinomial() const {
  // Every reader acts only when the summary says false; a summary that says
  // nothing is an error.
  const Value* m = _klime_dict.is_dict() ? _klime_dict.find(Value("isMultinomial")) : nullptr;
  if (!m) throw KeyError("'isMultinomial'");
  // Whatever does not compare equal to false counts as multinomial, so an unexpected value
  // switches the KLIME parts off rather than on.
  return !py_equal(*m, Value(false));
}

// Builds one table per feature from pdp.json. Each element holds a list of value columns and a
// list of column descriptions, matched by position. The first column's name is the feature and
// becomes the key of the table. The result is cached under the run's key, so the file is read
// once.
Value ModelInterpretabilityInformation::get_pdp_dataframes() const {
  const Value key(_lumex_key);
  if (const Value* v = _pdp.find(key)) return *v;
  const Value doc = read_json(lumex_file("pdp.json"));
  Value tables = Value::dict();
  for (const Value& element : doc.get(Value("partial_dependence_data")).as_sequence()) {
    const auto& data = element.get(Value("data")).as_sequence();
    const auto& columns = element.get(Value("columns")).as_sequence();
    // Rules out an empty table, as `data[0]` and `columns[0]` are read below, and a value column
    // without a description. Surplus descriptions are allowed and ignored.
    if (data.empty() || columns.size() < data.size()) throw ValueError("pdp.json: a table without columns");
    for (const Value& values : data)
      if (values.size() != data[0].size()) throw ValueError("All arrays must be of the same length");
    Value table = Value::dict();
    for (std::size_t i = 0; i < data.size(); ++i) table.set(columns[i].get(Value("name")), data[i]);
    // A later element with the same first column replaces the earlier table.
    tables.set(columns[0].get(Value("name")), table);
  }
  _pdp.set(key, tables);
  return tables;
}

// Draws one figure for each table of get_pdp_dataframes and returns them keyed by feature. The
// whole dict is stored only after the last figure, so an error halfway leaves nothing cached and
// the next call starts again.
Value ModelInterpretabilityInformation::get_surrogate_pdp_plots() const {
  const Value key("pdp_" + _lumex_key);
  // A null entry counts as not drawn yet.
  if (const Value* v = _plots.find(key); v && !v->is_null()) return *v;
  const Value tables = get_pdp_dataframes();
  std::vector<std::string> names;
  for (const auto& [feature, table] : tables.as_dict()) names.push_back(core::py_str(feature));
  // Built from the full list of features before the first file is named; the loop then asks it for
  // each feature's part of the file name.
  const FigureNames parts(names);
  Value plots = Value::dict();
  for (const auto& [feature, table] : tables.as_dict()) {
    PdpInput in;
    // The feature's own values stand in the table under the feature's name, because
    // get_pdp_dataframes uses the first column's name both as table key and as column key.
    in.x = table.get(feature).as_sequence();
    in.x_name = core::py_str(feature);
    std::vector<double> mean, sd;
    for (const Value& v : table.get(Value("mean_response")).as_sequence()) mean.push_back(v.as_double());
    for (const Value& v : table.get(Value("stddev_response")).as_sequence()) sd.push_back(v.as_double());
    in.pdp_mean = mean;
    in.pdp_stddev = sd;
    const std::string path =
        (fs::path(_images_dir) / ("pdp_surrogate_" + parts(core::py_str(feature)) + ".png")).string();
    plots.set(feature, image_path_to_template_var(pdp_plot(in, path), _template, _output_type));
  }
  _plots.set(key, plots);
  return plots;
}

// Draws the surrogate tree from its JSON file on the first call and returns the cached template
// value afterwards.
Value ModelInterpretabilityInformation::get_decision_tree_plot() const {
  const Value key("decision_tree_" + _lumex_key);
  if (const Value* v = _plots.find(key); v && !v->is_null()) return *v;
  const Value tree = read_json(lumex_file("dtSurrogate.json"));
  const std::string path = (fs::path(_images_dir) / ("dtSurrogate_" + _lumex_key + ".png")).string();
  const Value out = image_path_to_template_var(plot_tree(tree, path), _template, _output_type);
  _plots.set(key, out);
  return out;
}

// Draws one figure per individual row, setting the row's own contributions beside the mean of each
// feature over the whole frame. Results are added to the dict held in `_plots`, so rows drawn by
// an earlier call are kept and skipped.
Value ModelInterpretabilityInformation::get_loco_plots() const {
  // A reference and not a copy: the set() at the end of the loop must reach the cache.
  Value& plots = _plots.as_dict().at(Value(_loco_key));
  // An interpretation run without LOCO: the rows' LOCO figures are left out.
  if (!storage::is_regular_file(lumex_file("loco_frame.bin"))) {
    // The flag lets the warning appear once per object, however often the getter is called.
    if (!loco_absence_told_) logging::loggerwarning(_logger, pyformat(msg::kLumexWithoutLoco, _lumex_key));
    loco_absence_told_ = true;
    return plots;
  }
  const framekit::Frame loco = framekit::open_frame_file(lumex_file("loco_frame.bin"));
  const auto n = static_cast<std::int64_t>(loco.nrows());
  std::vector<std::string> features;
  std::vector<double> global;
  double bias = 0;
  bool has_bias = false;  // the first "bias" column counts
  for (std::size_t j = 0; j < loco.ncols(); ++j) {
    const std::string& name = loco.names()[j];
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < loco.nrows(); ++i) {
      const framekit::Scalar s = loco.column(static_cast<std::int64_t>(j)).get(i);
      // Missing cells count neither in the sum nor in the divisor: 1, missing, 3 gives a mean of
      // 2. A column with no values at all gets NaN instead of a division by zero.
      if (s.is_na()) continue;
      sum += s.as_double();
      ++count;
    }
    const double mean = count ? sum / static_cast<double>(count) : std::nan("");
    if (name == "bias") {
      // The mean of the bias column becomes the offset of the figures and is kept out of the
      // features.
      if (!has_bias) bias = mean;
      has_bias = true;
    } else if (name != "qiroframe_idx") {  // the row-id column is no feature
      // `features` and `global` grow together, and `local` is later filled in the order of
      // `features`. The three become columns of one frame, so they must stay equally long and in
      // the same order.
      features.push_back(name);
      global.push_back(mean);
    }
  }
  for (const Value& row : _individual_rows.as_sequence()) {
    // The row value is used directly as a position in the frame, so it must be an integer from 0
    // to n - 1. Other values get no entry, and get_individual_info then shows its placeholder.
    if (plots.contains(row) || !row.is_integral() || row.as_int() < 0 || row.as_int() >= n) continue;
    // A frame without "bias" (the stand-in backend writes none) draws
    // without an offset.
    std::vector<double> local;
    for (const std::string& f : features)
      local.push_back(loco.column(f).get(static_cast<std::size_t>(row.as_int())).as_double());
    framekit::Frame table({{"Name", framekit::Column::from_strings(features)},
                                 {"Local", framekit::Column::from_vector(local)},
                                 {"Global", framekit::Column::from_vector(global)}});
    const std::string path = (fs::path(_images_dir) / ("loco_" + row_text(row) + ".png")).string();
    const std::string drawn =
        feature_importance_plot(table, "Global", "Name", "", std::nullopt, path, std::string("Local"), bias);
    // The entry is stored as soon as its figure is drawn, which is also what makes a repeated row
    // id in the list draw only once.
    plots.set(row, plot_entry(fill(kLocoDesc, row_text(row)), drawn,
                              image_path_to_template_var(drawn, _template, _output_type)));
  }
  return plots;
}

// Splits the global coefficients by sign into two tables and returns them as a pair, positive
// first. A coefficient of exactly zero appears in neither table. Returns null for a multinomial
// run.
Value ModelInterpretabilityInformation::top_reason_codes(std::int64_t table_len) const {
  if (multinomial()) return Value();
  const auto& parms = _klime_dict.get(Value("global_parms")).as_sequence();
  const auto& coeff = _klime_dict.get(Value("global_coeff")).as_sequence();
  // The two lists are paired by index below, so unequal lengths must stop here.
  if (parms.size() != coeff.size()) throw ValueError("All arrays must be of the same length");
  std::vector<std::vector<Value>> pos, neg;
  for (std::size_t i = 0; i < parms.size(); ++i) {
    const double c = coeff[i].as_double();
    if (c > 0) pos.push_back({parms[i], coeff[i]});
    if (c < 0) neg.push_back({parms[i], coeff[i]});
  }
  // Ascending order puts the strongest negative effect first: -0.2, -0.9 becomes -0.9, -0.2. It
  // has to come before the cut, which keeps only the head of the list.
  std::stable_sort(neg.begin(), neg.end(),
                   [](const auto& a, const auto& b) { return a[1].as_double() < b[1].as_double(); });
  // Keeps at most `table_len` rows. A negative length counts as 0, since the cast to an unsigned
  // size would otherwise make it huge.
  const auto cut = [&](std::vector<std::vector<Value>>& rows) {
    if (static_cast<std::int64_t>(rows.size()) > std::max<std::int64_t>(table_len, 0))
      rows.resize(static_cast<std::size_t>(std::max<std::int64_t>(table_len, 0)));
  };
  cut(pos);
  cut(neg);
  return Value::tuple(
      {format_table(ReportTable::from_rows({"Positive Attributes", "Reason Codes"}, pos), _output_type),
       format_table(ReportTable::from_rows({"Negative Attributes", "Reason Codes"}, neg), _output_type)});
}

// Builds one table row per cluster from four parallel lists of the summary and returns the table
// paired with the clustering variables. The heading of the last column carries the variable names.
// Returns null for a multinomial run.
Value ModelInterpretabilityInformation::cluster_descriptions() const {
  if (multinomial()) return Value();
  const Value& vars = _klime_dict.get(Value("kmeans_variables"));
  const auto& names = _klime_dict.get(Value("clusterNames")).as_sequence();
  const auto& rmse = _klime_dict.get(Value("cluster_rmse_train")).as_sequence();
  const auto& r2 = _klime_dict.get(Value("cluster_r2s_train")).as_sequence();
  const auto& centers = _klime_dict.get(Value("kmeans_centers")).as_sequence();
  if (rmse.size() != names.size() || r2.size() != names.size() || centers.size() != names.size())
    throw ValueError("All arrays must be of the same length");
  std::vector<std::vector<Value>> rows;
  for (std::size_t i = 0; i < names.size(); ++i) {
    Value c = Value::list();
    for (const Value& x : centers[i].as_sequence()) {
      // Rounds through text and back, so the cell holds a number with two decimals at most:
      // 1.23456 becomes "1.23" and then 1.23.
      std::string t = core::format_fixed(x.as_double(), 2, false);
      c.append(Value(std::stod(t)));
    }
    rows.push_back({names[i], rmse[i], r2[i], c});
  }
  const std::string heading =
      "Cluster Centers with Features: " + core::py_str(Value::list(vars.as_sequence()));
  return Value::tuple(
      {format_table(
           ReportTable::from_rows({"Cluster Name", "Cluster RMSE_Train", "Cluster R2_Train", heading}, rows),
           _output_type),
       vars});
}

// Gives one reason code table per individual row, keyed by row id. Ids are looked up in the
// "qiroframe_idx" column and are not taken as positions. Ids not found there are reported in a
// warning and get no entry. Returns null for a multinomial run, which also keeps the empty `agg_`
// from being read.
Value ModelInterpretabilityInformation::record_reason_code_df(std::int64_t table_len) const {
  if (multinomial()) return Value();
  const framekit::Frame& agg = *agg_;
  const framekit::Column& idx = agg.column("qiroframe_idx");
  std::vector<Value> accepted;
  // `accepted[i]` is the id of frame row `i`; the loop that collects the codes relies on this
  // match.
  for (std::size_t i = 0; i < agg.nrows(); ++i) accepted.push_back(scalar_value(idx.get(i)));
  const auto held = [&](const Value& id) {
    return std::any_of(accepted.begin(), accepted.end(),
                       [&](const Value& a) { return core::py_equal(a, id); });
  };
  Value missing = Value::list();
  bool any = false;
  for (const Value& id : _individual_rows.as_sequence()) {
    if (held(id)) {
      any = true;
    } else {
      missing.append(id);
    }
  }
  if (!missing.empty()) logging::user_warning(fill(kRowsMissing, core::py_str(missing)));
  Value out = Value::dict();
  // When no id is found the second warning follows the first, and the caller gets an empty dict.
  // An empty list of rows also ends here, with the second warning alone.
  if (!any) {
    logging::user_warning(fill(kNoRows, core::py_str(missing)));
    return out;
  }
  for (const Value& id : _individual_rows.as_sequence()) {
    if (!held(id)) continue;
    std::vector<std::pair<std::string, double>> codes;
    for (std::size_t j = 0; j < agg.ncols(); ++j) {
      // A column counts as a reason code when "rc_" stands anywhere in its name; "rc_AGE" is shown
      // as "AGE".
      if (agg.names()[j].find("rc_") == std::string::npos) continue;
      // One pass, left to right, as a text replacement: "rrc_c_" shows "rc_".
      const std::string name = replace_all(agg.names()[j], "rc_", "");
      // Every frame row with this id adds its code, so an id that occurs twice in the frame gives
      // two entries per feature.
      for (std::size_t i = 0; i < agg.nrows(); ++i)
        if (core::py_equal(accepted[i], id))
          codes.emplace_back(name, agg.column(static_cast<std::int64_t>(j)).get(i).as_double());
    }
    // Largest code first, with missing ones at the end: NaN, 0.2, 0.5 becomes 0.5, 0.2, NaN. The
    // two NaN tests are needed because a plain ">" on NaN breaks the consistent ordering that the
    // sort requires.
    std::stable_sort(codes.begin(), codes.end(), [](const auto& a, const auto& b) {
      if (std::isnan(a.second)) return false;
      if (std::isnan(b.second)) return true;
      return a.second > b.second;
    });
    if (static_cast<std::int64_t>(codes.size()) > std::max<std::int64_t>(table_len, 0))
      codes.resize(static_cast<std::size_t>(std::max<std::int64_t>(table_len, 0)));
    std::vector<std::vector<Value>> rows;
    // A missing code stays a real NaN: a row whose codes are all missing
    // still shows a numeric column.
    for (const auto& [n, v] : codes) rows.push_back({Value(n), Value(v)});
    const std::string col = "Row #" + row_text(id) + "'s Reason Codes";
    // An id listed twice keeps its first table.
    if (!out.contains(id))
      out.set(id, format_table(ReportTable::from_rows({"Features", col}, rows), _output_type));
  }
  return out;
}

// Builds a name and value table for each individual row from the dataset, limited to the top
// features. The target is taken out of the feature list and put back at the end, so it shows once,
// as the last line. Ids that are not integers or fall outside the frame get no entry.
Value ModelInterpretabilityInformation::get_formatted_individuals(const Value& top_n) const {
  Value out = Value::dict();
  const framekit::Frame frame = _get_dataset();
  std::vector<std::string> features = top_features_of(frame, top_n);
  const std::string target = target_col();
  std::erase(features, target);
  // Interpretation data narrowed to columns without the target shows the
  // rows without it rather than failing the report.
  if (!target.empty() && frame.has_column(target)) features.push_back(target);
  for (const Value& id : _individual_rows.as_sequence()) {
    if (!id.is_integral() || out.contains(id)) continue;
    // An id found in the map is read at the mapped position, other ids at their own value. With
    // 500 mapped to 3, id 500 reads position 3, while an unmapped id 2 reads position 2.
    const Value* mapped = _individual_row_map.find(id);
    const std::int64_t pos = mapped ? mapped->as_int() : id.as_int();
    if (pos < 0 || pos >= static_cast<std::int64_t>(frame.nrows())) continue;
    std::vector<std::vector<Value>> rows;
    for (const std::string& f : features)
      rows.push_back({Value(f), scalar_value(frame.column(f).get(static_cast<std::size_t>(pos)))});
    out.set(id, format_table(ReportTable::from_rows({"Name", "Value"}, rows), _output_type));
  }
  return out;
}

// Joins the LOCO, ICE, KLIME and dataset results into one dict per individual row. Each row gets
// all four keys: where a part has no entry for the id, a placeholder takes its place, so a reader
// of the result need not test for missing keys.
Value ModelInterpretabilityInformation::get_individual_info(const Value& pdp_ice_top_n,
                                                            const Value& row_table_top_n,
                                                            const Value& out_of_range_arg) const {
  const Value loco = get_loco_plots();
  // A number switches the out-of-range plots on only when it is above zero, so -1 means off
  // although it is not zero. Other types go by their truth value.
  const bool oor =
      out_of_range_arg.is_number() ? out_of_range_arg.as_double() > 0 : out_of_range_arg.truthy();
  const Value ice = oor ? get_vaz_ice_out_of_range_plots(pdp_ice_top_n) : get_vaz_ice_plots(pdp_ice_top_n);
  const Value klime = record_reason_code_df(10);
  const Value formatted = get_formatted_individuals(row_table_top_n);
  const Value missing_entry = Value::dict({{"absolute_path", ""},
                                           {"rendered_image", "Image was not generated."},
                                           {"desc", "Entry was not generated"}});
  // The ICE part is a dict of named plots, so its placeholder wraps the missing entry under a name
  // of its own.
  const Value missing_ice = Value::dict({{"ice plot failed", missing_entry}});
  const Value missing_formatted = format_table(ReportTable::from_rows({"Row not found"}, {}), _output_type);
  Value out = Value::dict();
  // The parts can be null as a whole, as record_reason_code_df is for a multinomial run, so the
  // dict test must come before the lookup.
  const auto pick = [](const Value& map, const Value& id, const Value& fallback) {
    const Value* v = map.is_dict() ? map.find(id) : nullptr;
    return v ? *v : fallback;
  };
  for (const Value& id : _individual_rows.as_sequence())
    out.set(id, Value::dict({{"loco", pick(loco, id, missing_entry)},
                             {"ice", pick(ice, id, missing_ice)},
                             {"klime", pick(klime, id, Value(std::string(kMissingKlime)))},
                             {"formatted", pick(formatted, id, missing_formatted)}}));
  return out;
}

namespace {

using M = ModelInterpretabilityInformation;

// A null record pointer is published as a null value.
Value rec(const records::RecordPtr& r) {
  return r ? Value(r) : Value();
}

// Argument `i`, or `fallback` when the caller left it out.
Value given_or(const std::vector<Value>& a, std::size_t i, Value fallback) {
  // Only an argument left out gets the fallback; a null that was passed in is handed on as null.
  return i < a.size() ? a[i] : std::move(fallback);
}

// An omitted length and an explicit null both mean 10 rows.
std::int64_t table_len_arg(const std::vector<Value>& a) {
  const Value v = given_or(a, 0, Value(std::int64_t{10}));
  return v.is_null() ? 10 : v.as_int();
}

}  // namespace

// Gives the class labels as text. A missing experiment or a field that is not a sequence yields an
// empty list, which positive_class() then reads as no positive class.
std::vector<std::string> M::experiment_labels() const {
  const Value labels = _experiment ? _experiment->get("labels") : Value();
  std::vector<std::string> out;
  if (!labels.is_sequence()) return out;
  for (const Value& l : labels.as_sequence()) out.push_back(core::py_str(l));
  return out;
}

// Copies the aggregated frame cell by cell into a report table, with missing cells as null. Each
// call builds a new table, and without a frame the result is null.
Value M::klime_agg_table() const {
  if (!agg_) return Value();
  std::vector<ReportTable::Column> columns;
  for (std::size_t j = 0; j < agg_->ncols(); ++j) {
    const framekit::Column& c = agg_->column(static_cast<std::int64_t>(j));
    std::vector<Value> cells;
    cells.reserve(agg_->nrows());
    for (std::size_t i = 0; i < agg_->nrows(); ++i) cells.push_back(scalar_value(c.get(i)));
    columns.emplace_back(agg_->names()[j], std::move(cells));
  }
  return Value(std::make_shared<ReportTable>(std::move(columns)));
}

// Only a two-class experiment has a positive class, and it is the second label: "no", "yes" gives
// "yes". Any other number of labels gives null.
Value M::positive_class() const {
  const std::vector<std::string> labels = experiment_labels();
  if (labels.size() != 2) return Value();
  return Value(labels[1]);
}

namespace {

// Maps published names to readers. The lambdas capture nothing and get the object as their
// argument, so one constant table serves all objects. "_pdp_residual" and "_pdp_out_of_bound" have
// no member behind them here and answer with an empty dict.
constexpr Getter<M> kLumexGetters[] = {
    {.name = "_lumex_key", .get = [](const M& m) { return Value(m._lumex_key); }},
    {.name = "_experiment", .get = [](const M& m) { return rec(m._experiment); }},
    {.name = "_train_data", .get = [](const M& m) { return rec(m._train_data); }},
    {.name = "_valid_data", .get = [](const M& m) { return rec(m._valid_data); }},
    {.name = "_test_data", .get = [](const M& m) { return rec(m._test_data); }},
    {.name = "_tmp_dir", .get = [](const M& m) { return m._tmp_dir ? Value(*m._tmp_dir) : Value(); }},
    {.name = "_images_dir", .get = [](const M& m) { return Value(m._images_dir); }},
    {.name = "_output_type", .get = [](const M& m) { return Value(m._output_type); }},
    {.name = "_template", .get = [](const M& m) { return m._template; }},
    {.name = "_pdp", .get = [](const M& m) { return m._pdp; }},
    {.name = "_pdp_residual", .get = [](const M&) { return Value::dict(); }},
    {.name = "_pdp_out_of_bound", .get = [](const M&) { return Value::dict(); }},
    {.name = "_plots", .get = [](const M& m) { return m._plots; }},
    {.name = "_lumex_folder", .get = [](const M& m) { return Value(m._lumex_folder); }},
    {.name = "_individual_rows", .get = [](const M& m) { return m._individual_rows; }},
    {.name = "_individual_row_map", .get = [](const M& m) { return m._individual_row_map; }},
    {.name = "out_of_range", .get = [](const M& m) { return Value(m.out_of_range); }},
    {.name = "_pdp_plot_name", .get = [](const M& m) { return Value(m._pdp_plot_name); }},
    {.name = "_pdp_json_name", .get = [](const M& m) { return Value(m._pdp_json_name); }},
    {.name = "_ice_plot_name", .get = [](const M& m) { return Value(m._ice_plot_name); }},
    {.name = "_loco_key", .get = [](const M& m) { return Value(m._loco_key); }},
    {.name = "_klime_dict", .get = [](const M& m) { return m._klime_dict; }},
    {.name = "_klime_agg_bin", .get = [](const M& m) { return m.klime_agg_table(); }},
    {.name = "_lumex_columns",
     .get =
         [](const M& m) {
           // Null says that the columns were not set, which differs from an empty list of names.
           if (!m._lumex_columns) return Value();
           Value names = Value::list();
           for (const std::string& c : *m._lumex_columns) names.append(Value(c));
           return names;
         }},
    {.name = "positive_class", .get = [](const M& m) { return m.positive_class(); }},
};
// C++ has no arrays of length zero, so this holds one dummy element and the methods without
// arguments take a span of length 0 over it.
constexpr std::string_view kNoArgs[] = {""};
constexpr std::string_view kTableLen[] = {"table_len"};
constexpr std::string_view kTopN[] = {"top_n"};
constexpr std::string_view kTemplateArg[] = {"template"};
// The order of the names must match the indexes 0, 1 and 2 that the get_individual_info entry
// reads.
constexpr std::string_view kInfoArgs[] = {"pdp_ice_top_n", "row_table_top_n", "out_of_range"};
// Maps published names to calls with a list of arguments. Entries with `.required = 0` read their
// arguments through given_or or table_len_arg, because the list may be shorter than `.args`. An
// entry that indexes the list directly must not be marked that way.
constexpr Method<M> kLumexMethods[] = {
    {.name = "set_template",
     .args = kTemplateArg,
     .call =
         [](const M& m, const std::vector<Value>& a) {
           // Reads the argument directly, so the list must hold one; set_template itself returns
           // nothing, hence the null result.
           m.set_template(a[0]);
           return Value();
         }},
    {.name = "get_pdp_dataframes",
     .args = std::span<const std::string_view>(kNoArgs, 0),
     .call = [](const M& m, const std::vector<Value>&) { return m.get_pdp_dataframes(); }},
    {.name = "get_surrogate_pdp_plots",
     .args = std::span<const std::string_view>(kNoArgs, 0),
     .call = [](const M& m, const std::vector<Value>&) { return m.get_surrogate_pdp_plots(); }},
    {.name = "get_decision_tree_plot",
     .args = std::span<const std::string_view>(kNoArgs, 0),
     .call = [](const M& m, const std::vector<Value>&) { return m.get_decision_tree_plot(); }},
    {.name = "get_loco_plots",
     .args = std::span<const std::string_view>(kNoArgs, 0),
     .call = [](const M& m, const std::vector<Value>&) { return m.get_loco_plots(); }},
    {.name = "top_reason_codes",
     .args = kTableLen,
     .call = [](const M& m, const std::vector<Value>& a) { return m.top_reason_codes(table_len_arg(a)); },
     .required = 0},
    {.name = "cluster_descriptions",
     .args = std::span<const std::string_view>(kNoArgs, 0),
     .call = [](const M& m, const std::vector<Value>&) { return m.cluster_descriptions(); }},
    {.name = "record_reason_code_df",
     .args = kTableLen,
     .call = [](const M& m,
                const std::vector<Value>& a) { return m.record_reason_code_df(table_len_arg(a)); },
     .required = 0},
    {.name = "get_vaz_pdp_plots",
     .args = kTopN,
     .call = [](const M& m,
                const std::vector<Value>& a) { return m.get_vaz_pdp_plots(given_or(a, 0, Value())); },
     .required = 0},
    {.name = "get_vaz_pdp_out_of_range_plots",
     .args = kTopN,
     .call =
         [](const M& m, const std::vector<Value>& a) {
           return m.get_vaz_pdp_out_of_range_plots(given_or(a, 0, Value()));
         },
     .required = 0},
    {.name = "get_vaz_pdp_residual_plots",
     .args = kTopN,
     .call =
         [](const M& m, const std::vector<Value>& a) {
           return m.get_vaz_pdp_residual_plots(given_or(a, 0, Value()));
         },
     .required = 0},
    {.name = "get_vaz_ice_plots",
     .args = kTopN,
     .call = [](const M& m,
                const std::vector<Value>& a) { return m.get_vaz_ice_plots(given_or(a, 0, Value())); },
     .required = 0},
    {.name = "get_vaz_ice_out_of_range_plots",
     .args = kTopN,
     .call =
         [](const M& m, const std::vector<Value>& a) {
           return m.get_vaz_ice_out_of_range_plots(given_or(a, 0, Value()));
         },
     .required = 0},
    {.name = "get_formatted_individuals",
     .args = kTopN,
     .call = [](const M& m,
                const std::vector<Value>& a) { return m.get_formatted_individuals(given_or(a, 0, Value())); },
     .required = 0},
    {.name = "get_individual_info",
     .args = kInfoArgs,
     .call =
         [](const M& m, const std::vector<Value>& a) {
           // With the third argument left out, the out-of-range ICE plots are chosen; the two
           // counts are passed on as null when omitted.
           return m.get_individual_info(given_or(a, 0, Value()), given_or(a, 1, Value()),
                                        given_or(a, 2, Value(true)));
         },
     .required = 0},
};

}  // namespace

// The spans only point at the tables above, which live as long as the program. A new entry in a
// table is published without a change here.
const std::span<const Getter<M>> M::kGetters = kLumexGetters;
const std::span<const Method<M>> M::kMethods = kLumexMethods;

}  // namespace vennelcore::report

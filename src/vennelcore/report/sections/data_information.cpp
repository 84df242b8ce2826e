/*
 * Builds the data section from the experiment record and up to three datasets, of which only the
 * training one is required. The constructor runs every setter in a fixed order, and the first also
 * writes a summary file and adds it to the experiment's archive. Absent validation or test data
 * are replaced by placeholders, so later steps and templates need no special case. The dataset
 * comparison and the unseen levels are computed when a template asks for them, through the method
 * table at the end.
 */
#include "vennelcore/report/sections/data_information.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/report/messages.h"
#include "vennelcore/report/sections/dataset_summary.h"
#include "vennelcore/report/sections/experiment_overview.h"
#include "vennelcore/report/tables/format_table.h"
#include "vennelcore/report/tables/report_table.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/paths.h"

namespace vennelcore::report {

namespace {

using records::RecordPtr;

// Turns a null record pointer into a null value, so templates see none for an absent dataset.
Value rec(const RecordPtr& r) {
  return r ? Value(r) : Value();
}

// The summary of an absent dataset.
Value not_provided() {
  // Has the same keys as a real summary, with one row of null counts, so get_data_comparison can
  // read all three datasets the same way.
  return Value::dict(
      {{Value("data_summary"), frame_value(ReportTable({{"ncols", {Value()}}, {"nrows", {Value()}}}))},
       {Value("file_path"), Value(msg::kNotProvided)}});
}

// The missing-values table rendered, or the int 0 as it comes.
Value missing_values(const records::Record& data, const std::string& output_type) {
  // An integer result passes through unformatted and a table is rendered for the output type.
  // Anything else, including an object that is not a ReportTable, falls through to the ValueError
  // naming its type.
  const Value got = get_missing_values_table(data);
  if (got.is_int()) return got;
  if (got.is_object())
    if (auto t = std::dynamic_pointer_cast<ReportTable>(got.as_object()))
      return format_table(*t, output_type);
  throw ValueError(std::string(msg::kMissingTableType) + "<class '" + got.type_name() + "'>");
}

}  // namespace

// Finds the directory that holds the summary archive. It is resolved through experiment_file, as
// the experiment's other files are, so the same checks and the same tmp_dir base apply.
std::string experiment_directory(const records::Record& experiment,
                                 const std::optional<std::string>& tmp_dir) {
  const Value& summary = experiment.get("summary_path");
  if (!summary.is_string()) throw TypeError(pyformat(msg::kNotPathLike, summary.type_name()));
  const std::string& s = summary.as_string();
  const std::size_t slash = s.rfind('/');
  // No directory part: the empty path is refused as the storage layer refuses it.
  if (slash == std::string::npos) storage::get_absolute_path(std::string(), tmp_dir);
  // The directory's own path is checked as the experiment's files are.
  const std::string marker = experiment_file(experiment, ".", tmp_dir);
  return storage::absolute_path(marker);
}

DataInformation::DataInformation(RecordPtr experiment, RecordPtr train_data, RecordPtr valid_data,
                                 RecordPtr test_data, std::string output_type, std::string images_dir,
                                 std::optional<std::string> tmp_dir, logging::LoggerArg logger)
    : _experiment(std::move(experiment)),
      _train_data(std::move(train_data)),
      _valid_data(std::move(valid_data)),
      _test_data(std::move(test_data)),
      _output_type(std::move(output_type)),
      _tmp_dir(std::move(tmp_dir)),
      _images_dir(std::move(images_dir)),
      _logger(std::move(logger)) {
  // Must run first: its null check on the training data also covers set_col_type_counts_df and
  // set_train_missing_values, which dereference the pointer without testing it.
  set_train_summary();
  set_valid_summary();
  set_test_summary();
  set_target_summary();
  set_comparison_string();
  set_shift_distributions();
  set_col_type_counts_df();
  set_train_missing_values();
  set_valid_missing_values();
  set_test_missing_values();
  set_sampling_desc();
}

// Summarizes the training data, writes the summary as CSV into the experiment directory and puts
// that file in the archive. The member is assigned last, so an error on the way leaves
// _train_summary unset.
void DataInformation::set_train_summary() {
  if (!_train_data) throw AttributeError(std::string(msg::kNoneColumns));
  Value summary = data_summary(*_train_data, _output_type);
  const std::string dir = experiment_directory(*_experiment, _tmp_dir);
  const std::string csv = dump_train_data_summary(*_train_data, dir, _logger);
  // experiment_directory has already refused a summary path that is not a string or has no slash,
  // so reading it as a string here cannot meet another type.
  const std::string& s = _experiment->get("summary_path").as_string();
  // Joins the archive's file name to the resolved directory. For "exp/summary.zip" the last slash
  // is at index 3, so the name starts at 4 and is "summary.zip".
  const std::string archive = storage::join_path(dir, s.substr(s.rfind('/') + 1));
  // An entry of this name already in the archive is kept, so building the section again does not
  // add a second one.
  add_to_archive_once(archive, csv, std::string(msg::kTrainDataSummary));
  _train_summary = std::move(summary);
}

void DataInformation::set_valid_summary() {
  // The placeholder keeps the summary a dict with the expected keys even without validation data.
  _valid_summary = _valid_data ? data_summary(*_valid_data, _output_type) : not_provided();
}

void DataInformation::set_test_summary() {
  _test_summary = _test_data ? data_summary(*_test_data, _output_type) : not_provided();
}

void DataInformation::set_target_summary() {
  if (!_train_data) throw AttributeError(std::string(msg::kNoneColumns));
  // Uses the same training data as set_train_summary, but passes the flag and the experiment
  // record so that the summary describes the target.
  _target_summary = data_summary(*_train_data, _output_type, true, _experiment);
}

void DataInformation::set_comparison_string() {
  // The conditions go from both datasets to none, so the single-dataset cases are reached only
  // when the other one is absent.
  _comparison_string = Value(_valid_data && _test_data ? "train, validation, and test data"
                             : _valid_data             ? "train and validation data"
                             : _test_data              ? "train and test data"
                                                       : "train data and another dataset");
}

// Builds a table with one row per dataset in the order training, validation, testing. It reads the
// three stored summaries, so their setters must have run; the constructor sees to that.
Value DataInformation::get_data_comparison() const {
  static constexpr std::string_view kLabels[] = {"training", "validation", "testing"};
  const Value* summaries[] = {&_train_summary, &_valid_summary, &_test_summary};
  std::vector<Value> data, paths, rows, cols;
  for (int i = 0; i < 3; ++i) {
    const Value& s = *summaries[i];
    const Value* size = s.is_dict() ? s.find(Value("data_summary")) : nullptr;
    // Placeholders pass this test because they carry a size table too; only a summary of the wrong
    // shape throws.
    if (!size || !size->is_object()) throw KeyError("data_summary");
    const auto t = size->as_object<ReportTable>();
    // Looks a column up by name and takes its first row, giving null if the column is missing or
    // the table has no rows. An absent dataset therefore shows null counts beside its placeholder
    // path.
    const auto cell = [&](const std::string& name) {
      for (std::size_t j = 0; j < t->num_columns(); ++j)
        if (t->names()[j] == name && t->num_rows() > 0) return t->cell(0, j);
      return Value();
    };
    data.emplace_back(kLabels[i]);
    paths.push_back(s.get(Value("file_path")));
    rows.push_back(cell("nrows"));
    cols.push_back(cell("ncols"));
  }
  const ReportTable df = ReportTable::objects(
      {{"data", data}, {"file path", paths}, {"number of rows", rows}, {"number of columns", cols}});
  return format_table(df, _output_type);
}

// The order is needed: the findings are read first, and the table and the figures are then made
// from them.
void DataInformation::set_shift_distributions() {
  _set_shift_information();
  _set_shift_table();
  _set_shift_plots();
}

void DataInformation::set_col_type_counts_df() {
  _col_type_counts_df = col_type_counts_df(*_train_data, _output_type);
}

void DataInformation::set_train_missing_values() {
  _train_missing_df = missing_values(*_train_data, _output_type);
}

void DataInformation::set_valid_missing_values() {
  // Without the dataset the member holds a message text in place of a table, so a template can
  // print it either way.
  _valid_missing_df = _valid_data ? missing_values(*_valid_data, _output_type) : Value(msg::kNoValidFrame);
}

void DataInformation::set_test_missing_values() {
  _test_missing_df = _test_data ? missing_values(*_test_data, _output_type) : Value(msg::kNoTestFrame);
}

// Reads the sampling description from the experiment directory. If the file does not exist the
// method returns early and the member keeps its default, which says the data were not
// down-sampled.
void DataInformation::set_sampling_desc() {
  // Checked up front so that a record without a summary path fails with a TypeError before any
  // file name is built from it.
  if (!_experiment->get("summary_path").is_string()) throw TypeError(pyformat(msg::kNotPathLike, "NoneType"));
  const std::string path = experiment_file(*_experiment, experiment::files::kSamplingDescription, _tmp_dir);
  if (!storage::is_regular_file(path)) return;
  const std::string text = storage::read_file_bytes(path);
  try {
    _sampling_desc = parse_py_json(text);
  } catch (const Error& e) {
    // Adds the file name to the parser's message. Only the parsing is inside the try, so an error
    // while reading the file passes through unchanged.
    throw ValueError(std::string(experiment::files::kSamplingDescription) + ": " + e.what());
  }
}

namespace {

using D = DataInformation;
// Exposes the members under their own names. The unseen-levels entry returns the cache as it
// stands, so it holds only what the templates have already asked for.
constexpr Getter<D> kDataGetters[] = {
    {.name = "_experiment", .get = [](const D& d) { return rec(d._experiment); }},
    {.name = "_train_data", .get = [](const D& d) { return rec(d._train_data); }},
    {.name = "_valid_data", .get = [](const D& d) { return rec(d._valid_data); }},
    {.name = "_test_data", .get = [](const D& d) { return rec(d._test_data); }},
    {.name = "_output_type", .get = [](const D& d) { return Value(d._output_type); }},
    {.name = "_tmp_dir", .get = [](const D& d) { return d._tmp_dir ? Value(*d._tmp_dir) : Value(); }},
    {.name = "_images_dir", .get = [](const D& d) { return Value(d._images_dir); }},
    {.name = "_logger",
     .get =
         [](const D& d) {
           // The logger has no value form of its own, so it is shown as -1 when output is
           // discarded, as the text "Logger" when one is set, and as null otherwise.
           return d._logger.is_discard() ? Value(-1) : d._logger.logger() ? Value("Logger") : Value();
         }},
    {.name = "_train_summary", .get = [](const D& d) { return d._train_summary; }},
    {.name = "_valid_summary", .get = [](const D& d) { return d._valid_summary; }},
    {.name = "_test_summary", .get = [](const D& d) { return d._test_summary; }},
    {.name = "_target_summary", .get = [](const D& d) { return d._target_summary; }},
    {.name = "_shift_info", .get = [](const D& d) { return d._shift_info; }},
    {.name = "_shift_table", .get = [](const D& d) { return d._shift_table; }},
    {.name = "_comparison_string", .get = [](const D& d) { return d._comparison_string; }},
    {.name = "_col_type_counts_df", .get = [](const D& d) { return d._col_type_counts_df; }},
    {.name = "_unseen_categorical_values", .get = [](const D& d) { return d._unseen_categorical_values; }},
    {.name = "_train_missing_df", .get = [](const D& d) { return d._train_missing_df; }},
    {.name = "_valid_missing_df", .get = [](const D& d) { return d._valid_missing_df; }},
    {.name = "_test_missing_df", .get = [](const D& d) { return d._test_missing_df; }},
    {.name = "_sampling_desc", .get = [](const D& d) { return d._sampling_desc; }},
};
constexpr std::string_view kTopN[] = {"top_n"};
// Lists what templates may call. The comparison takes no arguments, expressed as a zero-length
// span over kTopN. The two unseen-level lookups accept an optional top_n.
constexpr Method<D> kDataMethods[] = {
    {.name = "get_data_comparison",
     .args = std::span<const std::string_view>(kTopN, 0),
     .call = [](const D& d, const std::vector<Value>&) { return d.get_data_comparison(); }},
    {.name = "get_unseen_validation_categoricals",
     .args = kTopN,
     .call =
         [](const D& d, const std::vector<Value>& a) {
           // With required at 0 the argument list may be empty, so the size is tested before the
           // first element is read; a null top_n asks for all levels.
           return d.get_unseen_validation_categoricals(a.empty() ? Value() : a[0]);
         },
     .required = 0},
    {.name = "get_unseen_test_categoricals",
     .args = kTopN,
     .call =
         [](const D& d, const std::vector<Value>& a) {
           return d.get_unseen_test_categoricals(a.empty() ? Value() : a[0]);
         },
     .required = 0},
};

}  // namespace

const std::span<const Getter<D>> D::kGetters = kDataGetters;
const std::span<const Method<D>> D::kMethods = kDataMethods;

}  // namespace vennelcore::report

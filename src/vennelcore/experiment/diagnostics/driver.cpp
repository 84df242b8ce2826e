#include <algorithm>
#include <filesystem>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/diagnostics/diagnostic.h"
#include "vennelcore/experiment/diagnostics/messages.h"
#include "vennelcore/experiment/diagnostics/work.h"
#include "vennelcore/records/curves.h"
#include "vennelcore/storage/import.h"
#include "vennelcore/storage/paths.h"

namespace vennelcore::experiment {

namespace fk = framekit;
using diagnostics::DiagnosticWork;

namespace {

constexpr std::string_view kActual = "Actual";

// A class label or an actual value as compared by value: numbers (booleans
// included) by their value, texts by their text.
using LabelKey = std::variant<double, std::string>;

LabelKey key_of(const Value& v) {
  if (v.is_string()) return v.as_string();
  if (v.is_number()) return v.as_double();
  throw TypeError(fmt::format(fmt::runtime(diag_msg::kBadLabel), core::py_repr(v)));
}

std::optional<LabelKey> key_of(const fk::Scalar& s) {
  if (s.is_na()) return std::nullopt;
  if (s.is_str()) return s.as_string();
  if (s.is_numeric()) return s.as_double();
  return std::nullopt;
}

std::string absolute_predictions_path(const std::string& data_dir, const std::string& preds_csv_path) {
  const std::string path = storage::absolute_path(storage::join_path(data_dir, preds_csv_path));
  if (!storage::is_within(path, storage::absolute_path(data_dir)))
    throw ValueError(fmt::format(fmt::runtime(diag_msg::kPredictionsOutside), path));
  if (!std::filesystem::exists(path)) throw ValueError(std::string(diag_msg::kNoPredictions));
  return path;
}

std::string experiment_directory(const std::string& data_dir, const Value& model_key) {
  const std::string key = model_key.is_string() ? model_key.as_string() : core::py_str(model_key);
  const std::string name = storage::experiment_dir_name(key);  // refuses keys that are no plain name
  const std::string first = storage::join_path(data_dir, name);
  if (std::filesystem::exists(first)) return first;
  return storage::join_path(storage::join_path(data_dir, "experiments"), name);
}

void require_numeric(const fk::Frame& df, std::size_t j) {
  if (!fk::is_numeric(df.column(j).stype()))
    throw ValueError(
        fmt::format(fmt::runtime(diag_msg::kNonNumericColumn), core::py_repr(Value(df.names()[j]))));
}

std::string column_list(const fk::Frame& df) {
  std::vector<std::string> q;
  for (const auto& n : df.names()) q.push_back(core::py_repr(Value(n)));
  return "[" + fmt::format("{}", fmt::join(q, ", ")) + "]";
}

// Labels, their codes and the actual values' codes. Rows whose actual value
// is none of the labels (or missing) are dropped with a warning: a code
// taken from the values present would turn a test set of one class into
// the other class whichever it is.
void prepare_labels(DiagnosticWork& w, const Value& labels) {
  const Value::List& given = labels.as_sequence();
  if (given.empty()) throw ValueError(std::string(diag_msg::kNoLabels));
  std::vector<LabelKey> keys;
  for (const Value& v : given) keys.push_back(key_of(v));
  std::vector<LabelKey> classes = keys;
  std::sort(classes.begin(), classes.end());
  classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
  if (std::holds_alternative<double>(classes.front()) != std::holds_alternative<double>(classes.back()))
    throw TypeError(fmt::format(fmt::runtime(diag_msg::kMixedLabels), core::py_repr(labels)));
  auto code_of = [&](const LabelKey& k) -> std::optional<std::int64_t> {
    const auto it = std::lower_bound(classes.begin(), classes.end(), k);
    if (it == classes.end() || *it != k) return std::nullopt;
    return it - classes.begin();
  };

  std::vector<std::int64_t> enc;
  for (const LabelKey& k : keys) enc.push_back(*code_of(k));
  w.enc_labels = fk::NdArray::from_vector(enc);
  for (const Value& v : given) w.cm_labels.push_back(v.is_string() ? v.as_string() : core::py_str(v));
  if (std::holds_alternative<std::string>(classes.front())) {
    fk::NdArray::StrVec s;
    for (const Value& v : given) s.emplace_back(v.as_string());
    w.labels = fk::NdArray::from_strings(std::move(s));
  } else {
    std::vector<double> d;
    for (const Value& v : given) d.push_back(v.as_double());
    w.labels = fk::NdArray::from_vector(d);
  }

  const std::size_t last = w.preds_dt.ncols() - 1;
  const fk::Column& actual = w.preds_dt.column(last);
  std::vector<std::int64_t> codes, bad_rows;
  for (std::size_t i = 0; i < actual.nrows(); ++i) {
    const auto k = key_of(actual.get(i));
    const auto c = k ? code_of(*k) : std::nullopt;
    if (c) {
      codes.push_back(*c);
    } else {
      bad_rows.push_back(static_cast<std::int64_t>(i));
    }
  }
  if (codes.empty()) {
    throw ValueError(fmt::format(fmt::runtime(diag_msg::kNoRowLeft), actual.nrows(), core::py_repr(labels)));
  }
  if (!bad_rows.empty()) {
    const std::size_t rows_before = w.preds_dt.nrows();
    w.preds_dt.delete_rows(bad_rows);
    logging::loggerwarning(
        w.logger, core::pyformat(diag_msg::kDroppedRows, {Value(static_cast<std::int64_t>(bad_rows.size())),
                                                          Value(static_cast<std::int64_t>(rows_before))}));
  }
  w.actuals = fk::NdArray::from_vector(codes);

  const std::size_t npred = w.preds_dt.ncols() - 1;
  for (std::size_t j = 0; j < npred; ++j) require_numeric(w.preds_dt, j);
  if (given.size() == 2) {
    // The second column scores the higher label.
    if (npred < 2)
      throw ValueError(fmt::format(fmt::runtime(diag_msg::kTwoLabelColumns), core::py_repr(labels),
                                   column_list(w.preds_dt)));
    w.preds = fk::NdArray::from_frame(w.preds_dt.select_one(w.preds_dt.names()[1])).ravel();
  } else {
    std::vector<std::int64_t> cols(npred);
    for (std::size_t j = 0; j < npred; ++j) cols[j] = static_cast<std::int64_t>(j);
    w.preds = fk::NdArray::from_frame(w.preds_dt.select(std::span<const std::int64_t>(cols)));
  }
}

}  // namespace

namespace diagnostics {

void DiagnosticWork::report(std::string_view message, double progress) const {
  if (!task) return;
  const Value& key = diagnostic->get("key");
  task->sync(
      key.is_string() ? key.as_string() : core::py_str(key),
      Value::dict({{Value("message"), Value(std::string(message))}, {Value("progress"), Value(progress)}}));
}

}  // namespace diagnostics

Value empty_model_diagnostic(const std::string& key, const std::string& model_key,
                             const std::string& dataset_path, const std::string& dataset_key) {
  auto empty = [] { return Value::list({}); };
  const records::RecordPtr plot =
      records::Record::make("QiroPlot", {Value(""), empty(), Value(""), empty(), empty()});
  const records::RecordPtr loess =
      records::Record::make("QiroRegression", {Value(""), empty(), Value(""), empty(), empty()});
  const records::RecordPtr hist =
      records::Record::make("ResidualHistogram", {empty(), empty(), Value(0.0), Value(0.0)});
  const records::RecordPtr d = records::Record::make(
      "ModelDiagnostic",
      {Value(key), Value(model_key), Value(dataset_path), Value(dataset_key), Value(""),
       Value(records::empty_roc()), Value(records::empty_gain_lift()), Value(records::empty_act_vs_pred()),
       Value(plot), Value(loess), Value(hist), empty(), Value(0.0)});
  return d->dump();
}

records::RecordPtr diagnostic_api(const std::shared_ptr<logging::TaskHandle>& task,
                                  const Value& diagnostic_init, const std::string& preds_csv_path,
                                  const Value& labels, bool is_classification,
                                  const LoessRegressionFn& vis_client, const logging::LoggerArg& logger) {
  if (!labels.is_sequence())
    throw TypeError(fmt::format(fmt::runtime(diag_msg::kLabelsNoLength), labels.type_name()));
  const std::string data_dir = config::config().get_string("data_directory");
  const std::string path = absolute_predictions_path(data_dir, preds_csv_path);

  DiagnosticWork w;
  w.task = task;
  w.logger = logger;
  w.diagnostic = records::Record::load("ModelDiagnostic", diagnostic_init);
  w.diagnostic->set("preds_csv_path", Value(path));
  w.preds_dt = storage::import_to_dt(path, logger);
  if (!w.preds_dt.has_column(kActual)) throw ValueError(std::string(diag_msg::kNoTarget));
  w.tmp_dir = experiment_directory(data_dir, w.diagnostic->get("model_key"));
  w.num_labels = labels.size();

  if (is_classification) {
    prepare_labels(w, labels);
    diagnostics::classification_curves(w);
  } else {
    if (w.preds_dt.ncols() < 2)
      throw ValueError(fmt::format(fmt::runtime(diag_msg::kRegressionColumns), column_list(w.preds_dt)));
    require_numeric(w.preds_dt, 0);
    require_numeric(w.preds_dt, w.preds_dt.ncols() - 1);
    diagnostics::regression_curves(w);
    diagnostics::residual_phase(w, vis_client);
  }
  diagnostics::scores_phase(w);
  return w.diagnostic;
}

}  // namespace vennelcore::experiment

/*
 * Turns a test file and a stored final model into a file of predictions. score_test_set packs the
 * request into a dictionary and starts a job; in the worker score_test_set_task unpacks it and
 * score_test_set_subprocess loads the model, imports the data, predicts, puts known targets over
 * predictions where asked, and writes the result. The dictionary is all the job is given, so
 * encode and decode must agree on keys and value types. score_test_framekit_frame is the step on a
 * loaded model and a frame, and touches no prediction file.
 */
#include "vennelcore/experiment/final/test_scoring.h"

#include <chrono>
#include <cmath>
#include <filesystem>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/union/munging_utils.h"
#include "vennelcore/evolution/union/sanitize.h"
#include "vennelcore/evolution/union/test_prep.h"
#include "vennelcore/experiment/final/final_model.h"
#include "vennelcore/experiment/final/messages.h"
#include "vennelcore/experiment/final/stall.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/pools/onetask.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/frame_helpers.h"
#include "vennelcore/storage/import.h"
#include "vennelcore/storage/precision.h"

namespace vennelcore::experiment {

namespace fk = framekit;

namespace {

// A monotonic clock with an arbitrary origin: only the difference of two readings means anything.
double scoring_now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Fills each "{}" with the next part. Only the format is scanned, so braces inside a part stay as
// they are. A "{}" left over when the parts run out is copied, and surplus parts are ignored: "a
// {} b {}" with the single part "1" gives "a 1 b {}".
std::string brace(std::string_view fmt, const std::vector<std::string>& parts) {
  std::string out;
  std::size_t k = 0;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] == '{' && i + 1 < fmt.size() && fmt[i + 1] == '}' && k < parts.size()) {
      out += parts[k++];
      ++i;
    } else {
      out += fmt[i];
    }
  }
  return out;
}

std::string shape_text(std::size_t r, std::size_t c) {
  return "(" + std::to_string(r) + ", " + std::to_string(c) + ")";
}

// The text of a known target as labels read it; a truth value (held as a
// number where the column has missing values) is "True" or "False".
std::optional<std::string> text_at(const fk::NdArray& y, std::size_t i, bool truth = false) {
  // A missing value, whether a null string or a NaN, gives no text; score_test_set_subprocess uses
  // that to tell known rows from unknown ones.
  if (y.dtype() == fk::DType::str) {
    const auto s = y.str_at(i);
    if (!s) return std::nullopt;
    return std::string(*s);
  }
  const double v = y.get(i);
  if (std::isnan(v)) return std::nullopt;
  if (truth || y.dtype() == fk::DType::bool_) return std::string(v != 0 ? "True" : "False");
  // A whole number loses its decimals, so 2.0 reads "2". The bound keeps the cast well inside the
  // 64-bit range; an infinity equals its own floor but fails the bound and is left to py_str.
  if (v == std::floor(v) && std::abs(v) < 9e15) return std::to_string(static_cast<std::int64_t>(v));
  return py_str(Value(v));
}

// Absent labels are stored as null, not as an empty list, because the scoring treats no labels as
// numeric targets. A key added here must be read in decode too.
Value encode(const ScoreTestSetArgs& a) {
  Value::List labels;
  if (a.labels)
    for (const auto& l : *a.labels) labels.emplace_back(l);
  return Value::dict(
      {{Value("test_shape"), Value::tuple({Value(a.test_shape.first), Value(a.test_shape.second)})},
       {Value("test_csv_path"), Value(a.test_csv_path)},
       {Value("fitted_model_path"), Value(a.fitted_model_path)},
       {Value("preds_path"), Value(a.preds_path)},
       {Value("target"), Value(a.target)},
       {Value("labels"), a.labels ? Value::list(std::move(labels)) : Value()},
       {Value("classification"), Value(a.classification)},
       {Value("output_margin"), Value(a.output_margin)},
       {Value("pred_contribs"), Value(a.pred_contribs)},
       {Value("keep_non_missing_actuals"), Value(a.keep_non_missing_actuals)},
       {Value("include_actuals"), Value(a.include_actuals)}});
}

// Null labels give an empty optional, while an empty list gives a vector without entries, so the
// difference made in encode survives the crossing.
ScoreTestSetArgs decode(const Value& v) {
  const ValueMap& m = v.as_dict();
  ScoreTestSetArgs a;
  const auto& shape = m.at(Value("test_shape")).as_sequence();
  a.test_shape = {shape.at(0).as_int(), shape.at(1).as_int()};
  a.test_csv_path = m.at(Value("test_csv_path")).as_string();
  a.fitted_model_path = m.at(Value("fitted_model_path")).as_string();
  a.preds_path = m.at(Value("preds_path")).as_string();
  a.target = m.at(Value("target")).as_string();
  if (const Value& l = m.at(Value("labels")); !l.is_null()) {
    a.labels.emplace();
    for (const auto& x : l.as_sequence()) a.labels->push_back(x.as_string());
  }
  a.classification = m.at(Value("classification")).as_bool();
  a.output_margin = m.at(Value("output_margin")).as_bool();
  a.pred_contribs = m.at(Value("pred_contribs")).as_bool();
  a.keep_non_missing_actuals = m.at(Value("keep_non_missing_actuals")).as_bool();
  a.include_actuals = m.at(Value("include_actuals")).as_bool();
  return a;
}

// The n x 2 matrix (1 - p, p), in the float type of p.
template <class T>
fk::NdArray two_columns(const fk::NdArray& p) {
  const std::size_t n = p.rows();
  std::vector<T> two(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    const T v = static_cast<T>(p.get(i));
    // Rows lie one after the other: 0.25 in row 0 gives two[0] = 0.75 and two[1] = 0.25. Column 1
    // is therefore the second label's probability.
    two[2 * i] = T(1) - v;
    two[2 * i + 1] = v;
  }
  return fk::NdArray::from_vector(two, n, 2);
}

// Columns the model was fitted on as text keep their numbers until the
// recorded types turn them into text: made real first, a column of 1, 2, 3
// would come back as "1.0", "2.0", "3.0", levels no training row holds.
// The recorded names are the sanitised ones.
std::vector<std::string> columns_recorded_as_text(
    const std::optional<std::map<std::string, std::string>>& dtypes, const fk::Frame& test) {
  // Collects the frame's own names, not the sanitised ones used for the lookup, because the
  // precision step works on the frame before its columns are prepared.
  std::vector<std::string> out;
  if (!dtypes) return out;
  // All names are sanitised in one call and the result is read by position, so entry i belongs to
  // column i.
  const std::vector<std::string> sanitized =
      evolution::sanitize_string_list(logging::LoggerArg::discard(), test.names());
  for (std::size_t i = 0; i < test.ncols(); ++i) {
    const auto it = dtypes->find(sanitized[i]);
    if (it != dtypes->end() && (it->second == "str" || it->second == "object"))
      out.push_back(test.names()[i]);
  }
  return out;
}

}  // namespace

// The answer is null: the result of the job is the file at the request's `preds_path`.
Value score_test_set_task(const pools::TaskCall& call) {
  score_test_set_subprocess(decode(call.kwargs.as_dict().at(Value("request"))));
  return Value();
}

// The steps depend on their order: unsupported requests are refused before any work, precision is
// settled while the columns still have their own names, and the recorded types are applied last
// before predicting. The frame is taken by value and reassigned at each step.
fk::NdArray score_test_framekit_frame(FinalModel& model, fk::Frame test,
                                      const std::optional<std::vector<std::string>>& labels,
                                      bool classification, bool output_margin, bool pred_contribs,
                                      const logging::LoggerArg& logger, bool fast_approx) {
  if (output_margin && !model.has_output_margin())
    throw NotImplementedError(std::string(final_msg::kNoMargin));
  if (pred_contribs && !model.has_pred_contribs())
    throw NotImplementedError(std::string(final_msg::kNoContribs));
  // May be empty. The text columns are then taken as none, and the check after the precision step
  // raises.
  const auto dtypes = model.dtypes();
  test = storage::update_precision(test, columns_recorded_as_text(dtypes, test));
  logging::loggerinfo(logger, std::string(final_msg::kSanitize));
  if (!dtypes)
    throw AssertionError(
        pyformat(final_msg::kBadDtypes, Value(model.class_name()), Value(model.dtypes_text())));
  test = evolution::prep_test_inplace(test, *dtypes, evolution::configured_missing_values());
  logging::loggerinfo(logger, brace(final_msg::kMakingPreds,
                                    {output_margin ? "True" : "False", pred_contribs ? "True" : "False"}));
  // Classification differs in the second argument to predict and in the widening below.
  if (!classification) return model.predict(test, false, output_margin, pred_contribs, fast_approx);
  fk::NdArray p = model.predict(test, true, output_margin, pred_contribs, fast_approx);
  // A model that gives one probability per row for two labels is widened to one column per label.
  // Margins and contributions are left alone, since 1 - p has a meaning only for a probability.
  // The column count is asked for only when the array is not flat.
  if (labels && labels->size() == 2 && !output_margin && !pred_contribs && (p.ndim() == 1 || p.cols() == 1))
    p = p.dtype() == fk::DType::float32 ? two_columns<float>(p) : two_columns<double>(p);
  return p;
}

// Runs in the worker when called through the task. The output file is written last, so an error in
// any earlier step leaves `preds_path` unwritten by this call.
void score_test_set_subprocess(const ScoreTestSetArgs& a, const logging::LoggerArg& logger) {
  const double t0 = scoring_now_seconds();
  logging::loggerinfo(logger, pyformat(final_msg::kLoadingModel, Value(a.fitted_model_path)));
  // Checked before loading, so that a missing model is reported as FileNotFoundError with its
  // path.
  if (!storage::is_regular_file(a.fitted_model_path))
    throw FileNotFoundError(pyformat(final_msg::kNoModelFile, Value(a.fitted_model_path)));
  // The directory of the predictions file serves as the working directory of the loaded model.
  const std::string dir = std::filesystem::path(a.preds_path).parent_path().string();
  auto model =
      load_final_model(a.fitted_model_path, system::RundriverRuntimeContext::make(dir, std::nullopt, dir));
  const double t1 = scoring_now_seconds();
  logging::loggerinfo(logger, pyformat(final_msg::kLoadedModel, Value(t1 - t0)));
  const fk::Frame test = storage::import_to_dt(a.test_csv_path, logger);
  // Holds a value exactly when the test data has a column named as the target; the three variables
  // below keep their defaults otherwise.
  std::optional<fk::NdArray> y;
  bool partial = false;
  bool truth = false;
  std::vector<bool> present;
  if (test.has_column(a.target)) {
    y = fk::column_to_ndarray(test.column(a.target));
    // Taken from the column's logical type, because the array may hold truth values as plain
    // numbers, and 1 must then be matched as "True" and not as "1".
    truth = test.column(a.target).ltype() == fk::LType::bool_;
    std::size_t n_present = 0;
    for (std::size_t i = 0; i < y->rows(); ++i) {
      // One flag per row. `truth` can be left out here: it changes the text of a known value, not
      // whether there is one.
      present.push_back(text_at(*y, i).has_value());
      n_present += present.back();
    }
    // True only for a mix: of 5 rows, 1 to 4 known targets count as partial, while 0 or 5 do not.
    partial = n_present > 0 && n_present < y->rows();
    logging::loggerinfo(logger, std::string(partial ? final_msg::kPartialTarget : final_msg::kIgnoredTarget));
  }
  fk::NdArray preds = score_test_framekit_frame(*model, test, a.labels, a.classification, a.output_margin,
                                                a.pred_contribs, logger);
  // Known targets replace only plain predictions and probabilities: margins
  // and contributions are on another scale.
  if (partial && a.keep_non_missing_actuals && !a.output_margin && !a.pred_contribs) {
    logging::loggerinfo(logger, std::string(final_msg::kKeepingTargets));
    const std::size_t cols = preds.ndim() == 2 ? preds.cols() : 1;
    // A row-by-row copy in which row i starts at i * cols. It is made of doubles, so predictions
    // that pass through here come back as float64 even if the model gave float32.
    std::vector<double> m = preds.astype(fk::DType::float64).to_doubles();
    for (std::size_t i = 0; i < y->rows(); ++i) {
      if (!present[i]) continue;
      if (!a.labels) {
        // Without labels the known number itself replaces the prediction, in the row's first
        // column.
        m[i * cols] = y->get(i);
      } else if (a.labels->size() > 1) {
        // The text can be dereferenced because rows without one were skipped above. A list of
        // fewer than two labels does not get here and leaves its rows as predicted.
        auto it = std::find(a.labels->begin(), a.labels->end(), *text_at(*y, i, truth));
        // A whole real names its class as "2" or, as a real target's labels
        // read, "2.0".
        if (it == a.labels->end() && fk::dtype_is_float(y->dtype()))
          it = std::find(a.labels->begin(), a.labels->end(), py_str(Value(y->get(i))));
        if (it == a.labels->end()) {
          // A class the model does not know is coded as none of its classes:
          // with more than two labels every column 0. Two labels keep the
          // model's probabilities, as their code would name the first class.
          if (a.labels->size() > 2 && cols == a.labels->size())
            for (std::size_t j = 0; j < cols; ++j) m[i * cols + j] = 0.0;
          continue;
        }
        // The label's position is its code. With labels a, b, c a known "b" has code 1, and the
        // row becomes 0, 1, 0.
        const auto code = static_cast<std::size_t>(it - a.labels->begin());
        // With one column and two labels the column stands for the second label, so code 1 writes
        // 1 and code 0 writes 0. With any other width the row stays as predicted.
        if (cols == a.labels->size())
          for (std::size_t j = 0; j < cols; ++j) m[i * cols + j] = j == code ? 1.0 : 0.0;
        else if (cols == 1 && a.labels->size() == 2)
          m[i] = code == 1 ? 1.0 : 0.0;
      }
    }
    // Keeps the shape the predictions had: a flat array stays flat and a matrix keeps its columns.
    preds = preds.ndim() == 2 ? fk::NdArray::from_vector(m, preds.rows(), cols) : fk::NdArray::from_vector(m);
  }
  const double t2 = scoring_now_seconds();
  logging::loggerinfo(logger, pyformat(final_msg::kMadePreds, Value(t2 - t1)));
  fk::Frame preds_dt = fk::to_frame(preds);
  const std::string safe =
      evolution::sanitize_string_list(logger, std::vector<std::string>{a.target}).front();
  std::optional<std::vector<std::string>> features;
  // An empty list counts as no names at all, both for naming the columns and in the error text
  // below.
  if (auto f = model->transformed_features(); !f.empty()) features = std::move(f);
  const std::vector<std::string> cols =
      evolution::preds_columns(safe, a.labels, a.output_margin, features, a.pred_contribs);
  logging::loggerinfo(logger, brace(final_msg::kPredShape, {shape_text(preds_dt.nrows(), preds_dt.ncols())}));
  // The names are built apart from the predictions, so their number is compared before they are
  // assigned; a mismatch raises before anything is written.
  if (cols.size() != preds_dt.ncols()) {
    auto list_text = [](const std::vector<std::string>& v) {
      Value::List l;
      for (const auto& x : v) l.emplace_back(x);
      return py_repr(Value::list(std::move(l)));
    };
    // The model's own feature names, or None when it has none.
    throw AssertionError(
        brace(final_msg::kWrongNames,
              {std::to_string(cols.size()), shape_text(preds_dt.nrows(), preds_dt.ncols()), list_text(cols),
               preds_dt.to_string(), features ? list_text(*features) : std::string("None")}));
  }
  preds_dt.set_names(cols);
  logging::loggerinfo(logger, pyformat(final_msg::kWritingTestCsv, Value(a.preds_path)));
  // Added after the renaming, because `cols` names the predictions alone and its length has just
  // been checked against them. A partly known target is left out even when actuals are asked for.
  if (y && a.include_actuals && !partial) {
    logging::loggerinfo(logger, std::string(final_msg::kIncludingActuals));
    preds_dt.set_column(std::string(final_msg::kActualColName), test.column(a.target));
  }
  storage::write_datacsv(preds_dt, a.preds_path);
  // Counted from the end of the prediction step, so it covers naming the columns as well as
  // writing.
  logging::loggerinfo(logger, pyformat(final_msg::kSavedPreds, Value(scoring_now_seconds() - t2)));
}

void score_test_set(const ScoreTestSetArgs& a) {
  pools::check_no_xgboost_or_lightgbm();
  const auto& cfg = config::config();
  pools::OnetaskArgs o;
  o.func = "score_test_set_subprocess";
  // Predictions scored through here never carry the actual values.
  ScoreTestSetArgs request = a;
  request.include_actuals = false;
  // The whole request goes under the single key "request", which score_test_set_task looks up.
  o.kwargs = Value::dict({{Value("request"), encode(request)}});
  // The setting alone decides here; predict_one also asks for positive GPU counts.
  o.use_gpus = cfg.get_bool("use_gpu_for_prediction");
  // `test_shape` comes from the request, so the test file is not opened on this side. It serves
  // only this estimate; the worker takes the real shape from the data it imports.
  o.stalled_time_ref = onetask_stall_reference(a.test_shape.first, a.test_shape.second);
  // The null answer is dropped; the caller finds the predictions at `preds_path`.
  pools::call_subprocess_onetask(std::move(o));
}

}  // namespace vennelcore::experiment

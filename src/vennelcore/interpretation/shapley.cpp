/*
 * Scores a frame with a fitted model, puts the predictions into its model_pred column and, if the
 * model can give contributions, writes these and their means to files. run_preds_and_shapley
 * drives it, scoring once for predictions and again for contributions. The helpers rely on one
 * matrix layout: a column per transformed feature, then a bias column, and for more than two
 * classes one such block per class in label order. With at most two classes, format_rc_shapley
 * also ranks each row's contributions. Files go to tmp_dir, and the task, if there is one, is sent
 * the CSV's path.
 */
#include "vennelcore/interpretation/shapley.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <numeric>
#include <optional>

#include <fmt/format.h>

#include "framekit/file/frame_file.h"
#include "framekit/pandas/pandas_json.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/final/final_model.h"
#include "vennelcore/experiment/final/test_scoring.h"
#include "vennelcore/interpretation/messages.h"
#include "vennelcore/interpretation/munged_frame.h"
#include "vennelcore/interpretation/result_frames.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/base/main_model.h"
#include "vennelcore/records/interpretation_progress.h"
#include "vennelcore/records/record.h"
#include "vennelcore/storage/frame_helpers.h"
#include "vennelcore/transformers/base/pipeline_wrapper.h"

namespace vennelcore::interpretation {

namespace {

// Keeps the save options of the .bin results in one place, so that they are all written alike.
void shapley_write_bin(const framekit::Frame& f, const std::string& path) {
  framekit::write_frame_file(f, path, framekit::SaveStrategy::auto_, framekit::StaleTemporaries::sweep,
                             framekit::Durability::scratch);
}

// Only informs: whatever the check meets, the scoring goes on unchanged.
void check_text_transformers(const std::string& unfitted_pipeline_path, const logging::LoggerArg& log) {
  // A pipeline file that is missing or cannot be read ends the run; only the
  // check itself is guarded.
  const auto pipeline = load_unfitted_pipeline(unfitted_pipeline_path);
  logging::loggerinfo(log, std::string(msg::kCheckingText));
  try {
    if (pipeline->contains_text_transformers())
      logging::loggerwarning(log, std::string(msg::kTextFound));
    else
      logging::loggerinfo(log, std::string(msg::kNoTextFound));
  } catch (const std::exception& e) {
    logging::loggerwarning(log, std::string(msg::kTextCheckFailed) + e.what());
  }
}

// Where the reason codes lie, relative to the data directory.
void send_rc_path(const ShapleyRequest& r, const std::string& csv_rel) {
  if (!r.task) return;
  r.task->sync(r.experiment_id,
               Value::dict({{Value("type"), Value("shapley_rc_csv_path")}, {Value("data"), Value(csv_rel)}}));
}

// The log lines for one problem type: one for when contributions follow, one for when the model
// cannot give them. Both are views, so the text behind them must outlive the struct.
struct ShapleyLines {
  std::string_view announce, skip;
};

// The problem type is the class count's alone: more than two classes, two, or anything else.
ShapleyLines shapley_lines(std::int64_t classes) {
  if (classes > 2) return {msg::kShapleyMultinomial, msg::kSkipShapleyMultinomial};
  if (classes == 2) return {msg::kShapleyBinomial, msg::kSkipShapleyBinomial};
  return {msg::kShapleyRegression, msg::kSkipShapleyRegression};
}

}  // namespace

// Returns the mean of each contribution column as JSON, highest first and the bias last. Reads
// names.size() columns of C starting at `first`; names must not be empty, and its last entry is
// taken as the bias. The means keep their sign, so contributions of 0.5 and -0.5 give 0.
std::string global_importance(const framekit::NdArray& C, std::size_t first, const std::vector<std::string>& names) {
  const std::size_t n = C.rows(), f = names.size() - 1;
  std::vector<std::pair<std::string, double>> means;
  // The data-frame library's mean: missing values summed as 0 (NumPy's
  // pairwise sum), then divided by the count of the others.
  std::vector<double> col(n);
  for (std::size_t j = 0; j <= f; ++j) {
    std::size_t cnt = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double v = C.get(i, first + j);
      col[i] = std::isnan(v) ? 0.0 : v;
      if (!std::isnan(v)) ++cnt;
    }
    const double total = framekit::sum(framekit::NdArray::from_vector(col));
    // A column of 1, missing, 3 sums to 4 over a count of 2 and gives 2. With no present value the
    // mean is NaN, not a division by zero.
    means.emplace_back(names[j], cnt ? total / static_cast<double>(cnt) : std::nan(""));
  }
  // Set aside before the sort so that the bias stays last whatever its size.
  const auto bias = means.back();
  means.pop_back();
  // Descending, with NaN means last and ties in column order: 0.2, NaN, 0.7 becomes 0.7, 0.2, NaN.
  // The NaN cases need their own branches, since a plain comparison with NaN would break the
  // strict ordering the sort requires.
  std::stable_sort(means.begin(), means.end(), [](const auto& a, const auto& b) {
    if (std::isnan(b.second)) return !std::isnan(a.second);
    if (std::isnan(a.second)) return false;
    return a.second > b.second;
  });
  means.push_back(bias);
  // As the data-frame library writes a series: at most ten decimal places.
  return framekit::pandas_series_json(means);
}

namespace {

// Names go to the matrix columns by position, so C needs at least names.size() columns; the caller
// compares the counts first.
framekit::Frame contribution_frame(const framekit::NdArray& C, const std::vector<std::string>& names) {
  std::vector<framekit::Column> cols;
  for (std::size_t j = 0; j < names.size(); ++j) {
    std::vector<double> v(C.rows());
    for (std::size_t i = 0; i < C.rows(); ++i) v[i] = C.get(i, j);
    cols.push_back(framekit::Column::from_vector(v));
  }
  return framekit::Frame(std::move(cols), names);
}

}  // namespace

// The bias must be the last column, or a KeyError is raised; anything appended after it has to
// wait until this has run. A row with x = 0.1, y = 0.7 and bias = 0.3 becomes the pair y, 0.7,
// then the pair x, 0.1, then the bias 0.3.
framekit::Frame format_rc_shapley(const framekit::Frame& orig) {
  if (orig.ncols() == 0 || orig.names().back() != "bias") throw KeyError("bias");
  const std::size_t k = orig.ncols() - 1;
  std::vector<std::size_t> features(k);
  std::iota(features.begin(), features.end(), 0);
  const std::vector<std::string> labels(orig.names().begin(), orig.names().begin() + static_cast<std::ptrdiff_t>(k));
  std::vector<framekit::Column> cols;
  std::vector<std::string> out;
  append_ranked_contributions(orig, features, labels, cols, out);
  // Each row keeps its own bias (one value for every row of the models
  // here): taking a block's first row would tie the value to the split.
  cols.push_back(orig.column("bias"));
  out.emplace_back("bias");
  return framekit::Frame(std::move(cols), std::move(out));
}

namespace {

// A multi-class model's predicted classes: its labels as they are for a
// text target; for a numeric one, the classes as numbers of the target's
// kind, as the model predicts them.
framekit::Column predicted_classes(const std::vector<std::optional<std::string>>& cls,
                                   const framekit::Column* target) {
  if (target == nullptr ||
      (target->ltype() != framekit::LType::int_ && target->ltype() != framekit::LType::real &&
       target->ltype() != framekit::LType::bool_))
    return framekit::Column::from_strings(cls);
  std::vector<std::int64_t> whole(cls.size());
  std::vector<double> real(cls.size());
  // A float target keeps its classes as floats even when the labels are whole: "1" becomes 1.0.
  // For integer and boolean targets, one label such as "2.5" switches the whole column to floats.
  bool all_whole = target->ltype() != framekit::LType::real;
  for (std::size_t i = 0; i < cls.size(); ++i) {
    const std::string& text = cls[i].value();
    const char* end = text.data() + text.size();
    auto [at, ec] = std::from_chars(text.data(), end, real[i]);
    // The number must use up the whole label. A single one that does not parse, such as "3a",
    // makes the entire column text, so the column never mixes kinds.
    if (ec != std::errc() || at != end) return framekit::Column::from_strings(cls);
    // real is filled for every row before this point, so whole can be given up midway without
    // starting over.
    if (all_whole) {
      auto [w_at, w_ec] = std::from_chars(text.data(), end, whole[i]);
      all_whole = w_ec == std::errc() && w_at == end;
    }
  }
  return all_whole ? framekit::Column::from_vector(whole) : framekit::Column::from_vector(real);
}

}  // namespace

// Returns false if the model gives no contributions and true once their files are written; df has
// its new model_pred column either way. The model pointer must be set. Missing features are
// refused before any scoring starts.
bool run_preds_and_shapley(const ShapleyRequest& r, framekit::Frame& df) {
  const logging::LoggerArg log(r.logger);
  experiment::FinalModel& model = *r.model;
  const std::vector<std::string> features = model.orig_cols().value_or(std::vector<std::string>{});
  if (features.empty()) throw ValueError(std::string(msg::kNoOriginalFeatures));
  for (const auto& f : features) {
    if (!df.has_column(f)) throw InvalidDataError(fmt::format(fmt::runtime(msg::kNoColumn), f, "model input"));
  }
  // Takes the columns in the model's own order and leaves the rest of df out of the scoring. Rows
  // keep their order, which later lets results be joined to df by position.
  const framekit::Frame X = df.select(std::span<const std::string>(features));
  check_text_transformers(r.unfitted_pipeline_path, log);
  const bool fast_approx = config::config().get_bool("lumex_fast_approx");
  logging::loggerinfo(log, std::string(fast_approx ? msg::kFastApprox : msg::kNoFastApprox));
  logging::loggerinfo(log, std::string(msg::kMakingPredictions));
  const std::size_t n = X.nrows();
  const bool classification = r.classes >= 2;
  const std::optional<std::vector<std::string>> labels =
      classification ? std::optional<std::vector<std::string>>(r.labels) : std::nullopt;
  // As the experiment scores its test rows: the same preparation, and for a
  // classification the probabilities of every class (1 - p, p for two).
  const auto score = [&](bool pred_contribs) {
    // Both passes differ in pred_contribs alone, so predictions and contributions come from the
    // same rows and settings.
    return experiment::score_test_framekit_frame(model, X, labels, classification, false, pred_contribs, log,
                                                 fast_approx);
  };
  const framekit::NdArray P = score(false);
  if (r.classes > 2) {
    std::vector<std::optional<std::string>> cls(n);
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t best = 0;
      for (std::size_t c = 1; c < P.cols(); ++c) {
        // The strict comparison gives a tie to the lower class index: 0.4, 0.4, 0.2 picks class 0.
        if (P.get(i, c) > P.get(i, best)) best = c;
      }
      cls[i] = best < r.labels.size() ? r.labels[best] : std::to_string(best);
    }
    df.set_column("model_pred", predicted_classes(cls, df.has_column(r.target) ? &df.column(r.target) : nullptr));
  } else {
    std::vector<double> p(n);
    // For two classes the last column is the second class's probability, so a row of 0.3, 0.7
    // stores 0.7. A result with a single value per row is read as it is.
    for (std::size_t i = 0; i < n; ++i) p[i] = P.ndim() == 2 && P.cols() > 1 ? P.get(i, P.cols() - 1) : P.get(i);
    df.set_column("model_pred", framekit::Column::from_vector(p));
  }
  const ShapleyLines lines = shapley_lines(r.classes);
  if (!model.has_pred_contribs()) {
    logging::loggerinfo(log, std::string(lines.skip));
    // The callback follows the last scoring pass on either path: here after the predictions,
    // further down after the contributions.
    if (r.after_scoring) r.after_scoring();
    return false;
  }
  logging::loggerinfo(log, std::string(lines.announce));
  const framekit::NdArray C = score(true);
  if (r.after_scoring) r.after_scoring();
  // A model that names no transformed features is taken to contribute per original feature; the
  // column checks below then hold C to that count.
  std::vector<std::string> tf = model.transformed_features();
  if (tf.empty()) tf = features;
  const std::size_t F = tf.size();
  logging::loggerinfo(log, std::string(msg::kSavingShapley));
  if (r.classes > 2) {
    logging::print_debug(core::py_str(r.label_list));
    // With 3 features and 4 labels C must have (3 + 1) * 4 = 16 columns. Otherwise the block
    // offsets below would read another class's values or run past the end.
    if (C.cols() != (F + 1) * r.labels.size()) {
      throw ValueError(fmt::format("the model gave {} contribution columns for {} features and {} classes", C.cols(), F,
                                   r.labels.size()));
    }
    std::vector<std::string> names;
    for (std::size_t b = 0; b < r.labels.size(); ++b) {
      std::vector<std::string> block;
      for (const auto& f : tf) block.push_back(f + "." + r.labels[b]);
      block.push_back("bias." + r.labels[b]);
      std::string file = r.labels[b];
      std::replace(file.begin(), file.end(), '/', '_');
      // Block b starts at column b * (F + 1): with 3 features, class 2 begins at column 8 and has
      // its bias at 11. Slashes were replaced because the label is part of a file name, where
      // "n/a" would point into a directory; column names keep the label unchanged.
      std::ofstream(r.tmp_dir + "/shapley_globalvarimp." + file + ".json") << global_importance(C, b * (F + 1), block);
      names.insert(names.end(), block.begin(), block.end());
    }
    framekit::Frame shap = contribution_frame(C, names);
    if (df.has_column("qiroframe_idx")) shap.set_column("qiroframe_idx", df.column("qiroframe_idx"));
    shapley_write_bin(shap, r.tmp_dir + "/shapley.multiclass.bin");
    storage::write_datacsv(shap, r.tmp_dir + "/shapley.multiclass.csv");
    const std::string csv_rel = "lumex_experiment_" + r.experiment_id + "/shapley.multiclass.csv";
    // The server hears of the contributions before the predictions' file is written.
    send_rc_path(r, csv_rel);
    // Rows without their response fail here, with the frame's missing-column error.
    framekit::Frame pa({{"model_pred", df.column("model_pred")}, {"actual", df.column(r.target)}});
    if (df.has_column("qiroframe_idx")) pa.set_column("qiroframe_idx", df.column("qiroframe_idx"));
    shapley_write_bin(pa, r.tmp_dir + "/multinomial_predactuals.bin");
  } else {
    if (C.cols() != F + 1) {
      throw ValueError(fmt::format("the model gave {} contribution columns for {} features", C.cols(), F));
    }
    std::vector<std::string> names(tf.begin(), tf.end());
    names.emplace_back("bias");
    std::ofstream(r.tmp_dir + "/shapley_globalvarimp.json") << global_importance(C, 0, names);
    const framekit::Frame shap = contribution_frame(C, names);
    // The index column goes onto a copy, because format_rc_shapley needs shap with the bias still
    // last.
    framekit::Frame stored = shap;
    if (df.has_column("qiroframe_idx")) stored.set_column("qiroframe_idx", df.column("qiroframe_idx"));
    shapley_write_bin(stored, r.tmp_dir + "/shapley.bin");
    storage::write_datacsv(stored, r.tmp_dir + "/shapley.csv");
    framekit::Frame formatted = format_rc_shapley(shap);
    // Given ids take precedence over id_columns. They are placed before the ranked pairs and
    // joined by position, so they must hold the same rows in the same order as df.
    if (r.ids || !r.id_columns.empty()) {
      framekit::Frame ids = r.ids ? *r.ids : df.select(std::span<const std::string>(r.id_columns));
      ids.cbind_inplace({formatted});
      formatted = std::move(ids);
    }
    storage::write_datacsv(formatted, r.tmp_dir + "/shapley_formatted.csv");
    send_rc_path(r, "lumex_experiment_" + r.experiment_id + "/shapley_formatted.csv");
  }
  return true;
}

}  // namespace vennelcore::interpretation

#include "vennelcore/interpretation/lumex_driver.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numeric>

#include <fmt/format.h>

#include "framekit/file/frame_file.h"
#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/union/sanitize.h"
#include "vennelcore/evolution/union/test_prep.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/final/final_model.h"
#include "vennelcore/experiment/prep/column_names.h"
#include "vennelcore/experiment/prep/downsample.h"
#include "vennelcore/experiment/prep/other_data_check.h"
#include "vennelcore/interpretation/connection_check.h"
#include "vennelcore/interpretation/data_sample.h"
#include "vennelcore/interpretation/input_check.h"
#include "vennelcore/interpretation/local_backend.h"
#include "vennelcore/interpretation/logs.h"
#include "vennelcore/interpretation/lumex_client.h"
#include "vennelcore/interpretation/messages.h"
#include "vennelcore/interpretation/model_link.h"
#include "vennelcore/interpretation/munged_frame.h"
#include "vennelcore/interpretation/ondemand/environment.h"
#include "vennelcore/interpretation/rundriver.h"
#include "vennelcore/interpretation/scoring_step.h"
#include "vennelcore/interpretation/shapley.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/records/interpretation_progress.h"
#include "vennelcore/records/record.h"
#include "vennelcore/scoring/schema.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/frame_helpers.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/storage/precision.h"
#include "vennelcore/system/runtime_context.h"
#include "vennelcore/utils/thread_counts.h"

namespace vennelcore::interpretation {

namespace fs = std::filesystem;

namespace {

// The seed of the surrogates' training sample.
constexpr std::int64_t kSampleSeed = 12345;

bool is_text(const framekit::Column& c) {
  return c.ltype() == framekit::LType::str || c.ltype() == framekit::LType::obj;
}

void remove_name(std::vector<std::string>& list, const std::string& name) {
  list.erase(std::remove(list.begin(), list.end(), name), list.end());
}

// The columns of the rows (under the file's names) that the model reads as
// numbers: those it records as numbers under the sanitised names.
std::vector<std::string> numeric_model_inputs(const experiment::FinalModel& model,
                                              const framekit::Frame& df) {
  std::vector<std::string> out;
  const auto dtypes = model.dtypes();
  if (!dtypes) return out;
  const std::vector<std::string> sanitized =
      evolution::sanitize_string_list(logging::LoggerArg::discard(), df.names());
  for (std::size_t i = 0; i < df.ncols() && i < sanitized.size(); ++i)
    if (const auto it = dtypes->find(sanitized[i]);
        it != dtypes->end() && (it->second == "real" || it->second == "int"))
      out.push_back(df.names()[i]);
  return out;
}

const framekit::Column& column_of(const framekit::Frame& df, const std::string& name, const char* role) {
  if (!df.has_column(name)) throw InvalidDataError(fmt::format(fmt::runtime(msg::kNoColumn), name, role));
  return df.column(name);
}

double skewness(const framekit::Column& c) {
  std::vector<double> xs;
  for (std::size_t i = 0; i < c.nrows(); ++i) {
    if (!c.is_na(i)) xs.push_back(c.get(i).as_double());
  }
  const double n = static_cast<double>(xs.size());
  if (n < 3) return std::nan("");
  const double mean = std::accumulate(xs.begin(), xs.end(), 0.0) / n;
  double m2 = 0, m3 = 0;
  for (const double x : xs) {
    m2 += (x - mean) * (x - mean);
    m3 += (x - mean) * (x - mean) * (x - mean);
  }
  m2 /= n;
  m3 /= n;
  if (m2 == 0) return 0.0;
  return std::sqrt(n * (n - 1)) / (n - 2) * m3 / std::pow(m2, 1.5);
}

struct RoleNames {
  std::string target, actual, cluster, weight;
};

// Each name on its own, as the experiment sanitised its columns; empty stays empty.
RoleNames sanitized_roles(const logging::LoggerArg& log, const RoleNames& r) {
  const auto one = [&](const std::string& n) { return n.empty() ? n : evolution::sanitize_name_safe(log, n).value_or(n); };
  return {one(r.target), one(r.actual), one(r.cluster), one(r.weight)};
}

// The classes of a fitted model in the order it numbers them (the order the
// experiment coded its target in): those the model records (an ensemble
// does) or else those of the experiment's schema beside it (a single model
// is fitted on the codes); none for a regression.
std::optional<std::vector<std::string>> fitted_model_labels(const experiment::FinalModel& model,
                                                            const std::string& model_path) {
  if (auto labels = model.labels(); labels && !labels->empty()) return labels;
  const fs::path schema = fs::path(model_path).parent_path() / "schema.pickle";
  if (!fs::is_regular_file(schema)) return std::nullopt;
  const scoring::TrainingSchema s = scoring::read_training_schema(schema.string());
  if (!s.is_classification || s.labels.empty()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& l : s.labels) out.push_back(core::py_str(l));
  return out;
}

// The classes of an interpretation of a fitted model are the model's:
// labels given with the request must be the same classes, and are put in
// the model's order. A model of no known classes keeps what was given.
Value model_labels(const std::optional<std::vector<std::string>>& labels, const Value& given) {
  if (!labels || labels->empty()) return given;
  Value::List out;
  for (const auto& l : *labels) out.emplace_back(l);
  Value ordered = Value::list(std::move(out));
  if (given.is_int() && given.as_int() != static_cast<std::int64_t>(labels->size())) {
    throw ValueError(fmt::format(fmt::runtime(msg::kClassesDiffer), given.as_int(), labels->size(), core::py_repr(ordered)));
  }
  if (given.is_sequence()) {
    std::vector<std::string> asked;
    for (const auto& l : given.as_sequence()) asked.push_back(core::py_str(l));
    std::vector<std::string> have = *labels;
    std::sort(asked.begin(), asked.end());
    std::sort(have.begin(), have.end());
    if (asked != have) {
      throw ValueError(fmt::format(fmt::runtime(msg::kLabelsDiffer), core::py_repr(given), core::py_repr(ordered)));
    }
  }
  return ordered;
}

}  // namespace

std::pair<std::int64_t, std::int64_t> modify_params(std::int64_t nfolds, const Value& labels) {
  const std::int64_t folds = nfolds == 1 ? 0 : nfolds;
  if (labels.is_int()) return {folds, labels.as_int()};
  if (labels.is_null()) return {folds, 1};
  if (!labels.is_sequence()) throw TypeError("labels must be a list of class labels, an integer or null");
  return {folds, static_cast<std::int64_t>(labels.size())};
}

void DoLumexArgs::check() const {
  storage::check_experiment_key(experiment_id);
  if (tmp_dir.empty()) throw ValueError("LUMEX needs its interpretation directory (tmp_dir)");
  if (train_df_rel_path.empty()) throw ValueError("LUMEX needs the training data (train_df_rel_path)");
  if (nfolds < 0) throw ValueError("nfolds must not be negative, got " + std::to_string(nfolds));
  if (dt_tree_depth < 1) throw ValueError("dt_tree_depth must be at least 1, got " + std::to_string(dt_tree_depth));
  if (qbin_count < 0) throw ValueError("qbin_count must not be negative, got " + std::to_string(qbin_count));
  if (!labels.is_null() && !labels.is_int() && !labels.is_sequence()) {
    throw TypeError("labels must be a list of class labels, an integer or null");
  }
}

LumexResult do_lumex(DoLumexArgs a) {
  a.check();
  // Past the input checks, a role not given is the empty name.
  const std::string actual_col = a.actual_col.value_or("");
  const std::string weight_col = a.weight_col.value_or("");
  // Private to its owner: the files hold aggregates of the training data.
  storage::create_private_directory(a.tmp_dir);
  // Phase 1: the interpretation's logger, its files in the interpretation directory.
  const bool given_logger = a.logger != nullptr;
  if (!given_logger) {
    logging::ExperimentLoggerOptions o;
    o.experiment_id = a.experiment_id;
    o.tmp_dir = a.tmp_dir;
    a.logger = logging::make_experiment_logger(o);
  }
  const logging::LoggerArg log(a.logger);
  const auto info = [&](const std::string& t) { logging::loggerinfo(log, t); };
  info(std::string(given_logger ? msg::kLoggerSet : msg::kNeedLogger));
  info(core::pyformat(msg::kBaseTmpDir, Value(a.tmp_dir_base)));
  info(core::pyformat(msg::kLumexId, Value(a.experiment_id)));
  info(core::pyformat(msg::kLumexTmpDir, Value(a.tmp_dir)));
  const auto& c = config::config();

  // The backend: the configured one, or a stand-in of our own, whose jobs
  // take the threads the engine's rule gives one parallel step.
  std::unique_ptr<LocalBackend> local;
  std::string address;
  if (c.get_string("qiro_ip").empty()) {
    local = std::make_unique<LocalBackend>(a.tmp_dir, 30.0, utils::max_threads(),
                                           "lumex_experiment_" + a.experiment_id + ".log");
    address = local->address();
  } else {
    // The settings as they stand now, not as they stood at start-up.
    address = "http://" + c.get_string("qiro_ip") + ":" + core::py_str(c.get("qiro_port"));
  }
  check_qiro_3_connection(a.logger, address);
  if (a.run_loco) info(std::string(msg::kLocoNotice));
  // Standalone mode explains a column of predictions: one must be named.
  if ((!a.fitted_model_path || a.fitted_model_path->empty()) && a.target.empty())
    throw ValueError(std::string(msg::kNoPredictionColumn));

  // The experiment's fitted model, in experiment mode: a single model or a
  // stacked ensemble, whose classes the interpretation takes.
  // Stored paths are taken against the base; an empty base leaves them as
  // they are, relative to the working directory (and confined to it).
  const std::string base = a.tmp_dir_base.empty() ? std::string(".") : a.tmp_dir_base;
  const auto resolve = [&](const std::string& p) {
    std::string joined = *storage::get_absolute_path(p, base);
    return a.tmp_dir_base.empty() ? p : joined;
  };
  std::shared_ptr<experiment::FinalModel> fitted;
  if (a.fitted_model_path && !fs::is_regular_file(resolve(*a.fitted_model_path)))
    throw ValueError(std::string(msg::kNoFittedModelFile));
  // The server hears of the labels as they were asked for, before the model is loaded.
  if (a.task) {
    a.task->sync(a.experiment_id,
                 Value::dict({{Value("type"), Value("labels_update")}, {Value("data"), a.labels}}));
  }
  if (a.fitted_model_path) {
    const std::string mp = resolve(*a.fitted_model_path);
    // A file that does not load fails with the store's own error, which
    // names the file and what is wrong with it.
    fitted = experiment::load_final_model(mp, system::RundriverRuntimeContext::make(a.tmp_dir, a.experiment_id, a.tmp_dir));
    a.labels = model_labels(fitted_model_labels(*fitted, mp), a.labels);
  }
  write_model_link(a.tmp_dir, a.fitted_model_path ? resolve(*a.fitted_model_path) : "");
  const auto [nfolds, classes] = modify_params(a.nfolds, a.labels);

  // Data import.
  if (a.task) experiment::send_update(*a.task, a.experiment_id, std::string(msg::kReadingData));
  const std::string train_path = resolve(a.train_df_rel_path);
  info(core::pyformat(msg::kReadingFrom, Value(train_path)));
  framekit::Frame df;
  // A fitted model's rows are read as the experiment reads the test data
  // it scores: a short line and a repeated header name are refused.
  const storage::ShortLines short_lines{.refused_in = fitted ? "interpretation" : ""};
  try {
    df = storage::read_data(log, train_path, "training", false, short_lines);
  } catch (const std::exception& e) {
    throw RuntimeError(core::pyformat(msg::kLoadFailed, Value(train_path), Value(std::string(e.what()))));
  }
  if (fitted)
    if (const auto dups = experiment::duplicate_header_names(train_path, df.ncols()); !dups.empty()) {
      Value::List names(dups.begin(), dups.end());
      throw InvalidDataError(core::pyformat(msg::kDuplicateNames, Value(core::py_repr(Value::list(std::move(names))))));
    }
  // The rows as read, for everything after the run (the package's schema,
  // the frame services' on-demand rows): the file may change meanwhile.
  const std::string train_copy = storage::join_path(storage::absolute_path(a.tmp_dir), std::string(kTrainingCopy));
  framekit::write_frame_file(df, train_copy);
  // A fitted model reads its rows as the experiment scores its test data:
  // every missing-value marker is a missing value, a marker that reads as a
  // number ("inf") also in numbers equal to it ("Inf", "1e309"), for the
  // model and the surrogates alike.
  if (fitted) {
    df = evolution::update_missing(df);
    // A number the model's float32 inputs cannot hold would be scored as
    // missing while the surrogates take the number: refused, as the
    // experiment refuses it in its test data.
    // A text where the model reads numbers is refused, as the experiment
    // refuses it in its test data, before the model's pipeline meets it.
    const std::vector<std::string> numeric = numeric_model_inputs(*fitted, df);
    const experiment::OtherData rows{df, "interpretation", train_path};
    experiment::check_number_columns(rows, numeric);
    // The numbers scoring brings to the working precision.
    if (storage::working_float_type() == framekit::SType::float32)
      experiment::check_float32_columns(rows, numeric);
  }
  const std::int64_t asked_rows = a.sample_num_rows.value_or(config::load_time().lumex_sample_size);
  const std::int64_t num_rows_to_sample = asked_rows > 0 ? asked_rows : c.get_int("lumex_sample_size");
  const bool sampled = sample_for_training_and_scoring({.sample = a.sample,
                                                        .num_rows_to_sample = num_rows_to_sample,
                                                        .classes = classes,
                                                        .target = a.target,
                                                        .actual_col = actual_col},
                                                       df, a.ids_cols, log);
  const bool sample_for_training = c.get_bool("lumex_sample_training") && num_rows_to_sample > 0 &&
                                   static_cast<std::int64_t>(df.nrows()) > c.get_int("lumex_sample_above_for_training");
  const std::string orig_train_path = storage::absolute_path(a.tmp_dir + "/lumex-" + a.experiment_id + ".csv");

  // Input checks: the request's column roles against the rows, then the
  // columns the backend run needs.
  input_check({.logger = log,
               .weight_col = a.weight_col,
               .standalone = !fitted,
               .target = a.target,
               .actual_col = a.actual_col,
               .use_raw_features = a.use_raw_features},
              df, a.ids_cols);
  // Prediction scores are numbers, unless a multinomial model's predictions are its class labels.
  if (!fitted && classes <= 2 && is_text(df.column(a.target)))
    throw InvalidDataError(fmt::format(fmt::runtime(msg::kTextColumn), "prediction", a.target));
  if (!actual_col.empty()) (void)column_of(df, actual_col, "actual");
  if (!a.cluster_col.empty()) (void)column_of(df, a.cluster_col, "cluster");
  for (const auto& col : a.id_columns) (void)column_of(df, col, "id");
  for (const auto& col : a.qbin_cols) (void)column_of(df, col, "quantile-binned");
  if (nfolds > 0 && static_cast<std::int64_t>(df.nrows()) < nfolds) {
    throw InvalidDataError(fmt::format(fmt::runtime(msg::kFewerRowsThanFolds), df.nrows(), nfolds));
  }
  bool logged_response = false;
  if (a.use_raw_features && classes == 1 && !actual_col.empty()) {
    const auto& t = df.column(a.target);
    if (t.min().as_double() > 0) {
      const double skew = skewness(t);
      if (skew > 1.0) {
        info(core::pyformat(msg::kSkewness, Value(a.target), Value(skew)));
        logged_response = true;
      }
    } else {
      logging::loggerwarning(log, std::string(msg::kSkewNegative));
    }
  }
  // A skewed response is explained on its natural logarithm, as log(name).
  if (logged_response) {
    info(core::pyformat(msg::kLogTransform, Value(a.target)));
    const framekit::Column& t = df.column(a.target);
    std::vector<double> logs(t.nrows());
    for (std::size_t i = 0; i < t.nrows(); ++i) logs[i] = t.is_na(i) ? std::nan("") : std::log(t.get(i).as_double());
    const std::string logged = "log(" + a.target + ")";
    std::vector<framekit::Column> cols = df.columns();
    std::vector<std::string> names = df.names();
    const auto at = static_cast<std::size_t>(std::find(names.begin(), names.end(), a.target) - names.begin());
    cols[at] = framekit::Column::from_vector(logs);
    names[at] = logged;
    df = framekit::Frame(std::move(cols), std::move(names));
    a.target = logged;
  }
  // A first column whose name begins with "#" is renamed "_#...".
  if (df.ncols() > 0 && df.names()[0].starts_with("#")) {
    const std::string old = df.names()[0];
    const std::string renamed = "_" + old;
    std::vector<std::string> names = df.names();
    names[0] = renamed;
    df = framekit::Frame(df.columns(), names);
    for (auto& n : a.ids_cols) {
      if (n == old) n = renamed;
    }
    if (a.target == old) a.target = renamed;
  }

  // The role names the backend sees: in experiment mode those the model
  // scores (the experiment sanitised its column names), else as given.
  RoleNames roles{a.target, actual_col, a.cluster_col, weight_col};
  if (fitted) {
    // Experiment mode: the model's predictions and contributions on a copy
    // of the rows under sanitised names; `df` keeps the names of the file.
    roles = sanitized_roles(log, roles);
    framekit::Frame sanitized = df;
    evolution::sanitize_frame(log, &sanitized);
    if (a.task) {
      a.task->sync(
          a.experiment_id,
          Value::dict({{Value("type"), Value("qiro")},
                       {Value("data"), records::to_maps(records::qiro_progress_scoring()->dump())}}));
    }
    ShapleyRequest sr;
    sr.model = fitted.get();
    sr.classes = classes;
    if (a.labels.is_sequence()) {
      for (const auto& l : a.labels.as_sequence()) sr.labels.push_back(core::py_str(l));
    }
    sr.target = roles.target;
    sr.tmp_dir = a.tmp_dir;
    sr.experiment_id = a.experiment_id;
    sr.task = a.task;
    sr.logger = a.logger;
    if (!a.id_columns.empty()) sr.ids = df.select(std::span<const std::string>(a.id_columns));
    sr.unfitted_pipeline_path = resolve(a.unfitted_pipeline_path);
    sr.label_list = a.labels;
    // The transformed training frame is made once the rows are scored and
    // before the Shapley files are written.
    std::optional<framekit::Frame> munged;
    sr.after_scoring = [&] {
      munged = transform_training_frame({.unfitted_pipeline_path = sr.unfitted_pipeline_path,
                                         .target = a.target,
                                         .target_sanitized = roles.target,
                                         .weight_col = weight_col,
                                         .labels = sr.labels,
                                         .tmp_dir = a.tmp_dir,
                                         .experiment_id = a.experiment_id,
                                         .task = a.task,
                                         .logger = a.logger},
                                        df, sanitized);
      if (munged && !a.use_raw_features) info(std::string(msg::kTransformedFeatures));
    };
    run_preds_and_shapley(sr, sanitized);
    // The surrogates see the model's inputs and the roles' columns, or the
    // transformed features whole. A stacked ensemble's inputs are those its
    // importance table credits with some gain: the others play no part in
    // its predictions.
    std::vector<std::string> keep;
    if (const auto importance = fitted->original_importance()) {
      std::vector<std::string> dropped;
      for (const auto& [name, gain] : *importance) {
        if (std::isnan(gain)) continue;  // no gain recorded
        std::vector<std::string>& list = gain > 0.0 ? keep : dropped;
        if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
      }
      info(fmt::format(fmt::runtime(msg::kDroppingZeroImportance),
                       core::py_repr(Value::list(std::vector<Value>(dropped.begin(), dropped.end())))));
    } else {
      keep = fitted->orig_cols().value_or(std::vector<std::string>{});
      if (keep.empty()) throw ValueError(std::string(msg::kNoOriginalFeatures));
    }
    for (const auto& col : {roles.target, roles.actual, roles.weight, roles.cluster, std::string("model_pred")}) {
      if (!col.empty() && std::find(keep.begin(), keep.end(), col) == keep.end()) keep.push_back(col);
    }
    info(fmt::format(fmt::runtime(msg::kSurrogateFeatures),
                     core::py_repr(Value::list(std::vector<Value>(keep.begin(), keep.end())))));
    // Only raw features are narrowed to the model's inputs: without them the
    // surrogates take the whole frame, transformed or not.
    if (munged && !a.use_raw_features) {
      sanitized = std::move(*munged);
    } else if (a.use_raw_features) {
      std::vector<std::string> present;
      for (const auto& col : keep) {
        if (sanitized.has_column(col)) present.push_back(col);
      }
      sanitized = sanitized.select(std::span<const std::string>(present));
    }
    for (const auto& col : a.id_columns) {
      if (!sanitized.has_column(col)) sanitized.set_column(col, df.column(col));
    }
    // A sample's rows keep their training positions, in front.
    if (df.has_column("qiroframe_idx") && !sanitized.has_column("qiroframe_idx")) {
      framekit::Frame marked({{"qiroframe_idx", df.column("qiroframe_idx")}});
      marked.cbind_inplace({sanitized});
      sanitized = std::move(marked);
    }
    df = std::move(sanitized);
    // A column to leave out is named as the file names it or as the model does.
    std::vector<std::string> ignore;
    for (const auto& col : a.ids_cols) {
      if (df.has_column(col)) {
        ignore.push_back(col);
      } else if (const auto s = evolution::sanitize_name_safe(log, col); s && df.has_column(*s)) {
        ignore.push_back(*s);
      }
    }
    a.ids_cols = ignore;
  } else {
    // Standalone: the predictions become "model_pred"; the response is the
    // actual column when there is one.
    std::vector<std::string> names = df.names();
    if (df.has_column("model_pred") && a.target != "model_pred") remove_name(a.ids_cols, "model_pred");
    for (auto& n : names) {
      if (n == a.target) n = "model_pred";
    }
    df = framekit::Frame(df.columns(), names);
    a.target = actual_col.empty() ? "model_pred" : actual_col;
  }

  // The data files.
  std::string sample_file_path;
  if (sample_for_training && static_cast<std::int64_t>(df.nrows()) > num_rows_to_sample) {
    sample_file_path = storage::absolute_path(a.tmp_dir + "/lumex-" + a.experiment_id + "-sample.csv");
    // The response as the surrogates see it (standalone names are the file's).
    const std::string target_sanitized = fitted ? roles.target : a.target;
    if (df.has_column(target_sanitized)) {
      // Drawn as the experiment draws its training rows, stratified on the
      // actual response when there is one, so that the surrogates train on
      // every class in its share.
      const std::string stratify =
          actual_col.empty() ? target_sanitized : (fitted ? roles.actual : actual_col);
      storage::write_datacsv(experiment::downsample_rows(nullptr, df, num_rows_to_sample, classes >= 2, std::nullopt,
                                                         kSampleSeed, stratify, log)
                                 .frame,
                             sample_file_path);
    } else {
      // No response to stratify on: a plain draw without replacement from
      // the process's generator as it stands, in the order drawn.
      const std::vector<std::int64_t> rows = core::process_rng().numpy().choice(
          static_cast<std::int64_t>(df.nrows()), num_rows_to_sample, false);
      storage::write_datacsv(df.rows(std::span<const int64_t>(rows)), sample_file_path);
    }
  }
  storage::write_datacsv(df, orig_train_path);

  // The backend run.
  RundriverRequest r;
  r.task = a.task;
  r.tmp_dir = storage::absolute_path(a.tmp_dir);
  r.logger = a.logger;
  r.workflow_key = a.experiment_id;
  r.df = df;
  r.orig_file_path = orig_train_path;
  r.sample_file_path = sample_file_path;
  r.target = fitted ? roles.target : a.target;
  r.cols_to_ignore = a.ids_cols;
  r.num_classes = classes;
  r.logged_response = logged_response;
  r.cluster_col = roles.cluster;
  r.weight_col = roles.weight;
  r.nfolds = nfolds;
  r.run_loco = a.run_loco;
  r.qbin_cols = a.qbin_cols;
  r.qbin_count = a.qbin_count;
  r.use_raw_features = a.use_raw_features;
  r.num_rows_to_sample = num_rows_to_sample;
  r.lime_method = a.lime_method;
  r.dt_tree_depth = a.dt_tree_depth;
  r.seed = a.seed;
  r.id_columns = a.id_columns;
  r.address = address;
  run_lumex_rundriver(std::move(r));

  if (local) local->stop();
  write_scoring_pipeline({.logger = a.logger,
                          .task = a.task,
                          .experiment_id = a.experiment_id,
                          .fitted_model_path = a.fitted_model_path,
                          .tmp_dir = a.tmp_dir,
                          .train_df_path = train_copy,
                          .use_raw_features = a.use_raw_features,
                          .target = a.target,
                          .classes = classes,
                          .lime_method = a.lime_method,
                          .config_overrides = a.config_overrides,
                          .model_base = base,
                          .seed = a.seed});
  // A sampled interpretation computes the rows it left out on request:
  // the scorers' environment is set up from the package, and the scorers
  // primed, now.
  if (sampled) {
    logging::root_logger()->info(std::string(msg::kSettingUpOndemand));
    generate_ondemand_scripts({.tmp_dir = a.tmp_dir,
                               .vaz_key = a.vaz_model_key,
                               .lumex_key = a.experiment_id,
                               .logger = log,
                               .standalone_mode = !fitted,
                               .multinomial = classes > 2});
  }
  return {.labels = a.labels};
}

}  // namespace vennelcore::interpretation

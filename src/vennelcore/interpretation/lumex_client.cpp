/*
 * Drives a tree backend over its REST interface to explain a model's predictions with surrogate
 * forests. A data file is imported and parsed into a backend frame, a forest is trained on the
 * prediction column, chosen columns may be binned and a second forest trained on the result, and
 * then the interpretation job is posted, polled and its results exported. The two forest passes
 * share one training routine and differ in file, column types and progress range. Keys of backend
 * objects gather in track_keys, which the clean-up, the stop path and the failure paths use for
 * their deletions, so a key has to be tracked before any of these can remove it.
 */
#include "vennelcore/interpretation/lumex_client.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <regex>
#include <thread>

#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/interpretation/binning.h"
#include "vennelcore/interpretation/messages.h"
#include "vennelcore/interpretation/result_frames.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/records/interpretation_progress.h"
#include "vennelcore/records/record.h"
#include "vennelcore/storage/frame_helpers.h"
#include "vennelcore/storage/paths.h"

namespace vennelcore::interpretation {

namespace {

// Fields carried over from the ParseSetup reply into the Parse request. Two of them, column_types
// and check_header, are changed on the way in load_qiro3_dataset.
constexpr const char* kParseAttrs[] = {"destination_frame", "parse_type",   "separator",
                                       "number_columns",    "single_quotes", "column_names",
                                       "column_types",      "check_header", "chunk_size"};

void log_info(const std::string& text) {
  logging::root_logger()->info(text);
}

// Gives a reference into the form, so an assignment through it changes the request that is sent
// later. The first entry of that name wins, and a missing one throws.
Value& form_entry(Form& form, std::string_view name) {
  for (auto& [k, v] : form) {
    if (k == name) return v;
  }
  throw QiroClientException(fmt::format(fmt::runtime(msg::kMissingField), "3/ParseSetup", name));
}

// Works on finished job records as well as on the interpretation request's reply, since both carry
// the key of what they produce under "dest".
std::string dest_name(const Value& record, std::string_view where) {
  return reply_field(reply_field(record, "dest", where), "name", where).as_string();
}

Value list_of(const std::vector<std::string>& items) {
  Value::List out;
  for (const auto& s : items) out.emplace_back(s);
  return Value::list(std::move(out));
}

// Text columns have no variance: callers skip the constant check for a text prediction and reject
// a text weight.
bool is_text_column(const framekit::Column& c) {
  const auto lt = c.ltype();
  return lt == framekit::LType::str || lt == framekit::LType::obj;
}

// Rounds to ten decimals first, so floating-point residue counts as zero: 4e-11 scales to 0.4 and
// rounds to 0, while 6e-11 scales to 0.6 and rounds to 1e-10, which is not zero. A NaN compares
// unequal to zero and gives false, so a column with fewer than two values is not reported as
// constant.
bool rounds_to_zero(double v) {
  return std::round(v * 1e10) / 1e10 == 0.0;
}

}  // namespace

std::string default_qiro_address() {
  return config::load_time().qiro_default_address;
}

// Only the column name is percent-encoded, as it comes from the user's data and may hold
// characters that would break the path; the frame key goes in as it is.
std::string column_summary_path(const std::string& frame_key, const std::string& column) {
  return "3/Frames/" + frame_key + "/columns/" + percent_encode_segment(column) + "/summary";
}

// Turns a name such as "State.top_50_levels" back into "State", the name the column has in the
// frame. The pattern is not anchored, so a match in the middle of a name is cut out too.
std::string strip_level_suffix(const std::string& name) {
  static const std::regex suffix(R"(\.top_\d+_levels)");
  return std::regex_replace(name, suffix, "");
}

// Missing cells add one value together, however many there are, so that they can stand for a class
// of their own when a sample's classes are counted.
std::size_t response_value_count(const framekit::Column& column) {
  return column.nunique() + (column.count_na() > 0 ? 1 : 0);
}

double sample_variance(const std::vector<double>& xs) {
  // Guards the division by n - 1. With an empty list the unsigned size would wrap around, and with
  // one value the divisor would be zero.
  if (xs.size() < 2) return std::nan("");
  double mean = 0.0;
  for (const double x : xs) mean += x;
  mean /= static_cast<double>(xs.size());
  double ss = 0.0;
  for (const double x : xs) ss += (x - mean) * (x - mean);
  // Divides by n - 1: for 1, 2, 3 the mean is 2, the squares sum to 2 and the result is 1.
  return ss / static_cast<double>(xs.size() - 1);
}

// Missing cells are left out of both the sum and the count. Each remaining cell is read as a
// double, so callers rule out text columns first.
double sample_variance(const framekit::Column& column) {
  std::vector<double> xs;
  xs.reserve(column.nrows());
  for (std::size_t i = 0; i < column.nrows(); ++i) {
    if (!column.is_na(i)) xs.push_back(column.get(i).as_double());
  }
  return sample_variance(xs);
}

// The weight selects rows and does not scale them: a row counts when its weight is present and
// above zero. With predictions 1, 5, 5 and weights 0, 1, 1 the rows left are 5, 5 and the variance
// is 0, although the whole column varies.
double sample_variance(const framekit::Column& column, const framekit::Column& weight) {
  std::vector<int64_t> rows;
  for (std::size_t i = 0; i < column.nrows(); ++i) {
    if (!weight.is_na(i) && weight.get(i).as_double() > 0) rows.push_back(static_cast<int64_t>(i));
  }
  return sample_variance(column.take(std::span<const int64_t>(rows)));
}

std::string variance_text(double v) {
  return core::py_float_repr(v);
}

QiroLumexClient::QiroLumexClient(std::string address, QiroTimeouts timeouts)
    : QiroClient(std::move(address), timeouts) {}

// Imports the file and lets the backend guess the parse settings, then returns the corrected Parse
// request without posting it. The caller posts it, which lets qiro_load_and_train check and edit
// names and types first, and lets other callers keep the column types for a later parse.
Form QiroLumexClient::load_qiro3_dataset(const std::string& fp, const std::vector<std::int64_t>& enum_columns,
                                         std::int64_t num_classes, std::int64_t idx) const {
  const Value import_res = get("3/ImportFiles", {{"path", Value(fp)}});
  const Value source_frames = reply_field(import_res, "destination_frames", "3/ImportFiles");
  const Value setup_res = post_form("3/ParseSetup", {{"source_frames", source_frames}, {"check_header", Value(1)}});
  Form parse_req = {{"source_frames", source_frames}, {"delete_on_done", Value(true)}};
  for (const char* attr : kParseAttrs) {
    Value v = reply_field(setup_res, attr, "3/ParseSetup");
    if (std::string_view(attr) == "column_types") {
      if (!v.is_list()) throw QiroClientException(fmt::format(fmt::runtime(msg::kMissingField), "3/ParseSetup", attr));
      Value::List& types = v.as_list();
      // Positions are zero-based over the parsed columns: with 5 columns, 0 to 4 are accepted and
      // -1 or 5 throws. The check keeps a wrong position from writing outside the list.
      const auto set_enum = [&](std::int64_t pos) {
        if (pos < 0 || pos >= static_cast<std::int64_t>(types.size())) {
          throw IndexError("column position " + std::to_string(pos) + " is outside the " +
                           std::to_string(types.size()) + " parsed columns");
        }
        types[static_cast<std::size_t>(pos)] = Value("Enum");
      };
      // A class target must be categorical, or the backend would take numeric labels such as 0 and
      // 1 for a regression. With one class or fewer idx is not looked at.
      if (num_classes > 1) set_enum(idx);
      for (const auto pos : enum_columns) set_enum(pos);
      // Runs after the Enum changes, so a column guessed as UUID but requested as categorical
      // stays Enum.
      for (auto& t : types) {
        if (t.is_string() && t.as_string() == "UUID") t = Value("String");
      }
      log_info(core::py_str(v));
    } else if (std::string_view(attr) == "check_header") {
      // Sends the same value as the setup request did, whatever the reply holds, so both steps
      // treat the first line alike.
      v = Value(1);
    }
    parse_req.emplace_back(attr, std::move(v));
  }
  return parse_req;
}

// Does not return: it sends the deletions for what is tracked so far and then throws, so code
// after a call is not reached.
void QiroLumexClient::stop_and_raise() {
  for (const auto& key : track_keys) del("3/DKV/" + key);
  throw QiroClientException(std::string(msg::kJobCancelled));
}

// Trains one forest, either on a file it parses first or on a frame the backend already holds;
// when both are given the file wins, and with neither it throws. Returns the keys of the frame and
// the model, which are tracked by then.
DrfRun QiroLumexClient::qiro_load_and_train(const TrainRequest& r) {
  // Without a task there is nobody to ask for a stop, so the run goes on to its end.
  const auto stopped = [&] { return r.task && (r.task->is_stopped() || r.task->is_aborted()); };
  std::string frame_key;
  // Parsing takes the first half of the progress range and training the second. The first pass
  // with 0.0 to 0.9 parses up to 0.45; the second with 0.9 to 1.0 parses up to 0.95.
  const double mid = r.min + (r.max - r.min) / 2;
  if (!r.fp.empty()) {
    Form parse_req = load_qiro3_dataset(r.fp, r.enum_columns, r.num_classes, r.idx);
    // Both are references into parse_req, so the quoting and the type override below reach the
    // posted request directly.
    Value& names = form_entry(parse_req, "column_names");
    Value& types = form_entry(parse_req, "column_types");
    // Counts the columns a forest could learn from: not ignored, not the target, and typed Numeric
    // or Enum. For id (String), age (Numeric) and a Numeric target the count is 1. Names and types
    // are paired by position up to the shorter list.
    std::size_t valid = 0;
    if (names.is_sequence() && types.is_sequence()) {
      for (std::size_t i = 0; i < names.size() && i < types.size(); ++i) {
        const Value& name = names.at(static_cast<std::int64_t>(i));
        const Value& type = types.at(static_cast<std::int64_t>(i));
        const std::string n = name.is_string() ? name.as_string() : core::py_str(name);
        const bool ignored = std::find(r.cols_to_ignore.begin(), r.cols_to_ignore.end(), n) != r.cols_to_ignore.end();
        const bool usable = type.is_string() && (type.as_string() == "Numeric" || type.as_string() == "Enum");
        if (!ignored && n != r.target && usable) ++valid;
      }
    }
    // Tested before the parse is posted, so data with nothing to learn from fails without starting
    // a backend job.
    if (valid == 0) throw InvalidDataError(std::string(msg::kNoTrainingColumns));
    Value::List quoted;
    // Has to follow the count above, which compares the bare names with the target and the ignored
    // columns; a quoted name would match neither.
    for (const auto& n : names.as_sequence()) quoted.emplace_back("\"" + (n.is_string() ? n.as_string() : core::py_str(n)) + "\"");
    names = Value::list(std::move(quoted));
    // Replaces the types guessed from this file with those of the full frame, so that a sample is
    // not typed differently from the data it was drawn from. They apply by position, so both files
    // need the same column order.
    if (r.parse_types) types = *r.parse_types;
    const Value parse = post_form("3/Parse", parse_req);
    const Value parse_job = track_job_progress(parse, r.min, mid, r.task, r.job_key);
    frame_key = dest_name(parse_job, "3/Parse");
  } else if (!r.frame_key.empty()) {
    frame_key = r.frame_key;
  } else {
    throw ValueError(std::string(msg::kNoFileNoFrame));
  }

  bool balance_classes = false;
  constexpr double imbalance_threshold = 0.1;
  // For the "drf" algorithm the target mean is not requested and balancing stays off.
  if (r.num_classes == 2 && r.tree_algo != "drf") {
    const std::string where = column_summary_path(frame_key, r.target);
    const Value summary = get(where);
    const Value& mean = reply_field(reply_first(reply_first(summary, "frames", where), "columns", where), "mean", where);
    // A mean that is no number leaves balancing off instead of failing the run.
    if (mean.is_number() && !mean.is_bool()) {
      const double m = mean.as_double();
      // Balances when one class holds less than a tenth of the rows: a mean of 0.95 or 0.05 does,
      // 0.5 does not. Given weights take precedence, and the classes are then left as they are.
      if ((m > 1 - imbalance_threshold || m < imbalance_threshold) && r.weight_column.empty()) {
        log_info(fmt::format(fmt::runtime(msg::kTargetMean), core::py_str(mean)));
        balance_classes = true;
      }
    }
  }
  const std::string frame_where = "3/Frames/" + frame_key;
  const Value frame_summary = get(frame_where);
  // Needed for min_rows below: up to 20 rows a leaf may hold a single row, from 21 on it needs 10.
  // With the larger minimum a tiny frame could hardly be split at all.
  const std::int64_t rows = reply_field(reply_first(frame_summary, "frames", frame_where), "rows", frame_where).as_int();
  const auto& c = config::config();
  // An unset weight column or seed goes out as null, not as an empty string or zero. The model id
  // is built from the algorithm and the frame key, so forests on different frames do not overwrite
  // each other.
  const Form tree_params = {
      {"training_frame", Value(frame_key)},
      {"response_column", Value(r.target)},
      {"ignored_columns", list_of(r.cols_to_ignore)},
      {"ntrees", Value(c.get_int("lumex_drf_num_trees"))},
      {"max_depth", Value(c.get_int("lumex_drf_max_depth"))},
      {"nfolds", Value(r.nfolds)},
      {"stopping_metric", Value("RMSE")},
      {"stopping_tolerance", Value(0.0001)},
      {"balance_classes", Value(balance_classes)},
      {"min_rows", Value(rows <= 20 ? 1 : 10)},
      {"weights_column", r.weight_column.empty() ? Value() : Value(r.weight_column)},
      {"categorical_encoding", Value("EnumLimited")},
      {"max_categorical_levels", Value(50)},
      {"model_id", Value("lumex_" + r.tree_algo + "_" + frame_key)},
      {"seed", r.seed ? Value(*r.seed) : Value()},
  };
  const Value model = post_form("3/ModelBuilders/" + r.tree_algo, tree_params);
  const Value model_job = track_job_progress(model, mid, r.max, r.task, r.job_key);
  const std::string model_key = dest_name(model_job, "3/ModelBuilders/" + r.tree_algo);
  // The keys are recorded before the stop check, because stop_and_raise deletes only what is
  // already in track_keys.
  track_keys.push_back(frame_key);
  track_keys.push_back(model_key);
  if (stopped()) stop_and_raise();
  return {frame_key, model_key};
}

// The list is kept whole: a second clean-up sends the same deletions again,
// which the backend answers for keys it no longer holds as for any other.
void QiroLumexClient::cleanup() {
  for (const auto& key : track_keys) del("3/DKV/" + key);
}

// Polls the interpretation job until the tracker reports its end and passes the progress to the
// task on each poll. A stop request cancels the backend's jobs and throws; a job that ended with
// an exception cleans up and throws too. So a returned record is one without an exception.
Value QiroLumexClient::track_interpret_job(experiment::RundriverTask* task, const Value& entity) {
  if (!entity.is_dict()) throw TypeError("the interpretation request's reply is not a map");
  // Two keys are in play: the job's own key, used for polling and cancelling, and the key of the
  // interpretation it builds, used for the task's updates and for finding the running sub-job.
  const std::string job_key = reply_field(reply_field(entity, "key", "3/InterpretModel/"), "name", "3/InterpretModel/").as_string();
  const std::string interp_key = dest_name(entity, "3/InterpretModel/");
  const std::string job_url = "3/Jobs/" + job_key;
  const auto& t = timeouts();
  const auto pause = [&] { std::this_thread::sleep_for(std::chrono::duration<double>(t.poll_s)); };
  // Waits for a cancelled job to leave "RUNNING" and "CANCEL_PENDING", asking
  // again at once, for at most the job time limit.
  const auto wait_out = [&](const std::string& key) {
    // The limit starts anew with each call, so waiting for the sub-job and then for the
    // interpretation may take up to twice job_s. The status is read before the clock, so a job
    // that has ended is accepted even past the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(t.job_s);
    std::string status;
    for (;;) {
      status = reply_field(job_record(key), "status", "3/Jobs/" + key).as_string();
      if (status != "RUNNING" && status != "CANCEL_PENDING") return status;
      if (std::chrono::steady_clock::now() > deadline)
        throw QiroClientException(fmt::format(fmt::runtime(msg::kJobTimeout), key, t.job_s));
    }
  };

  records::LumexProgressTracker tracker;
  Value record;
  for (;;) {
    pause();
    record = job_record(job_key);
    const double progress = reply_field(record, "progress", job_url).as_double();
    const std::string status = reply_field(record, "status", job_url).as_string();
    const Value& pmsg = reply_field(record, "progress_msg", job_url);
    // The record from before the poll is compared with the one after it, so progress is logged
    // only when the tracker made a new record. The task below is synced on each poll regardless.
    const records::RecordPtr before = tracker.latest();
    const bool going = tracker.on_poll(progress, pmsg.is_string() ? pmsg.as_string() : core::py_str(pmsg), status);
    if (tracker.latest() != before) {
      const Value dumped = tracker.latest()->dump();
      log_info(fmt::format(fmt::runtime(msg::kLumexPercent), dumped.get(Value("progress")).as_double() * 100));
      if (dumped.get(Value("done")).truthy()) log_info(std::string(msg::kLumexFinishing));
    }
    if (task) {
      task->sync(interp_key, Value::dict({{Value("type"), Value("lumex")},
                                          {Value("data"), records::to_maps(tracker.latest()->dump())}}));
    }
    // Stands before the stop check: a job that is already over is not cancelled, and its result is
    // judged below even if a stop was requested meanwhile.
    if (!going) break;
    if (task && (task->is_stopped() || task->is_aborted())) {
      log_info(std::string(msg::kCancelling));
      const std::string where = "3/InterpretModel/" + interp_key;
      // The sub-job the interpretation is running now is cancelled and waited for first, then the
      // interpretation itself. The clean-up comes last, so the frames and models are not deleted
      // while a job may still be using them.
      const Value current = reply_field(get(where), "currentJob", where);
      if (!current.is_null()) {
        const std::string current_job = current.as_string();
        cancel_job(current_job);
        log_info(std::string(msg::kStoppingJobs));
        log_info(std::string(msg::kJobStatus) + wait_out(current_job));
      }
      log_info(std::string(msg::kStoppingInterpret));
      cancel_job(job_key);
      wait_out(job_key);
      log_info(std::string(msg::kInterpretStopped));
      cleanup();
      // A stopped interpretation never passes for a finished one.
      throw QiroClientException(std::string(msg::kInterpretCancelled));
    }
  }
  // Reads the record of the last poll. The exception field, not the status, decides here between
  // success and failure.
  const Value exception = reply_field(record, "exception", job_url);
  const Value stacktrace = reply_field(record, "stacktrace", job_url);
  if (exception.is_null()) return record;
  // Has to happen here, as load_and_lumex_dataset guards only the export of the results with a
  // clean-up of its own.
  cleanup();
  const std::string text = exception.is_string() ? exception.as_string() : core::py_str(exception);
  // Two known texts in the backend's exception mean that the data is unsuitable, and become
  // InvalidDataError so that callers can tell them from a backend failure. Anything else is passed
  // on with its stack trace.
  if (text.find(msg::kNotEnoughDataMarker) != std::string::npos) throw InvalidDataError(std::string(msg::kNotEnoughData));
  if (text.find(msg::kZeroModelsMarker) != std::string::npos) throw InvalidDataError(std::string(msg::kZeroModels));
  throw QiroClientException(std::string(msg::kJobFailed) + text + "\n" +
                            (stacktrace.is_string() ? stacktrace.as_string() : core::py_str(stacktrace)));
}

// Maps the run's settings to the backend's field names. The frame and model are those of the last
// forest, while response_variable gets the user's own target, not "model_pred". Empty column names
// become null. Two classes set isClassification alone, three or more set isMultinomial as well.
Form QiroLumexClient::interpret_form(const LumexRunRequest& r, const DrfRun& drf,
                                     const std::optional<std::string>& full_frame_key,
                                     const std::string& original_target, const std::string& cluster_col) {
  const auto& c = config::config();
  const auto opt = [](const std::string& s) { return s.empty() ? Value() : Value(s); };
  return {
      {"vennel_tmp_dir", Value(r.tmp_dir)},
      {"destination_key", Value(r.job_key)},
      {"frame_id", Value(drf.frame_key)},
      {"fullframe_id", full_frame_key ? Value(*full_frame_key) : Value()},
      {"model_id", Value(drf.model_key)},
      {"isClassification", Value(r.num_classes > 1)},
      {"isMultinomial", Value(r.num_classes > 2)},
      {"leafRemovalMethod", Value(!r.orig_file_path.empty())},
      {"loggedResponse", Value(r.logged_response)},
      {"clusterCol", opt(cluster_col)},
      {"weightCol", opt(r.weight_col)},
      {"klimeNfolds", Value(r.nfolds)},
      {"runLOCO", Value(r.run_loco)},
      {"response_variable", Value(original_target)},
      {"klime_lambda", c.get("klime_lambda")},
      {"klime_alpha", c.get("klime_alpha")},
      {"lime_method", Value(r.lime_method)},
      {"dt_tree_depth", Value(r.dt_tree_depth)},
      {"max_features_cluster", c.get("lumex_max_number_cluster_vars")},
      {"use_all_columns_klime_kmeans", c.get("use_all_columns_klime_kmeans")},
      {"lumex_experiment_id", Value(r.job_key)},
  };
}

// Bins columns by the first forest's variable importances, then any requested by name, and imports
// the resulting data as the new full frame. The outcome goes into b; a column that cannot be
// binned is logged and skipped. Needs the first forest's model and frame still on the backend.
void QiroLumexClient::bin_columns(LumexRunRequest& r, const DrfRun& drf, BinningState& b) {
  const logging::LoggerArg logger(r.logger);
  const auto& c = config::config();
  const int q = static_cast<int>(c.get_int("lumex_num_quantiles"));
  logging::loggerinfo(logger, std::string(msg::kStartBinning));
  const std::string models_where = "3/Models/" + drf.model_key;
  const Value model_info = get(models_where);
  const Value& data = reply_field(
      reply_field(reply_field(reply_first(model_info, "models", models_where), "output", models_where),
                  "variable_importances", models_where),
      "data", models_where);
  // The first entry of data holds the variable names; its shape is checked because the loop below
  // relies on it.
  if (!data.is_sequence() || data.empty() || !data.at(0).is_sequence()) {
    throw QiroClientException(fmt::format(fmt::runtime(msg::kMissingField), models_where, "data[0]"));
  }
  std::vector<std::string> varimp_list;
  for (const auto& v : data.at(0).as_sequence()) varimp_list.push_back(v.is_string() ? v.as_string() : core::py_str(v));
  std::vector<std::string> numeric;
  for (const auto& name : varimp_list) {
    // The importances may name a variable with its level suffix, while the frame knows the column
    // only by its plain name.
    const std::string clean = strip_level_suffix(name);
    const std::string where = column_summary_path(drf.frame_key, clean);
    const Value summary = get(where);
    const Value& type = reply_field(reply_first(reply_first(summary, "frames", where), "columns", where), "type", where);
    if (type.is_string() && (type.as_string() == "int" || type.as_string() == "real")) numeric.push_back(clean);
  }
  logging::loggerdata(logger, core::pyformat(msg::kFoundNumeric, list_of(numeric)));
  logging::loggerinfo(logger, std::string(msg::kAttemptBins));
  if (r.task) {
    r.task->sync(r.job_key,
                 Value::dict({{Value("type"), Value("qiro")},
                              {Value("data"), records::to_maps(records::qiro_progress_binning()->dump())}}));
  }
  // Both precisions must be float32 and the features not raw for the lower figure to apply. Since
  // requested columns are binned only with raw features, the two loops then use the same 19.
  const bool low_precision = c.get_string("data_precision") == "float32" &&
                             c.get_string("transformer_precision") == "float32" && !r.use_raw_features;
  const int walk_precision = low_precision ? 3 : 19;
  std::int64_t count_done = 0;
  std::size_t idx = 0;
  // Only successes count towards qbin_count. With a count of 2 and variables a, b, c where b
  // fails, a and c are binned. A count of 0 skips the loop.
  while (count_done < r.qbin_count) {
    if (idx >= varimp_list.size()) {
      logging::loggerwarning(logger, std::string(msg::kCouldNotBinAll));
      break;
    }
    const std::string& col = varimp_list[idx];
    try {
      logging::loggerinfo(logger, core::pyformat(msg::kAttemptVar, Value(col)));
      b.bins.emplace_back(col, bin_column(r.df, col, q, walk_precision));
      ++count_done;
      b.binned_list.push_back(col);
      logging::loggerinfo(logger, core::pyformat(msg::kBinnedVar, Value(col)));
    } catch (const std::exception& e) {
      logging::loggerwarning(logger, fmt::format(fmt::runtime(msg::kBinFailedFor), col, e.what()));
    }
    ++idx;
  }
  if (r.use_raw_features) {
    for (const auto& col : r.qbin_cols) {
      // Skips a column the first loop has done, so it is neither binned twice nor listed twice.
      if (std::find(b.binned_list.begin(), b.binned_list.end(), col) != b.binned_list.end()) {
        logging::loggerdata(logger, core::pyformat(msg::kAlreadyBinned, Value(col)));
        continue;
      }
      try {
        logging::loggerinfo(logger, core::pyformat(msg::kAttemptRequested, Value(col)));
        b.bins.emplace_back(col, bin_column(r.df, col, q, 19));
        b.binned_list.push_back(col);
        logging::loggerinfo(logger, core::pyformat(msg::kBinnedRequested, Value(col)));
      } catch (const std::exception& e) {
        logging::loggerwarning(logger, fmt::format(fmt::runtime(msg::kRequestedFailed), col, e.what()));
      }
    }
  }
  // Leaves b's file path empty and its full frame as it was; the caller sees the empty list and
  // goes on with the first forest.
  if (b.binned_list.empty()) {
    logging::loggerinfo(logger, std::string(msg::kBinningFailed));
    return;
  }
  logging::loggerinfo(logger, core::pyformat(msg::kBinnedCount, Value(static_cast<std::int64_t>(b.binned_list.size()))));
  logging::loggerdata(logger, core::pyformat(msg::kBinnedList, list_of(b.binned_list)));
  // The intervals, for the rows this run does not bin itself.
  write_quantile_bins(r.tmp_dir, b.bins);
  logging::loggerdata(logger, std::string(msg::kUpdatingTypes));
  std::string base = std::filesystem::path(r.orig_file_path).filename().string();
  // Cuts at the first ".csv": "train.csv" gives "train-quantile.csv" and "a.csv.zip" gives
  // "a-quantile.csv". Without a match the whole name is kept, so "data.tsv" gives
  // "data.tsv-quantile.csv".
  base = base.substr(0, base.find(".csv"));
  b.qtile_fp = r.tmp_dir + "/" + base + "-quantile.csv";
  storage::write_datacsv(r.df, b.qtile_fp);
  const Form parse_req = load_qiro3_dataset(b.qtile_fp, r.enum_columns, r.num_classes, r.idx_of_target);
  const Value parse_job = track_job_progress(post_form("3/Parse", parse_req), 1.0, 1.0, r.task, r.job_key);
  // The previous full frame goes only after the binned one has been parsed, so a failed parse does
  // not cost the old frame. In a run without a sample file there is none to delete.
  if (b.full_frame_key && !b.full_frame_key->empty()) {
    del("3/DKV/" + *b.full_frame_key);
    std::erase(track_keys, *b.full_frame_key);
  }
  b.full_frame_key = dest_name(parse_job, "3/Parse");
  track_keys.push_back(*b.full_frame_key);
  // Kept for the second forest, whose file may be a sample of this one and must be typed the same
  // way.
  for (const auto& [k, v] : parse_req) {
    if (k == "column_types") b.column_types_full_frame = v;
  }
}

// Prepares the second forest: chooses its file, removes the first forest from the backend and from
// disk, and repeats the variance checks on the data after binning. Returns the sample's path, or
// qtile_fp itself when no sample is drawn.
std::string QiroLumexClient::sample_and_check(LumexRunRequest& r, const DrfRun& drf, const std::string& qtile_fp) {
  const logging::LoggerArg logger(r.logger);
  std::string surrogate_fp = qtile_fp;
  const std::size_t n = r.df.nrows();
  // A sample size of 0 (none set) keeps every row: an empty sample would leave
  // the second forest nothing to learn from.
  if (!r.sample_file_path.empty() && static_cast<std::int64_t>(n) > r.num_rows_to_sample && r.num_rows_to_sample > 0) {
    // Draws of the process's shared generator, in the state earlier steps left it.
    const auto draw = [&] {
      // Draws without replacement, so no row appears twice; this works because the sample is
      // smaller than the frame.
      const std::vector<std::int64_t> rows =
          core::process_rng().numpy().choice(static_cast<std::int64_t>(n), r.num_rows_to_sample, false);
      return r.df.rows(std::span<const int64_t>(rows));
    };
    framekit::Frame sample = draw();
    if (r.num_classes > 1) {
      // Redraws until the sample shows as many response values as there are classes, since a rare
      // class can be missed. After ten redraws the last sample is taken unchecked. Each draw
      // advances the shared generator, so the number of redraws affects later draws as well.
      for (int redraw = 0; redraw < 10; ++redraw) {
        const auto& t = sample.column(r.target);
        if (static_cast<std::int64_t>(response_value_count(t)) == r.num_classes) break;
        sample = draw();
      }
    }
    surrogate_fp = storage::absolute_path(r.tmp_dir + "/lumex-" + r.job_key + "-sample-quantile.csv");
    storage::write_datacsv(sample, surrogate_fp);
  }
  // The binning has read the importances from this model by now. Both keys stay in track_keys, so
  // cleanup sends their deletion once more.
  del("3/DKV/" + drf.model_key);
  del("3/DKV/" + drf.frame_key);
  // The first forest's archive the backend wrote: its absence is the
  // backend's failure, not something to pass over.
  const std::string archive = r.tmp_dir + "/drf_vexo.zip";
  // remove returns false when the file was not there, which is turned into an error here. The
  // second forest's archive is then written to the same path.
  if (!std::filesystem::remove(archive)) {
    throw std::filesystem::filesystem_error("cannot remove the forest archive", archive,
                                            std::make_error_code(std::errc::no_such_file_or_directory));
  }
  const framekit::Column& pred = r.df.column(r.target);
  if (!r.weight_col.empty() && is_text_column(r.df.column(r.weight_col))) {
    throw InvalidDataError(std::string(msg::kWeightString));
  }
  if (!is_text_column(pred)) {
    logging::loggerinfo(logger, std::string(msg::kCheckingResponseVariance));
    // Taken over all of r.df, not over the sample, so a response that is constant only in the
    // sample is not caught here.
    const double var = sample_variance(pred);
    logging::loggerinfo(logger, fmt::format(fmt::runtime(msg::kResponseVarianceBefore), variance_text(var)));
    if (rounds_to_zero(var)) throw InvalidDataError(std::string(msg::kConstantResponse) + variance_text(var));
  }
  logging::loggerinfo(logger, std::string(msg::kCheckingWeight));
  if (!r.weight_col.empty() && !is_text_column(pred) &&
      rounds_to_zero(sample_variance(pred, r.df.column(r.weight_col)))) {
    throw InvalidDataError(std::string(msg::kWeightConstant));
  }
  return surrogate_fp;
}

// Runs the whole interpretation: checks the prediction column, trains the first forest, optionally
// bins and trains a second, then interprets and exports. The request is taken by value because its
// target and ignored columns are changed on the way.
QiroLumex QiroLumexClient::load_and_lumex_dataset(LumexRunRequest r) {
  const logging::LoggerArg logger(r.logger);
  const std::string original_target = r.target;
  if (r.target != "model_pred") {
    // The forest learns to imitate the model's predictions. The true target is ignored as an
    // input, as it would otherwise explain them by itself.
    r.cols_to_ignore.push_back(r.target);
    r.target = "model_pred";
  }
  const std::string fp = r.sample_file_path.empty() ? r.orig_file_path : r.sample_file_path;
  const framekit::Column& pred = r.df.column(r.target);
  const framekit::Column* weight = r.weight_col.empty() ? nullptr : &r.df.column(r.weight_col);
  // Comes before the weighted variance, which reads the weights as numbers.
  if (weight && is_text_column(*weight)) throw InvalidDataError(std::string(msg::kWeightString));
  if (!is_text_column(pred)) {
    logging::loggerinfo(logger, std::string(msg::kCheckingVariance));
    const double var = sample_variance(pred);
    logging::loggerinfo(logger, fmt::format(fmt::runtime(msg::kVarianceBefore), variance_text(var)));
    if (rounds_to_zero(var)) throw InvalidDataError(std::string(msg::kConstantPrediction) + variance_text(var));
  }
  logging::loggerinfo(logger, std::string(msg::kCheckingWeight));
  // Catches predictions that vary over the whole column but are constant on the rows with a
  // positive weight.
  if (weight && !is_text_column(pred) && rounds_to_zero(sample_variance(pred, *weight))) {
    throw InvalidDataError(std::string(msg::kWeightConstant));
  }

  std::optional<std::string> full_frame_key;
  std::optional<Value> column_types_full_frame;
  // With a sample the forest sees only part of the data, so the original file is parsed as a frame
  // of its own. Its column types are kept for parsing the sample.
  if (!r.sample_file_path.empty()) {
    const Form parse_req = load_qiro3_dataset(r.orig_file_path, r.enum_columns, r.num_classes, r.idx_of_target);
    const Value parse_job = track_job_progress(post_form("3/Parse", parse_req), 1.0, 1.0, r.task, r.job_key);
    // The full frame is not tracked: the binned frame's import deletes it,
    // else it stays on the backend.
    full_frame_key = dest_name(parse_job, "3/Parse");
    for (const auto& [k, v] : parse_req) {
      if (k == "column_types") column_types_full_frame = v;
    }
  }
  TrainRequest train{.tree_algo = "drf",
                     .fp = fp,
                     .frame_key = "",
                     .target = r.target,
                     .idx = r.idx_of_target,
                     .cols_to_ignore = r.cols_to_ignore,
                     .weight_column = r.weight_col,
                     .enum_columns = r.enum_columns,
                     .num_classes = r.num_classes,
                     .nfolds = r.nfolds,
                     .min = 0.0,
                     .max = 0.9,
                     .task = r.task,
                     .job_key = r.job_key,
                     .parse_types = column_types_full_frame,
                     .seed = r.seed};
  const DrfRun drf = qiro_load_and_train(train);  // the first pass
  get("99/Models.vexo/" + drf.model_key, {{"dir", Value(r.tmp_dir + "/drf_vexo.zip")}});
  std::string cluster_col = r.cluster_col;
  if (!cluster_col.empty()) {
    cluster_col = strip_level_suffix(cluster_col);
    const std::string where = column_summary_path(drf.frame_key, cluster_col);
    const Value summary = get(where);
    const Value& type = reply_field(reply_first(reply_first(summary, "frames", where), "columns", where), "type", where);
    // The column summary spells the type "enum" in lower case, unlike the "Enum" of the parse
    // request.
    if (!type.is_string() || type.as_string() != "enum") throw InvalidDataError(std::string(msg::kNonCategoricalCluster));
  }
  std::string qtile_fp;
  // Stays the first forest unless the binning below succeeds and a second one replaces it.
  DrfRun last = drf;
  if (r.qbin_count > 0 || !r.qbin_cols.empty()) {
    BinningState b;
    b.full_frame_key = full_frame_key;
    b.column_types_full_frame = column_types_full_frame;
    bin_columns(r, drf, b);
    if (!b.binned_list.empty()) {
      qtile_fp = b.qtile_fp;
      full_frame_key = b.full_frame_key;
      // Must run before the second training and its download, as it deletes the first forest's
      // objects and its archive.
      const std::string surrogate_fp = sample_and_check(r, drf, qtile_fp);
      train.fp = surrogate_fp;
      // Reuses the first pass's request, so target, ignored columns, weights, folds and seed stay
      // the same; only the file, types and progress range change.
      train.min = 0.9;
      train.max = 1.0;
      train.parse_types = b.column_types_full_frame;
      last = qiro_load_and_train(train);
      get("99/Models.vexo/" + last.model_key, {{"dir", Value(r.tmp_dir + "/drf_vexo.zip")}});
      if (r.task) {
        r.task->sync(r.job_key, Value::dict({{Value("type"), Value("binning_update")}, {Value("data"), list_of(b.binned_list)}}));
      }
    }
  }
  const Value entity = post_form("3/InterpretModel/", interpret_form(r, last, full_frame_key, original_target, cluster_col));
  const Value interpret_job = track_interpret_job(r.task, entity);
  const std::string interpret_job_key = dest_name(interpret_job, "3/Jobs");
  try {
    // An empty qtile_fp tells the export that no column was binned.
    export_result_frames({.tmp_dir = r.tmp_dir,
                          .job_key = r.job_key,
                          .task = r.task,
                          .df = r.df,
                          .id_columns = r.id_columns,
                          .qtile_fp = qtile_fp});
  } catch (...) {
    // Without its K-LIME results the run fails, its backend objects gone.
    cleanup();
    throw;
  }
  // Sent only after the export. What is returned are key names; the deletion of the frame has been
  // requested by then.
  cleanup();
  return {last.frame_key, interpret_job_key};
}

}  // namespace vennelcore::interpretation

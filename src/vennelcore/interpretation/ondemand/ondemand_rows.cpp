/*
 * Answers a request about a single training row by reading it from the training frame, giving it
 * the column names its scorer expects, and sending it to a scorer process or to the scoring proxy.
 * Both entry points begin with training_row, which also hands back the whole opened frame so that
 * cell_of can later read the actual value from it. The K-LIME route parses the scorer's frame and
 * adds columns to it, while the Shapley, LOCO and tree-path routes pass the reply's result on as
 * text. An offset outside the frame is answered with msg::kNull, and scoring failures surface as
 * exceptions.
 */
#include "vennelcore/interpretation/ondemand/ondemand_rows.h"

#include "framekit/pandas/frame_json.h"
#include "framekit/pandas/pandas_compat.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/interpretation/binning.h"
#include "vennelcore/interpretation/column_names.h"
#include "vennelcore/interpretation/ondemand/messages.h"
#include "vennelcore/interpretation/ondemand/multinomial_split.h"
#include "vennelcore/interpretation/ondemand/scorer_calls.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/frames.h"

namespace vennelcore::interpretation {

namespace msg = ondemand_msg;

namespace {

// A missing cell becomes a null Value and a time cell its integer. Whatever passes none of the
// tests is read as a string, so a further kind of scalar needs its own branch before the last
// line.
Value scalar_value(const framekit::Scalar& s) {
  if (s.is_na()) return Value();
  if (s.is_bool()) return Value(s.as_bool());
  if (s.is_int() || s.is_time()) return Value(s.as_int());
  if (s.is_real()) return Value(s.as_double());
  return Value(s.as_string());
}

// A string is taken to be finished JSON text and goes out unchanged. Dumping it would add a layer
// of quotes, turning {"a":1} into "{\"a\":1}".
std::string answer_text(const Value& v) {
  return v.is_string() ? v.as_string() : core::py_json_dumps(v);
}

// The training row at `row_offset`, or none past the end. A binned run's
// row gets its binned columns, placed in the run's intervals, as the
// surrogates read them.
std::optional<framekit::Frame> training_row(const LumexJobContext& job, std::int64_t row_offset,
                                            framekit::Frame& orig) {
  orig = storage::open_dt(job.lumex_training_path);
  // In a frame of 100 rows, offsets 0 to 99 pass, while -1 and 100 give none. By this point orig
  // is already filled, whatever the outcome.
  if (row_offset < 0 || row_offset >= static_cast<std::int64_t>(orig.nrows())) return std::nullopt;
  // The stop is exclusive, so offset 7 takes the slice from 7 to 8 and the result stays a frame of
  // one row.
  framekit::Frame row = orig.rows(framekit::Slice{.start = row_offset, .stop = row_offset + 1});
  if (job.qtile_bool) add_binned_columns(row, read_quantile_bins(job.tmp_dir));
  return row;
}

// Dereferences job.model, so a caller must have checked it first. Both callers do: one branches on
// it, the other throws.
std::string model_target(const LumexJobContext& job) {
  return record_text(records::read_record(job.model->get("parameters"), "ModelParameters"), "target_col");
}

// The row as the interpretation's surrogate forest and tree read it.
framekit::Frame surrogate_row(const LumexJobContext& job, const framekit::Frame& row) {
  return job.models_read_engine_names ? with_engine_names(row) : row;
}

// The row as the K-LIME program reads it: the K-LIME model's columns and
// the experiment scorer's, each under its own names.
framekit::Frame klime_row(const LumexJobContext& job, const framekit::Frame& row) {
  return job.models_read_engine_names ? with_both_names(row) : row;
}

// The cell of the named column (the data's name or the engine's) at `row_offset`.
framekit::Scalar cell_of(const framekit::Frame& orig, const std::string& name, std::int64_t row_offset) {
  // The offset counts rows of the whole training frame, not of the one-row frame, and must already
  // have passed the range check in training_row. The cast would turn a negative offset into a huge
  // index.
  return orig.column(engine_column_index(orig, name)).get(static_cast<std::size_t>(row_offset));
}

framekit::Column one_cell(const framekit::Scalar& s) {
  return framekit::Column::from_scalars({s});
}

// The row's actual value: a truth value or a number becomes a 32-bit float
// (true 1, false 0; an integer of 16,777,217 reads 16,777,216); text stays
// text and a missing cell missing.
framekit::Column klime_actual(const framekit::Frame& orig, const std::string& target, std::int64_t row_offset) {
  const framekit::Scalar actual = cell_of(orig, target, row_offset);
  if (actual.is_na() || !actual.is_numeric()) return one_cell(actual);
  return framekit::Column::from_vector(std::vector<float>{static_cast<float>(actual.as_double())});
}

// Sends the verb with the row and returns the result as text. The reply must carry an error member
// even on success, holding a falsy value such as null; if it is absent, a KeyError is thrown
// before the result is looked at.
std::string scoring_proxy_row(User& user, const LumexJobContext& job, std::string_view verb,
                              std::string_view failure, const framekit::Frame& row) {
  const Value reply = post_scoring_proxy_command(user.process_proxy(), job.tmp_dir, verb, row);
  const Value* error = reply.find(Value("error"));
  if (!error) throw KeyError("error");
  if (error->truthy()) {
    // Only a dict can supply the message, so a truthy error of another type, such as a plain
    // string, ends in KeyError("message") and not in the prefixed failure text.
    const Value* message = error->is_dict() ? error->find(Value("message")) : nullptr;
    if (!message) throw KeyError("message");
    throw Exception(std::string(failure) + (message->is_string() ? message->as_string() : core::py_str(*message)));
  }
  const Value* result = reply.find(Value("result"));
  if (!result) throw KeyError("result");
  return answer_text(*result);
}

}  // namespace

std::string cell_text(const framekit::Scalar& s) {
  return core::py_str(scalar_value(s));
}

std::optional<std::string> ondemand_klime_row(User& user, const LumexJobContext& job, std::int64_t row_offset) {
  ProcessProxy& proxy = user.process_proxy();
  framekit::Frame orig;
  const auto row = training_row(job, row_offset, orig);
  if (!row) return std::string(msg::kNull);
  const framekit::Frame request = klime_row(job, *row);
  // By default the cells keep their JSON types. The LIME-SUP branch below replaces this text with
  // one in which every cell is a string.
  std::string row_text = records_json(request);
  if (record_text(job.parameters, "lime_method") == "LIME-SUP") {
    framekit::Frame text_row = text_frame(request);
    // The tree gets the row under the surrogate's column names, while the K-LIME request built
    // above may carry both sets of names, so the two frames are not interchangeable.
    const Value reply = post_scoring_proxy_command(proxy, job.tmp_dir, "dtpath", surrogate_row(job, *row));
    const Value* result = reply.find(Value("result"));
    // The reply's error member is not read on this route: a reply that carries an error but no
    // string result ends here with this general message.
    if (!result || !result->is_string()) throw ValueError("the dtpath answer holds no frame in split orientation");
    const framekit::Frame path = framekit::read_json(result->as_string(), framekit::JsonOrient::split);
    if (path.ncols() == 0 || path.nrows() == 0) throw IndexError("the dtpath answer holds no cell at row 0, column 0");
    // Only the first cell is taken, so the new column has one value, matching the single row of
    // text_row.
    text_row.set_column("lime-sup-tree-path", framekit::pandas::astype_str(path.column(0).slice(0, 1)));
    row_text = records_json(text_row);
  }
  const Value answer = query_ondemand_scorer(proxy, job.tmp_dir, kKlimeScript, row_text);
  // A null or absent result has already thrown inside query_ondemand_scorer. This check catches a
  // result of another type, such as a dict, which read_json could not take as text.
  if (!answer.is_string()) throw ValueError("the K-LIME scorer gave no answer");
  framekit::Frame f = framekit::read_json(answer.as_string(), framekit::JsonOrient::split);
  // This and the columns set below hold one value each, in step with a scorer frame of one row.
  f.set_column("qiroframe_idx", framekit::Column::from_vector(std::vector<std::int64_t>{row_offset}));
  std::string target;
  // With a model, the target column's name comes from the model's own parameters. Without one,
  // both the target and the prediction column are named by the job's parameters, and the
  // prediction is copied from the training data as model_pred.
  if (job.model) {
    target = model_target(job);
  } else {
    const std::string prediction_col = record_text(job.parameters, "prediction_col");
    if (prediction_col.empty()) throw Exception(std::string(msg::kStandalonePredictionCol));
    f.set_column("model_pred", one_cell(cell_of(orig, prediction_col, row_offset)));
    target = record_text(job.parameters, "target_col");
  }
  f.set_column("pred_actual", klime_actual(orig, target, row_offset));
  return split_json(f, f.nrows());
}

std::optional<std::string> answer_ondemand_row(User& user, const std::string& frame_name, std::int64_t row_offset,
                                               const LumexJobContext& job) {
  ProcessProxy& proxy = user.process_proxy();
  framekit::Frame orig;
  const auto row = training_row(job, row_offset, orig);
  // The offset is checked before the frame name, so an unknown name with an offset past the end is
  // answered with msg::kNull and not with an empty optional.
  if (!row) return std::string(msg::kNull);
  if (frame_name == "multinomial_predactuals.bin") {
    // The scorer is asked first; the actual value needs the experiment's
    // target column after that.
    const Value pred = query_ondemand_scorer(proxy, job.tmp_dir, kShapleyScript, "predict " + records_json(*row));
    if (!job.model) throw ValueError(std::string(msg::kPredictionNeedsModel));
    const std::string actual = cell_text(cell_of(orig, model_target(job), row_offset));
    // A string prediction is kept and any other is written as Python's str would, so 0.5 and "0.5"
    // give the same text.
    const std::string pred_text = pred.is_string() ? pred.as_string() : core::py_str(pred);
    // Both cells are strings inside a single inner list: prediction 0.5 and actual 1 give {"data":
    // [["0.5", "1"]]}.
    return core::py_json_dumps(
        Value::dict({{Value("data"), Value::list({Value::list({Value(pred_text), Value(actual)})})}}));
  }
  // These are substring tests tried in order, so a name holding both "shapley" and "loco" is
  // answered as Shapley. The row goes out as training_row built it, without the renaming that the
  // surrogate routes apply.
  if (frame_name.find("shapley") != std::string::npos) {
    const Value answer = query_ondemand_scorer(proxy, job.tmp_dir, kShapleyScript, "shapley " + records_json(*row));
    if (answer.is_null()) return std::nullopt;
    return answer_text(answer);
  }
  if (frame_name.find("loco") != std::string::npos)
    return scoring_proxy_row(user, job, "loco", msg::kLocoFailed, surrogate_row(job, *row));
  if (frame_name.find("dtpath") != std::string::npos)
    return scoring_proxy_row(user, job, "dtpath", msg::kDtpathFailed, surrogate_row(job, *row));
  return std::nullopt;
}

}  // namespace vennelcore::interpretation

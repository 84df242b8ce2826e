#include "lumex/utils/qiro.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "framekit/csv/csv_reader.h"
#include "framekit/csv/csv_writer.h"
#include "lumex/messages.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"

namespace lumex::qiro {

namespace ix = vennelcore::interpretation;
using vennelcore::RuntimeError;
using vennelcore::ValueError;

namespace {

std::mutex g_mu;
std::shared_ptr<const ix::QiroClient> g_client;

std::shared_ptr<const ix::QiroClient> client() {
  std::lock_guard lock(g_mu);
  if (!g_client) throw RuntimeError(std::string(messages::kNotConnected));
  return g_client;
}

// Later names replace earlier ones in place.
void put(ix::Form& form, const std::string& name, Value value) {
  for (auto& [n, v] : form) {
    if (n == name) {
      v = std::move(value);
      return;
    }
  }
  form.emplace_back(name, std::move(value));
}

Value list_of(const std::vector<std::string>& names) {
  Value::List items;
  for (const auto& n : names) items.emplace_back(n);
  return Value::list(std::move(items));
}

const Value& field(const Value& reply, std::string_view key, std::string_view where) {
  return ix::reply_field(reply, key, where);
}

std::string key_of(const Value& v, std::string_view where) {
  return field(v, "name", where).as_string();
}

// A cell as text: numbers in their shortest round-trip form, "" for missing.
std::string cell_text(const framekit::Column& c, std::size_t i) {
  if (c.is_na(i)) return {};
  const framekit::Scalar v = c.get(i);
  if (v.is_str()) return v.as_string();
  if (v.is_int() || v.is_bool()) return std::to_string(v.as_int());
  return vennelcore::core::py_float_repr(v.as_double());
}

}  // namespace

void init(const Value& ip, const Value& port, bool /*as_port*/, const Value& /*min_mem_size*/,
          const Value& /*max_mem_size*/) {
  if (port.is_null()) throw ValueError(std::string(messages::kNoPort));
  const std::string host = ip.is_null() ? std::string("localhost") : vennelcore::core::py_str(ip);
  const std::string address = "http://" + host + ":" + vennelcore::core::py_str(port);
  auto c = std::make_shared<const ix::QiroClient>(address, ix::QiroTimeouts::from_config());
  // The backend must answer before anything is sent to it.
  (void)c->get("3/Cloud");
  std::lock_guard lock(g_mu);
  g_client = std::move(c);
}

const ix::QiroClient& connection() {
  // The client is never replaced while a call holds it: init swaps the
  // pointer, and each caller below keeps its own reference.
  static thread_local std::shared_ptr<const ix::QiroClient> held;
  held = client();
  return *held;
}

// --- frames ----------------------------------------------------------------

QiroFrame QiroFrame::from_answer(const Value& answer) {
  QiroFrame f;
  f.frame_id_ = key_of(field(answer, "frame_id", "a frame"), "a frame");
  f.nrows_ = static_cast<std::size_t>(field(answer, "rows", "a frame").as_int());
  for (const auto& col : field(answer, "columns", "a frame").as_sequence()) {
    f.columns_.push_back(field(col, "label", "a frame's column").as_string());
    f.types_.push_back(field(col, "type", "a frame's column").as_string());
  }
  return f;
}

QiroFrame::QiroFrame(const framekit::Frame& table) {
  framekit::CsvWriteOptions o;
  o.nthreads = 1;
  // The text columns are named, so that the backend keeps a text of digits
  // ("007") as that text rather than guessing it a number.
  std::vector<std::string> texts;
  for (std::size_t j = 0; j < table.ncols(); ++j) {
    const framekit::LType t = table.column(static_cast<int64_t>(j)).ltype();
    if (t == framekit::LType::str || t == framekit::LType::obj) texts.push_back(table.names()[j]);
  }
  ix::Form params;
  if (!texts.empty()) params.emplace_back("text_columns", list_of(texts));
  *this = from_answer(client()->post_body("3/PostFrame", params, framekit::to_csv_string(table, o), "text/csv"));
}

QiroFrame QiroFrame::get(const std::string& key) {
  const Value reply = client()->get("3/Frames/" + ix::percent_encode_segment(key));
  return from_answer(ix::reply_first(reply, "frames", "3/Frames/" + key));
}

QiroFrame QiroFrame::cbind(const QiroFrame& other) const {
  return from_answer(client()->post_form("3/Cbind", {{"frames", list_of({frame_id_, other.frame_id_})}}));
}

QiroFrame QiroFrame::operator[](const std::string& column) const {
  return from_answer(
      client()->post_form("3/ColumnSelect", {{"frame", Value(frame_id_)}, {"columns", list_of({column})}}));
}

framekit::Frame QiroFrame::as_data_frame() const {
  const Value reply = client()->get("3/DownloadDataset", {{"frame_id", Value(frame_id_)}});
  framekit::CsvOptions o;
  o.na_strings = {""};
  return framekit::read_csv_text(field(reply, "csv", "3/DownloadDataset").as_string(), o);
}

std::vector<std::vector<std::string>> QiroFrame::as_rows(bool header) const {
  const framekit::Frame f = as_data_frame();
  std::vector<std::vector<std::string>> rows;
  if (header) rows.push_back(f.names());
  for (std::size_t i = 0; i < f.nrows(); ++i) {
    std::vector<std::string> row;
    for (std::size_t j = 0; j < f.ncols(); ++j) {
      const auto& c = f.column(static_cast<int64_t>(j));
      row.push_back(cell_text(c, i));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void remove(const QiroFrame& frame) {
  client()->del("3/DKV/" + ix::percent_encode_segment(frame.frame_id()));
}

FrameGuard::~FrameGuard() {
  try {
    if (frame_) remove(*frame_);
  } catch (const std::exception&) {
    // A clean-up that fails must not hide the error that brought us here.
  }
}

void FrameGuard::reset(std::optional<QiroFrame> frame) {
  if (frame_) remove(*frame_);
  frame_ = std::move(frame);
}

QiroFrame import_file(const std::string& path, bool parse, const Options& options) {
  const auto c = client();
  const Value imported = c->get("3/ImportFiles", {{"path", Value(path)}});
  const std::string raw = ix::reply_first(imported, "destination_frames", "3/ImportFiles").as_string();
  if (!parse) throw ValueError("import_file without parse leaves no frame to work on: " + path);
  Value setup;
  try {
    setup = c->post_form("3/ParseSetup", {{"source_frames", list_of({raw})}});
  } catch (...) {
    c->del("3/DKV/" + ix::percent_encode_segment(raw));
    throw;
  }
  ix::Form form = {{"source_frames", list_of({raw})},
                   {"destination_frame", field(setup, "destination_frame", "3/ParseSetup")},
                   {"column_names", field(setup, "column_names", "3/ParseSetup")},
                   {"column_types", field(setup, "column_types", "3/ParseSetup")},
                   {"delete_on_done", Value(true)}};
  for (const auto& [name, value] : options) put(form, name == "header" ? "check_header" : name, value);
  const Value started = c->post_form("3/Parse", form);
  QiroJob job(started, "Parse");
  try {
    job.poll();
  } catch (...) {
    c->del("3/DKV/" + ix::percent_encode_segment(raw));
    throw;
  }
  return QiroFrame::get(job.dest_key());
}

Value api(const std::string& request, const Value& data) {
  const auto space = request.find(' ');
  if (space == std::string::npos || space + 1 >= request.size() || request[space + 1] != '/') {
    throw ValueError(fmt::format(fmt::runtime(messages::kApiForm), request));
  }
  const std::string method = request.substr(0, space);
  const std::string path = request.substr(space + 2);
  ix::Form form;
  if (data.is_dict()) {
    for (const auto& [k, v] : data.as_dict()) form.emplace_back(vennelcore::core::py_str(k), v);
  }
  const auto c = client();
  if (method == "GET") return c->get(path, form);
  if (method == "POST") return c->post_form(path, form);
  if (method == "DELETE") {
    c->del(path);
    return Value::dict();
  }
  throw ValueError(fmt::format(fmt::runtime(messages::kApiForm), request));
}

// --- jobs ------------------------------------------------------------------

QiroJob::QiroJob(const Value& reply, std::string job_type) : job_type_(std::move(job_type)) {
  const Value* job = reply.is_dict() ? reply.find(Value("job")) : nullptr;
  const Value& started = job ? *job : reply;
  key_ = key_of(field(started, "key", "the job's start"), "the job's start");
  dest_ = key_of(field(started, "dest", "the job's start"), "the job's start");
}

void QiroJob::poll() {
  const auto c = client();
  const auto limit = c->timeouts().job_s;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
  // Short jobs end within milliseconds; the pause grows to the configured one.
  double pause = 0.005;
  for (;;) {
    const Value record = c->job_record(key_);
    const std::string status = field(record, "status", "3/Jobs/" + key_).as_string();
    if (status == "DONE") return;
    if (status == "FAILED" || status == "CANCELLED") {
      const Value& why = record.get(Value("exception"), Value(status));
      throw RuntimeError(fmt::format(fmt::runtime(messages::kJobFailed), key_, job_type_,
                                     why.is_null() ? status : vennelcore::core::py_str(why)));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      c->cancel_job(key_);
      throw vennelcore::TimeoutError(fmt::format(fmt::runtime(messages::kJobTimeout), key_, job_type_, limit));
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(pause));
    pause = std::min(pause * 2, c->timeouts().poll_s);
  }
}

QiroFrame get_frame(const std::string& key) {
  return QiroFrame::get(key);
}

// --- estimators --------------------------------------------------------------

void QiroEstimator::_resolve_model(const std::string& key, const Value& description) {
  model_id_ = key;
  description_ = description;
}

void QiroEstimator::train_with(const std::string& builder, const Value& y, const QiroFrame& training_frame,
                               const Options& params) {
  ix::Form form;
  for (const auto& [name, value] : parms_) put(form, name, value);
  for (const auto& [name, value] : params) put(form, name, value);
  put(form, "response_column", y);
  put(form, "training_frame", Value(training_frame.frame_id()));
  const Value started = client()->post_form(builder, form);
  QiroJob job(started, "ModelBuilder");
  job.poll();
  const std::string key = job.dest_key();
  const Value info = client()->get("3/Models/" + ix::percent_encode_segment(key));
  _resolve_model(key, ix::reply_first(info, "models", "3/Models/" + key));
}

void QiroRandomForestEstimator::train(const Value& y, const QiroFrame& training_frame, const Options& params) {
  train_with("3/ModelBuilders/drf", y, training_frame, params);
}

QiroKlimeEstimator::QiroKlimeEstimator(Options parms) : QiroEstimator(std::move(parms)) {
  static const std::vector<std::pair<std::string, Value>> defaults = {
      {"max_k", Value(20)},          {"min_cluster_size", Value(20)}, {"glm_alpha", Value(0.5)},
      {"glm_n_folds", Value(0)},     {"estimate_k", Value(false)},    {"cluster_column", Value()}};
  for (const auto& [name, value] : defaults) {
    const bool given = std::any_of(parms_.begin(), parms_.end(), [&](const auto& p) { return p.first == name; });
    if (!given) parms_.emplace_back(name, value);
  }
}

void QiroKlimeEstimator::train(const Value& y, const QiroFrame& training_frame, const Options& params) {
  train_with("3/ModelBuilders/klime", y, training_frame, params);
}

QiroFrame QiroKlimeEstimator::predict(const QiroFrame& frame) const {
  if (!model_id_) throw ValueError(std::string(messages::kNotTrained));
  const Value reply = client()->post_form("3/Predictions/models/" + ix::percent_encode_segment(*model_id_) +
                                          "/frames/" + ix::percent_encode_segment(frame.frame_id()));
  return QiroFrame::from_answer(field(reply, "predictions_frame", "3/Predictions"));
}

std::string save_model(const QiroEstimator& model, const std::string& path, bool force) {
  if (!model.model_id()) throw ValueError(std::string(messages::kNotTrained));
  const std::string file = path + "/" + kSavedModelFile;
  const Value reply = client()->get("99/Models.bin/" + ix::percent_encode_segment(*model.model_id()),
                                    {{"dir", Value(file)}, {"force", Value(force)}});
  return field(reply, "dir", "99/Models.bin").as_string();
}

}  // namespace lumex::qiro

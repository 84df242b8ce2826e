#pragma once
// The client library of the Qiro-3 backend, as the interpretation library
// uses it: one connection per process (`init`), frames held by the backend
// (uploaded from a table as CSV, imported from a file, bound, selected,
// downloaded, removed), the K-LIME and random-forest estimators, saved
// models, raw requests (`api`) and the jobs they start. Every request has the
// connect and request time-outs of the engine's interpretation client; an
// unreachable backend fails naming its address.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"
#include "lumex/core/model_object.h"
#include "vennelcore/core/value.h"
#include "vennelcore/interpretation/qiro_client.h"

namespace lumex::qiro {

using vennelcore::core::Value;
// Named parameters in the caller's order; a later name replaces an earlier one.
using Options = std::vector<std::pair<std::string, Value>>;

// Connects the process to the backend at ip:port (a request answers before
// it returns). `as_port` and the memory sizes are accepted and unused: the
// backend is started by its owner, never by the client.
void init(const Value& ip, const Value& port, bool as_port = true, const Value& min_mem_size = Value(),
          const Value& max_mem_size = Value());
// The connection `init` made; RuntimeError before the first `init`.
const vennelcore::interpretation::QiroClient& connection();

// A frame held by the backend: its key, column labels, backend types and row
// count. Copies name the same backend frame.
class QiroFrame {
 public:
  // Uploads `table` as a new backend frame of its rows, in order.
  explicit QiroFrame(const framekit::Frame& table);
  // The handle of the backend frame `key` (its summary is fetched).
  static QiroFrame get(const std::string& key);

  const std::string& frame_id() const { return frame_id_; }
  const std::vector<std::string>& columns() const { return columns_; }
  std::size_t nrows() const { return nrows_; }
  std::size_t ncols() const { return columns_.size(); }
  // The backend's type word of column `col` ("Numeric", "Enum", "String").
  const std::string& type(std::size_t col) const { return types_.at(col); }

  // A new frame: these columns, then `other`'s (same row count).
  QiroFrame cbind(const QiroFrame& other) const;
  // A new one-column frame.
  QiroFrame operator[](const std::string& column) const;
  // The whole frame downloaded as a table.
  framekit::Frame as_data_frame() const;
  // The rows as text cells, the header row first when `header`.
  std::vector<std::vector<std::string>> as_rows(bool header) const;

  bool operator==(const QiroFrame& other) const { return frame_id_ == other.frame_id_; }

 private:
  friend class QiroKlimeEstimator;
  QiroFrame() = default;
  static QiroFrame from_answer(const Value& answer);
  std::string frame_id_;
  std::vector<std::string> columns_;
  std::vector<std::string> types_;
  std::size_t nrows_ = 0;
};

// Deletes the frame on the backend (a frame already gone is no error).
void remove(const QiroFrame& frame);
// Removes a frame when it goes out of scope, unless released: a frame made
// for one call never outlives the call, whichever way the call ends.
class FrameGuard {
 public:
  FrameGuard() = default;
  explicit FrameGuard(std::optional<QiroFrame> frame) : frame_(std::move(frame)) {}
  ~FrameGuard();
  FrameGuard(const FrameGuard&) = delete;
  FrameGuard& operator=(const FrameGuard&) = delete;
  void reset(std::optional<QiroFrame> frame);
  void release() { frame_.reset(); }

 private:
  std::optional<QiroFrame> frame_;
};

// Has the backend import and parse the file at `path` (a path as the backend
// sees it). Options: "header" (1 first row is the header, -1 none, 0 guess).
QiroFrame import_file(const std::string& path, bool parse = true, const Options& options = {});

// A raw request "METHOD /path" with form data; the decoded answer.
Value api(const std::string& request, const Value& data = Value());

// A backend job, from the answer of the request that started it.
class QiroJob {
 public:
  QiroJob(const Value& reply, std::string job_type);
  // Waits until the job has ended; a failed or cancelled job raises naming
  // its key, type and exception.
  void poll();
  const std::string& job_key() const { return key_; }
  const std::string& dest_key() const { return dest_; }

 private:
  std::string key_;
  std::string dest_;
  std::string job_type_;
};

// The frame stored under `key`.
QiroFrame get_frame(const std::string& key);

// Any backend model.
class QiroEstimator : public core::ModelObject {
 public:
  virtual ~QiroEstimator() = default;
  // The backend key of the trained model; none before training.
  const std::optional<std::string>& model_id() const { return model_id_; }
  const Options& parms() const { return parms_; }
  // Makes this estimator stand for the backend model `key`.
  void _resolve_model(const std::string& key, const Value& description);

 protected:
  explicit QiroEstimator(Options parms) : parms_(std::move(parms)) {}
  // Trains through `builder` ("3/ModelBuilders/<algo>") and waits.
  void train_with(const std::string& builder, const Value& y, const QiroFrame& training_frame, const Options& params);
  Options parms_;
  std::optional<std::string> model_id_;
  Value description_;
};

// The distributed random forest.
class QiroRandomForestEstimator : public QiroEstimator {
 public:
  explicit QiroRandomForestEstimator(Options parms = {}) : QiroEstimator(std::move(parms)) {}
  void train(const Value& y, const QiroFrame& training_frame, const Options& params = {});
};

// K-LIME. Parameters the caller leaves out take the documented defaults:
// max_k 20, min_cluster_size 20, glm_alpha 0.5, glm_n_folds 0, estimate_k
// false, no cluster_column.
class QiroKlimeEstimator : public QiroEstimator {
 public:
  explicit QiroKlimeEstimator(Options parms = {});
  void train(const Value& y, const QiroFrame& training_frame, const Options& params = {});
  // A new backend frame: "rc_<column>" per feature, "rc_Intercept",
  // "cluster_klime" and "predict_klime", one row per row of `frame`.
  QiroFrame predict(const QiroFrame& frame) const;
};

// The name of the file `save_model` writes into its directory.
inline constexpr const char* kSavedModelFile = "qiro_model.json";
// Saves the estimator's backend model as `path`/kSavedModelFile (over an
// earlier one when `force`); the file's path.
std::string save_model(const QiroEstimator& model, const std::string& path, bool force = true);

}  // namespace lumex::qiro

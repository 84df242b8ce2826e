#pragma once
// The stand-in backend's memory: the key-value store of raw files, frames,
// models and interpretation results, and the jobs that fill it. Every job runs
// on a thread of its own, CREATED -> RUNNING -> DONE, FAILED or (after a
// cancel, through CANCEL_PENDING) CANCELLED.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "framekit/frame/frame.h"
#include "interp_backend/klime.h"
#include "vennelcore/core/value.h"
#include "vennelcore/models/xgboost/estimator.h"

namespace interp_backend {

using vennelcore::Value;
using List = Value::List;

// An imported, not yet parsed data file.
struct RawFile {
  std::string path;
};

// A parsed frame; `types` holds one backend type word per column
// ("Numeric", "Enum", "String").
struct FrameObj {
  framekit::Frame frame;
  std::vector<std::string> types;
};

// A surrogate forest (or tree): the booster, the features it was fitted on,
// the levels of each categorical feature, and its total-gain importance.
struct ModelObj {
  std::string frame_key;
  std::string response;
  std::vector<std::string> features;
  std::map<std::string, std::vector<std::string>> levels;
  std::shared_ptr<vennelcore::models::XgbEstimator> estimator;
  std::vector<std::pair<std::string, double>> importance;  // descending
};

struct InterpretObj {
  std::string dir;
};

// A K-LIME model of the library's estimator: the numeric features its linear
// models read (missing values filled with the training means), the clusters
// (k-means, or the levels of a cluster column) and one linear model each.
struct KlimeModelObj {
  std::string response;
  std::vector<std::string> features;
  std::vector<double> fill;
  std::string cluster_column;
  KlimeResult fit;
};

using Object = std::variant<RawFile, FrameObj, ModelObj, InterpretObj, KlimeModelObj>;

// Raised by a job body that noticed its cancel.
struct Cancelled {};

class Job {
 public:
  Job(std::string key, std::string dest) : key_(std::move(key)), dest_(std::move(dest)) {}
  const std::string& key() const { return key_; }
  const std::string& dest() const { return dest_; }
  // The job's record as GET 3/Jobs answers it.
  Value record() const;
  void set_progress(double progress, std::string msg);
  void request_cancel();
  // Throws Cancelled when a cancel was asked for.
  void check_cancel() const;
  bool finished() const;

  void run(const std::function<void(Job&)>& body);

 private:
  mutable std::mutex mu_;
  std::string key_;
  std::string dest_;
  std::string status_ = "CREATED";
  double progress_ = 0.0;
  std::string msg_;
  std::optional<std::string> exception_;
  std::string stacktrace_;
  std::atomic<bool> cancel_{false};
};

class Store {
 public:
  ~Store();
  void put(const std::string& key, Object obj);
  // The object, or none.
  std::optional<Object> find(const std::string& key) const;
  void remove(const std::string& key);
  std::vector<std::string> keys() const;

  // Starts `body` on a thread of its own; returns the job (kept until exit).
  std::shared_ptr<Job> start_job(const std::string& dest, std::function<void(Job&)> body);
  std::shared_ptr<Job> job(const std::string& key) const;
  std::string new_key(const std::string& prefix);
  // Cancels every running job and waits for all of them.
  void shutdown();

 private:
  mutable std::mutex mu_;
  std::map<std::string, Object> objects_;
  std::map<std::string, std::shared_ptr<Job>> jobs_;
  std::vector<std::thread> threads_;
  std::uint64_t counter_ = 0;
};

}  // namespace interp_backend

#pragma once
// The training callbacks of the network family: best-epoch weights,
// snapshot weights, the cyclical and one-cycle learning-rate schedules, the
// learning-rate range finder, and the orthogonality penalty's arithmetic.
// They act on the network only through `net::TrainContext`, so all of their
// arithmetic runs (and is tested) without the network library.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/models/networks/backend.h"

namespace vennelcore::models {

// Values recorded per batch under a name, names in order of first record.
class History {
 public:
  void append(const std::string& name, double v);
  const std::vector<double>* find(const std::string& name) const;
  const std::vector<double>& at(const std::string& name) const;
  const std::vector<std::pair<std::string, std::vector<double>>>& items() const { return items_; }
  void clear() { items_.clear(); }

 private:
  std::vector<std::pair<std::string, std::vector<double>>> items_;
};

// Puts back the weights of the epoch with the lowest monitored value
// (ties: the later epoch). When no epoch reported the monitored key at all,
// the final weights stay and a warning says so.
class BestModelWeights final : public net::Callback {
 public:
  explicit BestModelWeights(std::string monitor = "val_loss", std::int64_t verbose = 0);
  void on_train_begin(net::TrainContext& ctx) override;
  void on_epoch_end(net::TrainContext& ctx, std::int64_t epoch, const net::Logs& logs) override;
  void on_train_end(net::TrainContext& ctx) override;

  std::string monitor;
  std::int64_t stopped_epoch = 0;
  std::int64_t verbose = 0;
  double best = std::numeric_limits<double>::infinity();
  net::WeightSet best_weights;

 private:
  bool monitored_ = false;
};

// Keeps a copy of the weights at the end of every epoch e != 0 with
// (e + 1) a multiple of nb_epochs // nb_snapshots. ZeroDivisionError for
// nb_snapshots 0, and, with more snapshots than epochs, at the end of any
// epoch but the first.
class SnapshotModelCheckpoint final : public net::Callback {
 public:
  SnapshotModelCheckpoint(std::int64_t nb_epochs, std::int64_t nb_snapshots);
  void on_epoch_end(net::TrainContext& ctx, std::int64_t epoch, const net::Logs& logs) override;

  std::int64_t check = 0;
  std::vector<net::WeightSet> models_weights;
};

// Triangular cycles of the learning rate, one step per batch.
class CyclicLR final : public net::Callback {
 public:
  using ScaleFn = std::function<double(double)>;
  // Nothing is checked here: without a scale function, a mode other than
  // the three leaves none (AttributeError at the first rate), and a step
  // size of 0 is a ZeroDivisionError at the first rate.
  explicit CyclicLR(double base_lr = 0.001, double max_lr = 0.006, double step_size = 2000.0,
                    std::string mode = "triangular", double gamma = 1.0, ScaleFn scale_fn = nullptr,
                    std::string scale_mode = "cycle");
  void reset(std::optional<double> new_base_lr = std::nullopt,
             std::optional<double> new_max_lr = std::nullopt,
             std::optional<double> new_step_size = std::nullopt);
  double clr() const;
  void on_train_begin(net::TrainContext& ctx) override;
  void on_batch_end(net::TrainContext& ctx, std::int64_t batch, const net::Logs& logs) override;

  double base_lr;
  double max_lr;
  double step_size;
  std::string mode;
  double gamma;
  ScaleFn scale_fn;
  std::string scale_mode;
  double clr_iterations = 0.0;
  double trn_iterations = 0.0;
};

// One cycle of the learning rate (and of SGD's momentum or Adam's beta_1)
// over a whole run, then an annealing tail.
class OneCycleLR final : public net::Callback {
 public:
  OneCycleLR(std::int64_t steps, std::int64_t num_epochs, double max_lr, double end_percentage = 0.1,
             std::optional<double> scale_percentage = std::nullopt, std::string optimizer = "SGD",
             std::optional<double> maximum_momentum = 0.95, std::optional<double> minimum_momentum = 0.85,
             bool verbose = true);
  void reset();
  double compute_lr();
  double compute_momentum() const;
  void on_train_begin(net::TrainContext& ctx) override;
  void on_batch_end(net::TrainContext& ctx, std::int64_t batch, const net::Logs& logs) override;
  void on_epoch_end(net::TrainContext& ctx, std::int64_t epoch, const net::Logs& logs) override;
  // The epoch report (empty when nothing is printed).
  std::string epoch_report() const;

  std::int64_t num_epochs;
  std::string optimizer;
  std::int64_t num_samples_per_batch;
  double initial_lr;
  double end_percentage;
  double scale;
  std::optional<double> max_momentum;
  std::optional<double> min_momentum;
  bool verbose;
  std::int64_t num_iterations;
  // Kept at least 1, so that a run of very few batches still has a rising
  // phase to divide by.
  std::int64_t mid_cycle_id;
  bool update_momentum;
  double clr_iterations = 0.0;
  History history;

 private:
  void set_momentum(net::TrainContext& ctx, bool record);
};

// The learning-rate range test: the rate grows by a constant factor per
// batch; the run stops once the smoothed loss passes four times its lowest.
class LRFinder final : public net::Callback {
 public:
  // Nothing is checked here: a missing step size (TypeError), a step size
  // or minimum rate of 0 (ZeroDivisionError) or a negative rate ratio
  // (ValueError) fail the first batch end, in clr.
  explicit LRFinder(double min_lr = 1e-5, double max_lr = 0.01,
                    std::optional<double> step_size = std::nullopt, double beta = 0.98);
  double clr();
  void on_train_begin(net::TrainContext& ctx) override;
  void on_batch_end(net::TrainContext& ctx, std::int64_t batch, const net::Logs& logs) override;
  // One tenth of the rate with the lowest smoothed loss among the records
  // without the first 10 and the last 5 (the first NaN when the window holds
  // one). ValueError with fewer than 16 records, KeyError with none.
  double get_learning_rate() const;

  double min_lr;
  double max_lr;
  double beta;
  std::optional<double> step_size;
  std::int64_t iteration = 0;
  double lr_mult = 0;
  double best_loss = 0.0;
  double avg_loss = 0;
  History history;
};

// The learning rate of epoch t under cosine annealing with M cycles.
double cosine_anneal_schedule(std::int64_t t, std::int64_t epochs, std::int64_t M, double lr);

// Sets the rate at the start of every epoch from a schedule.
class LearningRateScheduler final : public net::Callback {
 public:
  explicit LearningRateScheduler(std::function<double(std::int64_t)> schedule)
      : schedule_(std::move(schedule)) {}
  void on_epoch_begin(net::TrainContext& ctx, std::int64_t epoch) override { ctx.set_lr(schedule_(epoch)); }

 private:
  std::function<double(std::int64_t)> schedule_;
};

// The orthogonality penalty of a kernel x (rows by columns, the layer's
// inputs by its units): alpha times the sum of the squared off-diagonal
// entries of x xT, zeroed unless above tau when tau > 0.
struct OrtRegularizer {
  double alpha = 0.0;
  double tau = 0.01;
  double penalty(const net::Tensor& x) const;
  // What a stored layer keeps of it: {"alpha"}; rebuilt with the default tau.
  std::vector<std::pair<std::string, double>> get_config() const { return {{"alpha", alpha}}; }
  static OrtRegularizer from_config(double alpha) { return OrtRegularizer{.alpha = alpha, .tau = 0.01}; }
};

// The batch count of one pass over `length` rows cut into `num_chunks`
// chunks of `batch_size`-row batches. ValueError for a batch size or chunk
// count below 1.
std::int64_t calc_steps(std::int64_t length, std::int64_t batch_size, std::int64_t num_chunks);

}  // namespace vennelcore::models

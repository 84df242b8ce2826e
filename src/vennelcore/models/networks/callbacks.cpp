/*
 * Steers a network's training from the hooks of its loop: callbacks keep the best or periodic
 * weights, move the learning rate and momentum after each batch, or sweep the rate to find a good
 * one. Each hook reads the reported logs and the training context, then writes a rate, weights or
 * the stop flag back to that context. The one-cycle schedule and the range finder also record
 * series in a History, from which the epoch report and the suggested rate are taken later.
 * Free-standing helpers compute a cosine schedule, a regularisation penalty and a step count.
 */
#include "vennelcore/models/networks/callbacks.h"

#include <cmath>
#include <numbers>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/networks/messages.h"
#include "vennelcore/system/console.h"

namespace vennelcore::models {

namespace msg = network_messages;

// Series keep the order in which their names first appeared, since a new name goes to the end of
// the list.
void History::append(const std::string& name, double v) {
  for (auto& [n, values] : items_)
    if (n == name) {
      values.push_back(v);
      return;
    }
  items_.push_back({name, {v}});
}

// The pointer leads into the stored list, so use it before the next append or clear. An unknown
// name gives nullptr.
const std::vector<double>* History::find(const std::string& name) const {
  for (const auto& [n, values] : items_)
    if (n == name) return &values;
  return nullptr;
}

const std::vector<double>& History::at(const std::string& name) const {
  const std::vector<double>* v = find(name);
  if (!v) throw KeyError(pyformat("%r", name));
  return *v;
}

namespace {

// Returns the first entry with that key as a pointer into the caller's logs, or nullptr when the
// key was not reported.
const double* log_value(const net::Logs& logs, const std::string& key) {
  for (const auto& [k, v] : logs)
    if (k == key) return &v;
  return nullptr;
}

}  // namespace

// Best weights.

BestModelWeights::BestModelWeights(std::string monitor_, std::int64_t verbose_)
    : monitor(std::move(monitor_)), verbose(verbose_) {}

// The starting weights count as best until an epoch beats infinity, so a fit whose monitored value
// is NaN throughout ends on them.
void BestModelWeights::on_train_begin(net::TrainContext& ctx) {
  stopped_epoch = 0;
  best = std::numeric_limits<double>::infinity();
  best_weights = ctx.get_weights();
  monitored_ = false;
}

void BestModelWeights::on_epoch_end(net::TrainContext& ctx, std::int64_t epoch, const net::Logs& logs) {
  const double* current = log_value(logs, monitor);
  if (!current) return;
  // Set before the comparison, so a NaN value still counts as reported.
  monitored_ = true;
  // Ties go to the later epoch: 0.5, 0.4, 0.4 leaves stopped_epoch at 2. NaN fails the comparison
  // and changes nothing.
  if (*current <= best) {
    stopped_epoch = epoch;
    best = *current;
    best_weights = ctx.get_weights();
  }
}

void BestModelWeights::on_train_end(net::TrainContext& ctx) {
  // Putting back the weights from before the first epoch because the key
  // was never reported would throw the whole fit away.
  if (!monitored_) {
    logging::loggerwarning(nullptr, pyformat(msg::kMonitorMissing, monitor));
    return;
  }
  ctx.set_weights(best_weights);
}

// Snapshots.

SnapshotModelCheckpoint::SnapshotModelCheckpoint(std::int64_t nb_epochs, std::int64_t nb_snapshots) {
  if (nb_snapshots == 0) throw ZeroDivisionError(msg::kIntegerDivision);
  // Floor division, as the spacing is defined.
  check = nb_epochs / nb_snapshots;
  // C++ division truncates towards zero, so an inexact quotient of mixed signs is lowered by one:
  // -7 / 2 gives -3 and becomes -4.
  if ((nb_epochs % nb_snapshots != 0) && ((nb_epochs < 0) != (nb_snapshots < 0))) --check;
}

void SnapshotModelCheckpoint::on_epoch_end(net::TrainContext& ctx, std::int64_t epoch, const net::Logs&) {
  if (epoch == 0) return;
  // More snapshots than epochs leave no spacing: the first epoch passes,
  // any later one cannot be placed.
  if (check == 0) throw ZeroDivisionError(msg::kIntegerDivision);
  // Epochs count from 0, hence the + 1. Ten epochs and three snapshots give a spacing of 3 and
  // copies after epochs 2, 5 and 8.
  if ((epoch + 1) % check == 0) models_weights.push_back(ctx.get_weights());
}

// Cyclical learning rate.

CyclicLR::CyclicLR(double base_lr_, double max_lr_, double step_size_, std::string mode_, double gamma_,
                   ScaleFn scale_fn_, std::string scale_mode_)
    : base_lr(base_lr_), max_lr(max_lr_), step_size(step_size_), mode(std::move(mode_)), gamma(gamma_) {
  // A scale function from the caller wins over the mode and brings its own scale_mode, which
  // decides whether the function receives the cycle number or the iteration count.
  if (!scale_fn_) {
    if (mode == "triangular") {
      scale_fn = [](double) { return 1.0; };
      scale_mode = "cycle";
    } else if (mode == "triangular2") {
      // Halves the amplitude with each cycle: 1, 0.5, 0.25 for cycles 1, 2 and 3.
      scale_fn = [](double v) { return 1.0 / std::pow(2.0, v - 1); };
      scale_mode = "cycle";
    } else if (mode == "exp_range") {
      // Copied so that the lambda does not capture this; a later change of the gamma member does
      // not reach it.
      const double g = gamma;
      scale_fn = [g](double v) {
        // A power beyond the double range is an error, not an infinite rate.
        const double f = std::pow(g, v);
        if (std::isinf(f) && std::isfinite(g) && std::isfinite(v)) throw OverflowError(msg::kPowerOverflow);
        return f;
      };
      scale_mode = "iterations";
    }
    // Any other mode leaves the callback without a scale: its first rate
    // fails.
  } else {
    scale_fn = std::move(scale_fn_);
    scale_mode = std::move(scale_mode_);
  }
  reset();
}

// Values left out keep their current setting. Only the position in the cycle restarts;
// trn_iterations goes on counting.
void CyclicLR::reset(std::optional<double> new_base_lr, std::optional<double> new_max_lr,
                     std::optional<double> new_step_size) {
  if (new_base_lr) base_lr = *new_base_lr;
  if (new_max_lr) max_lr = *new_max_lr;
  if (new_step_size) step_size = *new_step_size;
  clr_iterations = 0.0;
}

// Triangle wave between base_lr and max_lr, with step_size iterations per side. With 0.1, 0.5, a
// step of 10 and scale 1, iteration 5 has x = 0.5 and rate 0.3, iteration 10 has x = 0 and rate
// 0.5, and iteration 20 opens cycle 2 with x = 1 and rate 0.1.
double CyclicLR::clr() const {
  if (!scale_fn) throw AttributeError(msg::kCyclicNoScale);
  if (step_size == 0) throw ZeroDivisionError(msg::kFloatDivision);
  const double cycle = std::floor(1 + clr_iterations / (2 * step_size));
  const double x = std::abs(clr_iterations / step_size - 2 * cycle + 1);
  const double arg = scale_mode == "cycle" ? cycle : clr_iterations;
  return base_lr + ((max_lr - base_lr) * std::max(0.0, 1 - x)) * scale_fn(arg);
}

void CyclicLR::on_train_begin(net::TrainContext& ctx) {
  // A non-zero count resumes the cycle where an earlier fit left it. At zero clr() is not called,
  // so a missing scale or a zero step shows up only at the first batch end.
  ctx.set_lr(clr_iterations == 0 ? base_lr : clr());
}

void CyclicLR::on_batch_end(net::TrainContext& ctx, std::int64_t, const net::Logs&) {
  trn_iterations += 1;
  clr_iterations += 1;
  ctx.set_lr(clr());
}

// One cycle.

OneCycleLR::OneCycleLR(std::int64_t steps, std::int64_t num_epochs_, double max_lr, double end_percentage_,
                       std::optional<double> scale_percentage, std::string optimizer_,
                       std::optional<double> maximum_momentum, std::optional<double> minimum_momentum,
                       bool verbose_) {
  if (end_percentage_ < 0.0 || end_percentage_ > 1.0) throw ValueError(msg::kEndPercentage);
  if (scale_percentage && (*scale_percentage < 0.0 || *scale_percentage > 1.0))
    throw ValueError(msg::kScalePercentage);
  num_epochs = num_epochs_;
  optimizer = std::move(optimizer_);
  num_samples_per_batch = steps;
  initial_lr = max_lr;
  end_percentage = end_percentage_;
  scale = scale_percentage ? *scale_percentage : end_percentage_;
  max_momentum = maximum_momentum;
  min_momentum = minimum_momentum;
  verbose = verbose_;
  // Positions are counted in batches over the whole fit. 10 epochs of 100 steps with an end share
  // of 0.1 give 1000 iterations and a mid point of 450: 450 rising, 450 falling, 100 closing.
  num_iterations = num_epochs * num_samples_per_batch;
  mid_cycle_id =
      static_cast<std::int64_t>(static_cast<double>(num_iterations) * (1.0 - end_percentage) / 2.0);
  // With fewer than two rising iterations the schedule would divide by 0
  // at the start of training.
  mid_cycle_id = std::max<std::int64_t>(mid_cycle_id, 1);
  // Momentum is left alone unless both bounds were given.
  update_momentum = max_momentum.has_value() && min_momentum.has_value();
}

void OneCycleLR::reset() {
  clr_iterations = 0.0;
  history.clear();
}

// Rises from initial_lr * scale to initial_lr * 100 * scale * scale at the mid point, falls back,
// then sinks to a hundredth of the start. With 0.1 and scale 0.1 that is 0.01, 0.1, 0.01 and
// 0.0001.
double OneCycleLR::compute_lr() {
  const double c = clr_iterations;
  const double m = static_cast<double>(mid_cycle_id);
  const double n = static_cast<double>(num_iterations);
  double rate;
  if (c > 2 * m) {
    const double p = (c - 2 * m) / (n - 2 * m);
    rate = initial_lr * (1.0 + p * -99.0 / 100.0) * scale;
  } else if (c > m) {
    const double p = 1.0 - (c - m) / m;
    rate = initial_lr * (1.0 + p * (scale * 100 - 1.0)) * scale;
  } else {
    const double p = c / m;
    rate = initial_lr * (1.0 + p * (scale * 100 - 1.0)) * scale;
  }
  // Wraps the counter once the schedule is complete, so this method changes state and must be
  // called once per batch.
  if (clr_iterations == n) clr_iterations = 0;
  return rate;
}

// Mirrors the rate: momentum is lowest where the rate peaks. With bounds 0.95 and 0.85 and a mid
// point of 450, iteration 225 gives 0.90, iteration 450 gives 0.85, and the closing phase stays at
// 0.95.
double OneCycleLR::compute_momentum() const {
  const double c = clr_iterations;
  const double m = static_cast<double>(mid_cycle_id);
  const double M = max_momentum.value_or(0.0);
  const double lo = min_momentum.value_or(0.0);
  if (c > 2 * m) return M;
  const double p = c > m ? 1.0 - (c - m) / m : c / m;
  return M - p * (M - lo);
}

void OneCycleLR::set_momentum(net::TrainContext& ctx, bool record) {
  if (optimizer == "SGD") {
    if (!ctx.has_momentum()) throw ValueError(msg::kMomentumSgd);
    // Records the value in force during the batch, so it must run before the new one is set.
    if (record) history.append("momentum", ctx.momentum());
    ctx.set_momentum(compute_momentum());
  } else if (optimizer == "Adam") {
    if (!ctx.has_beta_1()) throw ValueError(msg::kBeta1Adam);
    if (record) history.append("beta_1", ctx.beta_1());
    ctx.set_beta_1(compute_momentum());
  } else {
    throw ValueError(pyformat(msg::kOptimizerKind, optimizer));
  }
}

void OneCycleLR::on_train_begin(net::TrainContext& ctx) {
  reset();
  ctx.set_lr(compute_lr());
  if (update_momentum) set_momentum(ctx, false);
}

void OneCycleLR::on_batch_end(net::TrainContext& ctx, std::int64_t, const net::Logs& logs) {
  clr_iterations += 1;
  const double new_lr = compute_lr();
  // The context still holds the rate this batch was trained with; setting the new one first would
  // shift the series by a batch.
  history.append("lr", ctx.lr());
  ctx.set_lr(new_lr);
  if (update_momentum) set_momentum(ctx, true);
  for (const auto& [name, v] : logs) history.append(name, v);
}

std::string OneCycleLR::epoch_report() const {
  if (!verbose) return "";
  const std::vector<double>* lr = history.find("lr");
  if (!lr || lr->empty()) return "";
  if (!update_momentum) return pyformat(msg::kReportLr, lr->back());
  const char* name = optimizer == "SGD" ? "momentum" : optimizer == "Adam" ? "beta_1" : nullptr;
  if (!name) return "";
  const std::vector<double>* mom = history.find(name);
  if (!mom || mom->empty()) return "";
  return pyformat(optimizer == "SGD" ? msg::kReportMomentum : msg::kReportBeta1, lr->back(), mom->back());
}

void OneCycleLR::on_epoch_end(net::TrainContext&, std::int64_t, const net::Logs&) {
  const std::string line = epoch_report();
  if (!line.empty()) system::write_all(1, line + "\n");
}

// Range finder.

LRFinder::LRFinder(double min_lr_, double max_lr_, std::optional<double> step_size_, double beta_)
    : min_lr(min_lr_), max_lr(max_lr_), beta(beta_), step_size(step_size_) {}

// Gives the constant factor that takes min_lr to max_lr in step_size batches: from 0.00001 to 1 in
// 100 batches it is about 1.122.
double LRFinder::clr() {
  if (!step_size) throw TypeError(msg::kFinderNoStep);
  if (min_lr == 0 || *step_size == 0) throw ZeroDivisionError(msg::kFloatDivision);
  const double ratio = max_lr / min_lr, exponent = 1.0 / *step_size;
  // A negative ratio has no real power but a whole one.
  if (ratio < 0 && std::trunc(exponent) != exponent) throw ValueError(pyformat(msg::kFinderNegative, ratio));
  lr_mult = std::pow(ratio, exponent);
  return lr_mult;
}

// Counter, averages and history are not cleared here, so use a new finder for each sweep.
void LRFinder::on_train_begin(net::TrainContext& ctx) {
  ctx.set_lr(min_lr);
}

void LRFinder::on_batch_end(net::TrainContext& ctx, std::int64_t, const net::Logs& logs) {
  iteration += 1;
  const double* loss = log_value(logs, "loss");
  if (!loss) throw ValueError(msg::kFinderNoLoss);
  avg_loss = beta * avg_loss + (1 - beta) * *loss;
  // Corrects the average for its start at zero, assuming avg_loss began there: with beta 0.9 and a
  // first loss of 2, 0.2 / 0.1 gives 2 again.
  const double smoothed_loss = avg_loss / (1 - std::pow(beta, static_cast<double>(iteration)));
  // Stops once the smoothed loss passes four times the best, without recording that batch. NaN
  // fails this test, so such batches are recorded and the sweep goes on.
  if (iteration > 1 && smoothed_loss > best_loss * 4) {
    ctx.stop_training = true;
    return;
  }
  if (smoothed_loss < best_loss || iteration == 1) best_loss = smoothed_loss;
  // Computed before anything is recorded, so an error from clr() leaves no partial record.
  const double next_lr = ctx.lr() * clr();
  history.append("lr", ctx.lr());
  history.append("iterations", static_cast<double>(iteration));
  history.append("avg_loss", smoothed_loss);
  for (const auto& [name, v] : logs) history.append(name, v);
  ctx.set_lr(next_lr);
}

double LRFinder::get_learning_rate() const {
  const std::vector<double>& lrs = history.at("lr");
  const std::vector<double>& losses = history.at("avg_loss");
  // The window leaves out the first 10 and the last 5 records; its lowest
  // smoothed loss wins, the earliest on ties, and a NaN (a diverged loss)
  // counts as lowest, first one first.
  const std::size_t end = losses.size() > 5 ? losses.size() - 5 : 0;
  // At least 16 records are needed: 16 leave index 10 as the only candidate, 15 leave none.
  if (end <= 10) throw ValueError(pyformat(msg::kFinderTooShort, static_cast<std::int64_t>(lrs.size())));
  std::size_t best = 10;
  for (std::size_t i = 10; i < end; ++i) {
    if (std::isnan(losses[best])) break;
    if (std::isnan(losses[i]) || losses[i] < losses[best]) best = i;
  }
  // A logs entry named "avg_loss" can make the loss list the longer one.
  if (best + 5 >= lrs.size()) throw IndexError("list index out of range");
  return lrs[best] * 0.1;
}

// Restarts at lr every P epochs; M must not be 0. With 10 epochs and M = 3, P is 3 and the rates
// are lr, 0.75 lr, 0.25 lr, then lr again.
double cosine_anneal_schedule(std::int64_t t, std::int64_t epochs, std::int64_t M, double lr) {
  const std::int64_t P = std::max<std::int64_t>(1, epochs / M);
  const double phase = std::numbers::pi * static_cast<double>(t % P) / static_cast<double>(P);
  return lr / 2 * (std::cos(phase) + 1);
}

// Sums the squared dot products of all pairs of different rows, each pair in both orders. Rows
// (1,0) and (1,1) with alpha 0.1 give 0.1 * 2 = 0.2. A positive tau is a threshold: at 0.5 this
// result becomes 0, at 0.1 it stays 0.2 in full. Input that is not two-dimensional gives 0.
double OrtRegularizer::penalty(const net::Tensor& x) const {
  double p = 0.0;
  if (alpha != 0 && x.shape.size() == 2) {
    const std::int64_t n = x.shape[0], m = x.shape[1];
    double sum = 0;
    for (std::int64_t i = 0; i < n; ++i)
      for (std::int64_t j = 0; j < n; ++j) {
        if (i == j) continue;
        double g = 0;
        for (std::int64_t k = 0; k < m; ++k)
          g += static_cast<double>(x.data[i * m + k]) * static_cast<double>(x.data[j * m + k]);
        sum += g * g;
      }
    p += alpha * sum;
  }
  if (tau > 0.0) p *= p > tau ? 1.0 : 0.0;
  return p;
}

std::int64_t calc_steps(std::int64_t length, std::int64_t batch_size, std::int64_t num_chunks) {
  if (batch_size < 1) throw ValueError(pyformat(msg::kBadPositive, "batch_size", batch_size));
  if (num_chunks < 1) throw ValueError(pyformat(msg::kBadPositive, "num_chunks", num_chunks));
  std::int64_t steps = length / num_chunks / batch_size;
  steps *= num_chunks;
  const std::int64_t covered = steps * batch_size;
  // Leftover rows add at most one step per chunk. Length 103, batch 10 and 3 chunks give 9 full
  // steps covering 90 rows, and the 13 left add 3, so 12. A length of 90 adds none.
  return steps + std::min(num_chunks, length - covered);
}

}  // namespace vennelcore::models

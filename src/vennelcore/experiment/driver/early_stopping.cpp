#include "vennelcore/experiment/driver/early_stopping.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/messages.h"

namespace vennelcore::experiment {

namespace {

struct Band {
  double stop_fraction;
  double threshold_scale;
};

Band band_of(std::int64_t accuracy) {
  if (accuracy <= 2) return {0.75, 100.0};
  if (accuracy <= 4) return {0.5, 10.0};
  if (accuracy <= 6) return {0.25, 1.0};
  if (accuracy <= 10) return {0.0, 0.1};
  raise<ValueError>(core::pyformat(kAccuracyOutOfRange, Value(accuracy)));
}

std::vector<double> present(const ScoreHistory& h, std::size_t tail) {
  std::vector<double> out;
  for (std::size_t i = h.size() - std::min(tail, h.size()); i < h.size(); ++i)
    if (h[i]) out.push_back(*h[i]);
  return out;
}

double mean_abs(const std::vector<double>& v) {
  if (v.empty()) return std::numeric_limits<double>::quiet_NaN();
  double s = 0;
  for (double x : v) s += std::fabs(x);
  return s / static_cast<double>(v.size());
}

double pstdev(const std::vector<double>& v) {
  double m = 0;
  for (double x : v) m += x;
  m /= static_cast<double>(v.size());
  double s = 0;
  for (double x : v) s += (x - m) * (x - m);
  return std::sqrt(s / static_cast<double>(v.size()));
}

std::string list_text(const std::vector<double>& v, const char* fmt, bool quoted) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += ", ";
    const std::string t = core::pyformat(fmt, Value(v[i]));
    out += quoted ? "'" + t + "'" : t;
  }
  return out + "]";
}

}  // namespace

std::pair<bool, std::vector<double>> should_stop_early(const logging::LoggerArg& logger,
                                                       std::int64_t accuracy, std::int64_t n,
                                                       std::int64_t iter_num, std::int64_t b,
                                                       const ScoreHistory& best_scores,
                                                       const ScoreHistory& best_score_sds) {
  bool stop_early = false;
  std::vector<double> scale;
  const std::int64_t windows[2] = {static_cast<std::int64_t>(static_cast<double>(n) / 2.0), n};
  for (std::int64_t w : windows) {
    if (!config::config().get_bool("early_stopping") || w <= 0) continue;
    const Band band = band_of(accuracy);
    const auto s = std::max<std::int64_t>(
        {0, static_cast<std::int64_t>(static_cast<double>(b) - band.stop_fraction * static_cast<double>(w)),
         static_cast<std::int64_t>(static_cast<double>(b) * 0.5)});
    if (static_cast<std::int64_t>(best_scores.size()) <= w + s) continue;
    const auto tail = static_cast<std::size_t>(w + s);
    const std::vector<double> last_few = present(best_scores, tail);
    const std::vector<double> last_few_sd = present(best_score_sds, tail);
    const double rel_std = last_few.empty() ? 2e-16 : 2e-16 + pstdev(last_few) / (1e-16 + mean_abs(last_few));
    // A window without any deviation has no smallest one: the call fails.
    // The smallest is found left to right, each value replaced only by a
    // smaller one: a NaN first stays.
    if (last_few_sd.empty()) raise<ValueError>(std::string(kNoDeviationInWindow));
    double min_sd = last_few_sd.front();
    for (double x : last_few_sd)
      if (x < min_sd) min_sd = x;
    const double rel_min_sd = 1e-16 + min_sd / (1e-16 + mean_abs(last_few));
    const double rel_threshold = config::config().get_double("stop_early_rel_std") * band.threshold_scale;
    const double ratio = rel_threshold * rel_min_sd / rel_std;
    scale.push_back(ratio);
    if (ratio >= 1.0 && w == n) stop_early = true;
    if (!last_few.empty()) {
      logging::loggerdebug(logger, core::pyformat("stop early parameters: %d : %g %g %g : %s",
                                                  {Value(s), Value(rel_min_sd), Value(rel_threshold),
                                                   Value(rel_std), Value(list_text(scale, "%g", false))}));
      if (w == n)
        logging::loggerinfo(
            logger, std::string("Experiment has ") + (stop_early ? "" : "not yet ") + "converged after " +
                        std::to_string(iter_num) +
                        " iteration(s). Last few scores: " + list_text(last_few, "%.5f", true));
    }
  }
  if (scale.empty()) scale.assign(2, 0.0);
  return {stop_early, scale};
}

}  // namespace vennelcore::experiment

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "vennelcore/config/load_time.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/scoring/score_stage.h"
#include "vennelcore/experiment/diagnostics/messages.h"
#include "vennelcore/experiment/diagnostics/work.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/metrics/registry.h"
#include "vennelcore/records/diagnostic_records.h"

namespace vennelcore::experiment::diagnostics {

namespace {
constexpr std::int64_t kBootstrapSeed = 1337;
}

void scores_phase(DiagnosticWork& w) {
  logging::loggerinfo(w.logger, std::string(diag_msg::kScoresStart));
  const std::vector<std::string> names =
      metrics::get_all_scorers(static_cast<double>(w.num_labels)).value_or(std::vector<std::string>{});
  const Value& mk = w.diagnostic->get("model_key");
  const std::string model_key = mk.is_string() ? mk.as_string() : core::py_str(mk);
  const auto start = std::chrono::steady_clock::now();
  const auto m = static_cast<double>(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    w.report(fmt::format(fmt::runtime(diag_msg::kScoreProgress), name),
             0.3 + (static_cast<double>(i) * 0.7) / m);
    const metrics::ScorerEntry& entry = metrics::scorer_entry(name);
    auto [score, mean, sd] =
        evolution::bootstrapped_score(entry.score_f, w.actuals, w.preds, std::nullopt, w.labels, w.tmp_dir,
                                      kBootstrapSeed, 100, 1000, 1, true);
    // A negative value has no logarithm: no score rather than the stand-in for infinity.
    if (name == "RMSLE" && score == config::large_float) score = mean = sd = std::nan("");
    records::append_model_score(*w.diagnostic, records::make_model_score(model_key, name, score, mean, sd));
  }
  w.diagnostic->set("scoring_duration",
                    Value(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()));
  logging::loggerinfo(w.logger, std::string(diag_msg::kScoresDone));
}

}  // namespace vennelcore::experiment::diagnostics

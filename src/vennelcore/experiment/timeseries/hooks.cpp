#include "vennelcore/experiment/timeseries/hooks.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/genes/time_params.h"
#include "vennelcore/transformers/time_series_base.h"

namespace vennelcore::experiment {

void install_time_series_hooks() {
  genes::set_lag_windows_provider([](const core::Value& tsp, const core::Value& pred_gap,
                                     const core::Value& pred_periods, int min_len_cutoff) {
    const auto view = tsp.is_object() ? tsp.as_object<transformers::TimeSeriesInfo>() : nullptr;
    if (!view) return std::vector<std::vector<std::int64_t>>{};
    return view->lags_agg_candidates(pred_gap.as_int(), pred_periods.as_int(), min_len_cutoff);
  });
  evolution::set_preprocessing_factory(
      [](const genes::TimeSeriesGeneInfo& tsgi) -> std::shared_ptr<transformers::FrameTransformer> {
        return tsgi.encoder();
      });
}

}  // namespace vennelcore::experiment

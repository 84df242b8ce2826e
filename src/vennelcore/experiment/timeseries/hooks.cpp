/*
 * Registers three callbacks through which lower layers reach the time-series code without calling
 * it directly. Two forward to the record they are handed; the third builds a temporary record from
 * a single column and asks it for a split. They capture nothing, so all they need arrives as
 * arguments.
 */
#include "vennelcore/experiment/timeseries/hooks.h"

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/evolution/union/batch.h"
#include "vennelcore/evolution/union/messages.h"
#include "vennelcore/experiment/dates/format_stats.h"
#include "vennelcore/experiment/timeseries/properties.h"
#include "vennelcore/genes/time_params.h"
#include "vennelcore/transformers/base/time_series_base.h"

namespace vennelcore::experiment {

void install_time_series_hooks() {
  genes::set_lag_windows_provider([](const transformers::TimeSeriesInfo& tsp, std::int64_t pred_gap,
                                     std::int64_t pred_periods, int min_len_cutoff) {
    return tsp.lags_agg_candidates(pred_gap, pred_periods, min_len_cutoff);
  });
  evolution::set_preprocessing_factory(
      [](const genes::TimeSeriesGeneInfo& tsgi) -> std::shared_ptr<transformers::FrameTransformer> {
        // Returns the encoder the record already holds, so no new one is built here.
        return tsgi.encoder();
      });
  evolution::set_time_axis_splitter([](const logging::LoggerArg& logger, const framekit::Frame& frame,
                                        const std::string& time_column, double fraction) {
    std::optional<std::string> format =
        get_date_format_and_stats(logger, frame, time_column, "training").train_date_format;
    // An empty or "N/A" format means none was detected. It is cleared so that the record receives
    // no format instead of that literal text, and the log shows "None".
    if (format->empty() || *format == "N/A") format.reset();
    logging::loggerinfo(logger, fmt::format(fmt::runtime(evolution::union_messages::kDetectedTimeFormat),
                                            format.value_or("None")));
    // The record sees the time column alone: the rows count as one series.
    const framekit::Frame copy = frame.select_one(time_column);
    const TimeSeriesProperties tsp(copy, nullptr, time_column, std::vector<std::string>{time_column}, format);
    // The fraction is handed on unchanged, and the record decides where to cut.
    return tsp.train_valid_split(copy, 0, std::nullopt, false, fraction);
  });
}

}  // namespace vennelcore::experiment

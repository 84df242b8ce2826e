#pragma once
// Texts of the lag, lead and lag-derived transformers. "{}" placeholders are
// filled with fmt, "%d" ones with pyformat.
#include <string_view>

namespace vennelcore::transformers::lag_messages {

// Construction.
inline constexpr std::string_view kNoLagSize = "At least one lag size has to be specified.";
inline constexpr std::string_view kLagSizesDropped = "Invalid lag sizes dropped: {}";
inline constexpr std::string_view kNoValidLagSize = "None of the given lag sizes is valid, must be larger than pred_gap of %d";
inline constexpr std::string_view kTgcLagged = "A TGC-feature can't be lagged.";
inline constexpr std::string_view kTimeNotInTgc = "Time column should be element of passed TGC.";
inline constexpr std::string_view kTimeNotFirst = "Time column should be first element of passed TGC.";
inline constexpr std::string_view kArgType = "{} must be a str or None, not {}";
inline constexpr std::string_view kRepeatedLagSizes = "Repeated lag sizes removed: {}";
inline constexpr std::string_view kNoLeadSize = "At least one lead size has to be specified.";
inline constexpr std::string_view kLeadSizesDropped = "Invalid lead sizes dropped: {}";
inline constexpr std::string_view kNoValidLeadSize = "None of the given lead sizes is valid, must be larger than 0";
inline constexpr std::string_view kTgcLed = "A TGC-feature can't be led.";
inline constexpr std::string_view kRepeatedLeadSizes = "Repeated lead sizes removed: {}";
inline constexpr std::string_view kNoInteraction = "At least one lag interaction has to be specified.";
inline constexpr std::string_view kInteractionsDropped = "Invalid lag interactions found. They will be ignored.";
inline constexpr std::string_view kNoValidInteraction = "None of the given lag interactions is valid.";
inline constexpr std::string_view kRepeatedInteractions = "Repeated lag interactions removed: {}";
inline constexpr std::string_view kInvalidOperator = "Invalid operator: {}.";
inline constexpr std::string_view kOperatorType = "operator must be a str, not {}";

// Fitting and transforming.
inline constexpr std::string_view kTimeNotInt = "Time column has to be of dtype int.";
inline constexpr std::string_view kTargetLagsNoY = "Target lags cannot be computed without y.";
inline constexpr std::string_view kLagNotNumeric = "Lag feature has to be numeric.";
inline constexpr std::string_view kTargetLeadsNoY = "Target leads cannot be computed without y.";
inline constexpr std::string_view kLeadNotNumeric = "Lead feature has to be numeric.";
inline constexpr std::string_view kNotFitted = "This {} instance is not fitted yet.";
inline constexpr std::string_view kTrainAfterMfr =
    "Train cannot be transformed any longer, because {} has been fitted with memory footprint reduction (mfr).";
inline constexpr std::string_view kKeyType =
    "Key column '{}' holds {} values, but the history of this transformer was fitted with {} values in it.";
inline constexpr std::string_view kKeyNotWhole =
    "Key column '{}' holds the value {}, which is not a whole number, but the history of this transformer was fitted with integer values in it.";
inline constexpr std::string_view kYLength = "The target holds {} values for {} rows.";

// Injection into the lag-based mixin.
inline constexpr std::string_view kInjectNotFitted = "LagsTransformer injection failed: Instance not fitted yet.";
inline constexpr std::string_view kInjectTgc = "LagsTransformer injection failed: TGC's are different.";
inline constexpr std::string_view kInjectFeature = "LagsTransformer injection failed: Lag-Features differ.";
inline constexpr std::string_view kInjectMfr = "LagsTransformer injection failed: Instance has been fitted with MFR.";

// The lag-derived transformers: regression lines, aggregates and moving
// averages of lags.
inline constexpr std::string_view kRegressionTwoLags = "At least two lags needed for regression.";
inline constexpr std::string_view kRegressionTwoValidLags = "At least two valid lags needed for regression.";
inline constexpr std::string_view kNoUsableLagSize = "None of the given lag sizes is valid.";
inline constexpr std::string_view kRepeatedAggregates = "Repeated aggregates removed: {}";
inline constexpr std::string_view kRepeatedOrders = "Repeated orders removed: {}";
inline constexpr std::string_view kInvalidAggregate = "Invalid aggregation function {}, must be one of: [{}].";
// No aggregate: nothing to place side by side, and no worker for a pool.
inline constexpr std::string_view kNoAggregateColumns = "No objects to concatenate";
inline constexpr std::string_view kNoAggregateWorkers = "max_workers must be greater than 0";
inline constexpr std::string_view kAlphaType = "alpha must be a number, not {}";
inline constexpr std::string_view kAlphaRange = "Parameter alpha has be in [0, 1].";
inline constexpr std::string_view kOrdersSubset = "Parameter orders has to be a subset of [0, 1, 2].";
inline constexpr std::string_view kFirstDifferenceLags = "At least two lags needed for 1st order differencing.";
inline constexpr std::string_view kSecondDifferenceLags = "At least three lags needed for 2nd order differencing.";
inline constexpr std::string_view kTargetLagRegName = "TargetLagReg{}{}{}{}{}";
inline constexpr std::string_view kLagRegName = "LagReg{}{}{}{}{}{}{}";
inline constexpr std::string_view kTargetLagRegDesc = "Regression{} for target lags [{}] grouped by {}";
inline constexpr std::string_view kLagRegDesc = "Regression{} for lags [{}] of feature {} grouped by {}";
inline constexpr std::string_view kTargetLagsAggName = "TargetLags{}{}{}{}{}";
inline constexpr std::string_view kLagsAggName = "Lags{}{}{}{}{}{}{}";
inline constexpr std::string_view kTargetLagsAggDesc = "{} of target lags [{}] grouped by {}";
inline constexpr std::string_view kLagsAggDesc = "{} of lags [{}] of feature {} grouped by {}";
inline constexpr std::string_view kTargetEwmaName = "EWMA({})({})TargetLags{}{}{}{}";
inline constexpr std::string_view kEwmaName = "EWMA({})({})Lags{}{}{}{}{}{}";
inline constexpr std::string_view kTargetEwmaDesc = "EWMA (α = {}) of {}target lags [{}] grouped by {}";
inline constexpr std::string_view kEwmaDesc = "EWMA (α = {}) of {}lags [{}] of feature {} grouped by {}";
inline constexpr std::string_view kEwmaOrderWords[] = {"", "differentiated ", "twice differentiated "};

// Names and descriptions.
inline constexpr std::string_view kTargetLagName = "TargetLag{}{}{}{}";
inline constexpr std::string_view kLagName = "Lag{}{}{}{}{}{}";
inline constexpr std::string_view kTargetLagDesc = "Lag of target for groups {} by {} time period{}";
inline constexpr std::string_view kLagDesc = "Lag of feature {} for groups {} by {} time period{} ";
inline constexpr std::string_view kTargetLeadName = "TargetLead{}{}{}{}";
inline constexpr std::string_view kLeadName = "Lead{}{}{}{}{}{}";
inline constexpr std::string_view kTargetLeadDesc = "Lead of target for groups {} by {} time period{}";
inline constexpr std::string_view kLeadDesc = "Lead of feature {} for groups {} by {} time period{} ";
inline constexpr std::string_view kTargetInteractionName = "TargetLagInteraction{}{}{}{}{}{}";
inline constexpr std::string_view kInteractionName = "LagInteraction{}{}{}{}{}{}{}{}";
inline constexpr std::string_view kTargetInteractionDesc = "Lag interaction of target for groups {}: ({}{}{})";
inline constexpr std::string_view kInteractionDesc = "Lag interaction of feature {} for groups {}: ({}{}{})";
inline constexpr std::string_view kInteractionRepr = "LagsInteraction: Lag-%d %s Lag-%d";

}  // namespace vennelcore::transformers::lag_messages

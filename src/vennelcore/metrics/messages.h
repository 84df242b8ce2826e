#pragma once
// Fixed texts of the scorers and diagnostic curves.
#include <string_view>

namespace vennelcore::metrics {

// err_messages["num_classes"]: class labels and prediction columns disagree.
inline constexpr std::string_view kNumClasses =
    "The number of classes in labels is different from that in y_pred.";
inline constexpr std::string_view kEmptyInput = "empty input";
inline constexpr std::string_view kSameSize = "all input arguments must have the same size";
// A row position past an input's rows, as NumPy reports it.
inline constexpr std::string_view kRowOutOfBounds = "index {} is out of bounds for axis 0 with size {}";
inline constexpr std::string_view kPerfectLog = "is_perfect: %s vs %s";
inline constexpr std::string_view kAtLeastTwoThresholds = "must have at least 2 thresholds given";
inline constexpr std::string_view kMaxThresholds = "max_thresholds must be >= 2, but is {}";
inline constexpr std::string_view kWrongClassCount =
    "wrong number of classes in predicted (%d), should be %d";
inline constexpr std::string_view kPredVsActual = "pred: %s vs actual: %s - %s";
inline constexpr std::string_view kAtLeastTwoBins = "must have at least 2 bins";
inline constexpr std::string_view kCmLabelCount = "%d vs %d";
inline constexpr std::string_view kCmStatsFailed =
    "Exception when trying to collect stats for confusion matrix: %s";
inline constexpr std::string_view kThresholdRow = "Threshold (max F1 score)";
inline constexpr std::string_view kArgmax = "argmax";
inline constexpr std::string_view kUnseenLabels = "y contains previously unseen labels: %s";
inline constexpr std::string_view kLabelsArgument = "unexpected keyword argument 'labels'";
// The minimum of no values, as NumPy reports it.
inline constexpr std::string_view kZeroSizeMinimum =
    "zero-size array to reduction operation minimum which has no identity";
// Class values that are not a number, as the label encoders refuse them.
inline constexpr std::string_view kInputNaN = "Input contains NaN.";
// Two flat inputs of different lengths in one element-wise step, as NumPy
// reports it (with its trailing space).
inline constexpr std::string_view kNotBroadcast =
    "operands could not be broadcast together with shapes ({},) ({},) ";
// An input of no rows after shaping (its column count filled in).
inline constexpr std::string_view kNoSamples =
    "Found array with 0 sample(s) (shape=(0, {})) while a minimum of 1 is required.";
inline constexpr std::string_view kWeightsSumZero = "Weights sum to zero, can't be normalized";
inline constexpr std::string_view kDifferentShape = "y_true and y_score have different shape";
inline constexpr std::string_view kWeightsNotFinite =
    "sample weights must be finite numbers (no NaN or infinity)";
inline constexpr std::string_view kColumnLength = "column %s holds %d values for %d rows";

}  // namespace vennelcore::metrics

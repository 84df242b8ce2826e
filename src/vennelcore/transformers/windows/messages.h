#pragma once
// The texts of the windowed time-series generators and the training-window
// builder, as the system fixes them.
#include <string_view>

namespace vennelcore::transformers::windows_msg {

inline constexpr std::string_view kNoDatetimecol = " a date time column needs to be provided ...";
inline constexpr std::string_view kNegativeGap =
    " gap between the first lag point and current time cannot be negative ";
inline constexpr std::string_view kAlphaRange =
    " alpha parameter for exponential smoothing needs to be between (0,1) ";
inline constexpr std::string_view kNoLags = " a list of lags needs to be provided... ";
inline constexpr std::string_view kEmptyLags = " lags need to contain 1 or more elements ";
inline constexpr std::string_view kLagBelowOne = " lags need to be 1 or higher ";
inline constexpr std::string_view kNoTargets = " a targets list needs to be provided ...";

// The measure messages of the three classes differ.
inline constexpr std::string_view kNoMeasures =
    " a list of measures needs to be provided... Valid measures are: 'freq', 'sum', 'mean','median','range','std','max', 'min','kurt','skew','weighted_mean','first','exp_smoothing' ";
inline constexpr std::string_view kEmptyMeasures =
    " measures need to contain 1 or more elements. Valid measures are: 'freq', 'sum', 'mean','median','range','std','max', 'min','kurt','skew','weighted_mean','first','exp_smoothing' ";
inline constexpr std::string_view kNoMeasuresV2 =
    " a list of measures needs to be provided... Valid measures are: 'freq', 'sum', 'mean','median','range','std','max', 'min','kurt','skew','weighted_mean','first','exp_smoothing ,exact ";
inline constexpr std::string_view kEmptyMeasuresV2 =
    " measures need to contain 1 or more elements. Valid measures are: 'freq', 'sum', 'mean','median','range','std','max', 'min','kurt','skew','weighted_mean','first','exp_smoothing, exact' ";
inline constexpr std::string_view kNoMeasuresBuilder =
    " a list of measures needs to be provided... Valid measures are: 'freq', 'sum', 'mean','median','range','std','max', 'min','kurt','skew','weighted_mean','first','exact','exp_smoothing','exact ";
inline constexpr std::string_view kEmptyMeasuresBuilder =
    " measures need to contain 1 or more elements. Valid measures are: 'freq', 'sum', 'mean','median','range','std','max', 'min','kurt','skew','weighted_mean','first','exact','exp_smoothing','exact ";

inline constexpr std::string_view kNotPresent =
    "%s is not present in the dataframe. Please check the spelling";
inline constexpr std::string_view kMissingTime =
    "Time column %s has a missing value in row %d: every row needs a time";
inline constexpr std::string_view kNoRows = "Cannot derive time steps from a frame without rows";
inline constexpr std::string_view kTimeKind =
    "Time column %s must hold date-times or date texts, not %s values";
inline constexpr std::string_view kSameSpan =
    " maximum date is the same as minimum, no features can be derived in this span...";
inline constexpr std::string_view kNotAcceptedMeasure = " not accepted measure";
inline constexpr std::string_view kNoHistory =
    "No history for the grouping %r: fit the generator on a frame with targets first";
inline constexpr std::string_view kPartialHistory =
    "The history of the grouping %r holds %d of its %d targets: the last fit failed part-way";
inline constexpr std::string_view kEmptyIndex =
    "column index exceeds matrix dimensions: the time index is empty (every time lies inside one %s)";
inline constexpr std::string_view kTextTarget = "Target %s holds text, not numbers: %r";
inline constexpr std::string_view kMissingNotNumber =
    "float() argument must be a real number, not 'NoneType'";
inline constexpr std::string_view kNoWindows = "No objects to concatenate";

// Log lines.
inline constexpr std::string_view kProgress = "t: %d";
inline constexpr std::string_view kFitDates = " min date is %d and max date %d ";
inline constexpr std::string_view kPossibleDates = "length of possibel dates %d";
inline constexpr std::string_view kSmallerDates = "smaller dates";
inline constexpr std::string_view kHigherDates = "higher dates";
inline constexpr std::string_view kGroupsUnique = "groups %s had %d unique values ";
inline constexpr std::string_view kNonGroup = "non-group mapping added ";
inline constexpr std::string_view kMaxDateFound = " max date found is %d  and length of possible dates %d ";
inline constexpr std::string_view kTransformDates = " In transform... min date is %d and max date %d ";
inline constexpr std::string_view kFeaturesForGroup = " features for group %s with length %d ";
inline constexpr std::string_view kShapeOfFirst = " shape of first (%d, %d)";
inline constexpr std::string_view kFeatureRow = " feature group %d/%d , row %d total 'not-found' groups %d ";
inline constexpr std::string_view kGroupAdded =
    " feature group %d (out of %d) was added, with shape %d rows and %d columns ";
inline constexpr std::string_view kFinalShape = " final shape %d rows and %d columns ";
inline constexpr std::string_view kShape = "(%d, %d)";
inline constexpr std::string_view kCreatingWindows =
    " creating windows %d out of %d with source row size %d and main/window row size %d ";
inline constexpr std::string_view kRowSizeExceeded = " row size of %d exceed at window %d ";
inline constexpr std::string_view kMaxTrainDate = " max date in train is ";
inline constexpr std::string_view kMinTestDate = " min date in test is ";

}  // namespace vennelcore::transformers::windows_msg

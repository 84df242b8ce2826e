/*
 * Holds the names, descriptions and error texts that the calendar transformers share as
 * compile-time constants. The templates follow two conventions that cannot be swapped: those with
 * %s or %r are filled by pyformat, those with {} by fmt::format, wrapped in fmt::runtime because
 * the pattern is passed as a variable. Changing the number or order of placeholders means changing
 * the callers too.
 */
#pragma once
// Fixed texts of the calendar, holiday and forecast transformers.
#include <string_view>

namespace vennelcore::transformers::calendar_msg {

// Followed directly by the first output name.
inline constexpr std::string_view kEncoderNeeded = "Fitted instance of DateTimeLabelEncoder needed to create ";
// Column first, then country: "date" and "US" give "date~is_holiday_US".
inline constexpr std::string_view kIsHolidayName = "%s~is_holiday_%s";
inline constexpr std::string_view kIsHolidayDesc = "%r is holiday in %s";
inline constexpr std::string_view kNotDatetimeLike = "Can only use .dt accessor with datetimelike values";
inline constexpr std::string_view kNeedsDatetime = "Time column has to be of dtype datetime.";
inline constexpr std::string_view kNeedsInt = "Time column has to be of dtype int.";
inline constexpr std::string_view kStgtNeedsY = "STGT cannot be computed without y.";
inline constexpr std::string_view kTargetNumeric = "Target has to be numeric.";
// {} the class name.
inline constexpr std::string_view kNotFittedYet = "This {} instance is not fitted yet.";
inline constexpr std::string_view kStgtName = "STGT({}){}{}";
inline constexpr std::string_view kStgtDesc = "Time periods since target value was greater than {} for groups {}";
// The special date as given, e.g. "Special date christmas not found."
inline constexpr std::string_view kSpecialDateNotFound = "Special date %s not found.";
// Takes the capitalised name, as in "DaysUntilChristmas", while the description below takes the
// special date exactly as given.
inline constexpr std::string_view kDaysUntilName = "DaysUntil{}";
inline constexpr std::string_view kDaysUntilDesc = "Days until next {}";
inline constexpr std::string_view kTwoDtCols = "Exactly two dt_cols have to be given.";
// The leading percent sign is plain text to fmt; percent-style formatting would read it as the
// start of a conversion.
inline constexpr std::string_view kTimeDiffName = "%TimeDiff:{}_{}";
inline constexpr std::string_view kTimeDiffDesc = "Time difference between {} and {}";
// A signed 64-bit count reaches about 9.22e18 nanoseconds, which is about 292 years.
inline constexpr std::string_view kTimeDiffRange =
    "The time difference does not fit a 64-bit count of nanoseconds (dates more than about 292 years apart).";
inline constexpr std::string_view kProphetTooShort = "Dataframe has less than 2 non-NaN rows.";
inline constexpr std::string_view kProphetYhat = "ProphetYhat";
inline constexpr std::string_view kProphetNeedsY = "ProphetTransformer cannot be fitted without y.";
// {} n_jobs, {} the number of time groups: the smaller is the worker count.
inline constexpr std::string_view kNoGroupKeys = "No group keys passed!";
// With n_jobs 0 and 3 groups the smaller number is 0, and the text reads "n_jobs is 0 and the
// frame has 3 time groups".
inline constexpr std::string_view kProphetWorkers =
    "The forecast needs at least one worker: n_jobs is {} and the frame has {} time groups.";
// Used for two error types: ProphetTransformer::make raises it as a TypeError, the check of the
// table's columns as a ValueError.
inline constexpr std::string_view kProphetHolidays =
    "holidays must be a frame with a date-time column \"ds\" and a text column \"holiday\".";
inline constexpr std::string_view kTimeColumnMissing = "%s is not present in the dataframe. Please check the spelling";
// The ARIMA regressor. {} the differencing lag.
inline constexpr std::string_view kArimaNoDifference =
    "No training row has a target {} periods earlier, so the target cannot be differenced.";
inline constexpr std::string_view kArimaNoLibrary =
    "ArimaRegressor cannot be fitted: no boosted-tree library is installed.";
inline constexpr std::string_view kArimaNotFitted = "ArimaRegressor has no trained model; call fit first.";
// {} the value count and the row count.
inline constexpr std::string_view kArimaWeightLength = "sample_weight holds {} values for {} rows.";
inline constexpr std::string_view kArimaNoRounds = "'nrounds'";
// {} the type name given.
inline constexpr std::string_view kArimaParamsType = "xgboost_params must be a dict or None, not {}";

}  // namespace vennelcore::transformers::calendar_msg

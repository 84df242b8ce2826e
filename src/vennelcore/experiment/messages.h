#pragma once
// Fixed texts of the experiment layer.
#include <string_view>

namespace vennelcore::experiment {

// Date tokens, rules and parsing.
inline constexpr std::string_view kOptionWithoutDirective = "option record has no attribute 'directive'";
inline constexpr std::string_view kTupleIndexOutOfRange = "tuple index out of range";
inline constexpr std::string_view kNoRangeAtPosition = "list index out of range";
inline constexpr std::string_view kNoMatch = "time data %r does not match format %r";
inline constexpr std::string_view kStrayPercent = "stray %% in format %r";
inline constexpr std::string_view kBadDirective = "'%s' is a bad directive in format %r";
inline constexpr std::string_view kNoDateFormat = "no date-time format fits these values";
inline constexpr std::string_view kMixedDateFormats = "values of more than one date-time format";

}  // namespace vennelcore::experiment

namespace vennelcore::experiment {

// Target transforms.
inline constexpr std::string_view kTargetNotFitted = "the target transform is not fitted";
inline constexpr std::string_view kTargetNotNumeric = "a target transform needs numeric values";
inline constexpr std::string_view kEmptyTarget =
    "zero-size array to reduction operation minimum which has no identity";
inline constexpr std::string_view kBadUnitBoxScale = "scale must be greater than 0, got %r";
inline constexpr std::string_view kInterpretabilityRequired =
    "'<=' not supported between instances of 'NoneType' and 'int'";
inline constexpr std::string_view kScalerNotFitted = "This MinMaxScaler instance is not fitted yet.";
inline constexpr std::string_view kScalerRange =
    "Minimum of desired feature range must be smaller than maximum. Got %r.";

}  // namespace vennelcore::experiment

namespace vennelcore::experiment {

// Training schema.
inline constexpr std::string_view kNotAFieldType = "%r is not a valid FieldType";
inline constexpr std::string_view kUnknownDtype = "Unknown dtype: {}";
inline constexpr std::string_view kTrainingFileNotFoundMaker =
    "Training file not found in column_schema_maker";
inline constexpr std::string_view kTrainingFileNotFoundCapture =
    "Training file not found in capture_dataframe_schema";
inline constexpr std::string_view kDatetimeFallback = "falling back to None (auto-detection)";
inline constexpr std::string_view kCaptureRetry = "Trying capture_dataframe_schema again after exception=%s";
inline constexpr std::string_view kCaptureFailed = "Failed capture_dataframe_schema again after exception=%s";
inline constexpr std::string_view kRawColumnsLength = "raw_columns and columns differ in length";
inline constexpr std::string_view kNoColumnsToCapture = "division by zero";
inline constexpr std::string_view kTimeColumnInSchema =
    "Column {} holds date-times of storage type time64, which the training schema has no field type for";

}  // namespace vennelcore::experiment

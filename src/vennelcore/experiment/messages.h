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

namespace vennelcore::experiment {

// Column type detection.
inline constexpr std::string_view kTextReadFailed = "could not read %s as text either: %s";
inline constexpr std::string_view kCouldNotReadData =
    "Couldn't read data at %s - please check runtime configuration.";
inline constexpr std::string_view kDetectingTypes = "Detecting types of columns %s for file %s";
inline constexpr std::string_view kUniquesForCategorical = "Number of uniques for categorical column %s: %d";
inline constexpr std::string_view kDetectedDatetimeFormat = "detected datetime format for col %s: %s";
inline constexpr std::string_view kTextScore =
    "String-is-text-score for categorical column %s (%d non-missing): %f (threshold is %f)";
inline constexpr std::string_view kDetectedColumnTypes =
    "Detected column types for column %r: %s (took %g secs)";
inline constexpr std::string_view kDetectorException = "Exception in _possible_type_detector_subprocess: %s";
inline constexpr std::string_view kUsingRowSample = "Using %d row sample for detect_types.";
inline constexpr std::string_view kUsingAllRows = "Using all %d rows for detect_types.";
inline constexpr std::string_view kDetectRetry = "Trying detect_types again after exception=%s";
inline constexpr std::string_view kDetectFailed = "Failed detect_types again after exception=%s";
inline constexpr std::string_view kNoColumnsToDetect = "no columns to detect the types of";

}  // namespace vennelcore::experiment

namespace vennelcore::experiment {

// Frame consistency checks.
inline constexpr std::string_view kInfInTraining =
    "Replacing inf/-inf with nan in the training data for column: %r";
inline constexpr std::string_view kInfInOther = "Replacing inf/-inf with nan in the %s data for column: %r";
inline constexpr std::string_view kOnlyInTraining = "Columns only in training data and not in %s data: %r";
inline constexpr std::string_view kColumnsMissing = "Columns are missing from the %s set: %r";
inline constexpr std::string_view kOnlyInOther = "Columns only in %s data and not in training data: %r";
inline constexpr std::string_view kInconsistentTypes = "inconsistent types: %s vs %s";
inline constexpr std::string_view kSingleColumn = "must be single column";
inline constexpr std::string_view kNotIntegerColumn = "Column isn't integer type, but %s";
inline constexpr std::string_view kNoValuesToCompare =
    "'>=' not supported between instances of 'NoneType' and 'int'";

}  // namespace vennelcore::experiment

namespace vennelcore::experiment {

// Frame file paths.
inline constexpr std::string_view kInvalidFileKey = "Invalid input: {}";

}  // namespace vennelcore::experiment

namespace vennelcore::experiment {

// Rows per target class.
inline constexpr std::string_view kWrongResponseType = "wrong type of response";
inline constexpr std::string_view kInsufficientMark = " <= insufficient! Will be removed.";
inline constexpr std::string_view kMoreLabelsNotShown = "... and %d more messages not shown.";
inline constexpr std::string_view kValidLabels = "Found %d valid unique labels in %d rows.";
inline constexpr std::string_view kInsufficientLabels =
    "%d labels in %d rows have insufficient unique rows for their label.";
inline constexpr std::string_view kNeedMoreExamples =
    "Need at least %d examples per class in column '%s', but found only %s. %s";
inline constexpr std::string_view kDeletionFailed = "deletion of %d rows didn't work, before: %d, after: %d";

}  // namespace vennelcore::experiment

namespace vennelcore::experiment {

// Speed check.
inline constexpr std::string_view kCpuSpeed = "CPU Speed: %.2f GFLOPS";
inline constexpr std::string_view kDiskSpeed = "Disk Speed: %.2f MB/s";
inline constexpr std::string_view kMemorySpeed = "Memory Speed: %.2f GB/s";
inline constexpr std::string_view kCheckSsd = "Please check whether an SSD is used.";
inline constexpr std::string_view kCheckArchitecture = "Please check system architecture.";
inline constexpr std::string_view kSlowResource =
    "Slow %s detected! (%.2f %s vs minimum recommended speed of %.2f %s) - %s";

}  // namespace vennelcore::experiment

namespace vennelcore::experiment {

// Correlation report.
inline constexpr std::string_view kTooFewNumeric =
    "Unable to compute correlation with only %d numeric features";
inline constexpr std::string_view kCorrNotFinite =
    "Correlation computation failed: got non-finite number(s), such as inf or nan.";
inline constexpr std::string_view kHighlyCorrelated =
    "Features %s and %s in %s are highly correlated with Spearman R of |%.5g| > %.5g";
inline constexpr std::string_view kCorrMatrixHeader = "The %s dataset Correlation Matrix";
inline constexpr std::string_view kNoHeatmap = "Unable to compute %s correlation heatmap";
inline constexpr std::string_view kCannotWrite = "cannot write %s";
inline constexpr std::string_view kMoreColumnsNotShown =
    "... and %d more columns of the correlation matrix not shown.";

}  // namespace vennelcore::experiment

namespace vennelcore::experiment {

// Down-sampling.
inline constexpr std::string_view kDownsampleSeed = "Using down-sample seed: %d";
inline constexpr std::string_view kLostClasses = "After down-sampling, found only {} of {} classes.";

}  // namespace vennelcore::experiment

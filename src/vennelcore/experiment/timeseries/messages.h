/*
 * Keeps the wording of the time-series checks, warnings and progress lines in one place, as
 * compile-time views of string literals. Texts with % conversions are filled by position through
 * core::pyformat, as get_time_interval_and_lags does, so a conversion can be added, removed or
 * moved only together with the values its callers pass. A few texts use {} fields instead, and
 * those without placeholders are used as they stand. Being inline, the constants can be included
 * by many sources without duplicate definitions.
 */
#pragma once
// Fixed texts of the time-ordered folds and the time-structure estimates,
// blanks included.
#include <string_view>

namespace vennelcore::experiment::ts_messages {

// Folds: settings.
inline constexpr std::string_view kGapKind = " gap needs to be a float or integer value";
inline constexpr std::string_view kGapNegative = " gap cannot be less than zero";
inline constexpr std::string_view kNoDatetimeCol = " a date time column needs to be provided ...";
// Describes a list of pairs, training size first and test size second; the other texts on periods
// keep that order.
inline constexpr std::string_view kPeriodsPairs =
    "periods needs to be 2-dimensional arrays with 2 elements each - cases for training and cases for test ";
// Either the number of splits or the periods must be given; the text covers the case where both
// are absent.
inline constexpr std::string_view kSplitsNeeded =
    "'splits' need to be provided as an integer higher to 0 unless 'periods' is provided. In this instance none is given ";
// The round brackets mean an open range: neither 0 nor 1 is acceptable as a proportion.
inline constexpr std::string_view kProportionToTest =
    "proportion of test data needs to be provided if only splits is given and needs to be between (0,1) ";
inline constexpr std::string_view kRollingFactor =
    " rolling_factor has to be specified when mode is 'rolling' and needs to be higher than 0 ";
inline constexpr std::string_view kRollingNeedsPeriods = " rolling mode can only be selected when period is provided ";
inline constexpr std::string_view kEmptyPeriods = "periods needs at least one pair of cases for training and cases for test ";

// Folds: frames and bounds.
inline constexpr std::string_view kXNotFrame = "X needs to be a pandas dataframe";
// Begins with the plain column name, as every other frame check of the
// time-series code words it.
inline constexpr std::string_view kNotPresent = "%s is not present in the dataframe. Please check the spelling";
// Takes the column name, which stands between the <<< >>> marks that set off user data. The
// function name in the text is fixed wording.
inline constexpr std::string_view kMissingDatetimes =
    "Invalid datetime format of column <<<%s>>>. During datetime parsing with pandas.to_datetime, missing values were introduced.";
// Must not go through % formatting: the bare percent sign followed by " f" would be read as a
// float conversion with a blank flag.
inline constexpr std::string_view kGapProportion =
    " gap cannot be less than zero or larger than the remaining % for train";
// A pair has to be of one kind: 100 and 20 are counts, 0.7 and 0.2 are proportions, while 100 with
// 0.2 mixes the two.
inline constexpr std::string_view kNotAligned =
    "at split %d periods are not aligned. Either both need to be higher than 1 to specified periods or both less than 1 to specify proportions";
// A pair such as 0.7 and 0.4 adds up to 1.1 and would need more data than there is; a sum of
// exactly 1 still fits the wording.
inline constexpr std::string_view kSumAboveOne = "at split %d periods sum of proportions cannot be more than 1";
// Takes the number found, the name of what is counted and the number asked for. The row-based twin
// has no name, so it takes one value fewer; the same holds for the other Unique and Rows pairs
// below.
inline constexpr std::string_view kFewerUnique =
    "%d unique %s(s) have been found in the training data, less then the selected ones of %d";
inline constexpr std::string_view kFewerRows = "%d rows have been found in the training data, less then the selected ones of %d";
// Reports the total and the part used for training; nothing remains for test, so there is no third
// count as in the warnings that follow.
inline constexpr std::string_view kNoneLeftUnique =
    "%d unique %s(s) have been found in the whole data and %d has been used for training therefore there are no cases left for test . please adjust the values in 'periods'";
inline constexpr std::string_view kNoneLeftRows =
    "%d rows have been found in the whole data and %d has been used for training therefore there are no cases left for test . please adjust the values in 'periods'";
// The order is total, name, used for training, left for test, asked for: 100, a name, 90, 10, 20
// says that 10 of the 20 wanted cases exist. The prefix marks a shortfall, not a complete lack of
// test cases.
inline constexpr std::string_view kFewLeftUnique =
    "WARNING: %d unique %s(s) have been found in the whole data and %d has been used for training therefore there are ONLY %d cases left for test , less than those specified (%d). please adjust the values in 'periods'";
inline constexpr std::string_view kFewLeftRows =
    "WARNING: %d rows have been found in the whole data and %d has been used for training therefore there are ONLY %d cases left for test , less than those specified (%d). please adjust the values in 'periods'";
// Split number, then both bounds of training and of test. The round bracket excludes the start of
// the test range, so [0 - 100] and (100 - 120] share no position although both show 100.
inline constexpr std::string_view kSplitLine = " split %d training values [%d - %d] and test values (%d - %d] ";
// This text and the next are mirror images: the rolling factor must be a count when the periods
// are counts and a proportion when they are proportions. %f prints six decimals, so 0.5 appears as
// 0.500000.
inline constexpr std::string_view kRollingCountsProportion =
    "Rolling factor of %f CANNOT be a proportion when periods are NOT proportions ";
inline constexpr std::string_view kRollingProportionsCount =
    "Rolling factor of %f needs to be a proportion when periods are also proportions ";
// With proportions the whole data is 1, so a gap of 1 would already use up everything.
inline constexpr std::string_view kRollingGap = "when using probabilities, gap cannot be more than (or equal to) 1 ";
// Takes split, rolling factor and training proportion. A factor of 0.3 with a training share of
// 0.7 reaches 1 and is already refused, because equality leaves nothing to validate on.
inline constexpr std::string_view kRollingNoRoom =
    "at split %d, Rolling factor of %f plus training proportion of %f is higher equal to 1 and does not leave room for validation ";
// The split number comes after the name here, followed by the end position of the split and the
// size of its training part.
inline constexpr std::string_view kRollingNothingLeftUnique =
    "%d unique %s(s) have been found in the training data, split %d occupies up to the first %d and training occupies %d , therefore there is nothing left for validation ";
inline constexpr std::string_view kRollingNothingLeftRows =
    "%d rows have been found in the training data, split %d occupies up to the first %d and training occupies %d , therefore there is nothing left for validation ";
// Takes the same values in the same order as kFewLeftUnique; the difference is that the remaining
// cases are counted after the gaps.
inline constexpr std::string_view kRollingFewLeftUnique =
    "WARNING: %d unique %s(s) have been found in the whole data and %d has been used for training therefore there are ONLY %d cases left for test (after gaps have been applied), less than those specified (%d). please adjust the values in 'periods'";
inline constexpr std::string_view kRollingFewLeftRows =
    "WARNING: %d rows have been found in the whole data and %d has been used for training therefore there are ONLY %d cases left for test (after gaps have been applied), less than those specified (%d). please adjust the values in 'periods'";
// The maximum comes first, the split number second. By its wording the remaining splits are
// skipped while earlier ones stay.
inline constexpr std::string_view kReachedMax =
    " WARNING: we reached maximum value of %d at split %d . The rest of the splits will be excluded";
inline constexpr std::string_view kEmptySplit =
    "Created empty time-based split - likely insufficient total time range in the data (at second granularity). You may consider lowering the 'accuracy setting' to allow more modest time splits.";
// Both places are text conversions, so the two parts have to be passed in a form that can be
// printed.
inline constexpr std::string_view kInvalidSplit = "Invalid causal time-series split created: train=%s valid=%s";
// The square brackets include both ends, so 0 and 100 are valid percentiles; the lag estimate
// itself asks for both.
inline constexpr std::string_view kPercentileRange = "Percentiles must be in the range [0, 100]";
// The first place is for the offending value, the second for the reason.
inline constexpr std::string_view kNotAPosition = "%s cannot serve as a position: %s";
inline constexpr std::string_view kEmptyRange = "low >= high";
inline constexpr std::string_view kEmptyAxis = "the time axis has no rows";

// Sampling interval and lags.
inline constexpr std::string_view kLagLine = "lag %d, value %d %s(s) ";
// Filled with the chunk label and then the chunk median in each of the eight units, in the order
// of kUnitSeconds. A change to that table needs the same change here.
inline constexpr std::string_view kChunkLine =
    " percentile %d, median sorted time difference in seconds %f, minutes %f, hours %f, days %f, weeks %f, months %f, quarters %f, years %f    ";
// Receives a unit name and its score, the summed distance of the chunk medians from one such unit;
// lower is better.
inline constexpr std::string_view kMeasureLine = " measure %s has %f absolute difference with '1' ";
// The number is the winning score from the same loop, not a length of time.
inline constexpr std::string_view kMeasureBest = " measure with mean closer to the median event is %s with mean %f";

// Window and gap estimates.
inline constexpr std::string_view kTestFrame = "test_frame needs to be a pandas dataframe";
inline constexpr std::string_view kTrainFrame = "train_frame needs to be a pandas dataframe";
// Like the other labels here that end in a colon and a blank, this has no conversion; a value has
// to be joined on behind it.
inline constexpr std::string_view kMaxTest = " max date in test is: ";
inline constexpr std::string_view kMinTest = " min date in test is: ";
inline constexpr std::string_view kTestWindow = "test window is: ";
inline constexpr std::string_view kInSeconds = " in seconds is... : ";
inline constexpr std::string_view kTestWindowZero = " Window in test data is zero ... ";
inline constexpr std::string_view kMinTrain = " min date in train is: ";
inline constexpr std::string_view kMaxTrain = " max date in train is: ";
inline constexpr std::string_view kTrainTestDiff = " difference between train and test is: ";
inline constexpr std::string_view kTrainSpan = " difference between max train and min train is: ";
// The wording tells the user about a fallback instead of an error: the test data is taken to
// follow the training data directly.
inline constexpr std::string_view kGapAsZero =
    " Window in training data smaller than the gap...Return gap as zero (assume test is directly sequential to train) ";
inline constexpr std::string_view kTrainWindow = "train window is: ";
inline constexpr std::string_view kTrainWindowZero = " Window in train data is zero ... ";
inline constexpr std::string_view kSumNotPositive = " test window AND gap sum is less equal to zero";
// Takes the training window and then the sum of test window and gap, not the two parts separately:
// a window of 10 against 12, for instance.
inline constexpr std::string_view kTrainSmaller =
    " train window of %d is smaller than test window AND gap between as their sum is %d";
// Has a counterpart in kNotHigher, which takes the same two numbers for the opposite outcome of
// the comparison.
inline constexpr std::string_view kThoughHigher = " Though train window of %d is higher than train_test_gap of %d ";
// Takes final window, gap and number of windows, as kFinalIs does; the two differ only in how they
// word the gap.
inline constexpr std::string_view kFinalRemains =
    " final window will be set to of %d, train and test gap remains %d ,number of pssible generated windows %d ";
inline constexpr std::string_view kNotHigher = " AND train window of %d is NOT higher than train_test_gap of %d ";
inline constexpr std::string_view kFinalIs =
    " final window will be set to of %d, train and test gap IS %d ,number of pssible generated windows %d ";

}  // namespace vennelcore::experiment::ts_messages

namespace vennelcore::experiment::ts_messages {

// Row influence and independence.
inline constexpr std::string_view kNoTemporal = "No temporal elements detected.";
inline constexpr std::string_view kNoSeasonal = "No seasonal elements detected.";
// A leading text, then the correlation, then its p-value. RowInfluence holds such a pair for the
// trend in corr and pval and one for the seasonality in m_corr and m_pval, which fit this text and
// the next.
inline constexpr std::string_view kTrendLine = "  %s Temporal trend correlation=%f, p-value=%f";
inline constexpr std::string_view kSeasonalLine = "  %s Seasonal elements correlation=%f, p-value=%f";
// Zero itself is refused, in line with the constructor rule of IIDDetector.
inline constexpr std::string_view kPValuePositive = "p-value must be > 0";
inline constexpr std::string_view kAutoBins = "Automatically selected number of bins: %d ";
inline constexpr std::string_view kAutoPValue = "Automatically selected p-value: %f ";
// Names only the target, whereas the next text also takes the column it is compared with, as a
// second value and in plain quotes.
inline constexpr std::string_view kCheckRowOrder =
    "Checking temporal correlation of column '<<<%s>>>' with respect to row order:";
inline constexpr std::string_view kCheckColumn =
    "Checking temporal correlation of column '<<<%s>>>' with respect to column '%s':";
// %r prints the value in its quoted form, so blanks or an empty text stay visible in the message.
inline constexpr std::string_view kNotANumber = "could not convert string to float: %r";
inline constexpr std::string_view kNoneNotANumber = "float() argument must be a string or a real number, not 'NoneType'";

}  // namespace vennelcore::experiment::ts_messages

namespace vennelcore::experiment::ts_messages {

// Time-group keys.
inline constexpr std::string_view kTimeAllMissing = "Missing values in time column are not supported.";
// The detector's own missing-column error (a lookup failure, marked name).
inline constexpr std::string_view kTimeColumnAbsent =
    "<<<%s>>> is not present in the dataframe. Please check the spelling";
// Columns to drop that the frame lacks, listed as the frame library lists them.
inline constexpr std::string_view kColumnsNotFoundInAxis = "%s not found in axis";

}  // namespace vennelcore::experiment::ts_messages

namespace vennelcore::experiment::ts_messages {

// Shift detection.
inline constexpr std::string_view kNoShift = "No significant difference detected between %s and %s data distribution.";
// The column name comes first, the name of the data set second; kShiftNotString has the data set
// fixed in its wording and takes the column alone.
inline constexpr std::string_view kShiftColumnMissing = "Column <<<%s>>> not in %s data";
inline constexpr std::string_view kShiftNotString = "Column <<<%s>>> must be of string type in test data";
inline constexpr std::string_view kShiftTitle = "_shift: %d/%d";
// Takes the column name, its number and the total, so the name has to come before the two counts,
// unlike in kShiftTitle, which has no name.
inline constexpr std::string_view kShiftChecking = "Checking column for shift: <<<%s>>> number: %d/%d";
inline constexpr std::string_view kShiftSummary = " Name: <<<%s>>> Type: %s auc: %f ";
// The last place is for an optional ending: kShiftDropping starts with a full stop and a blank so
// that it can continue this sentence, and an empty text ends it here. %.5g keeps five significant
// digits, so 0.987654 appears as 0.98765.
inline constexpr std::string_view kShiftFeature =
    "Significant difference detected between %s and %s data distribution for feature <<<%s>>> (AUC: %.5g)%s";
inline constexpr std::string_view kShiftDropping = ". Dropping this feature.";
// The variant for the data as a whole: no feature name and no ending, hence three values instead
// of five.
inline constexpr std::string_view kShiftWhole = "Significant difference detected between %s and %s data distribution (AUC: %.5g)";
inline constexpr std::string_view kShiftAucDebug = " auc: %f ";

}  // namespace vennelcore::experiment::ts_messages

namespace vennelcore::experiment::ts_messages {

inline constexpr std::string_view kNoTimestamps = "Column <<<%s>>> holds no timestamp";

}  // namespace vennelcore::experiment::ts_messages

namespace vennelcore::experiment::ts_messages {

// Time-group columns from the regularity of the time steps.
inline constexpr std::string_view kGapNoGroupNeeded =
    " no group required. standard sorting leads to typical measure difference";
// Comma-separated values without blanks: one text and four numbers. kGapGroupLine has one number
// more, so the two cannot share an argument list.
inline constexpr std::string_view kGapBaseline = "%s,%f,%f,%f,%f";
inline constexpr std::string_view kGapColumnKeyStatus = " variable %s super key status %f";
inline constexpr std::string_view kGapNoGroupPasses =
    "No group sattisfies entry criteria as all lead to higher std/mean of time differences versus no group";
inline constexpr std::string_view kGapGroupLine = "group %s,%f,%f,%f,%f,%f";
// Takes the group, the median measure, the ratio of standard deviation to mean, and the key
// status. kGapCombinationAccepted expects the same order.
inline constexpr std::string_view kGapGroupAccepted =
    " group %s with median measure %f and std/mean of %f with super_key status of %f falls into a typical measure point hence can be used for grouping";
// The plural form of kGapColumnKeyStatus, for several columns tested together; they have to be
// joined into one text.
inline constexpr std::string_view kGapCombinationKeyStatus = " variables %s super key status %f";
inline constexpr std::string_view kGapNoCombination = "No combination of groups sattisfies entry criteria";
inline constexpr std::string_view kGapCombinationAccepted =
    "%s with median measure %f and std/mean of %f, super key status %f falls into a typical measure point hence can be used to for grouping";

}  // namespace vennelcore::experiment::ts_messages

namespace vennelcore::experiment::ts_messages {

// Overfitting threat.
inline constexpr std::string_view kOverfitLow = "overfiting danger is low";
// Kept apart from kOverfitLow, since a correlation that cannot be computed says nothing about the
// danger being low.
inline constexpr std::string_view kOverfitUnknown =
    "overfiting danger could not be estimated: the cv and test differences give no correlation";
// The first of three grades, each taking the correlation as its only value. The advice grows from
// target encoding, to interactions as well, to all genes.
inline constexpr std::string_view kOverfitTargetEncoding =
    "cv variability is detected with correlation of %f . Target encoding should be deactivated";
inline constexpr std::string_view kOverfitInteractions =
    "serious cv variability is detected with correlation of %f . Target encoding and interractions should be deactivated";
inline constexpr std::string_view kOverfitAllGenes =
    "Huge cv variability is detected with correlation of %f . All genes should be deactivated. Only vanilla model with basic transformations and bagging should be built.";
inline constexpr std::string_view kOverfitBaseLine = " round %d , BASE kfold metric %f and test metric %f ";
// Round, depth, the two metrics and then the two differences, with kfold before test in both
// pairs. Swapped values would still format, as all four are plain floats.
inline constexpr std::string_view kOverfitDepthLine =
    " round %d ,max_depth %d kfold metric %f and test metric %f difference kfold %f and test %f";
inline constexpr std::string_view kOverfitTargetLength =
    "The target has %d values but the training frame has %d rows";

}  // namespace vennelcore::experiment::ts_messages

namespace vennelcore::experiment::ts_messages {

// Logistic shift detection. Column names stand between the user-data marks,
// as in every message of the shift checks.
inline constexpr std::string_view kLogitNoShift = "No imbalance detected between train and {} data distribution";
// Two text places: column first, data set second. Swapping them would go unnoticed by the
// formatter.
inline constexpr std::string_view kLogitTrainingMissing = "training column <<<%s>>> not in %s data";
inline constexpr std::string_view kLogitCategoricalMissing = "categorical column <<<%s>>> not in %s data";
// Mixed typing is the error: string in both data sets passes, and so does string in neither.
inline constexpr std::string_view kLogitNotString =
    "Categorical column <<<%s>>> must be of string type in both the training and the %s data, or in neither";
// The training side is fixed in the wording, so this takes one data set name, the feature and the
// AUC, compared with two names in kShiftFeature.
inline constexpr std::string_view kLogitFeature =
    "Significant difference detected between train and %s data distribution for feature <<<%s>>> (AUC: %.5g)";
inline constexpr std::string_view kLogitWhole =
    "Significant difference detected between train and %s data distribution (AUC: %.5g)";

}  // namespace vennelcore::experiment::ts_messages

namespace vennelcore::experiment::ts_messages {

// Time-series properties.
inline constexpr std::string_view kUnsupportedTimeFormat =
    "Selected time column has unsupported format (datetime format: %s, exception: %s). Please check that all date or datetime values use the same format string or are integer. Missing values in time column are not supported.";
inline constexpr std::string_view kInvalidTimeColumn =
    "Selected time column is invalid. Please check input. Missing values in time column are not supported.";
inline constexpr std::string_view kTooShortSeries =
    "Selected Time Group Columns yield too short sub time series. Please check input.";
inline constexpr std::string_view kNotEnoughTimestamps =
    "Not enough unique timestamps to create a train/validation split. Please check input.";
// The given period comes first, the detected one second. %g drops trailing zeros, so an hour reads
// 3600 seconds.
inline constexpr std::string_view kPeriodDiffers =
    "Given time period (%g seconds) is significantly different from the auto-detected time periodicity (%g seconds). Please check input values for time_period_in_seconds and time_groups_cols.";
// Three text places: the resolution, then the start and the end of the time span.
inline constexpr std::string_view kResolutionTooSmall =
    "Resolution of time column (%s) is too small for given timespan (%s...%s). Please check input.";
inline constexpr std::string_view kTrainTestOverlap =
    "There is an overlap in regards to time between training and test data.";
// Worded like Python's own error for comparing unlike types; it takes the type names of the left
// and then the right operand.
inline constexpr std::string_view kTimesNotComparable = "'>=' not supported between instances of '%s' and '%s'";
// Thrown as a ValueError by calc_target_lags_ranking before it touches any state, for a target
// that is neither integer nor real.
inline constexpr std::string_view kTargetNotNumeric = "Target has to be numeric.";
// The requested number comes first, the limit second, so the text reads as the violated condition.
inline constexpr std::string_view kSplitsOverMax = "n_splits=%d > max_n_splits=%d";
inline constexpr std::string_view kSplitMethod = "Parameter 'method' has to be either 'vertical' or 'horizontal'";
inline constexpr std::string_view kHorizontalNeedsFrame = "Xtr needed to determine maximal amount of horizontal splits";
inline constexpr std::string_view kConvertTrain = "Converting date into datetime for train";
inline constexpr std::string_view kConvertTest = "Converting date into datetime for test";
inline constexpr std::string_view kSingleSeries = "Single Time Series";
inline constexpr std::string_view kMultiSeries = "Multi Time Series";
inline constexpr std::string_view kTgcLine = "Time Group Columns: %s";
// The leading blank lets it be attached directly to the end of another line.
inline constexpr std::string_view kAutoDetected = " (automatically detected)";
inline constexpr std::string_view kEstimatedFrequency = "Estimated Frequency: ";
inline constexpr std::string_view kEstimatedPeriod = "Estimated Period: ";
// Uses brace fields, which % formatting would leave unfilled. The second field is fixed to two
// decimals, so 4.1667 prints as 4.17; the third follows it as the unit.
inline constexpr std::string_view kTrainPeriods = "Train Periods: {} ({:.2f} {})";
inline constexpr std::string_view kPeriodsOf = "periods of {} {}";
// Puts a value in single quotes and adds no words of its own.
inline constexpr std::string_view kUnknownUnit = "'%s'";
inline constexpr std::string_view kCalcTrainValidSplit = "Calc train valid split";
// The line break starts the statistics on a line of their own, so that a table of several lines
// keeps its alignment.
inline constexpr std::string_view kTimestampsStats = "timestamps:\n%s";
inline constexpr std::string_view kTrainEndAt = "train end at %s";
inline constexpr std::string_view kValidStartAt = "valid start at %s";
inline constexpr std::string_view kCalcSplits = "Calc %d train valid splits";
inline constexpr std::string_view kCalcSplitQuality = "Calc split quality";
inline constexpr std::string_view kCalcSplitInfo = "Calc split info";
inline constexpr std::string_view kCalcSplitCandidates = "Calc split candidates";
inline constexpr std::string_view kCalcSplitSelection = "Calc split selection";
inline constexpr std::string_view kCalcSplitSuggestion = "Calc split suggestion";
// Identifies a candidate by its gap and period, in that order; both must be whole numbers to be
// shown exactly.
inline constexpr std::string_view kSplitInfoFor = "Computing split info for gap=%d, period=%d";

}  // namespace vennelcore::experiment::ts_messages

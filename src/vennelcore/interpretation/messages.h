#pragma once
// Fixed texts of the interpretation client and driver.
#include <string_view>

namespace vennelcore::interpretation::msg {

// Quantile bins of a run.
inline constexpr std::string_view kBadQuantileBins =
    "%s holds no quantile bins (a list of [column, [[left, right], ...]] entries)";

// Backend requests.
inline constexpr std::string_view kRequestStatus = "Qiro-3 request {} {} failed with HTTP status {}: {}";
inline constexpr std::string_view kNoAnswer = "Qiro-3 backend at {} did not answer {} {}: {}";
inline constexpr std::string_view kNotJson = "Qiro-3 reply to {} {} is not JSON: {}";
inline constexpr std::string_view kMissingField = "Qiro-3 reply to {} lacks the field \"{}\"";
inline constexpr std::string_view kJobTimeout = "Qiro-3 job {} did not end within {} seconds";
inline constexpr std::string_view kJobFailed = "Job failed: ";
inline constexpr std::string_view kBackendStart = "Cannot start the interpretation backend {}: {}";
inline constexpr std::string_view kJobCancelled = "Qiro-3 Job cancelled. LUMEX Terminating.";
inline constexpr std::string_view kInterpretCancelled = "Qiro-3 Interpret job cancelled. LUMEX Terminating.";

// Import and training.
inline constexpr std::string_view kNoFileNoFrame = "File path and frame key argument missing";
inline constexpr std::string_view kNoTrainingColumns =
    "Not enough valid training columns found in dataset. There might be only a single string column and LUMEX is not available for NLP text models yet.";
inline constexpr std::string_view kTargetMean = "Target mean: {} balancing classes...";
inline constexpr std::string_view kNonCategoricalCluster = "ERROR: Cannot manually cluster on a non categorical column";

// Interpretation job tracking.
inline constexpr std::string_view kLumexPercent = "LUMEX is {:.0f}% done...";
inline constexpr std::string_view kLumexFinishing = "LUMEX is finishing up...";
inline constexpr std::string_view kCancelling = "Canceling LUMEX Job...";
inline constexpr std::string_view kStoppingJobs = "Stopping Qiro-3 jobs...";
inline constexpr std::string_view kJobStatus = "Qiro-3 job status: ";
inline constexpr std::string_view kStoppingInterpret = "Stopping Interpret job...";
inline constexpr std::string_view kInterpretStopped = "Qiro-3 Interpret job stopped...";
inline constexpr std::string_view kNotEnoughDataMarker = "Not enough data to create";
inline constexpr std::string_view kNotEnoughData = "Not enough data to create nfold CV for LUMEX";
inline constexpr std::string_view kZeroModelsMarker = "Zero models produced in k-LIME grid search!";
inline constexpr std::string_view kZeroModels = "Zero k-LIME models produced in LUMEX";

// Input checks of a run.
inline constexpr std::string_view kWeightString = "Weight column cannot be a string type for surrogate DRF model";
inline constexpr std::string_view kCheckingVariance = "Checking variance of prediction column for surrogate DRF model...";
inline constexpr std::string_view kVarianceBefore = "Variance of prediction column before sending to DRF model: {}";
inline constexpr std::string_view kConstantPrediction =
    "Cannot run LUMEX on constant prediction column. Prediction column variance is: ";
inline constexpr std::string_view kCheckingWeight = "Checking if weight + response column create constant target...";
inline constexpr std::string_view kWeightConstant =
    "Weight column and response column creates constant target. Cannot proceed with surrogate DRF model.";
inline constexpr std::string_view kStartBinning = "Starting Quantile Binning Process...";
inline constexpr std::string_view kFoundNumeric = "Found numeric columns: %s";
inline constexpr std::string_view kAttemptBins = "Attempting to create bins...";
inline constexpr std::string_view kCouldNotBinAll = "Could not quantile bin all requested variables";
inline constexpr std::string_view kAttemptVar = "Attempting to bin variable: %s";
inline constexpr std::string_view kBinnedVar = "Succesfully binned variable: %s";
inline constexpr std::string_view kBinFailedFor = "Quantile binning failed for {} with error: {}";
inline constexpr std::string_view kAlreadyBinned = "Feature: %s already binned";
inline constexpr std::string_view kAttemptRequested = "Attempting to bin requested variable: %s";
inline constexpr std::string_view kBinnedRequested = "Succesfully binned requested variable: %s";
inline constexpr std::string_view kRequestedFailed = "Quantile binning requested column: {} failed with error: {}";
inline constexpr std::string_view kBinnedCount = "Sucessfully binned %s variables";
inline constexpr std::string_view kBinnedList = "Succesfully binned variables: %s";
inline constexpr std::string_view kUpdatingTypes = "Updating column types with new binned variable types (Enum)";
inline constexpr std::string_view kCheckingResponseVariance = "Checking variance of response column for surrogate DRF model...";
inline constexpr std::string_view kResponseVarianceBefore = "Variance of response column before sending to DRF model: {}";
inline constexpr std::string_view kConstantResponse =
    "Cannot run LUMEX on constant prediction column  Prediction column variance is: ";
inline constexpr std::string_view kBinningFailed = "Quantile binning failed. Continuing without new features...";

// Predictions and Shapley values.
inline constexpr std::string_view kMakingPredictions = "Making predictions...";
inline constexpr std::string_view kCheckingText = "Checking for text transformers in VAZ model...";
inline constexpr std::string_view kTextFound = "Text transformers detected in VAZ model";
inline constexpr std::string_view kNoTextFound = "No text transformers detected in VAZ model";
inline constexpr std::string_view kTextCheckFailed = "Checking for text transformers in VAZ model failed with error: ";
inline constexpr std::string_view kFastApprox = "Using fast approximation...";
inline constexpr std::string_view kNoFastApprox = "Fast approximation is disabled...";
inline constexpr std::string_view kSavingShapley = "Saving Shapley data...";
// The contributions' progress: rows done, of all rows.
// Per problem type: the contributions are computed, or the model cannot give them.
inline constexpr std::string_view kShapleyMultinomial =
    "Calculating Shapley values for multinomial experiment (number of classes in response > 2)...";
inline constexpr std::string_view kShapleyBinomial =
    "Calculating Shapley values for binomial experiment (number of classes in response == 2)...";
inline constexpr std::string_view kShapleyRegression = "Calculating Shapley values for regression experiment...";
inline constexpr std::string_view kSkipShapleyMultinomial =
    "Skipping Shapley calculation for multinomial experiment (VAZ model most likely contains a TensorFlow or RuleFit model, which is not supported for Shapley)...";
inline constexpr std::string_view kSkipShapleyBinomial =
    "Skipping Shapley calculation for binomial experiment (VAZ model most likely contains a TensorFlow or RuleFit model, which is not supported for Shapley)...";
inline constexpr std::string_view kSkipShapleyRegression =
    "Skipping Shapley calculation for regression experiment (VAZ model most likely contains a TensorFlow or RuleFit model, which is not supported for Shapley)...";
inline constexpr std::string_view kLabelsDiffer =
    "LUMEX: the labels {} are not the classes of the fitted model, which are {}";
inline constexpr std::string_view kClassesDiffer = "LUMEX: {} classes were given, but the fitted model has {}: {}";

// Result frames.
inline constexpr std::string_view kPreparingFiles = "Preparing Framekit files for LUMEX...";
inline constexpr std::string_view kWritingFiles = "Writing out FrameKit files for LUMEX...";
inline constexpr std::string_view kSortingAggregated = "Sorting Aggregrated Frame for LUMEX...";
inline constexpr std::string_view kKlimeMissing = "The interpretation job wrote no K-LIME frame; missing result frames: {}";

// Backend identity check.
inline constexpr std::string_view kConnecting = "Attempting to connect to LUMEX...";
inline constexpr std::string_view kConnected = "Succesfully connected to LUMEX. Starting LUMEX process...";
inline constexpr std::string_view kConnectedChecked =
    "Succesfully connected to LUMEX after version check. Starting LUMEX process...";
inline constexpr std::string_view kTokenUnset = "TORVANE_SERVICE_TOKEN is not set for LUMEX!";
inline constexpr std::string_view kWrongBackend = "Incorrect backend detected for LUMEX: the backend at {} reports another cloud name";

// The backend run's settings lines.
inline constexpr std::string_view kStarting = "Starting LUMEX for experiment: %s";
inline constexpr std::string_view kResponseIs = "Response column for LUMEX is: %s";
inline constexpr std::string_view kClasses = "%s has %s classes for LUMEX";
inline constexpr std::string_view kResponseMissing = "Response is missing. LUMEX running on test data.";
inline constexpr std::string_view kIgnore = "LUMEX will ignore %s";
inline constexpr std::string_view kLoggedResponse = "LUMEX has logged the response due to high skewness (>1.0)";
inline constexpr std::string_view kClusterIs = "Cluster column for LUMEX is: %s";
inline constexpr std::string_view kWeightIs = "Weight column for LUMEX is: %s";
inline constexpr std::string_view kNfolds = "Nfolds for LUMEX is: %s";
inline constexpr std::string_view kRawFeatures = "Using raw features for LUMEX...";
inline constexpr std::string_view kQbin = "%s will be used for quantile binning in k-LIME with a quantile bin count of %s";
inline constexpr std::string_view kSampleDown = "LUMEX will sample down rows to %s";
inline constexpr std::string_view kLimeMethodBad = "lime_method parameter must be k-LIME or LIME-SUP";
inline constexpr std::string_view kLimeMethod = "LUMEX will run with LIME method: %s";
inline constexpr std::string_view kAnalyzing = "Analyzing cardinality for all columns in training dataset...";
inline constexpr std::string_view kEnumColumns = "Column indexes for enum columns: %s";
inline constexpr std::string_view kTargetIndices = "target indices: ";
inline constexpr std::string_view kPageLine = "Load LUMEX page at: http://%s:12345/static/lumex/lumex.html?interpret_key=%s";
inline constexpr std::string_view kDuration = "End LUMEX: Duration: %g s";

// The interpretation entry.
inline constexpr std::string_view kLocoNotice =
    "LUMEX will utilize LOCO for local variable importance in Surrogate Models and Shapley for the VAZ model";
inline constexpr std::string_view kNeedLogger = "Need to setup logger";
inline constexpr std::string_view kLoggerSet = "Logger is already set";
inline constexpr std::string_view kBaseTmpDir = "VAZ base tmp directory: %s";
inline constexpr std::string_view kLumexId = "LUMEX experiment id: %s";
inline constexpr std::string_view kLumexTmpDir = "LUMEX experiment tmp directory: %s";
inline constexpr std::string_view kNoFittedModelFile = "No fitted_model file found - cannot run LUMEX for this experiment.";
inline constexpr std::string_view kLogTransform = "Log transform is required on response variable (%s)";
inline constexpr std::string_view kPositiveClass =
    "Two classes %s: the predictions, reason codes and contributions of this interpretation are of the class %s";
inline constexpr std::string_view kNoPredictionColumn =
    "Cannot run LUMEX in standalone mode without choosing a prediction score column to build surrogate models";
inline constexpr std::string_view kReadingData = "Reading LUMEX training data...";
inline constexpr std::string_view kReadingFrom = "Reading in training data from %s...";
inline constexpr std::string_view kDuplicateNames =
    "LUMEX: the data's header names %s more than once: the model cannot tell which column is meant";
inline constexpr std::string_view kLoadFailed = "Tried to load training data [%s] for LUMEX but failed with:\n%s";
inline constexpr std::string_view kNoColumn = "LUMEX: the column {} ({}) is not in the training data";
inline constexpr std::string_view kTextColumn = "LUMEX: the {} column {} holds text; it must be numeric";
inline constexpr std::string_view kFewerRowsThanFolds = "LUMEX: {} rows are fewer than the {} folds asked for";

// The input checks of an interpretation (pyformat forms: %s).
inline constexpr std::string_view kSanityChecks = "Doing sanity checks for LUMEX...";
inline constexpr std::string_view kCheckingHighCardinality =
    "Checking if all columns in dataset are of type string and have high cardinality (>%s levels)...";
inline constexpr std::string_view kAllHighCardinality = "All input columns are of type string and have cardinality > max allowed(";
inline constexpr std::string_view kAllHighCardinalityEnd = ", which is currently not useful for LUMEX";
inline constexpr std::string_view kWeightStringType = "Weight column cannot be a string type";
inline constexpr std::string_view kWeightsNegative = "Weights must be >= 0";
inline constexpr std::string_view kWeightsMaxZero = "Max of weights column must be > 0";
inline constexpr std::string_view kWeightsMissing = "Weights cannot have missing values";
inline constexpr std::string_view kCheckingPrediction = "Checking prediction column type and cardinality...";
inline constexpr std::string_view kPredictionType = "Prediction column type: %s";
inline constexpr std::string_view kPredictionColumn = "Prediction Column: %s";
inline constexpr std::string_view kPredictionCardinality = "%s cardinality: %s";
inline constexpr std::string_view kIntegerPrediction = "Prediction column cannot be an integer with < 25 unique values.";
inline constexpr std::string_view kTargetNotDetected = "Target not detected, assuming this is a test dataset.";
inline constexpr std::string_view kCheckingResponseVarianceOnly = "Checking variance of response column...";
inline constexpr std::string_view kResponseVariance = "Variance of response column: %s";
inline constexpr std::string_view kConstantNumericResponse =
    "Cannot run LUMEX on constant response column. Response column variance is: ";
inline constexpr std::string_view kWeightedConstantTarget =
    "Weight column and response column creates constant target. Cannot proceed.";
inline constexpr std::string_view kCheckingCategoricalResponse = "Checking if categorical response is constant...";
inline constexpr std::string_view kConstantCategoricalResponse = "Categorical target column cannot be constant";
inline constexpr std::string_view kCheckingWeightDropped = "Checking if weight column is in dropped columns list...";
inline constexpr std::string_view kWeightDropped = "Weight column: %s is in dropped columns list: %s";
inline constexpr std::string_view kRemoveWeight = "Removing weight column from dropped column list...";
inline constexpr std::string_view kCheckingTargetDropped = "Checking if target column is in dropped columns list...";
inline constexpr std::string_view kTargetDropped = "Target column: %s is in dropped columns list: %s";
inline constexpr std::string_view kRemoveTarget = "Removing target column from dropped column list...";
inline constexpr std::string_view kCheckingTargetActual = "Checking if target column is the same as prediction score...";
inline constexpr std::string_view kTargetIsActualData =
    "Error: Target column: %s cannot be the same as prediction scorecolumn: %s";
inline constexpr std::string_view kTargetIsActual = "Error: Target column cannot be the same as prediction score column";
inline constexpr std::string_view kCheckingTypesMatch = "Checking if target and prediction column data types match...";
inline constexpr std::string_view kContinuousActual =
    "Detected a continuous variable for target actual with a non continuous prediction column. Cannot proceed";
inline constexpr std::string_view kSkewness = "Response column (%s) skewness is greater than 1.0 -> %s";
inline constexpr std::string_view kSkewNegative =
    "Cannot check if skewness > abs(1.0) since response contains negatives, which cannot be logtransformed regardless of skewness value.";
inline constexpr std::string_view kScoringPipeline = "Preparing scoring pipeline for LUMEX...";
inline constexpr std::string_view kSettingUpOndemand = "Setting up ondemand scoring environment...";
inline constexpr std::string_view kTransformingTraining = "Transforming training data...";
inline constexpr std::string_view kTransformedFeatures = "LUMEX will use transformed features...";
inline constexpr std::string_view kSurrogateFeatures = "LUMEX will use {} features to build surrogate models";
inline constexpr std::string_view kDroppingZeroImportance = "Dropping original columns with 0 importance: {}";
inline constexpr std::string_view kNoOriginalFeatures = "Fitted model does not contain a listing of original features.";
inline constexpr std::string_view kNoPipelineFile = "LUMEX: the experiment's unfitted pipeline file {} does not exist";
inline constexpr std::string_view kNotAPipeline = "LUMEX: the file {} holds no feature pipeline: {}";
inline constexpr std::string_view kSamplingForScoring = "Sampling for training and scoring...";
inline constexpr std::string_view kRowIndexTaken =
    "LUMEX: the data already hold a column qiroframe_idx, the name of the rows' positions in a sample";
inline constexpr std::string_view kWritingScoringPipeline = "Writing out LUMEX scoring pipeline...";
inline constexpr std::string_view kScoringPipelineStep = "Step 3 of 3. Writing LUMEX scoring pipeline...";
inline constexpr std::string_view kScoringPipelineBuilt = "Finished building scoring pipeline...";
inline constexpr std::string_view kScoringPipelineFailed = "Failed building scoring pipeline: {}";
inline constexpr std::string_view kChecksumMissing = "The checksum file %s does not exist";
inline constexpr std::string_view kChecksumMalformed =
    "The checksum file %s is not one line of a SHA-256 in hex, two blanks and the archive's name";
inline constexpr std::string_view kCollecting = "Collecting LUMEX logs into %s ";
inline constexpr std::string_view kCollected = "Finished collecting LUMEX logs into %s ";
inline constexpr std::string_view kCouldNotCollect = "Could not collect LUMEX logs into %s";
inline constexpr std::string_view kLogLocatedHere = "LUMEX log file is now located here: %s";
inline constexpr std::string_view kAnonLogLocatedHere = "LUMEX anonymized log file is now located here: %s";
inline constexpr std::string_view kBackendLogLocatedHere = "LUMEX Java log file is now located here: %s";
inline constexpr std::string_view kCannotArchive = "Cannot archive LUMEX logs since LUMEX logs failed to be collected into %s";
inline constexpr std::string_view kArchiving = "Archiving LUMEX logs to %s";
inline constexpr std::string_view kArchived = "Finished archiving logs to %s";
inline constexpr std::string_view kNoFileToZip = "file %s did not exist during zip";
inline constexpr std::string_view kEngineNameTaken =
    "the columns '%s' and '%s' both go by the name '%s': the engine renames the first to the second's own name";

}  // namespace vennelcore::interpretation::msg

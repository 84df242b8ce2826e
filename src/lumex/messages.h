#pragma once
// The interpretation library's fixed texts: error messages, suggestions and
// log lines. Placeholders are fmt's "{}".
#include <string_view>

namespace lumex::messages {

// Explainer base.
inline constexpr std::string_view kExplainerNameEmpty = "Explainer name cannot be empty";
inline constexpr std::string_view kExplainerTypeEmpty = "Name cannot be empty";
inline constexpr std::string_view kPredictMethodMissing = "Predict method must be specified";

// Explanations cache.
inline constexpr std::string_view kNoExplanations = "No explanations";
inline constexpr std::string_view kNoExplanationsSuggestion = "Run explanation() method first";
inline constexpr std::string_view kUnknownKind = "Unknown explanation kind '{}'";

// Features, data and bins of the ICE and PD base.
inline constexpr std::string_view kFeaturesNotList = "Features must be of list type";
inline constexpr std::string_view kFeaturesEmpty = "At least one target feature must be specified";
inline constexpr std::string_view kDuplicateFeatures = "Duplicate features detected";
inline constexpr std::string_view kTupleFeatureMissing =
    "Tuple feature '{}' is not label of any input data column";
inline constexpr std::string_view kFeatureMissing = "Feature '{}' is not label of any input data column";
inline constexpr std::string_view kBinDuplicates = "Bins cannot contain duplicate values: {}";
inline constexpr std::string_view kBinsNotList = "Bins must be of list type";
inline constexpr std::string_view kBinsEmpty = "Bins cannot be empty";
inline constexpr std::string_view kBinCount = "Bin count must correspond to target features";
inline constexpr std::string_view kNBinNotTuple = "For multidimensional feature '{}' bin must be tuple";
inline constexpr std::string_view kDataUndefined = "Data cannot be undefined";
inline constexpr std::string_view kResolutionNotInteger = "Resolution must be integer";
inline constexpr std::string_view kResolutionNegative = "Resolution must not be negative integer";
inline constexpr std::string_view kStripNoneNotList = "Parameter must be list";
inline constexpr std::string_view kMetaNotDict = "Feature metadata must be a dict of feature lists, not {}";
inline constexpr std::string_view kMetaNotList = "Feature metadata '{}' must be a list of features, not {}";
inline constexpr std::string_view kMetaUnknown = "Feature metadata '{}' names {}, which is not a column of the data";

// ICE request.
inline constexpr std::string_view kNothingToCompute =
    "Cannot compute ICE - no bins, no resolution and no out of range";
inline constexpr std::string_view kMinimaMandatory = "If bins not specified, then minima are mandatory";
inline constexpr std::string_view kMinimaNotList = "Minima must be of list type";
inline constexpr std::string_view kMinimaCount = "Minimum for every feature must be provided";
inline constexpr std::string_view kMaximaMandatory = "If bins not specified, then maxima is mandatory";
inline constexpr std::string_view kMaximaNotList = "Maxima must be of list type";
inline constexpr std::string_view kMaximaCount = "Maximum for every feature must be provided";
inline constexpr std::string_view kDataEmpty = "Data cannot be empty";
inline constexpr std::string_view kOorNotInteger = "Out of range parameter must be of integer type";
inline constexpr std::string_view kOorMinima = "Out of range requires minima for each feature ";
inline constexpr std::string_view kOorMaxima = "Out of range requires maxima for each feature ";
inline constexpr std::string_view kOorStds =
    "Out of range requires list of standard deviations for each feature";
inline constexpr std::string_view kTupleMaximaNotTuple = "Maxima for feature tuple {}must be tuple";
inline constexpr std::string_view kTupleMaximaCount = "Every feature in tuple {} must have maximum";
inline constexpr std::string_view kTupleMinimaNotTuple = "Minima for feature tuple {}must be tuple";
inline constexpr std::string_view kTupleMinimaCount = "Every feature in tuple {} must have minimum";
inline constexpr std::string_view kNBinsMissing = "Bins must be specified for N-dimensional ICE";
inline constexpr std::string_view kNBinsNotTuple = "Bins for {} must be of tuple type";
inline constexpr std::string_view kNBinCount = "Bin count must correspond to features{}";
inline constexpr std::string_view kYColumns =
    "Actual values have {} columns, fewer than the {} classes of the prediction";

// Predict method.
inline constexpr std::string_view kPredictFailedLog = "Predict method failed: {}";
inline constexpr std::string_view kPredictFailed = "Predict method failed";
inline constexpr std::string_view kPredictEmpty = "Predict method result cannot be empty";
inline constexpr std::string_view kPredictType =
    "Predict method return value data type must be Pandas Series or DataFrame, but it's: {}";
inline constexpr std::string_view kPredictClasses =
    "Predict must always return the same number of classes - expected {}, got {}";
inline constexpr std::string_view kPredictRows = "Predict method returned {} rows for {} rows of data";

// JSON persistence.
inline constexpr std::string_view kJsonMultidimensional =
    "Multidimensional ICE/PD de/serialization is not supported";
inline constexpr std::string_view kJsonMultinomial = "Multinomial ICE/PD de/serialization is not supported";
inline constexpr std::string_view kJsonNoExplanations = "No explanations - call run() function first";
inline constexpr std::string_view kJsonExists = "File with explanations already exists: {}";
inline constexpr std::string_view kJsonMissing = "File with explanations doesn't exist: {}";
inline constexpr std::string_view kJsonWriteFailed = "Cannot write the explanations file {}: {}";
inline constexpr std::string_view kJsonReadFailed = "Cannot read the explanations file {}";
inline constexpr std::string_view kJsonLevel =
    "Explanations file {}: level {} ({}) must be a JSON object, found {}";
inline constexpr std::string_view kJsonCell =
    "Explanations file {}: level 4 (rows) holds a value that is not a number: {}";

// H-statistic.
inline constexpr std::string_view kHFeaturesMissing = "Features must be specified";
inline constexpr std::string_view kHFeaturesNotList = "Feature names must be in list";
inline constexpr std::string_view kHTooFewFeatures = "Provide at least two features to calculate interaction";
inline constexpr std::string_view kHBinsNotList = "Bins must be in list";
inline constexpr std::string_view kHBinCount = "Every feature must have bin";

// Partial dependence.
inline constexpr std::string_view kPdBinCount = "Bins of feature {} must hold one list per member";

// Build information.
inline constexpr std::string_view kBuildInfoRead = "Cannot read the build information {}";
inline constexpr std::string_view kBuildInfoLine =
    "Build information {} line {}: expected name = \"text\", found: {}";
inline constexpr std::string_view kPackageDirectory =
    "Cannot find the directory of the interpretation library";

// Type checks of dynamic arguments.
inline constexpr std::string_view kArgumentType = "Argument `{}` should be {}, got {} {}";

// Model under interpretation.
inline constexpr std::string_view kNoLumex = "Argument `lumex` should be a LUMEX, got None";
inline constexpr std::string_view kPredictionsWithoutData = "When setting predictions you must also supplythe data!";
inline constexpr std::string_view kDataPredictionsType = "Data and predictions need to be of same type.";
inline constexpr std::string_view kQiroDataPredictionType = "Data/prediction need to be of same type.";
inline constexpr std::string_view kLocationWithPredictions =
    "Currently when passing location to data we do not support passing predictions. Both data and predictions should be in the same file.";
inline constexpr std::string_view kDataPredictionsSameType =
    "When passing data and predictions, both need to be of same type.";
inline constexpr std::string_view kPandasPath = "Passing path to data using PANDAS backend not supported.";
inline constexpr std::string_view kUnsupportedBackend = "Unsupported data backend.";
inline constexpr std::string_view kNoModelToPredict = "The model under interpretation holds no model to predict with";
inline constexpr std::string_view kModelNoPredict = "This model has no predict method of its own";
inline constexpr std::string_view kHeaderlessShape = "Headerless data must have one or two dimensions, not {}";
inline constexpr std::string_view kColumnEmpty = "Column name cannot be empty.";
inline constexpr std::string_view kColumnNotInData = "Column {} not part of the data set.";
inline constexpr std::string_view kResponseNotInModel = "Response column {} not in model.";
inline constexpr std::string_view kColumnIndexRange = "list index out of range";
inline constexpr std::string_view kUnsupportedDataType = "Unsupported data type.";

// Bridge to the backend.
inline constexpr std::string_view kQiroFrameAndLabels = "Can't pass QiroFrame *and* labels at the same time.";
inline constexpr std::string_view kDataLabels = "Data and labels need to be of the same type and size.";
inline constexpr std::string_view kPathNotFound = "Could not find path [{}].";
inline constexpr std::string_view kNoPort = "The Qiro-3 backend's port must be given, not None";

// Backend client.
inline constexpr std::string_view kNotConnected = "No Qiro-3 connection: call qiro_init first";
inline constexpr std::string_view kNotTrained = "The estimator stands for no trained backend model: train it first";
inline constexpr std::string_view kApiForm = "A Qiro-3 request is 'METHOD /path', not '{}'";
inline constexpr std::string_view kJobFailed = "Qiro-3 job {} ({}) failed: {}";
inline constexpr std::string_view kJobTimeout = "Qiro-3 job {} ({}) did not end within {} seconds";
inline constexpr std::string_view kNotNumber = "could not convert string to float: '{}'";

// LOCO.
inline constexpr std::string_view kReplaceVal =
    "Replace value should be either None, \"mean\" or \"median\". \"{}\" not supported.";
inline constexpr std::string_view kLocoBackend = "Backend {} currently is not supported.Please use LocoBackend.QIRO";
inline constexpr std::string_view kLocoCannotInterpret =
    "Passed model object does not contain all fieldsnecessary for Qiro LOCO interpretation!";

// Surrogates.
inline constexpr std::string_view kResponseRequired = "Response column is required.";
inline constexpr std::string_view kWeightType = "Weight column cannot be a string/obj type for surrogate model";
inline constexpr std::string_view kColumnIndex = "Column index {} exceeds the number of columns in the data set {}.";
inline constexpr std::string_view kColumnMissing = "Column {} is not present in the data set.";
inline constexpr std::string_view kConstantPrediction =
    "Cannot run LUMEX on constant prediction column.Prediction column variance is: {}";
inline constexpr std::string_view kConstantTarget =
    "Weight column and response column creates constant target.Cannot proceed with surrogate DRF model.";
inline constexpr std::string_view kKlimeExplain = "Explain for KLime is not yet supported.";
inline constexpr std::string_view kKlimeBackend = "Backend {} currently is not supported.Please use KLimeBackend.QIRO";
inline constexpr std::string_view kKlimeCannotInterpret =
    "Passed model object does not contain all fieldsnecessary for KLime interpretation!";
inline constexpr std::string_view kNotFitted = "fit() method not called. Run fit() first.";
inline constexpr std::string_view kSurrogateMissing = "No saved surrogate at {}";
inline constexpr std::string_view kSurrogateType = "{} holds a saved {}, not a {}";
inline constexpr std::string_view kModelOutside = "The saved backend model {} lies outside the work directory {}";
inline constexpr std::string_view kPredictCell = "The K-LIME prediction holds a cell that is no number: {}";

}  // namespace lumex::messages

/*
 * Collects the message texts of learnkit's splitters, transformers, models and statistics as
 * compile-time constants, with no logic of its own. Two placeholder styles stand side by side:
 * braces, and percent conversions that include the Python-style %r, which C's printf does not
 * know. A text's style therefore has to suit the formatter it is handed to, and the number and
 * order of its placeholders must agree with the arguments given there. The views point at string
 * literals, which last as long as the program, so holding on to one is fine; code that needs an
 * owning string has to build it, as the one-hot encoder does when it throws.
 */
#pragma once
// Fixed texts of the splitters. The experiment driver recognises a split that
// failed for want of rows or groups by "Cannot have number of splits", so
// those texts keep their wording.

#include <string_view>

namespace vennelcore::learnkit::messages {

// Lacks the phrase the driver looks for, so a split count that is too small to begin with is not
// taken for a shortage of rows. The 2 is part of the text; only the final n_splits is filled in.
inline constexpr std::string_view kSplitsBelowTwo =
    "k-fold cross-validation requires at least one train/test split by setting n_splits=2 or more, got n_splits={}.";
// Carries the recognised phrase. The wording refuses strictly more splits than samples: 5 splits
// of 5 samples fit, 5 splits of 4 do not. The split count comes first, then the sample count.
inline constexpr std::string_view kSplitsOverSamples =
    "Cannot have number of splits n_splits={} greater than the number of samples: n_samples={}.";
// Also carries the recognised phrase, here with the group count as the limit. Many rows in few
// groups can still meet it: 100 rows in 3 groups cannot give 5 splits.
inline constexpr std::string_view kSplitsOverGroups =
    "Cannot have number of splits n_splits={} greater than the number of groups: {}.";
// Concerns a shortage within the classes, but is worded without the recognised phrase, so a match
// on that phrase passes it by.
inline constexpr std::string_view kSplitsOverMembers =
    "n_splits={} cannot be greater than the number of members in each class.";
inline constexpr std::string_view kTargetType =
    "Supported target types are: ('binary', 'multiclass'). Got {} instead.";
// {} the input's name ("y", "groups"), then its element type.
inline constexpr std::string_view kInputNan = "Input {} contains NaN.";
// The second placeholder sits inside dtype('...'), so it takes the bare type name: float64 gives
// dtype('float64'), while a name that already has quotes would show them twice.
inline constexpr std::string_view kInputInfinity =
    "Input {} contains infinity or a value too large for dtype('{}').";
inline constexpr std::string_view kSeedWithoutShuffle =
    "Setting a random_state has no effect since shuffle is False. You should leave random_state to its default (None), or set shuffle=True.";
// Takes the requested size first and the sample count second. The wording allows two readings of a
// size, a count of rows below the sample count or a fraction strictly between 0 and 1.
inline constexpr std::string_view kTrainSize =
    "train_size={} should be either positive and smaller than the number of samples {} or a float in the (0, 1) range";
inline constexpr std::string_view kTestSize =
    "test_size={} should be either positive and smaller than the number of samples {} or a float in the (0, 1) range";
// Three values in the order samples, test size, train size; the test size comes before the train
// size here, so swapped arguments would still format and mislead the reader.
inline constexpr std::string_view kEmptyTrain =
    "With n_samples={}, test_size={} and train_size={}, the resulting train set will be empty. Adjust any of the aforementioned parameters.";
// Has no placeholder: the count of 1 is written into the sentence, so the text is true only for a
// class with exactly one member.
inline constexpr std::string_view kSingleMember =
    "The least populated class in y has only 1 member, which is too few. The minimum number of groups for any class cannot be less than 2.";
// Equality is enough by this wording: 3 training rows for 3 classes pass, 2 do not. The size goes
// first, the class count second.
inline constexpr std::string_view kTrainBelowClasses =
    "The train_size = {} should be greater or equal to the number of classes = {}";
inline constexpr std::string_view kTestBelowClasses =
    "The test_size = {} should be greater or equal to the number of classes = {}";
// The same sentence appears again below as kInconsistentSamples and, with %d for the braces, as
// kLbfgsRows. An edit to one leaves the others as they were.
inline constexpr std::string_view kLengthMismatch =
    "Found input variables with inconsistent numbers of samples: [{}, {}]";

// Standard scaling.
inline constexpr std::string_view kScalerNotFitted = "This StandardScaler instance is not fitted yet.";
// The width of the given matrix comes first and the fitted width second, an order shared by the
// other texts here that set the two widths side by side as features.
inline constexpr std::string_view kScalerWidth =
    "X has {} features, but StandardScaler is expecting {} features as input.";

// Mini-batch k-means.
inline constexpr std::string_view kKMeansClusters =
    "The 'n_clusters' parameter of MiniBatchKMeans must be an int in the range [1, inf). Got {} instead.";
// Equality is allowed: 8 rows can make 8 clusters, 7 rows cannot.
inline constexpr std::string_view kKMeansFewRows = "n_samples={} should be >= n_clusters={}.";
inline constexpr std::string_view kKMeansNotFitted = "This MiniBatchKMeans instance is not fitted yet.";
inline constexpr std::string_view kKMeansWidth =
    "X has {} features, but MiniBatchKMeans is expecting {} features as input.";

// Mean imputation.
inline constexpr std::string_view kImputerNotFitted = "This SimpleImputer instance is not fitted yet.";
// Names infinity but not NaN, unlike kOneHotNotFinite, which speaks of both. NaN is the usual mark
// of a missing value, the very thing an imputer fills in.
inline constexpr std::string_view kInfiniteInput =
    "Input X contains infinity or a value too large for dtype('float64').";
inline constexpr std::string_view kImputerWidth =
    "X has {} features, but SimpleImputer is expecting {} features as input.";

// Tf-idf vectoriser.
inline constexpr std::string_view kEmptyVocabulary =
    "empty vocabulary; perhaps the documents only contain stop words";
inline constexpr std::string_view kMaxDfBelowMinDf = "max_df corresponds to < documents than min_df";
inline constexpr std::string_view kNoTermsRemain =
    "After pruning, no terms remain. Try a lower min_df or a higher max_df.";
// The vocabulary and the idf weights are separate pieces of fitted state, so each has its own
// text, this one and the next.
inline constexpr std::string_view kVocabularyNotFitted = "TfidfVectorizer - Vocabulary wasn't fitted.";
inline constexpr std::string_view kTfidfNotFitted = "idf vector is not fitted";
// Both placeholders follow the same label, n_features, so only their order tells them apart: first
// the input's width, then the trained one.
inline constexpr std::string_view kTfidfWidth =
    "Input has n_features=%d while the model has been trained with n_features=%d";

// Differential evolution.
inline constexpr std::string_view kDeBounds =
    "bounds should be a sequence containing real valued (min, max) pairs for each value in x";

// The integer-code one-hot encoder.
inline constexpr std::string_view kOneHotNotIntegers = "X needs to contain only non-negative integers.";
inline constexpr std::string_view kOneHotNoRows =
    "Found array with 0 sample(s) (shape=(0, %d)) while a minimum of 1 is required.";
// Here the fitted width comes first and the given one second, the reverse of the \"X has ...
// features\" texts.
inline constexpr std::string_view kOneHotShape = "X has different shape than during fitting. Expected %d, got %d.";
inline constexpr std::string_view kOneHotNotFinite =
    "Input contains NaN, infinity or a value too large for dtype('float64').";
inline constexpr std::string_view kOneHotOutOfBounds = "Feature out of bounds for n_values=%d";
// Takes the column, the code and the column's range, in that order. The range is one more than the
// largest code allowed: with n_values 3 the codes 0 to 2 fit and 3 is already out.
inline constexpr std::string_view kOneHotCodeOutOfBounds =
    "Feature %d holds the code %d, at or above its n_values %d";
inline constexpr std::string_view kOneHotCountShape =
    "Shape mismatch: if n_values is an array, it has to be of shape (n_features,).";
inline constexpr std::string_view kOneHotUnknown = "unknown categorical feature present %s during transform.";
inline constexpr std::string_view kOneHotHandleUnknown = "handle_unknown should be either error or unknown got %s";
// This text is for a mask with one flag per column, and the next is for a list of column
// positions: categorical_features can be described either way.
inline constexpr std::string_view kOneHotMaskLength =
    "categorical_features has %d flags for %d columns";
inline constexpr std::string_view kOneHotPosition = "categorical_features position %d is out of bounds for %d columns";
inline constexpr std::string_view kOneHotDtype = "dtype %r is not a number type";


// The sparse linear models.
inline constexpr std::string_view kPenaltyChoice = "penalty must be 'l1' or 'l2', got '{}'";
// The trailing space belongs to the text, so a comparison with the whole message has to include
// it.
inline constexpr std::string_view kSgdSchedule = "learning rate {} is not supported. ";
// \"optimal\" is also the default schedule in SgdSettings, so the condition on alpha concerns
// callers who never chose a schedule. Zero is refused along with negative values.
inline constexpr std::string_view kSgdOptimalAlpha =
    "alpha must be > 0 since learning_rate is 'optimal'. alpha is used to compute the optimal learning rate.";
inline constexpr std::string_view kSgdEta0 = "eta0 must be > 0";
// The # stands outside the braces and is plain text, not a format flag: epoch 3 reads \"epoch
// #3\".
inline constexpr std::string_view kSgdOverflow =
    "Floating-point under-/overflow occurred at epoch #{}. Scaling input data with StandardScaler or MinMaxScaler might help.";
inline constexpr std::string_view kInconsistentSamples =
    "Found input variables with inconsistent numbers of samples: [{}, {}]";
inline constexpr std::string_view kFeatureCount = "X has {} features, but the model is expecting {} features as input";
// SparseLinearModel counts as a regression when its num_classes is 1, and it then has no class
// probabilities to give.
inline constexpr std::string_view kNoProbaForRegression = "predict_proba is not available for a regression model";
inline constexpr std::string_view kRidgeNoProba = "'Ridge' object has no attribute 'predict_proba'";
// Matches the wording of Python's own ZeroDivisionError for floats, so a comparison with that text
// depends on every character.
inline constexpr std::string_view kFloatDivisionByZero = "float division by zero";

// The k-means clean-up.
inline constexpr std::string_view kIssueWithExtraCounts = "Issue with extra_counts";
inline constexpr std::string_view kNoClustersLeft = "kmeans left with no clusters after cleanup";
inline constexpr std::string_view kCountsChanged = "Counts before/after cluster fix aren't the same.";

// The estimator protocol.
inline constexpr std::string_view kNoTransform = "%s has no transform";
// %r is Python's repr conversion, which puts quotes round a string by itself. That is why the text
// adds none, whereas kUnknownNorm has to write them round its %s.
inline constexpr std::string_view kUnknownStep = "Pipeline has no step named %r";
inline constexpr std::string_view kNoPredictProba = "%s has no predict_proba";
inline constexpr std::string_view kWantsSparse = "%s takes a sparse matrix";
inline constexpr std::string_view kWantsDocuments = "%s takes a sequence of texts";
inline constexpr std::string_view kWantsDense = "%s takes a dense matrix";
inline constexpr std::string_view kImputerStrategy = "Imputer fits the strategy 'mean' only, got strategy=%s";
inline constexpr std::string_view kImputerAxis = "Imputer fits column statistics only (axis=0)";
inline constexpr std::string_view kUnknownNorm = "'%s' is not a supported norm";
// Four values in order: parameter name, estimator name, a phrase for what is accepted, and the
// value received. The third must read on from \"must be\", as in \"must be a positive number\".
inline constexpr std::string_view kBadParamValue = "Parameter '%s' of %s must be %s, got %r";
inline constexpr std::string_view kUnknownParam =
    "Invalid parameter %r for estimator %s. Check the list of available parameters with `estimator.get_params().keys()`.";
// The general form of the not-fitted texts. Filled with LogisticRegression it gives exactly
// kLbfgsNotFitted, so the two should change together; the scaler's, k-means' and imputer's texts
// stop after the first sentence.
inline constexpr std::string_view kNotFitted =
    "This %s instance is not fitted yet. Call 'fit' with appropriate arguments before using this estimator.";

// Logistic regression, ridge and NB-SVM.
inline constexpr std::string_view kOneClass =
    "This solver needs samples of at least 2 classes in the data, but the data contains only one class: %r";
inline constexpr std::string_view kLiblinearParams = "liblinear refuses the parameters: %s";
// The library's file name is written into this text and the next one, so loading a differently
// named file means changing both.
inline constexpr std::string_view kLiblinearOpen = "Could not open liblinear.so.4: %s";
inline constexpr std::string_view kLiblinearMissing = "liblinear.so.4 has no entry point %s";
inline constexpr std::string_view kSolverChoice = "LogisticRegression supports only solver 'liblinear', got %r";
inline constexpr std::string_view kPenaltyDual = "Unsupported set of arguments: penalty='l1' is not supported with dual=True";
// Zero is refused as well as negative values. kLbfgsC repeats this text word for word.
inline constexpr std::string_view kNonPositiveC = "Penalty term must be positive; got (C=%r)";
inline constexpr std::string_view kNonPositiveAlpha = "alpha must be a positive number, got %r";

}  // namespace vennelcore::learnkit::messages

namespace vennelcore::learnkit::messages {

// The isolation forest.
inline constexpr std::string_view kForestNoRows = "IsolationForest needs at least one row and one column, got %d x %d";
// Both counts are named before the values, so the tree count goes first and the sample count
// second.
inline constexpr std::string_view kForestParams =
    "IsolationForest needs n_estimators > 0 and max_samples > 0, got %d and %d";
inline constexpr std::string_view kForestNotFitted = "This IsolationForest instance is not fitted yet.";
inline constexpr std::string_view kForestShape = "X has %d features, but IsolationForest is expecting %d features as input.";

// The sparse truncated SVD.
inline constexpr std::string_view kSvdNoConvergence =
    "TruncatedSVD: the eigen-solver did not converge on the sparse matrix";
inline constexpr std::string_view kSvdStoredShape = "TruncatedSVD: the stored components do not fit their shape";

// Extra trees and Boruta.
inline constexpr std::string_view kExtraTreesEmpty = "extra trees need at least one row and one column";
inline constexpr std::string_view kExtraTreesShape = "extra trees: X must hold rows times columns values and y one per row";
inline constexpr std::string_view kExtraTreesEstimators = "extra trees need n_estimators of at least 1";
inline constexpr std::string_view kExtraTreesClass = "extra trees: a class code is not an integer between 0 and the class count";
inline constexpr std::string_view kBorutaNoColumns = "Boruta needs at least one column to select from";

// Statistics of series.
inline constexpr std::string_view kPearsonLengths = "x and y must have the same length.";
// A single pair has no spread: its deviations from the mean are zero, and the correlation would be
// zero divided by zero.
inline constexpr std::string_view kPearsonTooShort = "x and y must have length at least 2.";
inline constexpr std::string_view kSerialCorrLengths = "the regressors must have as many rows as the series";
inline constexpr std::string_view kSerialCorrNoLags = "too few observations for a serial-correlation test: no lag to test";
inline constexpr std::string_view kSerialCorrTooShort =
    "too few observations for a serial-correlation test: no degree of freedom left";

}  // namespace vennelcore::learnkit::messages

namespace vennelcore::learnkit::messages {

// The L-BFGS logistic regression.
inline constexpr std::string_view kLbfgsRows = "Found input variables with inconsistent numbers of samples: [%d, %d]";
// A separate constant with the same text as kNonPositiveC; editing one does not change the other.
inline constexpr std::string_view kLbfgsC = "Penalty term must be positive; got (C=%r)";
inline constexpr std::string_view kLbfgsMaxIter = "Maximum number of iteration must be positive; got (max_iter=%r)";
inline constexpr std::string_view kLbfgsNotFitted =
    "This LogisticRegression instance is not fitted yet. Call 'fit' with appropriate arguments before using this estimator.";
inline constexpr std::string_view kLbfgsFeatures =
    "X has %d features, but LogisticRegression is expecting %d features as input.";

}  // namespace vennelcore::learnkit::messages

namespace vennelcore::learnkit::messages {

// The bounded L-BFGS minimiser.
inline constexpr std::string_view kBoundsSize = "bounds must give one lower bound per variable";

}  // namespace vennelcore::learnkit::messages

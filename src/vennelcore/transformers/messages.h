/*
 * Holds the text constants of the transformers as compile-time views over string literals: errors,
 * log lines, column descriptions and a few name templates. Being inline constexpr, each is one
 * object shared by all including units, allocates nothing and stays valid for the whole run. A
 * text is either complete, a fragment to be joined to others, or a template with percent
 * conversions or empty braces; no text mixes the two styles. Nothing here formats or checks
 * arguments, so the style, number and order of the placeholders form a contract with the code that
 * fills them. The same namespace is reopened for later sections, so a name must be unique across
 * the whole header.
 */
#pragma once
// Fixed texts of the transformer base, the pipeline wrapper and the column
// transformers.
#include <string_view>

namespace vennelcore::transformers {

// Transformers without a history of past targets.
inline constexpr std::string_view kKeepsNoHistory = "{} keeps no history";

// Feature descriptions.
inline constexpr std::string_view kInternalOpen = " [internal:";
// Pairs with kInternalOpen, whose leading space sets the tag apart from the text before it: around
// "x" the two give " [internal:x]".
inline constexpr std::string_view kInternalClose = "]";
// The leading space belongs to the text, so it can be appended directly: "Age" becomes "Age
// (original)".
inline constexpr std::string_view kOriginalSuffix = " (original)";
// Ends in a space and has no placeholder, because the feature names enter through the %s that
// opens kFreqDescShare and kFreqDescCount. Joined with the count form for "dept" it reads
// "Encoding of categorical levels of feature(s) dept to their counts".
inline constexpr std::string_view kFreqDescHead = "Encoding of categorical levels of feature(s) ";
inline constexpr std::string_view kFreqDescShare =
    "%s to value between 0 and 1 based on their relative frequency";
// The counterpart of kFreqDescShare. A level seen in 3 of 12 rows is 0.25 as a relative frequency
// but 3 as a count, so the choice of text must follow the encoding used.
inline constexpr std::string_view kFreqDescCount = "%s to their counts";
// Truncation toward zero differs from rounding down for negatives: -1.26 multiplied by 10 is
// -12.6, which truncates to -12 and not to -13. The description holds only while the computation
// keeps that rule.
inline constexpr std::string_view kNumRoundDesc = "%s multiplied by %s and truncated toward zero";

// Pipeline wrapper.
inline constexpr std::string_view kLabelEncoderClasses = "label encoder must know all classes";
// The digit is fixed text and not an argument, so the number tells the three row and column pairs
// apart. Rows and columns have separate texts, so a message also shows which dimension was empty.
inline constexpr std::string_view kNoRows1 = "No rows during fit_transform 1";
inline constexpr std::string_view kNoColumns1 = "No columns during fit_transform 1";
inline constexpr std::string_view kNoRows2 = "No rows during fit_transform 2";
inline constexpr std::string_view kNoColumns2 = "No columns during fit_transform 2";
inline constexpr std::string_view kNoRows3 = "No rows during fit_transform 3";
inline constexpr std::string_view kNoColumns3 = "No columns during fit_transform 3";
inline constexpr std::string_view kNoFeatures = "fit_transform created no features";
// Takes the row count before and then the count after, as in "dropped rows 100 -> 98". Both are
// integers, so swapping them would go unnoticed by the compiler.
inline constexpr std::string_view kDroppedRows = "fit_transform dropped rows %d -> %d";
inline constexpr std::string_view kStartWrapperFit = "start fit_transform in PipelineWrapper";
// %g needs a floating-point number of seconds and prints up to six significant digits without
// trailing zeros, so 0.250 appears as 0.25. The other duration texts use the same conversion.
inline constexpr std::string_view kEndWrapperFit = "end fit_transform in PipelineWrapper: Duration: %g s";
// The target's length comes first and the feature rows second: "target holds 98 values for 100
// feature rows".
inline constexpr std::string_view kTargetLength = "target holds %d values for %d feature rows";

// Feature union.
inline constexpr std::string_view kNoTransformers = "No transformers to fit";

// Label encoder.
inline constexpr std::string_view kUnseenLabels = "y contains previously unseen labels: %s";
// The class name is part of the literal, so this text suits the LabelEncoder alone. Texts such as
// kNotFittedYet take the name as an argument instead.
inline constexpr std::string_view kNotFitted =
    "This LabelEncoder instance is not fitted yet. Call 'fit' with appropriate arguments before using this estimator.";

// Helper transformers.
inline constexpr std::string_view kMinDims = "ExpandTransformer: min_dims values should be > 0, got {}";
// The shape is a %s because its number of dimensions is not fixed: the caller supplies the
// finished text, for example "(3,)" for a one-dimensional array.
inline constexpr std::string_view kNotTwoDimensional =
    "ExpandTransformer needs a matrix of rows by columns, got shape %s";

// Column transformers.
inline constexpr std::string_view kUnsupported = "unsupported";
inline constexpr std::string_view kStartTervikFit = "start TervikTransform fit()";
inline constexpr std::string_view kEndTervikFit = "end TervikTransform fit(): Duration: %g s";
inline constexpr std::string_view kStartTervikTransform = "start TervikTransform transform()";
inline constexpr std::string_view kEndTervikTransform = "end TervikTransform transform(): Duration: %g s";
// The square brackets mean that both ends are allowed, so 0 and 100 pass and 100.5 does not. The
// scale is percent: a median is 50, not 0.5.
inline constexpr std::string_view kPercentileRange = "Percentiles must be in the range [0, 100]";
// Python raises this error when a NaN is turned into an integer. A C++ cast of a NaN is undefined
// behaviour and reports nothing, so the value has to be tested before the conversion.
inline constexpr std::string_view kNanToInteger = "cannot convert float NaN to integer";
// Edges may run in either direction: 0, 1, 2 and 2, 1, 0 are both accepted, while 0, 2, 1 is not.
inline constexpr std::string_view kBinsNotMonotonic = "bins must be monotonically increasing or decreasing";
inline constexpr std::string_view kNotNumeric = "column %s is not numeric (%s)";
inline constexpr std::string_view kStrLenDesc = "String length";
inline constexpr std::string_view kUpperRatioDesc = "Ratio of Uppercase characters";
inline constexpr std::string_view kSpecialCntDesc = "Count of special characters";
inline constexpr std::string_view kSpaceCntDesc = "Count of spaces";
inline constexpr std::string_view kStartStrFeatureTransform = "start StrFeatureTransformer transform()";
inline constexpr std::string_view kEndStrFeatureTransform =
    "end StrFeatureTransformer transform(): Duration: %g s";
inline constexpr std::string_view kNoMeasureName = "'str' object has no attribute '__name__'";
// The quotes around %s are in the literal, so the argument is the bare type name: "float" gives
// "'float' object has no attribute 'lower'".
inline constexpr std::string_view kNoLower = "'%s' object has no attribute 'lower'";
// Has the same characters as kNoneNotIterable but is a separate constant, so rewording one leaves
// the other as it was.
inline constexpr std::string_view kTextMetaNotFitted = "'NoneType' object is not iterable";
inline constexpr std::string_view kTokenizerNoEntry = "tokenizer: %s has no entry for text feature %d";
inline constexpr std::string_view kTokenizerNotText = "tokenizer: column %s holds a value that is not text at row %d";
inline constexpr std::string_view kEmbeddingsOutside =
    "pretrained embeddings file %s is not inside the data directory";
inline constexpr std::string_view kEmbeddingsMissing = "pretrained embeddings file %s does not exist";
// Separate from kEmbeddingsMissing because a path can exist and still not be a regular file, a
// directory for instance.
inline constexpr std::string_view kEmbeddingsNotFile = "pretrained embeddings file %s is not a regular file";
inline constexpr std::string_view kEmbeddingsUnreadable = "pretrained embeddings file %s cannot be read";
inline constexpr std::string_view kEmbeddingsBadLine = "pretrained embeddings file %s, line %d: %s";
inline constexpr std::string_view kEmbeddingsNotUtf8 = "not UTF-8 text";
inline constexpr std::string_view kEmbeddingsNotNumber = "could not convert string to float: '%s'";
// The arguments are the file, the token, its length and the length expected, as in "the vector of
// 'cat' has 299 components where the first has 300". %r is Python's quoted form and not a C printf
// conversion, so this and every other text with %r needs a formatter that knows it.
inline constexpr std::string_view kEmbeddingsRagged =
    "pretrained embeddings file %s: the vector of %r has %d components where the first has %d";
inline constexpr std::string_view kEmbeddingsEmpty = "pretrained embeddings file %s holds no vector";
inline constexpr std::string_view kStartTextFit = "start TextTransformer fit()";
inline constexpr std::string_view kEndTextFit = "end TextTransformer fit(): Duration: %g s";
inline constexpr std::string_view kStartTextTransform = "start TextTransformer transform()";
inline constexpr std::string_view kEndTextTransform = "end TextTransformer transform(): Duration: %g s";
inline constexpr std::string_view kNoGpuSvd = "no GPU truncated SVD solver in this build";
// Python raises this for a zero divisor. In C++ an integer division or remainder by zero is
// undefined, so the divisor must be tested before the operation.
inline constexpr std::string_view kIntegerModuloByZero = "integer division or modulo by zero";
inline constexpr std::string_view kNoObjectsToConcatenate = "No objects to concatenate";
// A name template and not a message: "abc" gives "text_transformer_abc". Changing it changes a
// path component, not just wording.
inline constexpr std::string_view kTextSubPipeDir = "text_transformer_%s";
inline constexpr std::string_view kNoTextNetworkLibrary = "the text network library is not loaded";
inline constexpr std::string_view kTextNetLoadFailed = "the text network library could not be loaded: %s";
inline constexpr std::string_view kTextNetDisabled =
    "Text-network transformers disabled for this process: the network library could not be loaded: %s";
inline constexpr std::string_view kTextModuleBegin = "BEGIN: import tf: texttransforms";
inline constexpr std::string_view kTextModuleEnd = "END: import tf: texttransforms";
inline constexpr std::string_view kTextNetNoEntry = "the network library has no entry point %s";
inline constexpr std::string_view kTextNetNoClassCount = "the number of classes is known only after fit";
// The parentheses after the first %s are literal, so the argument is the bare callable name,
// followed by the keyword given twice.
inline constexpr std::string_view kTextNetKeywordTwice = "%s() got multiple values for keyword argument '%s'";
inline constexpr std::string_view kTextNetNoTarget = "the text-network transformers need a target";
inline constexpr std::string_view kTextNetNoModel = "'%s' object has no attribute 'model'";
// The arguments are the class number, the model and the text column. kTextNetOutcomeDesc has no
// class number and so takes only the last two.
inline constexpr std::string_view kTextNetClassDesc =
    "Predicted probabilities of class #%d based on %s model on text column %s";
inline constexpr std::string_view kTextNetOutcomeDesc = "Predicted outcome based on %s model on text column %s";
// The limit of 3 is written into the text, so it must change together with the check it describes.
// A response with 2 distinct values falls below it; the last %s shows what was found.
inline constexpr std::string_view kTextNetMulticlass =
    "%s Transformer for multiclass: response must have >= 3 uniques, but is %s";
inline constexpr std::string_view kTextNetWrongRows =
    "%s Transformer (%s) generated the wrong number of predictions: %s %s";
inline constexpr std::string_view kTextNetFoldLine = "Fitting fold model %d of %d";
inline constexpr std::string_view kTextNetFullLine = "Fitting model on full data for %d epochs";
inline constexpr std::string_view kNoBlocks = "need at least one array to concatenate";
// The smart text transformer.
inline constexpr std::string_view kSmartSvdComponents = "svd_componets cannot be less than 1";
// The limit is inclusive: 1 is the smallest value the text allows and 0 is refused. The window and
// mincount texts follow the same rule.
inline constexpr std::string_view kSmartW2vSize = "word2vec_size cannot be less than 1";
inline constexpr std::string_view kSmartW2vWindow = "word2vec_window cannot be less than 1";
inline constexpr std::string_view kSmartW2vMincount = "word2vec_mincount cannot be less than 1";
inline constexpr std::string_view kSmartPretrainedMissing = "pretrained word2vec file does not exist in %s";
inline constexpr std::string_view kSmartTooFewRows = "The size of the matric cannot be less than 2";
inline constexpr std::string_view kSmartNoColumn = "matrix needs to have at least one column";
inline constexpr std::string_view kSmartNoCols = "the provided cols need to have 1 or more values";
inline constexpr std::string_view kSmartNotFitted = "A fit() method needs to be executed first";
// Axis 1 is the column axis and indexes count from zero, so with size 3 the last column is 2 and
// index 3 is already out of bounds.
inline constexpr std::string_view kSmartColumnIndex = "index %d is out of bounds for axis 1 with size %d";
// The brackets and the comma are literal, because a one-dimensional shape is written "(5,)". Only
// plain lengths are passed, the source first and the destination second.
inline constexpr std::string_view kSmartColumnShape = "could not broadcast input array from shape (%d,) into shape (%d,)";
// Takes the components, the rows and the terms in that order. A matrix has no more singular values
// than its smaller dimension, so one of 40 x 300 has at most 40 however many terms there are.
inline constexpr std::string_view kSmartSvdShort =
    "truncated SVD of %d components needs more rows and terms than %d x %d";
inline constexpr std::string_view kStemmerLanguage = "The language '%s' is not supported.";
// %r brings its own quotes, while kStemmerLanguage writes them around a %s. Exchanging the
// conversions without adapting the quotes would double them or lose them.
inline constexpr std::string_view kStopWordsLanguage = "No stop-word list for the language %r";
inline constexpr std::string_view kSpellDictionary = "spelling dictionary %s cannot be loaded";
inline constexpr std::string_view kWord2vecMissing = "word2vec file %s does not seem to exist!";
// The expected size comes first and the size found second: "was expecting word2vec size of 300 but
// got 100".
inline constexpr std::string_view kWord2vecSize = "was expecting word2vec size of %d but got %d";
inline constexpr std::string_view kWord2vecOutside = "word2vec file %s is not inside the data directory";
inline constexpr std::string_view kWord2vecUnreadable = "word2vec file %s cannot be read";
inline constexpr std::string_view kWord2vecBadLine = "word2vec file %s, line %d: %s";

// The neural-network feature transformer.
inline constexpr std::string_view kNNFeatActivation = "activation should be 'BatchNorm_ELU'";
// Takes the parameter name and then its value. %r keeps the difference visible between a lone text
// 'a', which is not a list, and the accepted form ['a'].
inline constexpr std::string_view kNNFeatNotTexts = "NeuralNetFeaturesTransformer: %s=%r is not accepted: a list of column names is";
inline constexpr std::string_view kNNFeatNotNumbers =
    "NeuralNetFeaturesTransformer: layers=%r is not accepted: a list of floating-point multipliers is";
inline constexpr std::string_view kNNFeatNoColumns = "NeuralNetFeaturesTransformer: no numeric or categorical column";
inline constexpr std::string_view kNNFeatNoTarget = "NeuralNetFeaturesTransformer: fit needs a target";
// The share held out is stated in words, so the text must follow the split. One fifth of 4 rows is
// less than a whole row, which shows how a small frame leaves nothing to validate on.
inline constexpr std::string_view kNNFeatFewRows =
    "NeuralNetFeaturesTransformer: %d rows are too few to hold out a validation fifth";
inline constexpr std::string_view kNNFeatNotFitted = "'NeuralNetFeaturesTransformer' object has no attribute 'feature_extractor'";
inline constexpr std::string_view kNNFeatNoLibrary = "the neural feature network library is not loaded";
inline constexpr std::string_view kNNFeatDesc = "Encoded columns %s into %s-dimensional space by neural net. ";
inline constexpr std::string_view kNNFeatDescColumn = " Column %d.";

// Target encoding.
inline constexpr std::string_view kMaxKPositive = "max_k should be more than zero, passed value: ";
inline constexpr std::string_view kMustNotBeCalled = "must not be called";
inline constexpr std::string_view kUseEncoderDT = "use CVTargetEncodeDT instead";
inline constexpr std::string_view kNoPrior = "'CVTargetEncodeF' object has no attribute 'bias'";
inline constexpr std::string_view kNoTarget = "CVTargetEncodeDT.fit_transform needs a target";
inline constexpr std::string_view kNotFittedEncoder = "CVTargetEncodeDT is not fitted";
// Out-of-fold means that a row's value is computed from the other folds, so its own target does
// not leak into its feature.
inline constexpr std::string_view kTargetEncodeDescHead = "Out-of-fold mean of the response";
inline constexpr std::string_view kTargetEncodeResponse = "response";
inline constexpr std::string_view kTargetEncodeClassResponse = "response (class %d)";
// Begins with a space so that it can follow a phrase directly. For "store" and 5 it adds " grouped
// by: store using 5 folds".
inline constexpr std::string_view kTargetEncodeDescTail = " grouped by: %s using %d folds";
// Starts with a full stop because it continues a finished description. The "-D" is literal, so a
// dimension of 2 reads "2-D space".
inline constexpr std::string_view kTargetEncodeLatentDesc =
    ". Dim reduction into %d-D space applied, latent feature %d.";
// The words in brackets separate this case from the one where columns were created and then all
// dropped.
inline constexpr std::string_view kNoColumnsCreated =
    "no columns created by CVTargetEncodeDT.fit_transform() (before dropping).";
// Unlike kDroppedRows, this wording covers a change in either direction. Encoded values line up
// with the input rows only while the count stays equal.
inline constexpr std::string_view kRowsChanged =
    "number of rows changed during CVTargetEncodeDT.fit_transform() %d -> %d";
// Equally populated refers to rows and not to width: 100 distinct values in 4 such bins give about
// 25 rows to each, however unevenly the values are spread.
inline constexpr std::string_view kBucketedDesc =
    " (numeric columns are bucketed into %d equally populated bins)";

// Cluster ids and their target encoding.
inline constexpr std::string_view kClusterIdDesc =
    "Centroid assignment after segmenting columns %s into %d clusters";
inline constexpr std::string_view kClusterFitNoColumns =
    "No columns left in fit for ClusterIdTransformer: %s %s";
inline constexpr std::string_view kClusterTransformNoColumns =
    "No columns left in transformer ClusterIdTransformer: %s %s";
inline constexpr std::string_view kClusterNotFitted = "ClusterIdTransformer is not fitted";
// The number found precedes the number requested: "Only found 7 actual centroids (instead of 10)."
// Data with only 7 distinct points cannot fill 10 different clusters.
inline constexpr std::string_view kFewerCentroids = "Only found %d actual centroids (instead of %d).";
inline constexpr std::string_view kUsingCpuKMeans = "Using CPU KMeans";
inline constexpr std::string_view kClusterTENoFeatures =
    "No features left in X_self provided to clusterID fit_transform: X: %s num_cols: %s";
inline constexpr std::string_view kClusteredDesc = " (Clustered into %d clusters)";
inline constexpr std::string_view kClusterCounts =
    "clust_num must be a cluster count or a list of counts, got %s";

// Text-cluster target encoding.
inline constexpr std::string_view kTextClusterNames = "TxtClustDist%d:%s.%d";
inline constexpr std::string_view kTextClusterVerbose =
    "Distance to cluster #%d of tf-idf-based word embedding into %d components of total %d clusters of column '%s'";
// Lacks the component count of kTextClusterVerbose, so it takes three arguments instead of four.
// With the wrong list, the total of clusters would land in the place of the components.
inline constexpr std::string_view kTextClusterVerboseAll =
    "Distance to cluster #%d of tf-idf-based word embedding of total %d clusters of column '%s'";
inline constexpr std::string_view kTextClusterNotFitted = "TextClustTETransformer is not fitted";
inline constexpr std::string_view kWriteToVexoNotImplemented = "Method write_to_vexo() is not implemented for %s";
// The target-ordered label encoder words its refusal with a dot before the method name.
inline constexpr std::string_view kSortedLEWriteToVexo = "Method .write_to_vexo() is not implemented for SortedLETransformer";
inline constexpr std::string_view kTextClustDistNotFitted = "%s is not fitted";
// %r shows the single label with its type, so the text '1' and the number 1 look different. With
// one class there is nothing for a classifier to separate.
inline constexpr std::string_view kTextLinOneClass =
    "TextLinModelTransformer needs a classification target of at least 2 classes, but the target y holds one: %r";
inline constexpr std::string_view kTextLinNotFitted = "%s is not fitted";
// The prefix differs from that of kTextSubPipeDir, so the same identifier yields two different
// directory names.
inline constexpr std::string_view kTextLinSubPipeDir = "text_lin_model_transformer_%s";
// The canonical form has 36 characters: hexadecimal groups of 8, 4, 4, 4 and 12 joined by hyphens.
// The same 32 digits without hyphens are not canonical.
inline constexpr std::string_view kTextLinBadUuid = "The pipeline identifier %r is not a UUID in its canonical form";
inline constexpr std::string_view kTextLinClassDesc =
    "Predicted probabilities of class #%d based on linear model on Tfidf features from text column %s";
inline constexpr std::string_view kTextLinRegressionDesc =
    "Predicted outcome based on linear model on Tfidf features from text column %s";

// Binning of numeric columns.
inline constexpr std::string_view kPoolSize = "Number of processes must be at least 1";
inline constexpr std::string_view kBinColumnNotNumeric = "column %s is not numeric (%s): it cannot be binned";
inline constexpr std::string_view kMonoBinsBelowTwo = "The number of bins cannot be less than 2";
// Equality is allowed: 5 bins need at least 5 values, and 4 values are refused.
inline constexpr std::string_view kMonoRowsBelowBins =
    "The size of the variable cannot be less than the number of bins";
inline constexpr std::string_view kMonoNoColumn = "matrix needs to have at least one column";
inline constexpr std::string_view kMonoEmptyCols = "the provided cols need to have 1 or more values";
inline constexpr std::string_view kMonoNotFitted = "fit() method needs ro be run first";
// The number of values comes first and the index length second, as in "Length of values (98) does
// not match length of index (100)".
inline constexpr std::string_view kMonoTargetLength =
    "Length of values (%d) does not match length of index (%d)";
// The first element of an empty array (an empty column, an empty name list).
inline constexpr std::string_view kFirstOfEmpty = "index 0 is out of bounds for axis 0 with size 0";
// A label prefix that already includes the underscore, so adding 3 gives "bin_3". As plain text
// "bin_10" sorts before "bin_2", so the order of such labels is not the order of the bins.
inline constexpr std::string_view kBinLabelPrefix = "bin_";

// Categorical encoders.
inline constexpr std::string_view kVazNaN = "___VAZ_NaN___";
inline constexpr std::string_view kSortOrderLexical = "sort_order must be \"lexical\"";
inline constexpr std::string_view kUnexpectedSortOrder = "Unexpected sort_order value: {}";
// The braces are filled by position: columns, number of bins, a note on the order, and the bin. A
// filled kSortingOrder fits the third, giving "binned into 10 bins (sorting order - lexical). Bin
// # 3".
inline constexpr std::string_view kOheDesc =
    "One-hot encoding for column(s) {} binned into {} bins ({}). Bin # {}";
inline constexpr std::string_view kSortingOrder = "sorting order - {}";
inline constexpr std::string_view kOheNoRows = "OHETransformer cannot be fitted on a frame without rows";
// The order comes from the target and not from the names: with mean responses a = 0.2, b = 0.7 and
// c = 0.5, level c stands between a and b.
inline constexpr std::string_view kSortedLEDesc = "Sorted (by mean response) label encoding for column(s) {}";
inline constexpr std::string_view kEncoderNeedsTarget = "%s.fit needs a target";
inline constexpr std::string_view kEncoderTargetLength = "%s.fit: the target holds %d values for %d rows";
// Takes the class name, the number of dimensions and the number of columns. The rule in brackets
// depends on multi_class: with it, a target of 3 columns is refused; without it, two dimensions
// are still accepted.
inline constexpr std::string_view kEncoderTargetShape =
    "%s.fit: a target array of %d dimensions with %d columns (one column of class labels with multi_class, at most two dimensions otherwise)";
inline constexpr std::string_view kLexiDesc = "Label encoded column {}";

// Construction by parameter name.
inline constexpr std::string_view kUnexpectedKeyword =
    "%s.__init__() got an unexpected keyword argument '%s'";
// The count 1 and the singular noun are fixed, so the text can report just one absent argument at
// a time.
inline constexpr std::string_view kMissingArgument =
    "%s.__init__() missing 1 required positional argument: '%s'";
inline constexpr std::string_view kNotBuildable = "%s is not built from parameters";
inline constexpr std::string_view kUnknownTransformer = "unknown transformer class %s";
inline constexpr std::string_view kNotListOfStrings = "%s must be a list of texts, got %s";

// Stored objects, catalogue checks and internal guards.
inline constexpr std::string_view kNoAttribute = "'{}' object has no attribute '{}'";
// This is what kNoAttribute gives when filled with CalcFeaturesTransformer and all_cols, kept here
// as a complete text that needs no formatting.
inline constexpr std::string_view kNoAllCols = "'CalcFeaturesTransformer' object has no attribute 'all_cols'";
inline constexpr std::string_view kFillValueKind = "a fill value must be a number or a text, got %s";
inline constexpr std::string_view kCatalogueTwice = "transformer catalogue: %s appears twice";
// With kCatalogueTwice this states the catalogue's two rules: a class is listed once, and a listed
// class is registered for loading.
inline constexpr std::string_view kCatalogueNotRegistered =
    "transformer catalogue: %s is not registered for loading";
inline constexpr std::string_view kStoredTypeUnknown = "stored column has an unknown storage type";
inline constexpr std::string_view kStoredTextDamaged = "stored text column is damaged";
inline constexpr std::string_view kStoredColumnDamaged = "stored column is damaged";
inline constexpr std::string_view kStoredFrameDamaged = "stored frame is damaged";
inline constexpr std::string_view kStoredKindUnknown = "stored value has an unknown kind";
// In a compressed sparse layout the offsets mark where each row's values begin and end. Offsets 0,
// 2, 3 describe two rows with 2 and 1 values, so exactly 3 values must be stored.
inline constexpr std::string_view kSparseOffsets = "sparse matrix offsets do not match its values";
// Column indexes count from zero, so a matrix of 4 columns allows 0 to 3.
inline constexpr std::string_view kSparseColumn = "sparse matrix column out of range";
inline constexpr std::string_view kExpandNumeric = "ExpandTransformer needs a numeric matrix";
inline constexpr std::string_view kWrapperNeedsUnion = "PipelineWrapper needs a feature union";
inline constexpr std::string_view kNoClassesAttribute =
    "the target transformer of a classification has no attribute 'classes_'";
inline constexpr std::string_view kNoFitTransform = "'NoneType' object has no attribute 'fit_transform'";
inline constexpr std::string_view kNoInverseTransform =
    "'NoneType' object has no attribute 'inverse_transform'";
inline constexpr std::string_view kNoneNotIterable = "'NoneType' object is not iterable";
inline constexpr std::string_view kListIndex = "list index out of range";

}  // namespace vennelcore::transformers

namespace vennelcore::transformers {

// Date parts and their cyclic forms.
inline constexpr std::string_view kDatePartDescTail = " extracted from '%s'";
inline constexpr std::string_view kUnknownDatePart = "no date-part function named %r";
inline constexpr std::string_view kNotADatetimeDecoder = "encoder must be None or a datetime label encoder, not %s";
inline constexpr std::string_view kDateUnreadable =
    "column %r: time data %r matches neither the format %r fixed at fit nor an inferred one";
inline constexpr std::string_view kDateColumnUnreadable = "column %r: %s";
// Used where no format is at hand to quote, so it takes only the column and the value.
// kDateUnreadable needs the format fixed at fit as a third argument.
inline constexpr std::string_view kDateNotInferred = "column %r: time data %r matches no date-time format";
inline constexpr std::string_view kNotImplemented = "not implemented";
// Python raises this for a zero divisor, while std::fmod returns a NaN without stopping. The
// divisor therefore has to be tested explicitly if the error is to appear.
inline constexpr std::string_view kFloatModulo = "float modulo";
// Python's wording for an argument outside a function's domain. The C++ counterparts typically
// return a NaN and continue, so the condition needs its own test.
inline constexpr std::string_view kMathDomainError = "math domain error";

// Cyclic date features.
inline constexpr std::string_view kPolarDescX = "x component of polar to cartesian transformation of %s extracted from %r";
// The two components place a date part on a circle. Hour 6 of 24 is a quarter turn, so x is 0 and
// y is 1, and hours 23 and 0 become neighbours although the numbers are far apart. Both are
// needed, since one component alone gives the same value for two different hours.
inline constexpr std::string_view kPolarDescY = "y component of polar to cartesian transformation of %s extracted from %r";
inline constexpr std::string_view kUnknownCyclicPart = "no cyclic date-part function named %r";
inline constexpr std::string_view kNotFittedYet = "%s is not fitted";

// Random projections.
inline constexpr std::string_view kElmDesc =
    "Random projection #%d of the standardised columns %s and their missing-value indicators (seed %s, %s)";
// Worded to fill the last %s of kElmDesc, as in "(seed 42, through the logistic function)". The
// logistic function confines a projection to values between 0 and 1; the linear form leaves it
// unbounded.
inline constexpr std::string_view kElmLogistic = "through the logistic function";
inline constexpr std::string_view kElmLinear = "linear";

// Cluster distances.
inline constexpr std::string_view kClusterDistDesc =
    "Distances to cluster center after segmenting columns %s into %d clusters. Distance to cluster #%d";
// Takes three unlabelled arguments after the colon, where kClusterFitNoColumns takes two, so the
// two argument lists are not interchangeable.
inline constexpr std::string_view kClusterDistNoColumns = "No columns left in fit for ClusterDistTransformer: %s %s %s";
inline constexpr std::string_view kUsingGpuKMeans = "Using GPU KMeans";
// Repeats the text of kNoObjectsToConcatenate under another name, so a change of wording has to be
// made in both.
inline constexpr std::string_view kNothingToConcatenate = "No objects to concatenate";
inline constexpr std::string_view kNoGpuKMeans = "no GPU k-means solver in this build";

// Out-of-range fill.
inline constexpr std::string_view kColumnNotNumeric = "%s: column %r is not numeric (%s)";
// A maximum has no neutral starting value, unlike a sum, which starts at 0, so it is undefined for
// no elements. An array that has elements but holds only NaN is a different case from a zero-size
// one.
inline constexpr std::string_view kNanmaxEmpty =
    "zero-size array to reduction operation fmax which has no identity";

}  // namespace vennelcore::transformers

namespace vennelcore::transformers {

// Weight of evidence.
inline constexpr std::string_view kWoeMaxKPositive = "max_k must be > 0, got %d instead.";
inline constexpr std::string_view kWoeNoTarget = "WeightOfEvidenceTransformer needs a target";
inline constexpr std::string_view kWoeTargetNotNumeric = "the target of WeightOfEvidenceTransformer must be numeric, got %s";
// Missing and infinite values are refused together because either spoils the sums it enters: a
// single NaN makes the whole total NaN.
inline constexpr std::string_view kWoeTargetNotFinite =
    "the target of WeightOfEvidenceTransformer holds a missing or infinite value";
inline constexpr std::string_view kWoeNotFitted = "WeightOfEvidenceTransformer is not fitted";

}  // namespace vennelcore::transformers

namespace vennelcore::transformers {

// Binned-numeric weight of evidence.
inline constexpr std::string_view kBinnerTypeChoice = "binner_type should be in ['equal', 'monotonic'], got %s";
inline constexpr std::string_view kNumToCatWoENotFitted = "NumToCatWoETransformer is not fitted: call fit_transform";
// Has the same wording as kBucketedDesc, but the constants are independent and must be kept in
// step by hand.
inline constexpr std::string_view kNumToCatWoEEqualSuffix =
    " (numeric columns are bucketed into %d equally populated bins)";
// The number is an upper bound. Bins may have to be merged until the trend runs in one direction,
// so a request for 10 can end with 6.
inline constexpr std::string_view kNumToCatWoEMonotonicSuffix =
    " (numeric columns are bucketed into maximum of %d bins, can be less due to monotonicity constraints)";

}  // namespace vennelcore::transformers

namespace vennelcore::transformers {

// Numeric-by-category encoding.
inline constexpr std::string_view kCatNumUnknownStat =
    "CVCatNumEncodeDT: unknown statistic %r, use one of 'mean', 'sd', 'min', 'max'";
// ['a', 'b'] and [['a'], ['b', 'c']] are both valid forms, while ['a', ['b']] mixes names with
// lists and is refused.
inline constexpr std::string_view kCatNumMixedNumCols =
    "num_cols must hold either column names or lists of column names, not both";
inline constexpr std::string_view kCatNumNoStat = "CVCatNumEncodeDT needs at least one statistic";
inline constexpr std::string_view kCatNumNotFitted = "CVCatNumEncodeDT is not fitted: call fit_transform";
inline constexpr std::string_view kCatNumGotInf = "Got inf in CVNCE";
inline constexpr std::string_view kCatNumFNotFitted = "CVCatNumEncodeF is not fitted: call fit_transform";
inline constexpr std::string_view kCatNumPdNotFitted = "CVCatNumEncode is not fitted: call fit_transform";
// Ends in a colon and a space without a placeholder, so the column names are appended and not
// formatted in.
inline constexpr std::string_view kCatNumPdSameColumns = "Same columns, can't groupby: ";
// The order is statistic, numeric column, grouping columns and folds: "Out-of-fold mean of 'price'
// grouped by: store using 5 folds". The quotes around the second are literal.
inline constexpr std::string_view kCatNumDescription = "Out-of-fold {} of '{}' grouped by: {} using {} folds";
inline constexpr std::string_view kCatNumPdUnknownFunction =
    "CVCatNumEncode cannot compute the statistic %r: the functions are %s";
// The arguments are the frame's rows, the number of key columns, their names and the rows of the
// statistics table. The two row counts are separated by the key details, so they are easy to
// misplace.
inline constexpr std::string_view kCatNumJoinFailed =
    "CVCatNumEncodeF: joining the statistics failed for a frame of %d rows and %d key columns (%s) against a table of %d rows";

}  // namespace vennelcore::transformers

namespace vennelcore::transformers {

// Interactions, statistics by category, truncated-SVD features, the NaN and
// infinity replacer and the anomaly scores.
inline constexpr std::string_view kNoSuchFunc = "No such func %s";
// The component's number comes first, then the columns, then the total of components; the two
// integers are not adjacent.
inline constexpr std::string_view kTruncSvdDesc = "Component #%d of truncated SVD of %s into %d components";
inline constexpr std::string_view kUsingCpuSvd = "Using CPU SVD";
inline constexpr std::string_view kUsingGpuSvd = "Using GPU SVD";
inline constexpr std::string_view kTruncSvdNotFitted = "TruncSVDNumTransformer is not fitted yet";
inline constexpr std::string_view kCatNumericFunction =
    "CatNumericTransformer has no aggregation function %s: it must be one of %s";
inline constexpr std::string_view kMeanTargetNoReturnNames = "the encoder has no attribute 'return_names'";
inline constexpr std::string_view kCatNumericNoReturnNames =
    "'CatNumericTransformer' object has no attribute 'return_names'";
// Ends in a space because the column list is appended to it; there is no placeholder to fill.
inline constexpr std::string_view kIsolationForestDesc = "Anomaly score based on Isolation Forest for columns ";
inline constexpr std::string_view kIsolationForestNoColumns =
    "IsolationForestAnomalyTransformer needs at least one numeric or categorical column";
inline constexpr std::string_view kIsolationForestNotFitted = "IsolationForestAnomalyTransformer is not fitted yet";

// The estimator exports' checks.
inline constexpr std::string_view kImputerAcrossRows = "Imputer across rows is not implemented";
// With copy=False scikit-learn may transform the caller's array in place. Requiring copy=True
// means that the input is left as it was; the normalizer and scaler texts make the same demand.
inline constexpr std::string_view kImputerCopy = "Imputer must have copy=True";
inline constexpr std::string_view kNormalizerCopy = "Normalizer must have copy=True";
inline constexpr std::string_view kScalerCopy = "StandardScaler must have copy=True";
inline constexpr std::string_view kNoVexoPredict = "'CPUKMeans' object has no attribute 'vexo_predict'";
inline constexpr std::string_view kNbSvmNoRatios = "'NbSvmClassifier' object has no attribute '_r'";
inline constexpr std::string_view kNbSvmNoModel = "'NbSvmClassifier' object has no attribute '_model'";
inline constexpr std::string_view kLogisticNoCoef = "'LogisticRegression' object has no attribute 'coef_'";
inline constexpr std::string_view kRidgeNoCoef = "'Ridge' object has no attribute 'coef_'";
// Standardising pairs one mean and one scale with each column, so all three counts must agree.
// Counts of 3, 3 and 4 would leave the last column without parameters.
inline constexpr std::string_view kScalerInconsistency = "inconsistency in means %d vs scales %d vs iframe %d";

}  // namespace vennelcore::transformers

namespace vennelcore::transformers {

// Datetime label encoder and normaliser.
inline constexpr std::string_view kTimeIncorrectFormat = "Given time column has incorrect format.";
// Python raises this for a zero divisor, whereas IEEE floating-point division yields an infinity
// or a NaN and goes on, so zero must be tested for explicitly.
inline constexpr std::string_view kFloatDivision = "float division";
inline constexpr std::string_view kEncodedTimeDesc = "Encoded time";
inline constexpr std::string_view kNormalizedTimeDesc = "Normalized time";
// A name template with brace style and no space: "date" becomes "date.normalized".
inline constexpr std::string_view kNormalizedSuffix = "{}.normalized";
inline constexpr std::string_view kTimeColumnType = "time_column must be text or None, not %s";
inline constexpr std::string_view kFrequencyType = "frequency must be a number, not %s";
// The triple angle brackets are literal and mark where the column name begins and ends. A single
// distinct timestamp has a span of zero, so no spacing between periods can be derived from it.
inline constexpr std::string_view kSingleTimestamp =
    "The time column <<<%s>>> holds %d distinct timestamp(s); at least two are needed to lay out its periods.";
// The last timestamp needs an edge above it to close its period. %g expects the period as a
// floating-point number.
inline constexpr std::string_view kNoEdgeAboveEnd =
    "No period edge lies above the last timestamp of the time column <<<%s>>>: its span is too short for a period of %g.";
// The count comes first and the limit second; the setting's name is fixed text and must follow any
// renaming. Hourly periods over ten years of 365 days already make 87600, so a short period on a
// long span grows quickly.
inline constexpr std::string_view kTooManyPeriods =
    "The time column's span holds %d periods, more than the limit of %d (setting max_datetime_label_periods).";
inline constexpr std::string_view kDtEncoderNotFitted = "The datetime label encoder has not been fitted";
inline constexpr std::string_view kNormalizerNotFitted = "The datetime label normalizer has not been fitted";
// Missing times are refused and not filled in, since a row without a time belongs to no period.
inline constexpr std::string_view kNoMissingTimes = "Missing values in time column are not supported.";

}  // namespace vennelcore::transformers

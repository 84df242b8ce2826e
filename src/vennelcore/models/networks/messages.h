/*
 * Holds the log lines and error texts of the network code as compile-time literals that are shared
 * across translation units. Some are thrown or printed as they stand; those with % marks are
 * templates that the caller fills, as model.cpp does through pyformat. The marks are the contract:
 * a change in their number, order or kind has to be made at each call that fills the text.
 */
#pragma once
// Fixed texts of the network family (the model, its callbacks and its batch
// generator), one literal each.

namespace vennelcore::models::network_messages {

// The library's set-up in a process.
inline constexpr const char* kBeginImport = "BEGIN: import tf models";
// Filled with the backend's version string, and so printed only after the library has loaded.
inline constexpr const char* kImportedVersion = "Imported tensorflow version: %s";
inline constexpr const char* kEndImport = "END: import tf models";
// The callbacks' own set-up in a process.
inline constexpr const char* kBeginTfKeras = "BEGIN: import tf keras";
inline constexpr const char* kEndTfKeras = "END: import tf keras";
inline constexpr const char* kBeginKerasKeras = "BEGIN: import keras keras";
inline constexpr const char* kEndKerasKeras = "END: import keras keras";

// One-cycle schedule.
inline constexpr const char* kEndPercentage = "`end_percentage` must be between 0 and 1";
inline constexpr const char* kScalePercentage = "`scale_percentage` must be between 0 and 1";
inline constexpr const char* kMomentumSgd = "Momentum can be updated only on SGD optimizer !";
inline constexpr const char* kBeta1Adam = "beta_1 can be updated only on Adam optimizer !";
inline constexpr const char* kOptimizerKind = "Optimizer can be 'SGD' or 'Adam', got %s";
// The rate gets five decimals and the momentum two: 0.01 and 0.95 print as "lr: 0.01000 -
// momentum: 0.95". A rate below 0.000005 shows as 0.00000.
inline constexpr const char* kReportMomentum = " - lr: %0.5f - momentum: %0.2f ";
inline constexpr const char* kReportBeta1 = " - lr: %0.5f - beta_1: %0.2f ";
inline constexpr const char* kReportLr = " - lr: %0.5f ";

// Snapshots, best weights, cyclical rates, the range finder.
inline constexpr const char* kIntegerDivision = "integer division or modulo by zero";
// %r writes the monitored name as Python's repr does, quotes included, so an empty or padded name
// stays visible in the log.
inline constexpr const char* kMonitorMissing =
    "BestModelWeights: no epoch reported %r; the weights of the last epoch are kept";
// The text Python shows for the OverflowError of a float power beyond the range of a double, such
// as 10.0 ** 400.
inline constexpr const char* kPowerOverflow = "(34, 'Numerical result out of range')";
inline constexpr const char* kCyclicNoScale = "'CyclicLR' object has no attribute 'scale_mode'";
inline constexpr const char* kFloatDivision = "float division by zero";
inline constexpr const char* kFinderNoStep = "unsupported operand type(s) for /: 'float' and 'NoneType'";
// A negative ratio has no real root of that order, while a positive one does: 0.1 / 1e-5 is 10000,
// and with a step size of 4 its power of 1/4 is 10.
inline constexpr const char* kFinderNegative =
    "LRFinder: max_lr / min_lr = %r has no real power of 1 / step_size";
inline constexpr const char* kFinderNoLoss = "LRFinder: the batch logs hold no 'loss'";
// The minimum of 16 is part of the literal, so it has to change together with the check. The
// search trains for one epoch, so data that gives fewer than 16 steps in an epoch cannot reach it.
inline constexpr const char* kFinderTooShort =
    "TensorFlowModel. LR search recorded %d batches; at least 16 are needed to propose a learning rate";

// Model construction.
inline constexpr const char* kBadLayers =
    "params_tensorflow: layers=%r is not accepted: a list of positive integers is";
// Takes four arguments in order: the value, its number of rates, the number of layers, and that
// number plus one. Two layers allow up to 3 rates, so a list of 4 is refused.
inline constexpr const char* kDropoutTooLong =
    "params_tensorflow: dropout=%r is not accepted: %d rates for %d layers, at most len(layers) + 1 = %d are";
inline constexpr const char* kBadDropout =
    "params_tensorflow: dropout=%r is not accepted: None, a floating-point number or a list of numbers is";
inline constexpr const char* kWrongActivation = "Wrong activation type, '%s' passed but should be in %s";
// The setting's key is an argument, so one text serves several settings; the key comes first, then
// the refused value.
inline constexpr const char* kBadPositive =
    "params_tensorflow: %s=%r is not accepted: an integer of at least 1 is";
inline constexpr const char* kBadNumber = "params_tensorflow: %s=%r is not accepted: a number is";
// Thrown from two places in netfit: inside the one_shot branch before its schedule is built, and
// after the branches for the other strategies.
inline constexpr const char* kEpochsNotPositive = "TF epochs is <=0";
// Thrown by build for a class count below 1. A count of 1 is regression and passes.
inline constexpr const char* kInvalidOutputSize = "Invalid output_size=%d";
// Thrown by the constructor when no class count is known. A count of 0 passes there and is refused
// later, when a network is built.
inline constexpr const char* kNoClassCount =
    "TensorFlowModel needs 'num_classes' or 'num_class' in its parameters";

// Fit and prediction.
inline constexpr const char* kFeatures = "Features for TensorFlow model: %s";
inline constexpr const char* kSearchStarted = "TensorFlowModel. Search for LR started.";
// Takes the rate already turned into text by py_str, hence %s and no fixed number of decimals.
inline constexpr const char* kLrFound = "TensorFlowModel. LR found: %s";
// The count is the number of weight sets the snapshot callback gathered.
inline constexpr const char* kSavingWeights =
    "TensorFlowModel. Saving additional models weights. %s in total";
inline constexpr const char* kEnsembling =
    "TensorFlowModel. Additional weights detected. Ensembling by averaging.";
inline constexpr const char* kPredictPid = "TensorFlow %s predict: pid=%d";
inline constexpr const char* kMakingSession = "Making tf session: pid = %d";
inline constexpr const char* kEmptyEvalSet =
    "TensorFlowModel: eval_set is empty: at least one (X, y) pair is needed";
// The weights are counted first, then the rows, both passed as 64-bit integers.
inline constexpr const char* kSampleWeightLength = "TensorFlowModel: sample_weight has %d values for %d rows";
inline constexpr const char* kNoVexo = "";
inline constexpr const char* kMaxWorkersKind =
    "TensorFlowModel: max_workers=%r is not a number: the host's threads cannot be divided by it";
inline constexpr const char* kNoGenerator = "the batch generator holds no rows: nothing to serve";
inline constexpr const char* kNoTargetColumn = "the batch generator's target column %r is not in the frame";
inline constexpr const char* kMeansWidth =
    "the batch generator has %d feature columns but %d means and %d stds";

// Input finiteness.
inline constexpr const char* kNanFrame = "dt X inputted to tf is nan %d";
inline constexpr const char* kNanPandas = "pandas X inputted to tf is nan %d";
inline constexpr const char* kNanNumpy = "numpy X inputted to tf is nan %d";

// Importance.
inline constexpr const char* kImportanceFallback =
    "TensorFlowModel importance: %d network inputs for %d fitted features; every gain is 1";
inline constexpr const char* kImportanceZero =
    "TensorFlowModel importance: a dense unit has only zero weights; every gain is 1";

// The backend library.
inline constexpr const char* kUnavailable = "the network family is not available: %s";
// Used both for a missing symbol and for a factory that returned null. The symbol's name is
// written out here, so a change of net::kBackendSymbol has to be repeated in this text.
inline constexpr const char* kNoFactory = "libvennel_torch.so has no symbol vennel_torch_backend";

// Text networks.
inline constexpr const char* kTextListLength = "%s: %s has %d entries for %d %s; one per %s is needed";
// An unpadded convolution of width k over n positions leaves n - k + 1 of them, so a length of 4
// under a width of 5 leaves 0.
inline constexpr const char* kTextBelowKernel =
    "%s: padding_lengths=%d of text column %r is below conv_kernels=%d: the convolution would have no position";
inline constexpr const char* kTextNotInteger = "%s: %s=%r is not accepted: an integer is";
inline constexpr const char* kTextNotPositive = "%s: %s=%r of %s is not accepted: a positive integer is";
inline constexpr const char* kTextClass =
    "text network class %r is not available: CNN1DTextTransformer, BiGRUTextTransformer, DPCNNTextTransformer or "
    "CharCNNTextTransformer is";
inline constexpr const char* kTextNotNested = "%s: %s=%r is not accepted: one list per text column is";
inline constexpr const char* kTextTooManyBlocks =
    "%s: num_blocks=%d is not accepted with padding_lengths=%d of text column %r: at most %d blocks fit";
// The two literals join into one text, so the space that ends the first one keeps the words apart.
inline constexpr const char* kTextStackLengths =
    "%s: text column %r has %d conv_filters, %d conv_kernels and %d conv_pool_size entries; every convolution needs "
    "a kernel width and a pool size";
inline constexpr const char* kTextNegativeLayers =
    "%s: n_layers=%d is not accepted: a count of dense layers is";
// The positions shrink from layer to layer: 10 of them under an unpadded width of 3 leave 8, a
// pool of 2 leaves 4, and a next width of 5 is then too long.
inline constexpr const char* kTextStackShort =
    "%s: %s=%d of layer %d of text column %r is longer than the %d positions left";
inline constexpr const char* kTextNoRows = "%s: no rows to %s";
inline constexpr const char* kTextNoColumns = "%s: no text column given: a network needs at least one";
inline constexpr const char* kTextNotFitted = "%s: predict before fit";
inline constexpr const char* kTextTargetRows = "%s: %d target rows for %d text rows";
inline constexpr const char* kTextDirectory = "%s: cannot create the directory %s: %s";
inline constexpr const char* kTextCheckpoint = "%s: cannot create the checkpoint file %s: %s";
inline constexpr const char* kTextCheckpointWrite = "%s: cannot write the checkpoint file %s";
inline constexpr const char* kTextNoBestEpoch =
    "%s: no epoch reported a comparable val_loss; the weights of the last epoch are kept";
// Alone among these texts it carries its own newline, so a writer that adds one would leave a
// blank line.
inline constexpr const char* kTextReleaseFailed = "%s: the GPU release failed and was ignored: %s\n";
// Separate from the line with val_loss because a run without validation has no such value to fill
// in. Six decimals print 0.12345678 as 0.123457.
inline constexpr const char* kTextEpochLine = "%s: epoch %d/%d loss %.6f";
inline constexpr const char* kTextEpochValLine = "%s: epoch %d/%d loss %.6f val_loss %.6f";

}  // namespace vennelcore::models::network_messages

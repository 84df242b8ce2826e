/*
 * Supplies the message texts, a few name fragments and one input column name for building, testing
 * and checking scoring packages, as compile-time string views over literals. Most are templates
 * with Python-style conversions: the numeric input checks and the strict text decoders pass them
 * to core::pyformat together with a list of values. Those values are matched by position, so the
 * number, order and kind of placeholders in a template form a contract with each caller. Changing
 * one side without the other gives a wrong or failing message. Being inline constexpr, a constant
 * may be included in many translation units without clashing definitions.
 */
#pragma once
// Messages of the scoring-pipeline build.
#include <string_view>

namespace vennelcore::scoring {

// Takes the column first and the dtype second. %r is Python's quoted form, which keeps blanks or
// an empty name visible; printf has no such conversion, so these templates cannot be handed to it.
inline constexpr std::string_view kUnknownDtype = "Schema column %r has unknown dtype %r";
inline constexpr std::string_view kNoFittedModel = "No fitted model found at %s";
inline constexpr std::string_view kNoSchema = "No training schema found at %s";
inline constexpr std::string_view kNoTemplate = "No VEXO runtime template found at %s";
inline constexpr std::string_view kUsingTemplates = "Scorer templates from %s";
inline constexpr std::string_view kNoDataDirectory = "The data directory %s does not exist";
// The offending path comes first and the data directory second. Both are plain %s, so swapping
// them would still format but would state the opposite.
inline constexpr std::string_view kOutsideDataDirectory = "%s lies outside the data directory %s";
inline constexpr std::string_view kSampleNone = "sample data cannot contain None";
inline constexpr std::string_view kSampleNan = "sample data cannot contain np.nan";

inline constexpr std::string_view kAlreadyExists = "VEXO pipeline already exists";
inline constexpr std::string_view kClobbering = "Clobbering existing VEXO pipeline...";
// The quotes around the path are part of the text, which is why the conversion is %s: with %r the
// path would be quoted twice.
inline constexpr std::string_view kCreating = "Creating VEXO pipeline in '%s'...";
inline constexpr std::string_view kBuildingRuntime = "Building VEXO runtime environment...";
inline constexpr std::string_view kBuilding = "Building VEXO...";
inline constexpr std::string_view kNotImplemented =
    "Model contains transformer that has not been implemented for VEXO. Aborting...";
inline constexpr std::string_view kAborted = "VEXO pipeline build aborted";
inline constexpr std::string_view kAssembling = "Assembling VEXO pipeline...";
// %.5g keeps five significant digits, not five decimals: 12.345678 prints as 12.346, 3600.123 as
// 3600.1, and 123456.7 switches to exponent form, 1.2346e+05.
inline constexpr std::string_view kCompleted = "VEXO pipeline build completed successfully in %.5g seconds.";
inline constexpr std::string_view kWaitingForLock = "Waiting for another build of the VEXO pipeline in %s...";

inline constexpr std::string_view kStartMaking = "starting to make vexo";
inline constexpr std::string_view kGenerating = "generating vexo";
inline constexpr std::string_view kDoneGenerating = "done generating vexo";
inline constexpr std::string_view kSaving = "saving vexo";
inline constexpr std::string_view kDoneSaving = "done saving vexo";
inline constexpr std::string_view kDoneMaking = "done making vexo";

// This and the next two are alternative outcomes of one build: a result with its path, a package
// left in place, and a model that cannot be exported. Only the first takes a value.
inline constexpr std::string_view kBuildVexoDone = "VEXO pipeline: %s";
inline constexpr std::string_view kBuildVexoKept = "VEXO pipeline kept: it exists already";
inline constexpr std::string_view kBuildVexoNoExport = "The model cannot be written into a VEXO pipeline";

}  // namespace vennelcore::scoring

namespace vennelcore::scoring {

// The standalone scoring package.
inline constexpr std::string_view kInvalidPlaceholder = "Invalid placeholder in string: line %d, col %d";
// A type that cannot be handled is given as text here, while the next message takes a numeric type
// code, so the two are not interchangeable for a caller.
inline constexpr std::string_view kNoThriftType = "Cannot handle Thrift type: %s";
inline constexpr std::string_view kUnknownTypecode = "%d is not a valid FieldType";
// Worded as Python's own IndexError for a list, with no value to fill in.
inline constexpr std::string_view kSampleIndex = "list index out of range";
inline constexpr std::string_view kCreatingPackage = "Creating scoring pipeline named %s";
inline constexpr std::string_view kPackageExists = "Scoring pipeline already exists at %s";
inline constexpr std::string_view kClobberingPackage = "Clobbering existing scoring pipeline...";
inline constexpr std::string_view kCreatingIdl = "Creating thrift IDL...";
inline constexpr std::string_view kCollectingWheels = "Collecting wheels...";
inline constexpr std::string_view kWritingRequirements = "Writing requirements.txt...";
inline constexpr std::string_view kWritingEnvironment = "Writing environment.yml...";
inline constexpr std::string_view kWritingExample = "Writing example.py...";
inline constexpr std::string_view kWritingShapleyExample = "Writing example_shapley.py...";
inline constexpr std::string_view kWritingHttpServer = "Writing http_server.py...";
inline constexpr std::string_view kWritingTcpServer = "Writing tcp_server.py...";
inline constexpr std::string_view kWritingSetup = "Writing setup.py...";
inline constexpr std::string_view kWritingClientExample = "Writing example_client.py";
inline constexpr std::string_view kWritingHttpClient = "Writing run_http_client.sh";
inline constexpr std::string_view kBuildingWheel = "Building scoring wheel...";
inline constexpr std::string_view kWheelFailed = "Scoring module wheel build failed: %s";
// The command comes first and the limit in whole seconds second.
inline constexpr std::string_view kWheelTimedOut = "The wheel build command %s did not end within %d seconds";
// Separate from the plain build failure because an exit status of 0 does not prove that the
// archive was written; the value names the file that was expected.
inline constexpr std::string_view kWheelNoArchive =
    "Scoring module wheel build ended with status 0 but left no %s";
inline constexpr std::string_view kWheelCompleted =
    "Scoring wheel build completed successfully in %.5g seconds.";
inline constexpr std::string_view kNoBash =
    "Cannot run the scoring module wheel build: no %s on the search path";
// The leading '#' makes this text a comment line wherever it is placed in a Python or shell
// script; without it the sentence would be read as code. The same holds for the time-series text
// below.
inline constexpr std::string_view kUnsupportedModel =
    "#  This functionality is unsupported for this model type";
inline constexpr std::string_view kUnsupportedTimeSeries =
    "#  This functionality is unsupported for time-series problems";
inline constexpr std::string_view kNoExperimentId = "A scoring package needs an experiment id";
// The accepted characters are spelled out in the text, so a change to the rule for ids has to be
// made here too. By this wording 'run_1.2-a' is allowed and 'run/1' is not.
inline constexpr std::string_view kBadExperimentId =
    "Experiment id %r may hold only ASCII letters, digits, '_', '.' and '-'";
// The environment variable's name is written into this text and twice into the next one, so
// renaming the variable means editing all three places.
inline constexpr std::string_view kBadTemplateDir =
    "The scorer template folder (VENNEL_SCORER_TEMPLATE_DIR) must be an absolute path, not %r";
inline constexpr std::string_view kMissingTemplateDir =
    "The scorer template folder (VENNEL_SCORER_TEMPLATE_DIR) %r does not exist (or is no folder): set it to the folder that holds the scorer templates, or unset it to use the ones shipped with the program";
inline constexpr std::string_view kWaitingForPackage =
    "Waiting for another build of the scoring pipeline in %s...";
inline constexpr std::string_view kBuildScoringDone = "Scoring package: %s";
inline constexpr std::string_view kBuildScoringKept = "Scoring package kept: it exists already";
// A folder name prefix rather than a message: it has no placeholder, and its trailing underscore
// separates it from what follows. A change alters names on disk, not just wording.
inline constexpr std::string_view kExperimentFolderPrefix = "vennel_experiment_";
// Concerns the archive as a whole, whereas the next text is for a single entry of an archive that
// cannot be read.
inline constexpr std::string_view kNotAZip = "%s is no readable zip archive";
inline constexpr std::string_view kBadZipEntry = "The archive entry %s cannot be read (damaged or encrypted)";
// Three values in order: the column, the text that did not parse, and the format. All are %r, so a
// swapped pair would go unnoticed by the formatter.
inline constexpr std::string_view kDateInputMismatch =
    "column %r: time data %r does not match the format %r fixed at fit";
// check_numeric_inputs fills in the raw column name, the untrimmed cell text and the row counted
// from 0. For ' 12abc' in the third row of 'age' the message quotes ' 12abc' with its blank and
// says row 2.
inline constexpr std::string_view kTextInNumericInput =
    "the numeric input column %r holds %r (row %d), which is no number";
// Here the value is the parsed number, not the cell's text. The largest float32 is about
// 3.4028e38, so 1e39 is reported while 3e38 is not.
inline constexpr std::string_view kNumberBeyondFloat32 =
    "the numeric input column %r holds %r (row %d), beyond the range of float32";
inline constexpr std::string_view kRepeatedInput = "the frame names the input column %r more than once";
// Needs three values although only two names are involved: the raw name, the raw name again, then
// the training name.
inline constexpr std::string_view kInputUnderBothNames = "the frame names the input column %r twice: as %r and as %r";
inline constexpr std::string_view kNoModelIni = "%s has no entry model.ini at its root";
inline constexpr std::string_view kModelIniNotUtf8 = "The model.ini of %s is not UTF-8 text";
// The line number comes before the reason, which is free text supplied by the caller.
inline constexpr std::string_view kBadIni = "model.ini, line %d: %s";
inline constexpr std::string_view kNoColumnsSection = "model.ini has no section 'columns'";
inline constexpr std::string_view kNoModelPred = "model.ini lists no column 'model_pred'";
// The entry is quoted with %r, so a backslash or control character in its name shows up escaped in
// the message; the archive itself is plain %s. The entry comes first, as in the duplicate-entry
// text below.
inline constexpr std::string_view kUnsafeEntry =
    "Refusing the archive entry %r of %s: absolute, '..' or backslash";
inline constexpr std::string_view kDuplicateEntry =
    "Refusing to merge: the entry %r of %s is in both archives";
inline constexpr std::string_view kLumexExists = "LUMEX Scoring package already exists";
inline constexpr std::string_view kLumexClobbering = "Clobbering existing lumex scoring package...";
inline constexpr std::string_view kLumexCreating = "Creating LUMEX scoring package named %s";
// Applies to more than two classes, for which no K-LIME module is built; a call with 3 classes
// would read 'a model of 3 classes'.
inline constexpr std::string_view kLumexClasses =
    "No LUMEX scoring package for a model of %d classes: its reason codes are made for one output";
inline constexpr std::string_view kLumexWheelFailed = "LUMEX scoring module wheel build failed: %s";
inline constexpr std::string_view kLumexWheelCompleted = "LUMEX scoring wheel build completed successfully.";
inline constexpr std::string_view kLumexMerging = "Merging LUMEX scoring package with VAZ scoring package";
// The input of a LIME-SUP K-LIME pipeline that holds a row's surrogate-tree path.
inline constexpr std::string_view kLumexTreePathColumn = "lime-sup-tree-path";
inline constexpr std::string_view kLumexMissingColumns =
    "The K-LIME scoring pipeline reads columns the training schema lacks: %s";
inline constexpr std::string_view kLumexBadDirectory = "The interpretation directory %r gives no module name";
inline constexpr std::string_view kNoTemplateFile = "No scorer template file at %s";
// Takes the file and then a byte, which lets a reader find the undecodable spot in a template.
inline constexpr std::string_view kTemplateNotUtf8 = "The scorer template file %s is not UTF-8 text (byte %d)";
inline constexpr std::string_view kNoWorkDir = "Cannot make a working folder %s";
inline constexpr std::string_view kNoIdleModel = "no copy of the model is free for a block of rows";
inline constexpr std::string_view kNoFeaturePipeline =
    "The model has no fitted feature pipeline to transform with";
inline constexpr std::string_view kEnsembleHasNoSingle =
    "A %s has no single feature pipeline or booster: its base models each have their own";
}  // namespace vennelcore::scoring

namespace vennelcore::scoring {
// The test run of a scoring package.
inline constexpr std::string_view kBothFlags = "cannot have both pred_contribs and output_margin set to True";
inline constexpr std::string_view kNoScoringPipeline =
    "No scoring pipeline found at %s - cannot make test set predictions for this model.";
inline constexpr std::string_view kUnsupportedMethod = "unsupported scoring_method: %s, but must be python, tcp or http.";
inline constexpr std::string_view kTrial = "Scoring Pipeline Trial: %d";
inline constexpr std::string_view kTrialException = "Trial: %d with exception: %s";
inline constexpr std::string_view kServerEnvMissing = "%s server env missing";
inline constexpr std::string_view kClientEnvMissing = "%s client env missing";
// This text and the two after it begin with a line break, so they start on a fresh line when
// appended to earlier output. The captured stdout is embedded whole, followed by a full stop.
inline constexpr std::string_view kSetupDeprecated = "\nUnsupported deprecated version of the scoring pipeline for setup: stdout: %s.";
inline constexpr std::string_view kPredsDeprecated = "\nUnsupported deprecated version of the scoring pipeline for preds: stdout: %s.";
inline constexpr std::string_view kUnsupportedFeature = "\nUnsupported feature in the scoring pipeline: stdout: %s.";
inline constexpr std::string_view kStdoutLine = "stdout: %s";
inline constexpr std::string_view kStderrPrefix = "stderr:";
// Differs from the constant above only by its trailing blank. Code that compares or concatenates
// exact text cannot swap one for the other.
inline constexpr std::string_view kStderrDebugPrefix = "stderr: ";
// Filled with the byte, its offset and a reason. %02x pads to two lowercase hex digits, so byte
// 255 at offset 3 gives 'byte 0xff in position 3: invalid start byte'.
inline constexpr std::string_view kUtf8Undecodable = "'utf-8' codec can't decode byte 0x%02x in position %d: %s";
// Used when the text ends inside a sequence of which at least two bytes are present. Both
// positions are inclusive: bytes E2 82 at offsets 5 and 6 at the end of the text give 'position
// 5-6'.
inline constexpr std::string_view kUtf8UndecodableTail =
    "'utf-8' codec can't decode bytes in position %d-%d: unexpected end of data";
// Takes the byte and its offset; the reason is fixed, since ASCII decoding has just one way to
// fail.
inline constexpr std::string_view kAsciiUndecodable =
    "'ascii' codec can't decode byte 0x%02x in position %d: ordinal not in range(128)";
inline constexpr std::string_view kCannotConnect = "Cannot connect to scoring server!";
// The port and host are literal here, not placeholders, so the text has to be edited along with
// any change of the server's port.
inline constexpr std::string_view kPortTaken =
    "Port 9090 on 127.0.0.1 is in use before the scoring server started: another server answers there";
// Takes just the limit in seconds, unlike the wheel build's time-out text, which wants the command
// as well.
inline constexpr std::string_view kInstallTimedOut =
    "The scoring package's installation command did not end within %d seconds";
inline constexpr std::string_view kRunTimedOut = "The scoring package's test script did not end within %d seconds";
inline constexpr std::string_view kWaitingForTestRun = "Waiting for another scoring-package test run in %s...";
inline constexpr std::string_view kNoShell = "Cannot run the scoring package's commands: no %s";
inline constexpr std::string_view kStartingServer = "Attempting to start scoring server";
inline constexpr std::string_view kAttemptingServer = "attempting to start scoring server";
inline constexpr std::string_view kMakePredictions = "make predictions";
inline constexpr std::string_view kCannotWrite = "Cannot write %s";
}  // namespace vennelcore::scoring

namespace vennelcore::scoring {
inline constexpr std::string_view kServerNotAbsolute = "The scoring server's program must be given by an absolute path";
// The program goes inside the brackets and the cause after the colon.
inline constexpr std::string_view kCannotStartServer = "Cannot start the scoring server (%s): %s";
}  // namespace vennelcore::scoring

namespace vennelcore::scoring {
// Follows the wording of Python's TypeError for a missing argument: the function's name without
// brackets, since the text adds '()', then the quoted argument name.
inline constexpr std::string_view kJobMissingArgument = "%s() missing 1 required argument: %r";
}  // namespace vennelcore::scoring

namespace vennelcore::scoring {
// The prediction checks.
inline constexpr std::string_view kCheckingPython =
    "Checking Python scoring pipeline Predict(output_margin=%s, pred_contribs=%s)";
inline constexpr std::string_view kCheckingVexo = "Checking VEXO scoring pipeline Predict()";
inline constexpr std::string_view kNotBinary = "expected binary probabilities";
// The count is the number of columns found; the expected two is fixed in the text because the
// check concerns binary probabilities.
inline constexpr std::string_view kVexoTooFewColumns =
    "the VEXO predictions have %d column(s); two class probabilities were expected";
// The two shapes are passed as ready-made text, because the template has no conversion per
// dimension.
inline constexpr std::string_view kShapesDiffer = "shapes differ: %s vs %s";
inline constexpr std::string_view kNamesDiffer = "column names differ: %s vs %s";
inline constexpr std::string_view kPredictionsMismatch = "Predictions mismatch between Python and VEXO scoring packages!";
// A file name ending, not a message. Whatever writes such a file and whatever reads it must both
// use this constant to agree on the name.
inline constexpr std::string_view kVexoPredsSuffix = "_vexo_preds.csv";
inline constexpr std::string_view kNoVexoRuntime = "No installed VEXO runtime at %s";
// The entry comes before the archive. The folder 'vexo-pipeline/' is written into the text, so it
// must stay in step with the folder the check accepts.
inline constexpr std::string_view kBadVexoEntry = "Refusing the archive entry %r of %s: not below vexo-pipeline/, absolute or '..'";
}  // namespace vennelcore::scoring

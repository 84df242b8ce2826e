#pragma once
// Messages of the scoring-pipeline build.
#include <string_view>

namespace vennelcore::scoring {

inline constexpr std::string_view kUnknownDtype = "Schema column %r has unknown dtype %r";
inline constexpr std::string_view kOutputCount =
    "The model's export gives %d output columns, but the pipeline names %d";
inline constexpr std::string_view kNoFittedModel = "No fitted model found at %s";
inline constexpr std::string_view kNoSchema = "No training schema found at %s";
inline constexpr std::string_view kNoTemplate = "No VEXO runtime template found at %s";
inline constexpr std::string_view kNoDataDirectory = "The data directory %s does not exist";
inline constexpr std::string_view kOutsideDataDirectory = "%s lies outside the data directory %s";
inline constexpr std::string_view kSampleNone = "sample data cannot contain None";
inline constexpr std::string_view kSampleNan = "sample data cannot contain np.nan";

inline constexpr std::string_view kAlreadyExists = "VEXO pipeline already exists";
inline constexpr std::string_view kClobbering = "Clobbering existing VEXO pipeline...";
inline constexpr std::string_view kCreating = "Creating VEXO pipeline in '%s'...";
inline constexpr std::string_view kBuildingRuntime = "Building VEXO runtime environment...";
inline constexpr std::string_view kBuilding = "Building VEXO...";
inline constexpr std::string_view kNotImplemented =
    "Model contains transformer that has not been implemented for VEXO. Aborting...";
inline constexpr std::string_view kAborted = "VEXO pipeline build aborted";
inline constexpr std::string_view kAssembling = "Assembling VEXO pipeline...";
inline constexpr std::string_view kCompleted = "VEXO pipeline build completed successfully in %.5g seconds.";
inline constexpr std::string_view kWaitingForLock = "Waiting for another build of the VEXO pipeline in %s...";

inline constexpr std::string_view kStartMaking = "starting to make vexo";
inline constexpr std::string_view kGenerating = "generating vexo";
inline constexpr std::string_view kDoneGenerating = "done generating vexo";
inline constexpr std::string_view kSaving = "saving vexo";
inline constexpr std::string_view kDoneSaving = "done saving vexo";
inline constexpr std::string_view kDoneMaking = "done making vexo";

inline constexpr std::string_view kBuildVexoDone = "VEXO pipeline: %s";
inline constexpr std::string_view kBuildVexoKept = "VEXO pipeline kept: it exists already";
inline constexpr std::string_view kBuildVexoNoExport = "The model cannot be written into a VEXO pipeline";

}  // namespace vennelcore::scoring

namespace vennelcore::scoring {

// The standalone scoring package.
inline constexpr std::string_view kInvalidPlaceholder = "Invalid placeholder in string: line %d, col %d";
inline constexpr std::string_view kNoThriftType = "Cannot handle Thrift type: %s";
inline constexpr std::string_view kUnknownTypecode = "%d is not a valid FieldType";
inline constexpr std::string_view kSampleIndex = "list index out of range";
}  // namespace vennelcore::scoring

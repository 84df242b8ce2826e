#pragma once
// Fixed messages of the `vennel` program's commands.

#include <string_view>

namespace vennel::cli::messages {

inline constexpr std::string_view kOutputName =
    "Cannot write {}: the output is a binary frame file, so its name must end in .jay or .bin";
inline constexpr std::string_view kOutputEmpty =
    "Cannot write an output without a name: -o needs a binary frame file name ending in .jay or .bin";
inline constexpr std::string_view kLumexIdTaken =
    "Interpretation {} already has a directory, {}; refusing to mix its files with a new run's: choose another --id, or move that directory away";
inline constexpr std::string_view kLumexDirNotMade = "Cannot make the interpretation directory {}: {}";
inline constexpr std::string_view kLumexNoTrainingCopy =
    "The interpretation left no copy of the training rows it read: {}";

// A stored object file that is there but cannot be read: {} the path, {}
// the reader's error line.
inline constexpr std::string_view kObjectUnreadable =
    "{} is there but cannot be read ({}): the file is cut short or damaged; copy it again, or run again what wrote it";

}  // namespace vennel::cli::messages

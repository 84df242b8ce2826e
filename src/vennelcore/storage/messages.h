/*
 * Holds the message templates that the storage helpers fill in for errors and trial lines, as
 * compile-time string views with no code of their own. Two placeholder styles live side by side:
 * the save messages use %s and are filled by pyformat, while the load_obj trial lines use {}
 * slots. A template therefore has to stay with the formatter its caller uses, and its slots must
 * keep their number and order.
 */
#pragma once
// Fixed messages of the storage helpers (object files, raw files, frame
// files, data import).

#include <string_view>

namespace vennelcore::storage::storage_messages {

// Object writes whose every container failed without an error to pass on.
inline constexpr std::string_view kSaveObjNoMethod = "Could not save file %s with any method";
inline constexpr std::string_view kSaveObjBytesNoMethod = "Could not save file at path %s with any method";

// Object loads.
inline constexpr std::string_view kLoadObjTrialNotFound =
    "FileNotFoundError: trial #{} in load_obj: temporarily unable to open {}";
// The slots take the trial number, then the file name. load_obj_safe counts from 0, so its default
// of 10 trials can print #0 to #9.
inline constexpr std::string_view kLoadObjTrialEof =
    "EOFError: trial #{} in load_obj: temporarily unable to open {}";
// The name comes before the count here, the reverse of the trial lines above.
inline constexpr std::string_view kLoadObjExhausted = "load_obj: could not open %s after %d trials";

// Raw byte files.
inline constexpr std::string_view kReadSafeTrial =
    "FileNotFoundError: trial #{} in read_safe: temporarily unable to open {}";
inline constexpr std::string_view kReadSafeExhausted = "read_safe: could not open %s after %d trials";
inline constexpr std::string_view kSaveSafeTrial =
    "FileNotFoundError: trial #{} in save_safe: temporarily unable to open {}";
inline constexpr std::string_view kSaveSafeExhausted = "save_safe: could not open %s after %d trials";

// Data import.
inline constexpr std::string_view kShortLineRefused =
    "The %s data hold a line with fewer fields than the header (%s): give every line all of the header's fields, an empty field for a missing value";

// Frame files.
inline constexpr std::string_view kOpenDtTrial =
    "trial #{} in open_dt: temporarily unable to open {} (cols={})";
// %r is Python's conversion for a value's repr, so a text shows with its quotes.
inline constexpr std::string_view kCannotWriteData = "Cannot write data of type %s: %r";

// Frame clean-up.
inline constexpr std::string_view kDroppingEmptyRows = "Dropping %d empty rows (out of %d).";
inline constexpr std::string_view kRowsLeft = "Rows left: %d.";

// Data import.
inline constexpr std::string_view kInputLimit = "{}; the setting {} bounds it (now {} MB)";
// The first slot opens the sentence, so it needs a complete statement of its own, to which the
// setting's name and its bound in MB are added.
inline constexpr std::string_view kNotADataFile =
    "'{}' is a {}, not a data file: only regular files and pipes can be imported";
inline constexpr std::string_view kDataPathMissing = "Path to data '{}' does not exist.";
// The first slot says which data is meant and the second gives the path, whereas kNotADataFile
// starts with the path. Two texts passed in the wrong order would still format without an error.
inline constexpr std::string_view kDataIsDirectory =
    "The {} data '{}' is a directory, not a data file";
inline constexpr std::string_view kDataIsPipe =
    "The {} data '{}' is a pipe: an experiment reads its data more than once, so it needs a regular file";
inline constexpr std::string_view kFrameFileNotText =
    "'{}' begins as a binary frame file does, so it is not read as text (a name ending in .jay or .bin opens it as a frame file)";
inline constexpr std::string_view kNotText = "The data of '{}' are not text: {}";
inline constexpr std::string_view kStreamHeadUnread = "the pipe '{}' was not read";
inline constexpr std::string_view kDeviceHeadUnread = "'{}' is a {} and is not read";

}  // namespace vennelcore::storage::storage_messages

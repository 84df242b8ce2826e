/*
 * Composes the error texts for opening, reading and writing frame files. Each function takes the
 * path and the facts of one failure and returns a finished string, and the caller chooses the
 * exception. Paths go through quoted(), and the two messages for inputs of the wrong kind both end
 * in kSupportedForms, so that wording is changed in one place.
 */
#pragma once
// Messages of binary frame files. Every message starts with the file's path
// so that a failure in a log points at the file at once.
#include <cstring>
#include <string>
#include <string_view>

namespace framekit::frame_file_messages {

inline constexpr std::string_view kSupportedForms =
    "framekit opens binary frame files (a single file, usually named \".jay\" or \".bin\"); frame directories of the older on-disk form are not supported";

inline std::string quoted(const std::string& path) {
    return "\"" + path + "\"";
}

inline std::string not_found(const std::string& path) {
    return "Frame file " + quoted(path) + " does not exist";
}
inline std::string is_directory(const std::string& path) {
    return "Frame file " + quoted(path) + " is a directory: " + std::string(kSupportedForms);
}
inline std::string truncated(const std::string& path, const std::string& detail) {
    return "Frame file " + quoted(path) + " is truncated: " + detail;
}
inline std::string corrupt(const std::string& path, const std::string& detail) {
    return "Frame file " + quoted(path) + " is corrupt: " + detail;
}
// The file was rewritten or cut short in place after it was opened.
inline std::string changed(const std::string& path, const std::string& column) {
    // The column is named only when the caller knows it; an empty string leaves the bracketed part
    // out.
    std::string m = "Frame file " + quoted(path) + " changed while it was read";
    if (!column.empty()) m += " (column `" + column + "`)";
    return m +
           ": it was rewritten in place; frame files are replaced by renaming a complete new file over them";
}
inline std::string not_a_frame_file(const std::string& path) {
    return "File " + quoted(path) + " is not a framekit binary frame file (no frame file header); " +
           std::string(kSupportedForms);
}
inline std::string newer_version(const std::string& path, unsigned version, unsigned supported) {
    return "Frame file " + quoted(path) + " has format version " + std::to_string(version) +
           ", newer than the supported version " + std::to_string(supported);
}
// `what` is a verb phrase that must read well before "frame file", such as "write" or "create a
// temporary file for". `err` is an errno value, or a code of the same kind returned directly, as
// posix_fallocate does.
inline std::string io_failure(std::string_view what, const std::string& path, int err) {
    return "Cannot " + std::string(what) + " frame file " + quoted(path) + ": " + std::strerror(err);
}
inline std::string no_column(const std::string& column, const std::string& path) {
    return "Column `" + column + "` does not exist in the frame file " + quoted(path);
}

}  // namespace framekit::frame_file_messages

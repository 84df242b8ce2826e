#pragma once
// Fixed texts of the input layer (compressed_input.h, text_sniff.h): the
// reasons follow "Cannot read {file}: ".
#include <string_view>

namespace framekit::input_msg {

inline constexpr std::string_view kCannotRead = "Cannot read {file}: {reason}";
inline constexpr std::string_view kDirectory = "it is a directory, not a file";
inline constexpr std::string_view kNotAFile = "it is a {kind}, not a regular file or a pipe";
inline constexpr std::string_view kChanged = "the file changed while it was read";
inline constexpr std::string_view kStreamLimit =
    "the stream holds more than {limit} bytes, the most that is read from a pipe";
inline constexpr std::string_view kDecodedLimit =
    "it decompresses to more than {limit} bytes, the most that is decompressed from one input";
inline constexpr std::string_view kLineLimit =
    "a line holds more than {limit} bytes, the most that one line of text may hold";
inline constexpr std::string_view kGzipTruncated = "the gzip data is truncated";
inline constexpr std::string_view kGzipCorrupt = "corrupt gzip data ({detail})";
inline constexpr std::string_view kBzip2Truncated = "the bzip2 data is truncated";
inline constexpr std::string_view kBzip2Corrupt = "corrupt bzip2 data";
inline constexpr std::string_view kXzTruncated = "the xz data is truncated";
inline constexpr std::string_view kXzCorrupt = "corrupt xz data";
inline constexpr std::string_view kNotAZip = "not a readable zip archive ({detail})";
inline constexpr std::string_view kZipNoFiles = "the zip archive holds no files";
inline constexpr std::string_view kZipMemberOpen = "cannot open member {member} ({detail})";
inline constexpr std::string_view kZipMemberCorrupt = "corrupt member {member} ({detail})";
inline constexpr std::string_view kDecoderInit = "{codec} initialisation failed";

inline constexpr std::string_view kNoSource = "There is no data source {index} in {file}";

// Why the head of an input is not text (text_sniff.h): the caller's message
// already says that it is not, so the reason gives only the evidence.
inline constexpr std::string_view kNulByte = "it holds a NUL byte (at byte {offset})";
inline constexpr std::string_view kNotUtf8Share = "{percent}% of its first {bytes} bytes are not UTF-8";

}  // namespace framekit::input_msg

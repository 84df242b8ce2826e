#pragma once
// File helpers of the package builders: templates read as UTF-8 text (CR
// and CR LF line ends read as LF), files written whole, folders made with
// their parents, files copied with their permission bits, and the wheels
// of a template folder found by name.
#include <optional>
#include <string>
#include <vector>

namespace vennelcore::scoring {

// OSError naming the path when it cannot be read; ValueError naming it and
// the byte offset when it is not UTF-8 (decoded strictly, nothing replaced).
std::string read_text(const std::string& dir, const std::string& file);
// Replaces the file (written to a temporary name first, then renamed).
void write_text(const std::string& dir, const std::string& file, const std::string& contents);
std::string mkdirp(const std::string& a, const std::string& b);
// OSError naming the source when it is missing.
void cp(const std::string& src, const std::string& dst, const std::string& name);
// Names (not paths) of the regular files of `dir` whose lower-cased name
// ends in ".whl", in listing order.
std::vector<std::string> collect_wheels(const std::string& dir);
// The first name that begins with `prefix` (case counts); none when none does.
std::optional<std::string> find_wheel(const std::vector<std::string>& wheels, const std::string& prefix);

}  // namespace vennelcore::scoring

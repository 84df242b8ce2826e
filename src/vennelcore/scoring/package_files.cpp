/*
 * Gives the package builders their file access: strict reading of templates, whole-file writes,
 * folder creation, copying, and a wheel search in two steps, where collect_wheels lists the names
 * once and find_wheel picks from that list.
 */
#include "vennelcore/scoring/package_files.h"

#include <algorithm>
#include <filesystem>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/utf8.h"
#include "vennelcore/scoring/messages.h"
#include "vennelcore/storage/files.h"

namespace vennelcore::scoring {

namespace fs = std::filesystem;

std::string read_text(const std::string& dir, const std::string& file) {
  const std::string path = (fs::path(dir) / file).string();
  if (!fs::is_regular_file(path)) throw FileNotFoundError(core::pyformat(kNoTemplateFile, Value(path)));
  const std::string raw = storage::read_file_bytes(path);
  // A length of 0 marks a bad sequence. The check runs before line ends are changed, so the
  // reported offset is that of the file as stored.
  for (std::size_t i = 0; i < raw.size();) {
    const std::size_t n = core::utf8_sequence_length(raw, i);
    if (n == 0)
      throw ValueError(core::pyformat(kTemplateNotUtf8, {Value(path), Value(static_cast<std::int64_t>(i))}));
    i += n;
  }
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // "a\r\nb\rc" becomes "a\nb\nc"; a CR as the last byte also gives an LF.
    if (raw[i] == '\r') {
      out += '\n';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      out += raw[i];
    }
  }
  return out;
}

void write_text(const std::string& dir, const std::string& file, const std::string& contents) {
  storage::write_file_replace((fs::path(dir) / file).string(), contents);
}

std::string mkdirp(const std::string& a, const std::string& b) {
  const fs::path p = fs::path(a) / b;
  // A folder that already exists is no error.
  fs::create_directories(p);
  return p.string();
}

void cp(const std::string& src, const std::string& dst, const std::string& name) {
  const fs::path from = fs::path(src) / name;
  if (!fs::is_regular_file(from))
    throw FileNotFoundError(core::pyformat(kNoTemplateFile, Value(from.string())));
  // Without this option, copying onto an existing file would be an error.
  fs::copy_file(from, fs::path(dst) / name, fs::copy_options::overwrite_existing);
}

// Subfolders are not searched, and the listing order is unspecified, so callers must not rely on
// it.
std::vector<std::string> collect_wheels(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    // The name is returned in its own case: "A.WHL" matches and stays "A.WHL".
    if (lower.size() >= 4 && lower.ends_with(".whl") && fs::is_regular_file(e.path())) out.push_back(name);
  }
  return out;
}

std::optional<std::string> find_wheel(const std::vector<std::string>& wheels, const std::string& prefix) {
  for (const auto& w : wheels)
    if (w.starts_with(prefix)) return w;
  return std::nullopt;
}

}  // namespace vennelcore::scoring

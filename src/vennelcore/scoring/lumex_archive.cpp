/*
 * Reads ZIP archives through libzip for two purposes. To list a pipeline's input columns it pulls
 * one entry into memory, checks that it is UTF-8 and parses it as INI text. To merge archives it
 * loads the entries of both into memory, refuses unsuitable or repeated names, and then starts
 * writing. Problems found while reading, parsing or checking names are thrown as ValueError.
 */
#include "vennelcore/scoring/lumex_archive.h"

#include <zip.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/utf8.h"
#include "vennelcore/scoring/messages.h"
#include "vennelcore/storage/zip_member_attributes.h"
#include "vennelcore/storage/zip_writer.h"

namespace vennelcore::scoring {

namespace fs = std::filesystem;

namespace {

// zip_discard closes the archive without writing anything back, which suits handles opened for
// reading and cannot fail the way zip_close can.
struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

ZipPtr open_zip(const fs::path& path) {
  int err = 0;
  // ZIP_CHECKCONS makes libzip compare the archive's headers with its central directory, so an
  // inconsistent file is refused at opening. A missing file and one that is no ZIP end in the same
  // error.
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!z) throw ValueError(core::pyformat(kNotAZip, Value(path.string())));
  return ZipPtr(z);
}

// Takes the size from the archive's directory, reads that many bytes in one call and accepts the
// data only if the count matches and closing succeeds.
std::string read_entry(zip_t* z, zip_uint64_t index, const std::string& name) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(z, index, 0, &st) != 0) throw ValueError(core::pyformat(kBadZipEntry, Value(name)));
  zip_file_t* f = zip_fopen_index(z, index, 0);
  if (!f) throw ValueError(core::pyformat(kBadZipEntry, Value(name)));
  std::string data(static_cast<std::size_t>(st.size), '\0');
  // An empty entry skips the read and counts as 0 bytes, which then agrees with its recorded size.
  const zip_int64_t n = data.empty() ? 0 : zip_fread(f, data.data(), data.size());
  const int closed = zip_fclose(f);  // checks the CRC
  // The entry is already closed at this point, so throwing leaves no file handle open.
  if (n < 0 || static_cast<zip_uint64_t>(n) != st.size || closed != 0)
    throw ValueError(core::pyformat(kBadZipEntry, Value(name)));
  return data;
}

// Steps from one sequence to the next by its length; a length of 0 marks bytes that start no valid
// sequence, and it would also stop the loop from advancing.
bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = core::utf8_sequence_length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// The set leaves out "\n", on which the caller has already split, but holds "\r", so lines ending
// in CRLF read like the others. A blank line gives an empty text.
std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\f\v");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\f\v");
  return std::string(s.substr(b, e - b + 1));
}

[[noreturn]] void bad_ini(std::size_t line, const std::string& why) {
  throw ValueError(core::pyformat(kBadIni, {Value(static_cast<std::int64_t>(line)), Value(why)}));
}

// Section name -> entry names in order.
std::map<std::string, std::vector<std::string>> parse_ini(const std::string& text) {
  std::map<std::string, std::vector<std::string>> sections;
  // Points into the map. Inserting further sections does not move a std::map's elements, so the
  // pointer stays valid until the next header replaces it.
  std::vector<std::string>* current = nullptr;
  bool last_without_value = false;
  // A line continues the value of the name line above it only when it is
  // indented deeper than that line (the indent of the last header or name).
  bool has_name = false;
  std::size_t indent_level = 0;
  std::size_t lineno = 0;
  std::size_t start = 0;
  // The comparison includes the end position so that a last line without a newline is still read.
  // Text that ends in one yields an extra empty line, which is skipped.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view raw(text.data() + start, end - start);
    // Advanced before the first continue below; otherwise a skipped line would be read again
    // forever.
    start = end + 1;
    ++lineno;
    const std::string line = trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    const std::size_t indent = raw.find_first_not_of(" \t\r\f\v");
    // After "a = 1" at indent 0, a line indented by 2 belongs to the value and is dropped, since
    // only names are collected. Blank lines and comments were skipped before this and leave
    // indent_level as it was.
    if (current && has_name && indent > indent_level) {
      if (last_without_value) bad_ini(lineno, "a continuation line after a name without a value");
      continue;  // a value's continuation
    }
    indent_level = indent;
    // A header: "[", a name of at least one character, and the line's last
    // "]"; what follows that bracket is no part of the name.
    const std::size_t close = line.rfind(']');
    if (line.front() == '[' && close != std::string::npos && close > 1) {
      // In "[a]b] tail" the last bracket is at 4, so the name is the 3 characters "a]b". For "[]"
      // it is at 1, which fails the test above, and the line goes on as a name.
      const std::string name = line.substr(1, close - 1);
      if (sections.contains(name)) bad_ini(lineno, "section '" + name + "' repeated");
      current = &sections[name];
      last_without_value = false;
      // Directly after a header no line can be a continuation, so an indented first name is still
      // taken as a name.
      has_name = false;
      continue;
    }
    if (!current) bad_ini(lineno, "text before the first section header");
    // The first "=" ends the name, so later ones belong to the value. Without one, eq is npos and
    // substr takes the whole line.
    const auto eq = line.find('=');
    const std::string name = trim(line.substr(0, eq));
    if (name.empty()) bad_ini(lineno, "a line with nothing before '='");
    if (std::find(current->begin(), current->end(), name) != current->end())
      bad_ini(lineno, "name '" + name + "' repeated");
    current->push_back(name);
    has_name = true;
    last_without_value = eq == std::string::npos;
  }
  return sections;
}

// Checks whole segments between slashes, so "a/../b" is refused while "a..b" passes.
bool safe_name(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) return false;
  std::size_t at = 0;
  while (at <= name.size()) {
    std::size_t end = name.find('/', at);
    if (end == std::string::npos) end = name.size();
    if (name.compare(at, end - at, "..") == 0 && end - at == 2) return false;
    at = end + 1;
  }
  return true;
}

struct Entry {
  std::string name;
  std::string data;
  storage::ZipMemberAttributes attributes;
};

// Holds each entry's bytes in memory, which lets a merge replace the very archive it has read. The
// first name that safe_name refuses ends the reading.
std::vector<Entry> entries_of(const fs::path& path) {
  const ZipPtr z = open_zip(path);
  std::vector<Entry> out;
  const zip_int64_t n = zip_get_num_entries(z.get(), 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!name) throw ValueError(core::pyformat(kNotAZip, Value(path.string())));
    Entry e{.name = name,
            .data = {},
            .attributes = storage::zip_member_attributes(z.get(), static_cast<zip_uint64_t>(i))};
    if (!safe_name(e.name))
      throw ValueError(core::pyformat(kUnsafeEntry, {Value(e.name), Value(path.string())}));
    // A name ending in "/" is a folder and has no content to read.
    if (!e.name.ends_with("/")) e.data = read_entry(z.get(), static_cast<zip_uint64_t>(i), e.name);
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

std::vector<std::string> load_vexo_columns(const std::string& vexo_path) {
  std::string text;
  {
    // The inner block closes the archive as soon as the text is copied out, before any parsing.
    const ZipPtr z = open_zip(vexo_path);
    const zip_int64_t i = zip_name_locate(z.get(), "model.ini", 0);
    if (i < 0) throw ValueError(core::pyformat(kNoModelIni, Value(vexo_path)));
    text = read_entry(z.get(), static_cast<zip_uint64_t>(i), "model.ini");
  }
  if (!valid_utf8(text)) throw ValueError(core::pyformat(kModelIniNotUtf8, Value(vexo_path)));
  auto sections = parse_ini(text);
  const auto cols = sections.find("columns");
  if (cols == sections.end()) throw ValueError(std::string(kNoColumnsSection));
  std::vector<std::string> names = cols->second;
  // Default names come after the section's own, and those already present are not repeated:
  // columns "a", "model_pred" with defaults "b", "a" give "a", "b" once "model_pred" is taken out.
  if (const auto d = sections.find("DEFAULT"); d != sections.end())
    for (const auto& n : d->second)
      if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  const auto pred = std::find(names.begin(), names.end(), "model_pred");
  if (pred == names.end()) throw ValueError(std::string(kNoModelPred));
  names.erase(pred);
  return names;
}

void merge_scoring_archives(const fs::path& target, const fs::path& experiment_zip) {
  // Both archives are fully read before the writer is created on the target's path.
  const std::vector<Entry> own = fs::exists(target) ? entries_of(target) : std::vector<Entry>{};
  const std::vector<Entry> added = entries_of(experiment_zip);
  std::set<std::string> names;
  for (const auto& e : own) names.insert(e.name);
  // Since every accepted name joins the set, a name that occurs twice within the experiment's
  // archive is refused as well.
  for (const auto& e : added)
    if (!names.insert(e.name).second)
      throw ValueError(core::pyformat(kDuplicateEntry, {Value(e.name), Value(experiment_zip.string())}));
  storage::ZipWriter zip(target);
  // The target's own entries stay as they were; each copied one carries its
  // name and bytes alone: stored, a file for its owner alone, dated the
  // fixed ZIP epoch (1980-01-01), so that the same archives merge to the
  // same bytes.
  for (const auto& e : own) zip.add_bytes(e.name, e.data, e.attributes);
  // Folders are recognised by their trailing slash, the same sign entries_of uses when it skips
  // their data.
  for (const auto& e : added)
    zip.add_bytes(
        e.name, e.data,
        {.mode = e.name.ends_with("/") ? std::uint32_t{S_IFDIR | 0775} : std::uint32_t{S_IFREG | 0600},
         .mtime = 0});
  // Reached only after every entry was added; an exception before it leaves the merge unfinished
  // and the target untouched.
  zip.close();
}

}  // namespace vennelcore::scoring

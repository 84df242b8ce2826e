/*
 * Builds the directory in which an interpretation's scorer programs run, then warms up the service
 * that will run them. generate_ondemand_scripts drives the helpers in a fixed order: program texts
 * are made in memory, the archive is unpacked, the install script is written and run, the programs
 * are written, and one query per program is posted. Each step needs the one before it, as the
 * script installs wheels that the unpacking has put in place. The helpers report trouble by
 * throwing, and generate_ondemand_scripts turns those exceptions into log lines. The two flags
 * klime and standalone_mode decide together which wheels, programs and queries take part.
 */
#include "vennelcore/interpretation/ondemand/environment.h"

#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/utf8.h"
#include "vennelcore/interpretation/ondemand/forkwell_client.h"
#include "vennelcore/interpretation/ondemand/messages.h"
#include "vennelcore/interpretation/ondemand/scorer_calls.h"
#include "vennelcore/interpretation/ondemand/scorer_scripts.h"
#include "vennelcore/scoring/output_text.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/system/command.h"
#include "vennelcore/system/console.h"

namespace vennelcore::interpretation {

namespace fs = std::filesystem;
namespace msg = ondemand_msg;

namespace {

// Written directly into the interpretation directory, because the script changes to its own folder
// and uses paths relative to it.
constexpr std::string_view kInstallScript = "install_lumex_scoring.sh";
// Holds scorer.zip and also receives its entries. install_script_text spells the same folder out
// in its wheel paths, so the two must change together.
constexpr std::string_view kScoringDir = "scoring_pipeline_lumex";

// Why an entry name may not be unpacked; empty when it may.
std::string entry_problem(const std::string& name, zip_uint8_t opsys, zip_uint32_t attributes) {
  // Refusing the empty name here is also what lets extract_scorer_archive call name.back() later.
  if (name.empty()) return "an empty name";
  if (name.front() == '/') return "an absolute path";
  if (name.find('\\') != std::string::npos) return "a backslash";
  // Whole segments are compared, so "a/../b" is refused while "a..b/c" passes.
  std::stringstream ss(name);
  std::string part;
  while (std::getline(ss, part, '/'))
    if (part == "..") return "a \"..\" segment";
  // Archives made on Unix keep the file mode in the upper 16 bits of the attributes. A link with
  // mode 0120777 gives 0xA1FF after the shift, and the S_IFMT mask leaves 0xA000, which is
  // S_IFLNK.
  if (opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK) return "a link";
  return {};
}

// zip_discard closes the archive without writing anything back, which suits a read-only use, and
// as a deleter it also runs when an entry check throws.
struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};

void write_text_file(const std::string& path, const std::string& text) {
  storage::write_file_replace(path, text);
}

// The script's output goes to the debug stream once it has ended: its
// standard output line by line, its error output in one "stderr:" line.
// Both are read as UTF-8 with bad bytes replaced, so that an installer
// that prints a non-ASCII character on its error stream does not turn a
// finished install into a failed one.
void run_install(const std::string& script_file) {
  const auto r = system::run_command({"/usr/bin/bash", script_file},
                                     {.timeout = std::numeric_limits<double>::infinity()});
  // Logged before the status is tested, so a failed install leaves its output in the debug stream
  // too.
  for (const std::string& line : install_output_lines(r.out)) system::printflush_debug(line);
  const std::string err = utf8_with_replacement(r.err);
  if (!err.empty()) system::printflush_debug("stderr:" + err);
  if (!r.ok()) {
    // The script's own error output explains a failure best; the generic failure text stands in
    // when the script printed none.
    throw RuntimeError(core::pyformat(msg::kInstallScriptFailed,
                                      err.empty() ? r.failure_text("/usr/bin/bash") : err));
  }
}

// Posts one query with an empty input. The reply is dropped undecoded, so what the caller sees as
// a failure is an exception from building or posting the query.
void prime(const std::string& tmp_dir, std::string_view script) {
  const Value payload = scorer_query_payload(scorer_command(tmp_dir, script), "");
  post_forkwell(forkwell_address(), forkwell_token(), core::py_json_dumps(payload));
}

}  // namespace

std::string utf8_with_replacement(std::string_view bytes) {
  std::string out;
  // A first estimate, not a limit: a replaced byte grows from one byte to three.
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    // A length of 0 means that no well-formed sequence starts at i.
    const std::size_t n = core::utf8_sequence_length(bytes, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Advancing by a single byte lets decoding pick up again at the next one and guarantees that
      // the loop ends. The bytes 'a', 0xFF, 'b' become 'a', U+FFFD, 'b', five bytes in all.
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::vector<std::string> install_output_lines(std::string_view out) {
  return scoring::split_lines(utf8_with_replacement(out));
}

std::string install_script_text(bool klime, bool standalone_mode) {
  // With "set -e" the first failing command ends the script with its error status, which
  // run_install turns into an exception. With klime false and standalone_mode true no pip line is
  // added, and the script just creates and activates the environment.
  std::string s =
      "#!/usr/bin/env bash\n"
      "set -e\n"
      "cd \"$(dirname \"$0\")\"\n"
      "/usr/bin/python3 -m venv --system-site-packages env\n"
      "source env/bin/activate\n";
  // From the unpacked wheels alone, nothing fetched from a package index:
  // each package's folder holds its own wheel and the engine's run-time
  // wheels it imports.
  const std::string pip =
      "python -m pip install --upgrade --upgrade-strategy only-if-needed --no-index --no-deps ";
  // The pattern stays unquoted so that bash expands it to the wheel files present.
  if (klime) s += pip + "scoring_pipeline_lumex/scoring-pipeline-lumex/*.whl\n";
  if (!standalone_mode) s += pip + "scoring_pipeline_lumex/scoring-pipeline/*.whl\n";
  return s;
}

void extract_scorer_archive(const std::string& zip_path, const std::string& dest) {
  int err = 0;
  // ZIP_CHECKCONS makes libzip apply stricter consistency checks on opening, so a damaged archive
  // can fail here before an entry is looked at.
  std::unique_ptr<zip_t, ZipCloser> z(zip_open(zip_path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err));
  if (!z) throw ValueError("cannot open the archive '" + zip_path + "' (libzip error " + std::to_string(err) + ")");
  const zip_int64_t n = zip_get_num_entries(z.get(), 0);
  std::vector<std::string> names;
  // First pass: check and collect the names without touching the disk. One name is pushed per
  // entry, so names[i] belongs to entry i in the second pass.
  for (zip_int64_t i = 0; i < n; ++i) {
    // The raw name is taken without character set conversion, so the bytes checked are the bytes
    // used for the path. A null name becomes "" and is refused.
    const char* raw = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    std::string name = raw ? raw : "";
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(z.get(), static_cast<zip_uint64_t>(i), 0, &opsys, &attributes);
    const std::string why = entry_problem(name, opsys, attributes);
    if (!why.empty()) throw ValueError(core::pyformat(msg::kBadEntry, zip_path, name, why));
    names.push_back(std::move(name));
  }
  for (zip_int64_t i = 0; i < n; ++i) {
    const std::string& name = names[static_cast<std::size_t>(i)];
    const fs::path target = fs::path(dest) / name;
    // A trailing slash marks a folder entry, which has no content to write.
    if (name.back() == '/') {
      fs::create_directories(target);
      continue;
    }
    // An archive may list "a/b.whl" without an entry for "a/", so the parent folders are made
    // here.
    fs::create_directories(target.parent_path());
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> f(zip_fopen_index(z.get(), static_cast<zip_uint64_t>(i), 0),
                                                         zip_fclose);
    if (!f) throw ValueError("cannot read the entry '" + name + "' of '" + zip_path + "'");
    std::string data;
    char buf[1 << 16];
    for (zip_int64_t got; (got = zip_fread(f.get(), buf, sizeof buf)) > 0;) data.append(buf, static_cast<std::size_t>(got));
    storage::write_file_replace(target.string(), data);
  }
}

void generate_ondemand_scripts(const OndemandScriptsArgs& a) {
  // K-LIME takes part when neither flag rules it out; this one value steers the program text, the
  // wheels, the written file and the query.
  const bool klime = !a.multinomial && !a.skip_klime;
  const auto install_failed = [&a] { logging::loggerwarning(a.logger, std::string(msg::kInstallFailed)); };
  try {
    // Made absolute so that the script path and the scorer commands do not depend on the working
    // directory.
    const std::string dir = storage::absolute_path(a.tmp_dir);
    // The variable affects the log line alone: the install script calls /usr/bin/python3 in both
    // cases.
    const char* venv = std::getenv("VIRTUAL_ENV");
    if (venv)
      logging::loggerinfo(a.logger, std::string(msg::kVirtualEnvFound) + venv);
    else
      logging::loggerinfo(a.logger, std::string(msg::kSystemPython));
    const std::string zip_path = storage::join_path(storage::join_path(dir, kScoringDir), "scorer.zip");
    // Declared outside the inner try because the texts are made before the install but written
    // after it.
    std::string shapley, klime_text;
    try {
      // The keys go into the programs' text: refused before anything is set up.
      if (!a.standalone_mode) shapley = shapley_script_text(a.vaz_key);
      if (klime) klime_text = klime_script_text(a.vaz_key, a.lumex_key, a.standalone_mode);
      extract_scorer_archive(zip_path, storage::join_path(dir, kScoringDir));
    } catch (const ValueError& e) {
      // A ValueError gives two warnings: its reason here, then the general one from the outer
      // handler after the rethrow.
      logging::loggerwarning(a.logger, core::pyformat(msg::kInstallReason, std::string(e.what())));
      throw;
    }
    const std::string script_file = storage::join_path(dir, kInstallScript);
    write_text_file(script_file, install_script_text(klime, a.standalone_mode));
    run_install(script_file);
    // Reached only when run_install has returned normally, so a failed install writes no scorer
    // program.
    if (!a.standalone_mode) write_text_file(storage::join_path(dir, kShapleyScript), shapley);
    if (klime) write_text_file(storage::join_path(dir, kKlimeScript), klime_text);
    logging::loggerinfo(a.logger, std::string(msg::kInstalled));
    logging::loggerinfo(a.logger, std::string(msg::kPriming));
    // Priming has its own handler: the environment is already in place, so a service that does not
    // answer must not be logged as a failed install.
    try {
      if (klime) prime(dir, kKlimeScript);
      if (!a.standalone_mode) prime(dir, kShapleyScript);
      logging::loggerinfo(a.logger, std::string(msg::kPrimed));
    } catch (const std::exception&) {
      logging::loggerinfo(a.logger, std::string(msg::kPrimeFailed));
    }
  } catch (const std::exception&) {
    // The exception's text is not logged here. A ValueError from the preparation has given its
    // reason above, and the script's error output is in the debug stream.
    install_failed();
  } catch (const Interrupted&) {
    // A stop or an exit request during the set-up ends it like any failure:
    // one warning, and the caller goes on.
    install_failed();
  } catch (const ExitRequest&) {
    install_failed();
  }
}

}  // namespace vennelcore::interpretation

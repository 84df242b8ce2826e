#include "vennelcore/experiment/outputs/archives.h"

#include <glob.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <limits>

#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/outputs/archive_messages.h"
#include "vennelcore/host/command.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/storage/zip_writer.h"

namespace vennelcore::experiment {

namespace {

constexpr std::string_view kJournalUnit = "vaz-vaz";
constexpr std::string_view kExcludedFromSummary = "best_individual.iter";

// A piece of a search path: literal text (its wildcard characters match only
// themselves) or a wildcard pattern.
struct PathPiece {
  std::string text;
  bool literal = true;
};
PathPiece lit(std::string s) {
  return {std::move(s), true};
}
PathPiece pat(std::string s) {
  return {std::move(s), false};
}

std::string escape_glob(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Joins the pieces as paths join: "/" between them, an empty piece adds
// nothing, a piece that begins with "/" discards everything before it.
std::string join_pattern(const std::vector<PathPiece>& pieces) {
  std::string out;
  for (const PathPiece& p : pieces) {
    if (p.text.empty()) continue;
    const std::string text = p.literal ? escape_glob(p.text) : p.text;
    if (text.front() == '/') {
      out = text;
    } else if (out.empty() || out.back() == '/') {
      out += text;
    } else {
      out += "/" + text;
    }
  }
  return out;
}

// Matches in directory order; a missing or unreadable directory gives none.
std::vector<std::string> glob_matches(const std::vector<PathPiece>& pieces) {
  const std::string pattern = join_pattern(pieces);
  std::vector<std::string> out;
  if (pattern.empty()) return out;
  glob_t g{};
  if (::glob(pattern.c_str(), GLOB_NOSORT, nullptr, &g) == 0) {
    for (std::size_t i = 0; i < g.gl_pathc; ++i) out.emplace_back(g.gl_pathv[i]);
  }
  ::globfree(&g);
  return out;
}

// The match whose status-change time is latest (the first on a tie); a
// match that is gone before it is looked at is passed over.
std::vector<std::string> newest_match(const std::vector<PathPiece>& pieces) {
  std::optional<std::string> best;
  struct timespec best_time {};
  for (const std::string& m : glob_matches(pieces)) {
    struct stat st {};
    if (::stat(m.c_str(), &st) != 0) continue;
    const bool later = !best || st.st_ctim.tv_sec > best_time.tv_sec ||
                       (st.st_ctim.tv_sec == best_time.tv_sec && st.st_ctim.tv_nsec > best_time.tv_nsec);
    if (later) {
      best = m;
      best_time = st.st_ctim;
    }
  }
  if (!best) return {};
  return {*best};
}

void append(std::vector<std::string>& to, const std::vector<std::string>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

std::string base_name(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

bool exists_now(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// Adds each existing path under `prefix` + its base name; a path that is
// gone gets the DEBUG line.
void add_members(storage::ZipWriter& zip, const std::vector<std::string>& paths, const std::string& prefix,
                 const logging::LoggerArg& logger, std::string_view excluded = {}) {
  for (const std::string& path : paths) {
    if (!excluded.empty() && path.find(excluded) != std::string::npos) continue;
    if (!exists_now(path)) {
      logging::loggerdebug(logger, core::pyformat(kFileMissingDuringZip, path));
      continue;
    }
    zip.add_path(path, prefix + base_name(path));
  }
}

std::string python_list_text(const std::vector<std::string>& argv) {
  std::string out = "[";
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i) out += ", ";
    out += "'" + argv[i] + "'";
  }
  return out + "]";
}

// Writes the journal extract of the service since `since` into `path`;
// throws with the reason when the reader is missing, fails or its output is
// not UTF-8 (the file then holds what was written before).
void write_journal_extract(const std::filesystem::path& path, const std::string& since) {
  std::ofstream out(path, std::ios::trunc);
  const std::vector<std::string> argv{"journalctl", "-u", std::string(kJournalUnit), "-S", since};
  const host::ProgramRun run = host::run_program(argv, journal_reader_options());
  if (run.not_found) throw FileNotFoundError(std::string(kJournalNotFound));
  if (run.exit_status != 0)
    throw OSError(core::pyformat(kJournalFailed, python_list_text(argv), run.exit_status.value_or(-1)));
  if (!host::is_valid_utf8(run.out)) throw ValueError(std::string(kJournalNotUtf8));
  for (const std::string& line : host::split_lines_keep(run.out)) out << line << '\n';
}

std::string archive_path(const std::filesystem::path& tmp_dir, std::string_view format,
                         const std::string& id) {
  return (tmp_dir / fmt::format(fmt::runtime(format), id)).string();
}

}  // namespace

host::RunOptions journal_reader_options() {
  // The reader runs to its end, however long it takes, and the extract
  // holds all it printed.
  return {.timeout = std::numeric_limits<double>::infinity(),
          .capture_stderr = true,
          .max_output = std::numeric_limits<std::size_t>::max()};
}

std::string journal_since_text(std::chrono::system_clock::time_point t) {
  const auto secs = std::chrono::time_point_cast<std::chrono::seconds>(t);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(t - secs).count();
  std::time_t tt = std::chrono::system_clock::to_time_t(secs);
  if (micros < 0) {
    micros += 1000000;
    tt -= 1;
  }
  std::tm tm{};
  localtime_r(&tt, &tm);
  std::string out = fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", tm.tm_year + 1900, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (micros != 0) out += fmt::format(".{:06d}", micros);
  return out;
}

std::optional<std::string> collect_summary(const std::filesystem::path& tmp_dir,
                                           const logging::LoggerArg& logger,
                                           const std::string& experiment_id) {
  const std::string dir = tmp_dir.string();
  auto in_dir = [&](const char* pattern) { return glob_matches({lit(dir), pat(pattern)}); };
  // Every listing is taken before anything is written.
  const auto json = in_dir("*.json");
  std::vector<std::string> paths = in_dir("features*.txt");
  append(paths, in_dir("tuning_leaderboard.txt"));
  append(paths, in_dir("target_transform_tuning_leaderboard.txt"));
  append(paths, in_dir("ensemble*.txt"));
  append(paths, in_dir("preview.txt"));
  append(paths, in_dir("summary.txt"));
  append(paths, json);
  if (paths.empty()) return std::nullopt;

  const std::string path = archive_path(tmp_dir, kSummaryArchiveFormat, experiment_id);
  logging::loggerinfo(logger, core::pyformat(kArchivingSummary, path));
  storage::ZipWriter zip(path);
  add_members(zip, paths, "", logger, kExcludedFromSummary);
  zip.close();
  return path;
}

LogsArchiveMembers logs_archive_members(const std::filesystem::path& tmp_dir,
                                        const logging::LoggerArg& logger, const std::string& experiment_id,
                                        bool testing_attack, const LogsTaskInfo& task,
                                        std::chrono::system_clock::time_point datetime_start) {
  const std::string dir = tmp_dir.string();
  const bool server_logs = config::config().get_bool("collect_server_logs_in_experiment_logs");

  // Where each kind of log is sought.
  const std::string rel_path_server = testing_attack ? "../.." : "..";
  const std::string rel_path_exp_logs = testing_attack ? "" : "..";
  const std::string rel_path_qiro = testing_attack ? "" : "/log/*/";
  const std::string rel_path_console1 = testing_attack ? "" : "/log/*/";
  const std::string rel_path_console2 = testing_attack ? "" : "/opt/vennel/vaz/log/*/";
  std::vector<PathPiece> console3{pat("log/*/")};
  if (testing_attack) {
    console3 = {};
  } else if (task.server_cwd) {
    console3 = {lit(task.server_cwd->string()), lit("log")};
  }

  std::optional<std::string> journal_path;
  if (server_logs) {
    journal_path = (tmp_dir / kJournalExtractName).string();
    try {
      write_journal_extract(*journal_path, journal_since_text(datetime_start));
    } catch (const std::exception& e) {
      logging::loggerwarning(logger, core::pyformat(kNoJournalExtract, std::string(e.what())));
    }
  }

  LogsArchiveMembers m;
  if (server_logs) {
    append(m.toplevel,
           glob_matches({lit(dir), lit(rel_path_server), lit(std::string(logging::main_log_file_name))}));
    append(m.toplevel, glob_matches({lit(dir), lit(rel_path_server),
                                     lit(std::string(logging::main_log_file_name_anonymized))}));
  }
  // The experiment's logs lie beside its directory (in it for the test layout).
  for (const std::string& name : {logging::exp_log(experiment_id), logging::exp_log_anonymized(experiment_id)})
    append(m.toplevel, glob_matches({lit(dir), lit(rel_path_exp_logs), lit(name)}));
  append(m.toplevel,
         glob_matches({lit(dir), lit(fmt::format(fmt::runtime(kSummaryArchiveFormat), experiment_id))}));
  if (server_logs) {
    for (const char* name : {"qiro.log", "vennel.log", "forkwell.log"})
      append(m.toplevel, newest_match({lit(dir), pat(rel_path_qiro), lit(name)}));
  }

  append(m.details, glob_matches({lit(dir), pat("*.std*")}));
  append(m.details, glob_matches({lit(dir), pat("*.stack")}));
  append(m.details, glob_matches({lit(dir), lit(".."), pat("*.stack")}));
  append(m.details, glob_matches({lit(dir), pat("*.brokenstack")}));
  append(m.details, glob_matches({lit(dir), pat("*xgbobj*.dat")}));
  append(m.details, glob_matches({lit(dir), pat("*timings.txt")}));
  if (server_logs) {
    append(m.details, newest_match({pat(rel_path_console1), lit("vaz.log")}));
    append(m.details, newest_match({pat(rel_path_console2), lit("vaz.log")}));
    std::vector<PathPiece> third = console3;
    third.push_back(lit("vaz.log"));
    append(m.details, newest_match(third));
    m.details.push_back(*journal_path);
  }
  return m;
}

std::optional<std::string> collect_logs(const std::filesystem::path& tmp_dir,
                                        const logging::LoggerArg& logger, const std::string& experiment_id,
                                        bool testing_attack, const LogsTaskInfo& task,
                                        std::chrono::system_clock::time_point datetime_start) {
  const LogsArchiveMembers m =
      logs_archive_members(tmp_dir, logger, experiment_id, testing_attack, task, datetime_start);
  if (m.toplevel.empty() && m.details.empty()) return std::nullopt;
  const std::string path = archive_path(tmp_dir, kLogsArchiveFormat, experiment_id);
  logging::loggerinfo(logger, core::pyformat(kArchivingLogs, path));
  storage::ZipWriter zip(path);
  add_members(zip, m.toplevel, "", logger);
  add_members(zip, m.details, "details/", logger);
  zip.close();
  return path;
}

}  // namespace vennelcore::experiment

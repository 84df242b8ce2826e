/*
 * Checks a finished experiment's scoring packages against its test set by running them and reading
 * the predictions they write. The Python check scores the test file in up to three output modes
 * and requires each result to be readable as a table. The vexo check unpacks the pipeline archive,
 * runs an external runtime on it and compares its predictions with a predictions file that must
 * already exist. Both resolve stored paths against the same data directory and report failure by
 * throwing, with result files removed through a scope guard unless the caller keeps them.
 */
#include "vennelcore/scoring/prediction_checks.h"

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "framekit/csv/csv_reader.h"
#include "framekit/matrix/to_matrix.h"
#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/driver/result.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/scoring/build.h"
#include "vennelcore/scoring/messages.h"
#include "vennelcore/scoring/output_text.h"
#include "vennelcore/scoring/package_build.h"
#include "vennelcore/scoring/staging.h"
#include "vennelcore/scoring/test_run.h"
#include "vennelcore/scoring/worker_tasks.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/system/command.h"
#include "vennelcore/utils/frame_compare.h"
#include "vennelcore/utils/model_loading.h"

namespace vennelcore::scoring {

namespace fs = std::filesystem;
namespace fk = framekit;

namespace {

// Serves three places: the prefix of the archive's entries, the folder put beside the archive, and
// the folder below the scorer templates that holds the runtime.
constexpr std::string_view kRuntimeDir = "vexo-pipeline";

// The data directory the stored paths lie below: the one start-up fixed,
// whatever the setting says now.
std::string data_dir_of(const std::string& given) {
  // A caller's directory wins; the current setting is read only while start-up has fixed no value.
  if (!given.empty()) return given;
  return config::initialized() ? config::load_time().temporary_files_path
                               : config::config().get_string("data_directory");
}

// Removes a file when the scope ends, whatever ends it.
struct RemoveAtEnd {
  fs::path path;
  ~RemoveAtEnd() {
    // The error_code overloads keep this destructor from throwing on a filesystem error, which
    // would end the program if it ran while another exception was unwinding. An empty path is no
    // regular file, so a guard holding one removes nothing.
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) fs::remove(path, ec);
  }
};

// The first rows of a CSV as its text: the header and up to five rows.
std::string head_text(const fs::path& csv) {
  std::ifstream f(csv);
  std::string text, line;
  // Lines are counted, not CSV records: a quoted field with a line break in it uses up two of the
  // six. The newline goes before each line but the first, so the text has no trailing one; a file
  // that cannot be opened gives empty text.
  for (int i = 0; i < 6 && std::getline(f, line); ++i) text += (i ? "\n" : "") + line;
  return text;
}

fk::Frame read_table(const std::string& path) {
  fk::CsvOptions opts;
  opts.header = true;
  return fk::read_csv(path, opts);
}

std::string shape_text(const fk::Frame& f) {
  // Python's tuple form, rows first: 3 rows of 2 columns read "(3, 2)".
  return fmt::format("({}, {})", f.nrows(), f.ncols());
}

std::string names_text(const fk::Frame& f) {
  std::vector<Value> names;
  for (const auto& n : f.names()) names.emplace_back(n);
  return core::py_repr(Value::list(std::move(names)));
}

struct ZipCloser {
  // The archive is only read, so it is closed by discarding, which never writes to it.
  void operator()(zip_t* z) const { zip_discard(z); }
};

// The archive's entries below "vexo-pipeline/" into `dest` (that prefix dropped).
void unpack_runtime_dir(const fs::path& archive, const fs::path& dest) {
  int err = 0;
  // ZIP_CHECKCONS makes libzip check the archive's structure more strictly on opening. Whatever
  // makes the opening fail, a missing file included, ends in the same ValueError.
  std::unique_ptr<zip_t, ZipCloser> z(zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err));
  if (!z) throw ValueError(core::pyformat(kNotAZip, Value(archive.string())));
  const std::string prefix = std::string(kRuntimeDir) + "/";
  const zip_int64_t n = zip_get_num_entries(z.get(), 0);
  // Entries are written as they are read, so a failure part-way leaves the earlier ones in `dest`.
  // The caller therefore passes a work folder, not the final one.
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* raw = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), 0);
    // A null name becomes empty text, which lacks the prefix and is refused below.
    const std::string name = raw ? raw : "";
    const fs::path rel = fs::path(name).lexically_normal();
    const bool below = name.rfind(prefix, 0) == 0 && !rel.is_absolute() &&
                       name.find('\\') == std::string::npos && *rel.begin() == std::string(kRuntimeDir);
    bool dotdot = false;
    for (const auto& part : fs::path(name)) dotdot = dotdot || part == "..";
    if (name == prefix) continue;
    if (!below || dotdot)
      throw ValueError(core::pyformat(kBadVexoEntry, {Value(name), Value(archive.string())}));
    const fs::path target = dest / fs::path(name.substr(prefix.size()));
    if (name.back() == '/') {
      fs::create_directories(target);
      continue;
    }
    // An archive may list a file without an entry for its folder, or before it.
    fs::create_directories(target.parent_path());
    zip_stat_t st;
    zip_stat_init(&st);
    zip_file_t* f = zip_fopen_index(z.get(), static_cast<zip_uint64_t>(i), 0);
    if (!f || zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0)
      throw ValueError(core::pyformat(kBadZipEntry, Value(name)));
    std::string data(static_cast<std::size_t>(st.size), '\0');
    // An empty entry skips this read but still goes through the one below.
    const zip_int64_t got = data.empty() ? 0 : zip_fread(f, data.data(), data.size());
    // The read past the recorded size must meet the end: it is the one that
    // checks the CRC (-1 on a mismatch), so a damaged entry is never unpacked.
    char extra = 0;
    const zip_int64_t past = got < 0 ? -1 : zip_fread(f, &extra, 1);
    // The close stands first in the condition so that it runs whatever the reads gave. For a
    // recorded size of 10, only 10 bytes followed by a read of 0 pass: 9 bytes fail on the count,
    // an 11th byte fails on `past`.
    if (zip_fclose(f) != 0 || got < 0 || static_cast<zip_uint64_t>(got) != st.size || past != 0)
      throw ValueError(core::pyformat(kBadZipEntry, Value(name)));
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out << data;
    if (!out) throw OSError(core::pyformat(kCannotWrite, Value(target.string())));
  }
}

}  // namespace

void score_test_set_vexo_pipeline(const std::string& vexo_pipeline_path, const std::string& abs_test_set_path,
                                  const std::string& abs_preds_path) {
  // Made absolute first because a bare file name has an empty parent path, and the pipeline folder
  // is placed in that parent.
  const fs::path archive = fs::absolute(vexo_pipeline_path);
  const fs::path dir = archive.parent_path();
  // A fresh folder each run, put in place only once whole: a stale or
  // half-unpacked pipeline is never scored.
  OwnedDir work{fresh_sibling(dir, kRuntimeDir)};
  unpack_runtime_dir(archive, work.path);
  put_in_place(work, dir / kRuntimeDir);
  // The runtime comes from the scorer templates, not from the archive, which supplies the pipeline
  // it is given.
  const fs::path runtime = fs::path(checked_scorer_template_dir()) / kRuntimeDir / "vexo-runtime";
  if (!fs::is_regular_file(runtime)) throw OSError(core::pyformat(kNoVexoRuntime, Value(runtime.string())));
  // The runtime bounds a line of the test data as the import that read them did.
  const std::int64_t line_limit_mb =
      std::max<std::int64_t>(0, config::config().get_int("import_line_limit_mb"));
  // No time limit is set, as the run's length grows with the test data. The pipeline is named by
  // its final place, so this must follow put_in_place.
  const auto r = system::run_command(
      {runtime.string(), "--line-limit-mb", std::to_string(line_limit_mb),
       (dir / kRuntimeDir / "pipeline.vexo").string(), abs_test_set_path, abs_preds_path},
      {.timeout = std::numeric_limits<double>::infinity(), .max_output = 64 * 1024 * 1024});
  // Standard output is UTF-8 and standard error ASCII: a byte that does not
  // decode is a UnicodeDecodeError, for standard error before the exit status
  // is looked at.
  if (!r.out.empty())
    for (const auto& line : split_lines(decode_utf8_strict(r.out))) logging::print_debug(line);
  const std::string err = decode_ascii_strict(r.err);
  if (!r.err.empty()) logging::print_debug(std::string(kStderrPrefix) + err);
  // The runtime's standard error becomes the exception's message, empty if it failed without
  // writing any. On success the same text is only logged.
  if (!r.ok()) throw Exception(err);
}

// Goes from the coarse to the fine: complementary class columns, shape, column names with their
// order, then values. A mismatch is thus reported by its simplest cause, and the values are
// compared only between frames of the same layout. The caller's tolerances apply to the values
// alone.
void compare_vexo_predictions(const fk::Frame& p, const fk::Frame& v,
                              const std::optional<std::vector<std::string>>& labels, double rtol,
                              double atol) {
  if (labels && labels->size() == 2) {
    // Tested ahead of the shapes because the loop below reads columns 0 and 1 of every row.
    if (v.ncols() < 2)
      throw IndexError(core::pyformat(kVexoTooFewColumns, Value(static_cast<std::int64_t>(v.ncols()))));
    const std::vector<double> m = fk::to_matrix<double>(v);
    const std::size_t cols = v.ncols();
    for (std::size_t i = 0; i < v.nrows(); ++i) {
      const double a = m[i * cols], b = m[i * cols + 1];
      // The two class probabilities must add up to 1 within a fixed tolerance. With a = 0.3 the
      // bound is 3.01e-6: b = 0.7 passes, b = 0.69 is off by 0.01 and throws. Written as a negated
      // `<=` so that a NaN, for which every comparison is false, throws too.
      if (!(std::fabs((1 - b) - a) <= 1e-8 + 1e-5 * std::fabs(a)))
        throw AssertionError(std::string(kNotBinary));
    }
  }
  if (p.nrows() != v.nrows() || p.ncols() != v.ncols())
    throw AssertionError(core::pyformat(kShapesDiffer, {Value(shape_text(p)), Value(shape_text(v))}));
  if (p.names() != v.names())
    throw AssertionError(core::pyformat(kNamesDiffer, {Value(names_text(p)), Value(names_text(v))}));
  utils::assert_df_equal(p, v, kPredictionsMismatch, rtol, atol);
}

void check_python_scoring(const PythonCheckArgs& a) {
  const std::string data_dir = data_dir_of(a.data_directory);
  const std::string model = storage::join_path(data_dir, a.fitted_model_path);
  const std::string package = storage::join_path(data_dir, a.scoring_pipeline_path);
  const std::string preds = fs::absolute(a.preds_path).string();
  // Margins, then contributions, then plain predictions. The plain mode comes last, so a kept file
  // ends up holding plain predictions, the kind the vexo check compares with.
  for (const auto& [margin, contribs] : {std::pair{true, false}, {false, true}, {false, false}}) {
    // One test gates both margins and contributions; the plain mode always runs.
    if ((margin || contribs) && !utils::have_pred_contribs(model, std::nullopt, a.logger)) continue;
    logging::loggerinfo(a.logger, core::pyformat(kCheckingPython, {Value(margin ? "True" : "False"),
                                                                   Value(contribs ? "True" : "False")}));
    // Made anew for each mode and before the scoring, so the file goes after every pass, even one
    // that throws, and no mode can read the result of the one before. With `keep` the guard gets
    // an empty path and does nothing.
    const RemoveAtEnd clean{a.keep ? fs::path() : fs::path(a.preds_path)};
    score_test_set_scoring_pipeline({.scoring_pipeline_path = package,
                                     .abs_test_set_path = fs::absolute(a.test_path).string(),
                                     .abs_preds_path = preds,
                                     .model_key = a.experiment_id,
                                     .output_margin = margin,
                                     .pred_contribs = contribs,
                                     .logger = a.logger,
                                     .first_row_test = true,
                                     .use_old_env = true,
                                     .data_directory = data_dir});
    read_table(preds);  // a file the frame reader cannot read fails here
    logging::loggerinfo(a.logger, "\n" + head_text(preds));
  }
}

// Needs the reference predictions at `preds_path` and does not produce them: if the Python check
// is to supply them, it must run first, on the same path, with `keep` set.
void check_vexo_scoring(const VexoCheckArgs& a) {
  logging::loggerinfo(a.logger, std::string(kCheckingVexo));
  const std::string data_dir = data_dir_of(a.data_directory);
  const fs::path vexo_preds = fs::path(a.tmp_dir) / (a.experiment_id + std::string(kVexoPredsSuffix));
  // Stands before the run so that the runtime's output is removed also when scoring or comparing
  // throws. The reference file is left alone.
  const RemoveAtEnd clean{vexo_preds};
  score_test_set_vexo_pipeline(fs::absolute(storage::join_path(data_dir, a.vexo_pipeline_path)).string(),
                               fs::absolute(a.test_path).string(), fs::absolute(vexo_preds).string());
  const fk::Frame p = read_table(a.preds_path);
  const fk::Frame v = read_table(vexo_preds.string());
  compare_vexo_predictions(p, v, a.labels, a.rtol, a.atol);
}

void check_python_scoring(const logging::LoggerArg& logger, const experiment::RundriverReturn& ret,
                          const std::string& test_path, const std::string& preds_path,
                          const std::string& experiment_id, bool keep, const std::string& data_directory) {
  // Takes the stored paths from the driver's result. A result without a scoring pipeline passes an
  // empty path on; it is not refused here.
  check_python_scoring({.logger = logger,
                        .fitted_model_path = ret.fitted_model_path(),
                        .scoring_pipeline_path = ret.scoring_pipeline_path().value_or(""),
                        .test_path = test_path,
                        .preds_path = preds_path,
                        .experiment_id = experiment_id,
                        .keep = keep,
                        .data_directory = data_directory});
}

void check_vexo_scoring(const logging::LoggerArg& logger, const experiment::RundriverReturn& ret,
                        const std::string& test_path, const std::string& preds_path, double rtol, double atol,
                        const std::string& data_directory) {
  // Unlike the Python overload, this takes the experiment id from the result, along with the
  // labels that decide whether the two-column check applies.
  check_vexo_scoring({.logger = logger,
                      .experiment_id = ret.experiment_id(),
                      .tmp_dir = ret.tmp_dir(),
                      .vexo_pipeline_path = ret.vexo_pipeline_path().value_or(""),
                      .labels = ret.labels(),
                      .test_path = test_path,
                      .preds_path = preds_path,
                      .rtol = rtol,
                      .atol = atol,
                      .data_directory = data_directory});
}

}  // namespace vennelcore::scoring

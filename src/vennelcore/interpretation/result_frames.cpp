/*
 * Converts the CSV results in an interpretation's working directory into binary frame files and
 * derives the formatted K-LIME table from them. export_result_frames takes the frames one by one:
 * read_source loads a file or a directory of parts, write_bin stores it, and the source is removed
 * last. The K-LIME frame also passes through write_klime_outputs and format_rc_lime to
 * append_ranked_contributions, which ranks each row's reason codes on several threads through
 * parallelize_rows. A frame that fails is logged and the others still run, but without a complete
 * K-LIME result the export ends in an exception.
 */
#include "vennelcore/interpretation/result_frames.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <numeric>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "framekit/csv/csv_reader.h"
#include "framekit/file/frame_file.h"
#include "framekit/ops/sort.h"
#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/host/cpu_set.h"
#include "vennelcore/host/facts.h"
#include "vennelcore/host/limits.h"
#include "vennelcore/interpretation/messages.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/frame_helpers.h"
#include "vennelcore/storage/import.h"

namespace vennelcore::interpretation {

namespace fs = std::filesystem;

namespace {

// Base names of a CSV source and its binary result, without directory or extension. An empty f_in
// marks an entry to skip.
struct ResultFrame {
  std::string f_in;
  std::string f_out;
};

framekit::Frame read_result_csv(const std::string& path) {
  framekit::CsvOptions o;
  o.na_strings = storage::setting_text_list("missing_values");
  o.fill = true;
  // load_time() is reached only when the configuration is initialised; otherwise the reader stays
  // quiet.
  o.verbose = config::initialized() && config::load_time().fread_verbose;
  return framekit::read_csv(path, o);
}

framekit::Frame read_source(const std::string& csv_path) {
  if (!fs::is_directory(csv_path)) return read_result_csv(csv_path);
  std::vector<std::string> parts;
  for (const auto& e : fs::directory_iterator(csv_path)) {
    // Leaves out hidden files, such as a ".part-00000.crc" beside its part.
    if (e.path().filename().string().starts_with(".")) continue;
    parts.push_back(e.path().string());
  }
  // Directory iteration has no defined order, while the K-LIME rows are later matched to the
  // identifiers by position. The order is that of text: "part-00002" comes before "part-00010",
  // but "part-10" would come before "part-2".
  std::sort(parts.begin(), parts.end());
  if (parts.empty()) throw FileNotFoundError("no part files in " + csv_path);
  framekit::Frame first = read_result_csv(parts[0]);
  std::vector<framekit::Frame> rest;
  for (std::size_t i = 1; i < parts.size(); ++i) rest.push_back(read_result_csv(parts[i]));
  if (!rest.empty()) first.rbind_inplace(rest);
  return first;
}

void write_bin(const framekit::Frame& f, const std::string& path) {
  framekit::write_frame_file(f, path, framekit::SaveStrategy::auto_, framekit::StaleTemporaries::sweep,
                             framekit::Durability::scratch);
}

void write_klime_outputs(const ResultFramesRequest& r, const framekit::Frame& dt) {
  storage::write_datacsv(dt, r.tmp_dir + "/klime_frame.csv");
  framekit::Frame formatted = format_rc_lime(dt);
  if (!r.id_columns.empty()) {
    framekit::Frame ids = r.df.select(std::span<const std::string>(r.id_columns));
    // The two frames are joined by row position, with no key to compare, so the row count is the
    // only mismatch that can be noticed here.
    if (ids.nrows() != formatted.nrows()) {
      throw ValueError(fmt::format("the K-LIME frame has {} rows but the interpretation data {}", formatted.nrows(),
                                   ids.nrows()));
    }
    // Binding onto the identifiers puts their columns first in the file.
    ids.cbind_inplace({formatted});
    formatted = std::move(ids);
  }
  storage::write_datacsv(formatted, r.tmp_dir + "/klime_frame_formatted.csv");
  if (r.task) {
    // Sent after the file is written, so a receiver of the path can open it. The path starts at
    // the experiment's directory name, not at tmp_dir.
    r.task->sync(r.job_key,
                 Value::dict({{Value("type"), Value("lime_rc_csv_path")},
                              {Value("data"), Value::dict({{Value("export_csv_path"),
                                                            Value("lumex_experiment_" + r.job_key +
                                                                  "/klime_frame_formatted.csv")}})}}));
  }
}

}  // namespace

std::size_t work_partitions() {
  // An explicit `max_cores` is the user's budget for the process (at most
  // the usable processors); without one, or without settings at all (the
  // formatting helpers also run outside an interpretation), the host's
  // online processors but one, counted once per process (at least one
  // block on a single processor).
  const auto& cfg = config::config();
  // The setting is looked up at each call, unlike the host's count below, and only when settings
  // exist.
  if (const auto n = cfg.has_settings() ? host::explicit_thread_count(cfg.get("max_cores")) : std::nullopt)
    return static_cast<std::size_t>(host::cap_max_cores(*n));
  static const int host_blocks = std::max(1, host::logical_cpu_count() - 1);
  return static_cast<std::size_t>(host_blocks);
}

// Splits the rows into contiguous blocks, one thread each, and returns when all are done. The
// first nrows % parts blocks get one row more: 10 rows in 4 parts give 3, 3, 2 and 2. With fewer
// rows than parts, `fn` is also called with begin equal to end. It runs concurrently, so calls may
// write only to their own rows.
void parallelize_rows(std::size_t nrows, const std::function<void(std::size_t, std::size_t)>& fn) {
  const std::size_t parts = work_partitions();
  // One slot per thread, so storing an exception needs no lock.
  std::vector<std::exception_ptr> errors(parts);
  std::vector<std::thread> threads;
  std::size_t begin = 0;
  for (std::size_t p = 0; p < parts; ++p) {
    const std::size_t len = nrows / parts + (p < nrows % parts ? 1 : 0);
    const std::size_t end = begin + len;
    // p, begin and end are captured by value because the loop changes them while the thread runs.
    threads.emplace_back([&, p, begin, end] {
      try {
        // An exception leaving a thread's function would terminate the process, so it is carried
        // over to the caller.
        fn(begin, end);
      } catch (...) {
        errors[p] = std::current_exception();
      }
    });
    begin = end;
  }
  // All threads are joined before anything is rethrown, since they refer to locals of this
  // function. If several blocks failed, the exception of the lowest block is raised.
  for (auto& t : threads) t.join();
  for (auto& e : errors) {
    if (e) std::rethrow_exception(e);
  }
}

// labels[c] must belong to columns[c]. For k columns this appends 2k columns to `cols` and their
// names to `names`, leaving what is already there in place.
void append_ranked_contributions(const framekit::Frame& orig, const std::vector<std::size_t>& columns,
                                 const std::vector<std::string>& labels, std::vector<framekit::Column>& cols,
                                 std::vector<std::string>& names) {
  const std::size_t n = orig.nrows();
  const std::size_t k = columns.size();
  std::vector<std::vector<double>> values(k, std::vector<double>(n));
  for (std::size_t c = 0; c < k; ++c) {
    // The cast gives every column one type to compare, and the copy lets the threads work on plain
    // vectors.
    const auto col = orig.column(static_cast<int64_t>(columns[c])).cast(framekit::SType::float64);
    const auto span = col.span<double>();
    std::copy(span.begin(), span.end(), values[c].begin());
  }
  std::vector<std::vector<std::optional<std::string>>> ranked(k, std::vector<std::optional<std::string>>(n));
  std::vector<std::vector<double>> contribs(k, std::vector<double>(n));
  parallelize_rows(n, [&](std::size_t begin, std::size_t end) {
    // Each block has its own index buffer, refilled for every row; the shared results are written
    // only at rows of that block.
    std::vector<std::size_t> order(k);
    for (std::size_t i = begin; i < end; ++i) {
      std::iota(order.begin(), order.end(), 0);
      // Sorts by signed value, not by magnitude, with NaN last: 0.2, NaN, -0.5, 0.9 become 0.9,
      // 0.2, -0.5, NaN. The NaN tests are needed because a bare > would not be a valid ordering
      // for the sort. Equal values keep their column order.
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const double va = values[a][i], vb = values[b][i];
        if (std::isnan(vb)) return !std::isnan(va);
        if (std::isnan(va)) return false;
        return va > vb;
      });
      for (std::size_t p = 0; p < k; ++p) {
        ranked[p][i] = labels[order[p]];
        contribs[p][i] = values[order[p]][i];
      }
    }
  });
  // Rank p yields a pair side by side: name_1, contrib_1, name_2, contrib_2 and so on, the largest
  // contribution first.
  for (std::size_t p = 0; p < k; ++p) {
    cols.push_back(framekit::Column::from_strings(ranked[p]));
    names.push_back("name_" + std::to_string(p + 1));
    cols.push_back(framekit::Column::from_vector(contribs[p]));
    names.push_back("contrib_" + std::to_string(p + 1));
  }
}

framekit::Frame format_rc_lime(const framekit::Frame& orig) {
  static const char* kTail[] = {"cluster_klime", "predict_klime", "model_pred", "pred_actual"};
  // Checked before the ranking, so that an absent column is reported by name without doing the
  // work first.
  for (const char* name : kTail) {
    if (!orig.has_column(name)) throw KeyError(name);
  }
  std::vector<std::size_t> rc;
  std::vector<std::string> labels;
  for (std::size_t j = 0; j < orig.ncols(); ++j) {
    if (orig.names()[j].find("rc_") == std::string::npos) continue;
    rc.push_back(j);
    // The column "rc_age" gets the label "age", which is what appears in the name columns.
    labels.push_back(orig.names()[j].substr(3));
  }
  std::vector<framekit::Column> cols;
  std::vector<std::string> out_names;
  append_ranked_contributions(orig, rc, labels, cols, out_names);
  // These follow the ranked pairs in the order of kTail, whatever their order in the input.
  for (const char* name : kTail) {
    cols.push_back(orig.column(name));
    out_names.emplace_back(name);
  }
  return framekit::Frame(std::move(cols), std::move(out_names));
}

void export_result_frames(const ResultFramesRequest& r) {
  const auto log = logging::root_logger();
  log->info(std::string(msg::kPreparingFiles));
  if (r.task) {
    log->info(std::string(msg::kWritingFiles));
    experiment::send_update(*r.task, r.job_key, std::string(msg::kWritingFiles));
  }
  std::string qtile_name;
  // "/data/x.csv" gives "x"; a name without ".csv" is kept whole, as find then returns npos. The
  // source is looked for under this name in tmp_dir, not at the given path. An empty path leaves
  // the name empty and the entry is skipped.
  if (!r.qtile_fp.empty()) {
    qtile_name = fs::path(r.qtile_fp).filename().string();
    qtile_name = qtile_name.substr(0, qtile_name.find(".csv"));
  }
  const std::vector<ResultFrame> frames = {{"aggregatedFrame", "agg_frame"},     {"klimeFrame", "klime_frame"},
                                           {"locoFrame", "loco_frame"},          {"dtPathsFrame", "dtpaths_frame"},
                                           {"modelpredsFrame", "modelpreds_frame"}, {qtile_name, "qtile_train"}};
  std::vector<std::string> missing;
  bool klime_done = false;
  for (const auto& [f_in, f_out] : frames) {
    if (f_in.empty()) continue;
    const std::string csv_path = r.tmp_dir + "/" + f_in + ".csv";
    const std::string bin_path = r.tmp_dir + "/" + f_out + ".bin";
    // The try block covers one frame, so a source that was not produced costs a warning and the
    // loop goes on.
    try {
      framekit::Frame dt = read_source(csv_path);
      if (f_in == "aggregatedFrame") {
        log->info(std::string(msg::kSortingAggregated));
        write_bin(framekit::sort(dt, std::vector<std::string>{"model_pred"}), bin_path);
        fs::remove(csv_path);
        continue;
      }
      write_bin(dt, bin_path);
      if (f_in == "klimeFrame") {
        write_klime_outputs(r, dt);
        // Set only after the binary file and both CSV files are written, so a failure while
        // formatting also counts as having no K-LIME result.
        klime_done = true;
      }
      // The source goes last, so a failed conversion leaves it in place. remove_all also takes a
      // directory of parts.
      fs::remove_all(csv_path);
    } catch (const std::exception& e) {
      log->warning(e.what());
      // A frame whose binary file exists is not listed, for instance when only the removal of its
      // source failed.
      if (!fs::exists(bin_path)) missing.push_back(f_in);
    }
  }
  // Without the K-LIME reason codes the interpretation has no result.
  if (!klime_done) {
    std::string list;
    for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
    // Raised after every frame had its turn, so the message can name the other missing frames too,
    // as in "klimeFrame, locoFrame".
    throw InvalidDataError(fmt::format(fmt::runtime(msg::kKlimeMissing), list));
  }
}

}  // namespace vennelcore::interpretation

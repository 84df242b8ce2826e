/*
 * Finds which types each requested column may take, judging by its stored type, its distinct
 * values and its text. detect_types calls detect_types_and_cardinality, which retries
 * detect_types_inner; that one imports the table, writes a row sample to a temporary file, cuts
 * the columns into batches and merges the answers by type. A batch carries the sample's path and
 * column names rather than data, so it can run in another process, where possible_type_detector
 * opens the sample and column_types judges one column at a time. The sample file must therefore
 * outlive the batches. Shared state is the configuration, the process-wide random generator and a
 * batch runner kept behind a mutex.
 */
#include "vennelcore/experiment/prep/type_detect.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>

#include "framekit/base/thread_pool.h"
#include "framekit/csv/csv_reader.h"
#include "framekit/frame/frame.h"
#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/dates/detect.h"
#include "vennelcore/experiment/dates/parse.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/prep/column_stats.h"
#include "vennelcore/host/openblas.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/process/traced.h"
#include "vennelcore/process/wrappers.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/import.h"
#include "vennelcore/storage/remove.h"
#include "vennelcore/system/console.h"
#include "vennelcore/utils/thread_counts.h"

namespace vennelcore::experiment {

using framekit::Column;
using framekit::LType;
using framekit::Scalar;

// When the caller names no types, this order is also the order of the entries in the result.
const std::vector<std::string>& all_column_types() {
  static const std::vector<std::string> k = {"num", "cat", "date", "datetime", "text", "id"};
  return k;
}

namespace {

std::mutex& type_runner_mutex() {
  static std::mutex m;
  return m;
}
// Use only with type_runner_mutex() held. While it is empty, detect_types_inner runs the batches
// itself.
TypeBatchRunner& type_runner() {
  static TypeBatchRunner r;
  return r;
}

// Exact match. It serves both for the types asked for and for those already found.
bool wants(const std::vector<std::string>& types, std::string_view t) {
  return std::find(types.begin(), types.end(), t) != types.end();
}

Value text_list(const std::vector<std::string>& v) {
  Value::List l;
  for (const auto& s : v) l.emplace_back(s);
  return Value(std::move(l));
}

// Distinct non-missing numbers of a numeric column, infinities counted as missing.
std::vector<double> numeric_uniques(const Column& col) {
  std::vector<double> v;
  v.reserve(col.nrows());
  for (size_t i = 0; i < col.nrows(); ++i) {
    const Scalar s = col.get(i);
    if (s.is_na()) continue;
    const double d = s.as_double();
    if (std::isinf(d)) continue;
    v.push_back(d);
  }
  // Sorting comes first because std::unique drops only neighbouring duplicates: 3, missing, inf,
  // 1, 3 ends as 1, 3.
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// The date step: "date" for values without a time of day, else "datetime".
// A format whose parse failed only on a date out of the engine's range puts
// that date's text in `out_of_range`.
std::optional<std::string> date_candidate(const std::string& name, const std::vector<std::string>& uniques,
                                          std::optional<std::string>& out_of_range) {
  // Declared outside the try so that the handler can tell a failed detection (still empty) from a
  // failed parse (format known).
  std::string format;
  try {
    format = detect_format(uniques).get_format_string();
    std::vector<std::optional<std::string>> values(uniques.begin(), uniques.end());
    const auto parsed = to_datetime_fast(values, format);
    logging::print_debug(core::pyformat(kDetectedDatetimeFormat, name, format));
    // A missing value does not speak against a plain date. One value off midnight is enough for
    // "datetime": one hour leaves a remainder of 3600e9 nanoseconds, not 0.
    const bool day = std::all_of(parsed.begin(), parsed.end(), [](const auto& p) {
      constexpr std::int64_t kDayNs = 86400LL * 1000000000LL;
      return !p || ((*p % kDayNs) + kDayNs) % kDayNs == 0;
    });
    return day ? "date" : "datetime";
  } catch (const std::exception&) {
    if (format.empty()) return std::nullopt;
    // The parse failed as a whole, so each value is tried alone. The first out-of-bounds date is
    // reported only if all the values fit the format; a single text that does not fit means this
    // is no date column, and nothing is reported.
    bool others_fit = true;
    std::optional<std::string> first_out;
    for (const std::string& u : uniques) {
      const auto p = parse_datetime(u, format);
      if (!p) others_fit = false;
      else if (p->out_of_bounds && !first_out) first_out = u;
    }
    if (others_fit) out_of_range = first_out;
    return std::nullopt;
  }
}

// Builds the candidates in the order number, category, date, text, id. The order matters: the id
// step depends on the counts taken earlier and on whether a date type was found.
std::vector<std::string> column_types(const framekit::Frame& frame, size_t k, const TypeBatchArgs& args,
                                      std::int64_t& num_uniques, std::optional<std::string>& out_of_range) {
  const auto& cfg = config::config();
  const std::string& name = args.cols[k];
  const Column& col = frame.column(name);
  const auto nrows = static_cast<double>(frame.nrows());
  const LType lt = col.ltype();
  const bool is_str = lt == LType::str;
  // A set flag makes even a column stored as real count as integer, which opens the Benford and id
  // rules to it. The size test lets a short flag list stand for "not flagged".
  const bool is_int =
      lt == LType::int_ || (args.is_int_cols && k < args.is_int_cols->size() && (*args.is_int_cols)[k]);
  const bool is_real = lt == LType::real;
  const bool is_bool = lt == LType::bool_;
  const auto& types = args.types_to_detect;
  std::vector<std::string> out;
  // Stays -1 unless a step below really counts; callers pass it on as "no count taken".
  num_uniques = -1;

  if (is_int || is_real || is_bool) {
    // Added without asking whether "num" is wanted: detect_types_inner lists only requested types,
    // so an unrequested one drops out in the merge.
    out.emplace_back("num");
    if (cfg.get_bool("num_as_cat") && args.num_as_cat && wants(types, "cat")) {
      const std::vector<double> uniques = numeric_uniques(col);
      num_uniques = static_cast<std::int64_t>(uniques.size());
      // Needs few distinct values and also at least one fewer than the rows. With a limit of 50,
      // for example, 12 values in 1000 rows are a category, but 12 in 12 rows are not.
      if (num_uniques <= cfg.get_int("max_int_as_cat_uniques") && static_cast<double>(num_uniques) < nrows) {
        out.emplace_back("cat");
      } else if (is_int) {
        // An integer column that misses the count rule gets a second test: a score at or above the
        // threshold makes it a category. If the score cannot be computed, the error is printed and
        // the column merely goes without "cat", except under hard_asserts.
        try {
          if (get_benford(uniques, name) >= cfg.get_double("benford_mad_threshold_int"))
            out.emplace_back("cat");
        } catch (const std::exception& e) {
          system::printflush(system::make_items(py_str_of_error(e)));
          if (cfg.get_bool("hard_asserts")) throw;
        }
      }
    }
  } else if (wants(types, "cat")) {
    // Columns that are not numeric are offered as categories whatever their number of distinct
    // values.
    out.emplace_back("cat");
  }

  // The distinct count the id rule for strings uses; it can become smaller than num_uniques in the
  // date step.
  std::size_t string_uniques = 0;
  if (is_str) {
    std::vector<std::optional<std::string>> values;
    values.reserve(col.nrows());
    for (size_t i = 0; i < col.nrows(); ++i) {
      if (col.is_na(i))
        values.emplace_back();
      else
        values.emplace_back(std::string(col.str(i)));
    }
    // Works on a copy because the text score needs the repeated values too. All missing entries
    // together count as one distinct value: "a", "b", "a" and a missing one give 3.
    std::vector<std::optional<std::string>> distinct = values;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    num_uniques = static_cast<std::int64_t>(distinct.size());
    string_uniques = distinct.size();
    logging::loggerinfo(nullptr, core::pyformat(kUniquesForCategorical, name, num_uniques));
    if (wants(types, "date") || wants(types, "datetime")) {
      std::vector<std::string> dates;
      for (const auto& v : distinct)
        if (v && !v->empty() && *v != "None") dates.push_back(*v);
      // From here the id rule sees only the values tried as dates. Distinct entries missing, "",
      // "x" and "y" leave num_uniques at 4 but string_uniques at 2.
      string_uniques = dates.size();
      // Adds at most one type, perhaps the one of the pair that was not requested. The merge then
      // leaves it out, but it still keeps the column from becoming an id.
      if (auto d = date_candidate(name, dates, out_of_range)) out.push_back(*d);
    }
    if (wants(types, "text")) {
      // An error in this step costs the column only its "text" type; the types already found
      // stand.
      try {
        std::vector<std::string_view> present;
        for (const auto& v : values)
          if (v) present.push_back(*v);
        const double np = static_cast<double>(present.size());
        // Either bound is enough. With a relative minimum of 0.25, for example, 200 present values
        // need 50 distinct ones. The gate spares columns with few distinct values the scan of each
        // string.
        const bool gate = static_cast<double>(num_uniques) >=
                              cfg.get_double("string_col_as_text_min_relative_cardinality") * np ||
                          num_uniques >= cfg.get_int("string_col_as_text_min_absolute_cardinality");
        if (gate) {
          double sum = 0;
          // Sums over the rows, not the distinct values, so a frequent string weighs more in the
          // mean.
          for (std::string_view s : present) sum += str_stats(s);
          // No present value: the mean is NaN, logged, and never reaches the threshold.
          const double text_score = present.empty() ? std::nan("") : sum / np;
          const double threshold = cfg.get_double("string_col_as_text_threshold");
          logging::loggerinfo(
              nullptr, core::pyformat(kTextScore, name, static_cast<std::int64_t>(present.size()), text_score,
                                      threshold));
          if (text_score >= threshold) out.emplace_back("text");
        }
      } catch (const std::exception&) {
      }
    }
  }

  if (wants(types, "id")) {
    // As with text, an error here only means no "id".
    try {
      std::string lower = name;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      const double rel = cfg.get_double("max_relative_cardinality");
      // The name alone decides, in upper or lower case, with no look at the values. Real and
      // boolean columns not flagged as integer get no id by any rule.
      if ((is_int || is_str) && lower == "id") {
        out.emplace_back("id");
      } else if (is_int) {
        // If no count was taken, num_uniques is -1 and this test fails, which leads to the branch
        // that counts for itself.
        if (static_cast<double>(num_uniques) > rel * nrows) {
          out.emplace_back("id");
        } else {
          // The range is checked before the distinct count: values from 1 to 990 cannot fill 1000
          // rows without repeats, so nunique() is not called for them.
          const Scalar mx = col.max(), mn = col.min();
          // Caught by this step's own handler: a column without a minimum or maximum gets no id
          // and raises nothing.
          if (mx.is_na() || mn.is_na()) throw ValueError("no range");
          if (mx.as_double() - mn.as_double() + 1 >= nrows &&
              static_cast<double>(col.nunique()) > nrows * rel)
            out.emplace_back("id");
        }
      } else if (is_str && !wants(out, "date") && !wants(out, "datetime")) {
        // Reached only by strings that did not read as dates, since a column of nearly unique
        // dates would otherwise pass for an id. Exceeding either the relative or the absolute
        // limit is enough.
        const auto n = static_cast<double>(string_uniques);
        if (n > rel * nrows ||
            static_cast<std::int64_t>(string_uniques) > cfg.get_int("max_absolute_cardinality"))
          out.emplace_back("id");
      }
    } catch (const std::exception&) {
    }
  }
  return out;
}

}  // namespace

ValueMap type_batch_kwargs(const TypeBatchArgs& b) {
  ValueMap kw = b.task_kwargs;
  // The batch's own fields are set after the caller's keywords are copied, so they win over
  // keywords of the same name.
  kw.set(Value("df_path"), Value(b.df_path));
  kw.set(Value("num_as_cat"), Value(b.num_as_cat));
  kw.set(Value("types_to_detect"), text_list(b.types_to_detect));
  kw.set(Value("cols"), text_list(b.cols));
  // Without flags the key is still set, holding a default Value, so the map has the same keys for
  // each batch.
  Value flags;
  if (b.is_int_cols) {
    Value::List l;
    for (bool f : *b.is_int_cols) l.emplace_back(f);
    flags = Value(std::move(l));
  }
  kw.set(Value("is_int_cols"), std::move(flags));
  return kw;
}

// An empty runner brings back running in the caller. A detection that has already copied the old
// runner finishes with it.
void set_type_batch_runner(TypeBatchRunner r) {
  std::lock_guard lock(type_runner_mutex());
  type_runner() = std::move(r);
}

TypeBatchResult possible_type_detector(const TypeBatchArgs& args) {
  // One thread for the frame library and, with its count, for the math library.
  framekit::set_nthreads(1);
  host::set_num_threads_when_loaded(framekit::get_nthreads());
  logging::print_debug(core::pyformat(kDetectingTypes, core::py_repr(text_list(args.cols)), args.df_path));
  framekit::Frame frame;
  try {
    frame = storage::open_dt(args.df_path, args.cols);
  } catch (const std::exception&) {
    // Not a frame file: read it as delimited text with the missing-value markers.
    try {
      framekit::CsvOptions o;
      o.na_strings = storage::setting_text_list("missing_values");
      o.verbose = config::load_time().fread_verbose;
      o.columns = args.cols;
      frame = framekit::read_csv(args.df_path, o);
    } catch (const std::exception& e) {
      logging::print_debug(core::pyformat(kTextReadFailed, args.df_path, std::string(e.what())));
      // Under hard_asserts the reader's own error goes on to the caller; otherwise a general one
      // naming the path replaces it.
      if (config::config().get_bool("hard_asserts")) throw;
      throw RuntimeError(core::pyformat(kCouldNotReadData, args.df_path));
    }
  }
  TypeBatchResult res;
  // cols, cols_types and cols_nuniques are parallel: the loop adds one entry per column in the
  // order of args.cols, and the merge reads all three with one index.
  res.cols = args.cols;
  try {
    for (size_t k = 0; k < args.cols.size(); ++k) {
      const auto t0 = std::chrono::steady_clock::now();
      std::int64_t num_uniques = -1;
      // Fresh for each column, so a date found in one cannot be reported under the next.
      std::optional<std::string> out_of_range;
      std::vector<std::string> types = column_types(frame, k, args, num_uniques, out_of_range);
      if (out_of_range) res.out_of_range_dates.emplace_back(args.cols[k], *out_of_range);
      const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      logging::print_debug(
          core::pyformat(kDetectedColumnTypes, args.cols[k], core::py_repr(text_list(types)), secs));
      res.cols_nuniques.push_back(num_uniques);
      res.cols_types.push_back(std::move(types));
    }
  } catch (const std::exception& e) {
    logging::print_debug(core::pyformat(kDetectorException, py_str_of_error(e)));
    throw;
  }
  return res;
}

TypeDetection detect_types_inner(const DetectTypesArgs& args) {
  const auto& cfg = config::config();
  const std::vector<std::string> types = args.types_to_detect ? *args.types_to_detect : all_column_types();
  framekit::Frame table = storage::import_to_dt(args.df_path, args.logger);
  const auto n_rows = static_cast<std::int64_t>(table.nrows());
  // Scales with the cells of the full table, not of the sample. If the reference were 1e7 cells
  // and 60 seconds, 2000000 rows by 10 columns would give 120 seconds. Only an installed runner
  // receives it.
  const double stall = static_cast<double>(table.nrows()) * static_cast<double>(table.ncols()) /
                       cfg.get_double("stalled_time_nrowscols_ref") * cfg.get_double("stalled_time_ref");
  // This detection's share of the threads: 16 threads among 3 callers give 5.33. The fraction is
  // kept for the batch size, while w = 5 limits the workers.
  const double w_real = std::max(
      1.0, static_cast<double>(utils::max_threads()) / static_cast<double>(args.max_workers.value_or(1)));
  const int w = std::max(1, static_cast<int>(w_real));
  const bool in_process = cfg.get_bool("use_dummy_pool_detect_types");

  const auto sample_size =
      10 * static_cast<std::int64_t>(cfg.get_double("statistical_threshold_data_size_small"));
  std::vector<std::int64_t> rows;
  if (sample_size < n_rows) {
    // Drawn without replacement, so no row appears twice and the distinct counts are not
    // distorted. Sorting puts the chosen rows back in table order. A table no larger than the
    // sample size takes no draws from the shared generator.
    rows = core::process_rng().numpy().choice(n_rows, sample_size, false);
    std::sort(rows.begin(), rows.end());
  } else {
    rows.resize(static_cast<size_t>(n_rows));
    for (std::int64_t i = 0; i < n_rows; ++i) rows[static_cast<size_t>(i)] = i;
  }
  // The sample lies in the engine's temporary root, whatever directory the
  // caller names for the tasks; a name already taken there is drawn again.
  const std::string& tmp_root = config::load_time().temporary_files_path;
  std::filesystem::create_directories(tmp_root);
  std::string sample_path;
  do {
    sample_path =
        (std::filesystem::path(tmp_root) / ("coltype_" + logging::uuid4_text().substr(0, 6) + ".bin"))
            .string();
  } while (std::filesystem::exists(sample_path));
  storage::write_dataframe_dt(table.rows(rows), sample_path);
  if (sample_size < n_rows)
    logging::loggerdebug(args.logger, core::pyformat(kUsingRowSample, sample_size));
  else
    logging::loggerdebug(args.logger, core::pyformat(kUsingAllRows, n_rows));
  // The batches read only the sample: the table is released before they start.
  table = framekit::Frame();

  // The tasks' keywords: the caller's, then what the task wrapper and the
  // detector read; the caller's task handle only while its detection is traced.
  ValueMap task_kwargs = args.kwargs;
  // A max_workers already among the keywords wins over the argument, whereas a tmp_dir argument
  // replaces the keyword.
  if (args.max_workers && !task_kwargs.contains(Value("max_workers")))
    task_kwargs.set(Value("max_workers"), Value(static_cast<std::int64_t>(*args.max_workers)));
  if (args.tmp_dir) task_kwargs.set(Value("tmp_dir"), Value(*args.tmp_dir));
  task_kwargs.set(Value("proc_type"), Value(process::kSubprocessNoProtection));
  task_kwargs.set(Value("description"), Value(std::string(kDetectTypesDescription)));
  // The temporary root is only the last resort, when neither the argument nor the keywords name a
  // directory.
  if (!task_kwargs.contains(Value("tmp_dir"))) task_kwargs.set(Value("tmp_dir"), Value(tmp_root));
  if (!cfg.get_bool("trace_detect_types")) task_kwargs.erase(Value("task"));

  const size_t n = args.columns.size();
  // Must come before the batch size, which for no columns would be computed from 0 / 0.
  if (n == 0) throw ValueError(std::string(kNoColumnsToDetect));
  // Rounds up so that the batches do not outnumber the share: 12 columns at 5.33 give 2.25, so
  // batches of 3, four in all. Capping the divisor at n keeps a batch at one column or more.
  const size_t batch =
      static_cast<size_t>(std::ceil(static_cast<double>(n) / std::min(w_real, static_cast<double>(n))));
  std::vector<TypeBatchArgs> batches;
  // The last batch takes what is left: 10 columns in batches of 3 give 3, 3, 3 and 1.
  for (size_t lo = 0; lo < n; lo += batch) {
    const size_t hi = std::min(lo + batch, n);
    TypeBatchArgs b{.df_path = sample_path,
                    .cols = std::vector<std::string>(args.columns.begin() + static_cast<std::ptrdiff_t>(lo),
                                                     args.columns.begin() + static_cast<std::ptrdiff_t>(hi)),
                    .is_int_cols = std::nullopt,
                    .num_as_cat = args.num_as_cat,
                    .types_to_detect = types,
                    .task_kwargs = task_kwargs};
    // The flags follow the order of b.cols, not of the whole column list, because column_types
    // looks them up by position in the batch. Without int_cols only the stored types count.
    if (args.int_cols) {
      std::vector<bool> flags;
      for (const std::string& c : b.cols) flags.push_back(args.int_cols->count(c) > 0);
      b.is_int_cols = std::move(flags);
    }
    batches.push_back(std::move(b));
  }

  TypeBatchRunner r;
  {
    // The copy is taken under the lock and called after its release, so a long detection does not
    // block set_type_batch_runner.
    std::lock_guard lock(type_runner_mutex());
    r = type_runner();
  }
  std::vector<TypeBatchResult> results;
  if (r && !in_process) {
    // Asks for no more workers than there are batches: 3 batches with w = 5 ask for 3.
    results = r(batches, std::min<int>(w, static_cast<int>(batches.size())), stall, in_process, args.logger);
  } else {
    // In the caller, each batch still runs through the task wrapper.
    for (const TypeBatchArgs& b : batches) {
      // The callable returns only an empty Value; the batch's real result goes into results
      // through the captured reference.
      const process::TracedCallable detector{.name = "_possible_type_detector_subprocess",
                                             .fn = [&](const Value::List&, ValueMap&) {
                                               results.push_back(possible_type_detector(b));
                                               return Value();
                                             }};
      process::traced_func(detector, {}, type_batch_kwargs(b));
    }
  }

  TypeDetection out;
  // Entries are made before merging, so a type that no column can take still appears, with an
  // empty list, and the order is that of types.
  for (const std::string& t : types) out.emplace_back(t, std::vector<std::pair<std::string, std::int64_t>>{});
  for (const TypeBatchResult& res : results) {
    for (auto& [t, list] : out) {
      for (size_t i = 0; i < res.cols.size(); ++i) {
        // A column is listed under each of its types, so "num" and "cat" can both hold it, with
        // the same count.
        if (wants(res.cols_types[i], t)) list.emplace_back(res.cols[i], res.cols_nuniques[i]);
      }
    }
  }
  // Sorting by column name makes the outcome independent of the order in which the runner returned
  // the batches.
  for (auto& [t, list] : out) std::sort(list.begin(), list.end());
  // Only a run that succeeds removes its sample.
  storage::remove(sample_path);
  // Filled only once the batches have succeeded, so a failed attempt leaves the caller's list
  // untouched; clearing it first drops what an earlier detection left there.
  if (args.out_of_range_dates) {
    args.out_of_range_dates->clear();
    for (const TypeBatchResult& res : results)
      args.out_of_range_dates->insert(args.out_of_range_dates->end(), res.out_of_range_dates.begin(),
                                      res.out_of_range_dates.end());
    std::sort(args.out_of_range_dates->begin(), args.out_of_range_dates->end());
  }
  return out;
}

namespace {

// The tracing keywords of a detection: its directory, when it names one.
ValueMap detection_trace_kwargs(const DetectTypesArgs& args) {
  ValueMap kwargs;
  if (args.tmp_dir) kwargs.set(Value("tmp_dir"), Value(*args.tmp_dir));
  return kwargs;
}

// With 3 trials, two failures are logged and retried and the third is rethrown. A setting of 0 or
// less skips the loop and gives none, which callers must tell apart from an empty detection.
std::optional<TypeDetection> detect_types_and_cardinality_body(const DetectTypesArgs& args) {
  const auto trials = config::config().get_int("onetask_trials");
  for (std::int64_t a = 0; a < trials; ++a) {
    try {
      // Each attempt starts again from the import and writes a new sample file; where rows are
      // sampled, it may see different ones.
      return detect_types_inner(args);
    } catch (const std::exception& e) {
      // Any error of a run is retried; interrupts and exit requests pass.
      logging::loggerwarning(args.logger, logging::current_exception_text());
      // A bare throw passes on the original exception with its type, after both its text and the
      // final message have been logged.
      if (a == trials - 1 || config::config().get_bool("hard_asserts")) {
        logging::loggerwarning(args.logger, core::pyformat(kDetectFailed, py_str_of_error(e)));
        throw;
      }
      logging::loggerwarning(args.logger, core::pyformat(kDetectRetry, py_str_of_error(e)));
    }
  }
  return std::nullopt;
}

}  // namespace

// The trace encloses the retry loop, so several attempts appear as one call.
std::optional<TypeDetection> detect_types_and_cardinality(const DetectTypesArgs& args) {
  return process::trace_call("detect_types_and_cardinality", detection_trace_kwargs(args),
                             [&] { return detect_types_and_cardinality_body(args); });
}

// Traces its own call around the inner traced one, then drops the counts and keeps the order of
// types and columns. A detection that gave none stays none.
std::optional<TypeNames> detect_types(const DetectTypesArgs& args) {
  return process::trace_call("detect_types", detection_trace_kwargs(args), [&]() -> std::optional<TypeNames> {
    auto full = detect_types_and_cardinality(args);
    if (!full) return std::nullopt;
    TypeNames out;
    for (auto& [t, list] : *full) {
      std::vector<std::string> names;
      for (auto& [c, count] : list) names.push_back(c);
      out.emplace_back(t, std::move(names));
    }
    return out;
  });
}

}  // namespace vennelcore::experiment

// framekit timings, run side by side with data.table and pandas by
// compare_framekit.sh on the same files and thread count.
//
//   framekit_bench generate --rows N --dir DIR
//       writes DIR/mixed.csv (4 int, 4 real, 2 text columns of 1,000 and
//       100,000 levels, 5% missing), DIR/numeric.csv (5 int, 5 real) and
//       DIR/text.csv (half as many rows, mostly text: codes, two level columns, two columns of
//       free text with commas and quotes, one int, one real).
//   framekit_bench run --dir DIR --threads T
//       prints one "operation<TAB>seconds" line per timing.
//   framekit_bench csv --file CSV --threads T
//       reads CSV once and writes the frame back once (to CSV.out, removed
//       afterwards), printing "read<TAB>seconds<TAB>bytes<TAB>cpu seconds"
//       and the same for "write" (compare_csv.sh).
//   framekit_bench write --file CSV --threads T --reps R
//       reads CSV once and writes it R times, printing each write's line.
//
// The generator is seeded, so every run (and every peer) sees the same data.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "framekit/base/thread_pool.h"
#include "framekit/csv/csv_reader.h"
#include "framekit/csv/csv_writer.h"
#include "framekit/file/frame_file.h"
#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "framekit/ops/groupby.h"
#include "framekit/ops/join.h"
#include "framekit/ops/sort.h"

namespace fs = std::filesystem;
using namespace framekit;

namespace {

constexpr double kMissing = 0.05;
constexpr int kLevels1 = 1000;
constexpr int kLevels2 = 100000;

struct SplitMix {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  bool missing() { return uniform() < kMissing; }
};

std::string level_name(const char* prefix, int k) {
  char b[32];
  std::snprintf(b, sizeof b, "%s%06d", prefix, k);
  return b;
}

// Integer column with values in [lo, lo + span).
Column int_column(size_t n, uint64_t seed, int64_t lo, int64_t span) {
  SplitMix g{seed};
  ColumnBuilder b(SType::int32, n);
  int32_t* p = b.data<int32_t>();
  for (size_t i = 0; i < n; ++i)
    p[i] = g.missing()
               ? na_value<int32_t>()
               : static_cast<int32_t>(lo + static_cast<int64_t>(g.next() % static_cast<uint64_t>(span)));
  return std::move(b).finish();
}

// Real column; `decimals` >= 0 rounds the values so that the text is short,
// as measured data usually is; -1 keeps full precision.
Column real_column(size_t n, uint64_t seed, double scale, int decimals) {
  SplitMix g{seed};
  ColumnBuilder b(SType::float64, n);
  double* p = b.data<double>();
  const double f = decimals >= 0 ? std::pow(10.0, decimals) : 1.0;
  for (size_t i = 0; i < n; ++i) {
    double v = (g.uniform() - 0.3) * scale;
    if (decimals >= 0) v = std::round(v * f) / f;
    p[i] = g.missing() ? na_value<double>() : v;
  }
  return std::move(b).finish();
}

Column level_column(size_t n, uint64_t seed, const char* prefix, int levels) {
  SplitMix g{seed};
  std::vector<std::string> names(static_cast<size_t>(levels));
  for (int k = 0; k < levels; ++k) names[static_cast<size_t>(k)] = level_name(prefix, k);
  StringColumnBuilder b(n, n * 10);
  for (size_t i = 0; i < n; ++i) {
    if (g.missing())
      b.append_na();
    else
      b.append(names[g.next() % static_cast<uint64_t>(levels)]);
  }
  return std::move(b).finish();
}

// Free text of 2 to 24 words from a small vocabulary; about one value in
// eight holds a comma and one in twenty a quoted word, so that the writer
// quotes them and the reader meets quoted fields with doubled quotes.
Column prose_column(size_t n, uint64_t seed) {
  static const char* const kWords[] = {
      "the",   "sensor", "reported", "value",    "after", "calibration", "drift",   "was", "within", "limits",
      "but",   "batch",  "operator", "noted",    "a",     "short",       "delay",   "at",  "line",   "north",
      "plant", "check",  "again",    "tomorrow", "ok",    "fault",       "cleared", "by"};
  constexpr size_t kNWords = sizeof(kWords) / sizeof(kWords[0]);
  SplitMix g{seed};
  StringColumnBuilder b(n, n * 80);
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    if (g.missing()) {
      b.append_na();
      continue;
    }
    s.clear();
    const size_t words = 2 + g.next() % 23;
    const bool comma = g.next() % 8 == 0, quote = g.next() % 20 == 0;
    for (size_t w = 0; w < words; ++w) {
      if (w) s += comma && w == words / 2 ? ", " : " ";
      const bool q = quote && w == 1;
      if (q) s += '"';
      s += kWords[g.next() % kNWords];
      if (q) s += '"';
    }
    b.append(s);
  }
  return std::move(b).finish();
}

// Identifiers of 12 random letters and digits.
Column code_column(size_t n, uint64_t seed) {
  static const char kAlnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  SplitMix g{seed};
  StringColumnBuilder b(n, n * 12);
  std::string s(12, ' ');
  for (size_t i = 0; i < n; ++i) {
    for (char& c : s) c = kAlnum[g.next() % 36];
    b.append(s);
  }
  return std::move(b).finish();
}

int generate(size_t rows, const fs::path& dir) {
  fs::create_directories(dir);
  Frame mixed({{"i1", int_column(rows, 1, 0, 1000)},
               {"i2", int_column(rows, 2, 0, 1000000)},
               {"i3", int_column(rows, 3, -1000000000, 2000000000)},
               {"i4", int_column(rows, 4, 0, 100)},
               {"r1", real_column(rows, 5, 1000, 2)},
               {"r2", real_column(rows, 6, 1, 4)},
               {"r3", real_column(rows, 7, 1e6, -1)},
               {"r4", real_column(rows, 8, 1e-3, -1)},
               {"s1", level_column(rows, 9, "lvl", kLevels1)},
               {"s2", level_column(rows, 10, "key", kLevels2)}});
  write_csv(mixed, (dir / "mixed.csv").string());
  Frame numeric({{"i1", int_column(rows, 11, 0, 1000)},
                 {"i2", int_column(rows, 12, 0, 1000000)},
                 {"i3", int_column(rows, 13, -1000000000, 2000000000)},
                 {"i4", int_column(rows, 14, 0, 100)},
                 {"i5", int_column(rows, 15, 0, 10)},
                 {"r1", real_column(rows, 16, 1000, 2)},
                 {"r2", real_column(rows, 17, 1, 4)},
                 {"r3", real_column(rows, 18, 1e6, -1)},
                 {"r4", real_column(rows, 19, 1e-3, -1)},
                 {"r5", real_column(rows, 20, 100, 3)}});
  write_csv(numeric, (dir / "numeric.csv").string());
  // Half the rows: its rows are about twice as long as the others'.
  const size_t trows = (rows + 1) / 2;
  Frame text({{"id", int_column(trows, 21, 0, 2000000000)},
              {"code", code_column(trows, 22)},
              {"city", level_column(trows, 23, "city", 500)},
              {"name", level_column(trows, 24, "customer", kLevels2)},
              {"note", prose_column(trows, 25)},
              {"remark", prose_column(trows, 26)},
              {"score", real_column(trows, 27, 100, 2)}});
  write_csv(text, (dir / "text.csv").string());
  std::cerr << "generated " << rows << " rows in " << dir << "\n";
  return 0;
}

double seconds_of(const std::function<void()>& fn) {
  auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Best of `reps` runs: the least disturbed by the rest of the machine.
double best_of(int reps, const std::function<void()>& fn) {
  double best = 1e300;
  for (int r = 0; r < reps; ++r) best = std::min(best, seconds_of(fn));
  return best;
}

void report(const std::string& op, double seconds) {
  std::printf("%s\t%.6f\n", op.c_str(), seconds);
  std::fflush(stdout);
}

// What the disk takes for the same number of bytes: written and synced
// the same way a frame file is.
double raw_write_seconds(const fs::path& path, size_t bytes) {
  std::vector<char> block(size_t(8) << 20, 'x');
  return seconds_of([&] {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path.string());
    size_t left = bytes;
    while (left > 0) {
      ssize_t n = ::write(fd, block.data(), std::min(left, block.size()));
      if (n <= 0) throw std::runtime_error("write failed");
      left -= static_cast<size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
  });
}

int run(const fs::path& dir, int threads, int reps) {
  set_nthreads(threads);
  CsvOptions ro;
  ro.nthreads = threads;
  CsvWriteOptions wo;
  wo.nthreads = threads;

  Frame mixed, numeric;
  report("read_csv_mixed", best_of(reps, [&] { mixed = read_csv((dir / "mixed.csv").string(), ro); }));
  report("read_csv_numeric", best_of(reps, [&] { numeric = read_csv((dir / "numeric.csv").string(), ro); }));
  report("write_csv_mixed",
         best_of(reps, [&] { write_csv(mixed, (dir / "out_framekit.csv").string(), wo); }));
  fs::remove(dir / "out_framekit.csv");

  report("groupby_sum", best_of(reps, [&] {
           Frame g = groupby(mixed, {"s1"}, {{AggOp::sum, "r1", "r1"}, {AggOp::sum, "i2", "i2"}});
           if (g.nrows() < kLevels1) throw std::runtime_error("group-by lost groups");
         }));

  std::vector<std::string> keys(kLevels2);
  std::vector<double> vals(kLevels2);
  for (int k = 0; k < kLevels2; ++k) {
    keys[static_cast<size_t>(k)] = level_name("key", k);
    vals[static_cast<size_t>(k)] = k * 0.5;
  }
  Frame lookup({{"s2", Column::from_strings(keys)}, {"val", Column::from_vector(vals)}});
  lookup.set_key({"s2"});
  report("join_keyed", best_of(reps, [&] {
           Frame j = join(mixed, lookup);
           if (j.nrows() != mixed.nrows()) throw std::runtime_error("join changed the row count");
         }));
  report("sort_2keys", best_of(reps, [&] { Frame s = sort(mixed, std::vector<std::string>{"i1", "r1"}); }));

  // Binary files.
  const fs::path bin = dir / "mixed_framekit.jay";
  report("binary_save_mixed", best_of(reps, [&] { write_frame_file(mixed, bin); }));
  const size_t bytes = fs::file_size(bin);
  report("binary_save_mixed_bytes", static_cast<double>(bytes));
  report("disk_write_same_bytes", raw_write_seconds(dir / "raw_write.tmp", bytes));
  fs::remove(dir / "raw_write.tmp");
  fs::remove(bin);

  const fs::path nbin = dir / "numeric_framekit.jay";
  write_frame_file(numeric, nbin);
  report("binary_open_cells", static_cast<double>(numeric.nrows() * numeric.ncols()));
  std::vector<double> opens;
  for (int r = 0; r < 21; ++r) opens.push_back(seconds_of([&] { Frame f = open_frame_file(nbin); }));
  std::sort(opens.begin(), opens.end());
  report("binary_open_numeric", opens[opens.size() / 2]);
  report("binary_open_2_columns", best_of(5, [&] {
           Frame f = open_frame_file(nbin, std::vector<std::string>{"r5", "i1"});
         }));
  fs::remove(nbin);

  report("to_matrix_float_cells", static_cast<double>(numeric.nrows() * numeric.ncols()));
  report("to_matrix_float", best_of(std::max(reps, 3), [&] {
           NdArray m = NdArray::from_frame(numeric, DType::float32);
           if (m.size() != numeric.nrows() * numeric.ncols()) throw std::runtime_error("to_matrix size");
         }));
  return 0;
}

// CPU seconds (user and system, all threads) the process has used.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto sec = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return sec(u.ru_utime) + sec(u.ru_stime);
}

// One file read `reps` times, each time printed (wall and CPU seconds): for profiling the reader
// and for comparing it with a peer run alternately on a busy machine.
int read_only(const fs::path& file, int threads, int reps) {
  set_nthreads(threads);
  CsvOptions ro;
  ro.nthreads = threads;
  ro.verbose = std::getenv("FRAMEKIT_BENCH_VERBOSE") != nullptr;
  ro.logger = [](const std::string& m) { std::cerr << m << "\n"; };
  for (int r = 0; r < reps; ++r) {
    Frame f;
    const double c0 = cpu_seconds();
    double s = seconds_of([&] { f = read_csv(file.string(), ro); });
    const double cpu = cpu_seconds() - c0;
    auto [nrows, ncols] = f.shape();
    double d = seconds_of([&] { f = Frame(); });
    if (ro.verbose) std::cerr << "frame destruction " << d << " s\n";
    std::printf("read\t%.6f\t%zu x %zu\t%.6f\n", s, nrows, ncols, cpu);
    std::fflush(stdout);
  }
  return 0;
}

// One read and one write of a file, each timed in wall and CPU seconds (the
// write from the frame read, to a file beside it).
int read_write(const fs::path& file, int threads) {
  set_nthreads(threads);
  CsvOptions ro;
  ro.nthreads = threads;
  CsvWriteOptions wo;
  wo.nthreads = threads;
  Frame f;
  double c0 = cpu_seconds();
  const double r = seconds_of([&] { f = read_csv(file.string(), ro); });
  double c1 = cpu_seconds();
  std::printf("read\t%.6f\t%zu\t%.6f\n", r, static_cast<size_t>(fs::file_size(file)), c1 - c0);
  std::fflush(stdout);
  const fs::path out = file.string() + ".out";
  c0 = cpu_seconds();
  const double w = seconds_of([&] { write_csv(f, out.string(), wo); });
  c1 = cpu_seconds();
  std::printf("write\t%.6f\t%zu\t%.6f\n", w, static_cast<size_t>(fs::file_size(out)), c1 - c0);
  std::fflush(stdout);
  fs::remove(out);
  return 0;
}

// One file read once, then written `reps` times to a file beside it, each
// write printed: for profiling the writer apart from the reader.
int write_only(const fs::path& file, int threads, int reps) {
  set_nthreads(threads);
  CsvOptions ro;
  ro.nthreads = threads;
  CsvWriteOptions wo;
  wo.nthreads = threads;
  const Frame f = read_csv(file.string(), ro);
  const fs::path out = file.string() + ".out";
  for (int r = 0; r < reps; ++r) {
    const double w = seconds_of([&] { write_csv(f, out.string(), wo); });
    std::printf("write\t%.6f\t%zu\n", w, static_cast<size_t>(fs::file_size(out)));
    std::fflush(stdout);
  }
  fs::remove(out);
  return 0;
}

[[noreturn]] void usage() {
  std::cerr << "usage: framekit_bench generate --rows N --dir DIR\n"
               "       framekit_bench run --dir DIR [--threads T] [--reps R]\n"
               "       framekit_bench read --file CSV [--threads T] [--reps R]\n"
               "       framekit_bench csv --file CSV [--threads T]\n"
               "       framekit_bench write --file CSV [--threads T] [--reps R]\n";
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) usage();
  std::string cmd = argv[1];
  size_t rows = 10'000'000;
  fs::path dir, file;
  int threads = 8, reps = 1;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    if (k == "--rows")
      rows = std::stoull(v);
    else if (k == "--dir")
      dir = v;
    else if (k == "--file")
      file = v;
    else if (k == "--threads")
      threads = std::stoi(v);
    else if (k == "--reps")
      reps = std::stoi(v);
    else
      usage();
  }
  if ((cmd == "read" || cmd == "csv" || cmd == "write") && !file.empty()) {
    try {
      if (cmd == "write") return write_only(file, threads, reps);
      return cmd == "read" ? read_only(file, threads, reps) : read_write(file, threads);
    } catch (const std::exception& e) {
      std::cerr << "framekit_bench: " << e.what() << "\n";
      return 1;
    }
  }
  if (dir.empty()) usage();
  try {
    if (cmd == "generate") return generate(rows, dir);
    if (cmd == "run") return run(dir, threads, reps);
  } catch (const std::exception& e) {
    std::cerr << "framekit_bench: " << e.what() << "\n";
    return 1;
  }
  usage();
}

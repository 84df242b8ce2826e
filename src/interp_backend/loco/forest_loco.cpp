/*
 * Measures how far each feature moves a forest's prediction by walking the trees again with that
 * feature unknown. The entry points meet in loco_over, which copies the matrix into one row-major
 * buffer, marks which trees split on which feature and hands blocks of rows to threads. Each block
 * writes its own rows of the shared result, so those writes need no lock; the count of finished
 * rows and the progress call share a mutex. A single forest gives signed changes, class forests
 * the sum of absolute ones.
 */
#include "interp_backend/loco/forest_loco.h"

#include <algorithm>
#include <cmath>

#include <zip.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "framekit/base/thread_pool.h"
#include "interp_backend/loco/features.h"
#include "interp_backend/loco/tree_walk.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/models/xgboost/booster.h"

namespace interp_backend {

namespace {

// Lets a unique_ptr close the archive on each way out, exceptions included. zip_discard closes
// without writing, which suits an archive that is only read.
struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};

// The entry's recorded size sets the buffer, and a read that returns any other number of bytes
// counts as a failure, so a cut-off entry is not passed on as text.
std::string entry_text(zip_t* z, const std::string& archive, const char* name) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(z, name, 0, &st) != 0) throw vennelcore::ValueError(archive + " holds no " + name);
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> f(zip_fopen(z, name, 0), zip_fclose);
  if (!f) throw vennelcore::ValueError(archive + ": cannot read " + name);
  std::string data(static_cast<std::size_t>(st.size), '\0');
  if (zip_fread(f.get(), data.data(), st.size) != static_cast<zip_int64_t>(st.size))
    throw vennelcore::ValueError(archive + ": cannot read " + name);
  return data;
}

constexpr std::size_t kLocoBlockRows = 128;

// One forest's walk with each feature unknown: which trees split on it.
struct ForestWalk {
  // Not owned: the TreeSet has to outlive the walk.
  const TreeSet* forest;
  // With 10 trees, feature 2 and tree 3 share the flag at 2 * 10 + 3 = 23.
  std::vector<char> splits;  // [feature * trees + tree]
};

ForestWalk forest_walk(const TreeSet& forest, std::size_t features) {
  ForestWalk w{.forest = &forest, .splits = std::vector<char>(features * forest.walk.size(), 0)};
  for (std::size_t t = 0; t < forest.walk.size(); ++t) {
    for (const std::int32_t f : forest.walk[t].split_features) {
      // Negative indices and those beyond the matrix's columns are skipped, as they would write
      // outside the flags.
      if (f >= 0 && static_cast<std::size_t>(f) < features) w.splits[static_cast<std::size_t>(f) * forest.walk.size() + t] = 1;
    }
  }
  return w;
}

// Every feature's change for the rows [begin, end): out[j][i] is the
// forest's plain prediction less its prediction with feature j unknown
// (summed over the forests as absolute changes when `absolute`). A tree
// that does not split on j walks as in the plain prediction, so its leaf
// is reused, and every sum runs in tree order as a walk of all trees would.
void loco_rows(const std::vector<ForestWalk>& forests, const std::vector<double>& X, std::size_t p,
               std::size_t begin, std::size_t end, bool absolute, std::vector<std::vector<double>>& out) {
  std::vector<std::vector<double>> leaves(forests.size());
  std::vector<double> plain(forests.size());
  for (std::size_t i = begin; i < end; ++i) {
    const double* row = X.data() + i * p;
    for (std::size_t c = 0; c < forests.size(); ++c) {
      const TreeSet& f = *forests[c].forest;
      leaves[c].resize(f.walk.size());
      double sum = f.base_score;
      // Passing -1 leaves no feature unknown. Each leaf is stored as it is added, for reuse in the
      // feature loop below.
      for (std::size_t t = 0; t < f.walk.size(); ++t) sum += leaves[c][t] = walk_without(f.walk[t], row, -1);
      plain[c] = sum;
    }
    for (std::size_t j = 0; j < p; ++j) {
      double total = 0.0;
      for (std::size_t c = 0; c < forests.size(); ++c) {
        const TreeSet& f = *forests[c].forest;
        const char* splits = forests[c].splits.data() + j * f.walk.size();
        double sum = f.base_score;
        for (std::size_t t = 0; t < f.walk.size(); ++t)
          sum += splits[t] ? walk_without(f.walk[t], row, static_cast<long>(j)) : leaves[c][t];
        const double d = plain[c] - sum;
        // Without `absolute` a later forest overwrites the total, so that mode suits a single
        // forest, which is what loco_columns passes. With it, changes of 0.3 and -0.2 add up to
        // 0.5.
        total = absolute ? total + std::abs(d) : d;
      }
      out[j][i] = total;
    }
  }
}

std::vector<std::vector<double>> loco_over(const std::vector<const TreeSet*>& sets, const framekit::NdArray& FX,
                                           bool absolute, int nthreads, const LocoRowsDone& rows_done) {
  const std::size_t n = FX.rows(), p = FX.cols();
  std::vector<double> X(n * p);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < p; ++j) X[i * p + j] = FX.get(i, j);
  }
  std::vector<ForestWalk> forests;
  for (const TreeSet* s : sets) forests.push_back(forest_walk(*s, p));
  std::vector<std::vector<double>> out(p, std::vector<double>(n, 0.0));
  // Rounds up so that a partial block counts: 300 rows give 427 / 128 = 3 blocks, the last with 44
  // rows.
  const std::size_t blocks = (n + kLocoBlockRows - 1) / kLocoBlockRows;
  std::mutex mu;
  std::size_t done = 0;
  std::atomic<bool> stop{false};
  framekit::parallel_tasks(
      blocks,
      [&](std::size_t b) {
        if (stop.load()) return;
        const std::size_t begin = b * kLocoBlockRows, end = std::min(n, begin + kLocoBlockRows);
        loco_rows(forests, X, p, begin, end, absolute, out);
        if (!rows_done) return;
        std::lock_guard lock(mu);
        // Counted under the lock, so the callback runs one call at a time with a rising total.
        // Blocks may finish out of order, so the total says how many rows are done, not which.
        done += end - begin;
        try {
          rows_done(done);
        } catch (...) {
          // A throwing callback ends the work early: blocks that have not started return at once,
          // while those already running finish their rows.
          stop.store(true);
          throw;
        }
      },
      static_cast<std::size_t>(std::max(1, nthreads)));
  return out;
}

}  // namespace

std::vector<std::vector<double>> loco_columns(const TreeSet& forest, const framekit::NdArray& FX, int nthreads,
                                              const LocoRowsDone& rows_done) {
  return loco_over({&forest}, FX, false, nthreads, rows_done);
}

std::vector<std::vector<double>> class_loco_columns(const std::vector<TreeSet>& class_forests,
                                                    const framekit::NdArray& FX, int nthreads,
                                                    const LocoRowsDone& rows_done) {
  std::vector<const TreeSet*> sets;
  for (const TreeSet& t : class_forests) sets.push_back(&t);
  return loco_over(sets, FX, true, nthreads, rows_done);
}

framekit::Frame forest_loco(const std::string& archive_path, const framekit::Frame& rows) {
  int err = 0;
  std::unique_ptr<zip_t, ZipCloser> z(zip_open(archive_path.c_str(), ZIP_RDONLY, &err));
  if (!z) throw vennelcore::ValueError(archive_path + " is no readable surrogate forest archive");
  const auto meta = nlohmann::json::parse(entry_text(z.get(), archive_path, "features.json"));
  std::vector<TreeSet> forests;
  const std::size_t nclasses = meta.contains("classes") ? meta["classes"].size() : 0;
  // Runs at least once: without classes it reads the single "model.json", otherwise "model.0.json"
  // and so on, one per class. This also ensures that forests.front() below exists.
  for (std::size_t c = 0; c < std::max<std::size_t>(nclasses, 1); ++c) {
    const std::string member = nclasses ? "model." + std::to_string(c) + ".json" : std::string("model.json");
    forests.push_back(
        tree_set_of(vennelcore::models::XgbBooster::load_raw(entry_text(z.get(), archive_path, member.c_str()))));
  }
  const auto features = meta.at("features").get<std::vector<std::string>>();
  std::map<std::string, std::vector<std::string>> levels;
  if (meta.contains("levels")) levels = meta["levels"].get<std::map<std::string, std::vector<std::string>>>();

  // A categorical feature is matched by its text and a numeric one read as
  // a number, whatever type the rows give it (a row sent as text has texts).
  framekit::Frame X = rows;
  for (const auto& f : features) {
    if (!X.has_column(f))
      throw vennelcore::ValueError("the rows lack the surrogate forest's feature '" + f + "'");
    // The types must be settled before feature_matrix runs, because it reads a feature with levels
    // through str() and would turn a text column without levels into NaN throughout.
    const bool text = X.column(f).ltype() == framekit::LType::str;
    if (levels.count(f) && !text) {
      X.set_column(f, X.column(f).cast(framekit::SType::str32, framekit::CastMode::strict));
    } else if (!levels.count(f) && text) {
      X.set_column(f, X.column(f).cast(framekit::SType::float64, framekit::CastMode::coerce));
    }
  }
  const framekit::NdArray FX = feature_matrix(X, features, levels);
  std::vector<framekit::Column> cols;
  for (auto& c : nclasses ? class_loco_columns(forests, FX) : loco_columns(forests.front(), FX))
    cols.push_back(framekit::Column::from_vector(c));
  return framekit::Frame(std::move(cols), features);
}

}  // namespace interp_backend

#include "vennelcore/evolution/brain/feature_brain.h"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <fstream>
#include <functional>
#include <future>
#include <typeinfo>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/brain/files.h"
#include "vennelcore/evolution/individual/io.h"
#include "vennelcore/evolution/search/messages.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/system/cleanup.h"
#include "vennelcore/system/json_encoders.h"
#include "vennelcore/system/released_files.h"

namespace vennelcore::evolution {
namespace {

namespace fs = std::filesystem;
using core::pyformat;

constexpr double kGiB = 1073741824.0;

// The brain's copy of a file just exported, which a reader never sees
// half-written: made under a temporary name beside the target, then renamed
// over it; private to the user. The copy is a second name of the same file
// (every exported file is replaced whole, never changed in place), so that
// its bytes are neither written again nor freed twice; where the two
// directories cannot share a file, its bytes are copied.
void copy_replacing(const std::string& from, const std::string& to) {
  const fs::path target(to);
  const fs::path tmp =
      target.parent_path() / ("." + target.filename().string() + "." + logging::uuid4_text() + ".tmp");
  try {
    std::error_code not_linked;
    fs::create_hard_link(from, tmp, not_linked);
    if (not_linked) fs::copy_file(from, tmp, fs::copy_options::overwrite_existing);
    fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write);
    system::HeldFile replaced(to);
    fs::rename(tmp, target);
    replaced.release_later();
  } catch (const fs::filesystem_error& e) {
    std::error_code ec;
    fs::remove(tmp, ec);
    throw OSError(e.what());
  }
}

// The readable copies go through the writer that never fails on a value.
void write_json(const std::string& path, const core::Value& v) {
  system::RobustJsonOptions o;
  o.dump.indent = 4;
  const std::string text = system::super_robust_json_dumps(v, o);
  const fs::path target(path);
  const fs::path tmp = target.parent_path() / ("." + target.filename().string() + ".tmp");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw OSError("cannot write " + tmp.string());
  }
  system::HeldFile replaced(path);
  fs::rename(tmp, target);
  replaced.release_later();
}

// An object file written whole over the one of the last export; the blocks
// of the replaced file are freed off this thread.
void save_replacing(std::string_view bytes, const std::string& path) {
  system::HeldFile replaced(path);
  storage::save_envelope(bytes, path);
  replaced.release_later();
}

void enforce_cap(const logging::LoggerArg& logger, const fs::path& brain_dir) {
  auto& c = config::config();
  const double cap_gb = c.get_double("brain_max_size_GB");
  const auto size = static_cast<double>(system::get_path_size_bytes(brain_dir));
  if (!(size / kGiB > cap_gb && cap_gb >= 0)) return;
  if (logger.logger()) logger.logger()->info(pyformat(msg::kBrainOverCap, static_cast<std::int64_t>(cap_gb)));
  system::clean_up_path(brain_dir, static_cast<std::int64_t>(cap_gb * kGiB), c.get_bool("debug_print"));
}

// An object file made ahead of its step: its bytes, or the error that
// making them raised, thrown when the step asks for them.
class Serialised {
 public:
  explicit Serialised(const std::function<std::string()>& make) {
    try {
      bytes_ = make();
    } catch (...) {
      error_ = std::current_exception();
    }
  }
  const std::string& get() const {
    if (error_) std::rethrow_exception(error_);
    return bytes_;
  }

 private:
  std::string bytes_;
  std::exception_ptr error_;
};

}  // namespace

void check_brain_id(const std::string& id) {
  bool ok = !id.empty() && id.size() <= 64;
  for (const char ch : id) {
    ok = ok && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-');
  }
  if (!ok) throw ValueError(pyformat(msg::kBadBrainId, id));
}

fs::path brain_directory(const fs::path& experiment_dir) {
  const fs::path rel(config::config().get_string("brain_rel_dir"));
  return fs::absolute(rel.is_absolute() ? rel : fs::absolute(experiment_dir).parent_path() / rel)
      .lexically_normal();
}

BrainPaths make_brain_paths(const fs::path& experiment_dir, const fs::path& brain_dir,
                            const std::string& experiment_id, const std::string& resumed_experiment_id,
                            std::string run_id) {
  check_brain_id(experiment_id);
  if (!resumed_experiment_id.empty()) check_brain_id(resumed_experiment_id);
  if (run_id.empty()) run_id = logging::uuid4_text();
  check_brain_id(run_id);
  const fs::path e = fs::absolute(experiment_dir);
  const fs::path b = fs::absolute(brain_dir);
  auto brain_name = [&](const char* stem) {
    return (b / (std::string(stem) + "." + experiment_id + "." + run_id + ".pickle")).string();
  };
  return {.experiment_id = experiment_id,
          .resumed_experiment_id = resumed_experiment_id,
          .best_indiv_pickle_path_final = (e / kBestIndividualFile).string(),
          .best_indiv_pickle_path_final_brain = brain_name("best_individual"),
          .best_population_pickle_path_final = (e / kBestPopulationFile).string(),
          .best_population_pickle_path_final_brain = brain_name("best_population"),
          .genes_collection_pickle_path_final = (e / kGenesCollectionFile).string(),
          .genes_collection_pickle_path_final_brain = brain_name("genes_collection")};
}

core::Value useful_data_value(const Individual& i) {
  const auto [similar, useful] = i.get_useful_data();
  const auto opt = [](const auto& v) { return v ? Value(*v) : Value(); };
  core::Value columns;
  if (similar.columns) {
    core::ValueMap m;
    for (const auto& [type, names] : *similar.columns) {
      core::Value::List l;
      for (const auto& n : names) l.push_back(Value(n));
      m.set(Value(type), Value::list(std::move(l)));
    }
    columns = Value::dict(std::move(m));
  }
  const Value tt = similar.target_transformer ? Value(true) : Value();
  const Value comparison = Value::list({columns, Value(similar.num_classes), opt(similar.target), tt,
                                        similar.tsgi ? Value(true) : Value(), opt(similar.interpretability),
                                        similar.special_parms, similar.xgb_parms});
  const Value summary =
      Value::list({opt(useful.accuracy), opt(useful.interpretability), opt(useful.time_tolerance),
                   Value::tuple({Value(useful.train_shape.first), Value(useful.train_shape.second)}),
                   opt(useful.score), opt(useful.score_sd), Value(static_cast<std::int64_t>(useful.ngenes)),
                   Value(useful.do_te), Value(useful.num_as_cat), Value(useful.basesimple),
                   Value(useful.nfeatures_min), opt(useful.nfeatures_max)});
  return Value::list({comparison, summary});
}

core::Value genes_collection_value(const GenesCollection* c) {
  core::ValueMap m;
  if (!c) return Value::dict(std::move(m));
  core::Value::List created;
  for (const auto& f : c->features_created) created.push_back(Value(f));
  m.set(Value("features_created"), Value::list(std::move(created)));
  for (const auto& [info_path, e] : c->entries) {
    core::Value::List gains;
    for (const auto& g : e.gainslist) {
      core::Value::List one;
      for (const double x : g) one.emplace_back(x);
      gains.push_back(Value::list(std::move(one)));
    }
    core::Value::List entry;
    entry.push_back(Value(static_cast<std::int64_t>(e.tuning)));
    entry.push_back(e.description);
    entry.push_back(Value(e.train_X_path));
    entry.push_back(Value(e.valid_X_path));
    entry.push_back(Value(e.feature_desc_path));
    entry.push_back(e.gene_store);
    entry.push_back(Value(e.munge_time));
    entry.push_back(Value::list(std::move(gains)));
    m.set(Value(info_path), Value::list(std::move(entry)));
  }
  return Value::dict(std::move(m));
}

void dump_best_brain(const logging::LoggerArg& logger, const Individual& best_individual,
                     const Population& population, const GenesCollectionPtr& genes_collection,
                     const BrainPaths& paths, std::optional<std::string_view> best_individual_file) {
  auto& c = config::config();
  if (c.get_int("feature_brain_level") == -1) return;
  // The population is the largest file: it is serialised on a helper thread,
  // and the population's info records and the genes collection, whose files
  // come after it, on a second one, while this thread serialises the best
  // individual and writes the files that come before the population.
  // Serialising only reads, and every file is still written here in the
  // export's order, each serialising error raised at the step of its file.
  // Without a thread to start, an object is serialised at its step. The
  // population's bytes are handed over before its serialiser's bookkeeping
  // is released, so that the release overlaps this thread's writes.
  constexpr auto kPolicy = std::launch::async | std::launch::deferred;
  std::promise<std::string> population_bytes;
  std::future<std::string> population_file = population_bytes.get_future();
  auto population_serialised = std::async(kPolicy, [&population, &population_bytes] {
    bool handed = false;
    try {
      storage::dumps_obj_then(population, [&](std::string envelope) {
        handed = true;
        population_bytes.set_value(std::move(envelope));
      });
    } catch (...) {
      if (!handed) population_bytes.set_exception(std::current_exception());
    }
  });
  struct AfterPopulation {
    Serialised population_info;
    Serialised genes_file;
  };
  auto after_population = std::async(kPolicy, [&population, &genes_collection] {
    return AfterPopulation{.population_info = Serialised([&] {
                             core::Value::List infos;
                             for (const auto& i : population) infos.push_back(useful_data_value(*i));
                             return storage::dumps_obj(Value::list(std::move(infos)));
                           }),
                           // A plain map: the default factory is not stored.
                           .genes_file = Serialised([&] {
                             return storage::dumps_obj(genes_collection_value(genes_collection.get()));
                           })};
  });
  const Serialised best_info([&] { return storage::dumps_obj(useful_data_value(best_individual)); });
  std::optional<Serialised> best_made;
  if (!best_individual_file) best_made.emplace([&] { return dumps_individual(best_individual); });

  const fs::path brain_dir = fs::path(paths.best_indiv_pickle_path_final_brain).parent_path();
  enforce_cap(logger, brain_dir);
  // Writers hold the directory's shared lock, so a clean-up never removes
  // files under them.
  const system::DirectoryLock lock(brain_dir, false,
                                   std::chrono::duration<double>(system::kCleanUpLockWaitSeconds));

  const std::string info = info_path(paths.best_indiv_pickle_path_final, "best_individual");
  save_replacing(best_info.get(), info);
  copy_replacing(info, info_path(paths.best_indiv_pickle_path_final_brain, "best_individual"));
  logging::loggerinfo(logger, pyformat(msg::kExportInfoPickle, info));
  save_replacing(best_made ? std::string_view(best_made->get()) : *best_individual_file,
                 paths.best_indiv_pickle_path_final);
  copy_replacing(paths.best_indiv_pickle_path_final, paths.best_indiv_pickle_path_final_brain);
  logging::loggerinfo(logger, pyformat(msg::kExportIndivPickle, paths.best_indiv_pickle_path_final));
  const bool full = c.get_bool("brain_food_full");
  if (full)
    write_json(json_path(paths.best_indiv_pickle_path_final), individual_json_value(*best_individual.get_for_json()));

  if (population_serialised.wait_for(std::chrono::seconds(0)) == std::future_status::deferred)
    population_serialised.get();
  save_replacing(population_file.get(), paths.best_population_pickle_path_final);
  copy_replacing(paths.best_population_pickle_path_final, paths.best_population_pickle_path_final_brain);
  logging::loggerinfo(logger, pyformat(msg::kExportPopulation, paths.best_population_pickle_path_final));
  if (full) {
    core::Value::List jsons;
    for (const auto& i : population) jsons.push_back(individual_json_value(*i->get_for_json()));
    write_json(json_path(paths.best_population_pickle_path_final), Value::list(std::move(jsons)));
  }
  const AfterPopulation after = after_population.get();
  const std::string pop_info = info_path(paths.best_population_pickle_path_final, "best_population");
  save_replacing(after.population_info.get(), pop_info);
  copy_replacing(pop_info, info_path(paths.best_population_pickle_path_final_brain, "best_population"));
  logging::loggerinfo(logger, pyformat(msg::kExportPopulationInfo, pop_info));

  save_replacing(after.genes_file.get(), paths.genes_collection_pickle_path_final);
  copy_replacing(paths.genes_collection_pickle_path_final, paths.genes_collection_pickle_path_final_brain);
  logging::loggerinfo(logger, pyformat(msg::kExportGenes, paths.genes_collection_pickle_path_final));
  if (full)
    write_json(json_path(paths.genes_collection_pickle_path_final), genes_collection_value(genes_collection.get()));
}

}  // namespace vennelcore::evolution

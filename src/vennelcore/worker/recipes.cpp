#include "vennelcore/worker/recipes.h"

#include <map>
#include <mutex>

#include "vennelcore/logging/experiment.h"
#include "vennelcore/pools/task_registry.h"
#include "vennelcore/worker/log_handler.h"
#include "vennelcore/worker/node_task.h"
#include "vennelcore/worker/rundriver.h"
#include "vennelcore/worker/scoring_jobs.h"

namespace vennelcore::worker {

namespace {

std::mutex& mu() {
  static std::mutex m;
  return m;
}

std::map<std::string, RecipeEntry, std::less<>>& registry() {
  static std::map<std::string, RecipeEntry, std::less<>> r;
  return r;
}

inline constexpr RecipeEntry engine_recipes[] = {
    {.name = "rundriver", .fn = rundriver, .folder = rundriver_folder},
    {.name = "do_build_scoring_pipeline", .fn = do_build_scoring_pipeline},
    {.name = "do_build_vexo_pipeline", .fn = do_build_vexo_pipeline},
};

}  // namespace

void register_recipes(std::span<const RecipeEntry> table) {
  std::lock_guard lock(mu());
  for (const auto& e : table) registry()[std::string(e.name)] = e;
}

RecipeFn find_recipe(std::string_view name) {
  const auto e = find_recipe_entry(name);
  return e ? e->fn : nullptr;
}

std::optional<RecipeEntry> find_recipe_entry(std::string_view name) {
  std::lock_guard lock(mu());
  auto it = registry().find(name);
  if (it == registry().end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> recipe_names() {
  std::lock_guard lock(mu());
  std::vector<std::string> out;
  for (const auto& [k, v] : registry()) out.push_back(k);
  return out;
}

void install_worker_node() {
  pools::register_tasks(node_tasks);
  register_recipes(engine_recipes);
  logging::set_redis_log_handler_factory(make_redis_log_handler);
}

}  // namespace vennelcore::worker

#pragma once
// The recipes a request may ask a node to run, by name. A recipe runs in the
// request's child process with its own copy of the task handle and the
// request's keyword arguments, and reports through the handle.
//
// Each module keeps its recipes in one table and adds it at start-up; a
// later row of a name replaces an earlier one.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::worker {

class Task;

using RecipeFn = void (*)(const std::shared_ptr<Task>& task, ValueMap kwargs);
// The folder a recipe makes for a task on the node's disk (user data in it):
// the node removes it when the task's process ends, however it ends, unless
// the folder was there before the task started.
using RecipeFolderFn = std::optional<std::filesystem::path> (*)(const Task& task);

struct RecipeEntry {
  std::string_view name{};
  RecipeFn fn = nullptr;
  RecipeFolderFn folder = nullptr;
};

void register_recipes(std::span<const RecipeEntry> table);
// The recipe of `name`, or nullptr.
RecipeFn find_recipe(std::string_view name);
// The whole row of `name`, or nullopt.
std::optional<RecipeEntry> find_recipe_entry(std::string_view name);
std::vector<std::string> recipe_names();

// Adds the node's task to the pools' registry, the engine's recipes
// ("rundriver") and the queue log handler's factory. Programs call it once at
// start-up (`install_engine_wiring`).
void install_worker_node();

}  // namespace vennelcore::worker

#include "vennelcore/worker/processor.h"

#include <chrono>
#include <filesystem>

#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/gpu/capability.h"
#include "vennelcore/host/host_facts.h"
#include "vennelcore/system/console.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/system/console.h"
#include "vennelcore/system/interrupts.h"
#include "vennelcore/worker/messages.h"
#include "vennelcore/worker/node_task.h"
#include "vennelcore/worker/recipes.h"
#include "vennelcore/worker/stats.h"
#include "vennelcore/worker/task_claims.h"

namespace vennelcore::worker {

namespace {

void out_line(const std::string& line) {
  system::write_all(1, line + "\n");
}

void err_line(const std::string& line) {
  try {
    system::write_all(2, line + "\n");
  } catch (const std::exception&) {
  }
}

std::size_t child_cap() {
  const auto n = config::config().get_int("worker_node_max_children");
  return n > 0 ? static_cast<std::size_t>(n) : 1;
}

double node_now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

TaskProcessor::TaskProcessor(std::string task_queue, std::shared_ptr<system::RedisClient> rc,
                             std::int64_t timeout)
    : q_(std::move(task_queue)),
      rc_(rc ? std::move(rc) : get_redis_client()),
      timeout_(timeout),
      children_(child_cap()) {}

TaskProcessor::~TaskProcessor() = default;

bool TaskProcessor::keep_going() const {
  return !stop_.load() && system::interrupt_signal() == 0;
}

void TaskProcessor::register_node() {
  // Folders left by a node killed on this data directory hold user data.
  sweep_dead_task_folders(config::config().get_string("data_directory"));
  const std::string number = guid(*rc_, kNodeCounter);
  const std::string ip = host::get_local_ip();
  name_ = kNodePrefix + number;
  // A failure from here on leaves what was written: the name on the active
  // list, and its hash once that is set.
  rc_->rpush(kActiveWorkers, {name_});
  rc_->hmset(name_, {{"ip", ip},
                     {"have_gpus", gpu::can_do_gpus() ? "True" : "False"},
                     {"last_modified", core::py_str(Value(node_now_seconds()))}});
}

ListenEnd TaskProcessor::listen() {
  register_node();
  bool graceful = false;
  ListenEnd end = ListenEnd::stopped;
  {
    // Start-up errors reach the caller as they are, with no clean-up.
    StatsPublisher stats(name_);
    out_line(std::string(messages::kListening));
    try {
      for (;;) {
        if (!children_.wait_for_room([this] { return keep_going(); })) {
          graceful = true;
          break;
        }
        std::shared_ptr<Task> task = task_pop();
        if (!keep_going()) {
          graceful = true;
          break;
        }
        if (!task) continue;
        const std::optional<RecipeEntry> recipe = find_recipe_entry(task->method);
        if (!recipe) {
          task->failed(ValueMap{{"error", std::string(messages::kMethodNotFound) + task->method}});
          out_line(std::string(messages::kMethodNotFound) + task->method + " : " + std::to_string(task->cid));
          continue;
        }
        try {
          task->init_db();
          out_line(std::string(messages::kRunningRecipe) + task->method);
          fork(task, recipe->folder);
        } catch (const std::exception& e) {
          print_error(e);
          task->failed(ValueMap{{"error", py_str_of_error(e)}});
        }
      }
    } catch (const std::exception& e) {
      if (timed_out_) {
        end = ListenEnd::timed_out;
        try {
          system::write_all(2, std::string(e.what()) + "\n");
        } catch (const std::exception&) {
        }
      } else {
        end = ListenEnd::failed;
        print_error(e);
      }
    } catch (const Interrupted&) {
      graceful = true;
    } catch (const ExitRequest&) {
      graceful = true;
    }
    // The publisher ends before the keys go, so it never writes them again.
  }
  if (graceful) {
    try {
      out_line(std::string(messages::kGracefulExit));
    } catch (const std::exception&) {
    }
  }
  cleanup();
  // The tasks still running end here, each reported Failed by its reaper.
  children_.end_all();
  return end;
}

void TaskProcessor::cleanup() {
  if (name_.empty()) return;
  // The first step that fails, a stop request included, ends the clean-up in
  // silence: the keys of the steps after it stay.
  try {
    rc_->lrem(kActiveWorkers, 0, name_);
    rc_->del(name_);
    for (const char* suffix : kNodeListSuffixes) rc_->del(name_ + suffix);
  } catch (...) {
  }
}

std::shared_ptr<Task> TaskProcessor::task_pop() {
  std::optional<std::string> popped =
      rc_->blpop(q_, static_cast<double>(timeout_), [this] { return keep_going(); });
  if (!popped) {
    if (!keep_going()) return nullptr;
    timed_out_ = true;
    throw TimeoutError(fmt::format(fmt::runtime(messages::kPopTimeout), q_, timeout_));
  }
  std::optional<Request> request = Request::unpack(*popped);
  if (!request) {
    err_line(fmt::format(fmt::runtime(messages::kDroppedRequest),
                         core::py_repr(Value::bytes(popped->substr(0, 64)))));
    if (auto head = readable_head(*popped))
      Task(head->cid, head->key, "", ValueMap{}, name_, rc_)
          .failed(ValueMap{{"err", std::string(messages::kBadRequest)}});
    return nullptr;
  }
  Value params;
  try {
    params = core::parse_py_json(request->payload);
  } catch (const std::exception& e) {
    err_line(std::string(messages::kBadRequest) + ": " + py_str_of_error(e));
    Task(request->cid, request->key, request->func, ValueMap{}, name_, rc_)
        .failed(ValueMap{{"err", std::string(messages::kBadRequest)}});
    return nullptr;
  }
  std::string refusal;
  if (!params.is_dict()) {
    refusal = messages::kPayloadNotMap;
  } else if (params.as_dict().contains("task")) {
    refusal = messages::kPayloadHasTask;
  } else {
    try {
      storage::check_experiment_key(request->key);
    } catch (const std::exception& e) {
      refusal = py_str_of_error(e);
    }
  }
  if (!refusal.empty()) {
    err_line(refusal);
    Task(request->cid, request->key, request->func, ValueMap{}, name_, rc_)
        .failed(ValueMap{{"error", refusal}});
    return nullptr;
  }
  return std::make_shared<Task>(request->cid, request->key, request->func, params.as_dict(), name_);
}

void TaskProcessor::fork(const std::shared_ptr<Task>& task, RecipeFolderFn folder) {
  if (task->params.contains("task")) throw TypeError(std::string(messages::kPayloadHasTask));
  // The recipe's folder goes with the child unless it was there before.
  std::optional<std::filesystem::path> remove_after = folder ? folder(*task) : std::nullopt;
  std::error_code ec;
  if (remove_after && std::filesystem::exists(*remove_after, ec)) remove_after.reset();
  // Claimed until the folder goes, so that a node starting here after this
  // one was killed removes it.
  if (remove_after) claim_task_folder(*remove_after);
  try {
    children_.start(task, *task->clone_task(), task->params, remove_after);
  } catch (...) {
    if (remove_after) release_task_folder(*remove_after);
    throw;
  }
}

}  // namespace vennelcore::worker

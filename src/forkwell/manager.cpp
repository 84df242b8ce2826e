#include "forkwell/manager.h"

#include <signal.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "forkwell/messages.h"

namespace forkwell {

Manager::Manager(AllowList allow, ManagerLimits limits) : allow_(std::move(allow)), limits_(limits) {}

Manager::~Manager() = default;

// The JSON text of the list: ["a b","c"] and ["a","b c"] are two commands.
std::string Manager::key_of(const Command& command) {
  return nlohmann::json(command).dump();
}

Answer Manager::query(const Command& command, const std::string& input, std::chrono::seconds timeout) {
  if (command.empty()) return {.error = std::string(msg::kEmptyCommand)};
  if (!allow_.allows(command)) return {.error = std::string(msg::kNotAllowed)};
  if (input.find_first_of("\r\n") != std::string::npos) return {.error = std::string(msg::kLineBreakInInput)};
  std::shared_ptr<Child> child;
  Clock::time_point deadline;
  {
    // Children start under the lock: two first queries for one command
    // start one child.
    std::unique_lock lock(m_);
    // Once the stop has begun no query is taken: it waits until the process
    // ends with the stop.
    shutdown_cv_.wait(lock, [&] { return !shutting_down_; });
    const auto taken = Clock::now();
    // Any integer is a time-out: one past a century waits as long as that.
    constexpr std::chrono::seconds kLongest{100LL * 365 * 24 * 3600};
    deadline = timeout.count() <= 0 ? taken : taken + std::min(timeout, kLongest);
    const std::string key = key_of(command);
    if (auto it = children_.find(key); it != children_.end()) {
      child = it->second;
    } else {
      if (children_.size() + stopping_.size() >= limits_.max_children)
        return {.error = fmt::format(fmt::runtime(msg::kTooManyChildren), children_.size() + stopping_.size())};
      log_line({command_text(command), msg::kSpawn});
      try {
        child = Child::spawn(command, [this](const std::shared_ptr<Child>& c, const std::string& status) {
          forget(c, status);
        });
      } catch (const std::runtime_error& e) {
        return {.error = e.what()};
      }
      children_.emplace(key, child);
    }
  }
  return child->query(input, deadline, limits_.max_waiting);
}

void Manager::forget(const std::shared_ptr<Child>& child, const std::string& status) {
  log_line({command_text(child->command()), msg::kExit, status.empty() ? std::string_view("<nil>") : status});
  const std::lock_guard lock(m_);
  // Only this child's entry goes: a newer child of the same command stays.
  if (auto it = children_.find(key_of(child->command())); it != children_.end() && it->second == child)
    children_.erase(it);
  std::erase_if(stopping_, [&](const auto& s) { return s.first == child; });
}

void Manager::retire(const std::string& key, const std::shared_ptr<Child>& child) {
  children_.erase(key);
  stopping_.emplace_back(child, Clock::now());
}

void Manager::tick(Clock::time_point now) {
  std::vector<std::shared_ptr<Child>> term, kill;
  {
    const std::lock_guard lock(m_);
    for (auto it = children_.begin(); it != children_.end();) {
      const auto child = it->second;
      ++it;
      if (child->idle_for(limits_.idle, now)) {
        log_line({command_text(child->command()), msg::kUnloading});
        retire(key_of(child->command()), child);
        term.push_back(child);
      }
    }
    for (const auto& [child, since] : stopping_)
      if (now - since > limits_.grace && std::find(kill.begin(), kill.end(), child) == kill.end() &&
          std::find(term.begin(), term.end(), child) == term.end()) {
        log_line({command_text(child->command()), msg::kKilledAfterGrace});
        kill.push_back(child);
      }
  }
  for (const auto& c : term) c->stop();
  for (const auto& c : kill) c->signal(SIGKILL);
}

void Manager::shutdown() {
  std::vector<std::shared_ptr<Child>> all;
  {
    const std::lock_guard lock(m_);
    shutting_down_ = true;
    for (const auto& [key, child] : children_) all.push_back(child);
    for (const auto& [child, since] : stopping_) all.push_back(child);
  }
  const auto deadline = Clock::now() + limits_.grace;
  std::vector<std::thread> stops;
  for (const auto& child : all) {
    stops.emplace_back([child, deadline] {
      log_line({command_text(child->command()), msg::kQuitting});
      // A busy child finishes its query first, within the grace period.
      child->wait_unused(deadline);
      child->stop();
      log_line({command_text(child->command()), msg::kQuit});
      if (!child->wait_ended(deadline)) {
        log_line({command_text(child->command()), msg::kKilledAfterGrace});
        child->signal(SIGKILL);
        child->wait_ended(Clock::now() + std::chrono::seconds(5));
      }
    });
  }
  for (auto& t : stops) t.join();
}

}  // namespace forkwell

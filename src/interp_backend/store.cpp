#include "interp_backend/store.h"

#include <exception>

namespace interp_backend {

Value Job::record() const {
  std::lock_guard lock(mu_);
  return Value::dict({{Value("key"), Value::dict({{Value("name"), Value(key_)}})},
                      {Value("dest"), Value::dict({{Value("name"), Value(dest_)}})},
                      {Value("status"), Value(status_)},
                      {Value("progress"), Value(progress_)},
                      {Value("progress_msg"), Value(msg_)},
                      {Value("exception"), exception_ ? Value(*exception_) : Value()},
                      {Value("stacktrace"), Value(stacktrace_)}});
}

void Job::set_progress(double progress, std::string msg) {
  std::lock_guard lock(mu_);
  progress_ = progress;
  msg_ = std::move(msg);
}

void Job::request_cancel() {
  std::lock_guard lock(mu_);
  if (status_ == "CREATED" || status_ == "RUNNING") {
    status_ = "CANCEL_PENDING";
    cancel_ = true;
  }
}

void Job::check_cancel() const {
  if (cancel_) throw Cancelled{};
}

bool Job::finished() const {
  std::lock_guard lock(mu_);
  return status_ == "DONE" || status_ == "FAILED" || status_ == "CANCELLED";
}

void Job::run(const std::function<void(Job&)>& body) {
  {
    std::lock_guard lock(mu_);
    if (status_ == "CREATED") status_ = "RUNNING";
  }
  std::string status = "DONE";
  std::optional<std::string> error;
  try {
    body(*this);
  } catch (const Cancelled&) {
    status = "CANCELLED";
  } catch (const std::exception& e) {
    status = "FAILED";
    error = e.what();
  }
  std::lock_guard lock(mu_);
  // A cancel that came in while the body was finishing still wins.
  if (cancel_ && status == "DONE") status = "CANCELLED";
  status_ = status;
  exception_ = error;
  if (error) stacktrace_ = "interp-backend job " + key_;
  if (status == "DONE") progress_ = 1.0;
}

Store::~Store() {
  shutdown();
}

void Store::put(const std::string& key, Object obj) {
  std::lock_guard lock(mu_);
  objects_.insert_or_assign(key, std::move(obj));
}

std::optional<Object> Store::find(const std::string& key) const {
  std::lock_guard lock(mu_);
  const auto it = objects_.find(key);
  if (it == objects_.end()) return std::nullopt;
  return it->second;
}

void Store::remove(const std::string& key) {
  std::lock_guard lock(mu_);
  objects_.erase(key);
}

std::vector<std::string> Store::keys() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& [k, v] : objects_) out.push_back(k);
  return out;
}

std::string Store::new_key(const std::string& prefix) {
  std::lock_guard lock(mu_);
  return prefix + "_" + std::to_string(++counter_);
}

std::shared_ptr<Job> Store::start_job(const std::string& dest, std::function<void(Job&)> body) {
  auto job = std::make_shared<Job>(new_key("job"), dest);
  std::lock_guard lock(mu_);
  jobs_[job->key()] = job;
  threads_.emplace_back([job, body = std::move(body)] { job->run(body); });
  return job;
}

std::shared_ptr<Job> Store::job(const std::string& key) const {
  std::lock_guard lock(mu_);
  const auto it = jobs_.find(key);
  return it == jobs_.end() ? nullptr : it->second;
}

void Store::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    for (auto& [k, j] : jobs_) j->request_cancel();
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
}

}  // namespace interp_backend

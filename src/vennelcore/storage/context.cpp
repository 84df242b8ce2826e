/*
 * Sets up and tears down a working directory for code outside an experiment. The constructor
 * settles the id first, because the directory path is built from it and ownership depends on
 * whether it was generated. The destructor acts on that ownership flag, and get_test_context
 * supplies an id of its own so that its directory is kept.
 */
#include "vennelcore/storage/context.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/storage/remove.h"

namespace vennelcore::storage {

DummyContext::DummyContext(const std::optional<std::string>& working_dir_arg,
                           const std::optional<std::string>& experiment_id_arg,
                           const std::optional<std::string>& tmp_dir_arg,
                           const std::optional<std::string>& experiment_tmp_dir_arg) {
  const std::string base = working_dir_arg ? *working_dir_arg : config::config().get_string("data_directory");
  if (experiment_id_arg) {
    experiment_id = *experiment_id_arg;
  } else {
    experiment_id = "exp_" + logging::uuid4_text();
    is_tmp = true;
  }
  working_dir = join_path(base, experiment_id);
  pid = static_cast<int>(::getpid());
  struct stat st {};
  // An existing directory is reused as it is.
  if (::stat(working_dir.c_str(), &st) != 0) {
    std::error_code ec;
    std::filesystem::create_directories(working_dir, ec);
    // Creation can fail because another process made the path in the meantime; the second stat
    // lets that case through.
    if (ec && ::stat(working_dir.c_str(), &st) != 0) {
      throw OSError(fmt::format("[Errno {}] {}: '{}'", ec.value(), ec.message(), working_dir));
    }
  }
  tmp_dir = tmp_dir_arg ? *tmp_dir_arg : base;
  experiment_tmp_dir = experiment_tmp_dir_arg ? *experiment_tmp_dir_arg : working_dir;
}

DummyContext::~DummyContext() {
  if (is_tmp) remove(working_dir);
}

std::shared_ptr<DummyContext> get_test_context(const std::string& name) {
  const std::string data_dir = config::config().get_string("data_directory");
  // The explicit last argument puts experiment_tmp_dir in the data directory instead of the
  // default, working_dir.
  return std::make_shared<DummyContext>(data_dir, name + logging::uuid4_text().substr(0, 5), std::nullopt,
                                        data_dir);
}

}  // namespace vennelcore::storage

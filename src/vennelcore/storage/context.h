#pragma once
// The experiment context of code that runs outside an experiment: the same
// fields holders read from the run-time context record, with a working
// directory it creates, and removes again on release when it chose its own
// experiment id.

#include <memory>
#include <optional>
#include <string>

namespace vennelcore::storage {

class DummyContext {
 public:
  // `working_dir` none: the data directory (the setting, read now). An
  // `experiment_id` of none picks "exp_<uuid4>" and makes the context own its
  // directory. `tmp_dir` defaults to the base, `experiment_tmp_dir` to
  // `working_dir`; both are stored as given and not created.
  DummyContext(const std::optional<std::string>& working_dir,
               const std::optional<std::string>& experiment_id = std::nullopt,
               const std::optional<std::string>& tmp_dir = std::nullopt,
               const std::optional<std::string>& experiment_tmp_dir = std::nullopt);
  // Release: removes `working_dir` with everything in it when `is_tmp`.
  ~DummyContext();
  DummyContext(const DummyContext&) = delete;
  DummyContext& operator=(const DummyContext&) = delete;

  bool is_tmp = false;
  std::string experiment_id;
  std::string working_dir;
  int pid = 0;
  std::string tmp_dir;
  std::string experiment_tmp_dir;
};

// A context named `name` followed by five hex digits, directly under the data
// directory, which stays after release. Holders share it; the last one to
// drop it releases it.
std::shared_ptr<DummyContext> get_test_context(const std::string& name);

}  // namespace vennelcore::storage

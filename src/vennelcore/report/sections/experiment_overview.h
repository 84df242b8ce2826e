#pragma once
// The experiment-overview section of the report: run arguments, host,
// training duration, iterations and why they stopped, time and models per
// stage, problem type, and the validation and test scores. All the work is
// done by the constructor; the templates read the attributes and call the
// two table operations.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/records/record.h"
#include "vennelcore/report/tables/template_object.h"

namespace vennelcore::report {

// The facts of the host that builds the report.
struct HostFacts {
  std::int64_t gpu_allowance = 0;  // GPUs an experiment may use
  std::optional<std::int64_t> num_cpus;
  std::string system;              // "Linux", or "Docker/Linux" inside a container
  std::uint64_t memory_bytes = 0;  // total physical memory
};
// The host's facts now; an unreadable /proc/meminfo is an error, as
// total_memory_bytes gives it.
HostFacts live_host_facts();
// MemTotal of a meminfo file in bytes: the read's error for a file that
// cannot be read, ValueError for one without its MemTotal and MemAvailable
// lines.
std::uint64_t total_memory_bytes(const std::string& meminfo_path);
using HostFactsSource = std::function<HostFacts()>;

// The file `name` in the experiment directory: the directory part of the
// record's `summary_path`, relative to `tmp_dir`; an absolute path must lie
// inside `tmp_dir` (ValueError otherwise).
std::string experiment_file(const records::Record& experiment, std::string_view name,
                            const std::optional<std::string>& tmp_dir);

// The score rounded to three places, as the shortest text that reads back.
std::string score_text(const Value& score);
// The validation and test scores of `experiment` as a two-row table: the
// validation row named for provided or internal validation, the test row
// saying when no test data was given or it had no target.
Value performance_table(const records::Record& experiment, bool valid_data, bool test_data,
                        const std::string& output_type);

class ExperimentOverview final : public TemplateTable<ExperimentOverview> {
 public:
  ExperimentOverview(records::RecordPtr experiment, records::RecordPtr train_data,
                     records::RecordPtr valid_data, records::RecordPtr test_data,
                     std::string scorer_direction, std::optional<std::string> tmp_dir,
                     std::string output_type, HostFactsSource host_facts = live_host_facts);

  void set_internal_args();
  Value get_performance_table() const;
  void set_system_stats();
  void set_experiment_duration();
  Value get_system_stats_table() const;
  void set_iteration_info();
  void set_stage_info();
  void set_problem_type();

  records::RecordPtr _experiment, _train_data, _valid_data, _test_data;
  std::string _scorer_direction;
  std::optional<std::string> _tmp_dir;
  std::string _output_type;
  Value _internal_args, _system_stats, _total_num_models, _experiment_duration, _iteration_info, _stage_info,
      _problem_type;

  static constexpr std::string_view kClassName = "ExperimentOverview";
  static const std::span<const Getter<ExperimentOverview>> kGetters;
  static const std::span<const Method<ExperimentOverview>> kMethods;

 private:
  HostFactsSource host_facts_;
};

}  // namespace vennelcore::report

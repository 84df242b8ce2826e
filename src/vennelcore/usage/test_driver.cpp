#include "vennelcore/usage/test_driver.h"

#include "vennelcore/usage/events.h"
#include "vennelcore/usage/text.h"
#include "vennelcore/usage/tracker.h"

namespace vennelcore::usage {

void test_driver_system_info() {
  track_system_info(SystemInfo{.host_memory_in_gb = 64, .num_cpus = 10});
  track_system_info(SystemInfo{.host_memory_in_gb = 128, .num_cpus = 20, .num_gpus = 1, .gpu_type = "Test GPU Type"});
}

void test_driver_parse() {
  const std::int64_t start = track_parse_start();
  // A whole sample failure, report included, so the failure page views are
  // handed over as a real failure's would be.
  track_parse_failed(ExceptionInfo{.type_name = "TestExceptionType",
                                   .message = "TestExceptionMessage",
                                   .traceback = "Traceback (most recent call last):\nTestExceptionType: "
                                                "TestExceptionMessage\n"},
                     start);
  track_parse_success(ParseStats{.disk_size_in_mb = 2,
                                 .memory_size_in_mb = 2,
                                 .num_rows = 24000,
                                 .num_cols = 26,
                                 .num_int_cols = 16,
                                 .num_str_cols = 4,
                                 .num_real_cols = 2,
                                 .num_bool_cols = 4,
                                 .start_time_millis = start});
}

void run_usage_test_driver(std::ostream& out) {
  std::int64_t start = current_time_millis();
  test_driver_system_info();
  test_driver_parse();
  out << "Startup took " << current_time_millis() - start << " millis\n" << std::flush;
  start = current_time_millis();
  join();
  out << "Queue join took " << current_time_millis() - start << " millis\n";
}

}  // namespace vennelcore::usage

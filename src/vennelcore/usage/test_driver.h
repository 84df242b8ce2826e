#pragma once
// A developer's hand check of the usage tracker: hands it a fixed set of
// sample page views (the host facts twice, then a parse start, a parse
// failure and a parse success), waits for its queue and prints how long the
// reporting and the final wait took. Nothing in the engine calls it; it is
// `vennel usage-test`.
#include <ostream>

namespace vennelcore::usage {

// Two hosts: 64 GB and 10 CPUs without GPUs, then 128 GB, 20 CPUs and one
// GPU of type "Test GPU Type" (its memory is never given, so it reads 0).
void test_driver_system_info();
// A parse start, a sample failure and a parse success of a 24,000 × 26 frame.
void test_driver_parse();
// Both of the above, then "Startup took N millis" and, after the tracker's
// join, "Queue join took N millis".
void run_usage_test_driver(std::ostream& out);

}  // namespace vennelcore::usage

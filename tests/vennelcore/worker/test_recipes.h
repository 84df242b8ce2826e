#pragma once
// Recipes of the node tests: "ok" reports Done, "raise" raises, "crash"
// ends its process by SIGSEGV, "sleep" waits `seconds`, "done_then_raise"
// reports Done and then raises.

namespace vennelcore::worker::testing {

void register_test_recipes();

}  // namespace vennelcore::worker::testing

#pragma once
// Recipes of the node tests: "ok" reports Done, "raise" raises, "crash"
// ends its process by SIGKILL, "sleep" waits `seconds` and reports Done,
// "sleep_in_folder" does so in a folder it makes (data directory / key),
// with the key's two experiment logs beside it,
// "done_then_raise" reports Done and then raises, "interrupted" leaves by
// an interruption without a report of its own.

namespace vennelcore::worker::testing {

void register_test_recipes();

}  // namespace vennelcore::worker::testing

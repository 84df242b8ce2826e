#pragma once
// Fork-safety guards. The boosting libraries are used only in the workers
// that fit and predict with them, never in the process that starts those
// workers (with `xgb_in_subprocess` on). Our XGBoost and LightGBM wrappers
// record their first use in a process (`note_library_loaded`); the probes
// answer from that record, and the checks fail when a library the calling
// process must not hold is there.

#include <source_location>
#include <string>
#include <string_view>

namespace vennelcore::pools {

enum class BoostingLibrary { xgboost, lightgbm };

// Called by the library wrappers when they first load their library.
void note_library_loaded(BoostingLibrary library);

bool xgboost_already_imported();
bool lightgbm_already_imported();
bool xgboost_or_lightgbm_already_imported();

// With `debug_tvnmodel_level` not 0, print (through print_debug) which
// function loads a library in which process, before and after.
void mark_import_xgboost_or_lightgbm(std::source_location where = std::source_location::current());
void postmark_import_xgboost_or_lightgbm(std::source_location where = std::source_location::current());

// With `xgb_in_subprocess` on and `debug_tvnmodel_level` not 0: a
// RuntimeError when the library is loaded in this process.
void check_no_xgboost(std::string_view extra_info = "",
                      std::source_location where = std::source_location::current());
void check_no_lightgbm(std::string_view extra_info = "",
                       std::source_location where = std::source_location::current());
void check_no_xgboost_or_lightgbm(std::string_view extra_info = "",
                                  std::source_location where = std::source_location::current());

// Ends the calling process at once by SIGSEGV (fault injection).
[[noreturn]] void segfault();

}  // namespace vennelcore::pools

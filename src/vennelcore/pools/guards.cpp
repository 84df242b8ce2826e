/*
 * Two flags of this process, set through note_library_loaded and never cleared, record whether a
 * boosting library was loaded here. The probes answer straight from them. The checks turn them
 * into a RuntimeError, though just while both settings are on, and the marks print without reading
 * them. A forked child starts with the values its parent held at the fork.
 */
#include "vennelcore/pools/guards.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/pools/messages.h"
#include "vennelcore/pools/pool_support.h"

namespace vennelcore::pools {

namespace {

std::atomic<bool> g_xgboost{false};
std::atomic<bool> g_lightgbm{false};

bool debug_level_on() {
  return config::config().get_int("debug_tvnmodel_level") != 0;
}

// The format must take the function name, this process's id and its parent's id, in that order.
void mark(std::string_view format, const std::source_location& where) {
  if (!debug_level_on()) return;
  logging::print_debug(core::pyformat(format, detail::function_name_of(where.function_name()),
                                      static_cast<std::int64_t>(::getpid()),
                                      static_cast<std::int64_t>(::getppid())));
}

// Both settings must be on before `loaded` matters, and the format takes the caller first, then
// the extra text.
void check(bool loaded, std::string_view format, std::string_view caller, std::string_view extra_info) {
  if (!config::config().get_bool("xgb_in_subprocess")) return;
  if (!debug_level_on()) return;
  if (loaded) throw RuntimeError(core::pyformat(format, std::string(caller), std::string(extra_info)));
}

}  // namespace

// Whatever is not xgboost sets the LightGBM flag, so a third library in the enum would need its
// own branch.
void note_library_loaded(BoostingLibrary library) {
  (library == BoostingLibrary::xgboost ? g_xgboost : g_lightgbm).store(true);
}

bool xgboost_already_imported() {
  return g_xgboost.load();
}

bool lightgbm_already_imported() {
  return g_lightgbm.load();
}

bool xgboost_or_lightgbm_already_imported() {
  return xgboost_already_imported() || lightgbm_already_imported();
}

void mark_import_xgboost_or_lightgbm(std::source_location where) {
  mark(messages::kMarkImport, where);
}

void postmark_import_xgboost_or_lightgbm(std::source_location where) {
  mark(messages::kPostmarkImport, where);
}

void check_no_xgboost(std::string_view extra_info, std::source_location where) {
  check(xgboost_already_imported(), messages::kXgboostInProcess,
        detail::function_name_of(where.function_name()), extra_info);
}

void check_no_lightgbm(std::string_view extra_info, std::source_location where) {
  check(lightgbm_already_imported(), messages::kLightgbmInProcess,
        detail::function_name_of(where.function_name()), extra_info);
}

void check_no_xgboost_or_lightgbm(std::string_view extra_info, std::source_location) {
  // The checks name this function, as a check reached through it does.
  const std::string caller = "check_no_xgboost_or_lightgbm";
  // XGBoost goes first: with both libraries loaded its error is raised and the LightGBM check is
  // not reached.
  check(xgboost_already_imported(), messages::kXgboostInProcess, caller, extra_info);
  check(lightgbm_already_imported(), messages::kLightgbmInProcess, caller, extra_info);
}

// A handler may return from the first raise, so the default action is restored and the signal
// raised again. Where the thread blocks SIGSEGV both raises return, and the process leaves with
// status 139 (128 + 11).
void segfault() {
  // Death by SIGSEGV, as a crash inside a native library dies: no
  // unwinding; a worker's crash report (its SIGSEGV handler) still runs.
  ::raise(SIGSEGV);
  ::signal(SIGSEGV, SIG_DFL);
  ::raise(SIGSEGV);
  ::_exit(128 + SIGSEGV);
}

}  // namespace vennelcore::pools

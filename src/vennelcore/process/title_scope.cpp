/*
 * Saves the process title and restores it on normal exit.
 */
#include "vennelcore/process/title_scope.h"

#include "vennelcore/system/proctitle.h"

namespace vennelcore::process {

TitleScope::TitleScope() : saved_(system::get_proctitle()), exceptions_(std::uncaught_exceptions()) {}

TitleScope::~TitleScope() {
  // Compared with the entry count, since a scope may start during unwinding.
  if (std::uncaught_exceptions() != exceptions_) return;
  try {
    system::set_proctitle(saved_);
  } catch (...) {
  }
}

}  // namespace vennelcore::process

#pragma once
// The interpretation job: K-LIME (or LIME-SUP, or clusters given by a
// column), LOCO, the surrogate decision tree and partial dependence, written
// as result files into the interpretation's directory.

#include <string>
#include <utility>
#include <vector>

#include "interp_backend/store.h"
#include "vennelcore/interpretation/form_encoding.h"

namespace interp_backend {

struct InterpretInputs {
  vennelcore::interpretation::DecodedForm form;
  std::string dir;  // the confined interpretation directory
  int nthreads = 2;
};

void run_interpretation(Store& store, Job& job, const InterpretInputs& in);

// A ZIP archive of stored members, put in place whole; the same members
// give the same bytes.
void write_archive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members);

// Writes `text` to `path` as framekit's TempFile writes a target (a regular
// file through a temporary name beside it, a FIFO or a device in place, a
// link followed), readable by others as a file open(2) makes.
void write_file_atomic(const std::string& path, const std::string& text);

}  // namespace interp_backend

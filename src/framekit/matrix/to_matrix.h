#pragma once
// Dense row-major copies of numeric frames.
#include <cstddef>
#include <vector>

#include "framekit/frame/frame.h"

namespace framekit {

// Row-major nrows × ncols values; NA becomes NaN; bool, int and real columns
// only (TypeError naming a str or time column). Filled in parallel over
// columns and row blocks.
template <class T>
void to_matrix(const Frame& frame, T* out);
template <class T>
std::vector<T> to_matrix(const Frame& frame);

extern template void to_matrix<float>(const Frame&, float*);
extern template void to_matrix<double>(const Frame&, double*);
extern template std::vector<float> to_matrix<float>(const Frame&);
extern template std::vector<double> to_matrix<double>(const Frame&);

}  // namespace framekit

#pragma once
// Predictions a row at a time. A batch's matrix products sum each output in
// an order that depends on the batch's size and on the row's place in it
// (the product kernels block rows and columns differently), so that a row
// scored among others differed by a float32 ulp from the same row alone,
// and a fixed batch size with padding does not help (the place still
// counts). Each row through the network alone is the same computation
// however the rows come: the same answer for a row in every batch, at about
// eight times the cost of a batched pass (1 thread: 30 µs against 3.7 µs a
// row for two hidden layers of 256). Standard headers only.
#include <cstdint>
#include <vector>

namespace vennel_torch {

// `one(r)` for r in [0, rows): the outputs of row r alone, in row order.
template <class One>
auto each_row_alone(std::int64_t rows, One&& one) {
  std::vector<decltype(one(std::int64_t{}))> parts;
  parts.reserve(static_cast<std::size_t>(rows));
  for (std::int64_t r = 0; r < rows; ++r) parts.push_back(one(r));
  return parts;
}

}  // namespace vennel_torch

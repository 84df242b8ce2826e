#pragma once
// Order-preserving integer codes of key columns, and a parallel stable radix
// sort over them: the common engine of sort, group-by, unique and join.
#include <cstdint>
#include <span>
#include <vector>

#include "framekit/base/pod_array.h"
#include "framekit/frame/column.h"

namespace framekit::keys {

// Row positions are 32-bit: a frame of 2^32 rows or more is refused.
using RowIdx = uint32_t;

// One code per row, equal codes for equal values, ordered as the values.
// Non-NA codes lie in [0, max_code - has_na]; NA rows get max_code (so NA
// sorts last) when has_na.
struct Codes {
    PodArray<uint64_t> codes;
    uint64_t max_code = 0;
    bool has_na = false;
};

// Codes of a column; descending reverses the order of the values while NA
// stays last. Strings are ranked by byte order.
Codes encode(const Column& c, bool descending = false);

// Stable order of rows by codes (all < 2^bits).
PodArray<RowIdx> radix_order(std::span<const uint64_t> codes, int bits);
// Stable re-sort of an existing order by codes[order[i]].
PodArray<RowIdx> radix_reorder(std::span<const uint64_t> codes, int bits, std::span<const RowIdx> order);

int bits_for(uint64_t max_code);

// Codes of several key columns combined into one code per row when the
// combination fits 64 bits (first key most significant); empty otherwise.
bool combine(const std::vector<Codes>& parts, PodArray<uint64_t>& out, uint64_t& max_code);

// Stable sort order by several key code sets (first most significant).
PodArray<RowIdx> order_by(const std::vector<Codes>& parts, size_t nrows);

// Group ids (0 .. ngroups-1, in ascending key order) of each row.
struct Groups {
    PodArray<RowIdx> gid;   // per row
    size_t ngroups = 0;
    std::vector<RowIdx> first_row;  // per group: its first row in row order
};
Groups group(const std::vector<Codes>& parts, size_t nrows);

void check_rows(size_t nrows);

// The given rows of every column: columns side by side when there are at
// least as many as threads, else one after another, each taken in parallel.
std::vector<Column> take_all(const std::vector<Column>& columns, std::span<const int64_t> rows);
std::vector<Column> take_all(const std::vector<Column>& columns, std::span<const RowIdx> rows);

}  // namespace framekit::keys

#pragma once
// The per-column values every generated file of a scoring package is made
// from: the column's identifier in generated code, its Thrift field type and
// sample values drawn from its sample levels, written as Python literals.
//
//   core::PyRandom rng;
//   Sampling s = make_scoring_samples(10, input_columns, rng);  // seeds rng with 1234
//   auto rows = make_sample_rows(5, input_columns, rng, false);  // continues it
//
// One generator serves a whole package build, so its examples follow from
// the schema alone; it is the caller's, never the process's.
#include <cstdint>
#include <string>
#include <vector>

#include "vennelcore/core/rng_python.h"
#include "vennelcore/core/value.h"
#include "vennelcore/scoring/schema.h"

namespace vennelcore::scoring {

struct ScoringSample {
  SchemaColumn column;
  std::string member_name;           // camel case, unique within one sampling
  std::string member_type;           // "i8" ... "i64", "double", "bool", "string"
  std::vector<std::string> samples;  // Python literals, one per sample row
};
using Sampling = std::vector<ScoringSample>;

// The FieldType member name of a typecode ("I8" ... "STRING"); ValueError
// "N is not a valid FieldType" for another number.
std::string field_type_name(std::int64_t typecode);
// The Thrift base type of a column type. Unsigned types take the next wider
// signed one; U64, which no signed type holds, is a ValueError "Cannot
// handle Thrift type: U64".
std::string field_type_to_thrift_type(std::int64_t typecode);

// Example values for made-up rows, drawn from `rng` (never seeded here).
// An integer of [l, u], both ends included (ValueError when l > u).
std::int64_t make_integer_sample(std::int64_t l, std::int64_t u, core::PyRandom& rng);
// l + r * (u - l) for one uniform r of [0, 1); when that is not finite (a
// bound is not), a fresh uniform value of [0, 1) instead.
double make_float_sample(double l, double u, core::PyRandom& rng);
// One of `levels`, every position equally likely (one index draw; ValueError
// for no levels).
const Value& make_categorical_sample(const std::vector<Value>& levels, core::PyRandom& rng);

// `count` values picked uniformly, with replacement, from the column's sample
// levels (one draw each). Levels holding NaN or None are refused ("sample
// data cannot contain np.nan" / "... None"); a column without levels (all
// missing in training) fails at the first draw.
std::vector<Value> make_data_samples(int count, const SchemaColumn& c, core::PyRandom& rng);

// Seeds `rng` with `seed`, then one entry per column in order, `count`
// draws per column; the default name of column i (from 1) is "column i".
Sampling make_scoring_samples(int count, const std::vector<SchemaColumn>& columns, core::PyRandom& rng,
                              std::int64_t seed = 1234);

// `count` example rows over the columns, drawn column by column from `rng`
// (not reseeded). As lists of the drawn values, or as ordered dicts of
// column name to value in which integer columns are cast to int32 (low 32
// bits) and number columns holding a float to float32 (NaN 0, infinities the
// largest float32), widened back to plain ints and doubles.
std::vector<Value> make_sample_rows(int count, const std::vector<SchemaColumn>& columns, core::PyRandom& rng,
                                    bool is_list = true);

}  // namespace vennelcore::scoring

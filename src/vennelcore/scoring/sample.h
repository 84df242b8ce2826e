#pragma once
// The example input of a scoring pipeline ("example.csv"): a header of the
// input columns' raw names (as the pipeline reads them) and `nrows` rows of
// values drawn from each column's sample levels, with a generator of its
// own seeded with `seed`. Fields that hold the separator, a quote or a line
// break are quoted (RFC 4180); lines end with "\n", the last with nothing.
#include <cstdint>
#include <string>

namespace vennelcore::scoring {

// ValueError "sample data cannot contain None" / "... np.nan" for a missing
// sample level; nothing is written then.
void build_data_sample(const std::string& schema_path, const std::string& vexo_dest_dir,
                       const std::string& file_name, int nrows = 10, const std::string& sep = ",",
                       std::int64_t seed = 1234);

}  // namespace vennelcore::scoring

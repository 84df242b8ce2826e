#pragma once
// The Thrift side of a scoring package: the row structure's fields and doc
// lines for "scoring.thrift", the four row decoders the servers paste into
// their code, and the Thrift client example's rows and calls.
#include <string>

#include "vennelcore/scoring/scoring_samples.h"

namespace vennelcore::scoring {

struct ThriftPartials {
  std::string row_struct_doc;      // " * @param member, name" per column
  std::string row_struct;          // "    1: optional double member," per column
  std::string score_type;          // "list<double>"
  std::string destructure_row;     // one Thrift row record's values (tcp_server.py)
  std::string destructure_rows;    // a frame from Thrift row records (tcp_server.py)
  std::string destructure_matrix;  // a frame from JSON rows keyed by raw name (http_server.py)
  std::string json_row;            // one JSON row's values (http_server.py)
};

// A "float64" column reads missing values as nan (and masks invalid ones in
// frames), every other column as None. Column names in comments are comment
// text; in the Thrift doc comment "*/" is also broken up, so no name closes it.
ThriftPartials make_thrift_partials(const Sampling& sampling);

// "row1 = Row()", "row1.member = value  # name", ... then one call and print
// per row: score (or, with `lumex`, score_reason_codes).
std::string make_thrift_score_example(int count, const Sampling& sampling, bool lumex = false);
std::string make_thrift_quantile_bin_example(int count, const Sampling& sampling);
// "row1, row2, ..., rowN".
std::string make_thrift_score_batch_example(int count);

}  // namespace vennelcore::scoring

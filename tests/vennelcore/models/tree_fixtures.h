#pragma once
// Small tree dumps shared by the parser and walk tests.

#include <string>

namespace vennelcore::models::testing {

// Root on a (gain 10, cover 100); left child on b (gain 4, cover 60) with
// leaves 3 (0.5, 35) and 4 (-0.25, 25); right child leaf 2 (0.75, 40).
inline std::string example_tree(const std::string& left_feature = "b") {
  return "0:[a<1.5] yes=1,no=2,missing=1,gain=10,cover=100\n"
         "\t1:[" +
         left_feature +
         "<2.5] yes=3,no=4,missing=3,gain=4,cover=60\n"
         "\t\t3:leaf=0.5,cover=35\n"
         "\t\t4:leaf=-0.25,cover=25\n"
         "\t2:leaf=0.75,cover=40\n";
}

// a -> b -> c down the left side, every other child a leaf.
inline std::string chain_tree() {
  return "0:[a<1] yes=1,no=2,missing=1,gain=8,cover=100\n"
         "1:[b<2] yes=3,no=4,missing=3,gain=4,cover=70\n"
         "3:[c<3] yes=5,no=6,missing=5,gain=2,cover=50\n"
         "5:leaf=0.1,cover=30\n"
         "6:leaf=0.2,cover=20\n"
         "4:leaf=0.3,cover=20\n"
         "2:leaf=0.4,cover=30\n";
}

}  // namespace vennelcore::models::testing

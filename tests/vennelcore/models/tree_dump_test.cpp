// Reading boosted-tree text dumps from files and from memory.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "vennelcore/core/errors.h"
#include "vennelcore/models/importance/tree_dump.h"
#include "vennelcore/models/tree_fixtures.h"

namespace vennelcore::models {
namespace {

// Feeds XgbModelParser small boosted-tree dumps, as files written through write and as strings
// handed over in memory, and checks the trees, progress lines and errors that come back. The
// helpers build a dump text of known shape, put booster headers before the trees and compare a
// parsed tree with that shape. The fixture gives a test its own directory, made before the body
// and removed after it. The closing test works on single lines instead: it edits sample lines at
// random and holds parse_xgb_tree_node against regular expressions that act as the reference.
class TreeDump : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name is part of the path, so tests of this fixture do not write into each other's
    // directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("tree_dump_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Each call makes a new file, dump1.txt first, so a test can hold several paths at once and read
  // them later.
  std::filesystem::path write(const std::string& text) {
    auto p = dir_ / ("dump" + std::to_string(++n_) + ".txt");
    // Binary mode keeps the line ends exactly as given, which the CRLF layout needs. The stream is
    // a temporary, so the file is flushed and closed at the end of this statement, before a parser
    // opens it.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

  std::filesystem::path dir_;
  int n_ = 0;
};

// The threshold is printed with the stream's default six significant digits. Callers pass values
// that survive this, such as -1e-05, because expect_two_leaf compares the parsed number with the
// original double.
std::string two_leaf_tree(const std::string& feature, double threshold) {
  std::ostringstream s;
  s << "0:[" << feature << "<" << threshold << "] yes=1,no=2,missing=1,gain=3.5,cover=12\n"
    << "\t1:leaf=-0.5,cover=7\n\t2:leaf=0.25,cover=5\n";
  return s.str();
}

// Each tree text must end in a line break, or the next header would be glued to its last line. Two
// trees from two_leaf_tree give 2 * (1 + 3) = 8 lines.
std::string headed(const std::vector<std::string>& trees) {
  std::string out;
  for (std::size_t i = 0; i < trees.size(); ++i) out += "booster[" + std::to_string(i) + "]:\n" + trees[i];
  return out;
}

void expect_two_leaf(const XgbTree& t, const std::string& feature, double threshold) {
  EXPECT_FALSE(t.node.IsLeaf);
  EXPECT_EQ(t.node.Feature, feature);
  EXPECT_DOUBLE_EQ(t.node.SplitValue, threshold);
  EXPECT_DOUBLE_EQ(t.node.Gain, 3.5);
  EXPECT_DOUBLE_EQ(t.node.Cover, 12);
  // Leaves this helper when a child is absent, since the lines below dereference both. The calling
  // test still goes on.
  ASSERT_TRUE(t.left && t.right);
  EXPECT_EQ(t.left->node.Number, 1);
  EXPECT_TRUE(t.left->node.IsLeaf);
  EXPECT_DOUBLE_EQ(t.left->node.LeafValue, -0.5);
  EXPECT_DOUBLE_EQ(t.left->node.Cover, 7);
  // A leaf has to come back with its split fields unset: an empty feature, no child number and no
  // child tree.
  EXPECT_EQ(t.left->node.Feature, "");
  EXPECT_FALSE(t.left->node.LeftChild);
  EXPECT_FALSE(t.left->left);
  EXPECT_EQ(t.right->node.Number, 2);
  EXPECT_DOUBLE_EQ(t.right->node.LeafValue, 0.25);
}

TEST_F(TreeDump, FileLayoutsGiveTheSameTrees) {
  const std::string f1 = two_leaf_tree("f1", 0.5);
  const std::string f2 = two_leaf_tree("f2", -1e-05);
  // Both children stand before their root here, so the tree can only be linked by node number, not
  // by the order of the lines.
  const std::string leavesFirst =
      "\t1:leaf=-0.5,cover=7\n\t2:leaf=0.25,cover=5\n0:[f2<-1e-05] yes=1,no=2,missing=1,gain=3.5,cover=12\n";
  std::string crlf = headed({f1, f2});
  // After the replacement at p the line feed sits at p + 1, so the search resumes at p + 2.
  // Resuming any earlier would find the same line feed again and never end.
  for (std::size_t p = crlf.find('\n'); p != std::string::npos; p = crlf.find('\n', p + 2))
    crlf.replace(p, 1, "\r\n");
  // In order: headers, headers with leaves first, no headers but one blank line between the trees,
  // two blank lines between them and one after the last, and headers with CRLF line ends.
  const std::string layouts[] = {headed({f1, f2}), headed({f1, leavesFirst}), f1 + "\n" + f2,
                                 f1 + "\n\n" + f2 + "\n", crlf};
  XgbModelParser parser;
  for (const auto& text : layouts) {
    SCOPED_TRACE(text);
    auto model = parser.get_xgb_model_from_file(write(text), -1);
    ASSERT_EQ(model.trees().size(), 2u);
    expect_two_leaf(model.trees()[0], "f1", 0.5);
    expect_two_leaf(model.trees()[1], "f2", -1e-05);
  }
  // With neither a header nor a blank line after it, the tree is completed by the end of the file.
  EXPECT_EQ(parser.get_xgb_model_from_file(write(f1), -1).trees().size(), 1u);
}

TEST_F(TreeDump, FeatureNamesAreTakenWhole) {
  XgbModelParser parser;
  struct Case {
    std::string feature;
    double threshold;
  };
  // The threshold starts after the last "<": "0:[a<b<3]" splits into "a<b" and 3. The last case
  // gives "0:[0:leaf=x<7]", which must stay a split although its feature name looks like the start
  // of a leaf line.
  const Case cases[] = {{.feature = "sepal width", .threshold = 2.5},
                        {.feature = "a<b", .threshold = 3},
                        {.feature = "leaf_area", .threshold = 1.25},
                        {.feature = "0:leaf=x", .threshold = 7}};
  for (const auto& c : cases) {
    auto model = parser.get_xgb_model_from_memory({two_leaf_tree(c.feature, c.threshold)}, -1);
    ASSERT_EQ(model.trees().size(), 1u) << c.feature;
    expect_two_leaf(model.trees()[0], c.feature, c.threshold);
  }
}

TEST_F(TreeDump, SingleLeafTreesAreSkippedInFilesAndKeptFromMemory) {
  XgbModelParser parser(2);
  const std::string leaf = "0:leaf=0.125,cover=30\n";
  // A file's single-leaf tree is never closed: not counted, not announced,
  // not taken, and it does not count toward maxTrees.
  std::ostringstream out;
  XgbModelParser counted(2, &out);
  auto fromFile = counted.get_xgb_model_from_file(
      write(headed({leaf, two_leaf_tree("f1", 1), leaf, two_leaf_tree("f2", 2), leaf})), 2);
  ASSERT_EQ(fromFile.trees().size(), 2u);
  expect_two_leaf(fromFile.trees()[0], "f1", 1);
  expect_two_leaf(fromFile.trees()[1], "f2", 2);
  // The limit message appears because more lines follow the second counted tree: the header of the
  // last leaf closes f2, and the limit of 2 is then met before the end of the file.
  EXPECT_EQ(out.str(), "Constructing tree #1\nConstructing tree #2\nmaxTrees reached\n");
  EXPECT_EQ(parser.get_xgb_model_from_file(write(leaf), -1).trees().size(), 0u);

  // In memory each string is one tree, so the leaf uses up the limit of 1 and the split after it
  // is not taken.
  auto fromMemory = parser.get_xgb_model_from_memory({leaf, two_leaf_tree("f1", 1)}, 1);
  ASSERT_EQ(fromMemory.trees().size(), 1u);
  EXPECT_TRUE(fromMemory.trees()[0].node.IsLeaf);
}

TEST_F(TreeDump, MaxTreesAndProgressLines) {
  std::vector<std::string> five;
  for (int i = 0; i < 5; ++i) five.push_back(two_leaf_tree("f" + std::to_string(i), i));
  const auto fivePath = write(headed(five));
  const auto twoPath = write(headed({five[0], five[1]}));
  // The extra blank line closes the second tree before the end of the file, so the limit is
  // noticed and announced. In twoPath the end of the file closes that tree, and the same limit of
  // 2 passes without a message.
  const auto twoTrailing = write(headed({five[0], five[1]}) + "\n");
  struct Case {
    std::filesystem::path file;
    std::int64_t maxTrees;
    int verbosity;
    std::size_t trees;
    std::string output;
  };
  // Verbosity 2 announces each tree and the limit, 1 the limit alone, and 0 nothing. A limit of -1
  // takes all five trees.
  const Case cases[] = {
      {.file = fivePath,
       .maxTrees = 2,
       .verbosity = 2,
       .trees = 2,
       .output = "Constructing tree #1\nConstructing tree #2\nmaxTrees reached\n"},
      {.file = fivePath, .maxTrees = 2, .verbosity = 1, .trees = 2, .output = "maxTrees reached\n"},
      {.file = fivePath, .maxTrees = 2, .verbosity = 0, .trees = 2, .output = ""},
      {.file = fivePath, .maxTrees = -1, .verbosity = 0, .trees = 5, .output = ""},
      {.file = twoPath, .maxTrees = 2, .verbosity = 1, .trees = 2, .output = ""},
      {.file = twoTrailing, .maxTrees = 2, .verbosity = 1, .trees = 2, .output = "maxTrees reached\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    XgbModelParser parser(c.verbosity, &out);
    EXPECT_EQ(parser.get_xgb_model_from_file(c.file, c.maxTrees).trees().size(), c.trees);
    EXPECT_EQ(out.str(), c.output) << c.file << " " << c.maxTrees << " " << c.verbosity;
  }

  std::ostringstream out;
  XgbModelParser parser(2, &out);
  EXPECT_EQ(parser.get_xgb_model_from_memory({five[0], five[1], five[2]}, 5).trees().size(), 3u);
  EXPECT_EQ(parser.get_xgb_model_from_memory(five, -1).trees().size(), 5u);
  EXPECT_EQ(parser.get_xgb_model_from_memory(five, 2).trees().size(), 2u);
  // A limit of 0 does not drop this text, and blank or white-space lines around the tree are
  // skipped rather than ending it or failing.
  EXPECT_EQ(parser.get_xgb_model_from_memory({"\n" + five[0] + "\n\n  \n"}, 0).trees().size(), 1u);
  // The in-memory path prints no progress, even at verbosity 2 and with a limit that cuts the
  // list.
  EXPECT_EQ(out.str(), "");
}

TEST_F(TreeDump, BadDumpsFailWithTheirLine) {
  XgbModelParser parser;
  const std::string good = two_leaf_tree("f1", 1);
  struct Case {
    const char* what;
    std::string text;
    std::string message;  // a part of the error text
  };
  const Case unparsable[] = {
      {.what = "split without stats",
       .text = "0:[f<1] yes=1,no=2,missing=1\n1:leaf=1,cover=1\n2:leaf=1,cover=1",
       .message = "line 1 "},
      {.what = "leaf without cover",
       .text = "0:[f<1] yes=1,no=2,missing=1,gain=1,cover=2\n1:leaf=1\n2:leaf=1,cover=1",
       .message = "line 2 "},
      {.what = "header inside a text", .text = "booster[0]:\n" + good, .message = "line 1 "},
  };
  for (const auto& c : unparsable) {
    SCOPED_TRACE(c.what);
    // Caught by hand because the message is checked as well as the type. An exception of another
    // type leaves the test body and fails it.
    try {
      parser.get_xgb_model_from_memory({good, c.text}, -1);
      ADD_FAILURE() << "no error";
    } catch (const ValueError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // After complete trees in a file, the line number counts from the file's start.
  try {
    parser.get_xgb_model_from_file(write(headed({good, good}) + "garbage\n"), -1);
    ADD_FAILURE() << "no error";
  } catch (const ValueError& e) {
    EXPECT_NE(std::string(e.what()).find("line 9 "), std::string::npos) << e.what();
  }

  EXPECT_THROW(parser.get_xgb_model_from_memory({"0:[f<1] yes=x,no=2,missing=1,gain=1,cover=2"}, -1),
               ValueError);
  EXPECT_THROW(parser.get_xgb_model_from_memory({"0:[f<1] yes=1,no=2,missing=1,gain=big,cover=2"}, -1),
               ValueError);
  // These KeyErrors come from links that lead nowhere: no node 0 to start from, a root naming a
  // node 2 that is not there, and a text with no nodes at all.
  EXPECT_THROW(parser.get_xgb_model_from_memory({"1:leaf=1,cover=1\n2:leaf=1,cover=1"}, -1), KeyError);
  EXPECT_THROW(
      parser.get_xgb_model_from_memory({"0:[f<1] yes=1,no=2,missing=1,gain=1,cover=2\n1:leaf=1,cover=1"}, -1),
      KeyError);
  EXPECT_THROW(parser.get_xgb_model_from_memory({"  \n"}, -1), KeyError);
  // Node 1 names node 0 as its child, so following the links would go round from 0 to 1 and back
  // without end.
  EXPECT_THROW(
      parser.get_xgb_model_from_memory({"0:[f<1] yes=1,no=2,missing=1,gain=1,cover=2\n"
                                        "1:[g<1] yes=0,no=2,missing=0,gain=1,cover=2\n2:leaf=1,cover=1"},
                                       -1),
      ValueError);
  EXPECT_THROW(parser.get_xgb_model_from_file(dir_ / "absent.txt", -1), FileNotFoundError);
  // A split whose gain is not finite would poison every importance sum.
  for (const char* gain : {"nan", "inf", "-inf", "NaN"}) {
    SCOPED_TRACE(gain);
    try {
      parser.get_xgb_model_from_memory({std::string("0:[f<1] yes=1,no=2,missing=1,gain=") + gain +
                                        ",cover=2\n1:leaf=1,cover=1\n2:leaf=1,cover=1"},
                                       -1);
      ADD_FAILURE() << "no error";
    } catch (const ValueError& e) {
      // This message has a colon right after the line number, unlike the unparsable-line errors
      // above, which have a space.
      EXPECT_NE(std::string(e.what()).find("line 1: gain is not a finite number: "), std::string::npos)
          << e.what();
    }
  }
}

TEST_F(TreeDump, ParsesNonFiniteValuesAndLastRepeatedNodeWins) {
  XgbModelParser parser;
  // Non-finite numbers are accepted in a leaf's value and cover; the finite check concerns the
  // gain of a split.
  auto node = parser.parse_xgb_tree_node("4:leaf=-inf,cover=nan");
  ASSERT_TRUE(node);
  EXPECT_TRUE(std::isinf(node->LeafValue) && node->LeafValue < 0);
  EXPECT_TRUE(std::isnan(node->Cover));
  // A line of the wrong form gives an empty result here and no exception. Building a model from
  // such a line is what raises the error with its number.
  EXPECT_FALSE(parser.parse_xgb_tree_node("4:leaf=1"));

  // Node 2 is given twice, first with 0.25 and then with 9, and the later line replaces the
  // earlier one.
  auto model = parser.get_xgb_model_from_memory({two_leaf_tree("f1", 1) + "2:leaf=9,cover=5\n"}, -1);
  EXPECT_DOUBLE_EQ(model.trees()[0].right->node.LeafValue, 9);
}

// The line grammar read with the regular expressions it is written as, each
// field greedy: the parser must split every line the same way, including
// feature names holding the separators and lines broken by stray characters.
TEST_F(TreeDump, LinesSplitAsTheirRegularExpressionsDo) {
  // The fields are groups 1 to 7: number, feature, threshold, yes, no, gain, cover. The missing
  // field has no group, so its text is never judged. A dot does not match a line break character,
  // whereas the \s after the bracket does, which is why "]\ryes=" is among the inserted pieces.
  const std::regex split(R"((\d+):\[(.*)<(.+)\]\syes=(.*),no=(.*),missing=.*,gain=(.*),cover=(.*))");
  const std::regex leaf(R"((\d+):leaf=(.*),cover=(.*))");
  const std::regex leaf_start(R"(\d+:leaf=)");
  // The values as the parser converts them: white space around them is
  // dropped first.
  const auto trimmed = [](const std::string& t) {
    const auto b = t.find_first_not_of(" \t\r\n\f\v");
    return b == std::string::npos ? std::string() : t.substr(b, t.find_last_not_of(" \t\r\n\f\v") - b + 1);
  };
  // Takes one optional sign and then at least one digit, so a lone "+" fails. Range is not
  // checked: a line gets at most three small edits, and its integers stay far below the limit of
  // stoll.
  const auto integer = [&](std::string t) {
    t = trimmed(t);
    std::size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    if (t.size() <= i) return false;
    for (; i < t.size(); ++i)
      if (t[i] < '0' || t[i] > '9') return false;
    return true;
  };
  // The empty text is refused first, because strtod converts nothing there and its end pointer
  // would still equal the end of the string. Hexadecimal is refused because strtod would accept
  // "0x1".
  const auto number = [&](std::string t) {
    t = trimmed(t);
    if (t.empty() || t.find_first_of("xX") != std::string::npos) return false;
    char* end = nullptr;
    std::strtod(t.c_str(), &end);
    return end == t.c_str() + t.size();
  };
  // The greedy groups decide the odd ones: the second gives feature "a<b<c" with threshold 2, the
  // third feature "x] yes=" with threshold 1. The last gives the leaf value "-1,cover=2", which is
  // no number and must raise ValueError.
  const std::vector<std::string> bases = {
      "0:[f0<0.5] yes=1,no=2,missing=1,gain=3.25,cover=10",
      "12:[a<b<c<2] yes=3,no=4,missing=3,gain=1e-3,cover=7.5",
      "3:[x] yes=<1] yes=2,no=5,missing=5,gain=0,cover=1",
      "7:leaf=0.125,cover=3",
      "8:leaf=-1,cover=2,cover=4",
  };
  const std::vector<std::string> pieces = {
      "<", "]", " ",    "\t",     "\r",      "\n",     ",",      "=",         "x",      "1",
      ".", "[", ",no=", ",gain=", ",cover=", "] yes=", ":leaf=", ",missing=", "]\ryes="};
  // A fixed seed and plain remainders, instead of a library distribution, give the same lines on
  // every platform, so a failing round can be repeated.
  std::mt19937 gen(20261219);
  XgbModelParser parser;
  int matched = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string line = bases[gen() % bases.size()];
    for (int m = static_cast<int>(gen() % 4); m > 0; --m) {
      // The position may equal the length, which is valid for an insertion at the end but not for
      // an erase; the size check below sends that case to the insertion.
      const std::size_t at = gen() % (line.size() + 1);
      if (gen() % 4 == 0 && at < line.size())
        line.erase(at, 1);
      else
        line.insert(at, pieces[gen() % pieces.size()]);
    }
    std::smatch g;
    std::optional<XgbTreeNode> want;
    // Three outcomes are kept apart: want stays empty when the form does not match, bad_value
    // marks a matching line with an unusable value, and otherwise the fields are compared.
    bool bad_value = false;
    // Picks the expression from the start of the line. The match below overwrites g, whose groups
    // point into line, so line must stay unchanged for the rest of the round.
    bool is_leaf = std::regex_search(line, g, leaf_start, std::regex_constants::match_continuous);
    if (is_leaf ? std::regex_match(line, g, leaf) : std::regex_match(line, g, split)) {
      XgbTreeNode n;
      n.IsLeaf = is_leaf;
      n.Feature = is_leaf ? "" : g.str(2);
      const std::vector<int> ints = is_leaf ? std::vector<int>{1} : std::vector<int>{1, 4, 5};
      const std::vector<int> reals = is_leaf ? std::vector<int>{2, 3} : std::vector<int>{3, 6, 7};
      for (int i : ints) bad_value |= !integer(g.str(i));
      for (int i : reals) bad_value |= !number(g.str(i));
      // Edits can overflow a gain: "1e-3" without its minus sign and with two more digits becomes
      // "1e311", which strtod turns into infinity.
      if (!is_leaf && number(g.str(6))) bad_value |= !std::isfinite(std::strtod(g.str(6).c_str(), nullptr));
      want = n;
    }
    SCOPED_TRACE(::testing::PrintToString(line));
    if (want && bad_value) {
      EXPECT_THROW(parser.parse_xgb_tree_node(line), ValueError);
      continue;
    }
    const std::optional<XgbTreeNode> got = parser.parse_xgb_tree_node(line);
    ASSERT_EQ(got.has_value(), want.has_value());
    if (!got) continue;
    ++matched;
    EXPECT_EQ(got->IsLeaf, want->IsLeaf);
    // The raw group is enough from here on, since stoll and strtod skip leading white space and
    // stop before any that trails.
    EXPECT_EQ(got->Number, std::stoll(g.str(1)));
    if (got->IsLeaf) {
      EXPECT_EQ(got->LeafValue, std::strtod(g.str(2).c_str(), nullptr));
      EXPECT_EQ(got->Cover, std::strtod(g.str(3).c_str(), nullptr));
    } else {
      EXPECT_EQ(got->Feature, want->Feature);
      EXPECT_EQ(got->SplitValue, std::strtod(g.str(3).c_str(), nullptr));
      EXPECT_EQ(*got->LeftChild, std::stoll(g.str(4)));
      EXPECT_EQ(*got->RightChild, std::stoll(g.str(5)));
      EXPECT_EQ(got->Gain, std::strtod(g.str(6).c_str(), nullptr));
      EXPECT_EQ(got->Cover, std::strtod(g.str(7).c_str(), nullptr));
    }
  }
  // Without this floor the test could pass while almost no line was parsed and compared.
  EXPECT_GT(matched, 2000);
}

}  // namespace
}  // namespace vennelcore::models

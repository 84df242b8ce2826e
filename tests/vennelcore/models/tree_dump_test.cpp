// Reading boosted-tree text dumps from files and from memory.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "vennelcore/core/errors.h"
#include "vennelcore/models/tree_dump.h"
#include "vennelcore/models/tree_fixtures.h"

namespace vennelcore::models {
namespace {

class TreeDump : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tree_dump_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path write(const std::string& text) {
    auto p = dir_ / ("dump" + std::to_string(++n_) + ".txt");
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

  std::filesystem::path dir_;
  int n_ = 0;
};

std::string two_leaf_tree(const std::string& feature, double threshold) {
  std::ostringstream s;
  s << "0:[" << feature << "<" << threshold << "] yes=1,no=2,missing=1,gain=3.5,cover=12\n"
    << "\t1:leaf=-0.5,cover=7\n\t2:leaf=0.25,cover=5\n";
  return s.str();
}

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
  ASSERT_TRUE(t.left && t.right);
  EXPECT_EQ(t.left->node.Number, 1);
  EXPECT_TRUE(t.left->node.IsLeaf);
  EXPECT_DOUBLE_EQ(t.left->node.LeafValue, -0.5);
  EXPECT_DOUBLE_EQ(t.left->node.Cover, 7);
  EXPECT_EQ(t.left->node.Feature, "");
  EXPECT_FALSE(t.left->node.LeftChild);
  EXPECT_FALSE(t.left->left);
  EXPECT_EQ(t.right->node.Number, 2);
  EXPECT_DOUBLE_EQ(t.right->node.LeafValue, 0.25);
}

TEST_F(TreeDump, FileLayoutsGiveTheSameTrees) {
  const std::string f1 = two_leaf_tree("f1", 0.5);
  const std::string f2 = two_leaf_tree("f2", -1e-05);
  const std::string leavesFirst =
      "\t1:leaf=-0.5,cover=7\n\t2:leaf=0.25,cover=5\n0:[f2<-1e-05] yes=1,no=2,missing=1,gain=3.5,cover=12\n";
  std::string crlf = headed({f1, f2});
  for (std::size_t p = crlf.find('\n'); p != std::string::npos; p = crlf.find('\n', p + 2))
    crlf.replace(p, 1, "\r\n");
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
  EXPECT_EQ(parser.get_xgb_model_from_file(write(f1), -1).trees().size(), 1u);
}

TEST_F(TreeDump, FeatureNamesAreTakenWhole) {
  XgbModelParser parser;
  struct Case {
    std::string feature;
    double threshold;
  };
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

TEST_F(TreeDump, SingleLeafTreesAreKept) {
  XgbModelParser parser;
  const std::string leaf = "0:leaf=0.125,cover=30\n";
  auto fromFile = parser.get_xgb_model_from_file(write(headed({leaf, two_leaf_tree("f1", 1), leaf})), -1);
  ASSERT_EQ(fromFile.trees().size(), 3u);
  EXPECT_TRUE(fromFile.trees()[0].node.IsLeaf);
  EXPECT_DOUBLE_EQ(fromFile.trees()[0].node.LeafValue, 0.125);
  expect_two_leaf(fromFile.trees()[1], "f1", 1);
  EXPECT_TRUE(fromFile.trees()[2].node.IsLeaf);

  auto fromMemory = parser.get_xgb_model_from_memory({leaf, two_leaf_tree("f1", 1)}, 1);
  ASSERT_EQ(fromMemory.trees().size(), 1u);
  EXPECT_TRUE(fromMemory.trees()[0].node.IsLeaf);
}

TEST_F(TreeDump, MaxTreesAndProgressLines) {
  std::vector<std::string> five;
  for (int i = 0; i < 5; ++i) five.push_back(two_leaf_tree("f" + std::to_string(i), i));
  const auto fivePath = write(headed(five));
  const auto twoPath = write(headed({five[0], five[1]}));
  const auto twoTrailing = write(headed({five[0], five[1]}) + "\n");
  struct Case {
    std::filesystem::path file;
    std::int64_t maxTrees;
    int verbosity;
    std::size_t trees;
    std::string output;
  };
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
  EXPECT_EQ(parser.get_xgb_model_from_memory({"\n" + five[0] + "\n\n  \n"}, 0).trees().size(), 1u);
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
  EXPECT_THROW(parser.get_xgb_model_from_memory({"1:leaf=1,cover=1\n2:leaf=1,cover=1"}, -1), KeyError);
  EXPECT_THROW(
      parser.get_xgb_model_from_memory({"0:[f<1] yes=1,no=2,missing=1,gain=1,cover=2\n1:leaf=1,cover=1"}, -1),
      KeyError);
  EXPECT_THROW(parser.get_xgb_model_from_memory({"  \n"}, -1), KeyError);
  EXPECT_THROW(
      parser.get_xgb_model_from_memory({"0:[f<1] yes=1,no=2,missing=1,gain=1,cover=2\n"
                                        "1:[g<1] yes=0,no=2,missing=0,gain=1,cover=2\n2:leaf=1,cover=1"},
                                       -1),
      ValueError);
  EXPECT_THROW(parser.get_xgb_model_from_file(dir_ / "absent.txt", -1), FileNotFoundError);
}

TEST_F(TreeDump, ParsesNonFiniteValuesAndLastRepeatedNodeWins) {
  XgbModelParser parser;
  auto node = parser.parse_xgb_tree_node("4:leaf=-inf,cover=nan");
  ASSERT_TRUE(node);
  EXPECT_TRUE(std::isinf(node->LeafValue) && node->LeafValue < 0);
  EXPECT_TRUE(std::isnan(node->Cover));
  EXPECT_FALSE(parser.parse_xgb_tree_node("4:leaf=1"));

  auto model = parser.get_xgb_model_from_memory({two_leaf_tree("f1", 1) + "2:leaf=9,cover=5\n"}, -1);
  EXPECT_DOUBLE_EQ(model.trees()[0].right->node.LeafValue, 9);
}

}  // namespace
}  // namespace vennelcore::models

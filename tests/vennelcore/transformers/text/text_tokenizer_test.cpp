// The word and character tokenizers and the pretrained embedding matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/text/text_embeddings.h"
#include "vennelcore/transformers/text/text_tokenizer.h"

namespace vennelcore::transformers {
namespace {

using namespace testing;

// Tests how texts become padded rows of word or character indices, and how the same index places
// pretrained vectors in a matrix. Fitting counts the words and numbers them from 1, leaving 0 for
// padding; transform then gives one int32 array per feature, which the helper here reads row by
// row. The embedding tests write vector files into the configured data directory, load them, and
// ask for a matrix whose row numbers are a tokenizer's word indices. Words without a vector draw
// from the process-wide random generator, so repeatable rows need a seed set just before the call.
std::vector<std::int32_t> row(const framekit::NdArray& a, size_t r) {
  std::vector<std::int32_t> out;
  for (size_t c = 0; c < a.shape()[1]; ++c) out.push_back(a.at<std::int32_t>(r, c));
  return out;
}

TEST(TextTokenizer, WordIndicesByCountThenFirstAppearance) {
  KerasTextTokenizer tok(std::nullopt, false, std::nullopt);
  tok.fit_on_texts({"The cat, the HAT.", "a\tcat\nsat", "dog"});
  // the: 2, cat: 2, hat: 1, a: 1, sat: 1, dog: 1.
  EXPECT_EQ(tok.index_word(), (std::vector<std::string>{"the", "cat", "hat", "a", "sat", "dog"}));
  // The hyphen separates words just as a space does. The unseen word is left out without a
  // placeholder, so four words give three indices.
  EXPECT_EQ(tok.text_to_sequence("Cat-the unknown dog!"), (std::vector<std::int32_t>{2, 1, 6}));
  EXPECT_EQ(tok.tokens("a'b  c"), (std::vector<std::string>{"a'b", "c"}));  // the quote is no filter
}

TEST_F(TransformersTest, TokenizersCapPadAndMarkUnseen) {
  // The counts are w1 3, w2 2 and the rest 1, so w1 to w5 get the indices 1 to 5.
  const Frame X({texts({"w1 w1 w1 w2 w2 w3", "w4 w5"})}, {"t"});
  struct Case {
    // An index is kept only when it is below the cap: a cap of 3 keeps 1 and 2, and a cap of 1
    // keeps nothing. Dropped words go before padding, so "w3 w1 w2 w4" with cap 3 and pad 4
    // becomes 0 0 1 2, with the zeros on the left.
    std::int64_t cap, pad;
    std::string text;
    std::vector<std::int32_t> want;
  };
  const Case cases[] = {
      {100, 5, "w1 w2 w3", {0, 0, 1, 2, 3}},
      {100, 5, "w1 w2 w3 w4 w5 w1 w2 w3", {4, 5, 1, 2, 3}},  // keeps the last five
      {100, 5, "", {0, 0, 0, 0, 0}},
      {3, 4, "w3 w1 w2 w4", {0, 0, 1, 2}},  // a cap of 3 keeps the two most frequent words
      {1, 3, "w1 w2", {0, 0, 0}},
      {100, 3, "never seen", {0, 0, 0}},
  };
  for (const Case& c : cases) {
    EmbeddingTokenizer tok({"t"}, {c.pad}, {c.cap});
    tok.fit(X);
    ASSERT_EQ(tok.tokenizers().size(), 1u);
    EXPECT_EQ(tok.tokenizers()[0].word_index().size(), 5u);  // the cap leaves the index whole
    const auto out = tok.transform(Frame({texts({c.text})}, {"t"}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].dtype(), framekit::DType::int32);
    EXPECT_EQ(row(out[0], 0), c.want) << c.text << " cap " << c.cap;
  }

  CharacterTokenizer chars({"t"}, {3}, {256});
  chars.fit(Frame({texts({"abca"})}, {"t"}));
  const auto out = chars.transform(Frame({texts({"abd"})}, {"t"}));
  const auto& wi = chars.tokenizers()[0].word_index();
  EXPECT_EQ(wi.at("UNK"), 1);
  // Unlike an unseen word, the unseen character "d" keeps its place, as the index of UNK.
  EXPECT_EQ(row(out[0], 0), (std::vector<std::int32_t>{static_cast<std::int32_t>(wi.at("a")),
                                                       static_cast<std::int32_t>(wi.at("b")), 1}));
  // Three characters and UNK make four entries, and index 0 brings the size to 5.
  EXPECT_EQ(chars.get_max_features(), (std::vector<std::int64_t>{5}));

  // Frames by name, whatever the column order; by position, whatever the names.
  EmbeddingTokenizer two({"a", "b"}, {2, 2}, {10, 10});
  two.fit(Frame({texts({"x y"}), texts({"p q"})}, {"a", "b"}));
  // Each feature has its own tokenizer, and the output follows the constructor's order, not the
  // frame's. Matched by position, "q" would go to the tokenizer of a, which has not seen it, and
  // give 0 0.
  const auto by_name = two.transform(Frame({texts({"q"}), texts({"y"})}, {"b", "a"}));
  EXPECT_EQ(row(by_name[0], 0), (std::vector<std::int32_t>{0, 2}));
  EXPECT_EQ(row(by_name[1], 0), (std::vector<std::int32_t>{0, 2}));
  const auto by_pos = two.transform_positional(Frame({texts({"x"}), texts({"p"})}, {"z1", "z2"}));
  EXPECT_EQ(row(by_pos[0], 0), (std::vector<std::int32_t>{0, 1}));
}

TEST_F(TransformersTest, TokenizerErrorsAndEmptyFeatures) {
  EmbeddingTokenizer none({}, {}, {});
  none.fit(Frame());
  EXPECT_TRUE(none.transform(Frame()).empty());
  CharacterTokenizer no_chars({}, {}, {});
  EXPECT_TRUE(no_chars.get_max_features().empty());

  EmbeddingTokenizer tok({"t"}, {4}, {10});
  EXPECT_THROW(tok.transform(Frame({texts({"a"})}, {"t"})), IndexError);  // before fit
  EXPECT_THROW(tok.fit(Frame({texts({"a"})}, {"u"})), AssertionError);
  EXPECT_TRUE(tok.tokenizers().empty());
  // A missing text is refused in fit, though transform accepts a missing number, as shown below.
  EXPECT_THROW(tok.fit(Frame({Column::from_strings(std::vector<std::optional<std::string>>{"a", std::nullopt})},
                             {"t"})),
               TypeError);
  tok.fit(Frame({texts({"nan a"})}, {"t"}));
  // In transform a missing number reads "nan" and is tokenized like text.
  const auto out = tok.transform(Frame({reals({std::nan("")})}, {"t"}));
  // "nan" was the first word of the fitted text, so it has index 1.
  EXPECT_EQ(row(out[0], 0), (std::vector<std::int32_t>{0, 0, 0, 1}));
  // A short list fails at the first feature without an entry; the features
  // before it keep their tokenizers.
  EmbeddingTokenizer short_cap({"t", "u"}, {4, 4}, {10});
  EXPECT_THROW(short_cap.fit(Frame({texts({"a"}), texts({"b"})}, {"t", "u"})), IndexError);
  EXPECT_EQ(short_cap.tokenizers().size(), 1u);
}

class EmbeddingsTest : public TransformersTest {
 protected:
  // Files go under the data directory because the loader refuses paths outside it. Writing the
  // same name again replaces the file.
  std::string write(const std::string& name, const std::string& text) {
    const std::string dir = config::config().get_string("data_directory");
    std::filesystem::create_directories(dir);
    const std::string path = (std::filesystem::path(dir) / name).string();
    // Binary mode keeps line ends and invalid bytes as given. The temporary stream closes at the
    // end of this statement, so the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static KerasTextTokenizer bca() {
    KerasTextTokenizer tok(std::nullopt, false, std::nullopt);
    tok.fit_on_texts({"b b b c c a"});  // b 1, c 2, a 3
    return tok;
  }
};

TEST_F(EmbeddingsTest, TheWorkedExampleAndItsRows) {
  // The carriage return and the trailing blanks must not become part of a value or an extra field.
  // There is no line for c, so its row has to be drawn.
  const std::string path = write("emb.txt", "a 1 2\r\nb 3 6  \t\n");
  PreTrainedEmbeddings emb(path);
  ASSERT_EQ(emb.embeddings_index().size(), 2u);
  core::ProcessRng::instance().numpy().seed(7);
  const Eigen::MatrixXd m10 = emb.get_embedding_matrix(bca(), 10);
  EXPECT_EQ(emb.pretrained_embedding_size(), 2);
  EXPECT_DOUBLE_EQ(emb.emb_mean(), 3);
  // The deviation divides by the number of values: 1, 2, 3, 6 have mean 3 and squared differences
  // 4 + 1 + 0 + 9 = 14, and 14 / 4 = 3.5.
  EXPECT_DOUBLE_EQ(emb.emb_std(), std::sqrt(3.5));
  // Three words plus row 0 make 4 rows, although 10 were allowed.
  ASSERT_EQ(m10.rows(), 4);
  EXPECT_EQ(m10.row(1), Eigen::RowVector2d(3, 6));
  EXPECT_EQ(m10.row(3), Eigen::RowVector2d(1, 2));
  const Eigen::MatrixXd m3 = emb.get_embedding_matrix(bca(), 3);
  ASSERT_EQ(m3.rows(), 3);
  EXPECT_EQ(m3.row(1), Eigen::RowVector2d(3, 6));
  // With 3 rows the last one belongs to c; a has index 3 and falls outside, so its vector must not
  // appear here.
  EXPECT_NE(m3.row(2), Eigen::RowVector2d(1, 2));
  EXPECT_EQ(emb.get_embedding_matrix(bca(), 1).rows(), 1);
  // The same seed gives the same random rows.
  core::ProcessRng::instance().numpy().seed(7);
  EXPECT_EQ(emb.get_embedding_matrix(bca(), 10), m10);

  // The last line of a word wins; its place stays that of the first.
  PreTrainedEmbeddings twice(write("twice.txt", "The 1 1\nthe 2 2\nThe 5 5\n"));
  // Words in the file are case-sensitive: "The" and "the" are separate entries, and the third line
  // only replaces the vector of the first.
  ASSERT_EQ(twice.embeddings_index().size(), 2u);
  EXPECT_EQ(twice.embeddings_index()[0].first, "The");
  EXPECT_EQ(twice.embeddings_index()[0].second, (std::vector<float>{5, 5}));
}

TEST_F(EmbeddingsTest, BadFilesNameTheFileAndLine) {
  struct Case {
    const char* text;
    const char* fragment;
  };
  // Fields are cut at every single space. A double space therefore leaves an empty value, and a
  // leading space makes the word empty and turns "b" into the first value.
  const Case cases[] = {
      {"a 1 2\nb 1  2\n", "line 2: could not convert string to float: ''"},
      {"a 1 2\n b 1 2\n", "line 2: could not convert string to float: 'b'"},
      {"a 1 2\nb\xff 1 2\n", "line 2: not UTF-8 text"},
      {"a 1 x\n", "line 1: could not convert string to float: 'x'"},
  };
  for (const Case& c : cases) {
    const std::string path = write("bad.txt", c.text);
    try {
      PreTrainedEmbeddings emb(path);
      ADD_FAILURE() << c.text;
    } catch (const ValueError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(PreTrainedEmbeddings(write("none.txt", "") + ".missing"), FileNotFoundError);
  PreTrainedEmbeddings empty(write("empty.txt", ""));
  // An empty file loads without error; the failure comes only when a matrix is asked for.
  EXPECT_THROW(empty.get_embedding_matrix(bca(), 5), ValueError);
  EXPECT_THROW(PreTrainedEmbeddings("/etc/hostname"), ValueError);  // outside the data directory
  EXPECT_THROW(PreTrainedEmbeddings(""), ValueError);
  const std::string dir = config::config().get_string("data_directory");
  EXPECT_THROW(PreTrainedEmbeddings(dir + "/."), ValueError);  // not a regular file
  // Vectors of several widths are read; the matrix refuses them before it
  // sets or draws anything. A word's last line decides its width.
  for (const auto& [text, entries] :
       std::vector<std::pair<const char*, std::size_t>>{{"3 2\na 1 2\n", 2}, {"a 1 2\n\nb 1 2\n", 3}}) {
    // A "3 2" header is read as the word "3" with one value, and a blank line as an entry with no
    // values. Both give widths that differ from the other lines.
    PreTrainedEmbeddings ragged(write("ragged.txt", text));
    EXPECT_EQ(ragged.embeddings_index().size(), entries) << text;
    EXPECT_THROW(ragged.get_embedding_matrix(bca(), 5), ValueError) << text;
    EXPECT_EQ(ragged.pretrained_embedding_size(), 0) << text;
  }
  // The short line for b is replaced by the later one before widths are compared, so the matrix is
  // built.
  PreTrainedEmbeddings mended(write("mended.txt", "a 1 2\nb 1\nb 3 4\n"));
  EXPECT_EQ(mended.get_embedding_matrix(bca(), 5).row(1), Eigen::RowVector2d(3, 4));
  // Tabs do not cut: the whole line is the word, with no vector.
  PreTrainedEmbeddings tabs(write("tabs.txt", "a\t1\t2\n"));
  EXPECT_EQ(tabs.embeddings_index()[0].first, "a\t1\t2");
}

}  // namespace
}  // namespace vennelcore::transformers

// The smart text transformer: its cleaning, settings, fit and transform
// layouts, and its word vectors (reading, features, training).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/trace.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/text/smart_text.h"
#include "vennelcore/transformers/text/word_vectors.h"

namespace vennelcore::transformers {
namespace {

namespace smart_text_test {

using namespace testing;

// Stop words are switched off so that words the rules write themselves, such as "it", "and" or
// "is", stay visible in the result. Lower-casing keeps its default, which is on.
SmartTextParams cleanup_only() {
  SmartTextParams p;
  p.empirical_cleanup = true;
  p.stopword = false;
  return p;
}

// Returns the message of the E that f throws, so a test can compare the exact wording. An
// exception of an unrelated type is not caught here and fails the calling test, which means a
// comparison through this helper checks the type as well as the text.
template <class E, class F>
std::string error_of(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  // This text matches no expected message, so a call that fails to throw shows up as an ordinary
  // mismatch.
  return "<no error>";
}

TEST_F(TransformersTest, SmartTextCleanupSpellsNumbersSignsAndContractions) {
  const SmartTextTransformer t(cleanup_only());
  // The pairs pin the literal result of the rules, which is not always normal English. Numbers are
  // not read as a person would say them: "21" gives "two one" and "105" gives "ten five". "whats"
  // expands between two words but not at the start of a text. The contraction rules also match an
  // opening quote followed by d or s, so "'dear'" becomes "would ear". Accented letters are
  // dropped, and the drive rule needs a forward slash.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"   ", ""},
      {"It's 2000 e.g. C:/Temp & 50% off!", "it two thousand eg disk temp and five zero percent off"},
      {"105", "ten five"},
      {"21", "two one"},
      {"100000", "one thousand hundred"},
      {"3.14", "three fourteen"},
      {"1st", "one st"},
      {"10k", "ten k"},
      {"20%", "twenty percent"},
      {"a+b", "a plus b"},
      {"x-ray", "x minus ray"},
      {"AT&T", "at and t"},
      {"USD$100", "usd dollar one hundred"},
      {"What's up", "what up"},
      {"a whats b", "a what is b"},
      {"whats up", "whats up"},
      {"I'm here, can't stop; don't", "i am here can not stop do not"},
      {"she'd we'll they're I've", "she would we will they are i have"},
      {"Won't", "wo not"},
      {"don\u2019t", "do not"},
      {"'dear'", "would ear"},
      {"'sorry'", "orry"},
      {"Caf\u00e9 (s)", "cafe"},
      {"\u00fcber", "ber"},
      {"d:/x", "disk x"},
      {"C:\\dir", "c dir"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(t.convert(in), want) << in;

  SmartTextParams keep_case = cleanup_only();
  keep_case.lower = false;
  const SmartTextTransformer upper(keep_case);
  EXPECT_EQ(upper.convert("Caf\u00e9"), "Cafe");
  EXPECT_EQ(upper.convert("I'm"), "i am");
  EXPECT_EQ(upper.convert("AT&T"), "AT and T");
  // Only the rules marked so ignore case; the drive rule names both cases.
  EXPECT_EQ(upper.convert("a WHATS b"), "a what is b");
  // The abbreviations and the "(S)" suffix are matched in either case. The abbreviations come out
  // in small letters because the replacement is fixed, while the untouched X keeps its case.
  EXPECT_EQ(upper.convert("E.G. B.G. X(S)"), "eg bg X");
  EXPECT_EQ(upper.convert("C:/x D:/y"), "disk x disk y");
  // No contraction rule fires on capitals, so the apostrophe is merely replaced by a space.
  EXPECT_EQ(upper.convert("CAN'T"), "CAN T");  // the contraction rules are case-sensitive
  EXPECT_EQ(upper.convert("WE'LL"), "WE LL");

  // Without the empirical cleanup the punctuation, digits and contractions survive. Only the case
  // changes, and the two spaces after "It's" become one.
  SmartTextParams plain;
  plain.stopword = false;
  EXPECT_EQ(SmartTextTransformer(plain).convert("It's  2000 e.g.!"), "it's 2000 e.g.!");
}

TEST_F(TransformersTest, SmartTextStopWordsComeOutBeforeSpellingAndStemming) {
  const SmartTextTransformer t;  // lower-casing and English stop words
  ASSERT_NE(t.stop_words(), nullptr);
  // The count pins the packaged English list, so adding or losing a word there shows up here.
  EXPECT_EQ(t.stop_words()->size(), 179u);
  EXPECT_EQ(t.convert("The cats"), "cats");
  SmartTextParams upper;
  upper.lower = false;
  // The list holds lower-case words, so with lower-casing off the capitalised "The" does not match
  // and stays.
  EXPECT_EQ(SmartTextTransformer(upper).convert("The cats"), "The cats");

  // The stemmer leaves stop words as they are, and sees tokens after the
  // stop words have gone.
  SmartTextParams stem;
  stem.stemming = true;
  stem.stopword = false;
  const SmartTextTransformer s(stem);
  ASSERT_NE(s.stemmer(), nullptr);
  // "having" is a stop word and passes through whole, although the switch that removes stop words
  // is off. The stemmer therefore knows the list independently of that switch.
  EXPECT_EQ(s.convert("running cats having generously"), "run cat having generous");
  // This call goes round convert and its lower-casing, so the stemmer must fold the case itself.
  EXPECT_EQ(s.stemmer()->stem("Skies"), "sky");

  SmartTextParams spell;
  spell.spellchecking = true;
  spell.stopword = false;
  const SmartTextTransformer c(spell);
  EXPECT_EQ(c.convert("we recieve a house"), "we receive a house");
  spell.language = "English";  // not exactly "english": no correction
  EXPECT_EQ(SmartTextTransformer(spell).convert("the speling house"), "the speling house");
}

TEST_F(TransformersTest, SmartTextSettingsAreStoredAndCheckedInOrder) {
  const SmartTextTransformer d;
  EXPECT_TRUE(d.lower());
  EXPECT_EQ(d.grams(), 1);
  EXPECT_EQ(d.mid_df(), 1);
  // An unset optional stands for no limit on the vocabulary, which is also what zero and negative
  // values turn into below.
  EXPECT_FALSE(d.max_features());
  EXPECT_EQ(d.language(), "english");
  EXPECT_TRUE(d.stopword());
  EXPECT_FALSE(d.svd() || d.use_word2vec() || d.stemming() || d.spellchecking() || d.global_tfidf());
  EXPECT_EQ(d.algorithm(), "arpack");
  EXPECT_EQ(d.svd_componets(), 50);
  EXPECT_EQ(d.word2vec_size(), 100);
  EXPECT_EQ(d.word2vec_window(), 2);
  EXPECT_EQ(d.word2vec_mincount(), 1);
  EXPECT_EQ(d.seed(), 1);
  EXPECT_EQ(d.stemmer(), nullptr);
  // These optionals hold the fitted state and stay empty until a fit fills them, which lets
  // callers tell an unfitted object from a fitted one.
  EXPECT_FALSE(d.cols() || d.tf_idfs() || d.truncated_svd() || d.word2vec());

  // Goes through the keyword factory instead of the parameter struct, because the conversions and
  // checks of loosely typed values are what is tested here.
  const auto made = [](core::ValueMap kw) { return SmartTextTransformer::make(kw); };
  // Numbers are cut to whole ones first and then raised to at least 1: 2.9 gives 2, while a mid_df
  // of 0.5 becomes 0 and then 1.
  EXPECT_EQ(made({{"grams", 0}})->grams(), 1);
  EXPECT_EQ(made({{"grams", -3}})->grams(), 1);
  EXPECT_EQ(made({{"grams", 2.9}})->grams(), 2);
  EXPECT_EQ(made({{"mid_df", 0.5}})->mid_df(), 1);
  EXPECT_FALSE(made({{"max_features", 0}})->max_features());
  EXPECT_FALSE(made({{"max_features", -5}})->max_features());
  EXPECT_EQ(made({{"max_features", 7.9}})->max_features(), 7);
  // A size below 1 is stored as given while its feature is off. The same value is refused further
  // down once svd or use_word2vec is on.
  EXPECT_EQ(made({{"svd_componets", 0}})->svd_componets(), 0);
  EXPECT_EQ(made({{"word2vec_size", 0.7}})->word2vec_size(), 0);
  // The number 1 passes as a boolean but a string does not, whatever it says.
  EXPECT_TRUE(made({{"lower", 1}})->lower());
  EXPECT_THROW(made({{"lower", "yes"}}), AssertionError);

  const auto fails = [&](core::ValueMap kw) { return error_of<ValueError>([&] { made(kw); }); };
  EXPECT_EQ(fails({{"svd", true}, {"svd_componets", 0}}), "svd_componets cannot be less than 1");
  EXPECT_EQ(fails({{"svd", true}, {"svd_componets", -1}}), "svd_componets cannot be less than 1");
  // The value is cut to 0 before the check, so 0.7 fails like a plain zero.
  EXPECT_EQ(fails({{"use_word2vec", true}, {"word2vec_size", 0.7}}), "word2vec_size cannot be less than 1");
  EXPECT_EQ(fails({{"use_word2vec", true}, {"word2vec_window", 0}}), "word2vec_window cannot be less than 1");
  EXPECT_EQ(fails({{"use_word2vec", true}, {"word2vec_mincount", 0}}), "word2vec_mincount cannot be less than 1");
  // Both sizes are wrong, and the message shows that the SVD settings are checked before those of
  // the word vectors.
  EXPECT_EQ(fails({{"svd", true}, {"svd_componets", 0}, {"use_word2vec", true}, {"word2vec_size", 0}}),
            "svd_componets cannot be less than 1");
  // The checks follow the settings' order, not the keywords' order.
  EXPECT_EQ(fails({{"use_word2vec", "yes"}, {"svd_componets", 0}, {"svd", true}}), "svd_componets cannot be less than 1");
  EXPECT_EQ(fails({{"word2vec_mincount", 0}, {"word2vec_size", 0}, {"use_word2vec", true}}),
            "word2vec_size cannot be less than 1");
  // Both values are bad. The AssertionError belongs to lower, so it is checked before grams is
  // converted, although grams comes first in the keywords.
  EXPECT_THROW(made({{"grams", "x"}, {"lower", "yes"}}), AssertionError);
  EXPECT_THROW(made({{"svd_componets", 1}, {"no_such", 1}}), TypeError);

  // A pretrained path must name a regular file, and only inside the data
  // directory; it is looked at only with word vectors on.
  const std::string dir = config::config().get_string("data_directory");
  // The directory itself exists and lies in the right place, but it is not a regular file, so it
  // gets the same message as a missing one.
  EXPECT_EQ(fails({{"use_word2vec", true}, {"pretrained_wor2vecdir", dir}}),
            "pretrained word2vec file does not exist in " + dir);
  EXPECT_NO_THROW(made({{"pretrained_wor2vecdir", dir}}));
  // An empty path means that no pretrained file was given, so nothing is looked up even with word
  // vectors on.
  EXPECT_NO_THROW(made({{"use_word2vec", true}, {"pretrained_wor2vecdir", ""}}));
  EXPECT_EQ(fails({{"use_word2vec", true}, {"pretrained_wor2vecdir", "/etc/passwd"}}),
            "word2vec file /etc/passwd is not inside the data directory");

  // Stop words are on by default here too, yet the message is the one about the unsupported
  // language and not the OSError that a missing stop-word list gives below.
  EXPECT_EQ(error_of<ValueError>([&] { made({{"stemming", true}, {"language", "klingon"}}); }),
            "The language 'klingon' is not supported.");
  EXPECT_THROW(made({{"language", "french"}}), OSError);  // no packaged stop-word list
  EXPECT_NO_THROW(made({{"language", "french"}, {"stopword", false}, {"copy", false}}));
}

TEST_F(TransformersTest, SmartTextColumnOperationsReadAndWriteOneColumn) {
  Eigen::MatrixXd X = Eigen::MatrixXd::Zero(3, 2);
  SmartTextTransformer::put_column_to_matrix(X, Eigen::Vector3d(1, 2, 3), 1);
  EXPECT_EQ(SmartTextTransformer::extract_column_from_matrix(X, 1), Eigen::VectorXd(Eigen::Vector3d(1, 2, 3)));
  // A negative index counts from the end, so with two columns -1 is column 1.
  EXPECT_EQ(SmartTextTransformer::extract_column_from_matrix(X, -1), SmartTextTransformer::extract_column_from_matrix(X, 1));
  EXPECT_EQ(X.col(0), Eigen::VectorXd(Eigen::Vector3d::Zero()));
  // A vector of one element is spread over all the rows, so the single 7 fills the column. Any
  // other length must equal the number of rows, as the failing call below shows.
  SmartTextTransformer::put_column_to_matrix(X, Eigen::VectorXd::Constant(1, 7.0), 0);
  EXPECT_EQ(X.col(0), Eigen::VectorXd(Eigen::Vector3d(7, 7, 7)));
  EXPECT_EQ(error_of<IndexError>([&] { SmartTextTransformer::extract_column_from_matrix(X, 2); }),
            "index 2 is out of bounds for axis 1 with size 2");
  EXPECT_EQ(error_of<ValueError>([&] { SmartTextTransformer::put_column_to_matrix(X, Eigen::Vector2d(1, 2), 0); }),
            "could not broadcast input array from shape (2,) into shape (3,)");
  // The shape is checked before anything is written, so the refused call leaves the sevens in
  // place.
  EXPECT_EQ(X.col(0), Eigen::VectorXd(Eigen::Vector3d(7, 7, 7)));
}

// Each of the eight review words stands in exactly two of the four rows, once per row, so all of
// them get the same document weight and every row holds four words. The score 10 occurs twice,
// which leaves three distinct score terms. Tests below depend on these counts, so a changed word
// changes their numbers.
Frame reviews() {
  return Frame({texts({"good movie great plot", "bad movie poor acting", "great acting good fun", "poor plot bad fun"}),
                ints({10, 25, 10, 30})},
               {"review", "score"});
}

// In alphabetical order, which is the column order of the fitted vocabulary. Tests index into it:
// "acting" is column 0, "good" column 3, and the first score term follows at column 8.
const std::vector<std::string> kReviewTerms = {"acting", "bad", "fun", "good", "great", "movie", "plot", "poor"};

std::vector<std::string> prefixed(const std::string& prefix, const std::vector<std::string>& rest) {
  std::vector<std::string> out;
  for (const std::string& r : rest) out.push_back(prefix + r);
  return out;
}

std::vector<std::string> numbered(const std::string& prefix, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// Joins the parts in the order given. That order is the column layout being asserted, so parts
// must not be rearranged.
std::vector<std::string> cat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(TransformersTest, SmartTextChecksTheTableBeforeFitting) {
  SmartTextTransformer t;
  EXPECT_EQ(error_of<ValueError>([&] { t.transform(reviews()); }), "A fit() method needs to be executed first");
  const Frame one({texts({"a b"})}, {"t"});
  EXPECT_EQ(error_of<Exception>([&] { t.fit(one); }), "The size of the matric cannot be less than 2");
  // The row count is checked before the columns are resolved, so the failed fit leaves no trace of
  // them.
  EXPECT_FALSE(t.cols());
  // Selecting no columns keeps the two rows, so the row check passes and the column check is the
  // one reached.
  const Frame no_columns = Frame({texts({"a", "b"})}, {"t"}).select(std::vector<std::string>{});
  ASSERT_EQ(no_columns.nrows(), 2u);
  EXPECT_EQ(error_of<Exception>([&] { t.fit(no_columns); }), "matrix needs to have at least one column");
  SmartTextParams empty;
  // A list that is set but empty is an error, unlike an unset one, which takes every column of the
  // table.
  empty.cols = std::vector<std::int64_t>{};
  SmartTextTransformer e(empty);
  EXPECT_EQ(error_of<Exception>([&] { e.fit(reviews()); }), "the provided cols need to have 1 or more values");
  EXPECT_FALSE(e.tf_idfs());
  SmartTextParams far;
  far.cols = std::vector<std::int64_t>{5};
  EXPECT_THROW(SmartTextTransformer(far).fit(reviews()), IndexError);

  // A fitted transformer still needs two rows; two are enough.
  t.fit(reviews());
  // The unset columns were resolved to all positions of the table during the fit, with one
  // vectoriser for each.
  EXPECT_EQ(t.cols(), (std::vector<std::int64_t>{0, 1}));
  EXPECT_EQ(t.tf_idfs()->size(), 2u);
  EXPECT_EQ(error_of<Exception>([&] { t.transform(one); }), "The size of the matric cannot be less than 2");
  EXPECT_EQ(t.transform(Frame({texts({"good", "bad"}), ints({1, 2})}, {"review", "score"})).rows(), 2);

  // A refit that fails keeps what it appended before the failure: the
  // first column's new vectoriser, then the second one unfitted, in place
  // of the two models of the earlier fit; transform then fails on it.
  const Frame no_terms({texts({"old news", "new news"}), texts({"c", "d"})}, {"review", "score"});
  EXPECT_THROW(t.fit(no_terms), ValueError);
  ASSERT_EQ(t.tf_idfs()->size(), 2u);
  EXPECT_EQ(t.tf_idfs()->at(0).vocabulary().size(), 3u);  // new, news, old
  EXPECT_FALSE(t.tf_idfs()->at(1).fitted());
  EXPECT_EQ(error_of<ValueError>([&] { t.transform(reviews()); }), "TfidfVectorizer - Vocabulary wasn't fitted.");
  // With the reduction on, a failure in the first column's vectoriser
  // leaves one unfitted vectoriser and no reducer.
  SmartTextParams reduced;
  reduced.svd = true;
  reduced.svd_componets = 1;
  SmartTextTransformer r(reduced);
  r.fit(reviews());
  EXPECT_EQ(r.truncated_svd()->size(), 2u);
  EXPECT_THROW(r.fit(Frame({texts({"a", "b"}), texts({"c", "d"})}, {"review", "score"})), ValueError);
  EXPECT_EQ(r.tf_idfs()->size(), 1u);
  // The earlier fit had left two reducers. None remain, so a fit clears both lists at its start
  // and appends a reducer only after its column's vectoriser has succeeded.
  EXPECT_TRUE(r.truncated_svd()->empty());
  EXPECT_EQ(error_of<ValueError>([&] { r.transform(reviews()); }), "TfidfVectorizer - Vocabulary wasn't fitted.");
}

TEST_F(TransformersTest, SmartTextCellsHaveOneTextForm) {
  const Column mixed = scalars({Scalar(std::string("x y")), Scalar()});
  // A missing cell becomes the text "nan" in text and number columns alike. Whole reals keep their
  // ".0" and so differ from integers.
  EXPECT_EQ(SmartTextTransformer::cell_texts(mixed), (std::vector<std::string>{"x y", "nan"}));
  EXPECT_EQ(SmartTextTransformer::cell_texts(reals({1.5, NAN, 2.0})), (std::vector<std::string>{"1.5", "nan", "2.0"}));
  EXPECT_EQ(SmartTextTransformer::cell_texts(ints({3, -12})), (std::vector<std::string>{"3", "-12"}));
  EXPECT_EQ(SmartTextTransformer::cell_texts(scalars({Scalar(true), Scalar(false)})),
            (std::vector<std::string>{"True", "False"}));
}

TEST_F(TransformersTest, SmartTextBlocksFollowTheModeAndSwitches) {
  const Frame X = reviews();
  {  // Per column, terms only: sparse, the first column's terms first.
    SmartTextTransformer t;
    std::vector<std::string> traced;
    set_trans_trace_runner(
        [&](std::string_view cls, std::string_view method, const TracedFields&, const TraceBody& body) {
          // The runner wraps the real call, so it has to run the body or the transform would
          // produce nothing. One entry is expected because the fit inside fit_transform is not
          // traced separately.
          traced.push_back(std::string(cls) + "." + std::string(method));
          body();
        });
    const SmartTextFeatures out = t.fit_transform(X);
    // The runner is global and its lambda refers to the local vector, so it must be removed before
    // this block ends.
    set_trans_trace_runner(nullptr);
    EXPECT_EQ(traced, std::vector<std::string>{"SmartTextTransformer.fit_transform"});
    ASSERT_TRUE(out.sparse);
    EXPECT_EQ(out.names, cat({prefixed("SmartText:review.tfidf.", kReviewTerms),
                              prefixed("SmartText:score.tfidf.", {"10", "25", "30"})}));
    // Row 0: four review terms of equal weight (l2-normed), then score 10.
    double norm = 0;
    // The four terms present weigh 0.5 each, and four times 0.25 gives 1.
    for (int c = 0; c < 8; ++c) norm += out.value(0, c) * out.value(0, c);
    EXPECT_NEAR(norm, 1.0, 1e-12);
    EXPECT_EQ(out.value(0, 0), 0.0);  // acting
    EXPECT_GT(out.value(0, 3), 0.0);  // good
    // Each column is normalised by itself, so the only term of the score text has the full weight
    // of 1.
    EXPECT_DOUBLE_EQ(out.value(0, 8), 1.0);
    // Scoring gives what the fit gave.
    const SmartTextFeatures again = t.transform(X);
    for (Eigen::Index r = 0; r < out.rows(); ++r) {
      for (Eigen::Index c = 0; c < out.cols(); ++c) EXPECT_DOUBLE_EQ(again.value(r, c), out.value(r, c));
    }
  }
  {  // Global over columns 1 then 0: one vocabulary of both.
    SmartTextParams p;
    p.global_tfidf = true;
    // The reversed order does not show in the names: the joint vocabulary is sorted, digits before
    // letters, and the prefix is "all" instead of a column name.
    p.cols = std::vector<std::int64_t>{1, 0};
    SmartTextTransformer t(p);
    const SmartTextFeatures out = t.fit_transform(X);
    EXPECT_EQ(t.tf_idfs()->size(), 1u);
    EXPECT_EQ(out.names, prefixed("SmartText:all.tfidf.", {"10", "25", "30", "acting", "bad", "fun", "good", "great",
                                                            "movie", "plot", "poor"}));
  }
  {  // Per column with SVD and word vectors: each column's SVD, then its vectors.
    SmartTextParams p;
    p.svd = true;
    p.svd_componets = 2;
    p.use_word2vec = true;
    p.word2vec_size = 3;
    SmartTextTransformer t(p);
    const SmartTextFeatures out = t.fit_transform(X);
    ASSERT_FALSE(out.sparse);
    // Each column contributes 2 components, 3 sums and 3 means, so the table is 16 wide. The
    // weights of the single terms are not output.
    EXPECT_EQ(out.names, cat({numbered("SmartText:review.svd.", 2), numbered("SmartText:review.w2v_sum.", 3),
                              numbered("SmartText:review.w2v_mean.", 3), numbered("SmartText:score.svd.", 2),
                              numbered("SmartText:score.w2v_sum.", 3), numbered("SmartText:score.w2v_mean.", 3)}));
    EXPECT_EQ(t.truncated_svd()->size(), 2u);
    for (const learnkit::TruncatedSVD& svd : *t.truncated_svd()) {  // the CPU solver's stop and seed
      EXPECT_EQ(svd.tol(), 0.05);
      EXPECT_EQ(svd.random_state(), t.seed());
    }
    EXPECT_EQ(t.word2vec()->size(), 2u);
    // Scores are the term weights projected on the fitted components.
    const learnkit::TfidfVectorizer& v = t.tf_idfs()->at(0);
    std::vector<std::string> docs;
    for (const std::string& d : SmartTextTransformer::cell_texts(X.column(0))) docs.push_back(t.convert(d));
    const Eigen::MatrixXd proj = t.truncated_svd()->at(0).transform(v.transform(docs));
    EXPECT_NEAR(out.value(2, 1), proj(2, 1), 1e-12);
    // Every word of the review is in its vector table: the mean is the sum over 4.
    EXPECT_EQ(t.word2vec()->at(0).size(), 8u);
    // Columns 0 and 1 are the components, 2 to 4 the sums and 5 to 7 the means, so columns 2 and 5
    // belong to the same vector dimension.
    EXPECT_NEAR(out.value(0, 5), out.value(0, 2) / 4, 1e-12);
  }
  {  // Global word vectors without SVD: the vectors alone.
    SmartTextParams p;
    p.global_tfidf = true;
    p.use_word2vec = true;
    p.word2vec_size = 4;
    SmartTextTransformer t(p);
    const SmartTextFeatures out = t.fit_transform(X);
    EXPECT_EQ(out.names, cat({numbered("SmartText:all.w2v_sum.", 4), numbered("SmartText:all.w2v_mean.", 4)}));
  }
  {  // More components than the terms allow fail the fit.
    SmartTextParams p;
    p.svd = true;
    p.svd_componets = 5;
    // The score column has only the terms 10, 25 and 30, so five components cannot be had there at
    // the latest.
    EXPECT_THROW(SmartTextTransformer(p).fit(X), ValueError);
  }
}

TEST_F(TransformersTest, SmartTextDropsNamedOutputsAndKeepsTheirNames) {
  SmartTextParams p;
  p.cols = std::vector<std::int64_t>{0};
  // The number before the first underscore is an id, not a column position: "bad" is column 1 but
  // carries a 3. A name that matches no output is ignored.
  p.output_features_to_drop = {"3_SmartText:review.tfidf.bad", "7_SmartText:review.tfidf.unknown"};
  SmartTextTransformer t(p);
  const SmartTextFeatures out = t.fit_transform(reviews());
  std::vector<std::string> kept = prefixed("SmartText:review.tfidf.", kReviewTerms);
  // The full list of eight names stays on the object. Only the returned table loses the dropped
  // column.
  EXPECT_EQ(*t.output_feature_names(), kept);
  kept.erase(kept.begin() + 1);
  EXPECT_EQ(out.names, kept);
  EXPECT_EQ(out.cols(), 7);
  EXPECT_GT(out.value(1, 0), 0.0);  // row 1's "acting" is now column 0
}

// Writes its files into the data directory because the loader refuses paths outside it.
class WordVectorFiles : public TransformersTest {
 protected:
  std::string write(const std::string& name, const std::string& body) {
    const std::string path = config::config().get_string("data_directory") + "/" + name;
    // Binary mode keeps the mixed line endings as written. The temporary stream closes at the end
    // of this statement, so the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << body;
    return path;
  }
};

TEST_F(WordVectorFiles, TheHeaderIsSkippedAndTheLastVectorWins) {
  // A carriage return with or without a newline ends a line, and the last line needs no ending at
  // all.
  const WordVectorMap m = load_word2vec_file(write("v.txt", "3 2\r\nfoo 1 2\r\nbar 0.5 -1e1\rfoo 3 4"), 2);
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(m.at("foo"), (std::vector<double>{3, 4}));
  EXPECT_EQ(m.at("bar"), (std::vector<double>{0.5, -10}));
  EXPECT_TRUE(load_word2vec_file(write("h.txt", "2 5\n"), 5).empty());
  EXPECT_TRUE(load_word2vec_file(write("e.txt", ""), 5).empty());
  const WordVectorMap no_header = load_word2vec_file(write("n.txt", "Aa 1 2\naa 3 4\n"), 2);
  EXPECT_EQ(no_header.size(), 1u);
  EXPECT_TRUE(no_header.contains("aa"));

  std::string line = "word";
  for (int i = 0; i < 300; ++i) line += " 0.1";
  const std::string wide = write("w.txt", "h\n" + line + "\n");
  EXPECT_EQ(error_of<ValueError>([&] { load_word2vec_file(wide, 100); }),
            "was expecting word2vec size of 100 but got 300");
  // A blank line is not skipped. It counts as a vector of no values and fails the size check.
  EXPECT_EQ(error_of<ValueError>([&] { load_word2vec_file(write("b.txt", "h\na 1 2\n\n"), 2); }),
            "was expecting word2vec size of 2 but got 0");
  // The space at the end of the last line opens one more, empty field. Its conversion fails before
  // the sizes are compared, and the line number counts from 1 with the header included.
  const std::string trailing = write("t.txt", "h\na 1 2\nb 1 2 \n");
  EXPECT_EQ(error_of<ValueError>([&] { load_word2vec_file(trailing, 2); }),
            "word2vec file " + trailing + ", line 3: could not convert string to float: ''");

  const std::string dir = config::config().get_string("data_directory");
  EXPECT_EQ(error_of<FileNotFoundError>([&] { load_word2vec_file(dir + "/none.txt", 2); }),
            "word2vec file " + dir + "/none.txt does not seem to exist!");
  EXPECT_THROW(load_word2vec_file(dir, 2), FileNotFoundError);
  // A path outside the data directory gives a ValueError, not the FileNotFoundError of a path that
  // is missing or a directory.
  EXPECT_THROW(load_word2vec_file("/etc/hostname", 2), ValueError);
}

TEST_F(WordVectorFiles, TextsGetTheSumAndMeanOfTheirKnownWords) {
  const WordVectorMap m = {{"a", {1, 2}}, {"b", {10, 20}}};
  // Each row holds the sums first and then the means. For "a b a" the sums are 1+10+1=12 and
  // 2+20+2=24, and dividing by three words gives 4 and 8.
  const Eigen::MatrixXd f = word_vector_features({"a b a", "zz", " a\tb \n", "a b"}, m, 2);
  EXPECT_EQ(f.row(0), (Eigen::RowVector4d(12, 24, 4, 8)));
  EXPECT_EQ(f(1, 0), 0.0);
  // A text without a known word has sums of 0 but no mean, so the mean is NaN and not zero.
  EXPECT_TRUE(std::isnan(f(1, 2)) && std::isnan(f(1, 3)));
  EXPECT_EQ(f.row(2), f.row(3));
  EXPECT_EQ(m.size(), 2u);
  // No texts still give the full width of twice the vector size.
  EXPECT_EQ(word_vector_features({}, m, 2).cols(), 4);

  // The transformer reads a pretrained file once for each column.
  SmartTextParams p;
  p.use_word2vec = true;
  p.word2vec_size = 2;
  p.stopword = false;
  p.pretrained_wor2vecdir = write("pre.txt", "2 2\ngood 1 0\nbad 0 1\n");
  SmartTextTransformer t(p);
  const SmartTextFeatures out = t.fit_transform(reviews());
  EXPECT_EQ(t.word2vec()->size(), 2u);
  EXPECT_EQ(t.word2vec()->at(1).size(), 2u);
  // Row 1 is "bad movie poor acting" and only "bad" is in the file. The mean equals the sum
  // because it divides by the one known word, not by all four.
  EXPECT_EQ(out.dense_values.row(1).head(4), (Eigen::RowVector4d(0, 1, 0, 1)));
}

TEST(Word2Vec, TrainingIsSeededAndGroupsWordsOfOneContext) {
  // Two topics that never share a sentence.
  std::vector<std::vector<std::string>> sentences;
  const std::vector<std::vector<std::string>> topics = {{"cat", "dog", "mouse", "pet", "fur"},
                                                        {"car", "bus", "road", "wheel", "drive"}};
  for (int i = 0; i < 300; ++i) {
    const auto& t = topics[static_cast<std::size_t>(i % 2)];
    std::vector<std::string> s;
    // Steps of 3 modulo 5 reach all five words before one repeats: sentence 0 takes the positions
    // 0, 3, 1, 4, 2, 0. Every sentence therefore holds its whole topic, and the even and odd
    // sentences keep the topics apart.
    for (int k = 0; k < 6; ++k) s.push_back(t[static_cast<std::size_t>((i * 7 + k * 3) % 5)]);
    sentences.push_back(s);
  }
  sentences.push_back({"rare"});
  // Down-sampling off: in a corpus of ten words every word is "frequent".
  const Word2VecParams p{.size = 16, .window = 2, .min_count = 2, .sample = 0};
  const WordVectorMap a = train_word2vec(sentences, p);
  EXPECT_EQ(a.size(), 10u);  // "rare" is below min_count
  EXPECT_FALSE(a.contains("rare"));
  // Equality is exact, so training must not depend on anything but its input and the settings,
  // such as thread timing.
  EXPECT_EQ(a, train_word2vec(sentences, p));
  const auto cosine = [&](const std::string& x, const std::string& y) {
    // The maps view the stored vectors without copying them, and the length 16 must agree with the
    // size in p.
    const Eigen::Map<const Eigen::VectorXd> u(a.at(x).data(), 16), v(a.at(y).data(), 16);
    return u.dot(v) / (u.norm() * v.norm());
  };
  for (const std::string w : {"cat", "dog", "car", "bus"}) {
    const auto& same = topics[w == "cat" || w == "dog" ? 0 : 1];
    const auto& other = topics[w == "cat" || w == "dog" ? 1 : 0];
    // A cosine is never below -1, so the first word compared replaces the start value.
    double best_same = -2, best_other = -2;
    for (const std::string& s : same) {
      // The word itself is left out, since its cosine of 1 would win every time.
      if (s != w) best_same = std::max(best_same, cosine(w, s));
    }
    for (const std::string& o : other) best_other = std::max(best_other, cosine(w, o));
    EXPECT_GT(best_same, best_other) << w;
  }
}

}  // namespace smart_text_test

}  // namespace
}  // namespace vennelcore::transformers

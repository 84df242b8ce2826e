// The encoders that look their fitted tables up through kept join indexes:
// a few rows (looked up by search in the kept index) code as the same rows
// do among many (looked up by the encoding join), seen, unseen and missing
// levels alike, and a refit of the same object codes from its new tables.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cat_num_test_util.h"
#include "vennelcore/transformers/categorical/cat_num_encode.h"
#include "vennelcore/transformers/categorical/cat_num_encode_f.h"
#include "vennelcore/transformers/categorical/cat_num_encode_pd.h"
#include "vennelcore/transformers/categorical/cat_numeric.h"
#include "vennelcore/transformers/categorical/frequent.h"
#include "vennelcore/transformers/categorical/mean_target.h"
#include "vennelcore/transformers/categorical/rare_category.h"
#include "vennelcore/transformers/categorical/weight_of_evidence.h"

namespace vennelcore::transformers::testing {
namespace {

// Training rows: levels a (4 rows), b (3), c (1) and missing (2).
Frame training(bool flipped) {
  std::vector<OptText> c{"a", "b", "a", "c", std::nullopt, "b", "a", "b", "a", std::nullopt};
  if (flipped) c = {"b", "a", "b", "c", "b", "a", std::nullopt, "a", "b", "c"};
  return Frame{{"c", opt_texts(c)}, {"n", reals({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})}};
}

Column target(bool flipped) {
  return flipped ? ints({1, 1, 0, 0, 1, 0, 0, 1, 1, 0}) : ints({0, 1, 1, 0, 1, 0, 0, 1, 0, 1});
}

// Seen, unseen ("zz", "A", "") and missing levels.
Frame edge_rows() {
  return Frame{{"c", opt_texts({"a", "zz", std::nullopt, "b", "", "c", "A"})},
               {"n", reals({1, 2, kNaN, 4, 5, 6, 7})}};
}

// The edge rows repeated past the rows a kept index searches.
Frame many_edge_rows() {
  std::vector<int64_t> rows(6000);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int64_t>(i % edge_rows().nrows());
  const Frame e = edge_rows();
  return Frame{{"c", e.column("c").take(rows)}, {"n", e.column("n").take(rows)}};
}

Frame head(const Frame& f, size_t n) {
  std::vector<Column> cols;
  for (const Column& c : f.columns()) cols.push_back(c.slice(0, n));
  return Frame(std::move(cols), f.names());
}

TEST_F(CatNumF64Test, KeptTablesCodeAFewRowsAsManyAndFollowARefit) {
  struct Case {
    const char* what;
    std::function<std::shared_ptr<FrameTransformer>()> make;
  };
  const Case cases[] = {
      {"frequency", [] { return std::make_shared<FrequentTransformer>(std::vector<std::string>{"c"}); }},
      {"rare levels",
       [] { return std::make_shared<UnfreqCategoryReplaceTransformer>(std::vector<std::string>{"c"}, 2); }},
      {"numeric by category",
       [] { return std::make_shared<CVCatNumEncodeDT>(std::vector<std::string>{"c"}, std::vector<std::string>{"n"}); }},
      {"numeric by category, frame form",
       [] { return std::make_shared<CVCatNumEncodeF>(std::vector<std::string>{"c"}, std::vector<std::string>{"n"}); }},
      {"numeric by category, pandas form",
       [] { return std::make_shared<CVCatNumEncode>(std::vector<std::string>{"c"}, std::vector<std::string>{"n"}); }},
      {"statistics by category",
       [] {
         return std::make_shared<CatNumericTransformer>(std::vector<std::string>{"c"}, std::vector<std::string>{"n"});
       }},
      {"mean target", [] { return std::make_shared<SimpleMeanTargetTransformer>(SimpleMeanTargetParams{.cat_cols = {"c"}}); }},
      {"weight of evidence",
       [] { return std::make_shared<WeightOfEvidenceTransformer>(std::vector<std::string>{"c"}); }},
  };
  const Frame few = edge_rows();
  const Frame many = many_edge_rows();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::shared_ptr<FrameTransformer> tr = c.make();
    tr->fit_transform(training(false), target(false));
    const Frame coded = tr->transform(few);
    EXPECT_TRUE(coded.equals(head(tr->transform(many), few.nrows()))) << coded.to_string();
    EXPECT_TRUE(tr->transform(few).equals(coded));

    tr->fit_transform(training(true), target(true));
    const std::shared_ptr<FrameTransformer> fresh = c.make();
    fresh->fit_transform(training(true), target(true));
    const Frame want = fresh->transform(many);
    EXPECT_TRUE(tr->transform(few).equals(head(want, few.nrows()))) << tr->transform(few).to_string();
    EXPECT_TRUE(tr->transform(many).equals(want));
  }
}

}  // namespace
}  // namespace vennelcore::transformers::testing

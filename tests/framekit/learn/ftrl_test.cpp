// The FTRL learner against a NumPy transcription of the published update
// (tests/tools/framekit/make_ftrl_fixtures.py): weights after one epoch and
// predictions for a binomial, a regression and a one-vs-rest model over
// hashed numeric and text features with missing values, bin collisions and
// interactions; then the settings' checks, the target's checks and the
// bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "framekit/base/errors.h"
#include "framekit/base/thread_pool.h"
#include "framekit/learn/ftrl.h"
#include "test_paths.h"

namespace framekit {
namespace {

// Trains learners on the rows of one CSV file and compares their weights, predictions, labels and
// bytes with expected values. The CSV reader here feeds both the data loader, which builds one
// feature frame and three target frames, and the table reader, which groups expected numbers by
// case and model. The case list ties settings to a target, so the same loop covers the three kinds
// of model. A case's name is also its key in the expected tables, so the two must agree. Each test
// loads its own data and builds its own learners; only the thread count is shared between them.
std::vector<std::vector<std::string>> read_csv(const std::string& name) {
    std::ifstream in(std::string(VENNEL_TEST_DATA_DIR) + "/ftrl/" + name);
    EXPECT_TRUE(in) << name;
    std::vector<std::vector<std::string>> rows;
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, ',')) cells.push_back(cell);
        // std::getline yields no cell after a final comma, so "3,4," gives two cells. This adds
        // the third, empty one, which keeps a missing last value reachable at its index.
        if (!line.empty() && line.back() == ',') cells.emplace_back();
        rows.push_back(std::move(cells));
    }
    return rows;
}

// X holds the features; yb, yr and ym are one-column targets for the binomial, regression and
// one-vs-rest models. All four have the same rows in the same order.
struct Data {
    Frame X;
    Frame yb, yr, ym;
};

// Cells are taken by position: x1, x2, c1, then the bool, real and text targets. Only x2 and c1
// may be empty.
Data load_data() {
    std::vector<double> x1, x2, yr;
    std::vector<std::optional<std::string>> c1;
    std::vector<std::string> ym;
    std::vector<int8_t> yb;
    for (const auto& r : read_csv("data.csv")) {
        x1.push_back(std::stod(r[0]));
        // std::stod throws on an empty string, so the empty cell has to be caught first. A missing
        // number becomes NaN, a missing text nullopt.
        x2.push_back(r[1].empty() ? std::nan("") : std::stod(r[1]));
        c1.push_back(r[2].empty() ? std::nullopt : std::optional<std::string>(r[2]));
        yb.push_back(r[3] == "1");
        yr.push_back(std::stod(r[4]));
        ym.push_back(r[5]);
    }
    Data d;
    d.X = Frame(
        {{"x1", Column::from_vector(x1)}, {"x2", Column::from_vector(x2)}, {"c1", Column::from_strings(c1)}});
    d.yb = Frame({{"yb", Column::from_values<int8_t>(SType::bool8, yb)}});
    d.yr = Frame({{"yr", Column::from_vector(yr)}});
    d.ym = Frame({{"ym", Column::from_strings(ym)}});
    return d;
}

// case -> model -> values in file order (bins, or rows)
using Table = std::map<std::string, std::map<size_t, std::vector<double>>>;
// Column 0 is the case, model_column the model's number and the last cell the value. The bin or
// row number in the file is not read: a value's place in its vector is its index, so the file must
// list them in ascending order.
Table read_table(const std::string& name, size_t model_column) {
    Table t;
    for (const auto& r : read_csv(name)) t[r[0]][std::stoul(r[model_column])].push_back(std::stod(r.back()));
    return t;
}

// The target is a pointer to a member of Data, so a case can be written before any data is loaded;
// d.*c.target picks the frame.
struct FtrlCase {
    const char* name;
    FtrlArgs args;
    const Frame Data::*target;
};

// The settings are positional: alpha, beta, lambda1, lambda2, nbins, nepochs, interactions. The
// binomial case thus has alpha 0.1, lambda1 0.01, lambda2 0.1, 37 bins and one epoch. Bin counts
// this small make different features share weights.
std::vector<FtrlCase> cases() {
    return {
        {"binomial",
         {0.1, 1.0, 0.01, 0.1, 37, 1, std::vector<std::vector<std::string>>{{"x1", "c1"}}},
         &Data::yb},
        {"regression", {0.05, 0.5, 0.0, 1.0, 37, 1, std::nullopt}, &Data::yr},
        {"multinomial",
         {0.2, 1.0, 0.001, 0.0, 53, 1, std::vector<std::vector<std::string>>{{"c1", "x2"}}},
         &Data::ym},
    };
}

TEST(Ftrl, OneEpochMatchesTheTranscription) {
    const Data d = load_data();
    const Table weights = read_table("weights.csv", 1);
    const Table preds = read_table("predictions.csv", 2);
    // Both thread counts are held to the same expected numbers, so splitting the work must not
    // change the result beyond 1e-12.
    for (int threads : {1, 4}) {
        set_nthreads(threads);
        for (const FtrlCase& c : cases()) {
            SCOPED_TRACE(std::string(c.name) + " threads=" + std::to_string(threads));
            Ftrl f(c.args);
            f.fit(d.X, d.*c.target);
            const auto& want_w = weights.at(c.name);
            // The sizes are asserted, not just expected, because the loops below use the table's
            // keys and lengths to index into the learner.
            ASSERT_EQ(f.nmodels(), want_w.size());
            for (const auto& [k, w] : want_w) {
                // There is one weight more than there are bins: 37 bins give indices 0 to 37, 38
                // values in all.
                ASSERT_EQ(w.size(), static_cast<size_t>(*c.args.nbins) + 1);
                for (size_t i = 0; i < w.size(); ++i)
                    EXPECT_NEAR(f.weight(k, i), w[i], 1e-12) << "model " << k << " bin " << i;
            }
            const Frame p = f.predict(d.X);
            const auto& want_p = preds.at(c.name);
            ASSERT_EQ(p.ncols(), want_p.size());
            for (const auto& [k, v] : want_p)
                for (size_t r = 0; r < v.size(); ++r)
                    EXPECT_NEAR(p.column(static_cast<int64_t>(k)).get(r).as_double(), v[r], 1e-12);
        }
    }
    // The thread count lives outside the learners, so without this the tests that follow would run
    // with the 4 set last.
    set_nthreads(0);
}

TEST(Ftrl, OutputsNamesLabelsAndImportances) {
    const Data d = load_data();
    Ftrl bin;
    bin.fit(d.X, d.yb);
    // A bool target gives a single column named "True", while a regression's column takes the name
    // of its target.
    EXPECT_EQ(bin.predict(d.X).names(), std::vector<std::string>{"True"});
    Ftrl reg;
    reg.fit(d.X, d.yr);
    EXPECT_EQ(reg.predict(d.X).names(), std::vector<std::string>{"yr"});

    // Labels set before training fix the column order; probabilities sum to 1.
    Ftrl multi;
    multi.set_labels({"mid", "lo", "hi"});
    multi.fit(d.X, d.ym);
    // The columns come in another order than in training, which predict must accept.
    const Frame p = multi.predict(d.X.select({"c1", "x2", "x1"}));
    EXPECT_EQ(p.names(), (std::vector<std::string>{"mid", "lo", "hi"}));
    for (size_t r = 0; r < p.nrows(); ++r) {
        double s = 0;
        for (size_t k = 0; k < 3; ++k) s += p.column(static_cast<int64_t>(k)).get(r).as_double();
        EXPECT_NEAR(s, 1.0, 1e-12);
    }
    const Frame imp = multi.feature_importances();
    EXPECT_EQ(imp.names(), (std::vector<std::string>{"feature_name", "feature_importance"}));
    // Rows follow the order of the training columns x1, x2, c1, so row 2 is the text column.
    EXPECT_EQ(imp.column(int64_t{0}).get(2).as_string(), "c1");
    for (size_t j = 0; j < 3; ++j) EXPECT_GT(imp.column(int64_t{1}).get(j).as_double(), 0.0);
    // Without labels a text target takes its distinct values, ascending.
    Ftrl sorted;
    sorted.fit(d.X, d.ym);
    EXPECT_EQ(sorted.labels(), (std::vector<std::string>{"hi", "lo", "mid"}));
}

// A second fit must carry on from the state the first one left, not start afresh; two epochs in
// one call then equal two calls of one epoch.
TEST(Ftrl, EpochsContinueFromTheWeights) {
    const Data d = load_data();
    Ftrl two({0.1, 1.0, 0.0, 0.0, 101, 2, std::nullopt});
    two.fit(d.X, d.yb);
    Ftrl one_then_one({0.1, 1.0, 0.0, 0.0, 101, 1, std::nullopt});
    one_then_one.fit(d.X, d.yb);
    one_then_one.fit(d.X, d.yb);
    // The bound is inclusive because 101 bins have 102 weights.
    for (size_t i = 0; i <= 101; ++i) EXPECT_DOUBLE_EQ(two.weight(0, i), one_then_one.weight(0, i));
    EXPECT_EQ(two.nepochs(), 2);
}

// Each entry breaks one setting and leaves the others at their defaults, so the message can only
// come from that one.
TEST(Ftrl, RefusesBadSettings) {
    const std::vector<std::tuple<FtrlArgs, std::string>> bad = {
        {{.alpha = 0.0}, "`alpha` is 0.0"},       {{.beta = -1.0}, "`beta` is -1.0"},
        {{.lambda1 = -0.5}, "`lambda1` is -0.5"}, {{.lambda2 = -2.0}, "`lambda2` is -2.0"},
        {{.nbins = 0}, "`nbins` is 0"},           {{.nepochs = 0}, "`nepochs` is 0"},
    };
    for (const auto& [args, text] : bad) {
        try {
            // The constructor itself must throw, before any data is seen. The message has to quote
            // the setting and its value, with a real number written as 0.0 and a count as 0.
            Ftrl f(args);
            ADD_FAILURE() << text;
        } catch (const ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(Ftrl().params_text(),
              "FtrlParams(alpha=0.005, beta=1.0, lambda1=0.0, lambda2=0.0, nbins=1000000, nepochs=1, "
              "interactions=None)");
}

TEST(Ftrl, RefusesBadTargetsAndFrames) {
    const Data d = load_data();
    const Frame na_target({{"y", Column::from_vector(std::vector<double>(d.X.nrows(), std::nan("")))}});
    // A target with no present value leaves nothing to learn from.
    EXPECT_THROW(Ftrl().fit(d.X, na_target), ValueError);
    // The target has fewer rows than X, so the rows cannot be paired.
    EXPECT_THROW(Ftrl().fit(d.X, d.yb.rows(Slice{0, 5})), ValueError);
    Ftrl labelled;
    // The target also contains "mid", which is not among the labels set here.
    labelled.set_labels({"hi", "lo"});
    EXPECT_THROW(labelled.fit(d.X, d.ym), ValueError);
    // The constructor gets no frame, so an interaction over an unknown column can only be found
    // once fit sees the column names.
    EXPECT_THROW(Ftrl({.interactions = std::vector<std::vector<std::string>>{{"nope"}}}).fit(d.X, d.yb),
                 ValueError);
    EXPECT_THROW(Ftrl().predict(d.X), ValueError);

    Ftrl f({.nbins = 97});
    f.fit(d.X, d.yb);
    // Caught by hand because the message must name the column that is missing.
    try {
        f.predict(d.X.select({"x1", "c1"}));
        ADD_FAILURE();
    } catch (const ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("`x2`"), std::string::npos);
    }
    Frame retyped = d.X;
    // The name still matches but the column is now numeric, where training saw text; predict has
    // to compare types as well as names.
    retyped.set_column("c1", Column::from_vector(std::vector<double>(d.X.nrows(), 1.0)));
    EXPECT_THROW(f.predict(retyped), ValueError);
    // f was trained on the bool target, so it cannot go on with a real-valued one.
    EXPECT_THROW(f.fit(d.X, d.yr), ValueError);
}

TEST(Ftrl, BytesRoundTripAndRefuseDamage) {
    const Data d = load_data();
    Ftrl f({.nbins = 61, .interactions = std::vector<std::vector<std::string>>{{"x1", "x2"}}});
    f.fit(d.X, d.ym);
    const std::string bytes = f.to_bytes();
    const Ftrl g = Ftrl::from_bytes(bytes);
    EXPECT_EQ(g.params_text(), f.params_text());
    EXPECT_EQ(g.labels(), f.labels());
    // The comparison is exact, without a tolerance: the bytes must carry the weights unrounded.
    EXPECT_TRUE(g.predict(d.X).equals(f.predict(d.X)));
    EXPECT_TRUE(g.feature_importances().equals(f.feature_importances()));
    // Three ways to spoil the bytes: an end cut short, a wrong start of unchanged length, and one
    // byte too many. The last requires the reader to check that nothing is left over.
    EXPECT_THROW(Ftrl::from_bytes(bytes.substr(0, bytes.size() - 3)), ValueError);
    EXPECT_THROW(Ftrl::from_bytes("XXXX" + bytes.substr(4)), ValueError);
    EXPECT_THROW(Ftrl::from_bytes(bytes + "x"), ValueError);
    // Only the bins in use are kept: 10^8 bins over a few dozen features
  // cost neither memory nor bytes in proportion to the bin count.
  Ftrl big({.nbins = 100000000});
  big.fit(d.X, d.yb);
  const std::string big_bytes = big.to_bytes();
  // Even one byte per bin would come to 100 million bytes, so the limit of 100000 can only hold if
  // unused bins are left out.
  EXPECT_LT(big_bytes.size(), 100000u);
  EXPECT_TRUE(Ftrl::from_bytes(big_bytes).predict(d.X).equals(big.predict(d.X)));
  const Ftrl copy = big;
  EXPECT_TRUE(copy.predict(d.X).equals(big.predict(d.X)));
  // An untrained learner travels too (its reproducer holds it).
    EXPECT_FALSE(Ftrl::from_bytes(Ftrl().to_bytes()).is_trained());
}

// Standardised training is training on the columns standardised by hand
// (present values' mean and population sd); the learner keeps the moments
// for prediction and in its bytes.
TEST(Ftrl, StandardisedNumericColumns) {
    const Data d = load_data();
    // Missing values count neither in the mean nor in the sd, which divides by n and not n - 1.
    // For 1, 3 and a missing value, n is 2, the mean 2 and the sd 1, giving -1, 1 and NaN.
    auto standardised = [](const Column& c) {
        std::vector<double> v(c.nrows());
        double sum = 0, ss = 0;
        size_t n = 0;
        for (size_t i = 0; i < v.size(); ++i) {
            v[i] = c.get(i).is_na() ? std::nan("") : c.get(i).as_double();
            if (!std::isnan(v[i])) sum += v[i], ++n;
        }
        const double mean = sum / static_cast<double>(n);
        for (double x : v)
            if (!std::isnan(x)) ss += (x - mean) * (x - mean);
        const double sd = std::sqrt(ss / static_cast<double>(n));
        // NaN passes through the arithmetic unchanged, so missing values stay missing.
        for (double& x : v) x = (x - mean) / sd;
        return Column::from_vector(v);
    };
    Frame by_hand = d.X;
    // Magnitudes of thousands, which raw training cannot follow.
    Frame scaled_up = d.X;
    // Shifting by 5000 and scaling by 1000 moves the mean and sd along with the values, so
    // standardising undoes it and the scaled frame must train to the same weights. The text column
    // stays as it is in both frames.
    for (const char* name : {"x1", "x2"}) {
        by_hand.set_column(name, standardised(d.X.column(name)));
        const Column& c = d.X.column(name);
        std::vector<double> v(d.X.nrows());
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = c.get(i).is_na() ? std::nan("") : 5000 + 1000 * c.get(i).as_double();
        scaled_up.set_column(name, Column::from_vector(v));
    }
    for (const FtrlCase& c : cases()) {
        SCOPED_TRACE(c.name);
        Ftrl raw(c.args);
        raw.fit(by_hand, d.*c.target);
        Ftrl std_(c.args);
        // This has to come before fit, which computes the moments.
        std_.set_standardize(true);
        std_.fit(d.X, d.*c.target);
        Ftrl big(c.args);
        big.set_standardize(true);
        big.fit(scaled_up, d.*c.target);
        for (size_t k = 0; k < raw.nmodels(); ++k)
            for (size_t i = 0; i <= static_cast<size_t>(*c.args.nbins); ++i) {
                EXPECT_NEAR(std_.weight(k, i), raw.weight(k, i), 1e-12) << k << " " << i;
                // The tolerance is wider here because the larger magnitudes cost some digits when
                // the mean is subtracted.
                EXPECT_NEAR(big.weight(k, i), raw.weight(k, i), 1e-9) << k << " " << i;
            }
        const Frame want = raw.predict(by_hand);
        // The restored learner gets the raw columns, so its predictions can only match if the
        // moments came through the bytes.
        const Frame got = Ftrl::from_bytes(std_.to_bytes()).predict(d.X);
        for (size_t j = 0; j < want.ncols(); ++j)
            for (size_t r = 0; r < want.nrows(); ++r)
                EXPECT_NEAR(got.column(static_cast<int64_t>(j)).get(r).as_double(),
                            want.column(static_cast<int64_t>(j)).get(r).as_double(), 1e-12);
        // The weights belong to standardised inputs, so the setting is fixed once the learner is
        // trained.
        EXPECT_THROW(std_.set_standardize(false), ValueError);
    }
}

}  // namespace
}  // namespace framekit

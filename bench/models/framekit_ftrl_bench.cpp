// One Ftrl epoch on a wide synthetic binary problem, for compare_ftrl.sh.
//
//   framekit_ftrl_bench gen DIR ROWS   writes DIR/ftrl_num.f64 (rows x 40, row
//                                      major), ftrl_cat.i32 (rows x 10 codes)
//                                      and ftrl_y.f64
//   framekit_ftrl_bench run DIR        prints "ftrl <fit seconds> <rows/s>
//                                      <log loss on the training rows>"
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/learn/ftrl.h"

namespace fk = framekit;

namespace {

// Draws a labelled table from a fixed seed and stores it, then in a separate invocation loads it,
// fits one epoch and scores the same rows. The two modes share only three headerless files and
// these constants: run takes the row count from the size of the label file and the column layout
// from kNum and kCat. Changing either of those two therefore means generating the files again
// before the next run.
constexpr size_t kNum = 40, kCat = 10, kLevels = 1000;

template <class T>
void write(const std::string& path, const std::vector<T>& v) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(T)));
}

template <class T>
std::vector<T> read(const std::string& path) {
    // Opening at the end makes tellg the byte count, from which the element count follows: 80
    // bytes of double give 10 values. The seek back to 0 is needed before the read, which would
    // otherwise start at the end and get nothing.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<T> v(static_cast<size_t>(in.tellg()) / sizeof(T));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(T)));
    return v;
}

int gen(const std::string& dir, size_t rows) {
    // With the seed fixed, the data depends on the order of the draws: coefficients first, then
    // row by row.
    std::mt19937_64 rng(42);
    std::normal_distribution<double> normal;
    std::uniform_int_distribution<int32_t> level(0, kLevels - 1);
    std::uniform_real_distribution<double> unit;
    std::vector<double> num(rows * kNum), y(rows), coef(kNum), cat_effect(kCat * kLevels);
    std::vector<int32_t> cat(rows * kCat);
    for (auto& c : coef) c = normal(rng) * 0.3;
    for (auto& c : cat_effect) c = normal(rng) * 0.2;
    for (size_t r = 0; r < rows; ++r) {
        double logit = 0;
        for (size_t j = 0; j < kNum; ++j) logit += coef[j] * (num[r * kNum + j] = normal(rng));
        // Each column has its own block of kLevels effects, so code 17 in column 3 picks
        // cat_effect[3017].
        for (size_t j = 0; j < kCat; ++j) logit += cat_effect[j * kLevels + static_cast<size_t>(cat[r * kCat + j] = level(rng))];
        // The label is drawn with the logistic probability, not thresholded: a logit of 0 gives 1
        // in about half of such rows.
        y[r] = unit(rng) < 1 / (1 + std::exp(-logit)) ? 1.0 : 0.0;
    }
    write(dir + "/ftrl_num.f64", num);
    write(dir + "/ftrl_cat.i32", cat);
    write(dir + "/ftrl_y.f64", y);
    return 0;
}

int run(const std::string& dir) {
    const auto num = read<double>(dir + "/ftrl_num.f64");
    const auto cat = read<int32_t>(dir + "/ftrl_cat.i32");
    const auto yv = read<double>(dir + "/ftrl_y.f64");
    const size_t rows = yv.size();
    std::vector<fk::Column> cols;
    std::vector<std::string> names;
    for (size_t j = 0; j < kNum; ++j) {
        std::vector<double> c(rows);
        for (size_t r = 0; r < rows; ++r) c[r] = num[r * kNum + j];
        cols.push_back(fk::Column::from_vector(c));
        names.push_back("n" + std::to_string(j));
    }
    // The codes become strings such as "v17", so these columns reach the model as text, not as
    // numbers.
    for (size_t j = 0; j < kCat; ++j) {
        std::vector<std::string> c(rows);
        for (size_t r = 0; r < rows; ++r) c[r] = "v" + std::to_string(cat[r * kCat + j]);
        cols.push_back(fk::Column::from_strings(c));
        names.push_back("c" + std::to_string(j));
    }
    const fk::Frame X(std::move(cols), std::move(names));
    std::vector<int8_t> yb(rows);
    for (size_t r = 0; r < rows; ++r) yb[r] = yv[r] > 0.5;
    const fk::Frame y({{"y", fk::Column::from_values<int8_t>(fk::SType::bool8, yb)}});

    fk::Ftrl f({.alpha = 0.05, .nbins = int64_t{1} << 20, .nepochs = 1});
    // Only fit is timed; building the frames and predicting stay outside.
    const auto t0 = std::chrono::steady_clock::now();
    f.fit(X, y);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const fk::Frame p = f.predict(X);
    const auto ps = p.column(int64_t{0}).span<double>();
    double loss = 0;
    for (size_t r = 0; r < rows; ++r) {
        // Keeps both logarithms finite: a prediction of exactly 1 on a 0 label costs about 34.5
        // instead of infinity.
        const double q = std::min(std::max(ps[r], 1e-15), 1 - 1e-15);
        loss -= yb[r] ? std::log(q) : std::log(1 - q);
    }
    std::printf("ftrl %.4f %.0f %.6f\n", secs, static_cast<double>(rows) / secs, loss / static_cast<double>(rows));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "gen") return gen(argv[2], std::stoul(argv[3]));
    if (argc >= 3 && std::string(argv[1]) == "run") return run(argv[2]);
    std::fprintf(stderr, "usage: framekit_ftrl_bench gen DIR ROWS | run DIR\n");
    return 2;
}

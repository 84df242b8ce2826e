#pragma once
// Ftrl: a follow-the-regularized-leader (FTRL-Proximal) linear learner with
// per-coordinate learning rates, over hashed features.
//
// Every column of the training frame becomes one hashed feature: a numeric
// (bool, int, real, time) column contributes its value at the bin of its
// name, a text column contributes 1 at the bin of "name=value". Each
// interaction (a list of column names) adds one more feature, the product of
// its members' values at the bin of their tokens joined by "*". A bias
// coordinate (value 1) sits after the `nbins` hashed bins. Missing values
// contribute nothing.
//
// The target column decides the model: bool8 trains a logistic model, str32
// (or str64) one logistic model per label (one-vs-rest), whose probabilities
// are normalised to sum to 1; a numeric target trains a linear regression
// (identity link). Rows are visited in frame order, `nepochs` times.
//
// Per row and model, with w_i = 0 when |z_i| <= lambda1 and otherwise
//   w_i = -(z_i - sign(z_i) lambda1) / ((beta + sqrt(n_i)) / alpha + lambda2),
// the prediction p = link(sum w_i x_i), the gradient g_i = (p - y) x_i and
//   sigma_i = (sqrt(n_i + g_i^2) - sqrt(n_i)) / alpha,
//   z_i += g_i - sigma_i w_i,   n_i += g_i^2.
// The weights of a row are computed once before its updates (a row whose
// features share a bin updates that bin once per feature, each time with the
// row's weight).
//
// One-vs-rest models train on framekit's threads, one model per task, and
// predictions are split by rows: the results do not depend on the thread
// count.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/frame/frame.h"

namespace framekit {

// The learner's seven settings; an absent one takes its default.
struct FtrlArgs {
    std::optional<double> alpha{}, beta{}, lambda1{}, lambda2{};
    std::optional<int64_t> nbins{}, nepochs{};
    std::optional<std::vector<std::vector<std::string>>> interactions{};
};

struct FtrlParams {
    double alpha = 0.005;
    double beta = 1.0;
    double lambda1 = 0.0;
    double lambda2 = 0.0;
    int64_t nbins = 1000000;
    int64_t nepochs = 1;
    std::vector<std::vector<std::string>> interactions;
};

// The state of one model's bins, zero until touched. The memory comes from
// calloc, so pages of bins that no row hashes to are never committed: a
// model of 10^8 bins over a few thousand distinct features costs what those
// features touch.
class FtrlBins {
  public:
    FtrlBins() = default;
    explicit FtrlBins(size_t n);
    FtrlBins(const FtrlBins& other);
    FtrlBins& operator=(const FtrlBins& other);
    FtrlBins(FtrlBins&&) noexcept = default;
    FtrlBins& operator=(FtrlBins&&) noexcept = default;

    size_t size() const { return n_; }
    double& operator[](size_t i) { return p_.get()[i]; }
    double operator[](size_t i) const { return p_.get()[i]; }

  private:
    struct Free {
        void operator()(double* p) const { std::free(p); }
    };
    std::unique_ptr<double, Free> p_;
    size_t n_ = 0;
};

enum class FtrlModelType : uint8_t { none, regression, binomial, multinomial };

// 64-bit FNV-1a of the bytes; the bin of a token is its hash modulo nbins.
uint64_t ftrl_hash(std::string_view text);

class Ftrl {
  public:
    // ValueError naming the setting, its value and what is accepted:
    // alpha > 0; beta, lambda1, lambda2 >= 0; nbins >= 1; nepochs >= 1;
    // interactions of at least one column name each.
    explicit Ftrl(const FtrlArgs& args = {});

    const FtrlParams& params() const { return params_; }
    // "FtrlParams(alpha=0.005, beta=1.0, ...)".
    std::string params_text() const;
    int64_t nepochs() const { return params_.nepochs; }
    int64_t nbins() const { return params_.nbins; }
    FtrlModelType model_type() const { return type_; }
    bool is_trained() const { return type_ != FtrlModelType::none; }

    // The class labels of a multinomial model. Set them before training on a
    // text target (every target value must be among them); training on a
    // text target without labels takes its distinct values, ascending.
    const std::vector<std::string>& labels() const { return labels_; }
    void set_labels(std::vector<std::string> labels);

    // With standardisation on (off by default; set it before the first
    // training), the first training takes each numeric column's mean and
    // standard deviation over its present values, and every numeric value,
    // in training and prediction, enters as (x - mean) / sd (sd 0: 1). The
    // per-coordinate steps are about alpha whatever a column's magnitude, so
    // raw values in the thousands would otherwise make every step swing the
    // prediction far past the target.
    bool standardizes() const { return standardize_; }
    void set_standardize(bool on);

    // Trains on X (every column a feature) and the one-column target frame y
    // (bool8: binomial; str32/str64: multinomial; numeric: regression).
    // Training again continues from the current weights; it needs the same
    // columns and the same kind of target. ValueError for a target of
    // another length or with missing values, an interaction naming a column
    // X lacks, or an obj column.
    void fit(const Frame& X, const Frame& y);

    // One float64 column per output: the target's name for a regression,
    // "True" for a binomial model, one column per label for a multinomial
    // one (probabilities summing to 1). X needs every fitted column (by
    // name, any order; others are ignored), of the fitted kind (numeric or
    // text); ValueError naming the first that is missing or of another kind.
    Frame predict(const Frame& X) const;

    // One row per fitted column, in fitted order: "feature_name" (str32) and
    // "feature_importance" (float64), the sum over all training updates of
    // |w x| of the column's own feature (interactions not counted), summed
    // over the one-vs-rest models.
    Frame feature_importances() const;

    // The fitted columns, in order.
    const std::vector<std::string>& feature_names() const { return feature_names_; }
    // The weight of bin i (0 <= i <= nbins, the last being the bias) of
    // model k, as the next update would see it.
    double weight(size_t k, size_t i) const;
    size_t nmodels() const { return z_.size(); }

    // Our own binary layout ("FTRL", format number, settings, state; of the
    // bins only those that training touched). A corrupt or truncated buffer
    // is a ValueError.
    std::string to_bytes() const;
    static Ftrl from_bytes(std::string_view bytes);

  private:
    struct Feature;
    struct Inputs;
    Inputs prepare(const Frame& X, bool training) const;
    void train_model(const Inputs& in, const std::vector<double>& target, size_t k, bool logistic,
                     std::vector<double>& importance);

    FtrlParams params_;
    FtrlModelType type_ = FtrlModelType::none;
    std::vector<std::string> labels_;
    std::vector<std::string> feature_names_;
    // 1 for a text column, 0 for a numeric one.
    std::vector<uint8_t> feature_is_text_;
    bool standardize_ = false;
    // Per fitted column: what a numeric value loses and is divided by (0 and
    // 1 without standardisation and for text columns).
    std::vector<double> centre_, scale_;
    std::string target_name_;
    std::vector<double> importance_;
    // Per model: nbins + 1 entries each.
    std::vector<FtrlBins> z_, n_;
};

}  // namespace framekit

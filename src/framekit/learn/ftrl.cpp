/*
 * Learns linear models over hashed features with the FTRL-proximal update and applies them. fit
 * picks the model type from the target's column type, prepare turns each row into a list of bins
 * and values, and train_model updates two numbers per bin, z and n, from which weights are derived
 * on demand. predict sends its rows through the same prepare, with the column names, centres and
 * scales kept from training, and a further fit continues from the stored state. A multinomial
 * target trains one model per label. to_bytes and from_bytes carry the state and must agree field
 * by field.
 */
#include "framekit/learn/ftrl.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>

#include "framekit/base/errors.h"
#include "framekit/base/thread_pool.h"

namespace framekit {

namespace {

constexpr char kMagic[4] = {'F', 'T', 'R', 'L'};
// Format 2 adds the standardisation; format 1 bytes read as without it.
constexpr uint32_t kFormat = 2;

constexpr uint64_t kFnvOffset = 14695981039346656037ULL;
constexpr uint64_t kFnvPrime = 1099511628211ULL;

// FNV-1a: xor the byte in, then multiply modulo 2^64. Taking the state h as an argument lets a
// hash be continued, so hashing "name" and then "=red" equals hashing "name=red" in one go;
// prepare relies on this. Saved models hold bin numbers derived from these hashes, so a change
// here or to the constants would detach them from their features.
uint64_t fnv_more(uint64_t h, std::string_view text) {
    for (unsigned char c : text) {
        h ^= c;
        h *= kFnvPrime;
    }
    return h;
}

// to_chars without a precision gives the shortest text that reads back as the same double. A whole
// number gets ".0" so that it still looks like a real: 1 becomes "1.0", while "1e+20", "inf" and
// "nan" stay as they are.
std::string shortest(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    if (std::isfinite(v) && s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
}

[[noreturn]] void bad_setting(const char* name, const std::string& value, const char* accepted) {
    throw ValueError(std::string("Ftrl setting `") + name + "` is " + value + ": " + accepted);
}

double sigmoid(double x) {
    return 1.0 / (1.0 + std::exp(-x));
}

// Columns read as doubles (NA as NaN), or as text.
struct ColumnView {
    bool text = false;
    std::vector<double> values;      // numeric columns
    const Column* column = nullptr;  // text columns
};

ColumnView view_of(const Column& c, const std::string& name) {
    ColumnView v;
    const LType lt = c.ltype();
    if (lt == LType::str) {
        v.text = true;
        // Only the address is kept, so the column must outlive the view; prepare reads the text
        // later, row by row.
        v.column = &c;
        return v;
    }
    if (lt == LType::obj) throw ValueError("Ftrl cannot use column `" + name + "` of type obj");
    v.values.resize(c.nrows());
    if (lt == LType::time) {
        for (size_t i = 0; i < c.nrows(); ++i)
            v.values[i] = c.is_na(i) ? std::nan("") : static_cast<double>(c.get(i).as_int());
        return v;
    }
    const Column d = c.stype() == SType::float64 ? c : c.cast(SType::float64);
    const auto span = d.span<double>();
    std::copy(span.begin(), span.end(), v.values.begin());
    return v;
}

// --- binary layout -------------------------------------------------------

struct Writer {
    std::string out;
    template <class T>
    void pod(T v) {
        out.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    void str(const std::string& s) {
        pod<uint64_t>(s.size());
        out += s;
    }
    void strs(const std::vector<std::string>& v) {
        pod<uint64_t>(v.size());
        for (const auto& s : v) str(s);
    }
    void doubles(const std::vector<double>& v) {
        pod<uint64_t>(v.size());
        out.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(double));
    }
};

// Walks the bytes that Writer lays out. pos never passes in.size(), because each read checks what
// is left before it advances; the subtractions below therefore cannot wrap around.
struct Reader {
    std::string_view in;
    size_t pos = 0;
    void need(size_t n) {
        if (in.size() - pos < n) throw ValueError("Ftrl bytes are truncated");
    }
    template <class T>
    T pod() {
        need(sizeof(T));
        T v;
        std::memcpy(&v, in.data() + pos, sizeof v);
        pos += sizeof v;
        return v;
    }
    // Reads a length and refuses one that the remaining bytes cannot hold, with unit the least
    // size of an element. This comes before any allocation, so a damaged length fails here instead
    // of reserving huge memory. Dividing the rest, rather than multiplying n, avoids overflow:
    // with 40 bytes left and unit 8, n may be at most 5.
    uint64_t count(size_t unit) {
        const auto n = pod<uint64_t>();
        if (unit && n > (in.size() - pos) / unit) throw ValueError("Ftrl bytes are truncated");
        return n;
    }
    std::string str() {
        const auto n = count(1);
        std::string s(in.substr(pos, n));
        pos += n;
        return s;
    }
    std::vector<std::string> strs() {
        const auto n = count(sizeof(uint64_t));
        std::vector<std::string> v;
        v.reserve(n);
        for (uint64_t i = 0; i < n; ++i) v.push_back(str());
        return v;
    }
    std::vector<double> doubles() {
        const auto n = count(sizeof(double));
        std::vector<double> v(n);
        if (n != 0) std::memcpy(v.data(), in.data() + pos, n * sizeof(double));
        pos += n * sizeof(double);
        return v;
    }
};

}  // namespace

uint64_t ftrl_hash(std::string_view text) {
    return fnv_more(kFnvOffset, text);
}

// calloc hands out zeroed memory, the untrained state of a bin. One element is asked for when n is
// 0, because calloc may return null for a size of 0, which would then read as a failure.
FtrlBins::FtrlBins(size_t n) : p_(static_cast<double*>(std::calloc(n ? n : 1, sizeof(double)))), n_(n) {
    if (!p_) throw std::bad_alloc();
}

FtrlBins::FtrlBins(const FtrlBins& other) : FtrlBins(other.n_) {
    // Only the bins in use are written, so the copy commits no more pages.
    for (size_t i = 0; i < n_; ++i)
        if (other[i] != 0) (*this)[i] = other[i];
}

FtrlBins& FtrlBins::operator=(const FtrlBins& other) {
    // The copy is built before the old bins are let go, so a failed allocation leaves this object
    // as it was. Assigning from the temporary has to reach a move assignment; without one this
    // operator would call itself without end.
    if (this != &other) *this = FtrlBins(other);
    return *this;
}

// One hashed feature of a row: its bin and value, and the fitted column it
// belongs to (-1 for an interaction or the bias).
namespace {

// The mean and the (population) standard deviation of the present values;
// none present gives 0 and 1, a constant column sd 1.
void column_moments(const std::vector<double>& values, double& centre, double& scale) {
    // Two passes: the sum first, then the squared distances from the mean. Values 1, 5 and NaN
    // give mean 3 and sd sqrt(8 / 2) = 2, so prepare later turns 5 into (5 - 3) / 2 = 1. Infinite
    // values are left out as well, since one of them would spoil both results. prepare divides by
    // scale, so an sd of zero or infinity leaves it at 1.
    double sum = 0;
    size_t n = 0;
    for (double x : values)
        if (std::isfinite(x)) {
            sum += x;
            ++n;
        }
    centre = 0;
    scale = 1;
    if (n == 0) return;
    const double mean = sum / static_cast<double>(n);
    double ss = 0;
    for (double x : values)
        if (std::isfinite(x)) ss += (x - mean) * (x - mean);
    const double sd = std::sqrt(ss / static_cast<double>(n));
    centre = mean;
    if (sd > 0 && std::isfinite(sd)) scale = sd;
}

}  // namespace

struct Ftrl::Feature {
    uint64_t bin;
    double value;
    int64_t column;
};

// The features of every row, flattened: row r owns [offsets[r], offsets[r+1]).
struct Ftrl::Inputs {
    std::vector<Feature> features;
    std::vector<size_t> offsets;
    size_t nrows = 0;
};

Ftrl::Ftrl(const FtrlArgs& a) {
    FtrlParams p;
    if (a.alpha) p.alpha = *a.alpha;
    if (a.beta) p.beta = *a.beta;
    if (a.lambda1) p.lambda1 = *a.lambda1;
    if (a.lambda2) p.lambda2 = *a.lambda2;
    if (a.nbins) p.nbins = *a.nbins;
    if (a.nepochs) p.nepochs = *a.nepochs;
    if (a.interactions) p.interactions = *a.interactions;
    // Written as a negated comparison so that NaN, which compares false, is refused too. The tests
    // run on a local copy and params_ is set only when they have passed; from_bytes builds through
    // here, so loaded settings meet the same bounds.
    if (!(p.alpha > 0) || !std::isfinite(p.alpha))
        bad_setting("alpha", shortest(p.alpha), "a finite number above 0 is accepted");
    if (!(p.beta >= 0) || !std::isfinite(p.beta))
        bad_setting("beta", shortest(p.beta), "a finite number of 0 or more is accepted");
    if (!(p.lambda1 >= 0) || !std::isfinite(p.lambda1))
        bad_setting("lambda1", shortest(p.lambda1), "a finite number of 0 or more is accepted");
    if (!(p.lambda2 >= 0) || !std::isfinite(p.lambda2))
        bad_setting("lambda2", shortest(p.lambda2), "a finite number of 0 or more is accepted");
    if (p.nbins < 1) bad_setting("nbins", std::to_string(p.nbins), "an integer of 1 or more is accepted");
    if (p.nepochs < 1)
        bad_setting("nepochs", std::to_string(p.nepochs), "an integer of 1 or more is accepted");
    for (const auto& inter : p.interactions)
        if (inter.empty())
            bad_setting("interactions", "a list with an empty interaction",
                        "each interaction names at least one column");
    params_ = std::move(p);
}

std::string Ftrl::params_text() const {
    std::string inter = "None";
    if (!params_.interactions.empty()) {
        inter = "[";
        for (size_t i = 0; i < params_.interactions.size(); ++i) {
            if (i) inter += ", ";
            inter += "[";
            for (size_t j = 0; j < params_.interactions[i].size(); ++j) {
                if (j) inter += ", ";
                inter += "'" + params_.interactions[i][j] + "'";
            }
            inter += "]";
        }
        inter += "]";
    }
    return "FtrlParams(alpha=" + shortest(params_.alpha) + ", beta=" + shortest(params_.beta) +
           ", lambda1=" + shortest(params_.lambda1) + ", lambda2=" + shortest(params_.lambda2) +
           ", nbins=" + std::to_string(params_.nbins) + ", nepochs=" + std::to_string(params_.nepochs) +
           ", interactions=" + inter + ")";
}

void Ftrl::set_standardize(bool on) {
    // z and n are learnt on values scaled one way; a later switch would apply the weights to
    // inputs scaled another way. Setting the current value again is accepted.
    if (is_trained() && on != standardize_)
        throw ValueError("Ftrl standardisation cannot change after training");
    standardize_ = on;
}

void Ftrl::set_labels(std::vector<std::string> labels) {
    std::set<std::string> seen;
    for (const auto& l : labels)
        if (!seen.insert(l).second) throw ValueError("Ftrl labels must be distinct; `" + l + "` repeats");
    // Label k names model k, so a changed or merely reordered list would attach trained models to
    // the wrong classes. The same list again passes; an empty one before training leaves fit to
    // collect the labels from the target.
    if (is_trained() && labels != labels_) throw ValueError("Ftrl labels cannot change after training");
    labels_ = std::move(labels);
}

double Ftrl::weight(size_t k, size_t i) const {
    if (i >= z_.at(k).size()) throw IndexError("Ftrl has no bin " + std::to_string(i));
    const double z = z_[k][i], n = n_[k][i];
    // lambda1 is a threshold on z: up to it the weight is exactly 0, which keeps the model sparse.
    // Beyond it, z = 3, n = 4, lambda1 = 1, alpha = 0.5, beta = 1 and lambda2 = 0 give -(3 - 1) /
    // ((1 + 2) / 0.5) = -1/3. train_model and predict repeat this formula inline, so the three
    // must change together.
    if (std::abs(z) <= params_.lambda1) return 0.0;
    const double sign = z < 0 ? -1.0 : 1.0;
    return -(z - sign * params_.lambda1) / ((params_.beta + std::sqrt(n)) / params_.alpha + params_.lambda2);
}

Ftrl::Inputs Ftrl::prepare(const Frame& X, bool training) const {
    const size_t ncols = feature_names_.size();
    std::vector<ColumnView> views;
    views.reserve(ncols);
    std::vector<size_t> positions(ncols);
    for (size_t j = 0; j < ncols; ++j) {
        const auto at = X.find_column(feature_names_[j]);
        if (!at) throw ValueError("Ftrl needs column `" + feature_names_[j] + "`, which the frame lacks");
        positions[j] = *at;
        views.push_back(view_of(X.column(static_cast<int64_t>(*at)), feature_names_[j]));
        // Skipped in training, because fit stores feature_is_text_ only after the models are
        // trained; a further fit compares the types itself before it calls here.
        if (!training && static_cast<uint8_t>(views.back().text) != feature_is_text_[j])
            throw ValueError("Ftrl column `" + feature_names_[j] + "` was " +
                             (feature_is_text_[j] ? "text" : "numeric") + " in training and is " +
                             (views.back().text ? "text" : "numeric") + " now");
    }
    std::vector<std::vector<size_t>> inter_cols;
    for (const auto& inter : params_.interactions) {
        std::vector<size_t> cols;
        for (const auto& name : inter) {
            const auto it = std::find(feature_names_.begin(), feature_names_.end(), name);
            if (it == feature_names_.end())
                throw ValueError("Ftrl interaction names column `" + name + "`, which the frame lacks");
            cols.push_back(static_cast<size_t>(it - feature_names_.begin()));
        }
        inter_cols.push_back(std::move(cols));
    }
    const auto nbins = static_cast<uint64_t>(params_.nbins);
    // The bin of a numeric column and the hash state after "name=" of a text one.
    std::vector<uint64_t> numeric_bin(ncols), text_state(ncols);
    for (size_t j = 0; j < ncols; ++j) {
        // A numeric column has one bin, from its name alone, and its value scales the weight. A
        // text column picks its bin by the hash of "name=value" and has value 1; the part up to
        // "=" is hashed once here and continued for each row.
        numeric_bin[j] = ftrl_hash(feature_names_[j]) % nbins;
        text_state[j] = fnv_more(ftrl_hash(feature_names_[j]), "=");
    }
    Inputs in;
    in.nrows = X.nrows();
    in.offsets.resize(in.nrows + 1);
    in.features.reserve(in.nrows * (ncols + inter_cols.size() + 1));
    std::string token;
    for (size_t r = 0; r < in.nrows; ++r) {
        in.offsets[r] = in.features.size();
        // The bias takes bin nbins, one past what a hash modulo nbins can reach, so no feature
        // collides with it; fit and from_bytes allocate nbins + 1 bins for this.
        in.features.push_back({nbins, 1.0, -1});
        for (size_t j = 0; j < ncols; ++j) {
            const ColumnView& v = views[j];
            if (v.text) {
                if (v.column->is_na(r)) continue;
                in.features.push_back(
                    {fnv_more(text_state[j], v.column->str(r)) % nbins, 1.0, static_cast<int64_t>(j)});
            } else {
                const double x = v.values[r];
                if (std::isnan(x)) continue;
                const double z = (x - centre_[j]) / scale_[j];
                in.features.push_back({numeric_bin[j], z, static_cast<int64_t>(j)});
            }
        }
        for (const auto& cols : inter_cols) {
            // One feature per interaction, keyed by names and text values together: numeric a and
            // text b holding red give the token "a*b=red", with the scaled a as value. Numeric
            // members multiply into the value, and a missing member drops the whole interaction
            // for this row.
            token.clear();
            double value = 1.0;
            bool missing = false;
            for (size_t m = 0; m < cols.size() && !missing; ++m) {
                const ColumnView& v = views[cols[m]];
                if (m) token += '*';
                token += feature_names_[cols[m]];
                if (v.text) {
                    if (v.column->is_na(r))
                        missing = true;
                    else {
                        token += '=';
                        token += v.column->str(r);
                    }
                } else {
                    if (std::isnan(v.values[r]))
                        missing = true;
                    else
                        value *= (v.values[r] - centre_[cols[m]]) / scale_[cols[m]];
                }
            }
            if (!missing) in.features.push_back({ftrl_hash(token) % nbins, value, -1});
        }
    }
    in.offsets[in.nrows] = in.features.size();
    return in;
}

void Ftrl::train_model(const Inputs& in, const std::vector<double>& target, size_t k, bool logistic,
                       std::vector<double>& importance) {
    // Online learning: each row is predicted with the state that the rows before it left, then
    // corrects that state. The outcome thus depends on row order, and splitting the rows among
    // threads would change it. Only z_[k], n_[k] and the caller's importance vector are written,
    // which lets fit run the models side by side.
    FtrlBins& z = z_[k];
    FtrlBins& n = n_[k];
    const double alpha = params_.alpha, beta = params_.beta, l1 = params_.lambda1, l2 = params_.lambda2;
    std::vector<double> w;
    for (int64_t epoch = 0; epoch < params_.nepochs; ++epoch) {
        for (size_t r = 0; r < in.nrows; ++r) {
            const size_t b = in.offsets[r], e = in.offsets[r + 1];
            w.resize(e - b);
            double dot = 0;
            for (size_t f = b; f < e; ++f) {
                const Feature& ft = in.features[f];
                const double zi = z[ft.bin];
                double wi = 0;
                if (std::abs(zi) > l1) {
                    const double sign = zi < 0 ? -1.0 : 1.0;
                    wi = -(zi - sign * l1) / ((beta + std::sqrt(n[ft.bin])) / alpha + l2);
                }
                w[f - b] = wi;
                dot += wi * ft.value;
                // Sums the absolute contribution of each column over the rows and epochs; the bias
                // and the interactions carry column -1 and are left out.
                if (ft.column >= 0) importance[static_cast<size_t>(ft.column)] += std::abs(wi * ft.value);
            }
            const double p = logistic ? sigmoid(dot) : dot;
            const double g = p - target[r];
            for (size_t f = b; f < e; ++f) {
                const Feature& ft = in.features[f];
                const double gi = g * ft.value;
                // n sums squared gradients, so a bin with a long history takes smaller steps. From
                // z = n = 0 with alpha 0.5, value 1, target 1 and p = 0.5: gi = -0.5, sigma = 0.5
                // / 0.5 = 1, z becomes -0.5 and n 0.25. Once past lambda1, a negative z yields a
                // positive weight, which raises p. n is read again here because two features of a
                // row may share a bin.
                const double ni = n[ft.bin];
                const double sigma = (std::sqrt(ni + gi * gi) - std::sqrt(ni)) / alpha;
                z[ft.bin] += gi - sigma * w[f - b];
                n[ft.bin] = ni + gi * gi;
            }
        }
    }
}

void Ftrl::fit(const Frame& X, const Frame& y) {
    if (y.ncols() != 1)
        throw ValueError("Ftrl target frame must have one column, it has " + std::to_string(y.ncols()));
    if (y.nrows() != X.nrows())
        throw ValueError("Ftrl target has " + std::to_string(y.nrows()) + " rows and the features " +
                         std::to_string(X.nrows()));
    const Column& t = y.column(int64_t{0});
    if (t.count_na() > 0) throw ValueError("y cannot contain missing values");
    // The column type alone decides the model, not the values: an integer target holding just 0
    // and 1 trains a regression, and only bool8 gives a binomial model.
    FtrlModelType type;
    if (t.stype() == SType::bool8)
        type = FtrlModelType::binomial;
    else if (t.ltype() == LType::str)
        type = FtrlModelType::multinomial;
    else if (t.ltype() == LType::int_ || t.ltype() == LType::real)
        type = FtrlModelType::regression;
    else
        throw ValueError("Ftrl cannot train on a target of type " + std::string(stype_name(t.stype())));

    if (is_trained()) {
        if (type != type_) throw ValueError("Ftrl was trained on another kind of target");
        // centre_, scale_, importance_ and feature_is_text_ are indexed by column position, so the
        // names must match in order too.
        if (X.names() != feature_names_) throw ValueError("Ftrl was trained on other columns");
    } else {
        feature_names_ = X.names();
    }
    std::vector<uint8_t> is_text(X.ncols());
    for (size_t j = 0; j < X.ncols(); ++j)
        is_text[j] = X.column(static_cast<int64_t>(j)).ltype() == LType::str;
    if (is_trained() && is_text != feature_is_text_)
        throw ValueError("Ftrl was trained on other column types");
    if (!is_trained()) {
        // The first fit fixes the moments, and later fits and predict reuse them; fresh ones would
        // change what the learnt weights mean. Text columns, and numeric ones without
        // standardisation, keep 0 and 1, which leave a value as it is.
        centre_.assign(X.ncols(), 0.0);
        scale_.assign(X.ncols(), 1.0);
        if (standardize_)
            for (size_t j = 0; j < X.ncols(); ++j) {
                if (is_text[j]) continue;
                const ColumnView v = view_of(X.column(static_cast<int64_t>(j)), X.names()[j]);
                column_moments(v.values, centre_[j], scale_[j]);
            }
    }

    std::vector<std::vector<double>> targets;
    if (type == FtrlModelType::multinomial) {
        if (labels_.empty()) {
            std::set<std::string> distinct;
            for (size_t i = 0; i < t.nrows(); ++i) distinct.emplace(t.str(i));
            labels_.assign(distinct.begin(), distinct.end());
        }
        // One target per label, 1 where the row has it and 0 elsewhere: with labels a, b and c, a
        // row holding b puts 0, 1 and 0 into the three.
        targets.assign(labels_.size(), std::vector<double>(t.nrows(), 0.0));
        for (size_t i = 0; i < t.nrows(); ++i) {
            const std::string_view v = t.str(i);
            const auto it = std::find(labels_.begin(), labels_.end(), v);
            if (it == labels_.end())
                throw ValueError("Ftrl target value `" + std::string(v) + "` is not among the labels");
            targets[static_cast<size_t>(it - labels_.begin())][i] = 1.0;
        }
    } else {
        targets.emplace_back(view_of(t, y.names()[0]).values);
    }
    const Inputs in = prepare(X, true);
    const size_t nmodels = targets.size();
    const size_t width = static_cast<size_t>(params_.nbins) + 1;
    if (!is_trained()) {
        z_.clear();
        n_.clear();
        for (size_t k = 0; k < nmodels; ++k) {
            z_.emplace_back(width);
            n_.emplace_back(width);
        }
        importance_.assign(feature_names_.size(), 0.0);
    }
    // Each model gets its own importance vector, as parallel tasks would otherwise add to the same
    // elements at once; the sums are merged afterwards.
    std::vector<std::vector<double>> imps(nmodels, std::vector<double>(feature_names_.size(), 0.0));
    const bool logistic = type != FtrlModelType::regression;
    parallel_tasks(nmodels, [&](size_t k) { train_model(in, targets[k], k, logistic, imps[k]); });
    for (const auto& imp : imps)
        for (size_t j = 0; j < imp.size(); ++j) importance_[j] += imp[j];
    feature_is_text_ = std::move(is_text);
    target_name_ = y.names()[0];
    type_ = type;
}

Frame Ftrl::predict(const Frame& X) const {
    if (!is_trained()) throw ValueError("Ftrl must be trained before it predicts");
    const Inputs in = prepare(X, false);
    const size_t nmodels = z_.size();
    // Weights are computed per feature, not once per bin: a prediction then
    // costs in proportion to its rows, not to nbins.
    const double alpha = params_.alpha, beta = params_.beta, l1 = params_.lambda1, l2 = params_.lambda2;
    std::vector<std::vector<double>> out(nmodels, std::vector<double>(in.nrows));
    parallel_for(
        0, in.nrows,
        [&](size_t b, size_t e) {
            for (size_t r = b; r < e; ++r) {
                double total = 0;
                for (size_t k = 0; k < nmodels; ++k) {
                    const FtrlBins& z = z_[k];
                    const FtrlBins& n = n_[k];
                    double dot = 0;
                    for (size_t f = in.offsets[r]; f < in.offsets[r + 1]; ++f) {
                        const Feature& ft = in.features[f];
                        const double zi = z[ft.bin];
                        if (std::abs(zi) <= l1) continue;
                        const double sign = zi < 0 ? -1.0 : 1.0;
                        dot += -(zi - sign * l1) / ((beta + std::sqrt(n[ft.bin])) / alpha + l2) * ft.value;
                    }
                    const double p = type_ == FtrlModelType::regression ? dot : sigmoid(dot);
                    out[k][r] = p;
                    total += p;
                }
                // The label models are trained apart, so their sigmoids need not add up to 1: 0.6,
                // 0.3 and 0.3 become 0.5, 0.25 and 0.25. When all of them are 0 the row stays at 0
                // instead of being divided by it.
                if (type_ == FtrlModelType::multinomial && total > 0)
                    for (size_t k = 0; k < nmodels; ++k) out[k][r] /= total;
            }
        },
        1024);
    std::vector<Column> cols;
    std::vector<std::string> names;
    for (size_t k = 0; k < nmodels; ++k) cols.push_back(Column::from_vector(out[k]));
    if (type_ == FtrlModelType::multinomial)
        names = labels_;
    else
        names = {type_ == FtrlModelType::binomial ? std::string("True") : target_name_};
    return Frame(std::move(cols), std::move(names));
}

Frame Ftrl::feature_importances() const {
    if (!is_trained()) throw ValueError("Ftrl must be trained before it reports importances");
    return Frame({{"feature_name", Column::from_strings(feature_names_)},
                  {"feature_importance", Column::from_vector(importance_)}});
}

std::string Ftrl::to_bytes() const {
    // from_bytes reads these fields in the same order and widths, and no tags mark them; a changed
    // layout therefore needs a new kFormat and a branch there.
    Writer w;
    w.out.append(kMagic, sizeof kMagic);
    w.pod<uint32_t>(kFormat);
    w.pod(params_.alpha);
    w.pod(params_.beta);
    w.pod(params_.lambda1);
    w.pod(params_.lambda2);
    w.pod(params_.nbins);
    w.pod(params_.nepochs);
    w.pod<uint64_t>(params_.interactions.size());
    for (const auto& inter : params_.interactions) w.strs(inter);
    w.pod(static_cast<uint8_t>(type_));
    w.strs(labels_);
    w.strs(feature_names_);
    w.pod<uint64_t>(feature_is_text_.size());
    for (uint8_t b : feature_is_text_) w.pod(b);
    w.str(target_name_);
    w.doubles(importance_);
    w.pod(static_cast<uint8_t>(standardize_));
    w.doubles(centre_);
    w.doubles(scale_);
    w.pod<uint64_t>(z_.size());
    for (size_t k = 0; k < z_.size(); ++k) {
        uint64_t used = 0;
        // Bins are stored sparsely, as index, z and n, 24 bytes each, after their count. A bin
        // with z = 0 but n above 0 is kept too, because n still sets its step size in further
        // training.
        for (size_t i = 0; i < z_[k].size(); ++i) used += z_[k][i] != 0 || n_[k][i] != 0;
        w.pod(used);
        for (size_t i = 0; i < z_[k].size(); ++i)
            if (z_[k][i] != 0 || n_[k][i] != 0) {
                w.pod<uint64_t>(i);
                w.pod(z_[k][i]);
                w.pod(n_[k][i]);
            }
    }
    return std::move(w.out);
}

Ftrl Ftrl::from_bytes(std::string_view bytes) {
    Reader r{bytes};
    r.need(sizeof kMagic);
    if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        throw ValueError("Ftrl bytes do not start with FTRL");
    r.pos = sizeof kMagic;
    const auto format = r.pod<uint32_t>();
    if (format != kFormat && format != 1)
        throw ValueError("Ftrl bytes have format " + std::to_string(format) +
                         ", which this build cannot read");
    FtrlArgs a;
    a.alpha = r.pod<double>();
    a.beta = r.pod<double>();
    a.lambda1 = r.pod<double>();
    a.lambda2 = r.pod<double>();
    a.nbins = r.pod<int64_t>();
    a.nepochs = r.pod<int64_t>();
    const auto ninter = r.count(sizeof(uint64_t));
    a.interactions.emplace();
    for (uint64_t i = 0; i < ninter; ++i) a.interactions->push_back(r.strs());
    Ftrl f(a);
    const auto type = r.pod<uint8_t>();
    // Checked before the cast, and counts on multinomial being the last enumerator: a type added
    // after it would be refused until this test changes.
    if (type > static_cast<uint8_t>(FtrlModelType::multinomial))
        throw ValueError("Ftrl bytes hold an unknown model type");
    f.type_ = static_cast<FtrlModelType>(type);
    f.labels_ = r.strs();
    f.feature_names_ = r.strs();
    const auto ntext = r.count(1);
    for (uint64_t i = 0; i < ntext; ++i) f.feature_is_text_.push_back(r.pod<uint8_t>());
    f.target_name_ = r.str();
    f.importance_ = r.doubles();
    if (format >= 2) {
        const auto standardize = r.pod<uint8_t>();
        if (standardize > 1) throw ValueError("Ftrl bytes are inconsistent");
        f.standardize_ = standardize == 1;
        f.centre_ = r.doubles();
        f.scale_ = r.doubles();
    } else {
        f.centre_.assign(f.feature_names_.size(), 0.0);
        f.scale_.assign(f.feature_names_.size(), 1.0);
    }
    const auto nmodels = r.count(sizeof(uint64_t));
    const size_t width = static_cast<size_t>(f.params_.nbins) + 1;
    for (uint64_t k = 0; k < nmodels; ++k) {
        FtrlBins z(width), n(width);
        const auto used = r.count(sizeof(uint64_t) + 2 * sizeof(double));
        for (uint64_t u = 0; u < used; ++u) {
            const auto i = r.pod<uint64_t>();
            // The index is about to be used for writing into the arrays, so it is checked first;
            // nbins itself, the bias, is allowed. Bins that are not listed stay at zero.
            if (i >= width) throw ValueError("Ftrl bytes hold a bin beyond the bin count");
            z[i] = r.pod<double>();
            n[i] = r.pod<double>();
        }
        f.z_.push_back(std::move(z));
        f.n_.push_back(std::move(n));
    }
    if (r.pos != bytes.size()) throw ValueError("Ftrl bytes have trailing data");
    // prepare indexes these vectors by column without a check and divides by scale_, and predict
    // names its columns after labels_, so sizes and scales must fit together before the object is
    // handed out. The negated comparison refuses a NaN scale as well.
    if (f.feature_is_text_.size() != f.feature_names_.size() ||
        f.importance_.size() != f.feature_names_.size() || f.centre_.size() != f.feature_names_.size() ||
        f.scale_.size() != f.feature_names_.size() ||
        std::any_of(f.scale_.begin(), f.scale_.end(),
                    [](double d) { return !(d > 0) || !std::isfinite(d); }) ||
        (f.is_trained() && nmodels == 0) ||
        (f.type_ == FtrlModelType::multinomial && nmodels != f.labels_.size()))
        throw ValueError("Ftrl bytes are inconsistent");
    return f;
}

}  // namespace framekit

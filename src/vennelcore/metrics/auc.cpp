#include "vennelcore/metrics/auc.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "vennelcore/core/errors.h"
#include "vennelcore/metrics/checks.h"
#include "vennelcore/metrics/labels.h"
#include "vennelcore/metrics/working.h"

namespace vennelcore::metrics {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kWeightFloor = 1e-7;

struct Cell {
    double key, pos, neg;
};

// Cells by score, highest first; false when a score is NaN.
bool sorted_cells(std::span<const double> actual, std::span<const double> score, const std::vector<double>* w,
                  std::vector<Cell>& cells) {
    check_same_length(actual.size(), score.size());
    if (w) check_same_length(actual.size(), w->size());
    cells.resize(actual.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        if (std::isnan(score[i])) return false;
        const double wi = w ? (*w)[i] : 1.0;
        cells[i] = {score[i], actual[i] * wi, (1.0 - actual[i]) * wi};
    }
    std::sort(cells.begin(), cells.end(), [](const Cell& x, const Cell& y) { return x.key > y.key; });
    return true;
}

std::vector<double> to_vec(const WorkingColumn& c) {
    std::vector<double> v(c.size());
    for (size_t i = 0; i < v.size(); ++i) v[i] = c[i];
    return v;
}

// The facility on a two-class problem given with arbitrary numeric labels:
// the larger label is the positive class of the ROC area, 1 that of
// average precision.
double facility_binary(AreaKind kind, std::vector<double> y, std::span<const double> score,
                       const std::vector<double>* w) {
    std::set<double> distinct(y.begin(), y.end());
    if (distinct.size() > 2) throw ValueError("multiclass format is not supported");
    if (kind == AreaKind::roc) {
        const double pos = *distinct.rbegin();
        for (double& v : y) v = v == pos ? 1.0 : 0.0;
        return binary_roc_auc(y, score, w);
    }
    if (distinct.size() == 2 && !distinct.count(1.0))
        throw ValueError("pos_label=1 is not a valid label. It should be one of the values of actual");
    for (double& v : y) v = v == 1.0 ? 1.0 : 0.0;
    return binary_average_precision(y, score, w);
}

double facility(AreaKind kind, std::span<const double> y, std::span<const double> score,
                const std::vector<double>* w) {
    return kind == AreaKind::roc ? binary_roc_auc(y, score, w) : binary_average_precision(y, score, w);
}

}  // namespace

double binary_roc_auc(std::span<const double> actual, std::span<const double> score, const std::vector<double>* w) {
    std::vector<Cell> cells;
    if (!sorted_cells(actual, score, w, cells)) return kNaN;
    double tp = 0, fp = 0, area = 0;
    for (size_t k = 0; k < cells.size();) {
        const double key = cells[k].key, tp0 = tp, fp0 = fp;
        for (; k < cells.size() && cells[k].key == key; ++k) {
            tp += cells[k].pos;
            fp += cells[k].neg;
        }
        area += (fp - fp0) * (tp + tp0) / 2.0;
    }
    if (tp <= 0 || fp <= 0) {
        if (tp == 0 || fp == 0)
            throw ValueError("Only one class present in y_true. ROC AUC score is not defined in that case.");
        return kNaN;
    }
    return area / (tp * fp);
}

double binary_average_precision(std::span<const double> actual, std::span<const double> score,
                                const std::vector<double>* w) {
    std::vector<Cell> cells;
    if (!sorted_cells(actual, score, w, cells)) return kNaN;
    double total_pos = 0;
    for (const Cell& c : cells) total_pos += c.pos;
    if (total_pos == 0) return kNaN;
    double tp = 0, fp = 0, ap = 0, last_recall = 0;
    for (size_t k = 0; k < cells.size();) {
        const double key = cells[k].key;
        for (; k < cells.size() && cells[k].key == key; ++k) {
            tp += cells[k].pos;
            fp += cells[k].neg;
        }
        const double precision = tp + fp != 0 ? tp / (tp + fp) : 0.0;
        const double recall = tp / total_pos;
        ap += (recall - last_recall) * precision;
        last_recall = recall;
    }
    return ap;
}

double area_under_curve_score(AreaKind kind, const NdArray& actual, const NdArray& predicted,
                              const NdArray* sample_weight, const NdArray* labels, bool macro,
                              double default_value) {
    // 1. One row, or one distinct actual value.
    if (actual.rows() == 1) return default_value;
    if (actual.dtype() == framekit::DType::str) {
        std::set<std::string> d;
        for (size_t i = 0; i < actual.size() && d.size() < 2; ++i) d.insert(std::string(actual.str_at(i).value_or("")));
        if (d.size() == 1) return default_value;
    } else {
        bool one_value = actual.size() > 0;
        const double first = actual.size() ? actual.get(0) : 0.0;
        for (size_t i = 1; i < actual.size() && one_value; ++i) one_value = actual.get(i) == first;
        if (one_value) return default_value;
    }
    // 2. Too few weighted rows.
    std::vector<double> w;
    if (sample_weight) {
        w = sample_weight->to_doubles();
        if (std::count_if(w.begin(), w.end(), [](double x) { return std::fabs(x) > kWeightFloor; }) < 2)
            return default_value;
    }
    const std::vector<double>* wp = sample_weight ? &w : nullptr;
    const WorkingColumn pred(predicted);
    const bool multi = predicted.ndim() == 2 && predicted.cols() > 1;
    if (!multi) {
        check_not_empty(actual.size());
        std::vector<double> y;
        if (actual.dtype() == framekit::DType::str) {
            const ClassEncoding enc = encode_classes(actual, labels);
            y.assign(enc.codes.begin(), enc.codes.end());
        } else {
            y = to_vec(WorkingColumn(actual));
        }
        const std::vector<double> s = to_vec(pred);
        const auto [mn, mx] = std::minmax_element(s.begin(), s.end());
        if (*mn == *mx) return default_value;
        const auto [amn, amx] = std::minmax_element(y.begin(), y.end());
        if (*amn == *amx) return default_value;
        const double r = facility_binary(kind, std::move(y), s, wp);
        return std::isnan(r) ? default_value : r;
    }
    const size_t k = predicted.cols(), n = predicted.rows();
    // 4. Indicator matrix.
    std::vector<double> ind;
    size_t width;
    if (actual.ndim() < 2 || actual.cols() == 1) {
        const ClassEncoding enc = encode_classes(actual, labels);
        width = label_binarize(enc.codes, enc.num_classes(), ind);
    } else {
        ind = actual.to_doubles();
        width = actual.cols();
    }
    if (wp) check_same_length(w.size(), n);
    std::vector<double> s = to_vec(pred);
    const auto check_shape = [&] {
        if (width != k || ind.size() != n * k) throw ValueError("y_true and y_score have different shape");
    };
    if (!macro) {
        check_shape();
        std::vector<double> wk;
        if (wp) {
            wk.reserve(n * k);
            for (double x : w) wk.insert(wk.end(), k, x);
        }
        const double r = facility(kind, ind, s, wp ? &wk : nullptr);
        return std::isnan(r) ? default_value : r;
    }
    // 5-6. Macro: drop weightless rows, then absent classes.
    std::vector<size_t> rows;
    for (size_t i = 0; i < n; ++i)
        if (!wp || std::fabs(w[i]) > kWeightFloor) rows.push_back(i);
    std::vector<size_t> present;
    for (size_t j = 0; j < width; ++j) {
        double c = 0;
        for (size_t i : rows) c += ind[i * width + j];
        if (c > 0) present.push_back(j);
    }
    if (present.size() < 2) return default_value;
    check_shape();
    std::vector<double> yj(rows.size()), sj(rows.size()), wj;
    if (wp)
        for (size_t i : rows) wj.push_back(w[i]);
    double sum = 0;
    for (size_t j : present) {
        for (size_t r = 0; r < rows.size(); ++r) {
            yj[r] = ind[rows[r] * k + j];
            sj[r] = s[rows[r] * k + j];
        }
        sum += facility(kind, yj, sj, wp ? &wj : nullptr);
    }
    const double r = sum / static_cast<double>(present.size());
    return std::isnan(r) ? default_value : r;
}

double def_auc(const NdArray& a, const NdArray& p, const NdArray* w, const NdArray* l) {
    return area_under_curve_score(AreaKind::roc, a, p, w, l, false, 0.5);
}
double def_macroauc(const NdArray& a, const NdArray& p, const NdArray* w, const NdArray* l) {
    return area_under_curve_score(AreaKind::roc, a, p, w, l, true, 0.5);
}
double def_aucpr(const NdArray& a, const NdArray& p, const NdArray* w, const NdArray* l) {
    return area_under_curve_score(AreaKind::average_precision, a, p, w, l, false, 0.0);
}

}  // namespace vennelcore::metrics

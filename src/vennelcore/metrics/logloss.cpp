#include "vennelcore/metrics/logloss.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/metrics/checks.h"
#include "vennelcore/metrics/labels.h"
#include "vennelcore/metrics/messages.h"
#include "vennelcore/metrics/working.h"

namespace vennelcore::metrics {

using framekit::DType;
using framekit::NdArray;

std::pair<double, DType> get_eps(const NdArray& array) {
    if (array.dtype() == DType::float32) return {2.0 * std::numeric_limits<float>::epsilon(), DType::float32};
    if (array.dtype() == DType::float64) return {2.0 * std::numeric_limits<double>::epsilon(), DType::float64};
    return {2.0 * std::numeric_limits<double>::epsilon(), DType::float64};
}

double def_logloss(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight,
                   const NdArray* labels) {
    const DType working = dtype_global();
    const double eps = working == DType::float32 ? 2.0 * std::numeric_limits<float>::epsilon()
                                                 : 2.0 * std::numeric_limits<double>::epsilon();
    const double hi = 1.0 - eps;
    const size_t n = actual.size();
    check_not_empty(n);
    const WorkingColumn pred(predicted);
    const size_t k = predicted.ndim() == 2 ? predicted.cols() : 1;
    check_same_length(predicted.rows(), n);
    Weights w(sample_weight);
    if (w.given()) check_same_length(w.size(), n);
    // Classes of the actual values (after conversion to the working type).
    const NdArray a_work = actual.dtype() == DType::str ? actual : helper_reshape(actual);
    const ClassEncoding enc = encode_classes(a_work, labels);
    const size_t c = enc.num_classes();
    if (c == 1) {
        if (!labels)
            throw ValueError("y_true contains only one label (" + enc.class_names()[0] +
                             "). Please provide the true labels explicitly through the labels argument.");
        throw ValueError("The labels array needs to contain at least two labels for log_loss, got [" +
                         enc.class_names()[0] + "].");
    }
    const size_t cols = k == 1 ? 2 : k;
    if (c != cols) {
        if (!labels)
            throw ValueError(fmt::format("y_true and y_pred contain different number of classes {}, {}. Please provide "
                                         "the true labels explicitly through the labels argument.",
                                         c, cols));
        throw ValueError(std::string(kNumClasses));
    }
    double num = 0, den = 0;
    std::vector<double> row(cols);
    for (size_t i = 0; i < n; ++i) {
        // The clip happens in the working type: 1 - eps is exact in it.
        if (k == 1) {
            const double p = std::clamp(pred[i], eps, hi);
            row[0] = 1.0 - p;
            row[1] = p;
        } else {
            for (size_t j = 0; j < k; ++j) row[j] = std::clamp(pred[i * k + j], eps, hi);
        }
        double s = 0;
        for (double v : row) s += v;
        const double p_true = row[static_cast<size_t>(enc.codes[i])] / s;
        num += w[i] * -std::log(p_true);
        den += w[i];
    }
    check_weight_sum(den);
    return num / den;
}

}  // namespace vennelcore::metrics

#pragma once
// Tick positions and labels of a numeric axis, as matplotlib's automatic
// locator and plain scalar formatter choose them: "nice" steps of 1, 2, 2.5,
// 5 or 10 times a power of ten, at most `nbins` intervals across the view,
// labelled with the fewest decimals that tell them apart and a true minus
// sign (U+2212).
#include <string>
#include <vector>

namespace vennelcore::report {

// Ticks within [vmin, vmax] (with a little slack at the ends).
std::vector<double> nice_ticks(double vmin, double vmax, int nbins);
// The number of intervals an axis of `length_pt` points allows for labels
// of `font_pt`: one per three font sizes across, two along a vertical axis.
int tick_bins(double length_pt, double font_pt, bool vertical);
std::vector<std::string> format_ticks(const std::vector<double>& ticks);
// The shortest text that reads back as `v`, with ".0" for a whole number
// (Python's repr of a float).
std::string shortest_decimal(double v);
// The view of data spanning [lo, hi] with `margin` added on each side; a
// single value spreads to +-5 % (or +-0.05 about zero).
void expand_view(double& lo, double& hi, double margin);

}  // namespace vennelcore::report

/*
 * Declares a client that fetches ready-made plot data from a data server, one const call per
 * graphic. The public calls differ in the arguments they take, while the private request helper
 * carries a graphic's type name, its optional parameters and the frame name; a null result from it
 * marks an empty reply. The class adds no fields, so any state kept per client sits in the base
 * class.
 */
#pragma once
// The plot client: one method per graphic kind of the visualisation data
// server. Each names the aggregated frame (its ".agg" file), posts one
// graphic request and gives the reply as its record; an empty reply gives the
// graphic's empty record, an error report in the reply is raised.
#include <optional>
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/records/record.h"
#include "vennelcore/visual/data_server_client.h"

namespace vennelcore::visual {

using Text = std::optional<std::string>;

class VisClient : public VisDataServerClient {
 public:
  using VisDataServerClient::VisDataServerClient;

  records::RecordPtr get_plotwise(const Text& frame_name, const core::Value& maximum_number_of_plots) const;
  records::RecordPtr get_probability_plot(const Text& frame_name, const Text& x, const Text& distribution) const;
  // The distribution comes last here, after y, whereas get_probability_plot takes it third; all
  // are Text, so a misplaced argument still compiles.
  records::RecordPtr get_quantile_plot(const Text& frame_name, const Text& x, const Text& y,
                                       const Text& distribution) const;
  records::RecordPtr get_dotplot(const Text& frame_name, const Text& variable_name, const core::Value& digits) const;
  // A call with only the frame name asks for the "data" matrix with the three flags false.
  // Defaults fill from the right, so setting missing means also giving variable_names,
  // matrix_type, normalize and permute.
  records::RecordPtr get_heatmap(const Text& frame_name, const core::Value& variable_names = {},
                                 const Text& matrix_type = std::string("data"),
                                 const core::Value& normalize = core::Value(false),
                                 const core::Value& permute = core::Value(false),
                                 const core::Value& missing = core::Value(false)) const;
  records::RecordPtr get_histobar(const Text& frame_name, const Text& variable_name,
                                  const core::Value& number_of_bars) const;
  records::RecordPtr get_linear_regression(const Text& frame_name, const Text& x, const Text& y) const;
  records::RecordPtr get_loess_regression(const Text& frame_name, const Text& x, const Text& y,
                                          double bandwidth = 0.75) const;
  records::RecordPtr get_network(const Text& frame_name, const Text& matrix_type, const core::Value& normalize) const;
  // Changing alpha means passing variable_names as well; {} there keeps its default, as in
  // get_outliers(frame, {}, 0.05).
  records::RecordPtr get_outliers(const Text& frame_name, const core::Value& variable_names = {},
                                  double alpha = 0.1) const;
  records::RecordPtr get_parallel_coordinates_plot(const Text& frame_name, const core::Value& variable_names = {}) const;
  records::RecordPtr get_scatterplot(const Text& frame_name, const Text& x, const Text& y) const;
  records::RecordPtr get_histogram(const Text& frame_name, const Text& variable_name,
                                   const core::Value& number_of_bars) const;
  records::RecordPtr get_ccf_series_plot(const Text& frame_name, const Text& x, const Text& y) const;
  records::RecordPtr get_pacf_series_plot(const Text& frame_name, const Text& x) const;
  records::RecordPtr get_stats(const Text& frame_name) const;
  records::RecordPtr get_boxplot(const Text& frame_name, const Text& variable_name) const;
  records::RecordPtr get_grouped_boxplot(const Text& frame_name, const Text& variable_name,
                                         const Text& group_variable_name) const;
  records::RecordPtr get_barchart(const Text& frame_name, const Text& variable_name) const;
  // Both bounds are plain doubles without defaults, so swapping them still compiles; the minimum
  // goes first.
  records::RecordPtr get_scale(const Text& frame_name, double data_min, double data_max) const;

 private:
  // Posts the graphic request; gives the reply, or null when it is empty.
  core::Value request(std::string_view type, const std::optional<core::Value>& parameters,
                      const Text& frame_name) const;
};

}  // namespace vennelcore::visual

/*
 * Runs the aggregation and the graphic client by hand and prints what they give. One entry point
 * aggregates a frame file and prints two members of the resulting record; the other sends a fixed
 * series of requests and prints each reply through record_line. Errors are not caught here, so
 * they reach the caller.
 */
#include "vennelcore/visual/exercise.h"

#include <fmt/format.h>

#include <cstdint>

#include "vennelcore/core/pytext.h"
#include "vennelcore/visual/aggregator.h"
#include "vennelcore/visual/vis_client.h"

namespace vennelcore::visual {

using core::Value;

void load_test(const std::string& file_path, const std::string& dataset_key, std::ostream& out) {
  // The key "cli" would label progress reports, but with no task given nothing is sent.
  QiroAggregator aggregator(dataset_key, "cli");
  // The data file is the dataset's frame file itself; no task follows the progress.
  const auto record = aggregator.load_and_aggregate_dataset(nullptr, file_path, file_path);
  out << record->get("aggregated_frame").as_string() << "\n"
      << record->get("mapping_frame").as_string() << "\n"
      << std::flush;
}

std::string record_line(const records::Record& record) {
  std::string line = "{";
  // Names come from the record's kind and values from the record, matched by index, so the line
  // follows the kind's field order.
  const auto& fields = record.kind().fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) line += ", ";
    line += core::py_repr(Value(std::string(fields[i].name)));
    line += ": ";
    const Value& v = record.value(i);
    // A nested record is not expanded; its address is printed instead, so that part can differ
    // between runs.
    if (v.is_object())
      line += fmt::format("<{} object at {:#x}>", v.as_object()->type_name(),
                          reinterpret_cast<std::uintptr_t>(v.as_object().get()));
    else
      line += core::py_repr(v);
  }
  return line + "}";
}

void vis_test(const std::string& frame, std::ostream& out, const std::string& address) {
  const VisClient client(address);
  const Text f = frame;
  // The frame must have columns named C1, C2 and C3 for these requests to make sense.
  const Value columns = Value::list({Value("C1"), Value("C2"), Value("C3")});
  // Flushing after each line keeps the earlier results visible when a later request throws.
  const auto print = [&out](const records::RecordPtr& r) { out << record_line(*r) << "\n" << std::flush; };
  print(client.get_probability_plot(f, "C1", "normal"));
  print(client.get_probability_plot(f, "C1", "uniform"));
  print(client.get_quantile_plot(f, "C1", "C2", "normal"));
  print(client.get_quantile_plot(f, "C1", "C2", "uniform"));
  print(client.get_dotplot(f, "C1", Value(10)));
  print(client.get_heatmap(f, columns, "data", Value(true)));
  print(client.get_heatmap(f, columns, "data", Value(false)));
  print(client.get_histobar(f, "C1", Value(10)));
  print(client.get_linear_regression(f, "C1", "C2"));
  print(client.get_loess_regression(f, "C1", "C2", 0.75));
  // The network of the columns' plain data matrix, unnormalised.
  print(client.get_network(f, "data", Value(false)));
  print(client.get_outliers(f, columns));
  print(client.get_parallel_coordinates_plot(f, columns));
  print(client.get_scatterplot(f, "C1", "C2"));
  print(client.get_ccf_series_plot(f, "C1", "C2"));
  print(client.get_pacf_series_plot(f, "C1"));
  print(client.get_stats(f));
}

}  // namespace vennelcore::visual

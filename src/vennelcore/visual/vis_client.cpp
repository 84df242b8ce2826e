/*
 * Turns each kind of graphic into a request to the visualisation data server and its reply into a
 * record. The methods share one path: they gather parameters into a map, request() adds the
 * graphic type and the frame's file and posts it, and the reply is loaded by record kind. An empty
 * reply comes back as null and yields an empty record of that kind, so callers need no null test.
 * An "error" member, or a non-empty reply that is no map, raises instead. Some replies are patched
 * before loading, where members may be missing or must be dropped.
 */
#include "vennelcore/visual/vis_client.h"

#include <filesystem>

#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/records/paths.h"
#include "vennelcore/visual/messages.h"

namespace vennelcore::visual {

namespace {

using core::Value;
using core::ValueMap;
using records::Record;
using records::RecordPtr;

// A missing text becomes an explicit null, so the member is still sent and not left out of the
// request.
Value text_value(const Text& t) {
  return t ? Value(*t) : Value();
}

Value list() {
  return Value::list({});
}

// A map of the given members, in order.
Value members(std::initializer_list<std::pair<const char*, Value>> items) {
  ValueMap m;
  for (const auto& [k, v] : items) m.set(k, v);
  return Value(std::move(m));
}

// Null, {}, "" and [] count as empty. A number or truth value does not, so 0 or false goes on to
// be refused as a reply that is no map.
bool is_empty_reply(const Value& r) {
  if (r.is_null()) return true;
  if (r.is_dict()) return r.as_dict().empty();
  if (r.is_string()) return r.as_string().empty();
  if (r.is_sequence()) return r.as_sequence().empty();
  return false;
}

// The reply's "error" member, raised; a reply that is no map is refused.
void raise_error_member(const Value& reply) {
  if (!reply.is_dict()) throw TypeError(core::pyformat(msg::kBadReply, Value(core::py_repr(reply))));
  // The presence of the member decides, not its value: a null "error", which post() lets through,
  // raises here too.
  if (const Value* e = reply.find(Value("error"))) throw Exception(core::py_str(*e));
}

// The record the reply makes, with its text fields checked.
RecordPtr load(std::string_view kind, const Value& reply,
               std::initializer_list<const char*> text_fields = {}) {
  // Absent and null fields pass. Anything else that is not text raises a TypeError naming the
  // field and its type, before the record is built.
  for (const char* f : text_fields)
    if (const Value* v = reply.find(Value(f)); v && !v->is_null() && !v->is_string())
      throw TypeError(core::pyformat(msg::kNotText, {Value(f), Value(std::string(v->type_name()))}));
  return Record::load(kind, reply);
}

// The common end of most graphics: empty reply, error member, load.
RecordPtr simple(const Value& reply, std::string_view kind, const Value& empty,
                 std::initializer_list<const char*> text_fields = {}) {
  // Null must be handled first, because the error check refuses whatever is no map, null included.
  if (reply.is_null()) return Record::load(kind, empty);
  raise_error_member(reply);
  return load(kind, reply, text_fields);
}

// As `simple`, but a reply without `needed` gives the empty record.
RecordPtr needing(const Value& reply, std::string_view kind, const Value& empty, const char* needed) {
  if (reply.is_null()) return Record::load(kind, empty);
  raise_error_member(reply);
  // A reply without its main member is treated like an empty one, not as a failure.
  if (!reply.contains(Value(needed))) return Record::load(kind, empty);
  return Record::load(kind, reply);
}

// The variable names are empty lists here but empty texts in the series plot, so the empty records
// are not interchangeable.
Value empty_plot() {
  return members({{"x_variable_name", list()},
                  {"x_values", list()},
                  {"y_variable_name", list()},
                  {"y_values", list()},
                  {"counts", list()}});
}
// Stands alone as the empty histogram and is also nested in the empty dot plot; its scale runs
// from 0 to 1, so it has a width even without data.
Value empty_histogram() {
  return members({{"counts", list()},
                  {"variable_name", list()},
                  {"number_of_bars", Value(0)},
                  {"number_of_ticks", Value(0)},
                  {"scale_max", Value(1)},
                  {"scale_min", Value(0)}});
}
Value empty_outliers() {
  return members({{"row_indices", list()}});
}
Value empty_series() {
  return members({{"x_variable_name", Value("")},
                  {"x_values", list()},
                  {"y_variable_name", Value("")},
                  {"y_values", list()},
                  {"subtype", Value("")}});
}
Value empty_boxplot() {
  return members({{"boxplots", list()}, {"variable_name", Value("")}});
}
// Used twice: inside the empty plotwise record and to fill in a plotwise reply that came without a
// biplot.
Value empty_biplot() {
  return members({{"components", list()},
                  {"loadings", list()},
                  {"number_of_rows", Value(0)},
                  {"number_of_columns", Value(0)},
                  {"component_names", list()},
                  {"counts", list()}});
}

}  // namespace

Value VisClient::request(std::string_view type, const std::optional<Value>& parameters,
                         const Text& frame_name) const {
  // Checked before anything is built, since the name is dereferenced below; nothing is posted
  // without a frame name.
  if (!frame_name) throw TypeError(std::string(msg::kNoFrameName));
  ValueMap graphic;
  graphic.set("type", std::string(type));
  // No parameters means no "parameters" member at all, while an empty map is sent as an empty
  // object.
  if (parameters) graphic.set("parameters", *parameters);
  // The server is sent a path, not the data. A relative name is resolved against this process's
  // working directory: "plots/../x" under /work becomes /work/x.agg. Normalising is purely
  // textual, so links are not followed and the file need not exist.
  const std::string uri = std::filesystem::absolute(*frame_name + ".agg").lexically_normal().string();
  const Value req = members(
      {{"req", members({{"graphic", Value(std::move(graphic))}, {"data", members({{"uri", Value(uri)}})}})}});
  Value reply = post(req);
  // Folding every empty form into null here lets the methods below test for null alone.
  return is_empty_reply(reply) ? Value() : reply;
}

// The empty record spells out every group, so a reader finds the same nesting whether or not the
// server had anything to show.
RecordPtr VisClient::get_plotwise(const Text& frame_name, const Value& maximum_number_of_plots) const {
  const Value empty =
      members({{"scatterplots", members({{"clumpy", list()}, {"correlated", list()}, {"unusual", list()}})},
               {"barcharts", members({{"unbalanced", list()}})},
               {"histograms",
                members({{"spikes", list()}, {"skewed", list()}, {"unusual", list()}, {"gaps", list()}})},
               {"boxplots", members({{"disparate", list()}, {"heteroscedastic", list()}})},
               {"outliers", list()},
               {"biplot", empty_biplot()}});
  Value reply =
      request("plotwise", members({{"maximum_number_of_plots", maximum_number_of_plots}}), frame_name);
  if (reply.is_null()) return Record::load("QiroPlotwise", empty);
  raise_error_member(reply);
  // An absent member is left to the group check below, but one that is present must be a map, and
  // null is not. Missing "unusual" and "clumpy" lists are filled in, while "correlated" is not,
  // and the amended map is put back into the reply.
  if (const Value* s = reply.find(Value("scatterplots"))) {
    Value scatter = *s;
    if (!scatter.is_dict()) throw TypeError(core::pyformat(msg::kBadReply, Value("scatterplots")));
    if (!scatter.contains(Value("unusual"))) scatter.set(Value("unusual"), list());
    if (!scatter.contains(Value("clumpy"))) scatter.set(Value("clumpy"), list());
    reply.set(Value("scatterplots"), scatter);
  }
  // These four groups stand or fall together: if one is missing, the whole reply is given up for
  // the empty record, even when the others hold plots.
  for (const char* group : {"scatterplots", "barcharts", "histograms", "boxplots"})
    if (!reply.contains(Value(group))) return Record::load("QiroPlotwise", empty);
  // The biplot and the outliers are optional, so their absence costs only themselves; they get
  // empty values and the rest of the reply is kept.
  if (!reply.contains(Value("biplot"))) reply.set(Value("biplot"), empty_biplot());
  if (!reply.contains(Value("outliers"))) reply.set(Value("outliers"), list());
  // "transformations" is removed at the top level and inside the histograms, so neither reaches
  // the record.
  reply.erase(Value("transformations"));
  Value histograms = reply.get(Value("histograms"));
  // The histograms are written back just when something was erased from them; a value that is no
  // map is passed on unchanged.
  if (histograms.is_dict() && histograms.erase(Value("transformations")))
    reply.set(Value("histograms"), histograms);
  return Record::load("QiroPlotwise", reply);
}

RecordPtr VisClient::get_probability_plot(const Text& frame_name, const Text& x,
                                          const Text& distribution) const {
  // Shares the graphic type "distribution_plot" with the quantile plot; the subtype tells them
  // apart, and this one names a single variable.
  const Value reply = request("distribution_plot",
                              members({{"x_variable_name", text_value(x)},
                                       {"subtype", Value("probability_plot")},
                                       {"distribution", text_value(distribution)}}),
                              frame_name);
  return simple(reply, "QiroPlot", empty_plot());
}

RecordPtr VisClient::get_quantile_plot(const Text& frame_name, const Text& x, const Text& y,
                                       const Text& distribution) const {
  // Two variables are compared here, so both names are sent, and the result has the same record
  // kind as the probability plot.
  const Value reply = request("distribution_plot",
                              members({{"x_variable_name", text_value(x)},
                                       {"y_variable_name", text_value(y)},
                                       {"subtype", Value("quantile_plot")},
                                       {"distribution", text_value(distribution)}}),
                              frame_name);
  return simple(reply, "QiroPlot", empty_plot());
}

RecordPtr VisClient::get_dotplot(const Text& frame_name, const Text& variable_name,
                                 const Value& digits) const {
  const Value empty = members({{"stacks", list()},
                               {"variable_name", list()},
                               {"x_values", list()},
                               {"scale_min", Value(0)},
                               {"scale_max", Value(1)},
                               {"histogram", empty_histogram()},
                               {"outliers", empty_outliers()}});
  // A dot plot takes three posts: the plot, a histogram and the outliers of the same column. The
  // reply stays mutable because the other two results are placed inside it.
  Value reply = request(
      "dotplot", members({{"variable_name", text_value(variable_name)}, {"digits", digits}}), frame_name);
  // Both side requests are made before the dot plot's own reply is looked at, so they run even
  // when it is empty, and an error in either one fails the whole call.
  const RecordPtr histogram = get_histogram(frame_name, variable_name, Value(0));
  const RecordPtr outliers = get_outliers(frame_name, Value::list({text_value(variable_name)}));
  if (reply.is_null()) return Record::load("QiroDotplot", empty);
  // The map check has to precede the two set calls, which need a map to write into.
  if (!reply.is_dict()) throw TypeError(core::pyformat(msg::kBadReply, Value(core::py_repr(reply))));
  // The nested results were already loaded as records; dump() turns them back into plain values so
  // that the outer record can be loaded from one map.
  reply.set(Value("histogram"), histogram->dump());
  reply.set(Value("outliers"), outliers->dump());
  raise_error_member(reply);
  return Record::load("QiroDotplot", reply);
}

RecordPtr VisClient::get_heatmap(const Text& frame_name, const Value& /*variable_names*/,
                                 const Text& matrix_type, const Value& normalize, const Value& permute,
                                 const Value& missing) const {
  const Value empty = members({{"column_names", list()},
                               {"columns", list()},
                               {"number_of_columns", Value(0)},
                               {"number_of_rows", Value(0)},
                               {"counts", list()}});
  const Value reply = request("heatmap",
                              members({{"matrix_type", text_value(matrix_type)},
                                       {"normalize", normalize},
                                       {"permute", permute},
                                       {"missing", missing}}),
                              frame_name);
  // "counts" decides: a reply with columns but no counts gives the empty heat map.
  return needing(reply, "QiroHeatMap", empty, "counts");
}

RecordPtr VisClient::get_histobar(const Text& frame_name, const Text& variable_name,
                                  const Value& number_of_bars) const {
  const Value reply = request(
      "histobar", members({{"variable_name", text_value(variable_name)}, {"number_of_bars", number_of_bars}}),
      frame_name);
  // The variable name must be text if present; a reply naming it with a number raises a TypeError.
  return simple(reply, "QiroHistobar",
                members({{"variable_name", Value("")}, {"bins", list()}, {"counts", list()}}),
                {"variable_name"});
}

RecordPtr VisClient::get_linear_regression(const Text& frame_name, const Text& x, const Text& y) const {
  const Value reply =
      request("linear_regression",
              members({{"x_variable_name", text_value(x)}, {"y_variable_name", text_value(y)}}), frame_name);
  // Loads the same record kind as the loess regression, so both can be read the same way.
  return simple(reply, "QiroRegression",
                members({{"x_variable_name", Value("")},
                         {"x_values", list()},
                         {"y_variable_name", Value("   ")},
                         {"y_values", list()},
                         {"predicted_values", list()}}));
}

RecordPtr VisClient::get_loess_regression(const Text& frame_name, const Text& x, const Text& y,
                                          double bandwidth) const {
  // The bandwidth is passed on as given, without a range check on this side.
  const Value reply = request("loess_regression",
                              members({{"x_variable_name", text_value(x)},
                                       {"y_variable_name", text_value(y)},
                                       {"bandwidth", Value(bandwidth)}}),
                              frame_name);
  return simple(reply, "QiroRegression",
                members({{"x_variable_name", Value("")},
                         {"x_values", list()},
                         {"y_variable_name", Value("")},
                         {"y_values", list()},
                         {"predicted_values", list()}}));
}

RecordPtr VisClient::get_network(const Text& frame_name, const Text& matrix_type,
                                 const Value& normalize) const {
  const Value reply = request(
      "network", members({{"matrix_type", text_value(matrix_type)}, {"normalize", normalize}}), frame_name);
  // No member is required here: a non-empty map without an error goes straight to loading.
  return simple(reply, "QiroNetwork",
                members({{"edges", list()}, {"edge_weights", list()}, {"nodes", list()}}));
}

RecordPtr VisClient::get_outliers(const Text& frame_name, const Value& variable_names, double alpha) const {
  const Value reply =
      request("outliers", members({{"variable_names", variable_names}, {"alpha", Value(alpha)}}), frame_name);
  // A reply without "row_indices" means the empty record. The dot plot relies on this method too,
  // calling it with a list of one column name.
  return needing(reply, "QiroOutliers", empty_outliers(), "row_indices");
}

RecordPtr VisClient::get_parallel_coordinates_plot(const Text& frame_name,
                                                   const Value& variable_names) const {
  // Null and lists are accepted; anything else, such as a single name given as text, is refused
  // before a request is made.
  if (!variable_names.is_null() && !variable_names.is_list())
    throw TypeError(core::pyformat(
        msg::kNotList, {Value("variable_names"), Value(std::string(variable_names.type_name()))}));
  const Value empty = members({{"variable_names", list()},
                               {"profiles", list()},
                               {"counts", list()},
                               {"is_categorical", list()},
                               {"cluster_indices", list()},
                               {"data_min_max", list()}});
  // Null and an empty list mean the same: the names are left out and the parameters go as an empty
  // object, not as an empty list of names.
  const bool named = variable_names.is_list() && !variable_names.as_sequence().empty();
  Value reply =
      request("parallel_coordinates_plot",
              named ? members({{"variable_names", variable_names}}) : Value(ValueMap{}), frame_name);
  if (reply.is_null()) return Record::load("QiroParallelCoordinatesPlot", empty);
  raise_error_member(reply);
  if (!reply.contains(Value("profiles"))) return Record::load("QiroParallelCoordinatesPlot", empty);
  // "member_indices" is dropped from the reply before loading, so it does not reach the record.
  reply.erase(Value("member_indices"));
  return Record::load("QiroParallelCoordinatesPlot", reply);
}

RecordPtr VisClient::get_scatterplot(const Text& frame_name, const Text& x, const Text& y) const {
  const Value reply =
      request("scatterplot",
              members({{"x_variable_name", text_value(x)}, {"y_variable_name", text_value(y)}}), frame_name);
  return simple(reply, "QiroPlot", empty_plot());
}

RecordPtr VisClient::get_histogram(const Text& frame_name, const Text& variable_name,
                                   const Value& number_of_bars) const {
  // The bar count is sent unchanged; the dot plot passes 0 for it.
  const Value reply =
      request("histogram",
              members({{"variable_name", text_value(variable_name)}, {"number_of_bars", number_of_bars}}),
              frame_name);
  return simple(reply, "Histogram", empty_histogram());
}

RecordPtr VisClient::get_ccf_series_plot(const Text& frame_name, const Text& x, const Text& y) const {
  // The cross-correlation and partial autocorrelation plots share the graphic type "series_plot"
  // and the record kind; the subtype selects between them.
  const Value reply = request("series_plot",
                              members({{"subtype", Value("ccf")},
                                       {"x_variable_name", text_value(x)},
                                       {"y_variable_name", text_value(y)}}),
                              frame_name);
  // All three names must be text when present, matching the empty texts of the empty series.
  return simple(reply, "QiroTimeSeriesPlot", empty_series(),
                {"x_variable_name", "y_variable_name", "subtype"});
}

RecordPtr VisClient::get_pacf_series_plot(const Text& frame_name, const Text& x) const {
  // One series is enough here, so no y name is sent, yet the y name of the reply is still checked
  // as text.
  const Value reply = request(
      "series_plot", members({{"subtype", Value("pacf")}, {"x_variable_name", text_value(x)}}), frame_name);
  return simple(reply, "QiroTimeSeriesPlot", empty_series(),
                {"x_variable_name", "y_variable_name", "subtype"});
}

RecordPtr VisClient::get_stats(const Text& frame_name) const {
  // The one request without parameters, so its graphic holds nothing but the type.
  const Value reply = request("stats", std::nullopt, frame_name);
  return simple(reply, "QiroVisStats",
                members({{"number_of_columns", Value(0)},
                         {"number_of_rows", Value(0)},
                         {"column_names", list()},
                         {"column_is_categorical", list()}}));
}

RecordPtr VisClient::get_boxplot(const Text& frame_name, const Text& variable_name) const {
  const Value reply = request("boxplot", members({{"variable_name", text_value(variable_name)}}), frame_name);
  return needing(reply, "QiroBoxplot", empty_boxplot(), "boxplots");
}

RecordPtr VisClient::get_grouped_boxplot(const Text& frame_name, const Text& variable_name,
                                         const Text& group_variable_name) const {
  // Uses the same graphic type as the plain box plot; the extra member alone asks for grouping,
  // and a missing group name is sent as null.
  const Value reply = request("boxplot",
                              members({{"variable_name", text_value(variable_name)},
                                       {"group_variable_name", text_value(group_variable_name)}}),
                              frame_name);
  return needing(reply, "QiroBoxplot", empty_boxplot(), "boxplots");
}

RecordPtr VisClient::get_barchart(const Text& frame_name, const Text& variable_name) const {
  const Value reply =
      request("bar_chart", members({{"variable_name", text_value(variable_name)}}), frame_name);
  // The shared helper is not used because the record is made by barchart_from_reply and not by a
  // plain load; the order of null test and error check is the same.
  if (reply.is_null())
    return Record::load(
        "QiroBarchart",
        members({{"x_values", list()}, {"y_values", list()}, {"x_variable_name", Value("")}}));
  raise_error_member(reply);
  // The request names its column `variable_name`; a reply that names it so
  // too loads under the record's key `x_variable_name`.
  return records::barchart_from_reply(reply);
}

RecordPtr VisClient::get_scale(const Text& frame_name, double data_min, double data_max) const {
  // A range from 0 to 0 has no width and is widened to 0 to 1. Just this pair is changed: 5 to 5
  // is sent as it is.
  if (data_min == 0 && data_max == 0) data_max = 1.0;
  const Value reply =
      request("scales", members({{"data_min", Value(data_min)}, {"data_max", Value(data_max)}}), frame_name);
  // The empty record repeats the bounds that were sent, after the widening: a call with 0 and 0
  // gives a scale from 0 to 1 with no ticks.
  return simple(
      reply, "QiroScale",
      members(
          {{"scale_min", Value(data_min)}, {"scale_max", Value(data_max)}, {"number_of_ticks", Value(0)}}));
}

}  // namespace vennelcore::visual

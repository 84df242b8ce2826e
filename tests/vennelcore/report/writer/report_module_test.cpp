// The report module's contract with its templates and callers: the data,
// validation and partial-dependence definitions with their parameters in
// order (checked when this file compiles), and what the templates see of
// each section: attribute names in order, table operations with their
// arguments and defaults.
#include <concepts>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/report/dependence/pd_ice.h"
#include "vennelcore/report/loaders/record_build.h"
#include "vennelcore/report/sections/data_information.h"
#include "vennelcore/report/sections/helpers.h"
#include "vennelcore/report/sections/validation_information.h"

namespace vennelcore::report {
namespace {

using records::RecordPtr;

// Constructors take every argument, in order, none defaulted.
static_assert(
    std::is_constructible_v<DataInformation, RecordPtr, RecordPtr, RecordPtr, RecordPtr, std::string,
                            std::string, std::optional<std::string>, logging::LoggerArg>);
// Leaving out the logger must stop the constructor from compiling. If that last parameter ever
// gained a default, this assertion would break while the one above still held.
static_assert(!std::is_constructible_v<DataInformation, RecordPtr, RecordPtr, RecordPtr, RecordPtr,
                                       std::string, std::string, std::optional<std::string>>);
static_assert(std::is_constructible_v<ValidationInformation, Value, std::string>);
// The schema value alone is refused, so the string cannot quietly become optional.
static_assert(!std::is_constructible_v<ValidationInformation, Value>);

// The setters and getters without parameters.
template <auto M>
concept Nullary = std::is_member_function_pointer_v<decltype(M)> && requires(DataInformation& d) {
  (d.*M)();
};
// A pointer to member carries the full parameter list but no default arguments, so even a new
// defaulted parameter breaks the match. A second overload breaks it too, as the address of the
// name would be ambiguous. The object is not const, so const and non-const members both fit.
static_assert(Nullary<&DataInformation::set_train_summary> && Nullary<&DataInformation::set_valid_summary> &&
              Nullary<&DataInformation::set_test_summary> && Nullary<&DataInformation::set_target_summary> &&
              Nullary<&DataInformation::set_comparison_string> &&
              Nullary<&DataInformation::get_data_comparison> &&
              Nullary<&DataInformation::_set_shift_information> &&
              Nullary<&DataInformation::_set_shift_table> && Nullary<&DataInformation::_set_shift_plots> &&
              Nullary<&DataInformation::set_shift_distributions> &&
              Nullary<&DataInformation::set_col_type_counts_df> &&
              Nullary<&DataInformation::set_train_missing_values> &&
              Nullary<&DataInformation::set_valid_missing_values> &&
              Nullary<&DataInformation::set_test_missing_values> &&
              Nullary<&DataInformation::set_sampling_desc>);
// The requires-expression checks that the calls compile and runs neither of them. Return values
// are ignored, so a changed return type passes here.
static_assert(requires(ValidationInformation & v) {
  v.set_validation_schema_plot();
  v.set_num_validation_datasets();
});
// The unseen-level operations: four and three required parameters; `top_n`
// optional on the two public ones.
static_assert(requires(const DataInformation& d, const framekit::Frame& f, const RecordPtr& r) {
  // `d` is a const reference, so all four unseen-level operations must stay const members for this
  // to hold.
  d._unseen_values(f, f, std::vector<std::string>{}, Value());
  d._get_unseen_categoricals(r, std::string(), Value());
  // Each public operation appears without and with a count. Both forms must compile for `top_n` to
  // be an optional parameter that callers can still set.
  d.get_unseen_validation_categoricals();
  d.get_unseen_validation_categoricals(Value(5));
  d.get_unseen_test_categoricals();
  d.get_unseen_test_categoricals(Value(5));
});
// Module functions.
static_assert(std::is_same_v<decltype(&custom_strip), std::string (*)(std::string_view)>);
// Comparing the type of the address fixes the return type and each parameter down to const and
// reference. An implicit conversion that would let an ordinary call compile does not pass here.
static_assert(std::is_same_v<decltype(&handle_exception), void (*)(const Value&, const logging::LoggerArg&)>);
// Seven parameters in fixed order, with row lists and index pairs as 64-bit integers. Default
// arguments are not part of a function type, so this says nothing about them.
static_assert(
    std::is_same_v<decltype(&compute_pd_and_ice),
                   ReportTable (*)(const framekit::Frame&, const records::Record&, const ReportPredict&,
                                   const Value&, const framekit::Frame&, const std::vector<std::int64_t>&,
                                   const std::vector<std::pair<std::int64_t, std::int64_t>>&)>);

// Reads the names from the section's static getter table in table order. No section object is
// built, so the check needs no experiment or data records.
template <class T>
std::vector<std::string> attributes() {
  std::vector<std::string> out;
  for (const auto& g : T::kGetters) out.emplace_back(g.name);
  return out;
}

TEST(ReportModule, SectionsShowTheirAttributesInOrder) {
  // Whole lists are compared, so a getter added, dropped, renamed or moved fails. A change to the
  // getter table needs the same change at the same position here.
  EXPECT_EQ(attributes<DataInformation>(), (std::vector<std::string>{"_experiment",
                                                                     "_train_data",
                                                                     "_valid_data",
                                                                     "_test_data",
                                                                     "_output_type",
                                                                     "_tmp_dir",
                                                                     "_images_dir",
                                                                     "_logger",
                                                                     "_train_summary",
                                                                     "_valid_summary",
                                                                     "_test_summary",
                                                                     "_target_summary",
                                                                     "_shift_info",
                                                                     "_shift_table",
                                                                     "_comparison_string",
                                                                     "_col_type_counts_df",
                                                                     "_unseen_categorical_values",
                                                                     "_train_missing_df",
                                                                     "_valid_missing_df",
                                                                     "_test_missing_df",
                                                                     "_sampling_desc"}));
  EXPECT_EQ(
      attributes<ValidationInformation>(),
      (std::vector<std::string>{"_internal_args", "_images_dir", "_plots", "_num_validation_datasets"}));
}

TEST(ReportModule, TemplatesCallTheDataGettersWithTheirDefaults) {
  struct Want {
    const char* name;
    std::vector<std::string_view> args;
    std::size_t required;
  };
  // `top_n` is listed as an argument but zero are required, so a template may call either getter
  // with empty parentheses.
  const Want want[] = {{"get_data_comparison", {}, 0},
                       {"get_unseen_validation_categoricals", {"top_n"}, 0},
                       {"get_unseen_test_categoricals", {"top_n"}, 0}};
  // Stops the test on a mismatch, because the loop indexes the method table by the length of
  // `want`.
  ASSERT_EQ(DataInformation::kMethods.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const auto& m = DataInformation::kMethods[i];
    EXPECT_EQ(m.name, want[i].name);
    EXPECT_EQ(std::vector<std::string_view>(m.args.begin(), m.args.end()), want[i].args) << want[i].name;
    // `required` may be larger than the number of arguments, so it is capped first. With no
    // arguments any value counts as 0; with one argument a value of 5 would count as 1 and fail
    // against the expected 0.
    EXPECT_EQ(std::min(m.required, m.args.size()), want[i].required) << want[i].name;
  }
  // The setters of this section are callable from C++ but are not offered to templates, which read
  // its attributes instead.
  EXPECT_TRUE(ValidationInformation::kMethods.empty());
}

TEST(ReportModule, PartialDependenceNeedsTheInstalledExplainer) {
  // This program links no interpretation library, so none is installed.
  try {
    // Both frames and the lists are empty and the predictor is null, so the explainer check has to
    // come before any of them is used. A failure raised earlier with another type or text fails
    // the test.
    compute_pd_and_ice(framekit::Frame(), *build_record("DatasetColumn", Value::dict()), nullptr, Value(),
                       framekit::Frame(), {}, {});
    // Reached when nothing was thrown; without it a silent return would count as a pass.
    ADD_FAILURE();
  } catch (const RuntimeError& e) {
    // The text is compared exactly, so rewording the message means changing it here too. An
    // exception of an unrelated type is not caught and gtest reports it as a failure.
    EXPECT_STREQ(e.what(), "No partial-dependence explainer is installed");
  }
}

}  // namespace
}  // namespace vennelcore::report

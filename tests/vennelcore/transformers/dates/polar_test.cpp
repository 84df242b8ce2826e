/*
 * Checks the mapping between cyclic values and points on the unit circle, and its use for calendar
 * parts. PolarEmbedding turns a value into a cosine and sine pair and back, one full turn per
 * circumference, while the Polar classes hold an angle and convert to and from x and y. The cyclic
 * part functions take a number such as the hour from a timestamp and place it on the circle of its
 * period. Several expected values are exact doubles with their rounding residue, so a reordered
 * formula can fail here though it is mathematically equal.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/dates/cyclic_parts.h"
#include "vennelcore/transformers/dates/polar.h"
#include "vennelcore/utils/date_parse.h"

namespace vennelcore::transformers {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
using Pair = std::pair<double, double>;

// The radius is the circumference over two pi, 24 / 6.28319 = 3.81972, and the angle is the
// floored remainder over that radius. For -1 the remainder is 23, which puts the point 15 degrees
// below the x axis.
TEST(PolarEmbedding, EmbedsValuesOnTheUnitCircleWithAFlooredRemainder) {
  const PolarEmbedding e(24);
  EXPECT_EQ(e.radius(), 3.819718634205488);
  EXPECT_TRUE(e.train());
  const struct {
    double t;
    Pair xy;
  } cases[] = {
      {0, {1.0, 0.0}},
      {24, {1.0, 0.0}},
      {6, {6.123233995736766e-17, 1.0}},
      {12, {-1.0, 1.2246467991473532e-16}},
      {18, {-1.8369701987210297e-16, -1.0}},
      {-1, {0.9659258262890683, -0.2588190451025207}},
      {-1e-17, {1.0, -2.4492935982947064e-16}},  // the remainder is 24, not 0
  };
  for (const auto& c : cases) EXPECT_EQ(e.embed(c.t), c.xy) << c.t;
  EXPECT_EQ(e.embed(25), e.embed(1));
  for (double t : {kNan, kInf, -kInf}) {
    const Pair p = e.embed(t);
    EXPECT_TRUE(std::isnan(p.first) && std::isnan(p.second)) << t;
  }
}

// The point's angle is brought into the cycle: (0, -1) lies a quarter turn back, at -6, and
// becomes 18. The upper end 24 can appear through rounding, and the origin, which has no
// direction, gives 0.
TEST(PolarEmbedding, ReversesPointsIntoTheCycle) {
  const PolarEmbedding e(24);
  const struct {
    double x, y, t;
  } cases[] = {
      {1, 0, 0.0},      {0, 1, 6.0}, {-1, 0, 12.0},     {0, -1, 18.0},
      {-1, -0.0, 12.0}, {0, 0, 0.0}, {1, -1e-17, 24.0},
  };
  for (const auto& c : cases) EXPECT_EQ(e.reverse(c.x, c.y), c.t) << c.x << "," << c.y;
  EXPECT_TRUE(std::isnan(e.reverse(kNan, 1)));
  // A round trip is not exact, so callers that need whole values have to round.
  const PolarEmbedding week(7);
  const Pair p = week.embed(4);
  EXPECT_EQ(week.reverse(p.first, p.second), 3.999999999999999);
}

TEST(PolarEmbedding, ZeroCircumferenceFailsOnUseAndTheBaseAnswersNotImplemented) {
  const PolarEmbedding zero(0);
  EXPECT_EQ(zero.radius(), 0.0);
  EXPECT_THROW(zero.embed(1), ZeroDivisionError);
  EXPECT_THROW(zero.reverse(1, 0), ZeroDivisionError);

  // The base class answers with a text value and does not throw, whatever the argument.
  const Embedding base;
  for (const core::Value& v : {core::Value(1), core::Value("x"), core::Value::none()}) {
    EXPECT_EQ(base.train(v), core::Value("not implemented"));
    EXPECT_EQ(base.embed(v), core::Value("not implemented"));
    EXPECT_EQ(base.reverse(v), core::Value("not implemented"));
  }
}

TEST(Polar, TextFormsAndCartesianConversions) {
  EXPECT_EQ(Polar().str(), "p0.0r1.0");
  EXPECT_EQ(Polar(3, 2).str(), "p3.0r2.0");
  EXPECT_EQ(Polar(0.5, 2).str(), "p0.5r2.0");

  Polar p;
  Polar& same = p.from_xy(3, 4);
  EXPECT_EQ(&same, &p);
  EXPECT_EQ(p.r(), 5.0);
  EXPECT_EQ(p.get_phi(), 0.9272952180016122);
  EXPECT_EQ(p.xy(), Pair(3.0000000000000004, 3.9999999999999996));

  // Polar1 keeps radius 1, so (3, 4) loses its length 5 and comes back as the direction (0.6,
  // 0.8).
  Polar1 u;
  u.from_xy(3, 4);
  EXPECT_EQ(u.get_phi(), 0.9272952180016122);
  EXPECT_EQ(u.r(), 1.0);
  EXPECT_EQ(u.xy(), Pair(0.6000000000000001, 0.7999999999999999));

  // An infinite angle has no point; a NaN angle gives the NaN point.
  for (double phi : {kInf, -kInf}) {
    EXPECT_THROW(Polar(phi).xy(), ValueError) << phi;
    EXPECT_THROW(Polar1(phi).xy(), ValueError) << phi;
  }
  EXPECT_TRUE(std::isnan(Polar1(kNan).xy().first));
}

std::optional<std::int64_t> at(const char* text) {
  return utils::parse_datetime_strict(text, "%Y-%m-%d %H:%M").ns;
}

// Rounded to six decimals, as the reference values are given.
Pair six(Pair p) {
  // Hides residue such as the 6e-17 that a cosine leaves at a quarter turn, so that it compares
  // equal to 0.0.
  return {std::round(p.first * 1e6) / 1e6, std::round(p.second * 1e6) / 1e6};
}

TEST(CyclicParts, PlaceEachCalendarPartOnItsCycle) {
  EXPECT_EQ(kDayInMonth, 30.4375);
  EXPECT_EQ(kWeekInYear, 365.25 / 7);
  std::vector<std::string_view> names;
  for (const CyclicPartFunction& f : cyclic_part_functions()) names.push_back(f.part_name());
  EXPECT_EQ(names, (std::vector<std::string_view>{"hour_in_day", "minute_in_hour", "day_in_month",
                                                  "day_in_year", "quarter_in_year", "month_in_year",
                                                  "week_in_year", "weekday_in_week"}));

  // 2018-01-01 was a Monday.
  const std::vector<std::optional<std::int64_t>> x = {at("2018-01-01 00:00"), std::nullopt,
                                                      at("2018-12-31 23:15")};
  // Day 31 leaves 31 - 30.4375 = 0.5625 of a day, an angle of 0.116. Day 365 falls a quarter day
  // short of its 365.25 cycle, hence the small negative sine.
  const struct {
    CyclicPoints (*f)(std::span<const std::optional<std::int64_t>>);
    Pair first, last;
  } cases[] = {
      {get_hour_in_day, {1.0, 0.0}, {0.965926, -0.258819}},
      {get_minute_in_hour, {1.0, 0.0}, {0.0, 1.0}},
      {get_weekday_in_week, {1.0, 0.0}, {1.0, 0.0}},  // a Monday both
      {get_quarter_in_year, {0.0, 1.0}, {1.0, 0.0}},  // quarter 4 wraps to 0
      {get_month_in_year, {0.866025, 0.5}, {1.0, 0.0}},
      {get_day_in_month, {0.978769, 0.204966}, {0.993266, 0.115856}},  // day 31 wraps past day 1
      {get_week_in_year, {0.992759, 0.120126}, {0.992759, 0.120126}},  // 31 December in ISO week 1
      {get_day_in_year, {0.999852, 0.017202}, {0.999991, -0.004301}},
  };
  for (const auto& c : cases) {
    const CyclicPoints p = c.f(x);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(six(p[0]), c.first);
    // A missing time keeps its place as a NaN pair, so results stay aligned with the input.
    EXPECT_TRUE(std::isnan(p[1].first) && std::isnan(p[1].second));
    EXPECT_EQ(six(p[2]), c.last);
  }
  EXPECT_EQ(six(get_weekday_in_week(std::vector<std::optional<std::int64_t>>{at("2018-01-07 00:00")})[0]),
            Pair(0.62349, -0.781831));  // Sunday
  EXPECT_TRUE(get_hour_in_day({}).empty());
}

}  // namespace
}  // namespace vennelcore::transformers

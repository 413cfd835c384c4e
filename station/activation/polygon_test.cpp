#include "station/activation/polygon.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* polygon;
  double longitude;
  double latitude;
  uint32_t inside;
};

class PointInPolygonTest : public ::testing::TestWithParam<Case> {};

TEST_P(PointInPolygonTest, FollowsTheEvenOddRule) {
  const Case& c = GetParam();
  EXPECT_EQ(PointInPolygon(c.polygon, c.longitude, c.latitude), c.inside)
      << c.polygon << " @ " << c.longitude << "," << c.latitude;
}

constexpr char kSquare[] = "41.05,-96.90 41.04,-96.47 40.53,-96.47 40.53,-96.90";
constexpr char kBox[] = "0,0 0,10 10,10 10,0";

INSTANTIATE_TEST_SUITE_P(
    Cases, PointInPolygonTest,
    ::testing::Values(Case{kSquare, -96.7026, 40.8136, 1}, Case{kSquare, -96.0, 40.8, 0},
                      Case{kBox, 5, 0, 0},    // middle of the southern side
                      Case{kBox, 0, 5, 0},    // western side
                      Case{kBox, 5, 10, 1},   // northern side
                      Case{kBox, 10, 5, 1},   // eastern side
                      Case{kBox, 5, 5, 1}, Case{"", 0, 0, 0}, Case{"5,5", 5, 5, 0},
                      Case{"  0,0   0,10 10,10   10,0  ", 5, 5, 1},  // runs of blanks are one separator
                      Case{"0e0,0 0,1e1 1e1,10 10,0", 5, 5, 1},       // C-style numbers with exponents
                      // Across the date line: 179 to -179 is the short edge on either side.
                      Case{"0,179 0,-179 10,-179 10,179", 179.5, 5, 1},
                      Case{"0,179 0,-179 10,-179 10,179", -179.5, 5, 1},
                      Case{"0,179 0,-179 10,-179 10,179", 0, 5, 0},
                      Case{"0,179 0,-179 10,-179 10,179", 178.5, 5, 0},
                      // Edges of exactly 180 degrees (and less than 181) are not taken as
                      // crossing the date line, whichever way the polygon runs.
                      Case{"0,90 0,-90 10,-90 10,90", 0, 5, 1},
                      Case{"0,-90 0,90 10,90 10,-90", 0, 5, 1},
                      Case{"0,-90.5 0,90 10,90 10,-90.5", 0, 5, 1},
                      Case{"0,-90.5 0,90 10,90 10,-90.5", 179.5, 5, 0},
                      // Outside input that is no coordinate never hangs or counts.
                      Case{"0,1e308 0,-1e308 10,nan 10,inf", 5, 5, 0}));

TEST(PointInPolygon, TheCallersTextIsNotChangedAndNullIsOutside) {
  char text[] = "0,0 0,10 10,10 10,0";
  EXPECT_EQ(PointInPolygon(text, 5, 5), 1u);
  EXPECT_STREQ(text, "0,0 0,10 10,10 10,0");
  EXPECT_EQ(PointInPolygon(nullptr, 5, 5), 0u);
}

}  // namespace

/*
 * Checks the stroke font's glyph table as plain data, without a GL window. Primitives unpacks a
 * glyph's integer record, and the test compares the result with the expected types and
 * coordinates.
 */
#include "ostrel/stroke_font.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Primitive {
  int type;
  std::vector<int> xy;
};

std::vector<Primitive> Primitives(const int* record) {
  std::vector<Primitive> ps;
  // After the character code, each primitive is a type, a point count n and 2n coordinates, so
  // four points take 10 integers. Only a −1 in the place of a type ends the record.
  for (const int* p = record + 1; *p != -1;) {
    Primitive q{p[0], {}};
    const int n = p[1];
    q.xy.assign(p + 2, p + 2 + 2 * n);
    ps.push_back(q);
    p += 2 + 2 * n;
  }
  return ps;
}

}  // namespace

TEST(StrokeFont, GlyphTableHoldsTheBlankTheFullStopAndTheCapitalA) {
  for (int c = 0; c < 256; ++c) {
    if (c == 32 || c == 46 || c == 65) {
      ASSERT_NE(ZuUglyFontSet[c], nullptr) << c;
      EXPECT_EQ(ZuUglyFontSet[c][0], c);
    } else {
      EXPECT_EQ(ZuUglyFontSet[c], nullptr) << c;
    }
  }
  EXPECT_TRUE(Primitives(ZuUglyFontSet[32]).empty());
  const std::vector<Primitive> stop = Primitives(ZuUglyFontSet[46]);
  ASSERT_EQ(stop.size(), 1u);
  EXPECT_EQ(stop[0].type, 0);
  EXPECT_EQ(stop[0].xy, (std::vector<int>{37, 16, 62, 16, 62, 0, 37, 0}));
  const std::vector<Primitive> a = Primitives(ZuUglyFontSet[65]);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].type, 1);
  EXPECT_EQ(a[0].xy, (std::vector<int>{0, 0, 50, 100, 100, 0}));
  EXPECT_EQ(a[1].type, 1);
  EXPECT_EQ(a[1].xy, (std::vector<int>{25, 50, 75, 50}));
}

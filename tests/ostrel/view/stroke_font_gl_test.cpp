#include <gtest/gtest.h>

#include <string>

#include "ostrel/stroke_font.h"
#include "view/gl_window.h"

namespace {

class StrokeFontGl : public gl_test::GlWindowTest {
protected:
  // The picture of the string drawn in black on white with the given projection box.
  static std::vector<unsigned char> Draw(const std::string& s, int centre, int lists, double x0, double x1, double y0,
                                         double y1) {
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(x0, x1, y0, y1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glColor3d(0, 0, 0);
    ZuDrawUglyFont(s.c_str(), centre, lists);
    return ReadBack();
  }
};

}  // namespace

TEST_F(StrokeFontGl, CapitalAFillsItsCellAndListsDrawTheSame) {
  const std::vector<unsigned char> direct = Draw("A", 0, 0, 0, 1, 0, 1);
  // Legs from (0, 0) over the apex (0.4375, 1) to (0.875, 0), cross bar at height 0.5.
  const auto box = Box(direct, IsBlack);
  EXPECT_LE(box[0], 1);
  EXPECT_NEAR(box[1], 0.875 * kSize, 1.5);
  EXPECT_LE(box[2], 1);
  EXPECT_GE(box[3], kSize - 2);
  int bar = 0;
  for (int x = 16; x < 40; ++x) bar += IsBlack(At(direct, x, kSize / 2)) || IsBlack(At(direct, x, kSize / 2 - 1));
  EXPECT_EQ(bar, 24);
  EXPECT_FALSE(IsBlack(At(direct, 28, 16)));  // inside the A, below the bar

  const std::vector<unsigned char> listed = Draw("A", 0, 1, 0, 1, 0, 1);
  EXPECT_TRUE(glIsList(kZuUglyFontListBase));
  EXPECT_TRUE(glIsList(kZuUglyFontListBase + 255));
  EXPECT_EQ(listed, direct);
  EXPECT_EQ(Draw("A", 0, 1, 0, 1, 0, 1), direct);  // lists compiled once, drawn again
}

TEST_F(StrokeFontGl, FullStopIsAFilledSquareOnTheBaseline) {
  const std::vector<unsigned char> px = Draw(".", 0, 0, 0, 1, 0, 1);
  // Grid (37..62, 0..16) is x 0.324..0.543 and y 0..0.16 of the cell.
  const auto box = Box(px, IsBlack);
  EXPECT_NEAR(box[0], 0.32375 * kSize, 1.5);
  EXPECT_NEAR(box[1], 0.5425 * kSize, 1.5);
  EXPECT_EQ(box[2], 0);
  EXPECT_NEAR(box[3], 0.16 * kSize, 1.5);
  EXPECT_NEAR(Count(px, gl_test::Rgb{0, 0, 0}), 0.21875 * 0.16 * kSize * kSize, 20);
}

TEST_F(StrokeFontGl, CentredStringSpansHalfItsLengthEitherSide) {
  // Two cells from x = −1 to 1 and y = −0.5 to 0.5: the second A ends at 0.875.
  const std::vector<unsigned char> px = Draw("AA", 1, 1, -1, 1, -1, 1);
  const auto box = Box(px, IsBlack);
  EXPECT_LE(box[0], 1);
  EXPECT_NEAR(box[1], (1 + 0.875) / 2 * kSize, 1.5);
  EXPECT_NEAR(box[2], kSize / 4, 1);
  EXPECT_NEAR(box[3], 3 * kSize / 4, 1.5);
  EXPECT_TRUE(IsBlack(At(px, kSize / 2, kSize / 4)));  // second A's left foot at x = 0
}

TEST_F(StrokeFontGl, CharactersWithoutGlyphsAdvanceWithoutDrawing) {
  for (int lists : {0, 1}) {
    SCOPED_TRACE(lists);
    const std::vector<unsigned char> blank_a = Draw(" A", 0, lists, 0, 2, 0, 1);
    EXPECT_NE(blank_a, Draw("A", 0, lists, 0, 2, 0, 1));
    for (const char* s : {"\x01" "A", "\x7f" "A", "\x80" "A", "\xff" "A", "1A", "aA"}) {
      EXPECT_EQ(Draw(s, 0, lists, 0, 2, 0, 1), blank_a) << static_cast<int>(static_cast<unsigned char>(s[0]));
    }
  }
}

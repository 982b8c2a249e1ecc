// Key handling and window sizes, without a window.
#include "app/keyboard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app/display.h"

TEST(KeyboardDeathTest, QuitKeysEndTheProgramWithStatusZero) {
  EXPECT_EXIT(myGlutKeyboard('q', 0, 0), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(myGlutKeyboard('Q', 10, 20), testing::ExitedWithCode(0), "");
}

TEST(Keyboard, OtherKeysDoNothingYet) {
  for (const unsigned char key : {'a', ' ', 'w', '\033'}) myGlutKeyboard(key, 0, 0);
}

// A window squeezed to no height keeps a finite aspect.
TEST(WindowAspect, HeightBelowOneCountsAsOne) {
  const struct {
    int w, h;
    double aspect;
  } cases[] = {{600, 600, 1}, {300, 600, 0.5}, {400, 600, 400.0 / 600}, {600, 0, 600}, {600, -3, 600}, {0, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(WindowAspect(c.w, c.h), c.aspect) << c.w << " x " << c.h;
    EXPECT_TRUE(std::isfinite(WindowAspect(c.w, c.h)));
  }
}

// The frame-rate text never runs past its buffer, however large the rate.
TEST(FrameRate, TextIsCutToItsBuffer) {
  char buf[16];
  std::memset(buf, 'x', sizeof(buf));
  FormatFrameRate(buf, 10, 120, 1000);
  EXPECT_STREQ(buf, "FPS:120.0");
  EXPECT_EQ(buf[10], 'x');
  FormatFrameRate(buf, 10, 2147483647, 1);
  EXPECT_STREQ(buf, "FPS:21474");
  EXPECT_EQ(buf[10], 'x');
  FormatFrameRate(buf, sizeof(buf), 30, 500);
  EXPECT_STREQ(buf, "FPS:60.00");
}

// A GLUT window for the tests that draw: one per test program, on the X display of the run
// (a virtual one under xvfb-run); pictures are read back from the back buffer before any swap.
#ifndef TESTS_OSTREL_VIEW_GL_WINDOW_H
#define TESTS_OSTREL_VIEW_GL_WINDOW_H

#include <GL/freeglut.h>
#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ostream>
#include <vector>

namespace gl_test {

struct Rgb {
  int r, g, b;
};

inline bool operator==(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

class GlWindowTest : public testing::Test {
protected:
  static constexpr int kSize = 64;  // window width and height, pixels

  static void SetUpTestSuite() { Window(); }

  void SetUp() override {
    if (Window() == 0) GTEST_SKIP() << "no X display: run the drawing tests under xvfb-run -a";
    glutSetWindow(Window());
    glViewport(0, 0, kSize, kSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glShadeModel(GL_SMOOTH);
    glLineWidth(1);
    glColor3d(1, 1, 1);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glReadBuffer(GL_BACK);
  }

  void TearDown() override {
    if (Window() != 0) {
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
  }

  // The back buffer as RGB bytes, bottom row first.
  static std::vector<unsigned char> ReadBack() {
    std::vector<unsigned char> px(3 * kSize * kSize);
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kSize, kSize, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return px;
  }
  // Pixel (x, y) of a read-back picture, y upwards.
  static Rgb At(const std::vector<unsigned char>& px, int x, int y) {
    const unsigned char* p = &px[3 * (y * kSize + x)];
    return Rgb{p[0], p[1], p[2]};
  }
  // Number of pixels of the colour.
  static int Count(const std::vector<unsigned char>& px, const Rgb& c) {
    int n = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) n += (At(px, x, y) == c) ? 1 : 0;
    }
    return n;
  }

  // Smallest box holding the pixels that match, x0 x1 y0 y1; all −1 when none does.
  template <class Pred>
  static std::array<int, 4> Box(const std::vector<unsigned char>& px, Pred match) {
    std::array<int, 4> b = {-1, -1, -1, -1};
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        if (!match(At(px, x, y))) continue;
        if (b[0] < 0) b = {x, x, y, y};
        b = {std::min(b[0], x), std::max(b[1], x), std::min(b[2], y), std::max(b[3], y)};
      }
    }
    return b;
  }
  static bool IsBlack(const Rgb& c) { return c.r == 0 && c.g == 0 && c.b == 0; }

private:
  class CloseWindow : public testing::Environment {
  public:
    explicit CloseWindow(int win) : win_(win) {}
    void TearDown() override {
      glutDestroyWindow(win_);
      glutMainLoopEvent();
#if defined(__SANITIZE_ADDRESS__)
      // Leaks are looked for now, while the GL driver is still loaded and its allocations can be
      // told apart by library name (tests/lsan_gl.supp); closing the display unloads it.
      __lsan_do_leak_check();
#endif
      glutExit();
    }

  private:
    int win_;
  };

  // The window's id, created on first use; 0 without a display.
  static int Window() {
    static const int id = [] {
      if (std::getenv("DISPLAY") == nullptr) return 0;
      int argc = 1;
      char name[] = "ostrel_gl_tests";
      char* argv[] = {name, nullptr};
      glutInit(&argc, argv);
      glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
      glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
      glutInitWindowSize(kSize, kSize);
      const int win = glutCreateWindow("view library tests");
      glutDisplayFunc([] {});
      for (int i = 0; i < 10; ++i) glutMainLoopEvent();
      // Closed after the last test, so that the GL driver frees its context before the process ends.
      testing::AddGlobalTestEnvironment(new CloseWindow(win));
      return win;
    }();
    return id;
  }
};

}  // namespace gl_test

#endif

/*
 * Draws the rectangle, the image texture and the axes into a 64 by 64 window and checks the pixels
 * read back, along with the OpenGL state left behind. The fixture resets the context and provides
 * a scratch folder for image files; a drawing test then sets a projection, draws, and counts or
 * locates colours. The context is shared by the tests of the program, so they switch lighting,
 * texturing and depth testing off again when done. Texture checks read whichever texture is bound,
 * and so depend on the last SetImage or ReadPPM call.
 */
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include "ostrel/drawer.h"
#include "view/gl_window.h"

using Com::View::CCamera_2DH;
using Com::View::CDrawerCoord;
using Com::View::CDrawerImageTexture;
using Com::View::CDrawerRect;
using gl_test::Rgb;

namespace {

class DrawerGl : public gl_test::GlWindowTest {
protected:
  // Without a display the base SetUp marks the test as skipped but returns here, so the folder is
  // still created; TearDown runs then too and removes it. The process id keeps test programs
  // running side by side apart.
  void SetUp() override {
    GlWindowTest::SetUp();
    scratch_ = testing::TempDir() + "drawer_gl_" + std::to_string(getpid());
    std::filesystem::create_directories(scratch_);
  }
  void TearDown() override {
    std::filesystem::remove_all(scratch_);
    GlWindowTest::TearDown();
  }
  std::string WriteFile(const std::string& name, const std::string& text) const {
    const std::string path = scratch_ + "/" + name;
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before the path is handed out.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static void Ortho(double x0, double x1, double y0, double y1) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(x0, x1, y0, y1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }
  // Level 0 of the bound texture as RGB bytes, bottom row first.
  static std::vector<unsigned char> TextureBytes() {
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    std::vector<unsigned char> px(3 * static_cast<std::size_t>(w) * h);
    // Rows of 3 * w bytes need not be multiples of 4, so packing is set to single bytes for the
    // read, and OpenGL's default of 4 is put back after. A texture with a side of 0 has no bytes
    // to fetch.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (!px.empty()) glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return px;
  }
  static void ExpectMatrix(GLenum which, const std::array<double, 16>& expected) {
    std::array<double, 16> m;
    glGetDoublev(which, m.data());
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-7) << i;
  }

private:
  std::string scratch_;
};

std::array<double, 16> Current(GLenum which) {
  std::array<double, 16> m;
  glGetDoublev(which, m.data());
  return m;
}

}  // namespace

TEST_F(DrawerGl, ScreenRectangleIsDashedOverTheScreenAndRestoresTheTransforms) {
  Ortho(0, 10, 0, 10);
  // Under these transforms a square from -0.5 to 0.5 would land around (3, 4) in a 10 by 10 view;
  // a screen rectangle must ignore them and sit in the middle of the window.
  glTranslated(3, 4, 0);
  const std::array<double, 16> proj = Current(GL_PROJECTION_MATRIX), model = Current(GL_MODELVIEW_MATRIX);
  for (bool lighting : {false, true}) {
    SCOPED_TRACE(lighting);
    glClear(GL_COLOR_BUFFER_BIT);
    if (lighting) glEnable(GL_LIGHTING);
    CDrawerRect r(-0.5, -0.5, 0);
    r.SetPosition(0.5, 0.5);
    r.Draw();
    const std::vector<unsigned char> px = ReadBack();
    // The four sides in normalised device coordinates, whatever the transforms; every second
    // pair of pixels of the 0x3333 stipple is left out.
    const auto box = Box(px, IsBlack);
    EXPECT_NEAR(box[0], kSize / 4, 1);
    EXPECT_NEAR(box[1], 3 * kSize / 4, 1);
    EXPECT_NEAR(box[2], kSize / 4, 1);
    EXPECT_NEAR(box[3], 3 * kSize / 4, 1);
    // Four sides of 32 pixels make 128, and the stipple keeps half of them: 64.
    EXPECT_NEAR(Count(px, Rgb{0, 0, 0}), 4 * kSize / 2 / 2, 6);
    EXPECT_EQ(Count(px, Rgb{0, 0, 0}) + Count(px, Rgb{255, 255, 255}), kSize * kSize);
    EXPECT_EQ(glIsEnabled(GL_LIGHTING), lighting ? GL_TRUE : GL_FALSE);
    EXPECT_FALSE(glIsEnabled(GL_LINE_STIPPLE));
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    ExpectMatrix(GL_PROJECTION_MATRIX, proj);
    ExpectMatrix(GL_MODELVIEW_MATRIX, model);
    glDisable(GL_LIGHTING);
  }
}

TEST_F(DrawerGl, SceneRectangleIsSolidInTheCurrentTransformsAndOtherModesDrawNothing) {
  Ortho(-1, 1, -1, 1);
  glTranslated(0.25, 0, 0);
  CDrawerRect r(-0.5, -0.5, 1);
  r.SetPosition(0.5, 0.5);
  r.Draw();
  std::vector<unsigned char> px = ReadBack();
  const auto box = Box(px, IsBlack);
  // The translation shifts the square to x from -0.25 to 0.75, which is pixels 24 to 56.
  EXPECT_NEAR(box[0], kSize / 4 + kSize / 8, 1);
  EXPECT_NEAR(box[1], 3 * kSize / 4 + kSize / 8, 1);
  EXPECT_NEAR(Count(px, Rgb{0, 0, 0}), 4 * kSize / 2, 6);

  glClear(GL_COLOR_BUFFER_BIT);
  CDrawerRect other(-0.5, -0.5, 2);
  other.SetPosition(0.5, 0.5);
  other.Draw();
  px = ReadBack();
  EXPECT_EQ(Count(px, Rgb{255, 255, 255}), kSize * kSize);
}

TEST_F(DrawerGl, ImageTextureSidesArePowersOfTwoNotAboveTheImage) {
  struct Case {
    unsigned w, h, w_tex, h_tex;
    double quad_x1;
  };
  // In these cases 3 is cut to 2, 5 to 4 and 8191 to 4096, while 1 and 8192 give 0. The quad keeps
  // the proportions of the image, not of the texture: 3 / 2 = 1.5.
  const Case cases[] = {
      {3, 2, 2, 2, 1.5}, {64, 64, 64, 64, 1}, {1, 5, 0, 4, 0.2}, {8191, 2, 4096, 2, 4095.5}, {8192, 2, 0, 2, 4096},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.w << " x " << k.h);
    CDrawerImageTexture t;
    t.SetImage(k.w, k.h, std::vector<char>(3 * k.w * k.h, 100));
    EXPECT_NE(t.id_tex, 0u);
    EXPECT_TRUE(glIsTexture(t.id_tex));
    EXPECT_EQ(t.w_tex, k.w_tex);
    EXPECT_EQ(t.h_tex, k.h_tex);
    EXPECT_EQ(t.quad_x0, 0);
    EXPECT_DOUBLE_EQ(t.quad_x1, k.quad_x1);
    GLint w = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    EXPECT_EQ(w, static_cast<GLint>(k.w_tex));
    // DeleteTexture sets id_tex to 0, so the id is kept to ask OpenGL whether the texture itself
    // is gone.
    const unsigned id = t.id_tex;
    t.DeleteTexture();
    EXPECT_EQ(t.id_tex, 0u);
    EXPECT_FALSE(glIsTexture(id));
  }
  glDisable(GL_TEXTURE_2D);
}

// Rows of an RGB image of width 2 are 6 bytes, not a multiple of 4: the upload must read them
// byte-aligned, or the second row starts two bytes late.
TEST_F(DrawerGl, ImageTextureUploadsOddRowsExactlyAndDrawsThemOnItsQuad) {
  // 255 does not fit a signed char, and braces reject a narrowing conversion; hence the casts.
  const std::vector<char> pixels = {
      static_cast<char>(255), 0, 0, 0, static_cast<char>(255), 0,  // bottom row: red, green
      0, 0, static_cast<char>(255), static_cast<char>(255), static_cast<char>(255), 0,  // top row: blue, yellow
  };
  CDrawerImageTexture t;
  t.SetImage(2, 2, pixels);
  const std::vector<unsigned char> tex = TextureBytes();
  EXPECT_EQ(std::vector<char>(tex.begin(), tex.end()), pixels);

  glEnable(GL_LIGHTING);
  Ortho(0, 1, 0, 1);
  t.Draw();
  const std::vector<unsigned char> px = ReadBack();
  const struct {
    int x, y;
    Rgb c;
  } probes[] = {{16, 16, {255, 0, 0}}, {47, 16, {0, 255, 0}}, {16, 47, {0, 0, 255}}, {47, 47, {255, 255, 0}}};
  // At the texel centres, where the linear filter leaves the texel's own colour (1.6 % from each neighbour).
  for (const auto& p : probes) {
    const Rgb got = At(px, p.x, p.y);
    // Half a pixel off centre on a 32-pixel texel mixes in about 4 of 255 from each of two
    // neighbours, 8 together, which the margin of 10 absorbs.
    EXPECT_NEAR(got.r, p.c.r, 10) << p.x << " " << p.y;
    EXPECT_NEAR(got.g, p.c.g, 10) << p.x << " " << p.y;
    EXPECT_NEAR(got.b, p.c.b, 10) << p.x << " " << p.y;
  }
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  GLint shade = 0;
  glGetIntegerv(GL_SHADE_MODEL, &shade);
  // SetUp chose smooth shading, so flat shading is left over from the texture's calls, as is the
  // enabled texturing, and both reach whatever is drawn next; lighting is put back.
  EXPECT_EQ(shade, GL_FLAT);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  t.DeleteTexture();
}

TEST_F(DrawerGl, ImageTextureReadsOneRowPerLineTopRowFirst) {
  // Top row red, bottom row blue; 3 wide, so the texture is 2 × 2 and the quad 1.5 wide.
  const std::string path = WriteFile("rows.ppm", "P3\n3 2\n255\n255 0 0 255 0 0 255 0 0 \n0 0 255 0 0 255 0 0 255 \n");
  CDrawerImageTexture t;
  ASSERT_TRUE(t.ReadPPM(path));
  EXPECT_EQ(t.w_tex, 2u);
  EXPECT_EQ(t.h_tex, 2u);
  EXPECT_EQ(t.quad_x0, 0);
  EXPECT_EQ(t.quad_x1, 1.5);
  const Com::CBoundingBox3D b = t.GetBoundingBox(nullptr);
  EXPECT_TRUE(b.is_active);
  EXPECT_EQ(b.x_max, 1.5);
  EXPECT_EQ(b.y_max, 1);
  EXPECT_EQ(b.z_min, -1);
  // The file lists the top row first and OpenGL stores the bottom row first, so blue comes before
  // red.
  EXPECT_EQ(TextureBytes(), (std::vector<unsigned char>{0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 0, 0}));

  // 64 × 64 is uploaded as it is.
  std::ostringstream big;
  big << "P3\n64 64\n255\n";
  std::vector<unsigned char> bottom_up(3 * 64 * 64);
  for (int r = 0; r < 64; ++r) {
    for (int k = 0; k < 3 * 64; ++k) {
      const int v = (r * 7 + k * 3) % 256;
      big << v << " ";
      // File row r lands in row 63 - r: row 1, sample 2 has the value 13 and goes to index 2 + 192
      // * 62 = 11906.
      bottom_up[static_cast<std::size_t>(k + 3 * 64 * (63 - r))] = static_cast<unsigned char>(v);
    }
    big << "\n";
  }
  // t still holds the first texture here, so this read also covers replacing one image by another
  // of a different size.
  ASSERT_TRUE(t.ReadPPM(WriteFile("big.ppm", big.str())));
  EXPECT_EQ(t.w_tex, 64u);
  EXPECT_EQ(t.h_tex, 64u);
  EXPECT_EQ(TextureBytes(), bottom_up);
  t.DeleteTexture();
  glDisable(GL_TEXTURE_2D);
}

TEST_F(DrawerGl, ImageTextureRefusesMalformedFilesAndKeepsItsTexture) {
  CDrawerImageTexture t;
  t.SetImage(2, 2, std::vector<char>(12, 7));
  // Kept for comparison after each refused read: a bad file may be detected as late as its last
  // row, and the earlier texture must still be in place then.
  const unsigned id = t.id_tex;
  const struct {
    std::string text, message;
  } cases[] = {
      {"P3\n2 1\n255\n1 2 3\n4 5 6\n", "line 4: an image row must hold 6 samples, not 3"},
      {"P3\n0 1\n255\n", "line 2: width and height must be 1 to 4096, not 0 and 1"},
      {"P3\n1 1\n255\n1 2 300 \n", "line 4: sample 300 is above the maximum value 255"},
      {"P3\n1 2\n255\n1 2 3 \n", "file ends after 3 of 6 samples"},
  };
  for (const auto& k : cases) {
    const std::string path = WriteFile("bad.ppm", k.text);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(t.ReadPPM(path));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Read PPM Fail: " + path + ": " + k.message + "\n");
    EXPECT_EQ(t.id_tex, id);
    EXPECT_EQ(t.w_tex, 2u);
  }
  // A folder, or a FIFO without a writer, is refused with the reason, not waited on.
  const std::string folder = WriteFile("x", "") + ".folder", fifo = WriteFile("x", "") + ".pipe";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  for (const std::string& path : {folder, fifo}) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(t.ReadPPM(path));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Read PPM Fail: " + path + ": not a regular file\n");
    EXPECT_EQ(t.id_tex, id);
  }
  testing::internal::CaptureStdout();
  EXPECT_FALSE(t.ReadPPM(WriteFile("x", "") + ".absent"));
  // An absent file is refused as well, but without a message.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(t.id_tex, id);
  EXPECT_TRUE(glIsTexture(id));
  t.DeleteTexture();
  glDisable(GL_TEXTURE_2D);
}

TEST_F(DrawerGl, AxesAreGreyLinesThroughTheOrigin) {
  CCamera_2DH cam;
  glEnable(GL_DEPTH_TEST);
  CDrawerCoord axes(cam, 10);
  axes.show_axes = false;
  Ortho(-1, 1, -1, 1);
  axes.Draw();
  EXPECT_EQ(Count(ReadBack(), Rgb{255, 255, 255}), kSize * kSize);

  axes.show_axes = true;
  glEnable(GL_LIGHTING);
  axes.Draw();
  const std::vector<unsigned char> px = ReadBack();
  // Half intensity is 127.5 of 255, so the values around it are accepted to allow for rounding.
  const auto grey = [](const Rgb& c) { return c.r >= 126 && c.r <= 129 && c.g == c.r && c.b == c.r; };
  // Both axes cross the whole window (length ±1.5); the labels' full stops sit beside them.
  const auto box = Box(px, grey);
  EXPECT_EQ(box[0], 0);
  EXPECT_EQ(box[1], kSize - 1);
  EXPECT_EQ(box[2], 0);
  EXPECT_EQ(box[3], kSize - 1);
  int on_axes = 0;
  // y = 0 falls on the border between pixel rows 31 and 32, so either may hold the line; a column
  // counts once even if both are grey.
  for (int i = 0; i < kSize; ++i) on_axes += grey(At(px, i, kSize / 2)) || grey(At(px, i, kSize / 2 - 1));
  EXPECT_EQ(on_axes, kSize);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
}

/*
 * Tests the plain PPM texture reader and the screen writer in a GL window. Reader tests put a file
 * into a scratch folder, load it with stdout captured, and compare the result, the printed text,
 * the output arguments and the GL binding. The writer tests go the other way: drawn pixels are
 * saved, parsed and loaded again as a texture. TextureBytes reads whatever texture is bound, so it
 * has to follow a successful ReadTexture, which leaves its texture bound.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/scratch_folder.h"
#include "ostrel/ppm_image.h"
#include "ostrel/ppm_texture.h"
#include "view/gl_window.h"

using gl_test::Rgb;

namespace {

class PPMTextureGl : public gl_test::GlWindowTest {
protected:
  void SetUp() override {
    GlWindowTest::SetUp();
    // The process id keeps test processes running at the same time from deleting each other's
    // files.
    dir_ = testing::TempDir() + "ppm_texture_gl_" + std::to_string(getpid());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    // A successful read leaves texturing enabled, so it is switched off before the base class
    // tears down.
    glDisable(GL_TEXTURE_2D);
    GlWindowTest::TearDown();
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string WriteFile(const std::string& name, const std::string& text) const {
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before its path is handed to a reader.
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
  }
  // Level 0 of the bound texture as RGB bytes, bottom row first, with its size.
  static std::vector<unsigned char> TextureBytes(GLint& w, GLint& h) {
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    std::vector<unsigned char> px(3 * static_cast<std::size_t>(w) * h);
    // With the default alignment of 4, a row of one RGB texel would take 4 bytes instead of 3, and
    // the 16 rows of the 1 × 16 texture would run past the 48 bytes allocated.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return px;
  }
  // ReadPPM_SetTexture with what it prints.
  static bool ReadTexture(const std::string& path, unsigned& tex, unsigned& tw, unsigned& th, std::string& out) {
    testing::internal::CaptureStdout();
    const bool is_ok = Com::View::ReadPPM_SetTexture(path, tex, tw, th);
    out = testing::internal::GetCapturedStdout();
    return is_ok;
  }
  static GLint BoundTexture() {
    GLint id = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &id);
    return id;
  }

private:
  std::string dir_;
};

// A w × h plain PPM whose sample i is (i·5 + 1) mod 256, k samples per line.
std::string Image(unsigned w, unsigned h, unsigned k) {
  std::ostringstream os;
  os << "P3\n" << w << " " << h << "\n255\n";
  // In a 4 × 4 image the samples run from 1 to 236 without a repeat, so any swapped row, pixel or
  // channel changes the comparison.
  for (unsigned i = 0; i < 3 * w * h; ++i) os << (i * 5 + 1) % 256 << ((i + 1) % k == 0 ? "\n" : " ");
  return os.str();
}

}  // namespace

TEST_F(PPMTextureGl, TextureSidesArePowersOfTwoNotBelowTheImage) {
  // Each side is rounded up on its own: 5 × 3 becomes 8 × 4 and 1 × 9 becomes 1 × 16, while exact
  // powers of two, 1 included, stay as they are.
  const struct {
    unsigned w, h, tw, th;
  } cases[] = {{3, 2, 4, 2}, {4, 4, 4, 4}, {64, 64, 64, 64}, {1, 1, 1, 1}, {5, 3, 8, 4}, {1, 9, 1, 16}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.w << " x " << k.h);
    unsigned tex = 0, tw = 0, th = 0;
    std::string out;
    ASSERT_TRUE(ReadTexture(WriteFile("in.ppm", Image(k.w, k.h, 3)), tex, tw, th, out)) << out;
    const std::string size = std::to_string(k.w) + " " + std::to_string(k.h);
    // Both printed lines give the size of the image, not the rounded size of the texture.
    EXPECT_EQ(out, "ReadPPM \ntex size : " + size + "\nwidth height : " + size + "\n");
    EXPECT_EQ(tw, k.tw);
    EXPECT_EQ(th, k.th);
    EXPECT_NE(tex, 0u);
    EXPECT_EQ(BoundTexture(), static_cast<GLint>(tex));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    GLint w = 0, h = 0;
    // Called only for the size GL holds for level 0, which must agree with the size reported
    // through tw and th.
    TextureBytes(w, h);
    EXPECT_EQ(w, static_cast<GLint>(k.tw));
    EXPECT_EQ(h, static_cast<GLint>(k.th));
    glDeleteTextures(1, &tex);
  }
}

TEST_F(PPMTextureGl, ImageRowsComeTopFirstAndLinesMayBreakAnywhere) {
  // 4 × 4 is uploaded as it is: the file's first row is the texture's top (last) row.
  std::vector<unsigned char> expected(48);
  for (unsigned i = 0; i < 48; ++i) {
    // Sample 13 is in file row 1 at offset 1, so it lands at 1 + 12 · (3 − 1) = 25, in the third
    // texture row from the bottom.
    expected[(i % 12) + 12 * (3 - i / 12)] = static_cast<unsigned char>((i * 5 + 1) % 256);
  }
  // 12 puts one image row on each line; the other counts break lines inside a pixel, and 5, 7 and
  // 11 also let a line run across the end of a row.
  for (unsigned k : {12u, 1u, 5u, 7u, 11u}) {
    SCOPED_TRACE(k);
    unsigned tex = 0, tw = 0, th = 0;
    std::string out;
    ASSERT_TRUE(ReadTexture(WriteFile("in.ppm", Image(4, 4, k)), tex, tw, th, out)) << out;
    GLint w = 0, h = 0;
    EXPECT_EQ(TextureBytes(w, h), expected);
    glDeleteTextures(1, &tex);
  }
}

TEST_F(PPMTextureGl, MissingOrMalformedFileWritesNothing) {
  GLuint before = 0;
  glGenTextures(1, &before);
  // A texture of the test's own is bound first, so a reader that bound another one or reset the
  // binding to 0 would be noticed.
  glBindTexture(GL_TEXTURE_2D, before);
  const struct {
    std::string name, text, output;
  } cases[] = {
      {"", "", "ReadPPM \nRead PPM Fail\n"},
      {"zero.ppm", "P3\n0 2\n255\n", "line 2: width and height must be 1 to 4096, not 0 and 2"},
      {"high.ppm", "P3\n1 1\n255\n0 256 0\n", "line 4: sample 256 is above the maximum value 255"},
      {"short.ppm", "P3\n2 1\n255\n0 0 0 0 0\n", "file ends after 5 of 6 samples"},
      {"long.ppm", "P3\n1 1\n255\n0 0 0 0\n", "line 4: more than the 3 samples"},
      {"text.ppm", "P3\n1 1\n255\nx 0 0\n", "line 4: sample expected, found 'x'"},
  };
  // An empty name stands for a file that does not exist; its output is the whole text, while the
  // other cases give only the reason that follows the path.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = k.name.empty() ? Path("absent.ppm") : WriteFile(k.name, k.text);
    // Distinct non-zero values show that a failed read leaves all three arguments untouched.
    unsigned tex = 11, tw = 12, th = 13;
    std::string out;
    EXPECT_FALSE(ReadTexture(path, tex, tw, th, out));
    EXPECT_EQ(out, k.name.empty() ? k.output : "ReadPPM \nRead PPM Fail: " + path + ": " + k.output + "\n");
    EXPECT_EQ(tex, 11u);
    EXPECT_EQ(tw, 12u);
    EXPECT_EQ(th, 13u);
    EXPECT_EQ(BoundTexture(), static_cast<GLint>(before));
  }
  glDeleteTextures(1, &before);
}

// A folder or a FIFO named as the image is refused with the reason, without waiting on the FIFO
// for a writer; no texture is made.
TEST_F(PPMTextureGl, FolderOrFifoIsRefused) {
  const std::string folder = Path("folder.ppm"), fifo = Path("pipe.ppm");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  for (const std::string& path : {folder, fifo}) {
    unsigned tex = 11, tw = 12, th = 13;
    std::string out;
    EXPECT_FALSE(ReadTexture(path, tex, tw, th, out));
    EXPECT_EQ(out, "ReadPPM \nRead PPM Fail: " + path + ": not a regular file\n");
    EXPECT_EQ(tex, 11u);
    EXPECT_EQ(tw, 12u);
    EXPECT_EQ(th, 13u);
    EXPECT_EQ(BoundTexture(), 0);
  }
}

TEST_F(PPMTextureGl, ScreenImageIsWrittenTopRowFirstAndReadsBackExactly) {
  // White, a red square at the top left, a green one at the bottom right, a grey ramp column.
  glBegin(GL_QUADS);
  glColor3ub(255, 0, 0);
  glVertex2d(-1, 0); glVertex2d(0, 0); glVertex2d(0, 1); glVertex2d(-1, 1);
  glColor3ub(0, 255, 0);
  glVertex2d(0, -1); glVertex2d(1, -1); glVertex2d(1, 0); glVertex2d(0, 0);
  glEnd();
  glBegin(GL_POINTS);
  for (int y = 0; y < kSize; ++y) {
    glColor3ub(static_cast<GLubyte>(4 * y), static_cast<GLubyte>(4 * y + 1), static_cast<GLubyte>(4 * y + 2));
    // This is the centre of pixel (40, y): x = 81 / 64 − 1 = 0.265625 maps to 40.5 in a window 64
    // pixels wide. The ramp ends at 4 · 63 + 2 = 254, so no channel wraps.
    glVertex2d((2 * 40 + 1) / 64.0 - 1, (2 * y + 1) / 64.0 - 1);
  }
  glEnd();
  const std::vector<unsigned char> screen = ReadBack();

  const std::string path = Path("screen.ppm");
  ASSERT_TRUE(WritePPM_ScreenImage(path));
  const std::string text = fixtures::ReadText(path);
  EXPECT_EQ(text.substr(0, 29), "P3\n64 64\n255\n255 0 0\n255 0 0\n");
  EXPECT_EQ(text.substr(text.size() - 17), "\n0 255 0\n0 255 0\n");

  Com::View::CPlainPPMImage image;
  const Com::View::CPPMReadResult r = Com::View::ReadPlainPPM(path, Com::View::PPMLayout::kAnyBreaks, image);
  ASSERT_TRUE(r.ok()) << r.reason;
  ASSERT_EQ(image.width, 64u);
  ASSERT_EQ(image.height, 64u);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // File rows run downwards and screen rows upwards: y = 63 reads from sample 0, y = 0 from
      // the last row.
      const unsigned char* s = &image.samples[3 * ((kSize - 1 - y) * kSize + x)];
      ASSERT_EQ((Rgb{s[0], s[1], s[2]}), At(screen, x, y)) << x << " " << y;
    }
  }
  // Confirms that the ramp was really drawn; the loop above would also pass on a screen without
  // it.
  EXPECT_EQ(At(screen, 40, 10), (Rgb{40, 41, 42}));

  // Through the texture reader: 64 × 64 needs no rescaling, so the texture is the screen.
  unsigned tex = 0, tw = 0, th = 0;
  std::string out;
  ASSERT_TRUE(ReadTexture(path, tex, tw, th, out)) << out;
  GLint w = 0, h = 0;
  EXPECT_EQ(TextureBytes(w, h), screen);
  glDeleteTextures(1, &tex);
}

TEST_F(PPMTextureGl, FailedScreenWriteIsReportedAndKeepsTheOldFile) {
  const std::string missing = Path("no_such_folder/screen.ppm");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(WritePPM_ScreenImage(missing));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "cannot write file " + missing + "\n");
  EXPECT_FALSE(std::filesystem::exists(missing));

  const std::string kept = WriteFile("kept.ppm", "old");
  // The path itself can be written, so the empty viewport is what makes this call fail, and the
  // old text must survive it.
  glViewport(0, 0, 0, 0);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(WritePPM_ScreenImage(kept));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "cannot write file " + kept + "\n");
  EXPECT_EQ(fixtures::ReadText(kept), "old");
}

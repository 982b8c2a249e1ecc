// The banner texture reader in a GL context: sizes as uploaded, texels as keyed, and files that
// break the format refused without writing anything.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/banner_texture.h"
#include "gui_fixture.h"
#include "ostrel/ppm_image.h"

namespace {

class BannerTextureTest : public fixtures::AppWindowTest {
protected:
  void SetUp() override {
    fixtures::AppWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Start({});
    glutSetWindow(iwin_des);
  }
  // Reads the named file of the folder into a texture; what it printed goes to out.
  bool Read(const std::string& name, unsigned& tex, unsigned& w, unsigned& h, std::string& out) {
    testing::internal::CaptureStdout();
    const bool ok = ReadPNMTexture(name, tex, w, h);
    out = testing::internal::GetCapturedStdout();
    return ok;
  }
  // Reads the named file, which must be refused with none of the outputs written and no texture
  // left bound; what it printed.
  std::string Refused(const std::string& name) {
    glBindTexture(GL_TEXTURE_2D, 0);
    unsigned tex = 77, w = 88, h = 99;
    std::string out;
    EXPECT_FALSE(Read(name, tex, w, h, out));
    EXPECT_EQ(tex, 77u);
    EXPECT_EQ(w, 88u);
    EXPECT_EQ(h, 99u);
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    return out;
  }
};

// 4 × 4: white, yellow, black and grey on the top row, then blue, red and others.
const char kFourByFour[] =
    "P3\n# four by four\n4 4\n255\n"
    "255 255 255 255 255 0 0 0 0 100 100 100\n"
    "10 10 200 200 50 50 10 20 30 0 0 0\n"
    "0 0 0 0 0 0 0 0 0 0 0 0\n"
    "255 255 255 255 255 255 255 255 255 255 255 255\n";

// The same samples broken into lines anywhere between two samples.
const char kFourByFourBroken[] =
    "P3\n4 4\n255\n"
    "255 255 255 255\n255 0\n0 0 0 100 100 100 10 10 200 200 50 50 10 20\n30 \n0 0 0 0 0 0 0 0\n"
    "0 0 0 0 0 0 0 255 255 255 255 255 255 255\n255 255 255 255\n255\n";

std::vector<unsigned char> BoundTexels(unsigned w, unsigned h) {
  std::vector<unsigned char> t(4u * w * h);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.data());
  return t;
}

Com::View::CPlainPPMImage Parsed(const std::string& text) {
  std::istringstream in(text);
  Com::View::CPlainPPMImage img;
  EXPECT_TRUE(Com::View::ParsePlainPPM(in, Com::View::PPMLayout::kAnyBreaks, img).ok());
  return img;
}

}  // namespace

// A 4 × 4 image goes up as it is, keyed, its top row last; the texture is left bound and on.
TEST_F(BannerTextureTest, PowerOfTwoImageUploadsAsKeyed) {
  WriteFile("a.pnm", kFourByFour);
  unsigned tex = 0, w = 0, h = 0;
  std::string out;
  ASSERT_TRUE(Read("a.pnm", tex, w, h, out));
  EXPECT_EQ(out, "ReadPPM \ntex size : 4 4\nwidth height : 4 4\n");
  EXPECT_EQ(w, 4u);
  EXPECT_EQ(h, 4u);
  EXPECT_TRUE(glIsTexture(tex));
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<unsigned>(bound), tex);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  const std::vector<unsigned char> t = BoundTexels(4, 4);
  EXPECT_EQ(t, KeyBannerTexels(Parsed(kFourByFour)));
  // The file's top row is the texture's last: white, yellow, black.
  const unsigned char* top = &t[4 * 4 * 3];
  EXPECT_EQ(top[3], 128);
  EXPECT_EQ(top[4 + 3], 0);
  EXPECT_EQ(top[8 + 3], 255);
}

// However its lines break, the same samples give the same texture.
TEST_F(BannerTextureTest, LinesBrokenAnywhereGiveTheSameTexture) {
  WriteFile("rows.pnm", kFourByFour);
  WriteFile("broken.pnm", kFourByFourBroken);
  unsigned tex0 = 0, tex1 = 0, w = 0, h = 0;
  std::string out;
  ASSERT_TRUE(Read("rows.pnm", tex0, w, h, out));
  const std::vector<unsigned char> rows = BoundTexels(4, 4);
  ASSERT_TRUE(Read("broken.pnm", tex1, w, h, out)) << out;
  EXPECT_NE(tex0, tex1);
  EXPECT_EQ(BoundTexels(4, 4), rows);
}

// 3 × 2 is scaled up to 4 × 2.
TEST_F(BannerTextureTest, OtherSizesAreScaledToPowersOfTwo) {
  WriteFile("b.pnm", "P3\n3 2\n255\n255 255 255 0 0 0 255 0 0\n0 0 255 255 255 0 100 100 100\n");
  unsigned tex = 0, w = 0, h = 0;
  std::string out;
  ASSERT_TRUE(Read("b.pnm", tex, w, h, out));
  EXPECT_EQ(out, "ReadPPM \ntex size : 3 2\nwidth height : 3 2\n");
  EXPECT_EQ(w, 4u);
  EXPECT_EQ(h, 2u);
  GLint tw = 0, th = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
  EXPECT_EQ(tw, 4);
  EXPECT_EQ(th, 2);
}

// Files that break the format: false, the reason said, nothing written, no texture bound.
TEST_F(BannerTextureTest, MalformedFilesAreRefused) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"negative width", "P3\n-3 2\n255\n0 0 0\n"},
      {"zero height", "P3\n2 0\n255\n"},
      {"width above 4096", "P3\n4097 1\n255\n" + std::string(4097 * 6, ' ')},
      {"sample above 255", "P3\n1 1\n255\n0 256 0\n"},
      {"sample of four digits", "P3\n1 1\n255\n0 0255 0\n"},
      {"sample after two blanks", "P3\n1 1\n255\n0  0 0\n"},
      {"letter for a sample", "P3\n1 1\n255\n0 x 0\n"},
      {"too few samples", "P3\n2 1\n255\n0 0 0 0 0\n"},
      {"too many samples", "P3\n1 1\n255\n0 0 0 0\n"},
      {"sample line too long", "P3\n1 1\n255\n0 0 0" + std::string(40, ' ') + "\n"},
      {"no size line", "P3\n# only a comment\n"},
      {"empty file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("bad.pnm", c.text);
    const std::string out = Refused("bad.pnm");
    EXPECT_EQ(out.rfind("ReadPPM \nRead PPM Fail: bad.pnm: ", 0), 0u) << out;
  }
}

// A folder, or a FIFO without a writer, is refused with the reason, not read or waited on.
TEST_F(BannerTextureTest, FolderOrFifoIsRefused) {
  ASSERT_TRUE(std::filesystem::create_directory(dir_ + "/folder.pnm"));
  ASSERT_EQ(mkfifo((dir_ + "/pipe.pnm").c_str(), 0644), 0);
  for (const std::string name : {"folder.pnm", "pipe.pnm"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Refused(name), "ReadPPM \nRead PPM Fail: " + name + ": not a regular file\n");
  }
}

TEST_F(BannerTextureTest, MissingFile) { EXPECT_EQ(Refused("none.pnm"), "ReadPPM \nRead PPM Fail\n"); }

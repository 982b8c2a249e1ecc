// The banner image and its keying into texels.
#include "app/banner_image.h"
#include "app/banner_texture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ostrel/ppm_image.h"

namespace {

struct CKeyCase {
  unsigned char r, g, b;
  unsigned char R, G, B, A;
};

const CKeyCase kKeys[] = {
    {255, 255, 255, 255, 255, 255, 128},  // white: half-transparent white
    {255, 255, 0, 0, 0, 255, 0},          // yellow: transparent
    {255, 255, 200, 0, 0, 255, 0},        // yellowish: transparent
    {0, 0, 0, 0, 0, 0, 255},              // black: opaque black
    {100, 100, 100, 0, 0, 0, 155},        // grey: black, opacity from the darkness
    {10, 10, 200, 0, 0, 255, 245},        // bluish: blue
    {0, 0, 255, 0, 0, 255, 255},          // blue
    {200, 50, 50, 255, 0, 0, 205},        // reddish: red
    {255, 0, 0, 255, 0, 0, 255},          // red
    {10, 20, 30, 10, 20, 30, 255},        // anything else kept, opaque
};

Com::View::CPlainPPMImage Image(unsigned w, unsigned h, const std::vector<unsigned char>& samples) {
  Com::View::CPlainPPMImage img;
  img.width = w;
  img.height = h;
  img.samples = samples;
  return img;
}

// Alpha of texel (col, row), rows counted from the image top as in the file.
unsigned char AlphaFromTop(const std::vector<unsigned char>& rgba, unsigned col, unsigned row) {
  return rgba[4 * ((kBannerSize - 1 - row) * kBannerSize + col) + 3];
}

}  // namespace

TEST(BannerTexels, ColourKeys) {
  for (const CKeyCase& c : kKeys) {
    SCOPED_TRACE(std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b));
    const std::vector<unsigned char> t = KeyBannerTexels(Image(1, 1, {c.r, c.g, c.b}));
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0], c.R);
    EXPECT_EQ(t[1], c.G);
    EXPECT_EQ(t[2], c.B);
    EXPECT_EQ(t[3], c.A);
  }
}

// Texture rows run bottom-up: the file's first row is the texture's last.
TEST(BannerTexels, FileTopRowBecomesTextureTopRow) {
  const std::vector<unsigned char> t = KeyBannerTexels(Image(2, 2, {0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255}));
  const std::vector<unsigned char> expected = {255, 0, 0, 255, 0, 0, 255, 255,     // bottom row: red, blue
                                               0, 0, 0, 255, 255, 255, 255, 128};  // top row: black, white
  EXPECT_EQ(t, expected);
}

// What the display samples of each band: the label in opaque black on the half-transparent panel,
// and the mark opaque blue (sound, preview) or red (the faults), never the other colour; the band's
// edge rows and everything outside the bands fully transparent, so that filtering does not mix bands.
TEST(BannerImage, EachBandShowsItsLabelAndMark) {
  const Com::View::CPlainPPMImage img = MakeBannerImage();
  ASSERT_EQ(img.width, kBannerSize);
  ASSERT_EQ(img.height, kBannerSize);
  const std::vector<unsigned char> t = KeyBannerTexels(img);
  unsigned last_row = 0;
  for (unsigned m = 0; m < kNumBannerBands; ++m) {
    SCOPED_TRACE("band " + std::string(BannerLabel(m)));
    unsigned rb = 0, re = 0;
    BannerBandRows(m, rb, re);
    EXPECT_EQ(re - rb, 79u);
    EXPECT_GE(rb, last_row);
    last_row = re;
    unsigned nblack = 0, nblue = 0, nred = 0, npanel = 0;
    for (unsigned row = rb; row < re; ++row) {
      for (unsigned col = 0; col < kBannerSize; ++col) {
        const unsigned char* p = &t[4 * ((kBannerSize - 1 - row) * kBannerSize + col)];
        if (row == rb || row == re - 1 || col >= 506) {
          EXPECT_EQ(p[3], 0) << col << " " << row;
          continue;
        }
        if (p[3] != 255) {
          npanel += (p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 128) ? 1 : 0;
          continue;
        }
        nblack += (p[0] == 0 && p[1] == 0 && p[2] == 0) ? 1 : 0;
        nblue += (p[0] == 0 && p[1] == 0 && p[2] == 255) ? 1 : 0;
        nred += (p[0] == 255 && p[1] == 0 && p[2] == 0) ? 1 : 0;
      }
    }
    EXPECT_GT(nblack, 500u);
    EXPECT_GT(npanel, 20000u);
    const bool is_fault = m >= 1 && m <= 3;
    EXPECT_GT(is_fault ? nred : nblue, 1000u);
    EXPECT_EQ(is_fault ? nblue : nred, 0u);
  }
  for (unsigned row = last_row; row < kBannerSize; ++row) {
    for (unsigned col = 0; col < kBannerSize; col += 7) EXPECT_EQ(AlphaFromTop(t, col, row), 0) << row;
  }
}

TEST(BannerImage, ShippedFileIsTheImage) {
  Com::View::CPlainPPMImage read;
  const Com::View::CPPMReadResult res =
      Com::View::ReadPlainPPM(std::string(APP_DATA_DIR) + "/notations.pnm", Com::View::PPMLayout::kAnyBreaks, read);
  ASSERT_TRUE(res.ok()) << res.reason;
  const Com::View::CPlainPPMImage made = MakeBannerImage();
  EXPECT_EQ(read.width, made.width);
  EXPECT_EQ(read.height, made.height);
  EXPECT_TRUE(read.samples == made.samples);
}

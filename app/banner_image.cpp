/*
 * Paints the status banner into an image in memory, without any image file or font library. The
 * image starts all yellow; each band then gets a white panel, a round mark and a text label, in
 * that order, since later drawing overwrites earlier texels. BannerBandRows turns the texture
 * coordinates of a band into image rows, so the picture and the display must agree on the same
 * spacing. Letters come from a built-in bitmap font that holds just the characters the labels use.
 */
#include "app/banner_image.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

// A 5 × 9 pixel glyph, rows from the top; rows 0-6 above the baseline, 7-8 the descender.
struct CGlyph {
  char c;
  const char* rows[9];
};

// The letters the labels use.
const CGlyph kFont[] = {
    {' ', {"     ", "     ", "     ", "     ", "     ", "     ", "     ", "     ", "     "}},
    {'!', {"  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "     ", "  #  ", "     ", "     "}},
    {'?', {" ### ", "#   #", "    #", "   # ", "  #  ", "     ", "  #  ", "     ", "     "}},
    {'J', {"  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  ", "     ", "     "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    ", "     ", "     "}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### ", "     ", "     "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "     ", "     "}},
    {'a', {"     ", "     ", " ### ", "    #", " ####", "#   #", " ####", "     ", "     "}},
    {'d', {"    #", "    #", " ## #", "#  ##", "#   #", "#   #", " ####", "     ", "     "}},
    {'e', {"     ", "     ", " ### ", "#   #", "#####", "#    ", " ### ", "     ", "     "}},
    {'g', {"     ", "     ", " ####", "#   #", "#   #", "#   #", " ####", "    #", " ### "}},
    {'i', {"  #  ", "     ", " ##  ", "  #  ", "  #  ", "  #  ", " ### ", "     ", "     "}},
    {'j', {"   # ", "     ", "  ## ", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
    {'k', {"#    ", "#    ", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "     ", "     "}},
    {'l', {" ##  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### ", "     ", "     "}},
    {'n', {"     ", "     ", "# ## ", "##  #", "#   #", "#   #", "#   #", "     ", "     "}},
    {'o', {"     ", "     ", " ### ", "#   #", "#   #", "#   #", " ### ", "     ", "     "}},
    {'p', {"     ", "     ", "#### ", "#   #", "#   #", "#   #", "#### ", "#    ", "#    "}},
    {'r', {"     ", "     ", "# ## ", "##  #", "#    ", "#    ", "#    ", "     ", "     "}},
    {'s', {"     ", "     ", " ####", "#    ", " ### ", "    #", "#### ", "     ", "     "}},
    {'t', {" #   ", " #   ", "#### ", " #   ", " #   ", " #  #", "  ## ", "     ", "     "}},
    {'u', {"     ", "     ", "#   #", "#   #", "#   #", "#  ##", " ## #", "     ", "     "}},
    {'v', {"     ", "     ", "#   #", "#   #", "#   #", " # # ", "  #  ", "     ", "     "}},
    {'w', {"     ", "     ", "#   #", "#   #", "# # #", "# # #", " # # ", "     ", "     "}},
};

// Linear search by character. With assertions disabled, an unknown letter falls back to the first
// entry, so the blank must stay first in kFont; a new label may need new glyphs.
const CGlyph& Glyph(char c) {
  for (const CGlyph& g : kFont) {
    if (g.c == c) return g;
  }
  assert(!"banner label letter without a glyph");
  return kFont[0];
}

constexpr unsigned kScale = 3;             // texels per glyph pixel
// Five glyph pixels plus one of spacing, at 3 texels each, make 18 texels per character.
constexpr unsigned kAdvance = 6 * kScale;  // glyph width and one pixel of spacing
constexpr unsigned kMargin = 3;            // band edge to panel edge, texels
constexpr double kMarkRadius = 22;
constexpr unsigned kMarkCentreCol = 28;
constexpr unsigned kTextCol = 58;

struct CRgb {
  unsigned char r, g, b;
};
const CRgb kYellow = {255, 255, 0};
const CRgb kWhite = {255, 255, 255};
const CRgb kBlack = {0, 0, 0};
const CRgb kBlue = {0, 0, 255};
const CRgb kRed = {255, 0, 0};

void Put(Com::View::CPlainPPMImage& img, unsigned col, unsigned row, const CRgb& c) {
  assert(col < img.width && row < img.height);
  // Samples are stored row by row from the top, three bytes per texel.
  unsigned char* p = &img.samples[3 * (row * img.width + col)];
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
}

// Glyph g with its top-left pixel at (col, row), each pixel a kScale square.
void DrawGlyph(Com::View::CPlainPPMImage& img, const CGlyph& g, unsigned col, unsigned row, const CRgb& c) {
  for (unsigned i = 0; i < 9; ++i) {
    for (unsigned j = 0; j < 5; ++j) {
      // Blank glyph pixels are skipped, so the panel or mark underneath shows through.
      if (g.rows[i][j] != '#') continue;
      for (unsigned di = 0; di < kScale; ++di) {
        for (unsigned dj = 0; dj < kScale; ++dj) Put(img, col + kScale * j + dj, row + kScale * i + di, c);
      }
    }
  }
}

// Distance from (x, y) to the segment from (x0, y0) to (x1, y1).
double SegmentDistance(double x, double y, double x0, double y0, double x1, double y1) {
  const double dx = x1 - x0, dy = y1 - y0;
  // s is the position of the nearest point along the line, 0 at the start and 1 at the end;
  // clamping it makes points beyond an end measure to that end. The two ends must differ, or this
  // divides by zero.
  double s = ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy);
  s = s < 0 ? 0 : (s > 1 ? 1 : s);
  return std::hypot(x - x0 - s * dx, y - y0 - s * dy);
}

// Round mark of a band: a disc in colour c with a white tick (sound) or none, its edges blended
// (4 × 4 samples a texel) into the white panel around it.
void DrawMark(Com::View::CPlainPPMImage& img, unsigned centre_col, unsigned centre_row, const CRgb& c, bool with_tick) {
  const double R = kMarkRadius;
  // One texel more than the radius on each side, so that partly covered edge texels are visited.
  const int n = static_cast<int>(std::ceil(R)) + 1;
  for (int drow = -n; drow <= n; ++drow) {
    for (int dcol = -n; dcol <= n; ++dcol) {
      unsigned in_disc = 0, in_tick = 0;
      for (int si = 0; si < 4; ++si) {
        for (int sj = 0; sj < 4; ++sj) {
          // The samples lie at −0.375, −0.125, 0.125 and 0.375 from the texel centre. Rows grow
          // downwards, so positive y is below the centre of the mark.
          const double y = drow + (si + 0.5) / 4 - 0.5, x = dcol + (sj + 0.5) / 4 - 0.5;
          if (x * x + y * y > R * R) continue;
          ++in_disc;
          // The tick is two strokes that meet at (−0.15 R, 0.4 R); the nearer one decides, which
          // also rounds the joint and the ends.
          const double d = std::min(SegmentDistance(x, y, -0.5 * R, 0, -0.15 * R, 0.4 * R),
                                    SegmentDistance(x, y, -0.15 * R, 0.4 * R, 0.5 * R, -0.4 * R));
          if (with_tick && d <= 0.12 * R) ++in_tick;
        }
      }
      // Texels wholly outside the disc are left as they are.
      if (in_disc == 0) continue;
      // Tick samples count as white, like those outside the disc. With 8 of 16 samples in the disc
      // and none in the tick, cover is 0.5 and blue (0, 0, 255) becomes (128, 128, 255).
      const double cover = (in_disc - in_tick) / 16.0;
      auto mix = [cover](unsigned char a) {
        return static_cast<unsigned char>(std::lround(cover * a + (1 - cover) * 255));
      };
      // A negative dcol or drow wraps in unsigned arithmetic and still gives the right texel, e.g.
      // 28 + (−22) = 6, as long as the mark stays inside the image.
      Put(img, centre_col + dcol, centre_row + drow, CRgb{mix(c.r), mix(c.g), mix(c.b)});
    }
  }
}

}  // namespace

const char* BannerLabel(unsigned m) {
  // The order is the band order: MakeBannerImage colours bands 1 to 3 as faults and gives band 4
  // the question mark.
  static const char* const kLabels[kNumBannerBands] = {"Sound", "Joint overloaded", "Joint outside its planks",
                                                       "Toppling", "Previewing a suggestion"};
  assert(m < kNumBannerBands);
  return kLabels[m];
}

void BannerBandRows(unsigned m, unsigned& row_begin, unsigned& row_end) {
  assert(m < kNumBannerBands);
  // t runs from 1 at the image's top row downwards, and each band is 0.15625 high.
  const double t_top = 0.99 - m * 0.15625, t_bottom = t_top - 0.15625;
  // Rounding inwards keeps a row shared by two bands out of both. In an image of 512 rows, band 0
  // gets rows 6 to 84 and band 1 starts at 86, so row 85 stays yellow. row_end is exclusive.
  row_begin = static_cast<unsigned>(std::ceil((1 - t_top) * kBannerSize));
  row_end = static_cast<unsigned>(std::floor((1 - t_bottom) * kBannerSize));
}

Com::View::CPlainPPMImage MakeBannerImage() {
  Com::View::CPlainPPMImage img;
  img.width = img.height = kBannerSize;
  img.samples.resize(3 * kBannerSize * kBannerSize);
  for (unsigned row = 0; row < kBannerSize; ++row) {
    for (unsigned col = 0; col < kBannerSize; ++col) Put(img, col, row, kYellow);
  }
  // The display samples s up to 0.99.
  const unsigned col_end = static_cast<unsigned>(std::floor(0.99 * kBannerSize));
  for (unsigned m = 0; m < kNumBannerBands; ++m) {
    unsigned rb = 0, re = 0;
    BannerBandRows(m, rb, re);
    // The margin leaves a yellow frame around the white panel.
    for (unsigned row = rb + kMargin; row < re - kMargin; ++row) {
      for (unsigned col = kMargin; col < col_end - kMargin; ++col) Put(img, col, row, kWhite);
    }
    const unsigned mid = (rb + re) / 2;
    const bool is_fault = (m >= 1 && m <= 3);
    DrawMark(img, kMarkCentreCol, mid, is_fault ? kRed : kBlue, m == 0);
    // Half a glyph is taken off to centre it on the mark: 5 × 3 / 2 = 7 columns and 7 × 3 / 2 = 10
    // rows, in integer division. Only the 7 rows above the baseline count, so descenders hang
    // below.
    if (m != 0) DrawGlyph(img, Glyph(m == 4 ? '?' : '!'), kMarkCentreCol - 5 * kScale / 2, mid - 7 * kScale / 2, kWhite);
    unsigned col = kTextCol;
    for (const char* p = BannerLabel(m); *p != '\0'; ++p, col += kAdvance) {
      DrawGlyph(img, Glyph(*p), col, mid - 7 * kScale / 2, kBlack);
    }
    // col is now one advance past the last letter, so taking off the spacing gives the end of the
    // text. The longest label has 24 characters and ends at 58 + 24 × 18 − 3 = 487, which must fit
    // within the panel.
    assert(col - kScale <= col_end - kMargin);
  }
  return img;
}

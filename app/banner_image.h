// The status banner image "notations.pnm": five labelled bands that the Design window shows one
// at a time, in the colours the banner reader keys into a texture.
#ifndef APP_BANNER_IMAGE_H
#define APP_BANNER_IMAGE_H

#include "ostrel/ppm_image.h"

// Side of the square banner image, texels.
constexpr unsigned kBannerSize = 512;
// Number of bands, from the top: sound, joint overloaded, joint outside its planks, toppling,
// previewing a suggestion.
constexpr unsigned kNumBannerBands = 5;

// Label of band m (0..4).
const char* BannerLabel(unsigned m);

// First and one-past-last image row of band m as the display samples it: texture t from
// 0.99 − (m + 1)·0.15625 to 0.99 − m·0.15625, rows counted from the top (t = 1).
void BannerBandRows(unsigned m, unsigned& row_begin, unsigned& row_end);

// The banner: outside the bands yellow (keyed fully transparent); each band a white panel
// (half-transparent) with a round mark, blue for the sound and preview bands and red for the
// three faults, whose blended edge keys into partly opaque colour, and its label in black.
Com::View::CPlainPPMImage MakeBannerImage();

#endif

// The status-banner texture: a plain-text PPM image keyed by colour into RGBA.
#ifndef APP_BANNER_TEXTURE_H
#define APP_BANNER_TEXTURE_H

#include <string>
#include <vector>

#include "ostrel/ppm_image.h"

// RGBA texels of the image, rows from the bottom (the file's first row last), keyed by colour:
// white → (255, 255, 255, 128); r = g = 255 otherwise → transparent; grey → black of opacity
// 255 − r; r = g otherwise → blue of opacity 255 − r; g = b otherwise → red of opacity 255 − g;
// any other colour kept, opaque.
std::vector<unsigned char> KeyBannerTexels(const Com::View::CPlainPPMImage& image);

// Reads the plain-text PPM file fname into a new 2-D texture of the current GL context, scaled to
// power-of-two sides, and leaves it bound with texturing enabled: true, with the texture and its
// uploaded width and height written out. A file that cannot be opened, that is not a regular file
// of at most kPPMMaxFileBytes, or that breaks the format (size 1..4096, samples of 1 to 3 digits,
// exactly 3·w·h of them, bounded lines), gives false with a message on standard output, and
// nothing is written or created.
bool ReadPNMTexture(const std::string& fname, unsigned int& texName, unsigned int& width, unsigned int& height);

#endif

/*
 * Turns a plain-text PPM image into a texture with opacity: the reader fills the image, the keying
 * builds an RGBA copy of the same size, and the upload takes that copy.
 */
#include "app/banner_texture.h"

#include "ostrel/ppm_texture.h"

std::vector<unsigned char> KeyBannerTexels(const Com::View::CPlainPPMImage& image) {
  const unsigned int w = image.width, h = image.height;
  std::vector<unsigned char> rgba(4u * w * h);
  for (unsigned int row = 0; row < h; ++row) {
    for (unsigned int col = 0; col < w; ++col) {
      const unsigned char* s = &image.samples[3u * (row * w + col)];
      // Texture rows run bottom-up: the file's top row is the texture's last.
      unsigned char* t = &rgba[4u * ((h - 1 - row) * w + col)];
      const unsigned char r = s[0], g = s[1], b = s[2];
      // The order of the tests decides the key, since white also passes each later equality test:
      // yellow must be caught before r = g, and grey before the blue and red cases.
      if (r == 255 && g == 255 && b == 255) {
        t[0] = 255, t[1] = 255, t[2] = 255, t[3] = 128;
      } else if (r == 255 && g == 255) {
        t[0] = 0, t[1] = 0, t[2] = 255, t[3] = 0;
      } else if (r == g && g == b) {
        t[0] = 0, t[1] = 0, t[2] = 0, t[3] = 255 - r;
      } else if (r == g) {
        t[0] = 0, t[1] = 0, t[2] = 255, t[3] = 255 - r;
      } else if (g == b) {
        // A blended red edge of (255, 100, 100) gets opacity 155, and pure red gets 255.
        t[0] = 255, t[1] = 0, t[2] = 0, t[3] = 255 - g;
      } else {
        t[0] = r, t[1] = g, t[2] = b, t[3] = 255;
      }
    }
  }
  return rgba;
}

bool ReadPNMTexture(const std::string& fname, unsigned int& texName, unsigned int& width, unsigned int& height) {
  Com::View::CPlainPPMImage image;
  if (!Com::View::ReadTexturePPM(fname, image)) return false;
  const std::vector<unsigned char> texels = KeyBannerTexels(image);
  return Com::View::UploadPPMTexture(fname, texels.data(), 4, image.width, image.height, texName, width, height);
}

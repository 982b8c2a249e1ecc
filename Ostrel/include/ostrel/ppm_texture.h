// Plain-text PPM images to and from OpenGL: an image file as a texture, the window as an image.
#ifndef OSTREL_PPM_TEXTURE_H
#define OSTREL_PPM_TEXTURE_H

#include <string>

#include "ostrel/ppm_image.h"

namespace Com {
namespace View {

// Reads a plain-text PPM (samples may break over lines anywhere) into a new RGB texture of the
// current context, rescaled up to power-of-two sides, left bound with GL_TEXTURE_2D enabled;
// writes its name and size. Prints its progress on standard output; false, with nothing written
// and no texture made, when the file cannot be opened, is refused (not a regular file, too large)
// or is malformed. Texture parameters are left to the caller.
bool ReadPPM_SetTexture(const std::string& fname, unsigned int& texture, unsigned int& tex_w, unsigned int& tex_h);

// Reads the plain-text PPM fname for a texture (samples may break over lines anywhere), printing
// the readers' progress on standard output: "ReadPPM ", then its size twice, or why it failed
// ("Read PPM Fail" alone for a file that cannot be opened). False on a failure.
bool ReadTexturePPM(const std::string& fname, CPlainPPMImage& image);

// Smallest power of two not below n (1 for n up to 1).
unsigned int PowerOfTwoAbove(unsigned int n);

// Uploads a w × h image of RGB (channels 3) or RGBA (channels 4) bytes, bottom row first, as a new
// 2-D texture of tex_w × tex_h texels of the current context, rescaled by GLU where the sizes
// differ (a side of 0 gives an empty texture), and leaves it bound with GL_TEXTURE_2D enabled,
// its name written into name. Returns 0, or the GLU error of a rescale that failed, in which case
// no texture is made.
int UploadTexture(const unsigned char* pixels, unsigned int channels, unsigned int w, unsigned int h,
                  unsigned int tex_w, unsigned int tex_h, unsigned int& name);

// Uploads the w × h pixels read from the PPM file fname (channels and rows as for UploadTexture) as
// a new texture with power-of-two sides, left bound and enabled: true, with its name and sides
// written out. A rescale that fails prints "Read PPM Fail: <fname>: cannot scale the image: …"
// and writes nothing.
bool UploadPPMTexture(const std::string& fname, const unsigned char* pixels, unsigned int channels, unsigned int w,
                      unsigned int h, unsigned int& texture, unsigned int& tex_w, unsigned int& tex_h);

}  // namespace View
}  // namespace Com

// Writes the pixels of the current viewport's size from the window's origin as a plain-text PPM,
// top row first; false when the viewport is empty or the file cannot be written (any previous file
// is kept then).
bool WritePPM_ScreenImage(const std::string& fname);

#endif

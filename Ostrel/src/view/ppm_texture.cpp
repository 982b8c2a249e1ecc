/*
 * Moves images between plain PPM files and OpenGL. Reading goes from file to samples, flips the
 * rows, scales the image up to power-of-two sides and uploads it as a new texture; writing reads
 * the frame buffer back, flips the rows and saves them. Each step reports failure by its return
 * value, and the messages go to standard output. All the OpenGL work needs a current context.
 */
#include "ostrel/ppm_texture.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <iostream>
#include <vector>

#include "ostrel/gl_state.h"
#include "ostrel/ppm_image.h"

namespace Com {
namespace View {

// The smallest power of two not below n: 5 gives 8, 8 stays 8 and 0 gives 1.
unsigned int PowerOfTwoAbove(unsigned int n) {
  unsigned int p = 1;
  while (p < n) p *= 2;
  return p;
}

int UploadTexture(const unsigned char* pixels, unsigned int channels, unsigned int w, unsigned int h,
                  unsigned int tex_w, unsigned int tex_h, unsigned int& name) {
  const GLenum format = channels == 4 ? GL_RGBA : GL_RGB;
  // Rows of three-byte texels need not end on OpenGL's default four-byte boundary: a row of 5
  // texels is 15 bytes, which would be read as 16.
  const CPixelRowsByteAligned byte_rows;
  std::vector<unsigned char> scaled;
  const unsigned char* texels = pixels;
  if (tex_w == 0 || tex_h == 0) {
    texels = nullptr;
  } else if (tex_w != w || tex_h != h) {
    scaled.resize(channels * static_cast<std::size_t>(tex_w) * tex_h);
    const GLint err = gluScaleImage(format, static_cast<GLint>(w), static_cast<GLint>(h), GL_UNSIGNED_BYTE, pixels,
                                    static_cast<GLint>(tex_w), static_cast<GLint>(tex_h), GL_UNSIGNED_BYTE,
                                    scaled.data());
    // No texture name has been generated yet, so a failed scaling leaves nothing to delete and
    // name unchanged.
    if (err != 0) return err;
    texels = scaled.data();
  }
  // From here on the new texture stays bound and texturing stays enabled after the return; the
  // caller owns the name.
  glEnable(GL_TEXTURE_2D);
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(channels), static_cast<GLsizei>(tex_w),
               static_cast<GLsizei>(tex_h), 0, format, GL_UNSIGNED_BYTE, texels);
  name = id;
  return 0;
}

bool UploadPPMTexture(const std::string& fname, const unsigned char* pixels, unsigned int channels, unsigned int w,
                      unsigned int h, unsigned int& texture, unsigned int& tex_w, unsigned int& tex_h) {
  const unsigned int w2 = PowerOfTwoAbove(w), h2 = PowerOfTwoAbove(h);
  unsigned int name = 0;
  const int err = UploadTexture(pixels, channels, w, h, w2, h2, name);
  if (err != 0) {
    std::cout << "Read PPM Fail: " << fname << ": cannot scale the image: " << gluErrorString(err) << std::endl;
    return false;
  }
  // Outputs are written only after a successful upload, so on failure the caller keeps its
  // previous texture and sizes.
  texture = name;
  tex_w = w2;
  tex_h = h2;
  return true;
}

bool ReadTexturePPM(const std::string& fname, CPlainPPMImage& image) {
  std::cout << "ReadPPM " << std::endl;
  const CPPMReadResult r = ReadPlainPPM(fname, PPMLayout::kAnyBreaks, image);
  if (r.status == PPMReadStatus::kCannotOpen) {
    std::cout << "Read PPM Fail" << std::endl;
    return false;
  }
  if (!r.ok()) {
    std::cout << "Read PPM Fail: " << fname << ": " << r.reason << std::endl;
    return false;
  }
  std::cout << "tex size : " << image.width << " " << image.height << std::endl;
  std::cout << "width height : " << image.width << " " << image.height << std::endl;
  return true;
}

bool ReadPPM_SetTexture(const std::string& fname, unsigned int& texture, unsigned int& tex_w, unsigned int& tex_h) {
  CPlainPPMImage ppm;
  if (!ReadTexturePPM(fname, ppm)) return false;
  const unsigned int w = ppm.width, h = ppm.height;
  // The file's first row is the image's top row, which comes last in a texture.
  const std::size_t row = 3 * static_cast<std::size_t>(w);
  std::vector<unsigned char> pixels(row * h);
  // i % row is the byte's place within its row and i / row its file row, which is mirrored. With w
  // = 2 and h = 3, row is 6, so byte 0 goes to 12 and byte 13 goes to 1.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[(i % row) + row * (h - 1 - i / row)] = ppm.samples[i];
  return UploadPPMTexture(fname, pixels.data(), 3, w, h, texture, tex_w, tex_h);
}

}  // namespace View
}  // namespace Com

bool WritePPM_ScreenImage(const std::string& fname) {
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  const GLint w = viewport[2], h = viewport[3];
  bool is_ok = w > 0 && h > 0;
  if (is_ok) {
    const std::size_t row = 3 * static_cast<std::size_t>(w);
    std::vector<unsigned char> pixels(row * static_cast<std::size_t>(h));
    {
      // pixels has no room for padding between rows, so the read must not round row lengths up to
      // four bytes.
      const Com::View::CPixelRowsByteAligned byte_rows;
      glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    }
    // OpenGL rows run bottom-up, the file's top-down.
    std::vector<unsigned char> samples(pixels.size());
    for (GLint r = 0; r < h; ++r) {
      // File row r is buffer row h − 1 − r: with h = 3, row 0 is copied from bytes 2 × row up to 3
      // × row.
      std::copy(pixels.begin() + static_cast<std::ptrdiff_t>(row * (h - 1 - r)),
                pixels.begin() + static_cast<std::ptrdiff_t>(row * (h - r)),
                samples.begin() + static_cast<std::ptrdiff_t>(row * r));
    }
    is_ok = Com::View::WritePlainPPM(fname, static_cast<unsigned int>(w), static_cast<unsigned int>(h), samples);
  }
  if (!is_ok) std::cout << "cannot write file " << fname << std::endl;
  return is_ok;
}

#include "ostrel/ppm_texture.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <iostream>
#include <vector>

#include "ostrel/ppm_image.h"
#include "view/gl_state.h"

namespace Com {
namespace View {

namespace {

// Smallest power of two not below n (1 for n up to 1).
unsigned int PowerOfTwoAbove(unsigned int n) {
  unsigned int p = 1;
  while (p < n) p *= 2;
  return p;
}

}  // namespace

bool ReadPPM_SetTexture(const std::string& fname, unsigned int& texture, unsigned int& tex_w, unsigned int& tex_h) {
  std::cout << "ReadPPM " << std::endl;
  CPlainPPMImage ppm;
  const CPPMReadResult r = ReadPlainPPM(fname, PPMLayout::kAnyBreaks, ppm);
  if (r.status == PPMReadStatus::kCannotOpen) {
    std::cout << "Read PPM Fail" << std::endl;
    return false;
  }
  if (!r.ok()) {
    std::cout << "Read PPM Fail: " << fname << ": " << r.reason << std::endl;
    return false;
  }
  const unsigned int w = ppm.width, h = ppm.height;
  std::cout << "tex size : " << w << " " << h << std::endl;
  // The file's first row is the image's top row, which comes last in a texture.
  const std::size_t row = 3 * static_cast<std::size_t>(w);
  std::vector<unsigned char> pixels(row * h);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[(i % row) + row * (h - 1 - i / row)] = ppm.samples[i];
  std::cout << "width height : " << w << " " << h << std::endl;

  const unsigned int w2 = PowerOfTwoAbove(w), h2 = PowerOfTwoAbove(h);
  const CPixelRowsByteAligned byte_rows;
  if (w2 != w || h2 != h) {
    std::vector<unsigned char> scaled(3 * static_cast<std::size_t>(w2) * h2);
    gluScaleImage(GL_RGB, static_cast<GLint>(w), static_cast<GLint>(h), GL_UNSIGNED_BYTE, pixels.data(),
                  static_cast<GLint>(w2), static_cast<GLint>(h2), GL_UNSIGNED_BYTE, scaled.data());
    pixels.swap(scaled);
  }
  glEnable(GL_TEXTURE_2D);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexImage2D(GL_TEXTURE_2D, 0, 3, static_cast<GLsizei>(w2), static_cast<GLsizei>(h2), 0, GL_RGB, GL_UNSIGNED_BYTE,
               pixels.data());
  texture = name;
  tex_w = w2;
  tex_h = h2;
  return true;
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
      const Com::View::CPixelRowsByteAligned byte_rows;
      glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    }
    // OpenGL rows run bottom-up, the file's top-down.
    std::vector<unsigned char> samples(pixels.size());
    for (GLint r = 0; r < h; ++r) {
      std::copy(pixels.begin() + static_cast<std::ptrdiff_t>(row * (h - 1 - r)),
                pixels.begin() + static_cast<std::ptrdiff_t>(row * (h - r)),
                samples.begin() + static_cast<std::ptrdiff_t>(row * r));
    }
    is_ok = Com::View::WritePlainPPM(fname, static_cast<unsigned int>(w), static_cast<unsigned int>(h), samples);
  }
  if (!is_ok) std::cout << "cannot write file " << fname << std::endl;
  return is_ok;
}

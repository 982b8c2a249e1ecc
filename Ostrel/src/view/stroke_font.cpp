/*
 * Draws text as lines and polygons from a small table of integer-coded glyphs. Each character
 * draws its strokes and then moves the model-view origin on by one cell, so a string is just its
 * glyphs in sequence. The strokes are sent either directly or through display lists, which are
 * compiled on first use and then shared by later calls.
 */
#include "ostrel/stroke_font.h"

#include <GL/gl.h>

#include <cstring>

namespace {

// The font has glyphs for the blank, the full stop and the capital A only.
const int Ptn032[] = {32, -1};
const int Ptn046[] = {46, 0, 4, 37, 16, 62, 16, 62, 0, 37, 0, -1};
const int Ptn065[] = {65, 1, 3, 0, 0, 50, 100, 100, 0, 1, 2, 25, 50, 75, 50, -1};

// Grid units from one character to the next: 1 model unit after the 0.00875 scale.
constexpr double kAdvance = 800.0 / 7;

void DrawGlyph(unsigned char c) {
  const int* p = ZuUglyFontSet[c];
  if (p != nullptr) {
    for (++p; *p != -1;) {
      const int type = *p++;
      const int n = *p++;
      glBegin(type == 1 ? GL_LINE_STRIP : type == 2 ? GL_LINES : GL_POLYGON);
      for (int i = 0; i < n; ++i, p += 2) glVertex2i(p[0], p[1]);
      glEnd();
    }
  }
  // Advances even without a glyph, so an unsupported character leaves a gap and centring by string
  // length still holds.
  glTranslated(kAdvance, 0, 0);
}

}  // namespace

const int* const ZuUglyFontSet[256] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 8
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 16
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 24
    Ptn032,  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 32
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, Ptn046,  nullptr,  // 40
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 48
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 56
    nullptr, Ptn065,                                                         // 64
};

void ZuDrawUglyFont(const char* s, int centre, int lists) {
  const std::size_t n = std::strlen(s);
  glPushMatrix();
  // Applied before the scale, so it is in character cells: four characters shift left by 2.
  if (centre != 0) glTranslated(-0.5 * static_cast<double>(n), -0.5, 0);
  glScaled(0.00875, 0.01, 1);
  if (lists != 0) {
    // Only the first list is tested, because all 256 are compiled together; their names must stay
    // reserved for this font.
    if (glIsList(kZuUglyFontListBase) == GL_FALSE) {
      for (unsigned c = 0; c < 256; ++c) {
        glNewList(kZuUglyFontListBase + c, GL_COMPILE);
        DrawGlyph(static_cast<unsigned char>(c));
        glEndList();
      }
    }
    // Saves the caller's list base, which glListBase overwrites.
    glPushAttrib(GL_LIST_BIT);
    glListBase(kZuUglyFontListBase);
    glCallLists(static_cast<GLsizei>(n), GL_UNSIGNED_BYTE, s);
    glPopAttrib();
  } else {
    for (std::size_t i = 0; i < n; ++i) DrawGlyph(static_cast<unsigned char>(s[i]));
  }
  glPopMatrix();
}

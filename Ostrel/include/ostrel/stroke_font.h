// A stroke font drawn with OpenGL lines and polygons, scalable with the model-view matrix.
#ifndef OSTREL_STROKE_FONT_H
#define OSTREL_STROKE_FONT_H

// Glyph records by unsigned character code, null where the font has no glyph (a null glyph
// advances without drawing). A record is the character code, then primitives, each a type (1 line
// strip, 2 separate lines, 0 a filled polygon), a point count n and n points (x, y) on a grid of
// x 0..100 and y −25..100 with the baseline at 0, then −1.
extern const int* const ZuUglyFontSet[256];

// First display list of the compiled glyphs; lists 1400 + c hold glyph c and its advance.
constexpr unsigned int kZuUglyFontListBase = 1400;

// Draws the string from the current origin, each character 0.875 wide, 1 high and advancing by 1
// (model units); centre non-zero first moves back by half the string's length and half a
// height. lists non-zero draws through display lists, compiled in the current context on first use.
void ZuDrawUglyFont(const char* s, int centre, int lists);

#endif

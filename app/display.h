// The display of the three windows.
#ifndef APP_DISPLAY_H
#define APP_DISPLAY_H

#include <cstddef>

// The display callback: draws the current window (DrawWindow), then swaps its buffers.
void myGlutDisplay();

// Draws the current window into its back buffer, without the swap. The Design window shows the
// design configuration of jrb over the floor with the picked plank's handles or the valid range of
// the mode being edited, weights, the plank being added, the menu strips, the status banner and a
// toppling arrow, or the previewed suggestion instead of jrb; the Simulation Window the solved
// configuration and the frame rate; the Suggestion Window every suggestion as a thumbnail in its
// cell of the grid as DeriveSuggestionCells left it, the hovered one framed in red. Reads the
// state and changes none of it.
void DrawWindow();

// Background of the window: a gradient from (0.2, 0.7, 0.7) at the bottom edge to white at the top.
void ShowBackGround();

// The bottom menu strip (its cell of the interaction mode lit) with the total weight of the loads
// above it, and the top strip of example designs; screen coordinates, 41 pixels high.
void DrawMenu();
void DrawFileMenu();

// Frame rate and two fixed texts at the top left of the window, in pixels.
void ShowFPS();

// Formats "FPS:%4.2f" of frames per elapsed milliseconds into buf, cut to its size and always
// terminated.
void FormatFrameRate(char* buf, std::size_t size, int frames, int elapsed_ms);

// The text in a GLUT bitmap font at the raster position (x, y, z), or (x, y).
void RenderBitmapString(float x, float y, float z, void* font, const char* text);
void RenderBitmapString(float x, float y, void* font, const char* text);

#endif

// Keyboard and window-size callbacks.
#ifndef APP_KEYBOARD_H
#define APP_KEYBOARD_H

// Keyboard callback of every window: q or Q ends the program with status 0.
void myGlutKeyboard(unsigned char key, int x, int y);

// Aspect ratio width / height of a window of w × h pixels; a height below 1 counts as 1.
double WindowAspect(int w, int h);

// Reshape callback: in the Design and Simulation windows the camera takes the window's aspect and
// the viewport and projection follow; every window is redrawn.
void myGlutResize(int w, int h);

#endif

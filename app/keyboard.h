// Keyboard commands, the arrow and page keys, and window sizes.
//
// What a key does to the state is decided by a plain function on the globals (KeyCommand,
// SpecialKeyCommand) that runs without OpenGL, so that tests press keys without a window; the
// GLUT callbacks call it, then do what is left for OpenGL.
#ifndef APP_KEYBOARD_H
#define APP_KEYBOARD_H

#include <string>

#include "ostrel/camera.h"

// What the keyboard callback still has to do after a key's decision has run.
enum class KEY_FOLLOW_UP {
  NONE,
  NEW_PROBLEM,             // build the next demo problem (SetNewProblem, which loads projections)
  LOAD_DESIGN_PROJECTION,  // reload the Design window's projection from camera_des
  QUIT,                    // end the program with status 0
};

// Seconds key 4 waits for a file name on standard input before it gives up.
constexpr int kFileNameWaitSeconds = 60;

// Outcome of reading a file name.
enum class NAME_READ {
  WORD,            // a name of 1 to 255 characters
  NO_WORD,         // the line held no name
  TOO_LONG,        // the name was longer than 255 characters (and was discarded)
  LINE_TOO_LONG,   // the line was longer than 4096 characters (and was discarded whole)
  END_OF_INPUT,    // the input is closed, or there is none
  TIMED_OUT,       // nothing complete arrived in time
};

// Reads one line from file descriptor fd, waiting at most timeout_ms for it, and takes its first
// blank-separated word as the name; the rest of the line is discarded. A line of more than 4096
// characters (line end not counted) is read to its end and refused whole.
NAME_READ ReadFileNameWord(int fd, int timeout_ms, std::string& name);

// The decision of a key on the globals (the table of keys is in keyboard.cpp). name_fd is where
// key 4 reads its file name from. Keys not in the table do nothing. Ends with the Suggestion
// Window's designs derived.
KEY_FOLLOW_UP KeyCommand(unsigned char key, int name_fd = 0);

// Keyboard callback of every window: KeyCommand, then its follow-up; q and Q end the program
// with status 0.
void myGlutKeyboard(unsigned char key, int x, int y);

// The arrow and page keys on a camera: the arrows turn it by 10 degrees (π taken as 3.1415) when
// can_turn, page up shows 1/0.9 times more, page down zooms in by 1.1111. Whether the key was one
// of these.
bool SpecialKeyCommand(int key, Com::View::CCamera_2DH& camera, bool can_turn);

// Special-key callback: the Design window's camera turns and zooms, the Simulation Window's
// zooms; their projection follows. The Suggestion Window ignores the keys.
void myGlutSpecialFunc(int key, int x, int y);

// Another set of camera keys, which nothing invokes: page up and down change the field of view
// by 10 degrees with a modifier held (perspective only) and zoom without one; End switches
// between orthographic and perspective.
void DemoChangeCameraSpecialKey(int key, Com::View::CCamera& camera);
// The same with the modifier state given.
void DemoChangeCamera(int key, bool is_modifier, Com::View::CCamera& camera);

// Aspect ratio width / height of a window of w × h pixels; a height below 1 counts as 1.
double WindowAspect(int w, int h);

// Reshape callback: in the Design and Simulation windows the camera takes the window's aspect and
// the viewport and projection follow; every window is redrawn.
void myGlutResize(int w, int h);

#endif

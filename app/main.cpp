// The furniture designer: three windows on one design, re-solved on every idle tick.
#include <GL/freeglut.h>

#include "app/start_up.h"

int main(int argc, char** argv) {
  StartUp(&argc, argv);
  glutMainLoop();
  return 0;
}

// OpenGL selection picking through a camera.
#ifndef OSTREL_PICKING_H
#define OSTREL_PICKING_H

#include <vector>

#include "ostrel/camera.h"
#include "ostrel/vector3d.h"

namespace Com {
namespace View {

// One selection hit as OpenGL reports it.
struct SPickedObject {
  int nname = 0;                // names on the name stack of the hit (only the first four are kept)
  int name[4] = {-1, -1, -1, -1};  // the first names, −1 where the stack was shorter
  double min_depth = 0;         // window depth range of the hit, 0..1 scaled by 2
  double max_depth = 0;
};

// One picking result.
struct SSelectedObject {
  int nname = 3;                   // always 3
  int name[4] = {-1, -1, -1, -1};  // the hit's first three names, −1 where it had fewer; the fourth −1
  Com::CVector3D picked_pos;       // picked point, model frame of the drawing
};

// Starts a selection pass around the cursor (x, y) (window pixels, y downwards) in a w × h pick
// region: selection buffer of the given size, the camera's transforms, an empty name stack. The
// caller then draws the pickable objects with their names and calls PickPost.
void PickPre(unsigned int size_buffer, unsigned int* select_buffer, unsigned int x, unsigned int y,
             unsigned int w, unsigned int h, const Com::View::CCamera& camera);
// Ends the pass: the hits nearest first, each with the point under the cursor at its nearest
// depth; empty without hits or when the buffer overflowed. The camera is not used.
std::vector<SSelectedObject> PickPost(unsigned int* select_buffer, unsigned int x, unsigned int y,
                                      const Com::View::CCamera& camera);

}  // namespace View
}  // namespace Com

#endif

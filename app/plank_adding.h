// The mouse in the Design window's three editing modes: adding a plank with three clicks
// (SYSTEM_ADD), deleting one (SYSTEM_DELETE), and adding, selecting, resizing and removing
// weights (SYSTEM_WEIGHT); and whether a new joint can join two planks.
//
// Every function works on the application's globals without OpenGL. Cursor positions (x, y) are
// normalised device coordinates of the Design window; the pick line through them comes from the
// Design camera and points towards the viewer.
#ifndef APP_PLANK_ADDING_H
#define APP_PLANK_ADDING_H

#include "mechanics/rigidbody.h"
#include "ostrel/matrix3d.h"
#include "ostrel/vector3d.h"

// Third corner p of the plank being added for the cursor at (x, y), world: along the start face's
// normal (a big face or the floor) or its in-plane axis (an edge face) from the second corner, or
// along the world axis nearest that direction, or, over another plank, ending in that plank's
// mid-plane. Sets ind_picked_obj to the plank under the cursor (−1 none). False when the first
// edge has no length, which ends the adding. A cursor from which no corner can be found (a line
// of sight parallel to the planes the corner is sought in, or no candidate nearer than the
// others) keeps the third corner where it is.
bool GetPos2AddPlank(Com::CVector3D& p, double x, double y);

// Rotation of a new plank with corners p0, p1 (its width from p0 to p1) and p2 (its length from p1
// to p2), world: local x along the second edge, local y along the first made perpendicular to it,
// local z their cross product. False when an edge has no length or the two edges are parallel.
bool GetAddedPlankFrame(const Com::CVector3D& p0, const Com::CVector3D& p1, const Com::CVector3D& p2,
                        Com::CMatrix3& R);

// Whether plank b can be joined by one of its edge faces to a big face of plank a, design
// configuration: fa receives a's big face turned towards b's centre (4, or 5 on a tie), fb b's edge
// face nearest a's mid-plane (the lowest on a tie), both on every call; when that edge face lies
// within a's thickness of a's mid-plane and the two faces meet, q receives the middle of the
// segment along which they meet (world) and the result is true.
bool CanConnectPlank(const CCorpel_Ini& a, const CCorpel_Ini& b, unsigned& fa, unsigned& fb, Com::CVector3D& q);

// Adding. A press on a plank or the floor places the first corner (nPosAddPlank 0 → 1); the drag
// snaps the second corner to the start face's axes and the release places it (1 → 2); the third
// corner follows the cursor; the next press creates the plank (2 → 0): free from the floor,
// nailed at its −x end to the start face, or at both ends when the third corner is over another
// plank, with the undo snapshot taken first. Clicks whose line of sight runs parallel to the
// plane a corner lies in are ignored.
void AddModePress(double x, double y);
void AddModeRelease(double x, double y);
void AddModeDrag(double x, double y);
// The third corner following the cursor while nPosAddPlank is 2; the adding ends when
// GetPos2AddPlank fails.
void AddModePassiveMotion(double x, double y);

// Deleting: a press deletes the plank under the cursor, with the undo snapshot taken first.
void DeleteModePress(double x, double y);
// The plank under the cursor becomes the picked one, for the display to highlight.
void DeleteModePassiveMotion(double x, double y);

// Weights, with rigid_edit_mode a WEIGHT_EDIT: nothing, the picked plank's weight selected or its
// ring grabbed. A press on a weight selects it and a second press removes it; a second press on a
// weightless plank adds a weight of 10 times gravity at its centre; a press inside a weight's ring
// grabs it. Adding and removing take the undo snapshot. Only a plank's first weight is reached.
void WeightModePress(double x, double y);
// Dragging near a weight's ring scales its force by the ratio of the cursor's distances from the
// weight's centre in the ring plane, now and at the previous cursor position (mov_begin_x,
// mov_begin_y); every weight is tested, selected or not.
void WeightModeDrag(double x, double y);

// The weight mode's release: at the feedback levels that suggest, an overloaded design gets its
// joint-durability suggestions and its bracing designs.
void WeightModeRelease();

#endif

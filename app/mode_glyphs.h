// Glyphs of a plank's design modes, drawn over the plank in its design configuration: the handles
// with which the modes are picked, the valid range of the mode being edited and the displacement
// of a suggested change, with the arrow and ring primitives they are built of. Immediate-mode
// OpenGL in world coordinates (a local point p of a primitive lies at R·p + c); the primitives
// take their colour from the caller.
//
// A ring frame (u, v, w) puts the ring point of radius ρ at angle θ at ρ·(cos θ·v + sin θ·u),
// around the axis w. Full turns are 6.283 rad, so a closed ring leaves a gap of 0.0002 rad.
#ifndef APP_MODE_GLYPHS_H
#define APP_MODE_GLYPHS_H

#include <utility>
#include <vector>

#include "furniture/furniture.h"
#include "guidance/edit_mode.h"
#include "mechanics/rigidbody.h"
#include "ostrel/matrix3d.h"
#include "ostrel/vector3d.h"

// Solid straight arrow from p0 towards p1, shaft radius r, its tip r beyond p1; an arrow shorter
// than 2r gets shaft length and radius (|p1 − p0| + r)/3. Nothing for p0 = p1. Lighting is off
// while it draws and left as found.
void DrawArrow(const Com::CVector3D& p0, const Com::CVector3D& p1, double r);

// Solid curved arrow along the ring of radius ring_radius from angle theta0 towards theta1, tube
// radius tube_radius (shrunk when the arc is too short for the head), n segments along the arc.
void DrawRingArrow2(unsigned n, double ring_radius, double tube_radius, const Com::CVector3D& c,
                    const Com::CMatrix3& R, const Com::CVector3D& u, const Com::CVector3D& v,
                    const Com::CVector3D& w, double theta0, double theta1);

// The flat form of DrawRingArrow2: a band across the axis w with a flat head.
void DrawRingArrow(unsigned n, double ring_radius, double tube_radius, const Com::CVector3D& c,
                   const Com::CMatrix3& R, const Com::CVector3D& u, const Com::CVector3D& v,
                   const Com::CVector3D& w, double theta0, double theta1);

// Dashed ring of radius ring_radius: the points at angles k·step (k·step < 6.283) paired into
// dashes; w is not used. Nothing for a step that is not positive.
void DrawDotRing(double step, double ring_radius, const Com::CVector3D& c, const Com::CMatrix3& R,
                 const Com::CVector3D& u, const Com::CVector3D& v, const Com::CVector3D& w);

// The n quads of a ring band of radius ring_radius, 2·half_width wide along w, into a GL_QUADS
// block the caller opens and closes.
void DrawRing(unsigned n, double ring_radius, double half_width, const Com::CVector3D& c, const Com::CMatrix3& R,
              const Com::CVector3D& u, const Com::CVector3D& v, const Com::CVector3D& w);

// The handles of plank irb for the edit state edit_mode (an EDIT_HANDLE) that its held sides
// (contact corners fp and its joints) allow: the move balls with their stems, the rotation rings
// or the resize balls, the active handle brighter; balls 0.05·view_size in radius. Nothing for
// HANDLE_NONE or a plank index out of range. Lighting is off while it draws and left as found.
void DrawRigidBody_Ini_Mode(unsigned irb, const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                            const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                            const CContactPoints_RigidBody3D& fp, int edit_mode, double view_size);

// Valid-range glyph of handle h (an EDIT_HANDLE) of plank irb with weight, at mode parameter t
// within [tmin, tmax]: arrows (or ring arrows) from the middle of the range to where the plank
// would be at either bound, and for a move the mode's dashed axis (dashes 0.03·view_size),
// black while is_sound, red otherwise. Nothing for handles 10, 11 or outside 0-11, or a plank
// index out of range.
void DrawRigidBody_Ini_BoundMode(unsigned irb, const std::vector<CCorpel_Ini>& aRI,
                                 const std::vector<CJoint_Fix>& aFix,
                                 const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                                 const CContactPoints_RigidBody3D& fp, int h, double weight, double t, double tmin,
                                 double tmax, double view_size, bool is_sound);

// Displacement glyph of design mode imode (a DESIGN_MODE) of plank irb moved by t with weight:
// a light-blue arrow or ring arrow from where the plank was to where the change put it. Nothing
// for modes 8 and above, or a plank index out of range. view_size is not used.
void DrawRigidBody_Ini_ModeDist(unsigned irb, const std::vector<CCorpel_Ini>& aRI,
                                const std::vector<CJoint_Fix>& aFix,
                                const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                                const CContactPoints_RigidBody3D& fp, int imode, double weight, double t,
                                double view_size);

// Displacement glyphs of the slots of a suggestion at parameter t, up to the first slot that
// names no plank of the model.
void DrawModeDist(const CJointedRigidBody& jrb, const CDesModeBound& mb, double t, double view_size);

#endif

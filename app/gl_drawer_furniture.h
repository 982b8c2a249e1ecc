// OpenGL drawing of a furniture model in its design or current configuration: planks, floor
// corners, nails coloured by their capacity, weights and the floor. Immediate mode, into whatever
// window and projection is current. Every routine reads whether lighting is on when it starts and
// leaves it so, and sets its own colours, materials and line widths.
//
// Configuration flags: is_current true draws the current (solved) configuration, in which a
// plank-local point p lies at Rdef·Rini·p + pos + disp, false the design one, Rini·p + pos.
#ifndef APP_GL_DRAWER_FURNITURE_H
#define APP_GL_DRAWER_FURNITURE_H

#include <utility>
#include <vector>

#include "furniture/furniture.h"
#include "furniture/nail.h"
#include "mechanics/rigidbody.h"
#include "ostrel/vector3d.h"

// Colour of every plank that a drawing call does not list (RGBA).
extern const float colorDef[4];

// The whole model: red marks at the flagged floor corners (design configuration only), the nails
// of every joint (black within capacity, red beyond it), every plank (those listed in aIndPlank in
// color, the others in colorDef) and every weight. Indices that name no plank are ignored.
// dir_view, the direction towards the viewer, is handed to the weight glyph.
void Draw(const CJointedRigidBody& jrb, bool is_current, std::vector<unsigned int> aIndPlank, const float* color,
          const Com::CVector3D& dir_view);

// One plank box in its design configuration: black wire frame and a translucent solid (blending
// on while it draws).
void DrawRigidBody_Ini(const CCorpel_Ini& ini, const float* color);
// One plank box in its current configuration; blending as found.
void DrawRigidBody_Def(const CCorpel_Ini& ini, const CCorpel_Def& def, const float* color);

// The nails of joint jf, which meets its first plank with big face idir0 and its second with
// face idir1: the planks are looked up in aRI and aRD.
void DrawNails(const CJoint_Fix& jf, unsigned int idir0, unsigned int idir1, const std::vector<CCorpel_Ini>& aRI,
               const std::vector<CCorpel_Def>& aRD, bool is_current, const CNailJoint& nail, bool is_within_capacity);
// The nails of one joint: a line of len_nail into the second plank along the outward normal of its
// joint face and a head disk of rad_head just outside the first plank, black within capacity and red
// beyond it; line width 3. A joint of two big faces (idir1 4 or 5) has no such nails: nothing drawn.
void DrawNails(unsigned int idir0, unsigned int idir1, const CCorpel_Ini& ini0, const CCorpel_Def& def0,
               const CCorpel_Ini& ini1, const CCorpel_Def& def1, bool is_current, const CNailJoint& nail,
               bool is_within_capacity);

// A weight as a dark solid standing on its point of application against its force, 0.005·√|F|
// wide (a zero force draws nothing). dir_view is not used.
void DrawExternalForce(const CCorpel_Ini& ini, const CCorpel_Def& def, const CExternalForceOnRigidBody& ef,
                       bool is_current, const Com::CVector3D& dir_view);

// The floor: a 20 × 20 quad in colour (r, g, b) centred at floor_pos with a grey grid of unit cells.
void DrawFloor(const CContactProp& floor, float r, float g, float b);

// Joint glyph: a sphere at the joint (magenta highlighted, else cyan), white lines to both plank
// centres, the moment multipliers in red (0.1 per N·m) and the force in blue (0.001 per N).
// is_design true draws the design configuration.
void DrawFixJoint(bool is_design, bool is_highlight, const CJoint_Fix& jf, const CJoint_Fix_Force& force,
                  const std::vector<CCorpel_Ini>& aRI, const std::vector<CCorpel_Def>& aRD);

// Vertex pairs of the floor forces at the plank's flagged corners, into a line batch the caller
// opens: friction spring in yellow and penalty contact in magenta, 0.001 per N.
void DrawContactForce(const CCorpel_Ini& ini, const CCorpel_Def& def, const CContactPoints_RigidBody3D& fp,
                      const CContactProp& floor);

// The picked plank moved by t along a design mode, with its equilibrium rates: kept for callers of
// the older drawing interface; it draws nothing.
void DrawPickedPlank(const CDesignSensitivity& mode, const CSimulationSensitivity& rates, double t, unsigned int irb,
                     const CCorpel_Ini& ini, const CCorpel_Def& def, const CContactPoints_RigidBody3D& fp);

// One vertex at p; both spellings emit the same.
void myGlVertex3d(const Com::CVector3D& p);
void myGLVertex3d(const Com::CVector3D& p);

#endif

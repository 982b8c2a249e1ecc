// Plank states, floor contact corners, loads and joint records; plank poses and ray tests.
#ifndef MECHANICS_RIGIDBODY_H
#define MECHANICS_RIGIDBODY_H

#include <vector>

#include "ostrel/matrix3d.h"
#include "ostrel/vector3d.h"

// Faces of a plank box in plank coordinates: four edge faces, then the two big faces.
enum PLANK_FACE {
  FACE_POS_X = 0,
  FACE_NEG_X = 1,
  FACE_POS_Y = 2,
  FACE_NEG_Y = 3,
  FACE_POS_Z = 4,
  FACE_NEG_Z = 5,
};

// Outward unit normal of each face, plank coordinates.
inline const Com::CVector3D aFaceNormal[6] = {
    Com::CVector3D(1, 0, 0), Com::CVector3D(-1, 0, 0), Com::CVector3D(0, 1, 0),
    Com::CVector3D(0, -1, 0), Com::CVector3D(0, 0, 1), Com::CVector3D(0, 0, -1)};

// Component-wise absolute value of aFaceNormal: the axis each face is normal to.
inline const Com::CVector3D aFaceNormalAbs[6] = {
    Com::CVector3D(1, 0, 0), Com::CVector3D(1, 0, 0), Com::CVector3D(0, 1, 0),
    Com::CVector3D(0, 1, 0), Com::CVector3D(0, 0, 1), Com::CVector3D(0, 0, 1)};

// Per face its outward normal n and two in-face axes u, v (in that order), plank coordinates.
inline const Com::CVector3D aFaceFrame[6][3] = {
    {aFaceNormal[0], Com::CVector3D(0, 1, 0), Com::CVector3D(0, 0, 1)},
    {aFaceNormal[1], Com::CVector3D(0, 1, 0), Com::CVector3D(0, 0, 1)},
    {aFaceNormal[2], Com::CVector3D(1, 0, 0), Com::CVector3D(0, 0, 1)},
    {aFaceNormal[3], Com::CVector3D(1, 0, 0), Com::CVector3D(0, 0, 1)},
    {aFaceNormal[4], Com::CVector3D(1, 0, 0), Com::CVector3D(0, 1, 0)},
    {aFaceNormal[5], Com::CVector3D(1, 0, 0), Com::CVector3D(0, 1, 0)}};

// Design configuration of one plank.
class CCorpel_Ini {
public:
  CCorpel_Ini() : crv{0, 0, 0}, mass(1), inertia{1, 1, 1}, len{0, 0, 0} {}
  // World position of the plank-local point p in the design configuration: Rini·p + pos.
  Com::CVector3D GetInitialPosition(const Com::CVector3D& p) const;
  // Rini, the matrix of the design rotation (plank frame to world).
  Com::CMatrix3 GetInitialRotMatrix() const;
  // Design rotation becomes M·Rini (M about the world axes).
  void AddRotation_IniLeft(const Com::CMatrix3& M);

  double crv[3];          // design rotation Rini, conformal rotation vector
  Com::CVector3D pos;     // design position of the box centre, world
  double mass;            // mass, kg
  double inertia[3];      // principal moments of inertia about local x, y, z
  double len[3];          // box edge lengths lx, ly, lz (lz the thickness); 0 until the owner sets them
};

// Face f of a plank in its design pose, world frame: outward unit normal N, centre Fc, and U, V the
// half-edge vectors along the face's two in-face axes (aFaceFrame order).
struct CPlankFace {
  Com::CVector3D N, Fc, U, V;
};
// Normal, centre and half edges of face f (0-5) of the plank.
CPlankFace GetPlankFace(const CCorpel_Ini& ini, unsigned int f);
// Centre of face f (0-5) in plank coordinates, ½·n(f)⊙(lx, ly, lz) (m).
Com::CVector3D GetFaceCentreLocal(const CCorpel_Ini& ini, unsigned int f);

// New box lengths len (m), the mass scaled by the volume ratio and the box inertia recomputed;
// the caller keeps every length positive.
void SetBoxLength_VolumeRatio(CCorpel_Ini& ini, const double len[3]);
// New length lx and width ly (m) at the plank's own density (mass = density × volume, box inertia);
// false, nothing changed, when the density is undefined or a new length is not positive and finite.
bool SetBoxLength_KeepDensity(CCorpel_Ini& ini, double lx, double ly);

// Current state of one plank relative to its design configuration.
class CCorpel_Def {
public:
  CCorpel_Def() : crv{0, 0, 0} {}
  // Current increment becomes Rdef·M (M in the increment frame).
  void AddRotation_IncRight(const Com::CMatrix3& M);

  Com::CVector3D disp;   // displacement of the centre from the design position, world
  double crv[3];         // current rotation increment Rdef, conformal rotation vector
  Com::CVector3D velo;   // velocity of the centre (backward-Euler step only)
  Com::CVector3D omega;  // angular velocity, increment frame
};

// One plank holding its design part and its current part, in that order.
class CRigidBody3D : public CCorpel_Ini, public CCorpel_Def {
public:
  // Current rotation Rdef·Rini.
  Com::CMatrix3 GetRotMatrix() const;
};

// World position of the plank-local point p in the current state: Rdef·Rini·p + pos + disp.
Com::CVector3D GetCurrentPosition(const Com::CVector3D& p, const CCorpel_Ini& ini, const CCorpel_Def& def);

// One floor-contact corner of a plank with its friction state.
class CFrictionPoint {
public:
  CFrictionPoint() : depth(-1.0), state(0), contact(false) {}

  double depth;           // penetration depth of the last dynamic step; negative: not in contact then
  Com::CVector3D anchor;  // friction anchor, world
  int state;              // 0 free, 1 sticking, 2 sliding
  bool contact;           // the corner takes part in the static analysis
};

// The four floor-contact corners of one plank, on its mid-plane, counter-clockwise seen from +z.
class CContactPoints_RigidBody3D {
public:
  CContactPoints_RigidBody3D() : aCP(4) {}
  // Plank-local position of corner i of a box lx × ly × lz: 0.5·(lx·cx, ly·cy, lz·cz).
  Com::CVector3D GetPosContactPoint(unsigned int i, double lx, double ly, double lz) const;
  // ∂p_i/∂(lx, ly, lz) of corner i: 0.5·diag(cx, cy, cz).
  Com::CMatrix3 GetSensMat_ContPointParam(unsigned int i) const;

  // Signs (cx, cy, cz) of the corners.
  static constexpr double corner[4][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  // The two corners on each edge face 0-3.
  static constexpr unsigned int edge_corner[4][2] = {{1, 2}, {3, 0}, {2, 3}, {0, 1}};

  std::vector<CFrictionPoint> aCP;
};

// Edges a plank stands on: bit f (edge face f = 0-3) is set when both corners of that edge are
// flagged for contact; a plank lying flat on all four corners sets all four bits.
unsigned int GetContactSideMask(const CContactPoints_RigidBody3D& fp);

// The floor; friction coefficients travel separately.
class CContactProp {
public:
  CContactProp() : stiff_contact(0), stiff_friction(0) {}

  Com::CVector3D floor_pos;     // a point of the floor plane, world
  Com::CVector3D floor_normal;  // unit upward normal of the floor
  double stiff_contact;         // penalty stiffness kc of the normal contact; 0 until the owner sets it
  double stiff_friction;        // stiffness kf of the friction spring; 0 until the owner sets it
};

// A point load on one plank.
class CExternalForceOnRigidBody {
public:
  CExternalForceOnRigidBody() : irb(0) {}

  unsigned int irb;          // loaded plank
  Com::CVector3D pos_local;  // application point, plank coordinates
  Com::CVector3D force;      // force, world
};

// A nailed joint between two planks as a soft constraint with six multipliers.
class CJoint_Fix final {
public:
  CJoint_Fix() : ct(0), cr(0), irb0(0), irb1(0) {}
  // Number of multipliers of a joint.
  virtual unsigned int GetDOF() const { return 6; }

  double ct;                 // translational compliance
  double cr;                 // rotational compliance
  Com::CVector3D pos_joint;  // joint point, world, design configuration
  Com::CVector3D axis[3];    // joint frame axes, world
  unsigned int irb0;         // first plank, meeting the joint with a big face
  unsigned int irb1;         // second plank
};

// Multipliers of one joint: force (0-2) and moment (3-5), world frame, with their rates.
class CJoint_Fix_Force final {
public:
  CJoint_Fix_Force() : lambda{0, 0, 0, 0, 0, 0}, lambda_rate{0, 0, 0, 0, 0, 0} {}
  // Sets all multipliers and rates to 0.
  virtual void Clear();

  double lambda[6];
  double lambda_rate[6];  // backward-Euler step only
};

// Line o + t·d (both ways) against the plank box in its design pose. On a hit writes the world
// hit point and the face index and returns true; the crossing of smallest t wins, crossings
// behind o (t < 0) included, equal t keeping the lower face. On a miss the outputs stay untouched.
bool IsRayCollide_Ini(const Com::CVector3D& o, const Com::CVector3D& d, Com::CVector3D& hit, unsigned int& iface,
                      const CCorpel_Ini& ini);

// After a backward-Euler solve, x the plank's six solved entries: velo += x0..2, disp += dt·velo,
// omega += x3..5, Rdef ← Rdef·Rot(dt·omega); is_first_iter must be true.
void UpdateSolution_BackwardEular(CCorpel_Def& def, const double* x, double dt, bool is_first_iter);

#endif

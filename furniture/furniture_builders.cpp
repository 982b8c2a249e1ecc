// Builders that add a plank already joined to the design.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <iostream>

#include "furniture/furniture.h"
#include "furniture/joint_connectivity.h"
#include "furniture/nail.h"

namespace {

// The two faces across the thickness: 4 looks along the plank's +z and 5 along its -z. AddFixJoint
// accepts just these as the first face of a joint.
bool IsBigFace(unsigned f) { return f == 4 || f == 5; }

// Joins end face (1 for the −x end, 0 for the +x end) of plank inew to face f of plank k at p:
// a big face of k is the one the new plank extends from; an edge face of k meets the new plank's
// big face that looks towards it.
void JoinPlankEnd(CJointedRigidBody& jrb, unsigned k, unsigned f, unsigned inew, unsigned iend,
                  const Com::CVector3D& p) {
  const Com::CVector3D ex(1, 0, 0), ey(0, 1, 0), ez(0, 0, 1);
  const Com::CMatrix3 Rk = jrb.aRI[k].GetInitialRotMatrix();
  const Com::CMatrix3 Rnew = jrb.aRI[inew].GetInitialRotMatrix();
  if (IsBigFace(f)) {
    // A plank joined at its -x end extends along its own +x, and one joined at its +x end extends
    // along -x, so the sign test flips with iend. The caller's f merely says that a big face is
    // meant; the side is chosen here.
    const double dot = Com::Dot(Rk * ez, Rnew * ex);
    const bool is_pos = (iend == 1) ? (dot > 0) : (dot < 0);
    jrb.AddFixJoint(k, inew, is_pos ? 4 : 5, iend, p, ex, ey, ez, jrb.joint_ct, jrb.joint_cr);
  } else {
    // A non-negative dot means the new plank's +z points away from plank k, so its -z face, 5, is
    // the one that meets k. The planks swap roles here: the new one comes first because it
    // supplies the big face.
    const double dot = Com::Dot(Rnew * ez, Rk * aFaceNormal[f]);
    jrb.AddFixJoint(inew, k, dot >= 0 ? 5 : 4, f, p, ex, ey, ez, jrb.joint_ct, jrb.joint_cr);
  }
}

// Call this after the joints are added, since the connectivity step works from the joint and face
// lists. Both steps receive the plank list to adjust, so lengths passed to a builder may differ
// from those kept.
void EnforceFloorAndJoints(CJointedRigidBody& jrb) {
  EnforceContact_ChangeBoxLen(jrb.aRI, jrb.aFP, jrb.contact_prop.floor_normal, jrb.contact_prop.floor_pos);
  EnforceJointConnectivity_ChangeBoxLen(jrb.aRI, jrb.aFix, jrb.aFixDir, true);
}

}  // namespace

unsigned CJointedRigidBody::AddRigidBody_BoxLeg(double lx, double ly, double lz, double density,
                                                const Com::CVector3D& centre, const Com::CMatrix3& rotation,
                                                unsigned k, unsigned f) {
  assert(k < aRI.size());
  assert(f < 6);
  const unsigned inew = AddRigidBody_Box(lx, ly, lz, density, centre, rotation);
  if (inew == kRefusedPlank) return inew;
  const Com::CVector3D ex = aRI[inew].GetInitialRotMatrix() * Com::CVector3D(1, 0, 0);
  // The joint sits at the middle of the -x end: with lx = 0.4, no rotation and the centre at the
  // origin, that is (-0.2, 0, 0).
  JoinPlankEnd(*this, k, f, inew, 1, centre - (0.5 * lx) * ex);
  EnforceFloorAndJoints(*this);
  // AddFixJoint has already placed nails, but on the boxes as they were before the enforcement, so
  // they are placed again.
  PlaceNailsToJoint(aNailJoint, aRI, aFix, aFixDir);
  return inew;
}

unsigned CJointedRigidBody::AddRigidBody_BoxConnect(double lx, double ly, double lz, double density,
                                                    const Com::CVector3D& centre, const Com::CMatrix3& rotation,
                                                    unsigned k0, unsigned f0, unsigned k2, unsigned f2) {
  assert(k0 < aRI.size() && k2 < aRI.size());
  assert(f0 < 6 && f2 < 6);
  const unsigned inew = AddRigidBody_Box(lx, ly, lz, density, centre, rotation);
  if (inew == kRefusedPlank) return inew;
  const Com::CVector3D ex = aRI[inew].GetInitialRotMatrix() * Com::CVector3D(1, 0, 0);
  JoinPlankEnd(*this, k0, f0, inew, 1, centre - (0.5 * lx) * ex);
  JoinPlankEnd(*this, k2, f2, inew, 0, centre + (0.5 * lx) * ex);
  EnforceFloorAndJoints(*this);
  PlaceNailsToJoint(aNailJoint, aRI, aFix, aFixDir);
  return inew;
}

unsigned CJointedRigidBody::ConnectPlanks(unsigned irb0, unsigned irb1, const Com::CVector3D& p0,
                                          const Com::CVector3D& p1) {
  // Refusals instead of stops: the suggestion search tries many point pairs.
  if (aRI.empty() || aFix.empty() || irb0 >= aRI.size() || irb1 >= aRI.size()) return kRefusedPlank;
  const Com::CVector3D ez(0, 0, 1);
  const Com::CVector3D z0 = aRI[irb0].GetInitialRotMatrix() * ez;
  const Com::CVector3D z1 = aRI[irb1].GetInitialRotMatrix() * ez;
  Com::CVector3D w = Com::Cross(z0, z1);
  // Nearly parallel planks have normals whose cross product gives no usable direction, so the
  // width axis is taken from one normal and the world z axis instead.
  if (w.DLength() < 1.0e-5) w = Com::Cross(z1, ez);
  if (w.DLength() < 1.0e-12) return kRefusedPlank;  // both planks lie flat in the xy plane: no width axis
  w.SetNormalizedVector();
  const Com::CVector3D d = p0 - p1;
  // Splits d into a width part along w and a length part across it. For d = (0.3, 0.4, 0) and w =
  // (0, 1, 0) the plank is 0.3 long and 0.4 wide.
  const Com::CVector3D a = d - Com::Dot(w, d) * w;
  const double lenx = a.Length();
  const double leny = std::max(thickness, std::fabs(Com::Dot(d, w)));
  const double lenz = thickness;
  const Com::CVector3D centre = 0.5 * (p0 + p1);
  std::cout << lenx << " " << leny << " " << lenz << std::endl;
  // Coinciding points, or points separated only along w, give zero length. They must be refused
  // before the division by lenx; the negated test also catches NaN.
  if (!(lenx > 0 && leny > 0 && lenz > 0) || !std::isfinite(lenx) || !std::isfinite(leny)) return kRefusedPlank;
  const Com::CVector3D ex = (1.0 / lenx) * a;
  const unsigned inew = AddRigidBody_Box(lenx, leny, lenz, rho, centre, Com::CMatrix3::FromColumns(ex, w, Com::Cross(ex, w)));
  if (inew == kRefusedPlank) return inew;
  // The x axis runs from p1 to p0, so the +x end (0) belongs to p0 and the -x end (1) to p1.
  JoinPlankEnd(*this, irb0, 4, inew, 0, p0);
  JoinPlankEnd(*this, irb1, 4, inew, 1, p1);
  EnforceFloorAndJoints(*this);
  return inew;
}

unsigned CJointedRigidBody::AddLeg(unsigned irb, const Com::CVector3D& p0, const Com::CVector3D& p1) {
  assert(aRI.size() > 0);
  assert(aFix.size() > 0);
  assert(irb < aRI.size());
  const double len = (p0 - p1).Length();
  if (!(len > 0) || !std::isfinite(len)) return kRefusedPlank;
  const Com::CVector3D ex = (1.0 / len) * (p0 - p1);
  Com::CVector3D ey = Com::Cross(ex, aRI[irb].GetInitialRotMatrix() * Com::CVector3D(0, 0, 1));
  if (ey.DLength() < 1.0e-12) return kRefusedPlank;  // a leg along the plank's normal has no width axis
  ey.SetNormalizedVector();
  // Thickness serves as both width and depth. At 0.012 a leg shorter than 0.0108 is refused by the
  // box builder.
  const unsigned inew = AddRigidBody_Box(len, thickness, thickness, rho, 0.5 * (p0 + p1),
                                         Com::CMatrix3::FromColumns(ex, ey, Com::Cross(ex, ey)));
  if (inew == kRefusedPlank) return inew;
  JoinPlankEnd(*this, irb, 4, inew, 0, p0);
  return inew;
}

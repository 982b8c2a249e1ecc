/*
 * Holds the furniture model as parallel lists: planks share one index across their design,
 * current-state and contact lists, and joints share another across frames, faces, nails and
 * multipliers. Adding a plank or joint extends the whole group at once, and deletion rebuilds the
 * lists with renumbered references, so an index stays valid throughout its group. The current pose
 * is kept as an increment on the design pose, which lets the design move while the current pose
 * stays put. Set the floor before adding box planks, because their contact flags are computed on
 * insertion.
 */
#include "furniture/furniture.h"

#include <cassert>
#include <cmath>
#include <iostream>

#include "furniture/nail.h"

CJointedRigidBody::CJointedRigidBody()
    : rho(0), thickness(0), joint_ct(0), joint_cr(0), gravity(0, 0, 0), mu_s(0), mu_k(0) {
  contact_prop.floor_pos.SetZero();
  contact_prop.floor_normal.SetZero();
  contact_prop.stiff_contact = 0;
  contact_prop.stiff_friction = 0;
}

void CJointedRigidBody::Clear() {
  aFix.clear();
  aFixDir.clear();
  aNailJoint.clear();
  aRI.clear();
  aRD.clear();
  aJFixForce.clear();
  aFP.clear();
  aExtForce.clear();
}

void CJointedRigidBody::SetDefaultModelParameters() {
  gravity = Com::CVector3D(0, -10, 0);
  contact_prop.floor_pos = Com::CVector3D(0, 0, 0);
  contact_prop.floor_normal = Com::CVector3D(0, 1, 0);
  contact_prop.stiff_contact = 10000;
  contact_prop.stiff_friction = 10000;
  mu_s = 0.5;
  mu_k = 0.4;
  thickness = 0.012;
  rho = 300;
  joint_ct = 1.0e-5;
  joint_cr = 1.0e-5;
}

void CJointedRigidBody::ClearValue() {
  for (CCorpel_Def& rd : aRD) {
    rd.disp.SetZero();
    rd.crv[0] = rd.crv[1] = rd.crv[2] = 0;
    rd.velo.SetZero();
    rd.omega.SetZero();
  }
  for (unsigned ifix = 0; ifix < aJFixForce.size(); ++ifix) aJFixForce[ifix].Clear();
}

unsigned CJointedRigidBody::AddRigidBody() {
  assert(aFP.size() == aRI.size());
  const unsigned n = aRI.size();
  CCorpel_Ini ri;
  ri.crv[0] = ri.crv[1] = ri.crv[2] = 0;
  ri.pos.SetZero();
  ri.mass = 1;
  ri.inertia[0] = ri.inertia[1] = ri.inertia[2] = 1;
  ri.len[0] = ri.len[1] = ri.len[2] = 1;  // a unit box until the caller writes the record
  aRI.push_back(ri);
  aFP.push_back(CContactPoints_RigidBody3D());
  aRD.push_back(CCorpel_Def());
  return n;
}

unsigned CJointedRigidBody::AddRigidBody_Box(double lx, double ly, double lz, double density,
                                             const Com::CVector3D& centre, const Com::CMatrix3& rotation) {
  assert(aFP.size() == aRI.size());
  assert(aFP.size() == aRD.size());
  // With lz = 0.012 the shortest accepted lx or ly is 0.0108. A NaN length slips through this
  // comparison but fails the negated ones below. Both refusals come before the first push, so the
  // lists stay untouched.
  if (0.9 * lz > lx || 0.9 * lz > ly) return kRefusedPlank;
  // A box without volume would give a zero mass and divide by zero wherever its density is taken.
  if (!(lx > 0) || !(ly > 0) || !(lz > 0)) return kRefusedPlank;
  aFP.push_back(CContactPoints_RigidBody3D());
  const unsigned n = aRI.size();
  CCorpel_Ini ri;
  ri.len[0] = lx;
  ri.len[1] = ly;
  ri.len[2] = lz;
  const double m = lx * ly * lz * density;
  ri.mass = m;
  // Solid box about its centre, with 1/12 written out. For 1 x 0.2 x 0.012 at density 300 the mass
  // is 0.72 and this first value is 0.72 * (0.04 + 0.000144) / 12, about 0.00241.
  ri.inertia[0] = m * (ly * ly + lz * lz) * 0.08333333333333333;
  ri.inertia[1] = m * (lz * lz + lx * lx) * 0.08333333333333333;
  ri.inertia[2] = m * (lx * lx + ly * ly) * 0.08333333333333333;
  ri.pos = centre;
  rotation.GetCRV_RotMatrix(ri.crv);
  aRI.push_back(ri);
  aRD.push_back(CCorpel_Def());
  CContactPoints_RigidBody3D& fp = aFP.back();
  for (unsigned ic = 0; ic < 4; ++ic) {
    const Com::CVector3D P = ri.GetInitialPosition(fp.GetPosContactPoint(ic, lx, ly, lz));
    // Depth is positive below the floor. With lz = 0.012 a corner counts as touching up to 0.0012
    // above it. While the floor normal is still zero, depth is 0 and every corner is flagged.
    const double depth = Com::Dot(contact_prop.floor_pos - P, contact_prop.floor_normal);
    fp.aCP[ic].contact = depth > -0.1 * lz;
  }
  return n;
}

unsigned CJointedRigidBody::AddFixJoint(unsigned irb0, unsigned irb1, unsigned idir0, unsigned idir1,
                                        const Com::CVector3D& p, const Com::CVector3D& a0, const Com::CVector3D& a1,
                                        const Com::CVector3D& a2, double c_t, double c_r) {
  const unsigned ifix = aFix.size();
  assert(idir0 == 4 || idir0 == 5);
  assert(aFixDir.size() == ifix);
  assert(aNailJoint.size() == ifix);
  // The nail placement below reads both planks and both faces at once.
  assert(irb0 < aRI.size());
  assert(irb1 < aRI.size());
  assert(idir1 < 6);
  aFixDir.push_back(std::make_pair(idir0, idir1));
  CJoint_Fix jf;
  jf.ct = c_t;
  jf.cr = c_r;
  jf.pos_joint = p;
  jf.axis[0] = a0;
  jf.axis[1] = a1;
  jf.axis[2] = a2;
  jf.irb0 = irb0;
  jf.irb1 = irb1;
  aFix.push_back(jf);
  aJFixForce.push_back(CJoint_Fix_Force());
  aNailJoint.push_back(CNailJoint());
  // Runs last because it takes the joint, face and nail lists together, and all of them must
  // already contain the new entry.
  PlaceNailsToJoint(aNailJoint, aRI, aFix, aFixDir);
  return ifix;
}

unsigned CJointedRigidBody::AddExternalForce(unsigned irb, const Com::CVector3D& point,
                                             const Com::CVector3D& force) {
  assert(irb < aRI.size());
  const unsigned iload = aExtForce.size();
  CExternalForceOnRigidBody ef;
  ef.irb = irb;
  ef.pos_local = point;
  ef.force = force;
  aExtForce.push_back(ef);
  return iload;
}

void CJointedRigidBody::DeleteRigidBody(unsigned irb) {
  std::cout << "Delete " << irb << std::endl;
  CJointedRigidBody next;
  next.rho = rho;
  next.thickness = thickness;
  next.joint_ct = joint_ct;
  next.joint_cr = joint_cr;
  next.gravity = gravity;
  next.contact_prop = contact_prop;
  next.mu_s = mu_s;
  next.mu_k = mu_k;
  // Maps old plank indices to new ones, with -1 for the removed plank. Deleting plank 1 of four
  // gives 0, -1, 1, 2.
  std::vector<int> aNewIndex(aRI.size(), -1);
  for (unsigned i = 0; i < aRI.size(); ++i) {
    if (i == irb) continue;
    aNewIndex[i] = static_cast<int>(next.aRI.size());
    next.aRI.push_back(aRI[i]);
    next.aRD.push_back(aRD[i]);
    next.aFP.push_back(aFP[i]);
  }
  for (unsigned ifix = 0; ifix < aFix.size(); ++ifix) {
    // Skipping these joints first keeps the -1 entry from being written into an unsigned plank
    // index. The load loop below relies on the same order.
    if (aFix[ifix].irb0 == irb || aFix[ifix].irb1 == irb) continue;
    CJoint_Fix jf = aFix[ifix];
    jf.irb0 = aNewIndex[jf.irb0];
    jf.irb1 = aNewIndex[jf.irb1];
    next.aFix.push_back(jf);
    next.aJFixForce.push_back(aJFixForce[ifix]);
    next.aNailJoint.push_back(aNailJoint[ifix]);
    next.aFixDir.push_back(aFixDir[ifix]);
  }
  for (const CExternalForceOnRigidBody& ef : aExtForce) {
    if (ef.irb == irb) continue;
    CExternalForceOnRigidBody moved = ef;
    moved.irb = aNewIndex[ef.irb];
    next.aExtForce.push_back(moved);
  }
  *this = next;
}

Com::CBoundingBox3D CJointedRigidBody::GetBoundingBox(bool is_current) const {
  // An empty model gets a fixed box of side 4 around the origin, so callers receive a usable
  // extent.
  if (aRI.empty()) return Com::CBoundingBox3D(-2, 2, -2, 2, -2, 2);
  Com::CBoundingBox3D bb;
  for (unsigned irb = 0; irb < aRI.size(); ++irb) {
    const CCorpel_Ini& ri = aRI[irb];
    for (unsigned ic = 0; ic < 4; ++ic) {
      const Com::CVector3D p = aFP[irb].GetPosContactPoint(ic, ri.len[0], ri.len[1], ri.len[2]);
      bb.AddPoint(is_current ? GetCurrentPosition(p, ri, aRD[irb]) : ri.GetInitialPosition(p));
    }
  }
  return bb;
}

void CJointedRigidBody::MoveInitialConfig_UnchangeCurrent(const Com::CVector3D& c, const Com::CVector3D& t,
                                                          const Com::CMatrix3& R) {
  const Com::CMatrix3 Rt = R.Trans();
  for (unsigned irb = 0; irb < aRI.size(); ++irb) {
    CCorpel_Ini& ri = aRI[irb];
    CCorpel_Def& rd = aRD[irb];
    ri.AddRotation_IniLeft(R);
    // The design rotation gains R on its left and the increment gains the transpose of R on its
    // right. The two cancel in the product, so the current orientation is unchanged.
    rd.AddRotation_IncRight(Rt);
    const Com::CVector3D pos_new = R * (ri.pos - c) + c + t;
    // Must precede the overwrite of ri.pos, or the difference would be zero. A pure shift of the
    // design by +0.1 in y lowers disp.y by 0.1, leaving pos + disp as it was.
    rd.disp += ri.pos - pos_new;
    ri.pos = pos_new;
  }
  for (CJoint_Fix& jf : aFix) jf.pos_joint = R * (jf.pos_joint - c) + c + t;
}

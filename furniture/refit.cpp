/*
 * Moves a design rigidly so that its sticking corners fit the floor and their friction anchors,
 * then lets the jointed planks settle. A first guess comes from the planks' mean rotation and the
 * shift of their common gravity centre; three Newton steps refine it. Only then are the anchors
 * put on the fitted corners and time steps run towards rest. This happens on a copy that replaces
 * the design once the fit has succeeded. Finally, corners whose friction force exceeds the static
 * limit are reported on standard output.
 */
#include "furniture/refit.h"

#include <cassert>
#include <cmath>
#include <iostream>

#include "mechanics/jointed_rigidbody_contact.h"
#include "mechanics/rigid_pointset.h"
#include "ostrel/matrix3d.h"
#include "ostrel/matvec/matdiafrac_blkcrs.h"

using Com::CMatrix3;
using Com::CVector3D;

namespace Refit {

// Divides by the summed mass, so the list must hold planks with a non-zero total; the refit
// returns early on an empty design for that reason.
CVector3D GetGravityCenter(bool current, const std::vector<CCorpel_Ini>& aRI, const std::vector<CCorpel_Def>& aRD) {
  if (current) assert(aRD.size() == aRI.size());
  CVector3D sum;
  double mass = 0;
  for (unsigned int i = 0; i < aRI.size(); ++i) {
    const CVector3D x = current ? aRI[i].pos + aRD[i].disp : aRI[i].pos;
    sum += aRI[i].mass * x;
    mass += aRI[i].mass;
  }
  sum /= mass;
  return sum;
}

}  // namespace Refit

namespace {

CVector3D CornerDesignPosition(const CJointedRigidBody& jrb, unsigned int irb, unsigned int ic) {
  const CCorpel_Ini& ini = jrb.aRI[irb];
  return ini.GetInitialPosition(jrb.aFP[irb].GetPosContactPoint(ic, ini.len[0], ini.len[1], ini.len[2]));
}

// True when the corners that stick fix a rigid pose: three of them not on one line.
bool IsPoseFixedBySticking(const CJointedRigidBody& jrb) {
  std::vector<CVector3D> aP;
  for (unsigned int irb = 0; irb < jrb.aRI.size(); ++irb) {
    for (unsigned int ic = 0; ic < 4; ++ic) {
      if (jrb.aFP[irb].aCP[ic].state == 1) aP.push_back(CornerDesignPosition(jrb, irb, ic));
    }
  }
  if (aP.size() < 3) return false;
  unsigned int ib = 0;
  // The corner farthest from the first gives the longest baseline, so coinciding corners of
  // neighbouring planks cannot spoil the line test.
  for (unsigned int k = 1; k < aP.size(); ++k) {
    if ((aP[k] - aP[0]).Length() > (aP[ib] - aP[0]).Length()) ib = k;
  }
  const CVector3D d = aP[ib] - aP[0];
  if (!(d.Length() > 1e-9)) return false;
  double area = 0;
  for (const CVector3D& p : aP) area = std::fmax(area, Cross(d, p - aP[0]).Length());
  // The cross product is baseline length times distance from the line, so dividing by |d|² makes
  // the test independent of scale. A corner 0.3 m off a 1 m baseline gives 0.3, far above 1e-9.
  return area > 1e-9 * d.DLength();
}

// One Newton step of the rigid fit of the flagged corners to the floor and their anchors;
// false when the fit matrix cannot be inverted or the step is not finite.
bool FitStep(CJointedRigidBody& jrb) {
  const CContactProp& cp = jrb.contact_prop;
  const CVector3D& n = cp.floor_normal;
  // Has to be taken anew in each step, because the previous one moved the design; r and the
  // rotation below both refer to this point.
  const CVector3D c = Refit::GetGravityCenter(false, jrb.aRI, jrb.aRD);
  CVector3D Gt, Gr;
  CMatrix3 Kcc, Kcr, Krc, Krr;
  for (unsigned int irb = 0; irb < jrb.aRI.size(); ++irb) {
    for (unsigned int ic = 0; ic < 4; ++ic) {
      const CFrictionPoint& fp = jrb.aFP[irb].aCP[ic];
      if (!fp.contact) continue;
      const CVector3D r = CornerDesignPosition(jrb, irb, ic) - c;
      CVector3D gc, gr;
      CMatrix3 Hcc, Hcr, Hrc, Hrr;
      Get1stDer_StaticFrictionEnergy(gc, gr, c, r, fp.anchor, n, cp.stiff_friction);
      Get2ndDer_StaticFrictionEnergy(Hcc, Hcr, Hrc, Hrr, c, r, fp.anchor, n, cp.stiff_friction);
      Gt += gc;
      Gr += gr;
      Kcc += Hcc;
      Kcr += Hcr;
      Krc += Hrc;
      Krr += Hrr;
      Get1stDer_ContactEnergy(gc, gr, c, r, cp.floor_pos, n, cp.stiff_contact);
      Get2ndDer_ContactEnergy(Hcc, Hcr, Hrr, c, r, cp.floor_pos, n, cp.stiff_contact);
      Gt += gc;
      Gr += gr;
      Kcc += Hcc;
      Kcr += Hcr;
      // The contact energy supplies no rotation-translation block, so the transpose of Hcr fills
      // it.
      Krc += Hcr.Trans();
      Krr += Hrr;
    }
  }
  double K[36];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      K[i * 6 + j] = Kcc.mat[i * 3 + j];
      K[i * 6 + 3 + j] = Kcr.mat[i * 3 + j];
      K[(3 + i) * 6 + j] = Krc.mat[i * 3 + j];
      K[(3 + i) * 6 + 3 + j] = Krr.mat[i * 3 + j];
    }
  }
  int info = 0;
  MatVec::CalcInvMat(K, 6, info);
  if (info == 1) return false;
  // The unknowns are three translations followed by three rotation components, in the same order
  // as the blocks of K. The step is the inverse of K times the negative gradient.
  const double g[6] = {-Gt.x, -Gt.y, -Gt.z, -Gr.x, -Gr.y, -Gr.z};
  double d[6];
  for (int i = 0; i < 6; ++i) {
    d[i] = 0;
    for (int j = 0; j < 6; ++j) d[i] += K[i * 6 + j] * g[j];
    if (!std::isfinite(d[i])) return false;
  }
  CMatrix3 R;
  R.SetRotMatrix_Cartesian(CVector3D(d[3], d[4], d[5]));
  jrb.MoveInitialConfig_UnchangeCurrent(c, CVector3D(d[0], d[1], d[2]), R);
  return true;
}

}  // namespace

void FindInitialConfiguration_SameFrictionAnchor(CJointedRigidBody& jrb) {
  const unsigned int nRB = static_cast<unsigned int>(jrb.aRI.size());
  const std::vector<CCorpel_Def>& aRD = jrb.aRD;
  assert(aRD.size() == nRB);
  // Nothing to fit; start-up refits the empty design, so this says nothing.
  if (nRB == 0) return;
  if (!IsPoseFixedBySticking(jrb)) {
    std::cout << "refit: fewer than three sticking corners off one line; the design stays as it is" << std::endl;
    return;
  }
  // Work on a copy so that a failed fit leaves the design as it was.
  CJointedRigidBody m = jrb;
  // Common rotation: the mean rotation increment of the planks.
  CVector3D crv_mean;
  // Passing through the matrix gives planks with equal rotations equal parameters, however their
  // crv was written, so the mean is not skewed.
  for (const CCorpel_Def& rd : m.aRD) {
    CMatrix3 R;
    R.SetRotMatrix_CRV(rd.crv);
    double crv[3];
    R.GetCRV_RotMatrix(crv);
    crv_mean += CVector3D(crv[0], crv[1], crv[2]);
  }
  crv_mean /= nRB;
  const double crv_q[3] = {crv_mean.x, crv_mean.y, crv_mean.z};
  CMatrix3 Q;
  Q.SetRotMatrix_CRV(crv_q);
  const CVector3D c = Refit::GetGravityCenter(false, m.aRI, m.aRD);
  m.MoveInitialConfig_UnchangeCurrent(c, Refit::GetGravityCenter(true, m.aRI, m.aRD) - c, Q);

  for (CContactPoints_RigidBody3D& fp : m.aFP) {
    // FitStep picks its corners by the contact flag, so the flag is narrowed here to those that
    // stick.
    for (CFrictionPoint& cp : fp.aCP) cp.contact = (cp.state == 1);
  }
  for (int itr = 0; itr < 3; ++itr) {
    if (!FitStep(m)) {
      std::cout << "refit: the fit of the sticking corners failed; the design stays as it is" << std::endl;
      return;
    }
  }
  for (unsigned int irb = 0; irb < nRB; ++irb) {
    for (unsigned int ic = 0; ic < 4; ++ic) {
      CFrictionPoint& cp = m.aFP[irb].aCP[ic];
      // The fit needed the old anchors as targets. Moving them onto the fitted corners afterwards
      // means the design starts without friction offset.
      if (cp.contact) cp.anchor = CornerDesignPosition(m, irb, ic);
    }
  }
  for (int istep = 0; istep < 100; ++istep) {
    double norm_res = 0, norm_upd = 0;
    const bool is_done = StepTime_BackwardEular_UntactAnchor_JointedRigidBodyContactSystem(
        0.1, m.aRI, m.aRD, m.aFix, m.aJFixForce, m.aExtForce, m.gravity, m.contact_prop, m.aFP, norm_res, norm_upd);
    // Ends once the update is negligible or a step fails, and after 100 steps at the latest.
    if (!is_done || norm_upd < 1e-10) break;
  }
  jrb = m;

  const CContactProp& cp = jrb.contact_prop;
  const CVector3D& n = cp.floor_normal;
  for (unsigned int irb = 0; irb < nRB; ++irb) {
    const CCorpel_Ini& ini = jrb.aRI[irb];
    for (unsigned int ic = 0; ic < 4; ++ic) {
      const CFrictionPoint& fp = jrb.aFP[irb].aCP[ic];
      if (!fp.contact) continue;
      const CVector3D X =
          GetCurrentPosition(jrb.aFP[irb].GetPosContactPoint(ic, ini.len[0], ini.len[1], ini.len[2]), ini, jrb.aRD[irb]);
      const double depth = Dot(cp.floor_pos - X, n);
      const CVector3D v = fp.anchor - X;
      const CVector3D F = cp.stiff_friction * (v - Dot(n, v) * n);
      // Static limit minus tangential spring force: with mu_s 0.5, a normal force of 40 and a
      // friction force of 25, the margin is 20 − 25 = −5 and the corner is reported. Nothing is
      // changed here.
      const double margin = jrb.mu_s * (cp.stiff_contact * depth * n).Length() - F.Length();
      if (margin < 0) std::cout << "detect slippery : " << irb << " " << ic << " " << margin << std::endl;
    }
  }
}

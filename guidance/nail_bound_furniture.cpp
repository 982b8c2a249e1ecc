#include "guidance/nail_bound_furniture.h"

#include <cassert>
#include <cmath>
#include <iostream>
#include <limits>

#include "furniture/joint_connectivity.h"
#include "ostrel/matrix3d.h"

int ind_picked_obj = -1;

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

Com::CMatrix3 RotMatrix(const CCorpel_Ini& ini) {
  Com::CMatrix3 R;
  R.SetRotMatrix_CRV(ini.crv);
  return R;
}

// A face-to-face joint would otherwise be reported on every idle tick.
void TellUnratedJointOnce(unsigned ifix) {
  static bool is_told = false;
  if (is_told) return;
  is_told = true;
  std::cout << "joint " << ifix << " joins two big faces: its nails are not rated" << std::endl;
}

}  // namespace

void CheckCapacity(double& shear, double& pull, const CJoint_Fix& /*joint*/, const Com::CVector3D& F,
                   const Com::CVector3D& M, unsigned idir0, unsigned idir1, const CCorpel_Ini& ini_enter,
                   const CCorpel_Def& /*def_enter*/, const CCorpel_Ini& ini_through,
                   const CCorpel_Def& /*def_through*/, const CNailJoint& nail) {
  assert(idir0!=4 && idir0!=5);
  assert(idir1==4 || idir1==5);
  assert(idir0 < 4);
  std::cout.setf(std::ios::fixed, std::ios::floatfield);
  const Com::CMatrix3 R = RotMatrix(ini_enter);
  const Com::CVector3D& n = aFaceNormal[idir0];
  const Com::CVector3D N = R * n;
  const double c = static_cast<double>(nail.aPosHead.size());
  const Com::CVector3D Ft = F - Com::Dot(N, F) * N;
  // No nails, or none that holds: the joint carries nothing, whatever the load.
  if (c * nail.cap_shear > 0) shear = Ft.Length() / c / nail.cap_shear;
  else shear = kInfinity;
  const double embed = nail.len_nail - ini_through.len[2];
  if (c * embed * nail.cap_pull > 0) {
    const Com::CVector3D H = R * Com::CVector3D(-n.y, n.x, 0);
    const double Q = Com::Dot(M, H);
    pull = (std::fabs(Q) / (0.5 * ini_enter.len[2]) + Com::Dot(N, F)) / c / (embed * nail.cap_pull);
  } else {
    pull = kInfinity;
  }
}

bool DisplayJointCapacity(unsigned ifix, double& shear, double& pull, const std::vector<CCorpel_Ini>& aRI,
                          const std::vector<CCorpel_Def>& aRD, const std::vector<CJoint_Fix>& aFix,
                          const std::vector<CJoint_Fix_Force>& aJFixForce,
                          const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                          const std::vector<CNailJoint>& aNailJoint) {
  assert(ifix < aFix.size() && ifix < aFixDir.size() && ifix < aJFixForce.size() && ifix < aNailJoint.size());
  const unsigned idir0 = aFixDir[ifix].first;
  const unsigned idir1 = aFixDir[ifix].second;
  assert(idir0 == 4 || idir0 == 5);
  if (idir1 == 4 || idir1 == 5) {
    shear = pull = 0;
    TellUnratedJointOnce(ifix);
    return false;
  }
  const CJoint_Fix& jf = aFix[ifix];
  const double* lambda = aJFixForce[ifix].lambda;
  const Com::CVector3D F(-lambda[0], -lambda[1], -lambda[2]);
  const Com::CVector3D M(-lambda[3], -lambda[4], -lambda[5]);
  CheckCapacity(shear, pull, jf, F, M, idir1, idir0, aRI[jf.irb1], aRD[jf.irb1], aRI[jf.irb0], aRD[jf.irb0],
                aNailJoint[ifix]);
  return true;
}

bool CheckJointInside(unsigned ifix, const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                      const std::vector<std::pair<unsigned, unsigned>>& aFixDir) {
  assert(ifix < aFix.size());
  const unsigned idir0 = aFixDir[ifix].first;
  assert(idir0 == 4 || idir0 == 5);
  Com::CVector3D p0, p1;
  return GetIntersectionOfTwoPlanks(p0, p1, aRI[aFix[ifix].irb0], aRI[aFix[ifix].irb1], idir0,
                                    aFixDir[ifix].second);
}

Com::CVector3D GetJointHingeAxis(const CCorpel_Ini& ini1, unsigned idir1) {
  assert(idir1 < 6);
  const Com::CVector3D& n = aFaceNormal[idir1];
  return RotMatrix(ini1) * Com::CVector3D(-n.y, n.x, 0);
}

int GetStatus(const CJointedRigidBody& jrb, int ind_picked) {
  const unsigned nfix = static_cast<unsigned>(jrb.aFix.size());
  for (unsigned ifix = 0; ifix < nfix; ++ifix) {
    const CJoint_Fix& jf = jrb.aFix[ifix];
    if (static_cast<int>(jf.irb0) != ind_picked && static_cast<int>(jf.irb1) != ind_picked) continue;
    if (!CheckJointInside(ifix, jrb.aRI, jrb.aFix, jrb.aFixDir)) return STATUS_JOINT_OUTSIDE;
  }
  const CContactProp& floor = jrb.contact_prop;
  for (unsigned irb = 0; irb < jrb.aRI.size(); ++irb) {
    const CCorpel_Ini& ini = jrb.aRI[irb];
    const CCorpel_Def& def = jrb.aRD[irb];
    const CContactPoints_RigidBody3D& fp = jrb.aFP[irb];
    for (unsigned ic = 0; ic < 4; ++ic) {
      if (!fp.aCP[ic].contact) continue;
      const Com::CVector3D P = GetCurrentPosition(fp.GetPosContactPoint(ic, ini.len[0], ini.len[1], ini.len[2]), ini, def);
      if (Com::Dot(floor.floor_pos - P, floor.floor_normal) < 0) return STATUS_TOPPLING;
      if (Com::Dot(floor.floor_normal, ini.pos + def.disp - floor.floor_pos) < 0) return STATUS_TOPPLING;
    }
  }
  for (unsigned ifix = 0; ifix < nfix; ++ifix) {
    double shear = 0, pull = 0;
    DisplayJointCapacity(ifix, shear, pull, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aFixDir, jrb.aNailJoint);
    if (!IsWithinCapacity(shear, pull)) return STATUS_JOINT_OVERLOAD;
  }
  return STATUS_SOUND;
}

int GetStatus(const CJointedRigidBody& jrb) { return GetStatus(jrb, ind_picked_obj); }

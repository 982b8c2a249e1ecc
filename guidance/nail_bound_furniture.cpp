#include "guidance/nail_bound_furniture.h"

#include <cassert>
#include <cmath>
#include <iostream>
#include <limits>

#include "furniture/joint_connectivity.h"
#include "ostrel/matrix3d.h"

int ind_picked_obj = 0;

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

// ---------------------------------------------------------------------------------------------
// Sound-structure test and valid range.

bool MoveInitialDesign(const CDesignSensitivity& desSens, double t, std::vector<CCorpel_Ini>& aRI,
                       std::vector<CJoint_Fix>& aFix) {
  assert(desSens.aPlank.size() == aRI.size());
  assert(desSens.aJoint.size() == aFix.size());
  // A box with a length at or below zero has no volume to scale the mass by.
  for (unsigned irb = 0; irb < aRI.size(); ++irb) {
    for (unsigned k = 0; k < 3; ++k) {
      if (!(aRI[irb].len[k] + t * desSens.aPlank[irb].dlen[k] > 0)) return false;
    }
  }
  for (unsigned irb = 0; irb < aRI.size(); ++irb) {
    CCorpel_Ini& ini = aRI[irb];
    const CDesignSensPlank& ds = desSens.aPlank[irb];
    ini.pos += t * ds.dpos;
    Com::CMatrix3 rot;
    rot.SetRotMatrix_Cartesian(t * ds.drot);
    ini.AddRotation_IniLeft(rot);
    const double len[3] = {ini.len[0] + t * ds.dlen.x, ini.len[1] + t * ds.dlen.y, ini.len[2] + t * ds.dlen.z};
    SetBoxLength_VolumeRatio(ini, len);
  }
  for (unsigned ifix = 0; ifix < aFix.size(); ++ifix) aFix[ifix].pos_joint += t * desSens.aJoint[ifix];
  return true;
}

namespace {

// A moved, repaired and solved copy of a design.
struct CMovedDesign {
  std::vector<CCorpel_Ini> aRI;
  std::vector<CJoint_Fix> aFix;
  std::vector<CNailJoint> aNailJoint;
  std::vector<CContactPoints_RigidBody3D> aFP;
  std::vector<CCorpel_Def> aRD;
  std::vector<CJoint_Fix_Force> aJFixForce;
};

// Moves copies of the design by t, tests their shape and joints, repairs them and solves from
// rest; false at the first failure (the solve not converging included).
bool MoveRepairSolve(CMovedDesign& md, double t, const CDesignSensitivity& desSens,
                     const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                     const std::vector<std::pair<unsigned, unsigned>>& aFixDir, const Com::CVector3D& gravity,
                     const CContactProp& floor, const std::vector<CContactPoints_RigidBody3D>& aFP,
                     const std::vector<CExternalForceOnRigidBody>& aExtForce,
                     const std::vector<CNailJoint>& aNailJoint) {
  md.aRI = aRI;
  md.aFix = aFix;
  if (!MoveInitialDesign(desSens, t, md.aRI, md.aFix)) return false;
  for (const CCorpel_Ini& ini : md.aRI) {
    if (ini.len[2] > ini.len[0] || ini.len[2] > ini.len[1]) return false;
  }
  for (unsigned ifix = 0; ifix < md.aFix.size(); ++ifix) {
    const CJoint_Fix& jf = md.aFix[ifix];
    Com::CVector3D p0, p1;
    if (!GetIntersectionOfTwoPlanks(p0, p1, md.aRI[jf.irb0], md.aRI[jf.irb1], aFixDir[ifix].first,
                                    aFixDir[ifix].second)) {
      return false;
    }
  }
  EnforceJointConnectivity_ChangeBoxLen(md.aRI, md.aFix, aFixDir, true);
  md.aNailJoint = aNailJoint;
  PlaceNailsToJoint(md.aNailJoint, md.aRI, md.aFix, aFixDir);
  md.aFP = aFP;
  EnforceContact_ChangeBoxLen(md.aRI, md.aFP, floor.floor_normal, floor.floor_pos);
  for (unsigned irb = 0; irb < md.aRI.size(); ++irb) {
    const CCorpel_Ini& ini = md.aRI[irb];
    for (unsigned ic = 0; ic < 4; ++ic) {
      CFrictionPoint& cp = md.aFP[irb].aCP[ic];
      if (cp.contact) cp.anchor = ini.GetInitialPosition(md.aFP[irb].GetPosContactPoint(ic, ini.len[0], ini.len[1], ini.len[2]));
    }
  }
  md.aRD.assign(md.aRI.size(), CCorpel_Def());
  md.aJFixForce.assign(md.aFix.size(), CJoint_Fix_Force());
  return SolveStaticEquilibrium(md.aRI, md.aRD, md.aFix, md.aJFixForce, aExtForce, gravity, floor, md.aFP)
      .is_converged;
}

// Floor depth of active corner ic of plank irb and whether the plank's centre is below the floor.
double CornerDepth(const CMovedDesign& md, unsigned irb, unsigned ic, const CContactProp& floor) {
  const CCorpel_Ini& ini = md.aRI[irb];
  const Com::CVector3D P =
      GetCurrentPosition(md.aFP[irb].GetPosContactPoint(ic, ini.len[0], ini.len[1], ini.len[2]), ini, md.aRD[irb]);
  return Com::Dot(floor.floor_pos - P, floor.floor_normal);
}
bool IsCentreBelowFloor(const CMovedDesign& md, unsigned irb, const CContactProp& floor) {
  return Com::Dot(floor.floor_normal, md.aRI[irb].pos + md.aRD[irb].disp - floor.floor_pos) < 0;
}

}  // namespace

bool IsSoundStructure(double t, const CDesignSensitivity& desSens, const std::vector<CCorpel_Ini>& aRI,
                      const std::vector<CJoint_Fix>& aFix, const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                      const Com::CVector3D& gravity, const CContactProp& floor,
                      const std::vector<CContactPoints_RigidBody3D>& aFP,
                      const std::vector<CExternalForceOnRigidBody>& aExtForce,
                      const std::vector<CNailJoint>& aNailJoint, bool is_capacity) {
  CMovedDesign md;
  if (!MoveRepairSolve(md, t, desSens, aRI, aFix, aFixDir, gravity, floor, aFP, aExtForce, aNailJoint)) return false;
  for (unsigned irb = 0; irb < md.aRI.size(); ++irb) {
    for (unsigned ic = 0; ic < 4; ++ic) {
      if (!md.aFP[irb].aCP[ic].contact) continue;
      if (CornerDepth(md, irb, ic, floor) < 0 || IsCentreBelowFloor(md, irb, floor)) return false;
    }
  }
  if (!is_capacity) return true;
  for (unsigned ifix = 0; ifix < md.aFix.size(); ++ifix) {
    const unsigned idir0 = aFixDir[ifix].first;
    const unsigned idir1 = aFixDir[ifix].second;
    assert(idir0 == 4 || idir0 == 5);
    if (idir1 == 4 || idir1 == 5) continue;
    const CJoint_Fix& jf = md.aFix[ifix];
    const double* lambda = md.aJFixForce[ifix].lambda;
    const Com::CVector3D F(-lambda[0], -lambda[1], -lambda[2]);
    const Com::CVector3D M(-lambda[3], -lambda[4], -lambda[5]);
    double shear = 0, pull = 0;
    CheckCapacity(shear, pull, jf, F, M, idir1, idir0, md.aRI[jf.irb1], md.aRD[jf.irb1], md.aRI[jf.irb0],
                  md.aRD[jf.irb0], md.aNailJoint[ifix]);
    if (!IsWithinCapacity(shear, pull)) return false;
  }
  return true;
}

void FindRangeSoundStructure_Scan(double& min, double& max, const std::function<bool(double)>& is_sound) {
  constexpr int kSample = 30;
  const double lo = min, hi = max;
  const double eps = 1.0e-5 * (hi - lo);
  const auto upper = [hi](int k) { return k * hi / kSample; };
  const auto lower = [lo](int k) { return k * lo / kSample; };
  // Extends the run of sound samples from sample k0 outwards; returns the last sound one.
  const auto run = [&is_sound](int k0, const auto& sample) {
    double last = sample(k0);
    for (int k = k0 + 1; k <= kSample && is_sound(sample(k)); ++k) last = sample(k);
    return last;
  };
  if (is_sound(0)) {
    max = is_sound(upper(1)) ? run(1, upper) : eps;
    min = is_sound(lower(1)) ? run(1, lower) : -eps;
    return;
  }
  int i = 0;
  for (int k = 1; k <= kSample && i == 0; ++k) {
    if (is_sound(upper(k))) i = k;
  }
  // A tie goes to the upper side, so the lower side need not look at or beyond i.
  int j = 0;
  const int jmax = i == 0 ? kSample : i - 1;
  for (int k = 1; k <= jmax && j == 0; ++k) {
    if (is_sound(lower(k))) j = k;
  }
  if (j != 0) {
    max = lower(j) + eps;
    min = run(j, lower);
  } else if (i == 0) {
    min = max = 0;
  } else {
    min = upper(i) - eps;
    max = run(i, upper);
  }
}

void FindRangeSoundStructure_Bisec(double& min, double& max, const CDesignSensitivity& desSens,
                                   const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                                   const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                                   const Com::CVector3D& gravity, const CContactProp& floor,
                                   const std::vector<CContactPoints_RigidBody3D>& aFP,
                                   const std::vector<CExternalForceOnRigidBody>& aExtForce,
                                   const std::vector<CNailJoint>& aNailJoint) {
  FindRangeSoundStructure_Scan(min, max, [&](double t) {
    return IsSoundStructure(t, desSens, aRI, aFix, aFixDir, gravity, floor, aFP, aExtForce, aNailJoint, true);
  });
}

bool GetJointForceDepth(std::vector<double>& aQ, std::vector<double>& aDepth, double t,
                        const CDesignSensitivity& desSens, const std::vector<CCorpel_Ini>& aRI,
                        const std::vector<CJoint_Fix>& aFix, const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                        const Com::CVector3D& gravity, const CContactProp& floor,
                        const std::vector<CContactPoints_RigidBody3D>& aFP,
                        const std::vector<CExternalForceOnRigidBody>& aExtForce,
                        const std::vector<CNailJoint>& aNailJoint) {
  CMovedDesign md;
  if (!MoveRepairSolve(md, t, desSens, aRI, aFix, aFixDir, gravity, floor, aFP, aExtForce, aNailJoint)) return false;
  aDepth.clear();
  for (unsigned irb = 0; irb < md.aRI.size(); ++irb) {
    for (unsigned ic = 0; ic < 4; ++ic) {
      if (!md.aFP[irb].aCP[ic].contact) continue;
      const double d = CornerDepth(md, irb, ic, floor);
      aDepth.push_back(d);
      if (IsCentreBelowFloor(md, irb, floor) || d < 0) return false;
    }
  }
  aQ.clear();
  for (unsigned ifix = 0; ifix < md.aFix.size(); ++ifix) {
    const double* lambda = md.aJFixForce[ifix].lambda;
    const Com::CVector3D H = GetJointHingeAxis(md.aRI[md.aFix[ifix].irb1], aFixDir[ifix].second);
    aQ.push_back(Com::Dot(Com::CVector3D(lambda[3], lambda[4], lambda[5]), H));
  }
  return true;
}

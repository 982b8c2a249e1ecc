/*
 * Rates a jointed plank design on joint geometry, standing and nail load, and finds how far it can
 * move along a design direction before one of these fails. The parameter t scales the rates of
 * that direction, and t = 0 is the present design. The sampling range finders move a copy of the
 * design to each sample and test it; the first-order ones solve once, take rates there and
 * extrapolate. Nail load comes from the joint multipliers of a solved equilibrium, so the state
 * must be solved before it is rated. In aFixDir the first face is the big face of irb0, which the
 * nails pass through, and the second is normally the edge face of irb1, which they enter.
 */
#include "guidance/nail_bound_furniture.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <iostream>
#include <limits>

#include "furniture/joint_connectivity.h"
#include "mechanics/rigid_contact_ls.h"
#include "ostrel/matrix3d.h"

// Plank index used by the one-argument GetStatus. It selects whose joints get the geometric test;
// toppling and nail load are tested for the whole design.
int ind_picked_obj = 0;

namespace {

// Serves as the load ratio of nails that hold nothing, and as the crossed ends of an empty t range
// (min = +∞, max = −∞).
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Outward normal N (world) of edge face idir0 of the plank the nails enter, and the joint's hinge
// axis H = R·(e_z × n) along that face.
void NailedFace(Com::CVector3D& N, Com::CVector3D& H, const CCorpel_Ini& ini_enter, unsigned idir0) {
  const Com::CMatrix3 R = ini_enter.GetInitialRotMatrix();
  const Com::CVector3D& n = aFaceNormal[idir0];
  N = R * n;
  // Since e_z × n = (−n.y, n.x, 0), an edge normal (1, 0, 0) gives the axis (0, 1, 0) in the
  // plank's frame. The result is a unit vector for an edge face, so a moment dotted with it needs
  // no scaling.
  H = R * Com::CVector3D(-n.y, n.x, 0);
}

// Says that the design's first joint of two big faces has no rated nails, once per design: the
// status is taken on every idle tick.
void TellUnratedJointOnce(const CJointedRigidBody& jrb) {
  // The flag is written through a const reference, so the member must be mutable. It is set only
  // when such a joint is found; a design without one is scanned again on each call.
  if (jrb.is_unrated_joint_told) return;
  for (unsigned ifix = 0; ifix < jrb.aFixDir.size(); ++ifix) {
    // Only the second face needs looking at: the first is a big face by the convention that the
    // rating functions assert.
    const unsigned idir1 = jrb.aFixDir[ifix].second;
    if (idir1 != 4 && idir1 != 5) continue;
    jrb.is_unrated_joint_told = true;
    std::cout << "joint " << ifix << " joins two big faces: its nails are not rated" << std::endl;
    return;
  }
}

// Whether the plank's current centre lies below the floor plane.
bool IsCentreBelowFloor(const CCorpel_Ini& ini, const CCorpel_Def& def, const CContactProp& floor) {
  // Judges the current centre, design position plus displacement. The floor plane itself does not
  // count as below.
  return Com::Dot(floor.floor_normal, ini.pos + def.disp - floor.floor_pos) < 0;
}

// Whether some flagged corner of the current state has lifted off the floor, or the centre of a
// plank with a flagged corner is below it; planks without flagged corners are not tested.
bool IsToppled(const std::vector<CCorpel_Ini>& aRI, const std::vector<CCorpel_Def>& aRD,
               const std::vector<CContactPoints_RigidBody3D>& aFP, const CContactProp& floor) {
  for (unsigned irb = 0; irb < aRI.size(); ++irb) {
    for (unsigned ic = 0; ic < 4; ++ic) {
      if (!aFP[irb].aCP[ic].contact) continue;
      // Contact is a stiff spring in effect, so a loaded corner sits slightly below the plane and
      // its depth is positive. A negative depth means the corner no longer rests there, and a
      // single one is enough to report toppling.
      if (GetCornerFloorDepth(aRI[irb], aRD[irb], aFP[irb], ic, floor) < 0) return true;
      // Catches a plank that has fallen through the floor: its corners would still show positive
      // depths and pass the test above.
      if (IsCentreBelowFloor(aRI[irb], aRD[irb], floor)) return true;
    }
  }
  return false;
}

}  // namespace

// Signed so that positive means below the floor: with the floor at the origin, normal (0, 1, 0)
// and the corner at y = −0.001, the depth is 0.001. The corner is first placed by the plank's box
// lengths and then carried to its current position.
double GetCornerFloorDepth(const CCorpel_Ini& ini, const CCorpel_Def& def, const CContactPoints_RigidBody3D& fp,
                           unsigned ic, const CContactProp& floor) {
  const Com::CVector3D P = GetCurrentPosition(fp.GetPosContactPoint(ic, ini.len[0], ini.len[1], ini.len[2]), ini, def);
  return Com::Dot(floor.floor_pos - P, floor.floor_normal);
}

// Turns the joint's force and moment into two ratios of load to nail capacity, sharing the load
// equally among the nails. idir0 must be the edge face of the entered plank and idir1 the big face
// of the one passed through, the reverse of the order in aFixDir. The pull ratio can be negative
// when the planks are pressed together.
void CheckCapacity(double& shear, double& pull, const CJoint_Fix& /*joint*/, const Com::CVector3D& F,
                   const Com::CVector3D& M, unsigned idir0, unsigned idir1, const CCorpel_Ini& ini_enter,
                   const CCorpel_Def& /*def_enter*/, const CCorpel_Ini& ini_through,
                   const CCorpel_Def& /*def_through*/, const CNailJoint& nail) {
  assert(idir0!=4 && idir0!=5);
  assert(idir1==4 || idir1==5);
  assert(idir0 < 4);
  // This switches standard output to fixed notation for everything printed later in the program as
  // well.
  std::cout.setf(std::ios::fixed, std::ios::floatfield);
  Com::CVector3D N, H;
  NailedFace(N, H, ini_enter, idir0);
  const double c = static_cast<double>(nail.aPosHead.size());
  // The part of the force lying in the nailed face loads the nails sideways. With 300 N there, 4
  // nails and a capacity of 150 N each, the shear ratio is 300 / 4 / 150 = 0.5.
  const Com::CVector3D Ft = F - Com::Dot(N, F) * N;
  // No nails, or none that holds: the joint carries nothing, whatever the load.
  if (c * nail.cap_shear > 0) shear = Ft.Length() / c / nail.cap_shear;
  else shear = kInfinity;
  // Only the length beyond the plank passed through grips the other plank, and cap_pull counts per
  // unit of that length. A nail no longer than the plank is thick has no grip and takes the
  // infinite branch.
  const double embed = nail.len_nail - ini_through.len[2];
  if (c * embed * nail.cap_pull > 0) {
    const double Q = Com::Dot(M, H);
    // The hinge moment acts over a lever of half the entered plank's thickness. For |Q| = 6 N·m,
    // thickness 0.02 m and no normal force, that is 6 / 0.01 = 600 N; with 4 nails, 0.03 m of grip
    // and 10000 N/m, the ratio is 600 / 4 / 300 = 0.5. The absolute value makes both bending
    // directions count alike, while a negative N·F relieves the nails.
    pull = (std::fabs(Q) / (0.5 * ini_enter.len[2]) + Com::Dot(N, F)) / c / (embed * nail.cap_pull);
  } else {
    pull = kInfinity;
  }
}

// Rates one joint from its multipliers in the given state, without solving anything. The result is
// false for a joint of two big faces, and both ratios are then 0, which GetStatus passes on to its
// capacity test without reading the return value.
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
    return false;
  }
  const CJoint_Fix& jf = aFix[ifix];
  const double* lambda = aJFixForce[ifix].lambda;
  // The multipliers are negated to give the load in the sense CheckCapacity expects, where a force
  // along the edge face's outward normal counts as pull. Changing the sign would make compression
  // look like pull-out.
  const Com::CVector3D F(-lambda[0], -lambda[1], -lambda[2]);
  const Com::CVector3D M(-lambda[3], -lambda[4], -lambda[5]);
  // Planks and faces are handed over swapped, because irb1 with its edge face is the plank entered
  // and irb0 with its big face the one passed through.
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
  // The two intersection points are discarded; only whether the faces still meet is wanted.
  return GetIntersectionOfTwoPlanks(p0, p1, aRI[aFix[ifix].irb0], aRI[aFix[ifix].irb1], idir0,
                                    aFixDir[ifix].second);
}

// Computes the same axis as NailedFace, but accepts any of the six faces. For a big face, whose
// normal lies along the plank's z axis, both components vanish and the result is the zero vector,
// so a moment projected on it is 0.
Com::CVector3D GetJointHingeAxis(const CCorpel_Ini& ini1, unsigned idir1) {
  assert(idir1 < 6);
  const Com::CVector3D& n = aFaceNormal[idir1];
  return ini1.GetInitialRotMatrix() * Com::CVector3D(-n.y, n.x, 0);
}

// Returns the first trouble found, in the order joint outside, toppling, overload. An overloaded
// design that is also toppling is therefore reported as toppling. It reads the stored state and
// does not solve, so that state must belong to the present design.
int GetStatus(const CJointedRigidBody& jrb, int ind_picked) {
  TellUnratedJointOnce(jrb);
  const unsigned nfix = static_cast<unsigned>(jrb.aFix.size());
  for (unsigned ifix = 0; ifix < nfix; ++ifix) {
    const CJoint_Fix& jf = jrb.aFix[ifix];
    // A joint is tested when either of its planks is the picked one. A negative index such as −1
    // matches no joint and skips the geometric test altogether.
    if (static_cast<int>(jf.irb0) != ind_picked && static_cast<int>(jf.irb1) != ind_picked) continue;
    if (!CheckJointInside(ifix, jrb.aRI, jrb.aFix, jrb.aFixDir)) return STATUS_JOINT_OUTSIDE;
  }
  if (IsToppled(jrb.aRI, jrb.aRD, jrb.aFP, jrb.contact_prop)) return STATUS_TOPPLING;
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
  // desSens must hold one entry per plank and one per joint, in the same order as the design.
  assert(desSens.aPlank.size() == aRI.size());
  assert(desSens.aJoint.size() == aFix.size());
  // A box with a length at or below zero has no volume to scale the mass by.
  for (unsigned irb = 0; irb < aRI.size(); ++irb) {
    for (unsigned k = 0; k < 3; ++k) {
      // Every length is tested before anything is changed, so a false result leaves the design
      // untouched. Written as !(x > 0), the test also rejects a length that is not a number. A
      // length of 0.5 with rate −0.25 passes at t = 1.9 and fails at t = 2.
      if (!(aRI[irb].len[k] + t * desSens.aPlank[irb].dlen[k] > 0)) return false;
    }
  }
  for (unsigned irb = 0; irb < aRI.size(); ++irb) {
    CCorpel_Ini& ini = aRI[irb];
    const CDesignSensPlank& ds = desSens.aPlank[irb];
    ini.pos += t * ds.dpos;
    Com::CMatrix3 rot;
    // The rotation rate times t is taken as one rotation vector about the world axes and applied
    // from the left, so the plank's rotation stays a true rotation even for large t.
    rot.SetRotMatrix_Cartesian(t * ds.drot);
    ini.AddRotation_IniLeft(rot);
    const double len[3] = {ini.len[0] + t * ds.dlen.x, ini.len[1] + t * ds.dlen.y, ini.len[2] + t * ds.dlen.z};
    // Changing the lengths through this call keeps the mass in step with the volume; writing len
    // directly would leave the old mass in place.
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

// Moves copies ri, fix of the design by t and tests them: every length positive, no plank thicker
// than long or wide, every joint's faces still meeting.
bool MoveAndTestShape(std::vector<CCorpel_Ini>& ri, std::vector<CJoint_Fix>& fix, double t,
                      const CDesignSensitivity& desSens, const std::vector<CCorpel_Ini>& aRI,
                      const std::vector<CJoint_Fix>& aFix, const std::vector<std::pair<unsigned, unsigned>>& aFixDir) {
  // The copies are rebuilt from the given design on each call, so steps never accumulate and the
  // caller's design stays as it is.
  ri = aRI;
  fix = aFix;
  if (!MoveInitialDesign(desSens, t, ri, fix)) return false;
  for (const CCorpel_Ini& ini : ri) {
    // Keeps axis 2 the thickness, which the big and edge faces rely on. A thickness equal to the
    // length or width still passes.
    if (ini.len[2] > ini.len[0] || ini.len[2] > ini.len[1]) return false;
  }
  for (unsigned ifix = 0; ifix < fix.size(); ++ifix) {
    Com::CVector3D p0, p1;
    if (!GetIntersectionOfTwoPlanks(p0, p1, ri[fix[ifix].irb0], ri[fix[ifix].irb1], aFixDir[ifix].first,
                                    aFixDir[ifix].second)) {
      return false;
    }
  }
  return true;
}

// Moves copies of the design by t, tests their shape and joints, repairs them and solves from
// rest; false at the first failure (the solve not converging included). The nails are re-placed
// only when is_nail: nothing but the capacity test reads them, and the solve does not.
bool MoveRepairSolve(CMovedDesign& md, CSoundTestScratch& scratch, double t, const CDesignSensitivity& desSens,
                     const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                     const std::vector<std::pair<unsigned, unsigned>>& aFixDir, const Com::CVector3D& gravity,
                     const CContactProp& floor, const std::vector<CContactPoints_RigidBody3D>& aFP,
                     const std::vector<CExternalForceOnRigidBody>& aExtForce,
                     const std::vector<CNailJoint>& aNailJoint, bool is_nail) {
  if (!MoveAndTestShape(md.aRI, md.aFix, t, desSens, aRI, aFix, aFixDir)) return false;
  // The repair closes the gaps that the move leaves between joined faces. It has to precede the
  // nail placement, which reads the repaired planks and joints.
  EnforceJointConnectivity_ChangeBoxLen(md.aRI, md.aFix, aFixDir, true);
  if (is_nail) {
    md.aNailJoint = aNailJoint;
    PlaceNailsToJoint(md.aNailJoint, md.aRI, md.aFix, aFixDir);
  }
  md.aFP = aFP;
  EnforceContact_ChangeBoxLen(md.aRI, md.aFP, floor.floor_normal, floor.floor_pos);
  // Starting from rest makes the result depend on t alone and not on the state of an earlier
  // sample or of the design on screen.
  PutAtRest(md.aRI, md.aRD, md.aFix, md.aJFixForce, md.aFP);
  CStaticSystem& sys = scratch.SystemFor(static_cast<unsigned>(md.aRI.size()), md.aFix);
  return SolveStaticEquilibrium(sys, md.aRI, md.aRD, md.aFix, md.aJFixForce, aExtForce, gravity, floor, md.aFP)
      .is_converged;
}

}  // namespace

// The constructor and destructor are defined here, where CStaticSystem is a complete type, as
// deleting the held system requires.
CSoundTestScratch::CSoundTestScratch() = default;

CSoundTestScratch::~CSoundTestScratch() = default;

// Reuses the held system as long as it fits the plank count and the joints, and builds a new one
// otherwise. The scratch keeps ownership, and a later call for another structure destroys the
// system, so the reference must not be kept across calls.
CStaticSystem& CSoundTestScratch::SystemFor(unsigned nRB, const std::vector<CJoint_Fix>& aFix) {
  if (!sys_ || !sys_->IsFor(nRB, aFix)) sys_ = std::make_unique<CStaticSystem>(nRB, aFix);
  return *sys_;
}

bool IsSoundStructure(double t, const CDesignSensitivity& desSens, const std::vector<CCorpel_Ini>& aRI,
                      const std::vector<CJoint_Fix>& aFix, const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                      const Com::CVector3D& gravity, const CContactProp& floor,
                      const std::vector<CContactPoints_RigidBody3D>& aFP,
                      const std::vector<CExternalForceOnRigidBody>& aExtForce,
                      const std::vector<CNailJoint>& aNailJoint, bool is_capacity) {
  // This overload builds a new system for one test. A caller testing many values of t on the same
  // joints can pass its own scratch to the other overload and share the system.
  CSoundTestScratch scratch;
  return IsSoundStructure(scratch, t, desSens, aRI, aFix, aFixDir, gravity, floor, aFP, aExtForce, aNailJoint,
                          is_capacity);
}

bool IsSoundStructure(CSoundTestScratch& scratch, double t, const CDesignSensitivity& desSens,
                      const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                      const std::vector<std::pair<unsigned, unsigned>>& aFixDir, const Com::CVector3D& gravity,
                      const CContactProp& floor, const std::vector<CContactPoints_RigidBody3D>& aFP,
                      const std::vector<CExternalForceOnRigidBody>& aExtForce,
                      const std::vector<CNailJoint>& aNailJoint, bool is_capacity) {
  CMovedDesign md;
  if (!MoveRepairSolve(md, scratch, t, desSens, aRI, aFix, aFixDir, gravity, floor, aFP, aExtForce, aNailJoint,
                       is_capacity)) {
    return false;
  }
  // Toppling is tested before the capacity, and with is_capacity false it is the last test.
  if (IsToppled(md.aRI, md.aRD, md.aFP, floor)) return false;
  if (!is_capacity) return true;
  for (unsigned ifix = 0; ifix < md.aFix.size(); ++ifix) {
    const unsigned idir0 = aFixDir[ifix].first;
    const unsigned idir1 = aFixDir[ifix].second;
    assert(idir0 == 4 || idir0 == 5);
    // A joint of two big faces has no edge face to nail into, so it cannot make the design unsound
    // here.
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
  // Keeps the range from collapsing to a single point when just one sample is sound. For the range
  // −0.3 to 0.6 it is 0.000009.
  const double eps = 1.0e-5 * (hi - lo);
  const auto upper = [hi](int k) { return k * hi / kSample; };
  const auto lower = [lo](int k) { return k * lo / kSample; };
  // Extends the run of sound samples from sample k0 outwards; returns the last sound one.
  const auto run = [&is_sound](int k0, const auto& sample) {
    double last = sample(k0);
    // Stops at the first unsound sample, so a sound region beyond a gap is not joined to the run.
    for (int k = k0 + 1; k <= kSample && is_sound(sample(k)); ++k) last = sample(k);
    return last;
  };
  if (is_sound(0)) {
    // Sample 1 must be tested first, because run takes its starting sample as sound without
    // testing it.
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
  // The sides are compared by step number and not by distance. If the upper side is first sound at
  // step 5, the lower side is searched at steps 1 to 4 and wins with any hit there.
  const int jmax = i == 0 ? kSample : i - 1;
  for (int k = 1; k <= jmax && j == 0; ++k) {
    if (is_sound(lower(k))) j = k;
  }
  if (j != 0) {
    // The end nearer 0 is the first sound sample widened by eps towards 0; the far end is where
    // the run stops. With steps of 0.01 and j = 3, max becomes −0.03 + eps.
    max = lower(j) + eps;
    min = run(j, lower);
  } else if (i == 0) {
    // An empty result is reported as the point 0, although t = 0 itself is unsound in this branch.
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
    // Each sample goes through the overload without a scratch and includes the nail capacity, so a
    // sample costs one newly built system and one solve from rest.
    return IsSoundStructure(t, desSens, aRI, aFix, aFixDir, gravity, floor, aFP, aExtForce, aNailJoint, true);
  });
}

// Gives the hinge moments and floor depths of the design moved to t. When the move or the solve
// fails, both lists keep their old contents. When it topples, aDepth holds the depths up to and
// including the failing corner and aQ is unchanged, so the lists are complete only on true.
bool GetJointForceDepth(std::vector<double>& aQ, std::vector<double>& aDepth, double t,
                        const CDesignSensitivity& desSens, const std::vector<CCorpel_Ini>& aRI,
                        const std::vector<CJoint_Fix>& aFix, const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                        const Com::CVector3D& gravity, const CContactProp& floor,
                        const std::vector<CContactPoints_RigidBody3D>& aFP,
                        const std::vector<CExternalForceOnRigidBody>& aExtForce,
                        const std::vector<CNailJoint>& aNailJoint) {
  CMovedDesign md;
  CSoundTestScratch scratch;
  if (!MoveRepairSolve(md, scratch, t, desSens, aRI, aFix, aFixDir, gravity, floor, aFP, aExtForce, aNailJoint,
                       false)) {
    return false;
  }
  aDepth.clear();
  for (unsigned irb = 0; irb < md.aRI.size(); ++irb) {
    for (unsigned ic = 0; ic < 4; ++ic) {
      if (!md.aFP[irb].aCP[ic].contact) continue;
      const double d = GetCornerFloorDepth(md.aRI[irb], md.aRD[irb], md.aFP[irb], ic, floor);
      // Depths are appended plank by plank for flagged corners alone, so an entry's position
      // depends on the flags and is not a fixed corner number.
      aDepth.push_back(d);
      if (IsCentreBelowFloor(md.aRI[irb], md.aRD[irb], floor) || d < 0) return false;
    }
  }
  aQ.clear();
  for (unsigned ifix = 0; ifix < md.aFix.size(); ++ifix) {
    const double* lambda = md.aJFixForce[ifix].lambda;
    const Com::CVector3D H = GetJointHingeAxis(md.aRI[md.aFix[ifix].irb1], aFixDir[ifix].second);
    // The multipliers keep their own sign here, so the moment is the opposite of the one
    // CheckCapacity projects. The axis is taken from the moved and repaired plank.
    aQ.push_back(Com::Dot(Com::CVector3D(lambda[3], lambda[4], lambda[5]), H));
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Older range finders along a design direction.

namespace {

// Uniform samples i·(end/n), i = 0 .. n, up to the first failing one; last the last passing
// sample. False when t = 0 already fails. label, when given, is printed with every passing sample.
bool ScanSide(double& last, double end, int n, const std::function<bool(double)>& test, const char* label) {
  // A negative end gives negative steps, so one loop serves both sides: end = −0.3 with n = 30
  // visits 0, −0.01, −0.02 and so on.
  const double dt = end / n;
  for (int i = 0; i <= n; ++i) {
    const double t = i * dt;
    // Failing at a later sample is a normal end of the scan; failing at i = 0 means that there is
    // no valid range, and last is then not written.
    if (!test(t)) return i > 0;
    if (label != nullptr) std::cout << label << i << " " << t << std::endl;
    last = t;
  }
  return true;
}

// Both sides of the bracket [min, max], upper side first; [0, 0] and false when t = 0 fails.
bool ScanRange(double& min, double& max, int n, const std::function<bool(double)>& test, bool is_print) {
  double upper = 0, lower = 0;
  // The upper scan begins at t = 0, so its result already settles whether the start is valid. The
  // lower scan can then ignore its own return value.
  if (!ScanSide(upper, max, n, test, is_print ? "max" : nullptr)) {
    min = max = 0;
    return false;
  }
  ScanSide(lower, min, n, test, is_print ? "min" : nullptr);
  min = lower;
  max = upper;
  return true;
}

// Narrows [min, max] to the t where c + s·t ≥ 0; an impossible condition empties it.
void KeepWhereNotNegative(double& min, double& max, double c, double s) {
  // For s > 0 the condition holds from −c/s upwards, for s < 0 up to −c/s. With s = 0 it holds
  // everywhere or nowhere, depending on c.
  if (s > 0) {
    min = std::max(min, -c / s);
  } else if (s < 0) {
    max = std::min(max, -c / s);
  } else if (c < 0) {
    min = kInfinity;
    max = -kInfinity;
  }
}

// Narrows [min, max] to where a face coordinate r + t·dr stays within [−1, 1].
void KeepInsideFace(double& min, double& max, double r, double dr) {
  // dr must not be zero. For r = 0.5 and dr = 0.25 the crossings are t = −6 and t = 2, and the
  // range is cut to those; a negative dr swaps them, hence the min and max below.
  const double t1 = (-1 - r) / dr, t2 = (1 - r) / dr;
  min = std::max(min, std::min(t1, t2));
  max = std::min(max, std::max(t1, t2));
}

// Rate of the coordinate (d·A)/|A|² per unit t.
double FaceCoordinateRate(const Com::CVector3D& d, const Com::CVector3D& dd, const Com::CVector3D& A,
                          const Com::CVector3D& dA) {
  const double AA = Com::Dot(A, A);
  // Quotient rule for (d·A)/|A|²: the second term accounts for the face itself growing or
  // shrinking, since the coordinate is measured in half face lengths.
  return (Com::Dot(dd, A) + Com::Dot(d, dA)) / AA - 2 * Com::Dot(d, A) * Com::Dot(A, dA) / (AA * AA);
}

bool SolveAndRates(CSimulationSensitivity& simSens, const CDesignSensitivity& desSens,
                   const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                   const Com::CVector3D& gravity, const CContactProp& floor, std::vector<CCorpel_Def>& aRD,
                   std::vector<CJoint_Fix_Force>& aJFixForce, const std::vector<CContactPoints_RigidBody3D>& aFP,
                   const std::vector<CExternalForceOnRigidBody>& aExtForce) {
  // Rates are meaningful only at an equilibrium, so none are taken when the solve fails. aRD and
  // aJFixForce serve as start and result of the solve.
  if (!SolveStaticEquilibrium(aRI, aRD, aFix, aJFixForce, aExtForce, gravity, floor, aFP).is_converged) return false;
  return GetSensitivityPRLM_InitialConfigBox_JointedRigidBodyContactSystem(simSens, desSens, aRI, aRD, aFix,
                                                                           aJFixForce, aExtForce, gravity, floor, aFP);
}

}  // namespace

bool IsJointInsidePlank(double t, const CDesignSensitivity& desSens, const std::vector<CCorpel_Ini>& aRI,
                        const std::vector<CJoint_Fix>& aFix,
                        const std::vector<std::pair<unsigned, unsigned>>& aFixDir) {
  std::vector<CCorpel_Ini> ri;
  std::vector<CJoint_Fix> fix;
  // Tests the shape without repairing or solving, which makes it far cheaper than the sound test.
  return MoveAndTestShape(ri, fix, t, desSens, aRI, aFix, aFixDir);
}

bool FindJointInsidePlankRange_Bisec(double& min, double& max, const CDesignSensitivity& desSens,
                                     const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                                     const std::vector<std::pair<unsigned, unsigned>>& aFixDir) {
  return ScanRange(min, max, 30, [&](double t) { return IsJointInsidePlank(t, desSens, aRI, aFix, aFixDir); }, false);
}

// Narrows the given range by a linear estimate: the edge face's centre is projected along its
// normal onto the big face, and its two face coordinates must stay within ±1. It evaluates the
// geometry at t = 0 alone, so the ends are exact only where the coordinates change linearly.
void FindJointInsidePlankRange(double& min, double& max, const CDesignSensitivity& desSens,
                               const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                               const std::vector<std::pair<unsigned, unsigned>>& aFixDir) {
  assert(desSens.aPlank.size() == aRI.size());
  for (unsigned j = 0; j < aFix.size(); ++j) {
    const unsigned i0 = aFix[j].irb0, i1 = aFix[j].irb1;
    const unsigned f0 = aFixDir[j].first, f1 = aFixDir[j].second;
    assert(f0 == 4 || f0 == 5);
    const CCorpel_Ini& ini0 = aRI[i0];
    const CCorpel_Ini& ini1 = aRI[i1];
    const CPlankFace face0 = GetPlankFace(ini0, f0);
    const CPlankFace face1 = GetPlankFace(ini1, f1);
    const Com::CVector3D &N0 = face0.N, &N1 = face1.N, &c0 = face0.Fc, &c1 = face1.Fc, &A = face0.U, &B = face0.V;
    const double D = Com::Dot(N0, N1);
    // With the normals nearly perpendicular, the projection line runs almost parallel to the big
    // face and Z would blow up. Such a joint sets no bound.
    if (std::fabs(D) < 0.01) continue;
    // Distance along N1 from c1 to the plane of the big face, found from (c1 + Z·N1 − c0)·N0 = 0.
    const double Z = Com::Dot(c0 - c1, N0) / D;
    const Com::CVector3D d = c1 + Z * N1 - c0;
    const double s = Com::Dot(d, A) / Com::Dot(A, A);
    const double r = Com::Dot(d, B) / Com::Dot(B, B);
    // A joint already outside its face has no valid interval around t = 0 to narrow and is passed
    // over.
    if (std::fabs(s) > 1 || std::fabs(r) > 1) continue;
    const CDesignSensPlank& ds0 = desSens.aPlank[i0];
    const CDesignSensPlank& ds1 = desSens.aPlank[i1];
    const Com::CMatrix3 R0 = ini0.GetInitialRotMatrix(), R1 = ini1.GetInitialRotMatrix();
    // The face centre moves with the plank's centre, turns about it, and shifts by half the change
    // of the length along the face normal. A length rate of 0.2 pushes that face out at 0.1.
    const Com::CVector3D dc0 =
        ds0.dpos + Com::Cross(ds0.drot, c0 - ini0.pos) + R0 * Hadamard(0.5 * aFaceNormal[f0], ds0.dlen);
    const Com::CVector3D dc1 =
        ds1.dpos + Com::Cross(ds1.drot, c1 - ini1.pos) + R1 * Hadamard(0.5 * aFaceNormal[f1], ds1.dlen);
    // Normals only turn; length changes leave them as they are.
    const Com::CVector3D dN0 = Com::Cross(ds0.drot, N0), dN1 = Com::Cross(ds1.drot, N1);
    const Com::CVector3D dA = Com::Cross(ds0.drot, A) + R0 * Hadamard(0.5 * aFaceFrame[f0][1], ds0.dlen);
    const Com::CVector3D dB = Com::Cross(ds0.drot, B) + R0 * Hadamard(0.5 * aFaceFrame[f0][2], ds0.dlen);
    const double dD = Com::Dot(dN0, N1) + Com::Dot(N0, dN1);
    const double num = Com::Dot(c0 - c1, N0);
    // Quotient rule for Z = ((c0 − c1)·N0) / D, with num as the numerator.
    const double dZ = ((Com::Dot(dc0 - dc1, N0) + Com::Dot(c0 - c1, dN0)) * D - num * dD) / (D * D);
    const Com::CVector3D dd = dc1 + dZ * N1 + Z * dN1 - dc0;
    const double dr = FaceCoordinateRate(d, dd, B, dB);
    const double ds = FaceCoordinateRate(d, dd, A, dA);
    const double threshold = 0.01 * (ini0.len[0] + ini0.len[1]);
    // A coordinate that hardly moves gives far-off bounds and a division by almost zero, so it is
    // ignored. For a face of 1 m by 0.5 m the limit is 0.015 per unit t.
    if (std::fabs(dr) > threshold) KeepInsideFace(min, max, r, dr);
    if (std::fabs(ds) > threshold) KeepInsideFace(min, max, s, ds);
    std::cout << j << " " << min << " " << max << std::endl;
  }
  std::cout << "min max joint  " << min << " " << max << std::endl;
  for (unsigned irb = 0; irb < aRI.size(); ++irb) {
    const double lx = aRI[irb].len[0], ly = aRI[irb].len[1];
    const Com::CVector3D& dlen = desSens.aPlank[irb].dlen;
    // The t at which the length (width) reaches 0 bounds the side it lies on.
    const double rates[2] = {dlen.x, dlen.y}, lens[2] = {lx, ly};
    for (int k = 0; k < 2; ++k) {
      if (!(std::fabs(rates[k]) > 0.001 * (lx + ly))) continue;
      // A length of 0.5 with rate −0.25 reaches zero at tau = 2, which lowers max to 2 if it was
      // larger. A growing length gives a negative tau and can raise min instead.
      const double tau = -lens[k] / rates[k];
      if (tau > 0 && tau < max) max = tau;
      if (tau < 0 && tau > min) min = tau;
    }
  }
  std::cout << "min max final " << min << " " << max << std::endl;
}

// Finds the t range in which the pull test holds, with the moment and normal force changing
// linearly at the rates dM and dF and the geometry held fixed. Shear takes no part. min and max
// are overwritten, and the caller intersects them with its own range.
void CheckNailJointTolerance(double& min, double& max, const Com::CVector3D& dF, const Com::CVector3D& dM,
                             const CJoint_Fix& /*joint*/, const CJoint_Fix_Force& force, unsigned idir0,
                             unsigned idir1, const CCorpel_Ini& ini_enter, const CCorpel_Ini& ini_through,
                             const CNailJoint& nail) {
  assert(idir0!=4 && idir0!=5);
  assert(idir1==4 || idir1==5);
  assert(idir0 < 4);
  std::cout.setf(std::ios::fixed, std::ios::floatfield);
  Com::CVector3D N, H;
  NailedFace(N, H, ini_enter, idir0);
  const double* lambda = force.lambda;
  const double Q = Com::Dot(Com::CVector3D(lambda[3], lambda[4], lambda[5]), H);
  const double Fn = Com::Dot(Com::CVector3D(lambda[0], lambda[1], lambda[2]), N);
  const double h = 0.5 * ini_enter.len[2];
  // Total pull-out capacity of the joint in newtons: nail count times capacity per metre times the
  // gripped length.
  const double K = static_cast<double>(nail.aPosHead.size()) * nail.cap_pull * (nail.len_nail - ini_through.len[2]);
  if (K > 0) {
    // |Q + a·t| ≤ P + b·t is the pair P − Q + (b − a)·t ≥ 0 and P + Q + (b + a)·t ≥ 0.
    const double a = Com::Dot(dM, H);
    const double b = h * Com::Dot(dF, N);
    // The pull condition |Q|/h − Fn ≤ K multiplied through by the lever h. Fn enters with a plus
    // because the multipliers are not negated here, whereas CheckCapacity receives them negated.
    const double P = h * (K + Fn);
    min = -kInfinity;
    max = kInfinity;
    // For Q = 6, P = 12, a = 1 and b = 0 the first condition gives t ≤ 6 and the second t ≥ −18,
    // one for each bending direction.
    KeepWhereNotNegative(min, max, P - Q, b - a);
    KeepWhereNotNegative(min, max, P + Q, b + a);
  } else {
    // Nails that hold nothing (none, none reaching past the plank, no capacity) hold at no t,
    // as CheckCapacity rates them; a compression must not stand in for them.
    min = kInfinity;
    max = -kInfinity;
  }
  // Prints the present pull demand beside the capacity, both in newtons.
  std::cout << std::fabs(Q) / h - Fn << " " << K << std::endl;
}

// Intersects the caller's range with the pull range of each edge-nailed joint, so min and max must
// be set on entry. The equilibrium and its rates are left in aRD, aJFixForce and simSens. A joint
// that can hold at no t leaves min above max while the result is still true; a failed solve gives
// [0, 0] and false.
bool GetJointStabilityRange(double& min, double& max, const CDesignSensitivity& desSens,
                            const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                            const std::vector<std::pair<unsigned, unsigned>>& aFixDir, const Com::CVector3D& gravity,
                            const CContactProp& floor, CSimulationSensitivity& simSens, std::vector<CCorpel_Def>& aRD,
                            std::vector<CJoint_Fix_Force>& aJFixForce,
                            const std::vector<CContactPoints_RigidBody3D>& aFP,
                            const std::vector<CExternalForceOnRigidBody>& aExtForce,
                            const std::vector<CNailJoint>& aNailJoint) {
  assert(aRI.size() == aFP.size());
  assert(aRD.size() == aFP.size());
  if (!SolveAndRates(simSens, desSens, aRI, aFix, gravity, floor, aRD, aJFixForce, aFP, aExtForce)) {
    min = max = 0;
    return false;
  }
  for (unsigned i = 0; i < aFix.size(); ++i) {
    const unsigned idir0 = aFixDir[i].first, idir1 = aFixDir[i].second;
    assert(idir0 == 4 || idir0 == 5);
    if (idir1 != 4 && idir1 != 5) {
      // The multipliers and their rates are compared with their own sign, as the state is.
      double tmin = 0, tmax = 0;
      const CJoint_Fix& jf = aFix[i];
      // simSens.aJointLM holds each joint's force rate first and moment rate second, matching
      // lambda[0–2] and lambda[3–5].
      CheckNailJointTolerance(tmin, tmax, simSens.aJointLM[i].first, simSens.aJointLM[i].second, jf, aJFixForce[i],
                              idir1, idir0, aRI[jf.irb1], aRI[jf.irb0], aNailJoint[i]);
      if (tmin > min) min = tmin;
      if (tmax < max) max = tmax;
    }
    std::cout << min << " " << max << std::endl;
  }
  return true;
}

// Moves and solves the design as it stands, with neither the joint and floor repairs nor the shape
// test of IsSoundStructure. The two can therefore disagree at the same t.
bool IsntToppling(double t, const CDesignSensitivity& desSens, const std::vector<CCorpel_Ini>& aRI,
                  const std::vector<CJoint_Fix>& aFix, const std::vector<std::pair<unsigned, unsigned>>& /*aFixDir*/,
                  const Com::CVector3D& gravity, const CContactProp& floor,
                  const std::vector<CContactPoints_RigidBody3D>& aFP,
                  const std::vector<CExternalForceOnRigidBody>& aExtForce) {
  CMovedDesign md;
  md.aRI = aRI;
  md.aFix = aFix;
  if (!MoveInitialDesign(desSens, t, md.aRI, md.aFix)) return false;
  md.aFP = aFP;
  if (!SolveStaticEquilibrium_FromRest(md.aRI, md.aRD, md.aFix, md.aJFixForce, aExtForce, gravity, floor, md.aFP)
           .is_converged) {
    return false;
  }
  return !IsToppled(md.aRI, md.aRD, md.aFP, floor);
}

bool FindTopplingRange_Bisec(double& min, double& max, const CDesignSensitivity& desSens,
                             const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                             const std::vector<std::pair<unsigned, unsigned>>& aFixDir, const Com::CVector3D& gravity,
                             const CContactProp& floor, const std::vector<CContactPoints_RigidBody3D>& aFP,
                             const std::vector<CExternalForceOnRigidBody>& aExtForce) {
  // Ten steps per side, as each sample is a full solve, and passing samples are printed.
  return ScanRange(min, max, 10, [&](double t) {
    return IsntToppling(t, desSens, aRI, aFix, aFixDir, gravity, floor, aFP, aExtForce);
  }, true);
}

bool FindTopplingRangeSensitivity(double& min, double& max, const CDesignSensitivity& desSens,
                                  const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                                  const std::vector<std::pair<unsigned, unsigned>>& /*aFixDir*/,
                                  const Com::CVector3D& gravity, const CContactProp& floor,
                                  CSimulationSensitivity& simSens, std::vector<CCorpel_Def>& aRD,
                                  std::vector<CJoint_Fix_Force>& aJFixForce,
                                  const std::vector<CContactPoints_RigidBody3D>& aFP,
                                  const std::vector<CExternalForceOnRigidBody>& aExtForce) {
  // The values passed in are not read: the estimate always starts from −10 to 10 and is narrowed
  // by the corners.
  max = 10;
  min = -10;
  if (!SolveAndRates(simSens, desSens, aRI, aFix, gravity, floor, aRD, aJFixForce, aFP, aExtForce)) {
    min = max = 0;
    return false;
  }
  const Com::CVector3D& n = floor.floor_normal;
  for (unsigned k = 0; k < aRI.size(); ++k) {
    const CCorpel_Ini& ini = aRI[k];
    const CContactPoints_RigidBody3D& fp = aFP[k];
    const CDesignSensPlank& ds = desSens.aPlank[k];
    for (unsigned i = 0; i < 4; ++i) {
      if (!fp.aCP[i].contact) continue;
      const Com::CVector3D q = fp.GetPosContactPoint(i, ini.len[0], ini.len[1], ini.len[2]);
      const Com::CVector3D P = GetCurrentPosition(q, ini, aRD[k]);
      const double depth = Com::Dot(floor.floor_pos - P, n);
      std::cout << depth << "  " << P << "  " << q << "  " << aRD[k].disp << "  " << std::endl;
      // Combines the design's own rates with the equilibrium's response, since a corner moves both
      // because the plank is changed and because the structure settles differently.
      const Com::CVector3D dP = GetSensitivityCurrentPointOnRigidBody(
          ds.dpos, ds.drot, ds.dlen, simSens.aPlankPR[k].first, simSens.aPlankPR[k].second, ini, aRD[k], q,
          fp.GetSensMat_ContPointParam(i));
      // The depth changes at −g per unit t.
      const double g = Com::Dot(n, dP);
      // Skips corners whose depth would reach zero only beyond |t| = 100, well outside the
      // starting range. This also covers g = 0, so the division below is defined.
      if (depth == 0 || 0.01 * std::fabs(depth) > std::fabs(g)) continue;
      const double tau = depth / g;
      // A corner in contact bounds the range where it lifts, a lifted one where it lands.
      const bool is_upper = (depth > 0) == (tau > 0);
      if (is_upper && tau < max) max = tau;
      if (!is_upper && tau > min) min = tau;
    }
  }
  return true;
}

bool FindTopplingRange(double& min, double& max, const CDesignSensitivity& desSens,
                       const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                       const std::vector<std::pair<unsigned, unsigned>>& aFixDir, const Com::CVector3D& gravity,
                       const CContactProp& floor, const std::vector<CCorpel_Def>& aRD,
                       const std::vector<CJoint_Fix_Force>& aJFixForce,
                       const std::vector<CContactPoints_RigidBody3D>& aFP,
                       const std::vector<CExternalForceOnRigidBody>& aExtForce) {
  std::cout << "input " << min << " " << max << std::endl;
  const double lo = min, hi = max;
  // The solve writes into these copies, which leaves the caller's state alone and provides the
  // solved base state from which both ends are predicted.
  std::vector<CCorpel_Def> rd0 = aRD;
  std::vector<CJoint_Fix_Force> jff0 = aJFixForce;
  CSimulationSensitivity sens0;
  double s0 = 0, s1 = 0;
  if (!FindTopplingRangeSensitivity(s0, s1, desSens, aRI, aFix, aFixDir, gravity, floor, sens0, rd0, jff0, aFP,
                                    aExtForce)) {
    min = max = 0;
    return false;
  }
  // The first guess goes at most halfway to the given limit. With lo = −2 and s0 = −0.6 it is
  // −0.6; with s0 = −5 it would be −1.
  min = std::max(0.5 * lo, s0);
  max = std::min(0.5 * hi, s1);
  std::cout << "initial guess  " << min << " " << max << std::endl;
  // Each end: the design moved there, its state predicted to first order, its own first-order range.
  const auto refine = [&](double t, double& h0, double& h1) {
    // Fresh copies let both ends start from the same base design and state, so the second
    // refinement does not build on the first.
    std::vector<CCorpel_Ini> ri = aRI;
    std::vector<CJoint_Fix> fix = aFix;
    std::vector<CContactPoints_RigidBody3D> fp = aFP;
    std::vector<CCorpel_Def> rd = rd0;
    std::vector<CJoint_Fix_Force> jff = jff0;
    MoveInitialDesignAnchor(desSens, t, ri, fix, fp);
    MoveCurrentDeform(sens0, t, rd, jff);
    CSimulationSensitivity sens;
    // The predicted state is only the start of this solve. h0 and h1 are measured from the moved
    // design, which is why the caller adds them to t.
    return FindTopplingRangeSensitivity(h0, h1, desSens, ri, fix, aFixDir, gravity, floor, sens, rd, jff, fp,
                                        aExtForce);
  };
  double h0 = 0, h1 = 0;
  if (!refine(min, h0, h1)) {
    min = max = 0;
    return false;
  }
  // A guess of −0.6 with h0 = −0.1 becomes −0.7, and the result is never let past the limit given
  // on entry.
  min = std::max(min + h0, lo);
  std::cout << "minimum determined " << min << std::endl;
  if (!refine(max, h0, h1)) {
    min = max = 0;
    return false;
  }
  max = std::min(max + h1, hi);
  std::cout << "maximum determined " << max << std::endl;
  return true;
}

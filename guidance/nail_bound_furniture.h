// Judging a design: the nail capacity of its joints and its structural status.
#ifndef GUIDANCE_NAIL_BOUND_FURNITURE_H
#define GUIDANCE_NAIL_BOUND_FURNITURE_H

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "furniture/furniture.h"
#include "furniture/nail.h"
#include "mechanics/jointed_rigidbody_contact.h"
#include "mechanics/rigidbody.h"
#include "ostrel/vector3d.h"

// The plank the user has picked in the editor, plank 0 at start; −1 none, −2 while a plank is being
// added on the floor.
extern int ind_picked_obj;

// Structural status of a design, in order of precedence.
enum STRUCT_STATUS {
  STATUS_SOUND = 0,           // no test fails
  STATUS_JOINT_OUTSIDE = 1,   // a joint of the picked plank has left where its planks meet
  STATUS_TOPPLING = 2,        // an active floor corner has lifted, or a standing plank's centre is below the floor
  STATUS_JOINT_OVERLOAD = 3,  // some joint's shear or pull ratio exceeds 1
};

// Shear and pull-out utilisation of the nails of one joint (dimensionless, above 1: the nails fail).
// idir0 is the edge face (0-3) of the plank the nails enter (design pose ini_enter), idir1 the big
// face (4, 5) of the plank they pass through (ini_through); F and M are the force and moment on the
// entered plank, world frame. A joint that cannot hold (no nails, a nail not reaching past the
// plank it passes through, no capacity) rates an infinite ratio. The joint and the two current
// states are not read. Sets the fixed-point format of standard output.
void CheckCapacity(double& shear, double& pull, const CJoint_Fix& joint, const Com::CVector3D& F,
                   const Com::CVector3D& M, unsigned idir0, unsigned idir1, const CCorpel_Ini& ini_enter,
                   const CCorpel_Def& def_enter, const CCorpel_Ini& ini_through, const CCorpel_Def& def_through,
                   const CNailJoint& nail);

// Whether both ratios are within capacity (at most 1); a ratio that is not a number is not.
inline bool IsWithinCapacity(double shear, double pull) { return shear <= 1 && pull <= 1; }

// Ratios of joint ifix from its multipliers. A joint that joins two big faces has no rated nails:
// it gets 0 and 0 and false; otherwise true.
bool DisplayJointCapacity(unsigned ifix, double& shear, double& pull, const std::vector<CCorpel_Ini>& aRI,
                          const std::vector<CCorpel_Def>& aRD, const std::vector<CJoint_Fix>& aFix,
                          const std::vector<CJoint_Fix_Force>& aJFixForce,
                          const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                          const std::vector<CNailJoint>& aNailJoint);

// Whether joint ifix still lies where its two faces meet, design configuration.
bool CheckJointInside(unsigned ifix, const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                      const std::vector<std::pair<unsigned, unsigned>>& aFixDir);

// Hinge axis of a joint whose second plank (design pose ini1) meets it with face idir1:
// R1·(e_z × n(idir1)), world frame, unit; zero for a big face.
Com::CVector3D GetJointHingeAxis(const CCorpel_Ini& ini1, unsigned idir1);

// Floor depth (m, positive below the floor plane) of corner ic of a plank in its current state.
double GetCornerFloorDepth(const CCorpel_Ini& ini, const CCorpel_Def& def, const CContactPoints_RigidBody3D& fp,
                           unsigned ic, const CContactProp& floor);

// STRUCT_STATUS of the solved design, with ind_picked the picked plank (−1: none). The first status
// of a design with a joint of two big faces says on standard output that its nails are not rated
// (is_unrated_joint_told of the design).
int GetStatus(const CJointedRigidBody& jrb, int ind_picked);
// STRUCT_STATUS of the solved design with the editor's picked plank ind_picked_obj.
int GetStatus(const CJointedRigidBody& jrb);

// ---------------------------------------------------------------------------------------------
// Whether a design moved along a design mode stays sound, and the range of the mode over which it
// does. Each test moves copies of the model's lists, repairs them as the editor does (joints put
// back on their faces, standing edges on the floor, nails re-placed, anchors on the corners) and
// solves the equilibrium from rest; the lists passed in are not changed.

// Moves the design by t along desSens: centres, left rotations, box lengths (mass scaled by the
// volume, box inertia) and joint points. False, nothing changed, when a length would not stay
// positive.
bool MoveInitialDesign(const CDesignSensitivity& desSens, double t, std::vector<CCorpel_Ini>& aRI,
                       std::vector<CJoint_Fix>& aFix);

// Whether the design moved by t along desSens and re-solved from rest is sound: every length
// positive, no plank thicker than long or wide, every joint on its faces, no active corner lifted,
// no standing plank's centre below the floor, a converged solve and, when is_capacity, every joint
// within its nails' capacity.
bool IsSoundStructure(double t, const CDesignSensitivity& desSens, const std::vector<CCorpel_Ini>& aRI,
                      const std::vector<CJoint_Fix>& aFix, const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                      const Com::CVector3D& gravity, const CContactProp& floor,
                      const std::vector<CContactPoints_RigidBody3D>& aFP,
                      const std::vector<CExternalForceOnRigidBody>& aExtForce,
                      const std::vector<CNailJoint>& aNailJoint, bool is_capacity);

// What a series of sound-structure tests of one design keeps from one test to the next, so that
// a test does not allocate it anew: the static system of the design's planks and joints. A series
// belongs to one thread.
class CSoundTestScratch {
public:
  CSoundTestScratch();
  ~CSoundTestScratch();
  CSoundTestScratch(const CSoundTestScratch&) = delete;
  CSoundTestScratch& operator=(const CSoundTestScratch&) = delete;

  // The static system of nRB planks and the joints aFix: made on first use, and again when the
  // planks or joints are not those it was made for.
  CStaticSystem& SystemFor(unsigned nRB, const std::vector<CJoint_Fix>& aFix);

private:
  std::unique_ptr<CStaticSystem> sys_;
};

// IsSoundStructure as one test of a series: the same verdict.
bool IsSoundStructure(CSoundTestScratch& scratch, double t, const CDesignSensitivity& desSens,
                      const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                      const std::vector<std::pair<unsigned, unsigned>>& aFixDir, const Com::CVector3D& gravity,
                      const CContactProp& floor, const std::vector<CContactPoints_RigidBody3D>& aFP,
                      const std::vector<CExternalForceOnRigidBody>& aExtForce,
                      const std::vector<CNailJoint>& aNailJoint, bool is_capacity);

// The decisions of the valid-range scan: [min, max] holds the bracket on entry and the range on
// return, a run of consecutive sound samples among 30 uniform ones on each side of 0 (plus a
// margin of 1e-5 of the bracket towards 0), [0, 0] when none is sound.
void FindRangeSoundStructure_Scan(double& min, double& max, const std::function<bool(double)>& is_sound);

// Valid range of desSens within the bracket [min, max] (callers pass [−1, 1]) by the scan above
// of IsSoundStructure with the capacity test.
void FindRangeSoundStructure_Bisec(double& min, double& max, const CDesignSensitivity& desSens,
                                   const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                                   const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                                   const Com::CVector3D& gravity, const CContactProp& floor,
                                   const std::vector<CContactPoints_RigidBody3D>& aFP,
                                   const std::vector<CExternalForceOnRigidBody>& aExtForce,
                                   const std::vector<CNailJoint>& aNailJoint);

// The design moved by t, repaired and solved as IsSoundStructure does: aDepth the floor depths (m)
// of the active corners plank by plank, aQ the hinge moment (N·m) of every joint. False when the
// move fails a shape or joint test or the solve does not converge (both lists untouched), or when
// a corner has lifted or a standing plank's centre is below the floor (aDepth up to that corner,
// aQ untouched).
bool GetJointForceDepth(std::vector<double>& aQ, std::vector<double>& aDepth, double t,
                        const CDesignSensitivity& desSens, const std::vector<CCorpel_Ini>& aRI,
                        const std::vector<CJoint_Fix>& aFix, const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                        const Com::CVector3D& gravity, const CContactProp& floor,
                        const std::vector<CContactPoints_RigidBody3D>& aFP,
                        const std::vector<CExternalForceOnRigidBody>& aExtForce,
                        const std::vector<CNailJoint>& aNailJoint);

// ---------------------------------------------------------------------------------------------
// Older range finders along a design direction desSens, one criterion each: sampling scans of a
// test of the design moved by t, and first-order estimators. A range is [min, max] of the
// direction's parameter t. One that cannot be found (the test failing already at t = 0, a solve
// that does not converge, rates that cannot be computed) returns false with [0, 0].

// Whether the design moved by t (every length staying positive) has no plank thicker than long or
// wide and every joint's faces still meet.
bool IsJointInsidePlank(double t, const CDesignSensitivity& desSens, const std::vector<CCorpel_Ini>& aRI,
                        const std::vector<CJoint_Fix>& aFix, const std::vector<std::pair<unsigned, unsigned>>& aFixDir);

// Scan of IsJointInsidePlank within the bracket [min, max] (min ≤ 0 ≤ max): t = i·(max/30) and
// t = i·(min/30), i = 0 .. 30, each side up to its first failing sample; the range is the last
// passing sample of each side.
bool FindJointInsidePlankRange_Bisec(double& min, double& max, const CDesignSensitivity& desSens,
                                     const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                                     const std::vector<std::pair<unsigned, unsigned>>& aFixDir);

// Narrows [min, max] to first order around t = 0: every joint's edge-face centre, carried along
// its normal onto its big face's plane, stays within that face (joints on nearly perpendicular
// faces or already off their face impose nothing), and no length or width falls to zero. Prints
// the range after every bounding joint and at the end.
void FindJointInsidePlankRange(double& min, double& max, const CDesignSensitivity& desSens,
                               const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                               const std::vector<std::pair<unsigned, unsigned>>& aFixDir);

// The set of t in which a joint's nails hold against pull-out to first order, |Q + t·Ṁ·H| ≤
// h·(K + Fn + t·Ḟ·N), from the joint's multipliers force (on its first plank, world) and their
// rates dF, dM per unit t: H the hinge axis and N the outward normal of edge face idir0 of the
// entered plank, h half its thickness, K the nails' pull capacity (N) through big face idir1 of
// the plank passed through. An unbounded side is ±infinity; no valid t gives min = +infinity,
// max = −infinity, and so do nails that cannot hold (K ≤ 0). The joint is not read. Prints the
// current pull demand and K (fixed-point format, which stays set).
void CheckNailJointTolerance(double& min, double& max, const Com::CVector3D& dF, const Com::CVector3D& dM,
                             const CJoint_Fix& joint, const CJoint_Fix_Force& force, unsigned idir0, unsigned idir1,
                             const CCorpel_Ini& ini_enter, const CCorpel_Ini& ini_through, const CNailJoint& nail);

// Narrows [min, max] to where every joint's nails hold against pull-out to first order: solves
// aRD and aJFixForce in place from their values, the equilibrium rates of desSens into simSens.
// Joints between two big faces have no rated nails and impose nothing. Prints the range after
// every joint.
bool GetJointStabilityRange(double& min, double& max, const CDesignSensitivity& desSens,
                            const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                            const std::vector<std::pair<unsigned, unsigned>>& aFixDir, const Com::CVector3D& gravity,
                            const CContactProp& floor, CSimulationSensitivity& simSens, std::vector<CCorpel_Def>& aRD,
                            std::vector<CJoint_Fix_Force>& aJFixForce,
                            const std::vector<CContactPoints_RigidBody3D>& aFP,
                            const std::vector<CExternalForceOnRigidBody>& aExtForce,
                            const std::vector<CNailJoint>& aNailJoint);

// Whether the design moved by t, its flagged corners anchored on their moved design positions and
// solved from rest, converges with no flagged corner lifted and no such plank's centre below the
// floor.
bool IsntToppling(double t, const CDesignSensitivity& desSens, const std::vector<CCorpel_Ini>& aRI,
                  const std::vector<CJoint_Fix>& aFix, const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                  const Com::CVector3D& gravity, const CContactProp& floor,
                  const std::vector<CContactPoints_RigidBody3D>& aFP,
                  const std::vector<CExternalForceOnRigidBody>& aExtForce);

// Scan of IsntToppling as FindJointInsidePlankRange_Bisec with 10 samples a side; prints "max"
// (or "min") with the sample's number and t for every passing sample.
bool FindTopplingRange_Bisec(double& min, double& max, const CDesignSensitivity& desSens,
                             const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                             const std::vector<std::pair<unsigned, unsigned>>& aFixDir, const Com::CVector3D& gravity,
                             const CContactProp& floor, const std::vector<CContactPoints_RigidBody3D>& aFP,
                             const std::vector<CExternalForceOnRigidBody>& aExtForce);

// The range in [−10, 10] within which every flagged corner's floor depth keeps its sign to first
// order: solves aRD and aJFixForce in place, the equilibrium rates of desSens into simSens. A
// lifted corner bounds the range on the side where it comes back down. Prints every flagged
// corner's depth, current and local position and its plank's displacement.
bool FindTopplingRangeSensitivity(double& min, double& max, const CDesignSensitivity& desSens,
                                  const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                                  const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                                  const Com::CVector3D& gravity, const CContactProp& floor,
                                  CSimulationSensitivity& simSens, std::vector<CCorpel_Def>& aRD,
                                  std::vector<CJoint_Fix_Force>& aJFixForce,
                                  const std::vector<CContactPoints_RigidBody3D>& aFP,
                                  const std::vector<CExternalForceOnRigidBody>& aExtForce);

// Toppling range within the bracket [min, max]: the first-order range at t = 0, halved towards
// the bracket, each end refined by the first-order range of the design moved there (state
// predicted to first order); the result stays within the bracket. Works on copies.
bool FindTopplingRange(double& min, double& max, const CDesignSensitivity& desSens,
                       const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                       const std::vector<std::pair<unsigned, unsigned>>& aFixDir, const Com::CVector3D& gravity,
                       const CContactProp& floor, const std::vector<CCorpel_Def>& aRD,
                       const std::vector<CJoint_Fix_Force>& aJFixForce,
                       const std::vector<CContactPoints_RigidBody3D>& aFP,
                       const std::vector<CExternalForceOnRigidBody>& aExtForce);

#endif

// Where plank faces meet, and keeping joints on their planks and standing planks on the floor.
// Everything here works on the design configuration (world frame, metres).
#ifndef FURNITURE_JOINT_CONNECTIVITY_H
#define FURNITURE_JOINT_CONNECTIVITY_H

#include <utility>
#include <vector>

#include "mechanics/rigidbody.h"
#include "ostrel/matrix3d.h"
#include "ostrel/vector3d.h"

// Below this |N0·N1| two faces count as perpendicular: carrying one onto the other's plane is undefined.
constexpr double kMinFaceNormalDot = 1.0e-3;

// Contact segment (p0, p1) where face f1 of plank 1, carried along its normal, lies on face f0 of
// plank 0 (world points in the plane of face f0, p0 on plank 1's +u side); false leaves p0, p1 untouched.
bool GetIntersectionOfTwoPlanks(Com::CVector3D& p0, Com::CVector3D& p1, const CCorpel_Ini& ri0,
                                const CCorpel_Ini& ri1, unsigned f0, unsigned f1);

// Moves every joint to the middle of its contact segment and resizes its second plank to touch
// the first; with is_extend also lengthens first planks towards joints near their ends.
void EnforceJointConnectivity_ChangeBoxLen(std::vector<CCorpel_Ini>& aRI, std::vector<CJoint_Fix>& aFix,
                                           const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                                           bool is_extend);

// Keeps a plank that stands on exactly one edge with that edge in the floor plane (mass and inertia
// unchanged) and puts the edge's friction anchors on its new corners.
void EnforceContact_ChangeBoxLen(std::vector<CCorpel_Ini>& aRI, std::vector<CContactPoints_RigidBody3D>& aFP,
                                 const Com::CVector3D& floor_normal, const Com::CVector3D& floor_pos);

// Sum over joints of ½|Fc − p|² (edge faces) and ½σ² with σ = N·(p − Fc) (big faces), m².
double JointConnectivityEnergy(const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                               const std::vector<std::pair<unsigned, unsigned>>& aFixDir);

// Gradient of JointConnectivityEnergy: per plank (by centre, by a left rotation θ, world frame),
// per plank by (lx, ly, lz), per joint by its point. Appends to the (empty) lists.
void GetSensitivityJCE_InitialConfigBox(std::vector<std::pair<Com::CVector3D, Com::CVector3D>>& aDiffPosRot,
                                        std::vector<Com::CVector3D>& aDiffLen,
                                        std::vector<Com::CVector3D>& aDiffJoint,
                                        const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                                        const std::vector<std::pair<unsigned, unsigned>>& aFixDir);

// Adds the gradient of ½|Fc − p|² for joint point p on edge face f of a plank (centre pos, rotation R).
void AddSensJointOnEdge(std::pair<Com::CVector3D, Com::CVector3D>& dPosRot, Com::CVector3D& dLen,
                        Com::CVector3D& dJoint, unsigned f, const Com::CVector3D& p, const Com::CVector3D& pos,
                        const Com::CMatrix3& R, double lx, double ly, double lz);

// Adds the gradient of ½σ², σ = N·(p − Fc), for joint point p on big face f of a plank.
void AddSensJointOnFace(std::pair<Com::CVector3D, Com::CVector3D>& dPosRot, Com::CVector3D& dLen,
                        Com::CVector3D& dJoint, unsigned f, const Com::CVector3D& p, const Com::CVector3D& pos,
                        const Com::CMatrix3& R, double lx, double ly, double lz);

// One gradient-descent step of step 0.2 on the connectivity energy over plank centres, rotations,
// lengths and widths and joint points; a step that would make a length non-positive is skipped.
void EnforceJointConnectivity_ChangeBoxPosRotLen(std::vector<CCorpel_Ini>& aRI, std::vector<CJoint_Fix>& aFix,
                                                 const std::vector<std::pair<unsigned, unsigned>>& aFixDir);

#endif

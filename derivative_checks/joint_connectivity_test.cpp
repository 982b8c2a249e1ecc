/*
 * Tests an analytic energy gradient by moving a random chain of boxes once and comparing the true
 * energy change with the linear prediction. The gradient and starting energy are taken first, then
 * centres, rotations, lengths and joint points are moved in turn, each adding its
 * gradient-times-step term to one running sum. Because the energy is evaluated again only after
 * all four groups have moved, the two final numbers cover the whole gradient together.
 */
#include "derivative_checks/joint_connectivity_test.h"

#include <iostream>
#include <utility>
#include <vector>

#include "furniture/joint_connectivity.h"
#include "mechanics/rigidbody.h"

using Com::CMatrix3;
using Com::CVector3D;

namespace {

constexpr unsigned kChainPlanks = 10;
constexpr double kStep = 1.0e-8;

// A box of unit density with the three lengths 0.1 + 9.9u drawn lz first, its centre and a
// rotation of Bryant angles 4u − 2 drawn c first.
CCorpel_Ini DrawPlank(const CheckDraw& draw) {
  CCorpel_Ini ini;
  ini.len[2] = 0.1 + 9.9 * draw();
  ini.len[1] = 0.1 + 9.9 * draw();
  ini.len[0] = 0.1 + 9.9 * draw();
  const double lx = ini.len[0], ly = ini.len[1], lz = ini.len[2];
  // With unit density the mass equals the volume. The moments follow the solid-box formula m(a² +
  // b²)/12: lengths 1, 2, 3 give mass 6 and a first moment of 6 · 13 / 12 = 6.5.
  ini.mass = lx * ly * lz;
  ini.inertia[0] = ini.mass * (ly * ly + lz * lz) * 0.08333333333333333;
  ini.inertia[1] = ini.mass * (lx * lx + lz * lz) * 0.08333333333333333;
  ini.inertia[2] = ini.mass * (lx * lx + ly * ly) * 0.08333333333333333;
  ini.pos = DrawVector(draw);
  const double c = 4.0 * draw() - 2.0;
  const double b = 4.0 * draw() - 2.0;
  const double a = 4.0 * draw() - 2.0;
  CMatrix3 R;
  R.SetRotMatrix_BryantAngle(a, b, c);
  R.GetCRV_RotMatrix(ini.crv);
  return ini;
}

}  // namespace

CJointConnectivityCheck CheckSensitive_JointConnectivityEnergy(const CheckDraw& draw) {
  std::vector<CCorpel_Ini> aRI;
  for (unsigned i = 0; i < kChainPlanks; ++i) aRI.push_back(DrawPlank(draw));
  // Plank j's +x edge face on plank j + 1's −z big face.
  std::vector<CJoint_Fix> aFix;
  std::vector<std::pair<unsigned, unsigned>> aFixDir;
  for (unsigned j = 0; j + 1 < kChainPlanks; ++j) {
    CJoint_Fix joint;
    joint.irb0 = j;
    joint.irb1 = j + 1;
    joint.pos_joint = DrawVector(draw);
    joint.axis[0] = CVector3D(1, 0, 0);
    joint.axis[1] = CVector3D(0, 1, 0);
    joint.axis[2] = CVector3D(0, 0, 1);
    joint.ct = 1.0e-4;
    joint.cr = 1.0e-4;
    aFix.push_back(joint);
    // Must stay parallel to aFix: entry j holds the faces of joint j, first for irb0 and then for
    // irb1.
    aFixDir.push_back(std::make_pair(FACE_POS_X, FACE_NEG_Z));
  }

  std::vector<std::pair<CVector3D, CVector3D>> aDiffPosRot;
  std::vector<CVector3D> aDiffLen, aDiffJoint;
  // Both the gradient and E0 belong to the unmoved design, so they have to be computed before the
  // loops below change aRI and aFix.
  GetSensitivityJCE_InitialConfigBox(aDiffPosRot, aDiffLen, aDiffJoint, aRI, aFix, aFixDir);
  const double E0 = JointConnectivityEnergy(aRI, aFix, aFixDir);

  double predicted = 0;
  // Each group has its own loop over the planks; merging the loops would hand the draws to
  // different quantities and change the result for a given sequence.
  for (unsigned i = 0; i < aRI.size(); ++i) {
    const CVector3D d = kStep * DrawVector(draw);
    aRI[i].pos += d;
    predicted += Dot(aDiffPosRot[i].first, d);
  }
  for (unsigned i = 0; i < aRI.size(); ++i) {
    const CVector3D w = kStep * DrawVector(draw);
    CMatrix3 R;
    R.SetRotMatrix_Cartesian(w);
    // The step w is a rotation vector applied from the left, and the same w is paired with the
    // rotational gradient below.
    aRI[i].AddRotation_IniLeft(R);
    predicted += Dot(aDiffPosRot[i].second, w);
  }
  for (unsigned i = 0; i < aRI.size(); ++i) {
    const CVector3D d = kStep * DrawVector(draw);
    // The setter takes the new lengths, not increments. They stay positive, as each is at least
    // 0.1 and changes by at most 1e-8.
    const double len[3] = {aRI[i].len[0] + d.x, aRI[i].len[1] + d.y, aRI[i].len[2] + d.z};
    SetBoxLength_VolumeRatio(aRI[i], len);
    predicted += Dot(aDiffLen[i], d);
  }
  for (unsigned j = 0; j < aFix.size(); ++j) {
    const CVector3D d = kStep * DrawVector(draw);
    aFix[j].pos_joint += d;
    predicted += Dot(aDiffJoint[j], d);
  }
  const double E1 = JointConnectivityEnergy(aRI, aFix, aFixDir);
  return CJointConnectivityCheck{(E1 - E0) / kStep, predicted / kStep};
}

void PrintJointConnectivityCheck(std::ostream& os, const CJointConnectivityCheck& check) {
  os << "TestSensitivity_JointConnectivityEnergy\n" << check.numeric << " " << check.analytic << "\n";
}

void TestSensitive_JointConnectivityEnergy() {
  PrintJointConnectivityCheck(std::cout, CheckSensitive_JointConnectivityEnergy(DrawRand));
}

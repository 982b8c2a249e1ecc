#include "guidance/optimize_furniture.h"

#include <cassert>
#include <cmath>

#include "guidance/edit_mode.h"
#include "guidance/nail_bound_furniture.h"
#include "mechanics/furniture_utility.h"
#include "ostrel/matvec/matdiafrac_blkcrs.h"

namespace {

// Moment multipliers 3-5 of a joint, world frame.
Com::CVector3D JointMoment(const CJoint_Fix_Force& jff) {
  return Com::CVector3D(jff.lambda[3], jff.lambda[4], jff.lambda[5]);
}

// Solves the factorised system for the residual rate res and reads the rates into sens; false
// when the solve fails or gives a rate that is not a number.
bool SolveRates(CSimulationSensitivity& sens, const MatVec::CMatDiaFrac_BlkCrs& frac, MatVec::CVector_Blk& vec,
                const CSimulationSensitivity& res) {
  const unsigned nRB = static_cast<unsigned>(res.aPlankPR.size());
  const unsigned nFix = static_cast<unsigned>(res.aJointLM.size());
  vec.SetVectorZero();
  for (unsigned i = 0; i < nRB; ++i) {
    AddVector(vec, i, 0, res.aPlankPR[i].first, 1.0);
    AddVector(vec, i, 3, res.aPlankPR[i].second, 1.0);
  }
  for (unsigned j = 0; j < nFix; ++j) {
    AddVector(vec, nRB + j, 0, res.aJointLM[j].first, 1.0);
    AddVector(vec, nRB + j, 3, res.aJointLM[j].second, 1.0);
  }
  if (!frac.Solve(vec) || !std::isfinite(vec.GetSquaredVectorNorm())) return false;
  sens.Initialize(nRB, nFix);
  for (unsigned iblk = 0; iblk < nRB + nFix; ++iblk) {
    const unsigned nlen = vec.Len(iblk);
    assert(nlen == 6);
    std::pair<Com::CVector3D, Com::CVector3D>& pr = iblk < nRB ? sens.aPlankPR[iblk] : sens.aJointLM[iblk - nRB];
    for (unsigned k = 0; k < 3; ++k) {
      pr.first[k] = vec.GetValue(iblk, k);
      pr.second[k] = vec.GetValue(iblk, 3 + k);
    }
  }
  return true;
}

}  // namespace

bool GetJointMomentGradient(std::vector<double>& aGrad, std::vector<CSimulationSensitivity>& aSimSens,
                            const std::vector<CDesignSensitivity>& aModeSens, const std::vector<CCorpel_Ini>& aRI,
                            const std::vector<CCorpel_Def>& aRD, const std::vector<CJoint_Fix>& aFix,
                            const std::vector<CJoint_Fix_Force>& aJFixForce,
                            const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
                            const CContactProp& floor, const std::vector<CContactPoints_RigidBody3D>& aFP) {
  aGrad.clear();
  aSimSens.clear();
  const unsigned nRB = static_cast<unsigned>(aRI.size());
  const unsigned nFix = static_cast<unsigned>(aFix.size());
  MatVec::CMatDia_BlkCrs mat;
  MatVec::CVector_Blk vec;
  MatVec::CMatDiaFrac_BlkCrs frac;
  if (!MakeLinearSystemFrac_JointedRigidBodyContactSystem(mat, vec, frac, aRI, aRD, aFix, aJFixForce, aExtForce,
                                                          gravity, floor, aFP)) {
    return false;
  }
  std::vector<double> grad;
  std::vector<CSimulationSensitivity> sims(aModeSens.size());
  grad.reserve(aModeSens.size());
  CSimulationSensitivity res;
  for (unsigned m = 0; m < aModeSens.size(); ++m) {
    assert(aModeSens[m].aPlank.size() == nRB && aModeSens[m].aJoint.size() == nFix);
    res.Initialize(nRB, nFix);
    AddSensitivityResidual_JointedRigidBodyContactSystem(res.aPlankPR, res.aJointLM, aModeSens[m], ANCHOR_INITIAL,
                                                         aRI, aRD, aFix, aJFixForce, aExtForce, gravity, floor, aFP);
    if (!SolveRates(sims[m], frac, vec, res)) return false;
    double g = 0;
    for (unsigned j = 0; j < nFix; ++j) g += Com::Dot(JointMoment(aJFixForce[j]), sims[m].aJointLM[j].second);
    grad.push_back(g);
  }
  aGrad.swap(grad);
  aSimSens.swap(sims);
  return true;
}

bool Optimize_GradModes(double step, std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD,
                        std::vector<CJoint_Fix>& aFix, std::vector<CJoint_Fix_Force>& aJFixForce,
                        const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                        const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
                        const CContactProp& floor, std::vector<CContactPoints_RigidBody3D>& aFP) {
  if (!SolveStaticEquilibrium(aRI, aRD, aFix, aJFixForce, aExtForce, gravity, floor, aFP).is_converged) return false;
  std::vector<std::pair<unsigned, unsigned>> aPlankMode;
  std::vector<CDesignSensitivity> aModeSens;
  GetAliveModes(aPlankMode, aModeSens, aRI, aFix, aFixDir, aFP, floor);
  std::vector<double> aGrad;
  std::vector<CSimulationSensitivity> aSimSens;
  if (!GetJointMomentGradient(aGrad, aSimSens, aModeSens, aRI, aRD, aFix, aJFixForce, aExtForce, gravity, floor,
                              aFP)) {
    return false;
  }
  const unsigned nRB = static_cast<unsigned>(aRI.size());
  const unsigned nFix = static_cast<unsigned>(aFix.size());
  CDesignSensitivity dDes;
  CSimulationSensitivity dSim;
  dDes.Initialize(nRB, nFix);
  dSim.Initialize(nRB, nFix);
  for (unsigned m = 0; m < aModeSens.size(); ++m) {
    dDes.AddScaled(aModeSens[m], -step * aGrad[m]);
    dSim.AddScaled(aSimSens[m], -step * aGrad[m]);
  }
  MoveInitialDesignAnchor(dDes, 1.0, aRI, aFix, aFP);
  MoveCurrentDeform(dSim, 1.0, aRD, aJFixForce);
  return true;
}

void GetBendingInvariantModes(std::vector<CDesignSensitivity>& modes, std::vector<CCorpel_Ini>& aRI,
                              std::vector<CCorpel_Def>& aRD, std::vector<CJoint_Fix>& aFix,
                              std::vector<CJoint_Fix_Force>& aJFixForce,
                              const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                              const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
                              const CContactProp& floor, std::vector<CContactPoints_RigidBody3D>& aFP) {
  SolveStaticEquilibrium(aRI, aRD, aFix, aJFixForce, aExtForce, gravity, floor, aFP);
  // One hinge axis per joint; a joint between two big faces has none and gets zero.
  std::vector<Com::CVector3D> aQh;
  aQh.reserve(aFix.size());
  for (unsigned ifix = 0; ifix < aFix.size(); ++ifix) {
    const unsigned idir0 = aFixDir[ifix].first;
    assert(idir0 == 4 || idir0 == 5);
    aQh.push_back(GetJointHingeAxis(aRI[aFix[ifix].irb1], aFixDir[ifix].second));
  }
  assert(aQh.size() == aFix.size());
  modes.clear();
}

#include "guidance/optimize_furniture.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "guidance/edit_mode.h"
#include "furniture/furniture.h"
#include "furniture/joint_connectivity.h"
#include "guidance/nail_bound_furniture.h"
#include "mechanics/furniture_utility.h"
#include "mechanics/rigid_contact_ls.h"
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

// ---------------------------------------------------------------------------------------------
// Force-space tables.

namespace {

constexpr double kForceSpaceStep = 0.015;
constexpr unsigned kForceSpaceSamples = 21;  // per side, t = 0 included

// Floor depth (m, positive below) of corner ic of a plank in its current state.
double CurrentCornerDepth(const CCorpel_Ini& ini, const CCorpel_Def& def, const CContactPoints_RigidBody3D& fp,
                          unsigned ic, const CContactProp& floor) {
  const Com::CVector3D P = GetCurrentPosition(fp.GetPosContactPoint(ic, ini.len[0], ini.len[1], ini.len[2]), ini, def);
  return Com::Dot(floor.floor_pos - P, floor.floor_normal);
}

// The samples of one side of a mode, t = 0, ±0.015, … until the first that cannot be evaluated.
void SweepMode(std::vector<double>& aT, std::vector<std::vector<double>>& aMoment,
               std::vector<std::vector<double>>& aDepth, double sign, const CDesignSensitivity& mode,
               const std::vector<double>& aQ0, const std::vector<double>& adQ, const std::vector<double>& aD0,
               const std::vector<double>& adD, unsigned nModes, unsigned m, const std::vector<CCorpel_Ini>& aRI,
               const std::vector<CJoint_Fix>& aFix, const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
               const std::vector<CNailJoint>& aNailJoint, const std::vector<CExternalForceOnRigidBody>& aExtForce,
               const Com::CVector3D& gravity, const CContactProp& floor,
               const std::vector<CContactPoints_RigidBody3D>& aFP) {
  const unsigned nFix = static_cast<unsigned>(aQ0.size());
  const unsigned nCP = static_cast<unsigned>(aD0.size());
  std::vector<double> aQt, aDt;
  for (unsigned i = 0; i < kForceSpaceSamples; ++i) {
    const double t = sign * kForceSpaceStep * i;
    if (!GetJointForceDepth(aQt, aDt, t, mode, aRI, aFix, aFixDir, gravity, floor, aFP, aExtForce, aNailJoint)) {
      return;
    }
    assert(aDt.size() == nCP);
    std::vector<double> qrow(aQt), drow(aDt);
    for (unsigned j = 0; j < nFix; ++j) qrow.push_back(aQ0[j] + t * adQ[j * nModes + m]);
    for (unsigned k = 0; k < nCP; ++k) drow.push_back(aD0[k] + t * adD[k * nModes + m]);
    aT.push_back(t);
    aMoment.push_back(qrow);
    aDepth.push_back(drow);
  }
}

// One table into a file: per block its header, its rows scaled by scale, two empty lines.
void WriteForceSpaceTable(FILE* fp, const CForceSpace& fs, bool is_depth) {
  const double scale = is_depth ? 10000.0 : 1.0;
  for (unsigned m = 0; m < fs.aBlock.size(); ++m) {
    const CForceSpaceBlock& b = fs.aBlock[m];
    fprintf(fp, "# %d %d %d\n", static_cast<int>(m), static_cast<int>(b.irb), static_cast<int>(b.imode));
    for (const std::vector<double>& row : is_depth ? b.aDepth : b.aMoment) {
      for (double v : row) fprintf(fp, "%lf ", v * scale);
      fprintf(fp, "\n");
    }
    fprintf(fp, "\n\n");
  }
}

}  // namespace

bool GetForceSpace(CForceSpace& fs, std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD,
                   std::vector<CJoint_Fix>& aFix, std::vector<CJoint_Fix_Force>& aJFixForce,
                   const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                   const std::vector<CNailJoint>& aNailJoint, const std::vector<CExternalForceOnRigidBody>& aExtForce,
                   const Com::CVector3D& gravity, const CContactProp& floor,
                   std::vector<CContactPoints_RigidBody3D>& aFP) {
  fs = CForceSpace();
  EnforceJointConnectivity_ChangeBoxLen(aRI, aFix, aFixDir, false);
  EnforceContact_ChangeBoxLen(aRI, aFP, floor.floor_normal, floor.floor_pos);
  if (!SolveStaticEquilibrium(aRI, aRD, aFix, aJFixForce, aExtForce, gravity, floor, aFP).is_converged) return false;
  std::vector<std::pair<unsigned, unsigned>> aPlankMode;
  std::vector<CDesignSensitivity> aModeSens;
  GetAliveModes(aPlankMode, aModeSens, aRI, aFix, aFixDir, aFP, floor, false);
  const unsigned nFix = static_cast<unsigned>(aFix.size());
  const unsigned nModes = static_cast<unsigned>(aModeSens.size());

  // Hinge axis H, moment Q = M·H and pull-out bound of every joint.
  std::vector<Com::CVector3D> aQh;
  std::vector<double> aQ0, aQmax;
  for (unsigned j = 0; j < nFix; ++j) {
    const unsigned idir0 = aFixDir[j].first, idir1 = aFixDir[j].second;
    assert(idir0 == 4 || idir0 == 5);
    const CCorpel_Ini& ini0 = aRI[aFix[j].irb0];
    const CCorpel_Ini& ini1 = aRI[aFix[j].irb1];
    const Com::CVector3D H = GetJointHingeAxis(ini1, idir1);
    const double* lambda = aJFixForce[j].lambda;
    aQh.push_back(H);
    aQ0.push_back(Com::Dot(Com::CVector3D(lambda[3], lambda[4], lambda[5]), H));
    if (idir1 == 4 || idir1 == 5) {
      aQmax.push_back(0);
      continue;
    }
    Com::CMatrix3 R1;
    R1.SetRotMatrix_CRV(ini1.crv);
    const Com::CVector3D N = R1 * aFaceNormal[idir1];
    const CNailJoint& nail = aNailJoint[j];
    const double nhead = static_cast<double>(nail.aPosHead.size());
    aQmax.push_back(0.5 * ini1.len[2] *
                    (nhead * (nail.len_nail - ini0.len[2]) * nail.cap_pull +
                     Com::Dot(N, Com::CVector3D(lambda[0], lambda[1], lambda[2]))));
  }
  assert(aQh.size() == aFix.size());

  // Depths of the active corners, plank by plank.
  std::vector<double> aD0;
  std::vector<std::pair<unsigned, unsigned>> aCorner;
  for (unsigned irb = 0; irb < aRI.size(); ++irb) {
    for (unsigned ic = 0; ic < 4; ++ic) {
      if (!aFP[irb].aCP[ic].contact) continue;
      aCorner.push_back(std::make_pair(irb, ic));
      aD0.push_back(CurrentCornerDepth(aRI[irb], aRD[irb], aFP[irb], ic, floor));
    }
  }
  const unsigned nCP = static_cast<unsigned>(aD0.size());

  // Rates of every mode from one factorisation; the hinge axis turns with the second plank.
  std::vector<double> aGrad;
  std::vector<CSimulationSensitivity> aSimSens;
  if (!GetJointMomentGradient(aGrad, aSimSens, aModeSens, aRI, aRD, aFix, aJFixForce, aExtForce, gravity, floor,
                              aFP)) {
    return false;
  }
  std::vector<double> adQ(nFix * nModes), adD(nCP * nModes);
  for (unsigned m = 0; m < nModes; ++m) {
    for (unsigned j = 0; j < nFix; ++j) {
      const double* lambda = aJFixForce[j].lambda;
      const Com::CVector3D M(lambda[3], lambda[4], lambda[5]);
      const Com::CVector3D& omega = aModeSens[m].aPlank[aFix[j].irb1].drot;
      adQ[j * nModes + m] =
          Com::Dot(aSimSens[m].aJointLM[j].second, aQh[j]) + Com::Dot(Com::Cross(omega, aQh[j]), M);
    }
    for (unsigned k = 0; k < nCP; ++k) {
      const unsigned irb = aCorner[k].first, ic = aCorner[k].second;
      const CCorpel_Ini& ini = aRI[irb];
      const CDesignSensPlank& ds = aModeSens[m].aPlank[irb];
      const Com::CVector3D xdot = GetSensitivityCurrentPointOnRigidBody(
          ds.dpos, ds.drot, ds.dlen, aSimSens[m].aPlankPR[irb].first, aSimSens[m].aPlankPR[irb].second, ini, aRD[irb],
          aFP[irb].GetPosContactPoint(ic, ini.len[0], ini.len[1], ini.len[2]), aFP[irb].GetSensMat_ContPointParam(ic));
      adD[k * nModes + m] = -Com::Dot(floor.floor_normal, xdot);
    }
  }

  CForceSpace out;
  out.aQmax = aQmax;
  out.nCP = nCP;
  for (unsigned m = 0; m < nModes; ++m) {
    CForceSpaceBlock b;
    b.irb = aPlankMode[m].first;
    b.imode = aPlankMode[m].second;
    SweepMode(b.aT, b.aMoment, b.aDepth, 1.0, aModeSens[m], aQ0, adQ, aD0, adD, nModes, m, aRI, aFix, aFixDir,
              aNailJoint, aExtForce, gravity, floor, aFP);
    std::reverse(b.aT.begin(), b.aT.end());
    std::reverse(b.aMoment.begin(), b.aMoment.end());
    std::reverse(b.aDepth.begin(), b.aDepth.end());
    SweepMode(b.aT, b.aMoment, b.aDepth, -1.0, aModeSens[m], aQ0, adQ, aD0, adD, nModes, m, aRI, aFix, aFixDir,
              aNailJoint, aExtForce, gravity, floor, aFP);
    out.aBlock.push_back(b);
  }
  fs = out;
  return true;
}

bool WriteForceSpace(const CForceSpace& fs, const std::string& fname_force, const std::string& fname_dforce) {
  for (const bool is_depth : {false, true}) {
    const std::string& fname = is_depth ? fname_dforce : fname_force;
    const SAVE_RESULT res = SaveReplacing(fname, [&](FILE* fp) { WriteForceSpaceTable(fp, fs, is_depth); });
    if (res == SAVE_RESULT::CANNOT_OPEN) std::cout << "cannot opn file" << std::endl;
    if (res == SAVE_RESULT::CANNOT_WRITE) std::cout << "cannot write file " << fname << std::endl;
    if (res != SAVE_RESULT::SAVED) return false;
  }
  return true;
}

bool PrintOutForceSpace(std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD, std::vector<CJoint_Fix>& aFix,
                        std::vector<CJoint_Fix_Force>& aJFixForce,
                        const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                        const std::vector<CNailJoint>& aNailJoint,
                        const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
                        const CContactProp& floor, std::vector<CContactPoints_RigidBody3D>& aFP) {
  CForceSpace fs;
  if (!GetForceSpace(fs, aRI, aRD, aFix, aJFixForce, aFixDir, aNailJoint, aExtForce, gravity, floor, aFP)) {
    std::cout << "no force tables: the equilibrium or its rates could not be solved" << std::endl;
    return false;
  }
  for (unsigned j = 0; j < fs.aQmax.size(); ++j) std::cout << "bndcap : " << j << " " << fs.aQmax[j] << std::endl;
  std::cout << "depthsize " << fs.nCP << std::endl;
  std::cout << "print out stat" << std::endl;
  return WriteForceSpace(fs, "force.in", "dforce.in");
}

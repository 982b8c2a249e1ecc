/*
 * Compares analytic design derivatives with difference quotients, in two kinds of check. The
 * equilibrium checks solve, take the rates, step the design once, solve again and divide the
 * change of the solved state by the step. The residual checks solve nothing: they evaluate the
 * residual on both sides of the design with the state held fixed. Results collect as numeric and
 * analytic rows in a check struct, which the print functions turn into text. The lists belong to
 * the caller and are changed in place, so a later check starts from the moved design.
 */
#include "derivative_checks/jointed_rigidbody_contact_test.h"

#include <cassert>
#include <iostream>

#include "furniture/joint_connectivity.h"

using Com::CVector3D;

namespace {

// Taken to one side, as in the equilibrium checks, the step leaves an error of order h; taken to
// both sides, as in the residual checks, of order h². The quotient also magnifies what error the
// solver leaves: 1e-9 in a displacement becomes 1e-9 · 1e5 = 1e-4 in its rate.
constexpr double kStep = 1.0e-5;
// Written out on its own rather than derived from kStep, so a new step must be entered in both
// places. The residual comparison divides by 2 * kStep and does not use it.
constexpr double kInvStep = 99999.99999999999;  // the double nearest 1/1e-5

using CVectorPair = std::pair<CVector3D, CVector3D>;

// What an equilibrium check compares: centre displacements and joint multipliers.
struct CEquilibriumState {
  std::vector<CVector3D> aDisp;
  std::vector<CVectorPair> aLambda;  // force 0-2, moment 3-5
};

// Copies the values out, because the checks go on to change aRD and aJFixForce in place.
// aJFixForce is read up to nFix, the number of joints, so it must hold at least that many entries.
CEquilibriumState RecordState(const std::vector<CCorpel_Def>& aRD, const std::vector<CJoint_Fix_Force>& aJFixForce,
                              unsigned nFix) {
  CEquilibriumState s;
  for (const CCorpel_Def& def : aRD) s.aDisp.push_back(def.disp);
  for (unsigned j = 0; j < nFix; ++j) {
    const double* l = aJFixForce[j].lambda;
    s.aLambda.push_back(std::make_pair(CVector3D(l[0], l[1], l[2]), CVector3D(l[3], l[4], l[5])));
  }
  return s;
}

// Entries pair up by index, so after and rates must list the same planks and joints in the same
// order as before. A displacement going from 0.002 to 0.00200003 gives 3e-8 · 1e5 = 0.003, to be
// held against the same component of the rate. Only the first vector of a plank's rate gets a row.
void CompareStates(CEquilibriumCheck& check, const CEquilibriumState& before, const CEquilibriumState& after,
                   const CSimulationSensitivity& rates) {
  for (unsigned i = 0; i < before.aDisp.size(); ++i) {
    check.aPlankDisp.push_back(
        CCompareRow{(after.aDisp[i] - before.aDisp[i]) * kInvStep, rates.aPlankPR[i].first});
  }
  for (unsigned j = 0; j < before.aLambda.size(); ++j) {
    check.aJointForce.push_back(
        CCompareRow{(after.aLambda[j].first - before.aLambda[j].first) * kInvStep, rates.aJointLM[j].first});
    check.aJointMoment.push_back(
        CCompareRow{(after.aLambda[j].second - before.aLambda[j].second) * kInvStep, rates.aJointLM[j].second});
  }
}

// Rm comes from the design at −kStep and Rp from +kStep; swapping them flips the sign of the
// numeric rows. Both reuse the rate struct as a container: here aPlankPR and aJointLM hold
// residual rows, not rates of a state.
void CompareResiduals(CResidualCheck& check, const std::vector<CVectorPair>& aPlankRes,
                      const std::vector<CVectorPair>& aJointRes, const CSimulationSensitivity& Rm,
                      const CSimulationSensitivity& Rp) {
  // Divides by the whole distance between the two designs, 2e-5. Values of 3.00004 and 2.99996
  // differ by 8e-5 and give 4.
  auto quotient = [](const CVector3D& p, const CVector3D& m) {
    CVector3D d = p - m;
    d /= 2.0 * kStep;
    return d;
  };
  for (unsigned i = 0; i < aPlankRes.size(); ++i) {
    check.aPlankForce.push_back(CCompareRow{quotient(Rp.aPlankPR[i].first, Rm.aPlankPR[i].first), aPlankRes[i].first});
    check.aPlankMoment.push_back(
        CCompareRow{quotient(Rp.aPlankPR[i].second, Rm.aPlankPR[i].second), aPlankRes[i].second});
  }
  for (unsigned j = 0; j < aJointRes.size(); ++j) {
    check.aJointTrans.push_back(CCompareRow{quotient(Rp.aJointLM[j].first, Rm.aJointLM[j].first), aJointRes[j].first});
    check.aJointRot.push_back(
        CCompareRow{quotient(Rp.aJointLM[j].second, Rm.aJointLM[j].second), aJointRes[j].second});
  }
}

// These texts double as the status of the check: PrintEquilibriumCheck takes a non-empty failure
// to mean there are no rows, so a new message must not be empty.
const char kNoSolve[] = "the static solve did not converge: nothing compared";
const char kNoRates[] = "the equilibrium sensitivity could not be solved: nothing compared";
const char kNoSolveMoved[] = "the static solve of the moved design did not converge: nothing compared";

void PrintRow(std::ostream& os, const char* head, const CVector3D& v) {
  os << head << v.x << " " << v.y << " " << v.z << "\n";
}

void PrintPair(std::ostream& os, const char* title, const CCompareRow& row) {
  os << title << "\n";
  PrintRow(os, "n  ", row.numeric);
  PrintRow(os, "s  ", row.analytic);
}

void PrintResidualPair(std::ostream& os, const char* title, const CCompareRow& row) {
  os << title << "\n";
  os << "  s " << row.analytic << "\n";
  os << "  n " << row.numeric << "\n";
}

}  // namespace

// The two exits before the step leave the design parameter unstepped; from the step on, also when
// the second solve fails, the caller's design stays moved. A failure is told by the text in the
// result, with the row lists empty.
CEquilibriumCheck CheckSensitivePRLM_InitialConfigBox_JointedRigidBodyContactSystem(
    PARAM_TYPE type, unsigned iobj, unsigned idim, ANCHOR_RELOCATION_TYPE reloc, std::vector<CCorpel_Ini>& aRI,
    std::vector<CCorpel_Def>& aRD, std::vector<CJoint_Fix>& aFix, std::vector<CJoint_Fix_Force>& aJFixForce,
    const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
    const CContactProp& floor, std::vector<CContactPoints_RigidBody3D>& aFP) {
  const unsigned nRB = aRI.size();
  assert(aRD.size() == nRB);
  CEquilibriumCheck check;
  check.change = CCheckedChange{true, type, iobj, idim, reloc};
  if (!SolveStaticEquilibrium(aRI, aRD, aFix, aJFixForce, aExtForce, gravity, floor, aFP).is_converged) {
    check.failure = kNoSolve;
    return check;
  }
  CSimulationSensitivity rates;
  // The rates belong to the state just solved, so they are taken before anything moves. They serve
  // both as the analytic rows and as the prediction for the second solve.
  if (!GetSensitivityPRLM_InitialConfigBox_JointedRigidBodyContactSystem(rates, type, iobj, idim, reloc, aRI, aRD,
                                                                          aFix, aJFixForce, aExtForce, gravity, floor,
                                                                          aFP)) {
    check.failure = kNoRates;
    return check;
  }
  // Must come before MoveCurrentDeform, which replaces the solved state with the predicted one.
  const CEquilibriumState before = RecordState(aRD, aJFixForce, aFix.size());
  MoveInitialConfig_JointedRigidBodyContactSystem(type, iobj, idim, kStep, aRI, aFix);
  // Starts the second solve close to the new equilibrium. The numeric rows are read from what that
  // solve leaves behind, not from this prediction.
  MoveCurrentDeform(rates, kStep, aRD, aJFixForce);
  // iobj of a joint parameter is a joint: there is no plank rate to follow, and its anchors stay.
  const CVectorPair prSens = type == PARAM_JOINT_POS ? CVectorPair() : rates.aPlankPR[iobj];
  // Receives the moved aRI and aRD, so it follows both moves. For a joint parameter prSens is a
  // default pair: with 3 planks and 4 joints, iobj 3 is a valid joint but would lie past the end
  // of aPlankPR.
  RelocateAnchors_JointedRigidBodyContactSystem(aFP, type, iobj, idim, reloc, prSens, kStep, aRI, aRD,
                                                floor.floor_normal);
  if (!SolveStaticEquilibrium(aRI, aRD, aFix, aJFixForce, aExtForce, gravity, floor, aFP).is_converged) {
    check.failure = kNoSolveMoved;
    return check;
  }
  CompareStates(check, before, RecordState(aRD, aJFixForce, aFix.size()), rates);
  return check;
}

CEquilibriumCheck CheckSensitivePRLM_InitialConfigBox_JointedRigidBodyContactSystem(
    const CDesignSensitivity& desSens, std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD,
    std::vector<CJoint_Fix>& aFix, const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
    std::vector<CJoint_Fix_Force>& aJFixForce, const std::vector<CExternalForceOnRigidBody>& aExtForce,
    const Com::CVector3D& gravity, const CContactProp& floor, std::vector<CContactPoints_RigidBody3D>& aFP) {
  CEquilibriumCheck check;
  // The design is brought into line before the first solve, so that both solved states meet the
  // floor condition enforced again after the step. Otherwise the later call would mix a correction
  // with the step: a resulting shift of 0.001 would show as 0.001 · 1e5 = 100 in the numeric row.
  EnforceJointConnectivity_ChangeBoxLen(aRI, aFix, aFixDir, false);
  EnforceContact_ChangeBoxLen(aRI, aFP, floor.floor_normal, floor.floor_pos);
  if (!SolveStaticEquilibrium(aRI, aRD, aFix, aJFixForce, aExtForce, gravity, floor, aFP).is_converged) {
    check.failure = kNoSolve;
    return check;
  }
  CSimulationSensitivity rates;
  if (!GetSensitivityPRLM_InitialConfigBox_JointedRigidBodyContactSystem(rates, desSens, aRI, aRD, aFix, aJFixForce,
                                                                          aExtForce, gravity, floor, aFP)) {
    check.failure = kNoRates;
    return check;
  }
  const CEquilibriumState before = RecordState(aRD, aJFixForce, aFix.size());
  // Moves planks, joints and anchors in one call. The state gets no first-order prediction here,
  // so the second solve starts from the equilibrium of the unmoved design.
  MoveInitialDesignAnchor(desSens, kStep, aRI, aFix, aFP);
  EnforceContact_ChangeBoxLen(aRI, aFP, floor.floor_normal, floor.floor_pos);
  if (!SolveStaticEquilibrium(aRI, aRD, aFix, aJFixForce, aExtForce, gravity, floor, aFP).is_converged) {
    check.failure = kNoSolveMoved;
    return check;
  }
  CompareStates(check, before, RecordState(aRD, aJFixForce, aFix.size()), rates);
  return check;
}

// Differentiates the residual at a fixed state: aRD and aJFixForce are not stepped between the two
// evaluations, and they need not be in equilibrium. With no solve there is also no failure to
// report.
CResidualCheck CheckSensitiveResidual_JointedRigidBodyContactSystem(
    PARAM_TYPE type, unsigned iobj, unsigned idim, ANCHOR_RELOCATION_TYPE reloc, std::vector<CCorpel_Ini>& aRI,
    std::vector<CCorpel_Def>& aRD, std::vector<CJoint_Fix>& aFix, std::vector<CJoint_Fix_Force>& aJFixForce,
    const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
    const CContactProp& floor, std::vector<CContactPoints_RigidBody3D>& aFP) {
  const unsigned nRB = aRI.size();
  assert(nRB == aRD.size());
  CResidualCheck check;
  check.change = CCheckedChange{true, type, iobj, idim, reloc};
  std::vector<CVectorPair> aPlankRes(nRB), aJointRes(aFix.size());
  // Evaluated before the design moves, so the analytic derivative belongs to the midpoint of the
  // two designs differenced below, where a central difference is accurate to second order.
  AddSensitivityResidual_JointedRigidBodyContactSystem(aPlankRes, aJointRes, type, iobj, idim, 1.0, reloc, aRI, aRD,
                                                       aFix, aJFixForce, aExtForce, gravity, floor, aFP);
  // The difference moves the design itself, so no rate of the state goes with the anchors.
  const CVectorPair still;
  CSimulationSensitivity Rm, Rp;
  // Each step is relative to the design as it now stands. A parameter at 0.5 goes to 0.49999 here
  // and, by the later step of 2e-5, to 0.50001.
  MoveInitialConfig_JointedRigidBodyContactSystem(type, iobj, idim, -kStep, aRI, aFix);
  // Design and anchors have to move together before each residual, or the quotient would miss the
  // part of the derivative that comes through the contact points.
  RelocateAnchors_JointedRigidBodyContactSystem(aFP, type, iobj, idim, reloc, still, -kStep, aRI, aRD,
                                                floor.floor_normal);
  GetResidual_JointedRigidBodyContactSystem(Rm, aRI, aRD, aFix, aJFixForce, aExtForce, gravity, floor, aFP);
  MoveInitialConfig_JointedRigidBodyContactSystem(type, iobj, idim, 2.0 * kStep, aRI, aFix);
  RelocateAnchors_JointedRigidBodyContactSystem(aFP, type, iobj, idim, reloc, still, 2.0 * kStep, aRI, aRD,
                                                floor.floor_normal);
  GetResidual_JointedRigidBodyContactSystem(Rp, aRI, aRD, aFix, aJFixForce, aExtForce, gravity, floor, aFP);
  CompareResiduals(check, aPlankRes, aJointRes, Rm, Rp);
  return check;
}

CResidualCheck CheckSensitiveResidual_JointedRigidBodyContactSystem(
    const CDesignSensitivity& desSens, std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD,
    std::vector<CJoint_Fix>& aFix, std::vector<CJoint_Fix_Force>& aJFixForce,
    const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
    const CContactProp& floor, std::vector<CContactPoints_RigidBody3D>& aFP) {
  const unsigned nRB = aRI.size();
  assert(aRD.size() == nRB);
  CResidualCheck check;
  std::vector<CVectorPair> aPlankRes(nRB), aJointRes(aFix.size());
  // ANCHOR_INITIAL has to match what MoveInitialDesignAnchor does with the anchors below; with
  // another choice the analytic and numeric rows would describe different design changes.
  AddSensitivityResidual_JointedRigidBodyContactSystem(aPlankRes, aJointRes, desSens, ANCHOR_INITIAL, aRI, aRD, aFix,
                                                       aJFixForce, aExtForce, gravity, floor, aFP);
  CSimulationSensitivity Rm, Rp;
  MoveInitialDesignAnchor(desSens, -kStep, aRI, aFix, aFP);
  GetResidual_JointedRigidBodyContactSystem(Rm, aRI, aRD, aFix, aJFixForce, aExtForce, gravity, floor, aFP);
  MoveInitialDesignAnchor(desSens, 2.0 * kStep, aRI, aFix, aFP);
  GetResidual_JointedRigidBodyContactSystem(Rp, aRI, aRD, aFix, aJFixForce, aExtForce, gravity, floor, aFP);
  CompareResiduals(check, aPlankRes, aJointRes, Rm, Rp);
  return check;
}

void PrintEquilibriumCheck(std::ostream& os, const CEquilibriumCheck& check) {
  os << "##################\nTest Sensitive PRLJ\n";
  // A failed check prints only the first banner and the reason; the moved parameter and the rows
  // are left out.
  if (!check.failure.empty()) {
    os << check.failure << "\n";
    return;
  }
  os << "#################\nTest Sensitive PRLJ\n";
  if (check.change.is_param) {
    os << "moving " << static_cast<int>(check.change.type) << " " << check.change.iobj << " " << check.change.idim
       << "\n";
  }
  for (unsigned i = 0; i < check.aPlankDisp.size(); ++i) {
    os << "rb " << i << "\n";
    PrintPair(os, "cmp disp cg", check.aPlankDisp[i]);
  }
  // aJointForce and aJointMoment are filled together in CompareStates, so one index covers both.
  for (unsigned j = 0; j < check.aJointForce.size(); ++j) {
    os << "fix " << j << "\n";
    PrintPair(os, "cmp joint push/pull force change", check.aJointForce[j]);
    PrintPair(os, "cmp joint bend force change", check.aJointMoment[j]);
  }
}

void PrintResidualCheck(std::ostream& os, const CResidualCheck& check) {
  os << "##########################\nTest Sensitivity Residual\n";
  if (check.change.is_param) {
    os << "moving " << static_cast<int>(check.change.type) << " " << check.change.iobj << " " << check.change.idim
       << "  " << static_cast<int>(check.change.reloc) << "\n";
  }
  for (unsigned i = 0; i < check.aPlankForce.size(); ++i) {
    os << i << "\n";
    PrintResidualPair(os, " rv", check.aPlankForce[i]);
    PrintResidualPair(os, " rr", check.aPlankMoment[i]);
  }
  for (unsigned j = 0; j < check.aJointTrans.size(); ++j) {
    os << j << "\n";
    PrintResidualPair(os, " lv", check.aJointTrans[j]);
    PrintResidualPair(os, " lr", check.aJointRot[j]);
  }
}

// The lists pass through by reference, so the step outlasts the printing: three successful calls
// on one parameter leave it 3e-5 from its first value.
void TestSensitivePRLM_InitialConfigBox_JointedRigidBodyContactSystem(
    PARAM_TYPE type, unsigned iobj, unsigned idim, ANCHOR_RELOCATION_TYPE reloc, std::vector<CCorpel_Ini>& aRI,
    std::vector<CCorpel_Def>& aRD, std::vector<CJoint_Fix>& aFix, std::vector<CJoint_Fix_Force>& aJFixForce,
    const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
    const CContactProp& floor, std::vector<CContactPoints_RigidBody3D>& aFP) {
  PrintEquilibriumCheck(std::cout, CheckSensitivePRLM_InitialConfigBox_JointedRigidBodyContactSystem(
                                       type, iobj, idim, reloc, aRI, aRD, aFix, aJFixForce, aExtForce, gravity,
                                       floor, aFP));
}

void TestSensitivePRLM_InitialConfigBox_JointedRigidBodyContactSystem(
    const CDesignSensitivity& desSens, std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD,
    std::vector<CJoint_Fix>& aFix, const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
    std::vector<CJoint_Fix_Force>& aJFixForce, const std::vector<CExternalForceOnRigidBody>& aExtForce,
    const Com::CVector3D& gravity, const CContactProp& floor, std::vector<CContactPoints_RigidBody3D>& aFP) {
  PrintEquilibriumCheck(std::cout, CheckSensitivePRLM_InitialConfigBox_JointedRigidBodyContactSystem(
                                       desSens, aRI, aRD, aFix, aFixDir, aJFixForce, aExtForce, gravity, floor, aFP));
}

void TestSensitiveResidual_JointedRigidBodyContactSystem(
    PARAM_TYPE type, unsigned iobj, unsigned idim, ANCHOR_RELOCATION_TYPE reloc, std::vector<CCorpel_Ini>& aRI,
    std::vector<CCorpel_Def>& aRD, std::vector<CJoint_Fix>& aFix, std::vector<CJoint_Fix_Force>& aJFixForce,
    const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
    const CContactProp& floor, std::vector<CContactPoints_RigidBody3D>& aFP) {
  PrintResidualCheck(std::cout, CheckSensitiveResidual_JointedRigidBodyContactSystem(
                                    type, iobj, idim, reloc, aRI, aRD, aFix, aJFixForce, aExtForce, gravity, floor,
                                    aFP));
}

// Needs no aFixDir, because the residual check takes the design as it is, without enforcing joints
// or floor first.
void TestSensitiveResidual_JointedRigidBodyContactSystem(
    const CDesignSensitivity& desSens, std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD,
    std::vector<CJoint_Fix>& aFix, std::vector<CJoint_Fix_Force>& aJFixForce,
    const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
    const CContactProp& floor, std::vector<CContactPoints_RigidBody3D>& aFP) {
  PrintResidualCheck(std::cout, CheckSensitiveResidual_JointedRigidBodyContactSystem(
                                    desSens, aRI, aRD, aFix, aJFixForce, aExtForce, gravity, floor, aFP));
}

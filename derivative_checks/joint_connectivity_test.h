// Finite-difference check of the joint-connectivity energy's design gradient on a random chain.
#ifndef DERIVATIVE_CHECKS_JOINT_CONNECTIVITY_TEST_H
#define DERIVATIVE_CHECKS_JOINT_CONNECTIVITY_TEST_H

#include <ostream>

#include "derivative_checks/check_report.h"

// Change of the energy (m²) of a chain of ten random planks and nine joints when every centre,
// design rotation, box length and joint point moves by 1e-8·U, beside the change that the
// gradient predicts; both divided by the step 1e-8.
struct CJointConnectivityCheck {
  double numeric;   // (E1 − E0) / 1e-8
  double analytic;  // (Σ gradient · step) / 1e-8
};

// The check on the given draws (234 of them).
CJointConnectivityCheck CheckSensitive_JointConnectivityEnergy(const CheckDraw& draw);
// Its title line, then "numeric analytic", in the stream's current number format.
void PrintJointConnectivityCheck(std::ostream& os, const CJointConnectivityCheck& check);

// The check on the program's draws, printed on standard output.
void TestSensitive_JointConnectivityEnergy();

#endif

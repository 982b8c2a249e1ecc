// Finite-difference checks of the corner contact and friction kernels of one plank point.
#ifndef DERIVATIVE_CHECKS_RIGID_CONTACT_TEST_H
#define DERIVATIVE_CHECKS_RIGID_CONTACT_TEST_H

#include "derivative_checks/check_report.h"

// Contact energy: gradient and current-pose blocks (step 1e-4), then the design blocks.
CCheckReport CheckContact(const CheckDraw& draw);
// Friction-spring force and moment: Jacobian (step 1e-8), then the fixed-anchor sensitivities.
CCheckReport CheckStaticFriction(const CheckDraw& draw);
// Sliding-friction force and moment: velocity and pose Jacobians (step 1e-8).
CCheckReport CheckKineticFriction(const CheckDraw& draw);

// The same checks on the program's draws, printed on standard output.
void TestContact();
void TestStaticFriction();
void TestKineticFriction();

#endif

// Finite-difference checks of the point-set contact and friction-spring energies.
#ifndef DERIVATIVE_CHECKS_RIGID_POINTSET_TEST_H
#define DERIVATIVE_CHECKS_RIGID_POINTSET_TEST_H

#include "derivative_checks/check_report.h"

// Contact energy of a point c + r: gradient and blocks by translation and rotation (step 1e-4).
CCheckReport CheckContact_RigidPointSet(const CheckDraw& draw);
// Friction-spring energy of a point c + r towards an anchor (step 1e-5).
CCheckReport CheckStaticFriction_RigidPointSet(const CheckDraw& draw);

// The same checks on the program's draws, printed on standard output.
void TestContact_RigidPointSet();
void TestStaticFriction_RigidPointSet();

#endif

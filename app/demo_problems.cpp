/*
 * Builds the demo designs from constant tables and brings a design to rest. Building clears the
 * body, adds the planks, then adds the joints and the load, which name planks by index. Settling
 * steps the simulation, and only when the last step has succeeded does it refit the design and
 * place the nails.
 */
#include "app/demo_problems.h"

#include <cassert>
#include <iostream>

#include "furniture/nail.h"
#include "furniture/refit.h"
#include "mechanics/jointed_rigidbody_contact.h"
#include "ostrel/matrix3d.h"
#include "ostrel/vector3d.h"

namespace {

using Com::CVector3D;

// Angles of the problem tables, computed with pi taken as 3.1415.
constexpr double kQuarter = 1.57075;  // 90 degrees

// With a = kQuarter and b = 0 the plank's local y runs along world z, and c tilts the plank about
// that axis: c = 1.2566 is 72 degrees.
struct CPlankRow {
  double lx, ly;
  CVector3D centre;
  double a, b, c;  // Bryant angles: Rz(c)·Ry(b)·Rx(a)
};

// The fields irb0 and irb1 are row numbers in the same problem's plank list, so reordering planks
// means renumbering its joints.
struct CJointRow {
  unsigned irb0, irb1, idir0, idir1;
  CVector3D point;
};

struct CProblem {
  double density;
  std::vector<CPlankRow> planks;
  std::vector<CJointRow> joints;
  unsigned load_plank;
  CVector3D load;
};

// The table is built on the first call and shared afterwards. iprob is used directly as an index,
// so the caller tests it first.
const CProblem& Problem(unsigned iprob) {
  static const CProblem kProblems[kNumDemoProblems] = {
      {300, {}, {}, 0, CVector3D()},
      {300,
       {{0.2, 0.1, CVector3D(0, 0.4, 0), kQuarter, 0, 0},
        {0.2, 0.1, CVector3D(0.1, 0.3, 0), kQuarter, 0, 1.8849},
        {0.2, 0.1, CVector3D(-0.1, 0.3, 0), kQuarter, 0, 1.2566000000000002}},
       {{1, 0, 5, 0, CVector3D(0.2, 0.4, 0)}, {2, 0, 4, 1, CVector3D(-0.2, 0.4, 0)}},
       0,
       CVector3D(0, -100, 0)},
      {1,
       {{0.5, 0.5, CVector3D(1, 0.75, 0), kQuarter, 0, 0},
        {0.5, 0.5, CVector3D(1.3, 0.4, 0), kQuarter, 0, 1.3962222222222223},
        {0.5, 0.5, CVector3D(0.7, 0.4, 0), kQuarter, 0, 1.745277777777778}},
       {{0, 1, 4, 0, CVector3D(1.3, 0.8, 0)}, {0, 2, 4, 0, CVector3D(0.7, 0.8, 0)}},
       0,
       CVector3D(0, -300, 0)},
      {300,
       {{0.4, 0.4, CVector3D(0, 0.5, 0), kQuarter, 0, 0},
        {0.4, 0.4, CVector3D(0.3, 0.3, 0), kQuarter, 0, 2},
        {0.4, 0.4, CVector3D(-0.3, 0.3, 0), kQuarter, 0, -2},
        {0.4, 0.4, CVector3D(-0.3, 0.8, 0), kQuarter, 0, 2}},
       {{0, 1, 4, 0, CVector3D(0.2, 0.5, 0)}, {0, 2, 4, 1, CVector3D(-0.2, 0.5, 0)}, {0, 3, 5, 1, CVector3D(-0.1, 0.5, 0)}},
       0,
       CVector3D(0, -300, 0)},
      {300,
       {{0.4, 0.4, CVector3D(0, 0.6, 0), kQuarter, 0, 0},
        {0.8, 0.4, CVector3D(0.2, 0.4, 0), kQuarter, 0, 1.47075},
        {0.8, 0.4, CVector3D(-0.2, 0.4, 0), kQuarter, 0, 1.4207500000000002},
        {0.4, 0.4, CVector3D(0, 0.3, 0), kQuarter, 0, 0}},
       {{1, 0, 5, 0, CVector3D(0.2, 0.6, 0)},
        {2, 0, 4, 1, CVector3D(-0.2, 0.6, 0)},
        {1, 3, 5, 0, CVector3D(0.2, 0.3, 0)},
        {2, 3, 4, 1, CVector3D(-0.2, 0.3, 0)}},
       3,
       CVector3D(0, -300, 0)},
  };
  return kProblems[iprob];
}

}  // namespace

void BuildDemoProblem(unsigned iprob, CJointedRigidBody& jrb) {
  assert(iprob < kNumDemoProblems);
  jrb.Clear();
  jrb.SetDefaultModelParameters();
  const CProblem& prob = Problem(iprob);
  // Problem 0 stops here with the default parameters, before its load row, which would name plank
  // 0 of an empty list.
  if (prob.planks.empty()) return;
  for (const CPlankRow& p : prob.planks) {
    Com::CMatrix3 R;
    R.SetRotMatrix_BryantAngle(p.a, p.b, p.c);
    const unsigned irb = jrb.AddRigidBody_Box(p.lx, p.ly, 0.012, prob.density, p.centre, R);
    // The joint and load rows count on every plank being accepted in table order, so that row i is
    // plank i.
    assert(irb != kRefusedPlank);
    (void)irb;
  }
  const CVector3D ex(1, 0, 0), ey(0, 1, 0), ez(0, 0, 1);
  for (const CJointRow& j : prob.joints) {
    jrb.AddFixJoint(j.irb0, j.irb1, j.idir0, j.idir1, j.point, ex, ey, ez, 1.0e-5, 1.0e-5);
  }
  jrb.AddExternalForce(prob.load_plank, CVector3D(0, 0, 0), prob.load);
}

bool SettleDesign(CJointedRigidBody& jrb) {
  if (jrb.aRI.empty()) return true;  // nothing to settle or refit
  for (unsigned istep = 0; istep < 1000; ++istep) {
    double r0 = 0, r1 = 0;
    // A failed step ends the run at once, so the refit below starts only from a completed run.
    if (!StepTime_BackwardEular_JointedRigidBodyContactSystem(0.01, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce,
                                                             jrb.aExtForce, jrb.gravity, jrb.contact_prop, jrb.mu_s,
                                                             jrb.mu_k, jrb.aFP, r0, r1)) {
      std::cout << "settle: time step " << istep << " failed; the design is not refitted" << std::endl;
      return false;
    }
  }
  FindInitialConfiguration_SameFrictionAnchor(jrb);
  // The nails come last because they are placed from the planks and joints as the refit leaves
  // them.
  PlaceNailsToJoint(jrb.aNailJoint, jrb.aRI, jrb.aFix, jrb.aFixDir);
  return true;
}

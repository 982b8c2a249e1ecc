#include "app/shipped_designs.h"

#include <cassert>

#include "app/demo_problems.h"
#include "mechanics/jointed_rigidbody_contact.h"
#include "ostrel/matrix3d.h"
#include "ostrel/vector3d.h"

namespace {

using Com::CMatrix3;
using Com::CVector3D;

// Plank frames: (length axis, width axis, thickness axis) in the world, y up.
// Upright side: length up, width along z, thickness along x.
CMatrix3 Upright() { return CMatrix3::FromColumns(CVector3D(0, 1, 0), CVector3D(0, 0, 1), CVector3D(1, 0, 0)); }
// Board lying flat: length along x, width along z, thickness up.
CMatrix3 Flat() { return CMatrix3::FromColumns(CVector3D(1, 0, 0), CVector3D(0, 0, -1), CVector3D(0, 1, 0)); }
// Leg hanging from the board above it: its −x end up.
CMatrix3 Hanging() { return CMatrix3::FromColumns(CVector3D(0, -1, 0), CVector3D(0, 0, 1), CVector3D(-1, 0, 0)); }
// Back rest rising from a seat: its −x end down, width along x, thickness along z.
CMatrix3 Rising() { return CMatrix3::FromColumns(CVector3D(0, 1, 0), CVector3D(1, 0, 0), CVector3D(0, 0, -1)); }

CJointedRigidBody NewDesign() {
  CJointedRigidBody jrb;
  jrb.SetDefaultModelParameters();
  return jrb;
}

void Solve(CJointedRigidBody& jrb) {
  SolveStaticEquilibrium(jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aExtForce, jrb.gravity, jrb.contact_prop,
                         jrb.aFP);
}

// Settled, refitted and solved: the state the tool shows when the file is opened.
CJointedRigidBody Ready(CJointedRigidBody jrb) {
  SettleDesign(jrb);
  Solve(jrb);
  return jrb;
}

CJointedRigidBody StartBookcase() { return Ready(MakeBookcase(3, 0.6, 0.5, 0.25, 40)); }

// Seat on two upright ends, nailed down onto their top edges; a person sitting off-centre.
CJointedRigidBody Bench() {
  CJointedRigidBody jrb = NewDesign();
  const double t = jrb.thickness;
  const unsigned e0 = jrb.AddRigidBody_Box(0.42, 0.3, t, jrb.rho, CVector3D(-0.3, 0.21, 0), Upright());
  const unsigned e1 = jrb.AddRigidBody_Box(0.42, 0.3, t, jrb.rho, CVector3D(0.3, 0.21, 0), Upright());
  const unsigned seat =
      jrb.AddRigidBody_BoxConnect(0.8, 0.3, t, jrb.rho, CVector3D(0, 0.42 + 0.5 * t, 0), Flat(), e0, 0, e1, 0);
  jrb.AddExternalForce(seat, CVector3D(0.15, 0, 0), CVector3D(0, -300, 0));
  return Ready(jrb);
}

// Seat on four legs with a back rest; a person sitting on it.
CJointedRigidBody Chair() {
  CJointedRigidBody jrb = NewDesign();
  const double t = jrb.thickness, h = 0.45, s = 0.4;
  const unsigned seat = jrb.AddRigidBody_Box(s, s, t, jrb.rho, CVector3D(0, h + 0.5 * t, 0), Flat());
  const double corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (const auto& c : corner) {
    jrb.AddRigidBody_BoxLeg(h, 0.065, t, jrb.rho, CVector3D(c[0] * (0.5 * s - 0.035), 0.5 * h, c[1] * (0.5 * s - 0.035)),
                            Hanging(), seat, 5);
  }
  jrb.AddRigidBody_BoxLeg(0.45, s, t, jrb.rho, CVector3D(0, h + t + 0.225, -0.5 * s + 0.5 * t), Rising(), seat, 4);
  jrb.AddExternalForce(seat, CVector3D(0, 0.05, 0), CVector3D(0, -600, 0));
  return Ready(jrb);
}

// Table whose top reaches far beyond its legs on one side; the load on that end tips it over.
// It is settled before the load is put on, so that the file opens standing on all four feet.
CJointedRigidBody OverhangTable() {
  CJointedRigidBody jrb = NewDesign();
  const double t = jrb.thickness, leg = 0.5;
  const unsigned top = jrb.AddRigidBody_Box(1.0, 0.5, t, jrb.rho, CVector3D(0.2, leg + 0.5 * t, 0), Flat());
  const double corner[4][2] = {{-0.25, -0.2}, {0.25, -0.2}, {0.25, 0.2}, {-0.25, 0.2}};
  for (const auto& c : corner) {
    jrb.AddRigidBody_BoxLeg(leg, 0.07, t, jrb.rho, CVector3D(c[0], 0.5 * leg, c[1]), Hanging(), top, 5);
  }
  SettleDesign(jrb);
  jrb.AddExternalForce(top, CVector3D(0.45, 0, 0), CVector3D(0, -200, 0));
  Solve(jrb);
  return jrb;
}

// Tall bookcase with a bracket board sticking out of one side; the load on the bracket's end
// bends its joint beyond what the nails hold, while the bookcase's own weight keeps it standing.
CJointedRigidBody BracketBookcase() {
  CJointedRigidBody jrb = MakeBookcase(5, 1.5, 0.8, 0.3, 200);
  const double t = jrb.thickness, lx = 0.2;
  const unsigned bracket =
      jrb.AddRigidBody_BoxLeg(lx, 0.3, t, jrb.rho, CVector3D(0.4 + 0.5 * t + 0.5 * lx, 1.0, 0), Flat(), 1, 4);
  jrb.AddExternalForce(bracket, CVector3D(0.5 * lx - 0.02, 0, 0), CVector3D(0, -50, 0));
  return Ready(jrb);
}

}  // namespace

CJointedRigidBody MakeBookcase(unsigned nboard, double height, double width, double depth, double load) {
  CJointedRigidBody jrb = NewDesign();
  const double t = jrb.thickness;
  const unsigned left = jrb.AddRigidBody_Box(height, depth, t, jrb.rho, CVector3D(-0.5 * width, 0.5 * height, 0), Upright());
  const unsigned right = jrb.AddRigidBody_Box(height, depth, t, jrb.rho, CVector3D(0.5 * width, 0.5 * height, 0), Upright());
  unsigned board = left;
  for (unsigned k = 0; k < nboard; ++k) {
    const double y = 0.05 + (height - 0.1) * (nboard > 1 ? double(k) / (nboard - 1) : 0.0);
    board = jrb.AddRigidBody_BoxConnect(width - t, depth, t, jrb.rho, CVector3D(0, y, 0), Flat(), left, 4, right, 5);
    assert(board != kRefusedPlank);
  }
  if (nboard > 0) jrb.AddExternalForce(board, CVector3D(0, 0, 0), CVector3D(0, -load, 0));
  return jrb;
}

const CShippedDesign* ShippedDesigns() {
  static const CShippedDesign kDesigns[kNumShippedDesigns] = {
      {"example0.dat", StartBookcase}, {"example1.dat", Bench},        {"example2.dat", Chair},
      {"example3.dat", OverhangTable}, {"shelf2.dat", BracketBookcase},
  };
  return kDesigns;
}

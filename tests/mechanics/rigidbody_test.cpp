/*
 * Checks the plank's data records, its face tables, the composition of its rotations, ray picking
 * and the time-step update. The pose is split into a design part and an increment, and a body
 * inherits both; many cases verify that an operation touches the right part and multiplies on the
 * right side. Rotations are stored as vectors of length 4·tan(angle/4) and mostly compared as
 * matrices. Expected values are worked out by hand or built independently from matrices.
 */
#include "mechanics/rigidbody.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fixtures/geometry.h"
#include "mechanics/furniture_utility.h"
#include "mechanics/rigid_contact_ls.h"

using Com::CMatrix3;
using Com::CVector3D;

namespace {

void SetCRV(double crv[3], const CMatrix3& R) { R.GetCRV_RotMatrix(crv); }

}  // namespace

TEST(PlankRecords, DefaultsAreDefined) {
  // A const object without an initialiser compiles only if its type supplies defaults, so this
  // declaration is itself part of the check.
  const CCorpel_Ini ini;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ini.crv[i], 0);
    EXPECT_EQ(ini.inertia[i], 1);
    EXPECT_EQ(ini.len[i], 0);
  }
  EXPECT_EQ(ini.mass, 1);
  EXPECT_EQ(ini.pos, CVector3D());

  const CCorpel_Def def;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(def.crv[i], 0);
  EXPECT_EQ(def.disp, CVector3D());
  EXPECT_EQ(def.velo, CVector3D());
  EXPECT_EQ(def.omega, CVector3D());

  const CRigidBody3D rb;
  EXPECT_EQ(rb.mass, 1);
  EXPECT_EQ(rb.len[2], 0);
  ExpectMatNear(rb.GetRotMatrix(), CMatrix3::Identity(), 0);

  const CContactProp floor;
  EXPECT_EQ(floor.floor_pos, CVector3D());
  EXPECT_EQ(floor.floor_normal, CVector3D());
  EXPECT_EQ(floor.stiff_contact, 0);
  EXPECT_EQ(floor.stiff_friction, 0);

  const CExternalForceOnRigidBody load;
  EXPECT_EQ(load.irb, 0u);
  EXPECT_EQ(load.force, CVector3D());

  const CJoint_Fix joint;
  EXPECT_EQ(joint.GetDOF(), 6u);
  EXPECT_EQ(joint.ct, 0);
  EXPECT_EQ(joint.cr, 0);
  EXPECT_EQ(joint.irb0, 0u);
  EXPECT_EQ(joint.irb1, 0u);
  for (const CVector3D& a : joint.axis) EXPECT_EQ(a, CVector3D());
}

TEST(PlankRecords, DefaultContactCornersAreFreeAndOff) {
  const CContactPoints_RigidBody3D cps;
  // The size is asserted first, because the loop below would pass without checking anything if the
  // container were empty.
  ASSERT_EQ(cps.aCP.size(), 4u);
  for (const CFrictionPoint& cp : cps.aCP) {
    EXPECT_EQ(cp.depth, -1.0);
    EXPECT_EQ(cp.anchor, CVector3D());
    EXPECT_EQ(cp.state, 0);
    EXPECT_FALSE(cp.contact);
  }
}

TEST(PlankRecords, ContactCornersCounterClockwiseIgnoringThickness) {
  const CContactPoints_RigidBody3D cps;
  const CVector3D expected[4] = {{-0.2, -0.1, 0}, {0.2, -0.1, 0}, {0.2, 0.1, 0}, {-0.2, 0.1, 0}};
  // The thickness 0.012 is passed in but must not show up: the corners lie in the mid-plane z = 0,
  // not at ±0.006. The order runs round the rectangle, so neighbouring indices share an edge.
  for (unsigned int i = 0; i < 4; ++i) EXPECT_EQ(cps.GetPosContactPoint(i, 0.4, 0.2, 0.012), expected[i]) << i;
}

TEST(PlankRecords, ClearZeroesAllTwelveMultipliers) {
  CJoint_Fix_Force jf;
  // The twelve values start nonzero, so one that Clear() skipped would be noticed.
  for (int i = 0; i < 6; ++i) {
    jf.lambda[i] = i + 1;
    jf.lambda_rate[i] = -(i + 1);
  }
  CJoint_Fix_Force& base = jf;
  base.Clear();
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(jf.lambda[i], 0);
    EXPECT_EQ(jf.lambda_rate[i], 0);
  }
}

TEST(FaceTables, NormalsAbsAndFramesAgree) {
  // Faces come in pairs per axis, positive side first, so face f lies on axis f / 2 and even
  // indices point outwards along +. The entries are 0 or ±1, which lets the dot products below be
  // compared exactly.
  const CVector3D normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (unsigned int f = 0; f < 6; ++f) {
    EXPECT_EQ(aFaceNormal[f], normals[f]) << f;
    EXPECT_EQ(aFaceNormalAbs[f], CVector3D(std::fabs(normals[f].x), std::fabs(normals[f].y), std::fabs(normals[f].z)));
    const CVector3D& n = aFaceFrame[f][0];
    const CVector3D& u = aFaceFrame[f][1];
    const CVector3D& v = aFaceFrame[f][2];
    EXPECT_EQ(n, normals[f]);
    // In-face axes are unit, perpendicular to the normal and to each other.
    EXPECT_EQ(Dot(n, u), 0);
    EXPECT_EQ(Dot(n, v), 0);
    EXPECT_EQ(Dot(u, v), 0);
    EXPECT_EQ(Dot(u, u), 1);
    EXPECT_EQ(Dot(v, v), 1);
  }
  // The face constants serve as indices into these tables, so their values must match the row
  // order. Renumbering them would select the wrong normal without any compile error.
  EXPECT_EQ(FACE_POS_X, 0);
  EXPECT_EQ(FACE_NEG_Y, 3);
  EXPECT_EQ(FACE_NEG_Z, 5);
  EXPECT_EQ(aFaceFrame[FACE_POS_X][1], CVector3D(0, 1, 0));
  EXPECT_EQ(aFaceFrame[FACE_NEG_Y][1], CVector3D(1, 0, 0));
  EXPECT_EQ(aFaceFrame[FACE_POS_Z][2], CVector3D(0, 1, 0));
}

TEST(PlankPose, ZeroRotationsOnlyTranslate) {
  CCorpel_Ini ini;
  ini.pos = CVector3D(1, 2, 3);
  const CCorpel_Def def;
  const CVector3D p(0.3, -0.2, 0.1);
  EXPECT_EQ(GetCurrentPosition(p, ini, def), p + ini.pos);
  EXPECT_EQ(ini.GetInitialPosition(p), p + ini.pos);
}

TEST(PlankPose, QuarterTurnAboutZMapsXOntoY) {
  CCorpel_Ini ini;
  // A quarter turn is π/2, a quarter of that angle is π/8, and so the stored component is
  // 4·tan(π/8), about 1.657. Storing the angle itself would give a different rotation.
  ini.crv[2] = 4 * std::tan(M_PI / 8);
  ini.pos = CVector3D(1, 2, 3);
  ExpectVecNear(ini.GetInitialPosition(CVector3D(1, 0, 0)), CVector3D(1, 3, 3), 1e-15);
}

// Rdef·Rini·p + pos + disp: the design rotation acts first. With a quarter turn about x as
// design and about z as increment, local z goes to world +x; the other order would give −y.
TEST(PlankPose, DesignRotationActsBeforeIncrement) {
  CCorpel_Ini ini;
  SetCRV(ini.crv, RotCartesian(CVector3D(M_PI / 2, 0, 0)));
  ini.pos = CVector3D(1, 2, 3);
  CCorpel_Def def;
  SetCRV(def.crv, RotCartesian(CVector3D(0, 0, M_PI / 2)));
  def.disp = CVector3D(0.1, 0.2, 0.3);
  // The design turn takes (0, 0, 1) to (0, −1, 0) and the increment takes that to (1, 0, 0).
  // Adding pos and disp gives (2.1, 2.2, 3.3).
  ExpectVecNear(GetCurrentPosition(CVector3D(0, 0, 1), ini, def), CVector3D(2.1, 2.2, 3.3), 1e-14);

  CRigidBody3D rb;
  // Both base records have a member crv, so the body is filled one base at a time through casts;
  // an unqualified rb.crv would be ambiguous. The last check passes rb twice, once for each base.
  static_cast<CCorpel_Ini&>(rb) = ini;
  static_cast<CCorpel_Def&>(rb) = def;
  ExpectVecNear(rb.GetRotMatrix().MatVec(CVector3D(0, 0, 1)), CVector3D(1, 0, 0), 1e-14);
  ExpectVecNear(GetCurrentPosition(CVector3D(0, 0, 1), rb, rb), CVector3D(2.1, 2.2, 3.3), 1e-14);
}

TEST(PlankPose, RotationCompositionsKeepTheirSide) {
  RandomGeometry rnd;
  for (int trial = 0; trial < 50; ++trial) {
    const CMatrix3 Rini = RotCartesian(rnd.Rotation());
    const CMatrix3 Rdef = RotCartesian(rnd.Rotation());
    const CMatrix3 M = RotCartesian(rnd.Rotation());
    CCorpel_Ini ini;
    SetCRV(ini.crv, Rini);
    CCorpel_Def def;
    SetCRV(def.crv, Rdef);

    CCorpel_Ini left = ini;
    left.AddRotation_IniLeft(M);
    // Results are compared as matrices because one rotation has more than one vector: turning by
    // an angle or by that angle minus a full turn ends in the same place.
    ExpectMatNear(RotCRV(left.crv), M * Rini, 1e-13);
    CCorpel_Def right = def;
    right.AddRotation_IncRight(M);
    ExpectMatNear(RotCRV(right.crv), Rdef * M, 1e-13);

    // Turning the design by M and the increment back by Mᵀ keeps the current rotation.
    right = def;
    right.AddRotation_IncRight(M.Trans());
    ExpectMatNear(RotCRV(right.crv) * RotCRV(left.crv), Rdef * Rini, 1e-13);
  }
}

TEST(PlankPose, IdentityLeavesSmallRotationVectorUnchanged) {
  CCorpel_Ini ini;
  // The angle is about 0.62 rad, well below half a turn, so the short form of the vector is
  // unambiguous and its components can be compared directly.
  SetCRV(ini.crv, RotCartesian(CVector3D(0.3, -0.5, 0.2)));
  const double before[3] = {ini.crv[0], ini.crv[1], ini.crv[2]};
  ini.AddRotation_IniLeft(CMatrix3::Identity());
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(ini.crv[i], before[i], 1e-15);
}

TEST(RayCollideQuad, Cases) {
  // a and b are half edges measured from the centre, and ra and rb count in units of them, so the
  // quad covers −1 to 1 in both. For x = 1.6, ra = 0.6 / 0.5 = 1.2, which is a miss.
  const CVector3D c(1, 1, 1), nq(0, 0, 1), a(0.5, 0, 0), b(0, 0.25, 0);
  struct Case {
    const char* name;
    CVector3D o, d, a, b;
    bool hit;
    double ra, rb;  // expected coordinates; ra NaN: neither written; rb NaN: written as NaN
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The test is against the whole line, not just the part ahead of the origin, and d need not have
  // unit length. A slope of 0.005 against the quad already counts as parallel. A zero-length edge
  // leads to 0 / 0, and since comparisons with NaN are false, the quad is missed although both
  // coordinates are written.
  const Case cases[] = {
      {"centre", {1, 1, 5}, {0, 0, -1}, a, b, true, 0, 0},
      {"line extends behind origin", {1.25, 1.125, 0}, {0, 0, -1}, a, b, true, 0.5, 0.5},
      {"exactly on edge counts", {1.5, 1.25, 5}, {0, 0, -2}, a, b, true, 1, 1},
      {"outside along a", {1.6, 1, 5}, {0, 0, -1}, a, b, false, 1.2, 0},
      {"oblique", {0, 1, 2}, {1, 0, -1}, a, b, true, 0, 0},
      {"parallel leaves coordinates", {1, 1, 5}, {1, 0, 0.005}, a, b, false, nan, nan},
      {"zero-length edge is a miss", {1, 1, 5}, {0, 0, -1}, a, CVector3D(), false, 0, nan},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The value 7 marks coordinates that were never written, as the parallel case expects.
    double ra = 7, rb = 7;
    EXPECT_EQ(IsRayCollideQuad(k.o, k.d, c, nq, k.a, k.b, ra, rb), k.hit);
    if (std::isnan(k.ra)) {
      EXPECT_EQ(ra, 7);
      EXPECT_EQ(rb, 7);
    } else if (std::isnan(k.rb)) {
      EXPECT_NEAR(ra, k.ra, 1e-15);
      EXPECT_TRUE(std::isnan(rb));
    } else {
      EXPECT_NEAR(ra, k.ra, 1e-15);
      EXPECT_NEAR(rb, k.rb, 1e-15);
    }
  }
}

TEST(RayCollideIni, Cases) {
  const CVector3D pos(1, 2, 3);
  const double quarter_z = 4 * std::tan(M_PI / 8);
  struct Case {
    const char* name;
    CVector3D len;
    double crv_z;
    CVector3D o;  // relative to the plank centre
    CVector3D d;
    bool hit;
    unsigned int face;
    CVector3D point;  // relative to the plank centre
  };
  const CVector3D plank(0.4, 0.2, 0.02);
  // The winner is the hit face with the smallest signed distance along d, negative values
  // included. From x = 1 looking along +x, the faces lie at −0.8 and −1.2, so the one at −1.2
  // wins. On a tie the lower face index stays. With zero thickness the side faces have a
  // zero-length edge and cannot be hit.
  const Case cases[] = {
      {"box ahead: near face", plank, 0, {-1, 0.05, 0}, {1, 0, 0}, true, FACE_NEG_X, {-0.2, 0.05, 0}},
      {"box ahead, reversed", plank, 0, {1, 0.05, 0}, {-1, 0, 0}, true, FACE_POS_X, {0.2, 0.05, 0}},
      {"box behind: far face", plank, 0, {1, 0, 0.005}, {1, 0, 0}, true, FACE_NEG_X, {-0.2, 0, 0.005}},
      // A pick ray starts on the plane through the view centre; the face the viewer sees (towards −d)
      // may lie behind that origin and must still win.
      {"origin inside: the face behind wins", plank, 0, {0.1, 0, 0}, {1, 0, 0}, true, FACE_NEG_X, {-0.2, 0, 0}},
      {"pick from inside, seen from above", plank, 0, {0.1, -0.05, 0.004}, {0, 0, -1}, true, FACE_POS_Z,
       {0.1, -0.05, 0.01}},
      {"pick from inside, seen from below", plank, 0, {0, 0, 0}, {0, 0, 1}, true, FACE_NEG_Z, {0, 0, -0.01}},
      {"from above onto big face", plank, 0, {0.1, -0.05, 1}, {0, 0, -1}, true, FACE_POS_Z, {0.1, -0.05, 0.01}},
      {"grazing big faces, misses edges", plank, 0, {-1, 0, 0.3}, {1, 0, 0.005}, false, 0, {}},
      {"miss beside the box", plank, 0, {0.5, 0, 1}, {0, 0, -1}, false, 0, {}},
      {"rotated: local x is world y", plank, quarter_z, {0, 1, 0}, {0, -1, 0}, true, FACE_POS_X, {0, 0.2, 0}},
      {"zero thickness: edges degenerate", {0.4, 0.2, 0}, 0, {-1, 0, 0}, {1, 0, 0}, false, 0, {}},
      {"zero thickness: equal keys keep lower face", {0.4, 0.2, 0}, 0, {0, 0, 1}, {0, 0, -1}, true, FACE_POS_Z,
       {0, 0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CCorpel_Ini ini;
    ini.pos = pos;
    ini.crv[2] = k.crv_z;
    ini.len[0] = k.len.x;
    ini.len[1] = k.len.y;
    ini.len[2] = k.len.z;
    // These values cannot result from a hit in the table, so they reveal a write on a miss:
    // callers may rely on hit and face staying unchanged then.
    const CVector3D untouched(-7, -7, -7);
    CVector3D hit = untouched;
    unsigned int face = 99;
    // Stops at the first wrong verdict, because the checks that follow depend on it.
    ASSERT_EQ(IsRayCollide_Ini(pos + k.o, k.d, hit, face, ini), k.hit);
    if (k.hit) {
      EXPECT_EQ(face, k.face);
      ExpectVecNear(hit, pos + k.point, 1e-14);
    } else {
      EXPECT_EQ(face, 99u);
      EXPECT_EQ(hit, untouched);
    }
  }
}

// A backward-Euler update moves the pose with the new velocities, on a plank state and on the
// current part of a body alike; the design part of the body is left alone.
TEST(BackwardEulerUpdate, PoseFollowsUpdatedVelocities) {
  // The first three entries are increments of the linear velocity and the last three of the
  // angular velocity; they are not changes of the pose itself.
  const double x[6] = {0.1, -0.2, 0.3, 0.5, -0.4, 0.2};
  const double dt = 0.05;
  CCorpel_Def def;
  def.disp = CVector3D(1, 2, 3);
  RotCartesian(CVector3D(0.3, -0.2, 0.9)).GetCRV_RotMatrix(def.crv);
  def.velo = CVector3D(-1, 0.5, 2);
  def.omega = CVector3D(0.2, 0.1, -0.3);
  CRigidBody3D rb;
  static_cast<CCorpel_Def&>(rb) = def;
  // A marker on the design part, checked at the end. The name must be qualified because the body
  // has two members called crv.
  rb.CCorpel_Ini::crv[0] = 0.7;
  // The expected values are computed before the updates, which change def in place. The new
  // velocity is (−0.9, 0.3, 2.3), so disp becomes (1, 2, 3) + 0.05 · velo = (0.955, 2.015, 3.115);
  // using the old velocity would give 0.95 in x.
  const CVector3D velo = def.velo + CVector3D(x[0], x[1], x[2]);
  const CVector3D omega = def.omega + CVector3D(x[3], x[4], x[5]);
  // The rotation of the step goes on the right of the old increment, the same side as
  // AddRotation_IncRight. On the left it would give a different matrix, since the two axes differ.
  const Com::CMatrix3 rot = RotCRV(def.crv) * RotCartesian(dt * omega);
  const CVector3D disp = def.disp + dt * velo;
  UpdateSolution_BackwardEular(def, x, dt, true);
  UpdateSolution_RigidBody_BackwardEular(rb, x, dt, true);
  for (const CCorpel_Def* d : {static_cast<const CCorpel_Def*>(&def), static_cast<const CCorpel_Def*>(&rb)}) {
    ExpectVecNear(d->velo, velo, 1e-15);
    ExpectVecNear(d->omega, omega, 1e-15);
    ExpectVecNear(d->disp, disp, 1e-15);
    ExpectMatNear(RotCRV(d->crv), rot, 1e-14);
  }
  EXPECT_EQ(rb.CCorpel_Ini::crv[0], 0.7);
}

TEST(BackwardEulerUpdateDeathTest, OnlyTheFirstIteration) {
  const double x[6] = {0, 0, 0, 0, 0, 0};
  CCorpel_Def def;
  CRigidBody3D rb;
  // The process must end with a message that names the condition. EXPECT_DEATH runs the call in a
  // child process, so def and rb here remain unchanged.
  EXPECT_DEATH(UpdateSolution_BackwardEular(def, x, 0.01, false), "is_first_iter");
  EXPECT_DEATH(UpdateSolution_RigidBody_BackwardEular(rb, x, 0.01, false), "is_first_iter");
}

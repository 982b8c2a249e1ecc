// Equilibrium sensitivity against closed forms for a plank on the floor and against central
// differences of the re-solved equilibrium of a moved design.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "fixtures/equilibrium_rates.h"
#include "fixtures/geometry.h"
#include "fixtures/mechanics_fixtures.h"
#include "mechanics/jointed_rigidbody_contact.h"
#include "mechanics/rigid_contact_ls.h"

using Com::CMatrix3;
using Com::CVector3D;
using fixture::CParam;
using fixture::CScene;
using fixture::MaxJoint;
using fixture::MaxPlank;
using fixture::Minus;
using fixture::RatesNear;
using fixture::ReSolvedRate;

namespace {

// Differentiates the state already stored in the scene with respect to one parameter. The scene
// must be solved first for the result to be an equilibrium rate. A failed solve is recorded as a
// non-fatal failure, so the caller still gets ss and goes on to its own checks.
CSimulationSensitivity Sensitivity(const CScene& s, const CParam& p) {
  CSimulationSensitivity ss;
  EXPECT_TRUE(GetSensitivityPRLM_InitialConfigBox_JointedRigidBodyContactSystem(
      ss, p.type, p.iobj, p.idim, p.reloc, s.aRI, s.aRD, s.aFix, s.aJFixForce, s.aExtForce, s.gravity, s.floor, s.aFP));
  return ss;
}

// A design mode moves all planks and joint points at once, so the joint points' velocities come
// from mode.aJoint and there is no relocation argument to choose.
CSimulationSensitivity Sensitivity(const CScene& s, const CDesignSensitivity& mode) {
  CSimulationSensitivity ss;
  EXPECT_TRUE(GetSensitivityPRLM_InitialConfigBox_JointedRigidBodyContactSystem(
      ss, mode, s.aRI, s.aRD, s.aFix, s.aJFixForce, s.aExtForce, s.gravity, s.floor, s.aFP));
  return ss;
}

// The scene in equilibrium.
CScene Solved(CScene s) {
  // Works on the by-value copy, so the caller's scene keeps its unsolved state. Lack of
  // convergence fails the test but does not stop it.
  EXPECT_TRUE(fixture::Solve(s).is_converged);
  return s;
}

// The fin scene with its joint moments at rest zero: the fin stands straight above its joint.
CScene FinAtRest() { return Solved(fixture::NailedFin()); }

// FinAtRest with a slanted point load on plank irb (the load is not in the solved state).
CScene FinAtRestWithLoadOn(unsigned int irb) {
  // The load is added after the solve, so this state is out of balance. That is enough for
  // comparing residual forms with each other, but rates solved from it would not be those of an
  // equilibrium.
  CScene s = FinAtRest();
  s.aExtForce.resize(1);
  s.aExtForce[0].irb = irb;
  s.aExtForce[0].pos_local = CVector3D(0.1, 0.05, 0);
  s.aExtForce[0].force = CVector3D(1, -3, 2);
  return s;
}

// Entries 3 to 5 of lambda are the moment multipliers and entries 0 to 2 the forces, which are
// skipped here. A scene without joints gives 0.
double MaxJointMoment(const CScene& s) {
  double m = 0;
  for (const CJoint_Fix_Force& f : s.aJFixForce) {
    for (int k = 3; k < 6; ++k) m = std::fmax(m, std::fabs(f.lambda[k]));
  }
  return m;
}

}  // namespace

TEST(EquilibriumSensitivity, PlankOnTheFloorInClosedForm) {
  const CScene s = Solved(fixture::PlankOnFloor());
  const CCorpel_Ini& ini = s.aRI[0];
  // g repeats the magnitude of the scene's gravity and must be kept equal to it, since the
  // expected sinking is computed from it and not from s.gravity.
  const double kc = s.floor.stiff_contact, g = 10;
  // The weight rate of a length change sinks the plank by (m/l)·g/(4·kc) per metre of length.
  const double sink_x = ini.mass / ini.len[0] * g / (4 * kc);
  // Mass is proportional to each edge length, so its rate per metre is m/l, and the four corner
  // springs of stiffness kc share the added weight.
  const double sink_z = ini.mass / ini.len[2] * g / (4 * kc);
  struct Case {
    CParam p;
    // Displacement is measured from the design position. Raising the design by 1 gives -1 because
    // the floor holds the plank at its old height, whatever the anchors do. Sideways the friction
    // anchors decide: left in place they pull the plank back by -1, moved along with the design
    // they leave 0.
    CVector3D disp_rate;
  } cases[] = {
      {{PARAM_PLANK_POS, 0, 1, ANCHOR_FIX}, CVector3D(0, -1, 0)},
      {{PARAM_PLANK_POS, 0, 1, ANCHOR_INITIAL}, CVector3D(0, -1, 0)},
      {{PARAM_PLANK_POS, 0, 0, ANCHOR_FIX}, CVector3D(-1, 0, 0)},
      {{PARAM_PLANK_POS, 0, 0, ANCHOR_INITIAL}, CVector3D(0, 0, 0)},
      {{PARAM_PLANK_LEN, 0, 0, ANCHOR_FIX}, CVector3D(0, -sink_x, 0)},
      {{PARAM_PLANK_LEN, 0, 2, ANCHOR_INITIAL}, CVector3D(0, -sink_z, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.p.type << " axis " << c.p.idim << " anchors " << c.p.reloc);
    const CSimulationSensitivity ss = Sensitivity(s, c.p);
    // Stops here on a wrong size, because the next lines index entry 0.
    ASSERT_EQ(ss.aPlankPR.size(), 1u);
    ExpectVecNear(ss.aPlankPR[0].first, c.disp_rate, 1e-7);
    // The plank grows equally to both sides and its weight acts at the centre, so no case tilts
    // it.
    ExpectVecNear(ss.aPlankPR[0].second, CVector3D(), 1e-7);
  }
}

TEST(EquilibriumSensitivity, EveryKindMatchesReSolvedEquilibrium) {
  const CScene s = FinAtRest();
  // The sensitivity matrix omits a term proportional to the joint moments. The 1e-4 agreement
  // demanded below rests on those moments being practically zero, so this precondition is checked
  // first.
  ASSERT_LT(MaxJointMoment(s), 1e-9);
  const ANCHOR_RELOCATION_TYPE relocs[] = {ANCHOR_FIX, ANCHOR_FOLLOW, ANCHOR_INITIAL};
  // The relocation written in these entries is only a placeholder. The inner loop overwrites it,
  // giving 11 parameters times 3 relocations, 33 cases.
  const CParam params[] = {
      {PARAM_PLANK_POS, 0, 0, ANCHOR_FIX}, {PARAM_PLANK_POS, 1, 0, ANCHOR_FIX}, {PARAM_PLANK_POS, 1, 2, ANCHOR_FIX},
      {PARAM_PLANK_ROT, 0, 1, ANCHOR_FIX}, {PARAM_PLANK_ROT, 1, 2, ANCHOR_FIX}, {PARAM_PLANK_ROT, 0, 0, ANCHOR_FIX},
      {PARAM_PLANK_LEN, 0, 0, ANCHOR_FIX}, {PARAM_PLANK_LEN, 0, 1, ANCHOR_FIX}, {PARAM_PLANK_LEN, 1, 1, ANCHOR_FIX},
      {PARAM_JOINT_POS, 0, 0, ANCHOR_FIX}, {PARAM_JOINT_POS, 0, 2, ANCHOR_FIX},
  };
  for (CParam p : params) {
    for (ANCHOR_RELOCATION_TYPE reloc : relocs) {
      p.reloc = reloc;
      SCOPED_TRACE(::testing::Message() << "kind " << p.type << " object " << p.iobj << " axis " << p.idim
                                        << " anchors " << p.reloc);
      const CSimulationSensitivity analytic = Sensitivity(s, p);
      EXPECT_TRUE(RatesNear(analytic, ReSolvedRate(s, p, analytic), 1e-4));
    }
  }
}

TEST(EquilibriumSensitivity, DesignModeMatchesReSolvedEquilibriumAndWeightedSum) {
  const CScene s = FinAtRest();
  CDesignSensitivity mode;
  // The sizes must equal the scene's two planks and one joint, otherwise the sensitivity call
  // asserts.
  mode.Initialize(2, 1);
  mode.aPlank[0].dpos = CVector3D(0.3, 0.1, -0.2);
  mode.aPlank[0].drot = CVector3D(0.2, -0.5, 0.1);
  mode.aPlank[0].dlen = CVector3D(0.4, -0.3, 0.05);
  mode.aPlank[1].dpos = CVector3D(-0.2, 0.3, 0.4);
  mode.aPlank[1].drot = CVector3D(0.1, 0.3, -0.6);
  mode.aPlank[1].dlen = CVector3D(0.2, 0.5, -0.1);
  // The joint point gets a velocity unrelated to either plank, so its own contribution has to be
  // right for the comparison to hold.
  mode.aJoint[0] = CVector3D(0.1, -0.2, 0.3);
  const CSimulationSensitivity analytic = Sensitivity(s, mode);
  EXPECT_TRUE(RatesNear(analytic, ReSolvedRate(s, mode), 1e-4));

  // At a fixed state the rates are linear in the design velocity. Solving for each of the 21 unit
  // parameters (9 per plank, 3 for the joint) and weighting by the mode's components must
  // therefore rebuild the one-shot result.
  CSimulationSensitivity sum;
  sum.Initialize(2, 1);
  for (unsigned int i = 0; i < 2; ++i) {
    const CDesignSensPlank& ds = mode.aPlank[i];
    for (unsigned int k = 0; k < 3; ++k) {
      // ANCHOR_INITIAL is the relocation that corresponds to a mode, which carries no anchor
      // choice of its own. Another relocation here would compare two different problems.
      sum.AddScaled(Sensitivity(s, {PARAM_PLANK_POS, i, k, ANCHOR_INITIAL}), ds.dpos[k]);
      sum.AddScaled(Sensitivity(s, {PARAM_PLANK_ROT, i, k, ANCHOR_INITIAL}), ds.drot[k]);
      sum.AddScaled(Sensitivity(s, {PARAM_PLANK_LEN, i, k, ANCHOR_INITIAL}), ds.dlen[k]);
    }
  }
  for (unsigned int k = 0; k < 3; ++k) sum.AddScaled(Sensitivity(s, {PARAM_JOINT_POS, 0, k, ANCHOR_INITIAL}), mode.aJoint[0][k]);
  // Both sides come from the same matrix without any differencing, so the bound is a hundred times
  // tighter than against the re-solved equilibrium.
  EXPECT_TRUE(RatesNear(analytic, sum, 1e-6));
}

TEST(EquilibriumSensitivity, ZeroModeAndJointParameterWithoutJoints) {
  const CScene s = Solved(fixture::PlankOnFloor());
  CDesignSensitivity mode;
  mode.Initialize(1, 0);
  const CSimulationSensitivity a = Sensitivity(s, mode);
  ASSERT_EQ(a.aPlankPR.size(), 1u);
  EXPECT_TRUE(a.aJointLM.empty());
  EXPECT_EQ(MaxPlank(a), 0);
  // One plank row and an empty joint list, matching a scene without joints.
  std::vector<std::pair<CVector3D, CVector3D> > pl(1), jl;
  // Joint 0 does not exist here, yet the call has to return without asserting and without adding
  // anything. With at least one joint present, an index past the end does assert.
  AddSensitivityResidual_JointedRigidBodyContactSystem(pl, jl, PARAM_JOINT_POS, 0, 1, 1.0, ANCHOR_FIX, s.aRI, s.aRD,
                                                       s.aFix, s.aJFixForce, s.aExtForce, s.gravity, s.floor, s.aFP);
  // Exact comparison is right because nothing may be added to the zero start values.
  EXPECT_EQ(pl[0].first, CVector3D());
  EXPECT_EQ(pl[0].second, CVector3D());
  const CSimulationSensitivity b = Sensitivity(s, {PARAM_JOINT_POS, 0, 1, ANCHOR_FIX});
  ASSERT_EQ(b.aPlankPR.size(), 1u);
  EXPECT_TRUE(b.aJointLM.empty());
  EXPECT_EQ(MaxPlank(b), 0);
}

TEST(EquilibriumSensitivity, FreePlankKeepsOnlyTheRegularisation) {
  // No corner, joint or load holds the plank: its added weight comes back scaled by 1e8.
  CScene s;
  fixture::AddPlank(s, fixture::Plank(CVector3D(0, 1, 0), CMatrix3::Identity(), 0.4, 0.3, 0.012), false);
  const CSimulationSensitivity ss = Sensitivity(s, {PARAM_PLANK_LEN, 0, 2, ANCHOR_FIX});
  // Mass over thickness is the mass rate per metre of thickness. Times gravity it is the only
  // right-hand side, and dividing by the 1e-8 regularisation gives the factor 1e8.
  const double weight_rate = s.aRI[0].mass / 0.012 * -10;
  // The tolerance is one millionth of the expected value, because an absolute bound would mean
  // little at this size.
  ExpectVecNear(ss.aPlankPR[0].first, CVector3D(0, 1e8 * weight_rate, 0), 1e-6 * 1e8 * std::fabs(weight_rate));
  // Weight acts at the centre and makes no moment, so the rotation rate must be exactly zero.
  ExpectVecNear(ss.aPlankPR[0].second, CVector3D(), 0);
}

TEST(EquilibriumSensitivity, ResidualFormsAgree) {
  const CScene s = FinAtRestWithLoadOn(1);
  typedef std::vector<std::pair<CVector3D, CVector3D> > PairList;
  const CVector3D dir(0.3, -0.4, 0.8);
  for (PARAM_TYPE type : {PARAM_PLANK_POS, PARAM_PLANK_ROT, PARAM_PLANK_LEN, PARAM_JOINT_POS}) {
    // Plank 1 carries the load, so its moment takes part in the comparison. The scene has just one
    // joint, hence index 0.
    const int iobj = type == PARAM_JOINT_POS ? 0 : 1;
    // The residual functions add to what the lists hold, so all of them start at zero. Index 0
    // takes one call with the whole direction, index 1 gathers three axis calls.
    PairList byDir[2] = {PairList(2), PairList(2)}, jDir(1), jAxes(1);
    AddSensitivityResidual_JointedRigidBodyContactSystem(byDir[0], jDir, type, iobj, dir, ANCHOR_FIX, s.aRI, s.aRD,
                                                         s.aFix, s.aJFixForce, s.aExtForce, s.gravity, s.floor, s.aFP);
    for (unsigned int k = 0; k < 3; ++k) {
      // The rate is linear in the direction, so 0.3 along x, -0.4 along y and 0.8 along z must add
      // up to the single call with dir.
      AddSensitivityResidual_JointedRigidBodyContactSystem(byDir[1], jAxes, type, iobj, k, dir[k], ANCHOR_FIX, s.aRI,
                                                           s.aRD, s.aFix, s.aJFixForce, s.aExtForce, s.gravity, s.floor,
                                                           s.aFP);
    }
    for (unsigned int i = 0; i < 2; ++i) {
      ExpectVecNear(byDir[0][i].first, byDir[1][i].first, 1e-12);
      ExpectVecNear(byDir[0][i].second, byDir[1][i].second, 1e-12);
    }
    ExpectVecNear(jDir[0].first, jAxes[0].first, 1e-12);
    // A design turn changes the load's moment but not its force, and no joint row.
    if (type == PARAM_PLANK_ROT) {
      ExpectVecNear(byDir[0][1].first, CVector3D(), 0);
      // The lower bound shows that the agreement above was not between two zero moments.
      EXPECT_GT(byDir[0][1].second.Length(), 0.1);
      ExpectVecNear(jDir[0].first, CVector3D(), 0);
    }
  }
}

TEST(EquilibriumSensitivity, AxisFormScalesAndEqualsUnitDirection) {
  // The load sits on plank 0 because object 0 is the one varied below, which brings the load terms
  // into the plank cases.
  const CScene s = FinAtRestWithLoadOn(0);
  typedef std::vector<std::pair<CVector3D, CVector3D> > PairList;
  for (PARAM_TYPE type : {PARAM_PLANK_POS, PARAM_PLANK_ROT, PARAM_PLANK_LEN, PARAM_JOINT_POS}) {
    for (unsigned int k = 0; k < 3; ++k) {
      SCOPED_TRACE(::testing::Message() << "kind " << type << " axis " << k);
      PairList unit(2), scaled(2), byDir(2), ju(1), js(1), jd(1);
      CVector3D e;
      // A default vector is zero, so this makes the unit vector along axis k.
      e[k] = 1;
      AddSensitivityResidual_JointedRigidBodyContactSystem(unit, ju, type, 0, k, 1.0, ANCHOR_FIX, s.aRI, s.aRD, s.aFix,
                                                           s.aJFixForce, s.aExtForce, s.gravity, s.floor, s.aFP);
      // The factor -3 tests sign and size together. Code that ignored the scale or took its
      // magnitude would fail.
      AddSensitivityResidual_JointedRigidBodyContactSystem(scaled, js, type, 0, k, -3.0, ANCHOR_FIX, s.aRI, s.aRD,
                                                           s.aFix, s.aJFixForce, s.aExtForce, s.gravity, s.floor, s.aFP);
      AddSensitivityResidual_JointedRigidBodyContactSystem(byDir, jd, type, 0, e, ANCHOR_FIX, s.aRI, s.aRD, s.aFix,
                                                           s.aJFixForce, s.aExtForce, s.gravity, s.floor, s.aFP);
      for (unsigned int i = 0; i < 2; ++i) {
        // The bound grows with the value, since rounding in the scaled call grows with it too.
        ExpectVecNear(scaled[i].first, -3.0 * unit[i].first, 1e-12 * (1 + unit[i].first.Length()));
        ExpectVecNear(scaled[i].second, -3.0 * unit[i].second, 1e-12 * (1 + unit[i].second.Length()));
        // With scale 1.0 and a unit direction both forms must give identical numbers, so no
        // tolerance is allowed.
        EXPECT_EQ(byDir[i].first, unit[i].first);
        EXPECT_EQ(byDir[i].second, unit[i].second);
      }
      ExpectVecNear(js[0].first, -3.0 * ju[0].first, 1e-12);
      EXPECT_EQ(jd[0].first, ju[0].first);
    }
  }
}

TEST(EquilibriumSensitivity, ResidualIsZeroAtEquilibrium) {
  // The corners of the plank stick, so the residual walks the same terms as the solver.
  CScene s = fixture::NailedFin();
  // The state is set before the solve so that solver and residual both start from sticking
  // corners.
  for (CFrictionPoint& cp : s.aFP[0].aCP) cp.state = 1;
  s = Solved(s);
  CSimulationSensitivity res;
  GetResidual_JointedRigidBodyContactSystem(res, s.aRI, s.aRD, s.aFix, s.aJFixForce, s.aExtForce, s.gravity, s.floor,
                                            s.aFP);
  ASSERT_EQ(res.aPlankPR.size(), 2u);
  ASSERT_EQ(res.aJointLM.size(), 1u);
  EXPECT_LT(MaxPlank(res), 1e-8);
  EXPECT_LT(MaxJoint(res), 1e-8);
  // Off equilibrium the weight shows in full.
  CScene off = fixture::NailedFin();
  // This scene was never solved and its joint multipliers are still zero. Nothing pushes on the
  // fin, so its force row is its bare weight, mass times gravity.
  GetResidual_JointedRigidBodyContactSystem(res, off.aRI, off.aRD, off.aFix, off.aJFixForce, off.aExtForce, off.gravity,
                                            off.floor, off.aFP);
  ExpectVecNear(res.aPlankPR[1].first, off.aRI[1].mass * off.gravity, 1e-12);
}

TEST(EquilibriumSensitivity, JointMomentsLeaveAnExplainedMismatch) {
  // A sideways push on the fin's top loads the joint with a moment; the matrix leaves out the
  // second derivative of the rotational conditions times the moment multipliers, which then
  // shows as a small mismatch against the re-solved equilibrium, absent without the push.
  const CParam p = {PARAM_PLANK_ROT, 1, 0, ANCHOR_FIX};
  // Entry 0 is the mismatch without the sideways push, entry 1 with it.
  double rel[2];
  for (int k = 0; k < 2; ++k) {
    CScene s = fixture::NailedFin();
    s.aExtForce.resize(1);
    s.aExtForce[0].irb = 1;
    s.aExtForce[0].pos_local = CVector3D(0, 0.1, 0);
    // Both runs press down with 2 N in the fin's own plane, which causes no joint moment. Only the
    // second adds 2 N along z, so the moment is the difference between the runs.
    s.aExtForce[0].force = CVector3D(0, -2, k == 0 ? 0 : 2);
    s = Solved(s);
    const CSimulationSensitivity analytic = Sensitivity(s, p);
    const CSimulationSensitivity numeric = ReSolvedRate(s, p, analytic);
    rel[k] = MaxPlank(Minus(analytic, numeric)) / MaxPlank(numeric);
    std::printf("joint moment %g N m: relative mismatch of the plank rates %g, of the multiplier rates %g\n",
                MaxJointMoment(s), rel[k], MaxJoint(Minus(analytic, numeric)) / MaxJoint(numeric));
  }
  // An error in the matrix unrelated to the moments would raise both ratios alike and break this
  // factor of ten. The next bound keeps the omitted term small.
  EXPECT_GT(rel[1], 10 * rel[0]);
  EXPECT_LT(rel[1], 1e-4);
}

// The two-sided shelf unit with a weight hung 5 cm in front of its top shelf, solved: the weight
// makes the joints carry moments.
CScene LoadedShelf(double weight) {
  CScene s = fixture::ShelfOnTwoSides();
  // Zero weight adds no load entry at all, which gives the unloaded case.
  if (weight > 0) {
    CExternalForceOnRigidBody ef;
    ef.irb = 3;
    ef.pos_local = CVector3D(0, 0.2, 0);
    ef.force = CVector3D(0, -weight, 0);
    s.aExtForce.push_back(ef);
  }
  return Solved(s);
}

// Two separate questions are asked of each solution: whether it satisfies its own linear system,
// and whether it matches the re-solved equilibrium. The first must hold equally for every load,
// the second loosens as the joint moments grow.
TEST(EquilibriumSensitivity, EverySolveIsAccurateWhereJointsCarryMoments) {
  // The shelves hang only on their joints: eliminated before them, their 1e-8 regularisation
  // would be a pivot, leaving relative residuals of about 1e-7. The re-solved equilibrium agrees
  // up to the second derivatives the matrix leaves out, which grow with the joint moments.
  struct Case {
    const char* name;
    double weight;
    double rtol_plank, rtol_joint;
  } cases[] = {{"unloaded", 0, 2e-6, 2e-6}, {"300 N in front", 300, 5e-4, 5e-4}, {"1 kN in front", 1000, 1e-3, 1e-3}};
  const PARAM_TYPE types[] = {PARAM_PLANK_POS, PARAM_PLANK_ROT, PARAM_PLANK_LEN, PARAM_JOINT_POS};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CScene s = LoadedShelf(c.weight);
    double worst_residual = 0, worst_plank = 0, worst_joint = 0;
    for (PARAM_TYPE type : types) {
      // The object index counts joints for a joint parameter and planks for the others.
      const unsigned int nobj = type == PARAM_JOINT_POS ? static_cast<unsigned int>(s.aFix.size()) : s.NRB();
      for (unsigned int iobj = 0; iobj < nobj; ++iobj) {
        for (unsigned int idim = 0; idim < 3; ++idim) {
          for (ANCHOR_RELOCATION_TYPE reloc : {ANCHOR_FIX, ANCHOR_INITIAL}) {
            const CParam p = {type, iobj, idim, reloc};
            SCOPED_TRACE(::testing::Message() << "kind " << type << " object " << iobj << " axis " << idim
                                              << " anchors " << reloc);
            const CSimulationSensitivity b = fixture::ResidualRate(s, p);
            // A parameter that changes nothing has a zero right-hand side, against which no
            // relative residual can be formed.
            if (MaxPlank(b) == 0 && MaxJoint(b) == 0) continue;
            const CSimulationSensitivity analytic = Sensitivity(s, p);
            worst_residual = std::fmax(worst_residual, fixture::RelativeResidual(s, b, analytic));
            // The residual above covers every parameter. The costlier re-solve is limited to plank
            // parameters with ANCHOR_INITIAL.
            if (type == PARAM_JOINT_POS || reloc != ANCHOR_INITIAL) continue;
            const CSimulationSensitivity d = Minus(analytic, ReSolvedRate(s, p, analytic));
            // The added 1e-3 keeps the ratio finite for tiny rates: a difference of 1e-6 counts as
            // 1e-3 when the rate is 0, but as about 1e-6 when it is 1. The multiplier rates use 1
            // in the same way.
            worst_plank = std::fmax(worst_plank, MaxPlank(d) / (1e-3 + MaxPlank(analytic)));
            worst_joint = std::fmax(worst_joint, MaxJoint(d) / (1 + MaxJoint(analytic)));
          }
        }
      }
    }
    // Design modes: each plank moved, turned and stretched, the joint points following it.
    for (unsigned int irb = 0; irb < s.NRB(); ++irb) {
      SCOPED_TRACE(::testing::Message() << "mode of plank " << irb);
      CDesignSensitivity mode;
      mode.Initialize(s.NRB(), static_cast<unsigned int>(s.aFix.size()));
      mode.aPlank[irb].dpos = CVector3D(0.3, 0.1, -0.2);
      mode.aPlank[irb].drot = CVector3D(0.2, -0.5, 0.1);
      mode.aPlank[irb].dlen = CVector3D(0.4, -0.3, 0.05);
      for (unsigned int j = 0; j < s.aFix.size(); ++j) {
        // A joint follows if the plank is on either side of it, and the remaining joints keep zero
        // velocity.
        if (s.aFix[j].irb0 == irb || s.aFix[j].irb1 == irb) mode.aJoint[j] = CVector3D(0.3, 0.1, -0.2);
      }
      const CSimulationSensitivity analytic = Sensitivity(s, mode);
      worst_residual =
          std::fmax(worst_residual, fixture::RelativeResidual(s, fixture::ResidualRate(s, mode), analytic));
      const CSimulationSensitivity d = Minus(analytic, ReSolvedRate(s, mode));
      worst_plank = std::fmax(worst_plank, MaxPlank(d) / (1e-3 + MaxPlank(analytic)));
      worst_joint = std::fmax(worst_joint, MaxJoint(d) / (1 + MaxJoint(analytic)));
    }
    // One bound serves all loads, because the accuracy of the linear solve must not depend on the
    // moments. It lies far below the 1e-7 that pivoting on the regularisation would leave.
    EXPECT_LE(worst_residual, 1e-12);
    EXPECT_LE(worst_plank, c.rtol_plank);
    EXPECT_LE(worst_joint, c.rtol_joint);
  }
}

TEST(SetJointSensitivity, JointPointFollowsItsFaces) {
  // Fin on edge face 3 of plank 1, on big face 4 of plank 0.
  const std::vector<std::pair<unsigned int, unsigned int> > aFixDir(1, std::make_pair(4u, 3u));
  CDesignSensitivity mode;
  mode.Initialize(2, 1);
  mode.aJoint[0] = CVector3D(9, 9, 9);  // overwritten
  mode.aPlank[0].dpos = CVector3D(0.3, 0.2, 0);
  mode.aPlank[1].dpos = CVector3D(0.1, 0, 0.05);
  // This turn is about the y axis through the fin's centre. The edge face centre lies on that
  // axis, so it adds nothing to the expected velocity.
  mode.aPlank[1].drot = CVector3D(0, 0.3, 0);
  mode.aPlank[1].dlen = CVector3D(0, 0.2, 0);
  // The fin's edge face centre moves with dpos and half the width rate downwards; its mid-line
  // lies on plank 0's face, so plank 0 adds nothing.
  const CScene s = fixture::NailedFin();
  SetJointSensitivity(mode, s.aRI, s.aFix, aFixDir);
  ASSERT_EQ(mode.aJoint.size(), 1u);
  // The x and z parts are the fin's own 0.1 and 0.05, and y is 0 minus half of 0.2, so -0.1.
  ExpectVecNear(mode.aJoint[0], CVector3D(0.1, -0.1, 0.05), 1e-15);
  // A fin longer than the plank overhangs: the joint slides with plank 0 along its face.
  CScene l = fixture::NailedFin();
  l.aRI[1].len[0] = 0.6;
  // aJoint still holds the first result, so the call has to replace it and not add to it.
  SetJointSensitivity(mode, l.aRI, l.aFix, aFixDir);
  // Only plank 0's motion along its face, 0.3 in x, is added. Its 0.2 normal to the face is not.
  ExpectVecNear(mode.aJoint[0], CVector3D(0.1, -0.1, 0.05) + CVector3D(0.3, 0, 0), 1e-15);
}

TEST(EquilibriumSensitivityDeathTest, ModeMustMatchTheDesign) {
  const CScene s = fixture::NailedFin();
  CDesignSensitivity mode;
  // Only the plank count is wrong here, and only the joint count in the second part, so each
  // expected message belongs to one check.
  mode.Initialize(1, 1);
  CSimulationSensitivity ss;
  EXPECT_DEATH(GetSensitivityPRLM_InitialConfigBox_JointedRigidBodyContactSystem(
                   ss, mode, s.aRI, s.aRD, s.aFix, s.aJFixForce, s.aExtForce, s.gravity, s.floor, s.aFP),
               "desSens.aPlank.size\\(\\) == aRI.size\\(\\)");
  mode.Initialize(2, 0);
  EXPECT_DEATH(GetSensitivityPRLM_InitialConfigBox_JointedRigidBodyContactSystem(
                   ss, mode, s.aRI, s.aRD, s.aFix, s.aJFixForce, s.aExtForce, s.gravity, s.floor, s.aFP),
               "desSens.aJoint.size\\(\\) == aFix.size\\(\\)");
}

TEST(EquilibriumSensitivityDeathTest, ResidualRateChecksItsParameter) {
  const CScene s = fixture::NailedFin();
  struct Case {
    PARAM_TYPE type;
    // The index is signed so that -1 can be passed. Compared with an unsigned size it becomes a
    // huge value, and the upper bound alone rejects it.
    int iobj;
    unsigned int idim;
    const char* assertion;
  } cases[] = {
      {PARAM_PLANK_POS, 2, 0, "iobj_s < aRI.size\\(\\)"}, {PARAM_PLANK_ROT, -1, 0, "iobj_s < aRI.size\\(\\)"},
      {PARAM_PLANK_LEN, 2, 1, "iobj_s < aRI.size\\(\\)"}, {PARAM_JOINT_POS, 1, 0, "iobj_s < aFix.size\\(\\)"},
      {PARAM_PLANK_POS, 0, 3, "Assertion `0' failed"},
  };
  for (const Case& c : cases) {
    // The lists fit the scene's two planks and one joint, so the parameter is the only thing that
    // can trip an assertion.
    std::vector<std::pair<CVector3D, CVector3D> > pl(2), jl(1);
    EXPECT_DEATH(AddSensitivityResidual_JointedRigidBodyContactSystem(pl, jl, c.type, c.iobj, c.idim, 1.0, ANCHOR_FIX,
                                                                      s.aRI, s.aRD, s.aFix, s.aJFixForce, s.aExtForce,
                                                                      s.gravity, s.floor, s.aFP),
                 c.assertion)
        << "kind " << c.type << " object " << c.iobj << " axis " << c.idim;
  }
}

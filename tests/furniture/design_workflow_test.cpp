// Whole design workflows: build, keep consistent, save and load, solve, take a design step, settle
// and refit, checked against the physics of the result rather than the code's own steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "fixtures/furniture_fixtures.h"
#include "fixtures/mechanics_fixtures.h"
#include "fixtures/scratch_folder.h"
#include "furniture/furniture.h"
#include "furniture/joint_connectivity.h"
#include "furniture/nail.h"
#include "furniture/refit.h"
#include "mechanics/jointed_rigidbody_contact.h"

using Com::CVector3D;

namespace {

struct CDesignCase {
  const char* name;
  CJointedRigidBody (*make)();
  unsigned nplank;  // planks and joints the builders must have made
  unsigned njoint;
};

const CDesignCase kDesigns[] = {
    {"shelf", fixtures::MakeSmallShelf, 3, 2},
    {"table", [] { return fixtures::MakeSmallTable(); }, 5, 4},
    {"bench", fixtures::MakeSmallBench, 3, 2},
};


class DesignWorkflow : public fixtures::ScratchFolder {};

// Writes jrb and loads it into a fresh model, then repeats once from the loaded model: the file
// rounds reals to six decimals, so the second generation must reproduce the first exactly.
// path names the two files path + "_1.dat" and path + "_2.dat".
CJointedRigidBody RoundTrip(const CJointedRigidBody& jrb, const std::string& path) {
  const std::string path1 = path + "_1.dat";
  const std::string path2 = path + "_2.dat";
  CJointedRigidBody loaded, again;
  testing::internal::CaptureStdout();
  const bool ok = jrb.writeFile(path1) && loaded.loadFile(path1) && loaded.writeFile(path2) && again.loadFile(path2);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ok);
  EXPECT_EQ(fixtures::DiffModels(loaded, jrb, 5e-7), "");
  EXPECT_EQ(fixtures::DiffModels(again, loaded, 0), "");
  EXPECT_EQ(fixtures::ReadText(path1), fixtures::ReadText(path2));
  return loaded;
}

CVector3D FloorForce(const CJointedRigidBody& jrb, unsigned irb, unsigned ic) {
  return fixture::NormalForce(jrb.aRI, jrb.aRD, jrb.aFP, jrb.contact_prop, irb, ic) +
         fixture::FrictionForce(jrb.aRI, jrb.aRD, jrb.aFP, jrb.contact_prop, irb, ic);
}

// Every force on plank irb except the joints': weight, point loads, floor at its flagged corners.
CVector3D ExternalForceOnPlank(const CJointedRigidBody& jrb, unsigned irb) {
  CVector3D f = jrb.aRI[irb].mass * jrb.gravity;
  for (const CExternalForceOnRigidBody& ef : jrb.aExtForce) {
    if (ef.irb == irb) f += ef.force;
  }
  for (unsigned ic = 0; ic < 4; ++ic) {
    if (jrb.aFP[irb].aCP[ic].contact) f += FloorForce(jrb, irb, ic);
  }
  return f;
}

// What the joints hold plank irb with: +force on their first plank, −force on their second.
CVector3D JointForceOnPlank(const CJointedRigidBody& jrb, unsigned irb) {
  CVector3D f;
  for (unsigned j = 0; j < jrb.aFix.size(); ++j) {
    const CVector3D lambda(jrb.aJFixForce[j].lambda[0], jrb.aJFixForce[j].lambda[1], jrb.aJFixForce[j].lambda[2]);
    if (jrb.aFix[j].irb0 == irb) f += lambda;
    if (jrb.aFix[j].irb1 == irb) f -= lambda;
  }
  return f;
}

double TotalWeightAndLoads(const CJointedRigidBody& jrb) {
  double w = 0;
  for (const CCorpel_Ini& ri : jrb.aRI) w += ri.mass * jrb.gravity.Length();
  for (const CExternalForceOnRigidBody& ef : jrb.aExtForce) w += ef.force.Length();
  return w;
}

// Force and moment balance of the whole design and the force balance of each plank.
void ExpectInEquilibrium(const CJointedRigidBody& jrb) {
  const double W = TotalWeightAndLoads(jrb);
  const CVector3D O(0.3, 0.1, -0.2);  // any point will do
  CVector3D total, moment;
  for (unsigned irb = 0; irb < jrb.aRI.size(); ++irb) {
    SCOPED_TRACE("plank " + std::to_string(irb));
    const CVector3D fext = ExternalForceOnPlank(jrb, irb);
    total += fext;
    const CVector3D unbalanced = fext + JointForceOnPlank(jrb, irb);
    EXPECT_LT(unbalanced.Length(), 1e-8 * W) << unbalanced;
    // Moments of the external forces about O, at their current points of action.
    const CVector3D centre = jrb.aRI[irb].pos + jrb.aRD[irb].disp;
    moment += Com::Cross(centre - O, jrb.aRI[irb].mass * jrb.gravity);
    for (unsigned ic = 0; ic < 4; ++ic) {
      if (!jrb.aFP[irb].aCP[ic].contact) continue;
      const CVector3D P = fixture::CornerPosition(jrb.aRI, jrb.aRD, jrb.aFP, irb, ic);
      moment += Com::Cross(P - O, FloorForce(jrb, irb, ic));
    }
  }
  for (const CExternalForceOnRigidBody& ef : jrb.aExtForce) {
    const CVector3D P = GetCurrentPosition(ef.pos_local, jrb.aRI[ef.irb], jrb.aRD[ef.irb]);
    moment += Com::Cross(P - O, ef.force);
  }
  const double L = jrb.GetBoundingBox(true).x_max - jrb.GetBoundingBox(true).x_min;
  EXPECT_LT(total.Length(), 1e-8 * W) << total;
  EXPECT_LT(moment.Length(), 1e-8 * W * L) << moment;
}

// The floor carries the design: its flagged corners take the weight and the loads' downward part.
void ExpectFloorCarries(const CJointedRigidBody& jrb) {
  const CVector3D& n = jrb.contact_prop.floor_normal;
  double up = 0, down = 0;
  for (unsigned irb = 0; irb < jrb.aRI.size(); ++irb) {
    down -= jrb.aRI[irb].mass * Com::Dot(jrb.gravity, n);
    for (unsigned ic = 0; ic < 4; ++ic) {
      if (jrb.aFP[irb].aCP[ic].contact) up += Com::Dot(FloorForce(jrb, irb, ic), n);
    }
  }
  for (const CExternalForceOnRigidBody& ef : jrb.aExtForce) down -= Com::Dot(ef.force, n);
  EXPECT_NEAR(up, down, 1e-8 * TotalWeightAndLoads(jrb));
}

}  // namespace

TEST_F(DesignWorkflow, BuiltDesignsAreConsistentAndSaveLoadAndSolveAlike) {
  for (const CDesignCase& c : kDesigns) {
    SCOPED_TRACE(c.name);
    CJointedRigidBody built = c.make();
    ASSERT_EQ(built.aRI.size(), c.nplank);
    ASSERT_EQ(built.aFix.size(), c.njoint);
    // The builders leave the design consistent: the editor's enforcement pass changes nothing.
    CJointedRigidBody enforced = built;
    EnforceContact_ChangeBoxLen(enforced.aRI, enforced.aFP, enforced.contact_prop.floor_normal,
                                enforced.contact_prop.floor_pos);
    EnforceJointConnectivity_ChangeBoxLen(enforced.aRI, enforced.aFix, enforced.aFixDir, true);
    PlaceNailsToJoint(enforced.aNailJoint, enforced.aRI, enforced.aFix, enforced.aFixDir);
    EXPECT_EQ(fixtures::DiffModels(enforced, built, 1e-12), "");

    // A solved design in the file: its state and multipliers travel with it.
    ASSERT_TRUE(fixtures::SolveDesign(built).is_converged);
    CJointedRigidBody loaded = RoundTrip(built, ScratchPath(c.name));
    CJointedRigidBody again = RoundTrip(loaded, ScratchPath(std::string(c.name) + "_again"));
    ASSERT_EQ(fixtures::DiffModels(again, loaded, 0), "");
    // Equal models solve alike, to the last bit, from their stored state and from rest.
    const CStaticSolveResult r1 = fixtures::SolveDesign(loaded), r2 = fixtures::SolveDesign(again);
    EXPECT_TRUE(r1.is_converged);
    EXPECT_EQ(r1.nitr, r2.nitr);
    EXPECT_EQ(fixtures::DiffModels(again, loaded, 0), "");
    loaded.ClearValue();
    again.ClearValue();
    ASSERT_TRUE(fixtures::SolveDesign(loaded).is_converged);
    ASSERT_TRUE(fixtures::SolveDesign(again).is_converged);
    EXPECT_EQ(fixtures::DiffModels(again, loaded, 0), "");
    // The rounded design stands too; its multipliers may differ from the built design's by what
    // half a micrometre of joint misfit costs the stiff joints.
    ExpectInEquilibrium(loaded);
  }
}

TEST_F(DesignWorkflow, StaticEquilibriumBalancesWeightLoadsFloorAndJoints) {
  for (const CDesignCase& c : kDesigns) {
    SCOPED_TRACE(c.name);
    CJointedRigidBody jrb = c.make();
    const CStaticSolveResult r = fixtures::SolveDesign(jrb);
    ASSERT_TRUE(r.is_converged);
    EXPECT_LT(r.nitr, 50u);
    ExpectInEquilibrium(jrb);
    ExpectFloorCarries(jrb);
  }
  // The shelf board hangs on its two joints alone: they carry its weight and its load.
  CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  ASSERT_TRUE(fixtures::SolveDesign(shelf).is_converged);
  const double board = shelf.aRI[2].mass * 10 + 10;
  EXPECT_NEAR(JointForceOnPlank(shelf, 2).y, board, 1e-8 * board);
  // By symmetry each side takes half of it.
  EXPECT_NEAR(shelf.aJFixForce[0].lambda[1], -0.5 * board, 1e-6 * board);
  EXPECT_NEAR(shelf.aJFixForce[1].lambda[1], -0.5 * board, 1e-6 * board);
}

namespace {

// Largest difference of two states of one design: displacements (m) and rotation matrices, and
// joint multipliers (N, N·m).
struct CStateGap {
  double kinematic = 0;
  double multiplier = 0;
};

CStateGap Gap(const CJointedRigidBody& a, const CJointedRigidBody& b) {
  CStateGap g;
  for (unsigned irb = 0; irb < a.aRD.size(); ++irb) {
    g.kinematic = std::max(g.kinematic, (a.aRD[irb].disp - b.aRD[irb].disp).Length());
    Com::CMatrix3 Ra, Rb;
    Ra.SetRotMatrix_CRV(a.aRD[irb].crv);
    Rb.SetRotMatrix_CRV(b.aRD[irb].crv);
    for (int k = 0; k < 9; ++k) g.kinematic = std::max(g.kinematic, std::fabs(Ra.mat[k] - Rb.mat[k]));
  }
  for (unsigned j = 0; j < a.aJFixForce.size(); ++j) {
    for (int k = 0; k < 6; ++k) {
      g.multiplier = std::max(g.multiplier, std::fabs(a.aJFixForce[j].lambda[k] - b.aJFixForce[j].lambda[k]));
    }
  }
  return g;
}

struct CModeCase {
  const char* name;
  CJointedRigidBody (*make)();
  unsigned irb;     // the plank the mode changes
  CVector3D dpos;   // rate of its centre
  CVector3D dlen;   // rates of its box lengths
  CVector3D drot;   // rate of its left design rotation
  double t;         // the largest step tried
};

}  // namespace

TEST_F(DesignWorkflow, FirstOrderDesignStepPredictsTheNewEquilibrium) {
  const CModeCase cases[] = {
      // The shelf board slides up its sides.
      {"shelf board up", fixtures::MakeSmallShelf, 2, CVector3D(0, 1, 0), CVector3D(), CVector3D(), 0.02},
      // One table leg grows downwards, its top end staying under the table top: the table rocks.
      {"table leg longer", [] { return fixtures::MakeSmallTable(); }, 1, CVector3D(0, -0.5, 0), CVector3D(1, 0, 0),
       CVector3D(), 0.002},
      // The shelf board slopes, turning about its centre: one end rises along its side, the other sinks.
      {"shelf board slopes", fixtures::MakeSmallShelf, 2, CVector3D(), CVector3D(), CVector3D(0, 0, 1), 0.02},
  };
  for (const CModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    CJointedRigidBody jrb = c.make();
    ASSERT_TRUE(fixtures::SolveDesign(jrb).is_converged);
    CDesignSensitivity mode;
    mode.Initialize(static_cast<unsigned>(jrb.aRI.size()), static_cast<unsigned>(jrb.aFix.size()));
    mode.aPlank[c.irb].dpos = c.dpos;
    mode.aPlank[c.irb].dlen = c.dlen;
    mode.aPlank[c.irb].drot = c.drot;
    SetJointSensitivity(mode, jrb.aRI, jrb.aFix, jrb.aFixDir);
    CSimulationSensitivity simSens;
    ASSERT_TRUE(jrb.GetSensitivityMove(simSens, mode));
    CStateGap previous;
    for (int h = 0; h < 3; ++h) {
      const double t = c.t / (1 << h);
      SCOPED_TRACE("t = " + std::to_string(t));
      CJointedRigidBody moved = jrb;
      MoveInitialDesignAnchor(mode, t, moved.aRI, moved.aFix, moved.aFP);
      CJointedRigidBody unpredicted = moved;
      MoveCurrentDeform(simSens, t, moved.aRD, moved.aJFixForce);
      const CJointedRigidBody predicted = moved;
      const CStaticSolveResult r = fixtures::SolveDesign(moved);
      ASSERT_TRUE(r.is_converged);
      const CStaticSolveResult r0 = fixtures::SolveDesign(unpredicted);
      ASSERT_TRUE(r0.is_converged);
      // Both starts reach one equilibrium; the predicted one is a few Newton steps from it.
      EXPECT_LT(Gap(moved, unpredicted).kinematic, 1e-9);
      EXPECT_LT(Gap(moved, unpredicted).multiplier, 1e-4);
      EXPECT_LE(r.nitr, 3u);
      EXPECT_LE(r.nitr, r0.nitr);
      const CStateGap first = Gap(moved, predicted), zeroth = Gap(moved, jrb);
      EXPECT_LT(first.kinematic, 0.05 * zeroth.kinematic);
      EXPECT_LT(first.multiplier, 0.05 * zeroth.multiplier);
      // The prediction error is of second order: it falls by four as t halves.
      if (h > 0) {
        EXPECT_NEAR(previous.kinematic / first.kinematic, 4, 0.6);
        EXPECT_NEAR(previous.multiplier / first.multiplier, 4, 0.6);
      }
      previous = first;
    }
  }
}

TEST_F(DesignWorkflow, SettledAndRefitDesignStandsOnItsAnchors) {
  struct CStart {
    const char* name;
    double lift;   // height above its design pose the design starts from (m)
    double slide;  // sideways speed it starts with (m/s)
  };
  const CStart starts[] = {{"at rest on the floor", 0, 0}, {"dropped while sliding", 0.005, 0.3}};
  for (const CDesignCase& c : kDesigns) {
    for (const CStart& start : starts) {
      SCOPED_TRACE(std::string(c.name) + " " + start.name);
      CJointedRigidBody jrb = c.make();
      for (CCorpel_Def& rd : jrb.aRD) {
        rd.disp = CVector3D(0, start.lift, 0);
        rd.velo = CVector3D(start.slide, 0, 0);
      }
      // Let the design settle on its frictional floor, as the relaxation of a new design does.
      for (int istep = 0; istep < 300; ++istep) {
        double norm_res = 0, norm_upd = 0;
        ASSERT_TRUE(StepTime_BackwardEular_JointedRigidBodyContactSystem(
            0.01, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aExtForce, jrb.gravity, jrb.contact_prop, jrb.mu_s,
            jrb.mu_k, jrb.aFP, norm_res, norm_upd));
      }
      unsigned nstick = 0;
      for (const CContactPoints_RigidBody3D& fp : jrb.aFP) {
        for (const CFrictionPoint& cp : fp.aCP) nstick += (cp.state == 1);
      }
      ASSERT_GE(nstick, 4u);  // every foot came to rest
      {
        // At rest the time steps have found a static equilibrium on the sticking corners' springs.
        CJointedRigidBody rest = jrb;
        for (CContactPoints_RigidBody3D& fp : rest.aFP) {
          for (CFrictionPoint& cp : fp.aCP) cp.contact = (cp.state == 1);
        }
        ASSERT_TRUE(fixtures::SolveDesign(rest).is_converged);
        const CStateGap gap = Gap(rest, jrb);
        EXPECT_LT(gap.kinematic, 1e-10);
        EXPECT_LT(gap.multiplier, 1e-8 * TotalWeightAndLoads(jrb));
      }
      const CVector3D settled = Refit::GetGravityCenter(true, jrb.aRI, jrb.aRD);
      const CVector3D designed = Refit::GetGravityCenter(false, jrb.aRI, jrb.aRD);
      testing::internal::CaptureStdout();
      FindInitialConfiguration_SameFrictionAnchor(jrb);
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_EQ(out.find("detect slippery"), std::string::npos) << out;

      const CStaticSolveResult r = fixtures::SolveDesign(jrb);
      ASSERT_TRUE(r.is_converged);
      EXPECT_LE(r.nitr, 3u);  // the refit left the state relaxed already
      unsigned nflagged = 0;
      for (unsigned irb = 0; irb < jrb.aRI.size(); ++irb) {
        const CCorpel_Ini& ri = jrb.aRI[irb];
        for (unsigned ic = 0; ic < 4; ++ic) {
          SCOPED_TRACE("plank " + std::to_string(irb) + " corner " + std::to_string(ic));
          const CFrictionPoint& cp = jrb.aFP[irb].aCP[ic];
          EXPECT_EQ(cp.contact, cp.state == 1);
          if (!cp.contact) continue;
          ++nflagged;
          // The refit design puts the corner on the floor at its anchor ...
          const CVector3D design =
              ri.GetInitialPosition(jrb.aFP[irb].GetPosContactPoint(ic, ri.len[0], ri.len[1], ri.len[2]));
          EXPECT_LT((design - cp.anchor).Length(), 1e-9);
          EXPECT_NEAR(cp.anchor.y, 0, 1e-12);
          // ... and under load it sinks a little, pressed down, and stays inside its friction cone.
          const CVector3D fn = fixture::NormalForce(jrb.aRI, jrb.aRD, jrb.aFP, jrb.contact_prop, irb, ic);
          const CVector3D ff = fixture::FrictionForce(jrb.aRI, jrb.aRD, jrb.aFP, jrb.contact_prop, irb, ic);
          EXPECT_GT(fn.y, 0);
          EXPECT_LT(fn.y, TotalWeightAndLoads(jrb));
          EXPECT_LT(ff.Length() / jrb.contact_prop.stiff_friction, 1e-6);
          EXPECT_LE(ff.Length(), jrb.mu_s * fn.Length());
        }
      }
      EXPECT_EQ(nflagged, nstick);
      // The design went where the settled design came to rest, up to how far it sinks into the floor.
      const CVector3D refit = Refit::GetGravityCenter(false, jrb.aRI, jrb.aRD);
      if (start.slide > 0) {
        EXPECT_GT(std::hypot(settled.x - designed.x, settled.z - designed.z), 1e-3);
      }
      EXPECT_LT((refit - settled).Length(), TotalWeightAndLoads(jrb) / jrb.contact_prop.stiff_contact);
      ExpectInEquilibrium(jrb);
      ExpectFloorCarries(jrb);
      RoundTrip(jrb, ScratchPath(std::string(c.name) + (start.slide > 0 ? "_slid" : "") + "_refit"));
    }
  }
}

TEST_F(DesignWorkflow, TurnedTableIsBuiltAndStandsLikeTheOriginal) {
  Com::CMatrix3 Q;
  Q.SetRotMatrix_Cartesian(CVector3D(0, 0.6, 0));
  const CJointedRigidBody turned = fixtures::MakeSmallTable(Q);
  // Building turned is turning the built table: design, anchors on the feet, nails.
  CJointedRigidBody moved = fixtures::MakeSmallTable();
  moved.MoveInitialConfig_UnchangeCurrent(CVector3D(), CVector3D(), Q);
  moved.ClearValue();
  CDesignSensitivity none;
  none.Initialize(static_cast<unsigned>(moved.aRI.size()), static_cast<unsigned>(moved.aFix.size()));
  MoveInitialDesignAnchor(none, 0, moved.aRI, moved.aFix, moved.aFP);
  PlaceNailsToJoint(moved.aNailJoint, moved.aRI, moved.aFix, moved.aFixDir);
  // A rotation has two conformal vectors: compare the design rotations as matrices, the rest as stored.
  for (unsigned irb = 0; irb < moved.aRI.size(); ++irb) {
    Com::CMatrix3 Rm, Rt;
    Rm.SetRotMatrix_CRV(moved.aRI[irb].crv);
    Rt.SetRotMatrix_CRV(turned.aRI[irb].crv);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(Rm.mat[k], Rt.mat[k], 1e-12) << "plank " << irb;
    std::copy(turned.aRI[irb].crv, turned.aRI[irb].crv + 3, moved.aRI[irb].crv);
  }
  EXPECT_EQ(fixtures::DiffModels(moved, turned, 1e-12), "");

  // The floor is the same in every direction: the turned table's equilibrium is the turned one.
  CJointedRigidBody a = fixtures::MakeSmallTable(), b = turned;
  ASSERT_TRUE(fixtures::SolveDesign(a).is_converged);
  ASSERT_TRUE(fixtures::SolveDesign(b).is_converged);
  const double W = TotalWeightAndLoads(a);
  for (unsigned irb = 0; irb < a.aRI.size(); ++irb) {
    SCOPED_TRACE("plank " + std::to_string(irb));
    EXPECT_LT((b.aRD[irb].disp - Q * a.aRD[irb].disp).Length(), 1e-12);
    Com::CMatrix3 Ra, Rb;
    Ra.SetRotMatrix_CRV(a.aRD[irb].crv);
    Rb.SetRotMatrix_CRV(b.aRD[irb].crv);
    const Com::CMatrix3 QRaQt = Q * Ra * Q.Trans();
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(Rb.mat[k], QRaQt.mat[k], 1e-12);
    for (unsigned ic = 0; ic < 4; ++ic) {
      if (!a.aFP[irb].aCP[ic].contact) continue;
      EXPECT_LT((FloorForce(b, irb, ic) - Q * FloorForce(a, irb, ic)).Length(), 1e-9 * W);
    }
  }
  for (unsigned j = 0; j < a.aFix.size(); ++j) {
    const CVector3D fa(a.aJFixForce[j].lambda[0], a.aJFixForce[j].lambda[1], a.aJFixForce[j].lambda[2]);
    const CVector3D fb(b.aJFixForce[j].lambda[0], b.aJFixForce[j].lambda[1], b.aJFixForce[j].lambda[2]);
    EXPECT_LT((fb - Q * fa).Length(), 1e-9 * W) << "joint " << j;
  }
}

TEST_F(DesignWorkflow, TableWithALegDeletedIsTheThreeLeggedTable) {
  for (unsigned ileg = 0; ileg < 4; ++ileg) {
    SCOPED_TRACE("leg " + std::to_string(ileg));
    CJointedRigidBody jrb = fixtures::MakeSmallTable();
    ASSERT_TRUE(fixtures::SolveDesign(jrb).is_converged);
    testing::internal::CaptureStdout();
    jrb.DeleteRigidBody(1 + ileg);
    testing::internal::GetCapturedStdout();
    CJointedRigidBody three = fixtures::MakeSmallTable(Com::CMatrix3::Identity(), ileg);
    ASSERT_TRUE(fixtures::SolveDesign(three).is_converged);
    jrb.ClearValue();
    three.ClearValue();
    EXPECT_EQ(fixtures::DiffModels(jrb, three, 0), "");
    // It still stands on its three feet, and they carry all of it.
    ASSERT_TRUE(fixtures::SolveDesign(jrb).is_converged);
    ExpectInEquilibrium(jrb);
    ExpectFloorCarries(jrb);
  }
}

// The sensitivity matrix leaves out the curvature of the joints' moment conditions (as the static
// matrix does), so along one parameter the prediction is first order only up to that omission:
// it must still take up all but a thousandth of the change, for every kind of anchor relocation.
TEST_F(DesignWorkflow, FirstOrderParameterStepPredictsTheNewEquilibrium) {
  struct CParamCase {
    const char* name;
    PARAM_TYPE type;
    unsigned iobj;
    unsigned idim;
    double t;
  };
  const CParamCase params[] = {
      {"leg slides along x under the top", PARAM_PLANK_POS, 2, 0, 1e-4},
      {"leg grows", PARAM_PLANK_LEN, 2, 0, 5e-4},
      {"top turns about the vertical", PARAM_PLANK_ROT, 0, 1, 1e-3},
  };
  const ANCHOR_RELOCATION_TYPE relocs[] = {ANCHOR_FIX, ANCHOR_FOLLOW, ANCHOR_INITIAL};
  for (const CParamCase& c : params) {
    for (const ANCHOR_RELOCATION_TYPE reloc : relocs) {
      SCOPED_TRACE(std::string(c.name) + ", anchors " + std::to_string(reloc));
      CJointedRigidBody jrb = fixtures::MakeSmallTable();
      ASSERT_TRUE(fixtures::SolveDesign(jrb).is_converged);
      CSimulationSensitivity simSens;
      ASSERT_TRUE(GetSensitivityPRLM_InitialConfigBox_JointedRigidBodyContactSystem(
          simSens, c.type, c.iobj, c.idim, reloc, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aExtForce,
          jrb.gravity, jrb.contact_prop, jrb.aFP));
      for (int h = 0; h < 2; ++h) {
        const double t = c.t / (1 << h);
        SCOPED_TRACE("t = " + std::to_string(t));
        // Design, then the anchors of the changed plank on the moved design, then the state.
        CJointedRigidBody moved = jrb;
        MoveInitialConfig_JointedRigidBodyContactSystem(c.type, c.iobj, c.idim, t, moved.aRI, moved.aFix);
        RelocateAnchors_JointedRigidBodyContactSystem(moved.aFP, c.type, c.iobj, c.idim, reloc,
                                                      simSens.aPlankPR[c.iobj], t, moved.aRI, moved.aRD,
                                                      moved.contact_prop.floor_normal);
        MoveCurrentDeform(simSens, t, moved.aRD, moved.aJFixForce);
        const CJointedRigidBody predicted = moved;
        const CStaticSolveResult r = fixtures::SolveDesign(moved);
        ASSERT_TRUE(r.is_converged);
        EXPECT_LE(r.nitr, 3u);
        const CStateGap first = Gap(moved, predicted), zeroth = Gap(moved, jrb);
        EXPECT_LT(first.kinematic, 1e-3 * zeroth.kinematic);
        EXPECT_LT(first.multiplier, 1e-3 * zeroth.multiplier);
      }
    }
  }
}

// The editor's road for one drag step: design along the mode, state to first order, then the
// consistency pass and a re-solve. Raising the table top with its legs growing under it must give
// the table built taller, nails and anchors included.
TEST_F(DesignWorkflow, RaisingTheTableAlongItsModeIsBuildingItTaller) {
  const double t = 0.05;
  CJointedRigidBody jrb = fixtures::MakeSmallTable();
  ASSERT_TRUE(fixtures::SolveDesign(jrb).is_converged);
  CDesignSensitivity mode;
  mode.Initialize(static_cast<unsigned>(jrb.aRI.size()), static_cast<unsigned>(jrb.aFix.size()));
  mode.aPlank[0].dpos = CVector3D(0, 1, 0);
  for (unsigned irb = 1; irb < jrb.aRI.size(); ++irb) {
    mode.aPlank[irb].dpos = CVector3D(0, 0.5, 0);
    mode.aPlank[irb].dlen = CVector3D(1, 0, 0);
  }
  SetJointSensitivity(mode, jrb.aRI, jrb.aFix, jrb.aFixDir);
  CSimulationSensitivity simSens;
  ASSERT_TRUE(jrb.GetSensitivityMove(simSens, mode));
  MoveInitialDesignAnchor(mode, t, jrb.aRI, jrb.aFix, jrb.aFP);
  MoveCurrentDeform(simSens, t, jrb.aRD, jrb.aJFixForce);
  EnforceContact_ChangeBoxLen(jrb.aRI, jrb.aFP, jrb.contact_prop.floor_normal, jrb.contact_prop.floor_pos);
  EnforceJointConnectivity_ChangeBoxLen(jrb.aRI, jrb.aFix, jrb.aFixDir, true);
  PlaceNailsToJoint(jrb.aNailJoint, jrb.aRI, jrb.aFix, jrb.aFixDir);
  const CStaticSolveResult r = fixtures::SolveDesign(jrb);
  ASSERT_TRUE(r.is_converged);
  EXPECT_LE(r.nitr, 3u);

  CJointedRigidBody taller = fixtures::MakeSmallTable(Com::CMatrix3::Identity(), 4, 0.4 + t);
  ASSERT_TRUE(fixtures::SolveDesign(taller).is_converged);
  EXPECT_EQ(fixtures::DiffModels(jrb, taller, 1e-9), "");
}

// A support-material suggestion: a back panel connected between the shelf's sides stiffens it,
// so a sideways push on the board does less work (and sways the board less) than on the open shelf.
TEST_F(DesignWorkflow, BracedShelfSwaysLess) {
  CJointedRigidBody open = fixtures::MakeSmallShelf();
  CJointedRigidBody braced = open;
  testing::internal::CaptureStdout();
  const unsigned ibrace = braced.ConnectPlanks(1, 0, CVector3D(0.194, 0.38, -0.14), CVector3D(-0.194, 0.22, -0.14));
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(ibrace, 3u);
  ASSERT_EQ(braced.aFix.size(), 4u);
  PlaceNailsToJoint(braced.aNailJoint, braced.aRI, braced.aFix, braced.aFixDir);
  double sway[2];
  for (int k = 0; k < 2; ++k) {
    CJointedRigidBody& jrb = k ? braced : open;
    ASSERT_TRUE(fixtures::SolveDesign(jrb).is_converged);
    CJointedRigidBody pushed = jrb;
    pushed.AddExternalForce(2, CVector3D(0, 0, 0), CVector3D(5, 0, 0));
    ASSERT_TRUE(fixtures::SolveDesign(pushed).is_converged);
    ExpectInEquilibrium(pushed);
    ExpectFloorCarries(pushed);
    sway[k] = pushed.aRD[2].disp.x - jrb.aRD[2].disp.x;
  }
  EXPECT_GT(sway[0], 0);
  EXPECT_LT(sway[1], sway[0]);
}

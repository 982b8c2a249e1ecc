/*
 * Searches for changes to a plank-and-joint design that lower its joint moments, bring overloaded
 * joints back within their nail bound, or press lifted corners back onto the floor. Each path
 * starts by solving the static equilibrium, because the rates along every design mode are taken at
 * that state. A descent step sums the modes weighted by their gradient. A suggestion instead fills
 * a table of items and rates, combines up to three modes into candidate directions, and tests
 * samples along each one for a sound structure, on several threads if asked. The force-space
 * tables set sampled moments and depths beside their linear predictions.
 */
#include "guidance/optimize_furniture.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "guidance/edit_mode.h"
#include "furniture/furniture.h"
#include "furniture/joint_connectivity.h"
#include "guidance/nail_bound_furniture.h"
#include "mechanics/rigid_contact_ls.h"
#include "ostrel/matrix3d.h"
#include "ostrel/matvec/matdiafrac_blkcrs.h"
#include "ostrel/matvec/message_stream.h"

namespace {

// Moment multipliers 3-5 of a joint, world frame.
Com::CVector3D JointMoment(const CJoint_Fix_Force& jff) {
  return Com::CVector3D(jff.lambda[3], jff.lambda[4], jff.lambda[5]);
}

// Why a descent step whose solve or rates failed was not taken.
const char* const kNoEquilibrium = "the design's equilibrium cannot be solved";

// Moves the design by dDes (anchors on the moved corners) and says why the moved design comes
// apart, empty when it holds together: a box length at or below zero (the design then unmoved),
// else a joint whose faces no longer meet.
std::string MoveDesignWhole(const CDesignSensitivity& dDes, std::vector<CCorpel_Ini>& aRI,
                            std::vector<CJoint_Fix>& aFix, std::vector<CContactPoints_RigidBody3D>& aFP,
                            const std::vector<std::pair<unsigned, unsigned>>& aFixDir) {
  // All boxes are checked before anything moves, so a failed length leaves the arguments as they
  // were. The negated comparison also turns away a NaN. With len 0.30 and dlen -0.30 the sum is
  // zero and the plank is refused.
  for (unsigned irb = 0; irb < aRI.size(); ++irb) {
    for (unsigned k = 0; k < 3; ++k) {
      if (!(aRI[irb].len[k] + dDes.aPlank[irb].dlen[k] > 0)) {
        return "plank " + std::to_string(irb) + " would get a length at or below zero";
      }
    }
  }
  // From here on the arguments hold the moved design, even when a joint is then reported, so a
  // caller that may need the old design has to pass copies, as Optimize_GradModes does. The joints
  // are tested after the move because the test reads the moved boxes and anchors.
  MoveInitialDesignAnchor(dDes, 1.0, aRI, aFix, aFP);
  for (unsigned ifix = 0; ifix < aFix.size(); ++ifix) {
    if (!CheckJointInside(ifix, aRI, aFix, aFixDir)) return "joint " + std::to_string(ifix) + " would leave its planks";
  }
  return "";
}

}  // namespace

// Differentiates the equilibrium along the modes. A mode's design rates give a residual, and the
// linear system at the current state turns it into rates of plank motion and joint multipliers, so
// aRD and aJFixForce should already be at equilibrium. The system is made once and shared by the
// modes. False means it could not be made, with every aIsRate entry false. True does not promise
// rates for each mode: aIsRate[m] tells whether entry m can be used.
bool GetModeSensitivities(std::vector<CSimulationSensitivity>& aSimSens, std::vector<bool>& aIsRate,
                          const std::vector<CDesignSensitivity>& aModeSens, const std::vector<CCorpel_Ini>& aRI,
                          const std::vector<CCorpel_Def>& aRD, const std::vector<CJoint_Fix>& aFix,
                          const std::vector<CJoint_Fix_Force>& aJFixForce,
                          const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
                          const CContactProp& floor, const std::vector<CContactPoints_RigidBody3D>& aFP) {
  const unsigned nRB = static_cast<unsigned>(aRI.size());
  const unsigned nFix = static_cast<unsigned>(aFix.size());
  aSimSens.assign(aModeSens.size(), CSimulationSensitivity());
  aIsRate.assign(aModeSens.size(), false);
  for (CSimulationSensitivity& sim : aSimSens) sim.Initialize(nRB, nFix);
  CStaticSystem sys(nRB, aFix);
  if (!MakeLinearSystemFrac_JointedRigidBodyContactSystem(sys, aRI, aRD, aFix, aJFixForce, aExtForce, gravity, floor,
                                                          aFP)) {
    return false;
  }
  CSimulationSensitivity res;
  for (unsigned m = 0; m < aModeSens.size(); ++m) {
    assert(aModeSens[m].aPlank.size() == nRB && aModeSens[m].aJoint.size() == nFix);
    // The residual is accumulated into this buffer, so it is reset for each mode; otherwise a mode
    // would also carry the residuals of the modes before it.
    res.Initialize(nRB, nFix);
    AddSensitivityResidual_JointedRigidBodyContactSystem(res.aPlankPR, res.aJointLM, aModeSens[m], ANCHOR_INITIAL,
                                                         aRI, aRD, aFix, aJFixForce, aExtForce, gravity, floor, aFP);
    aIsRate[m] = SolveSensitivity_JointedRigidBodyContactSystem(aSimSens[m], sys, res.aPlankPR, res.aJointLM);
  }
  return true;
}

// Gradient of half the summed squared joint moments with respect to each mode, so a step against
// it lowers the moments to first order. The mode rates behind it are handed back too, because the
// callers need them to move the deformation or to fill their own tables.
bool GetJointMomentGradient(std::vector<double>& aGrad, std::vector<CSimulationSensitivity>& aSimSens,
                            const std::vector<CDesignSensitivity>& aModeSens, const std::vector<CCorpel_Ini>& aRI,
                            const std::vector<CCorpel_Def>& aRD, const std::vector<CJoint_Fix>& aFix,
                            const std::vector<CJoint_Fix_Force>& aJFixForce,
                            const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
                            const CContactProp& floor, const std::vector<CContactPoints_RigidBody3D>& aFP) {
  aGrad.clear();
  aSimSens.clear();
  std::vector<CSimulationSensitivity> sims;
  std::vector<bool> aIsRate;
  if (!GetModeSensitivities(sims, aIsRate, aModeSens, aRI, aRD, aFix, aJFixForce, aExtForce, gravity, floor, aFP)) {
    return false;
  }
  // A single mode without rates fails the whole gradient. The suggestion tables are more lenient:
  // they leave such a mode out and go on with the others.
  for (bool is_rate : aIsRate) {
    if (!is_rate) return false;
  }
  std::vector<double> grad;
  grad.reserve(aModeSens.size());
  for (const CSimulationSensitivity& sim : sims) {
    double g = 0;
    // The derivative of |M|²/2 is M·dM, summed over the joints. With M = (2, 0, 0) and dM = (0.5,
    // 1, 0) a joint adds 1.
    for (unsigned j = 0; j < aFix.size(); ++j) g += Com::Dot(JointMoment(aJFixForce[j]), sim.aJointLM[j].second);
    grad.push_back(g);
  }
  // The results are handed over only once complete, so a false return leaves both outputs empty.
  aGrad.swap(grad);
  aSimSens.swap(sims);
  return true;
}

// Takes one steepest-descent step on the joint moments. It solves the equilibrium, gets the
// gradient over the modes that GetAliveModes gives, sums the modes into one move and tries that
// move on copies of the design. On success why is empty, and the design and the deformation have
// moved together; on failure why holds the reason and the design arrays are not moved.
bool Optimize_GradModes(double step, std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD,
                        std::vector<CJoint_Fix>& aFix, std::vector<CJoint_Fix_Force>& aJFixForce,
                        const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                        const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
                        const CContactProp& floor, std::vector<CContactPoints_RigidBody3D>& aFP, std::string& why) {
  why.clear();
  // The solve below overwrites the deformation and the joint multipliers in place, so their entry
  // values are kept for the case where the step is refused.
  const std::vector<CCorpel_Def> aRD_start = aRD;
  const std::vector<CJoint_Fix_Force> aJFixForce_start = aJFixForce;
  if (!SolveStaticEquilibrium(aRI, aRD, aFix, aJFixForce, aExtForce, gravity, floor, aFP).is_converged) {
    why = kNoEquilibrium;
    return false;
  }
  std::vector<std::pair<unsigned, unsigned>> aPlankMode;
  std::vector<CDesignSensitivity> aModeSens;
  GetAliveModes(aPlankMode, aModeSens, aRI, aFix, aFixDir, aFP, floor);
  std::vector<double> aGrad;
  std::vector<CSimulationSensitivity> aSimSens;
  if (!GetJointMomentGradient(aGrad, aSimSens, aModeSens, aRI, aRD, aFix, aJFixForce, aExtForce, gravity, floor,
                              aFP)) {
    why = kNoEquilibrium;
    return false;
  }
  const unsigned nRB = static_cast<unsigned>(aRI.size());
  const unsigned nFix = static_cast<unsigned>(aFix.size());
  CDesignSensitivity dDes;
  CSimulationSensitivity dSim;
  dDes.Initialize(nRB, nFix);
  dSim.Initialize(nRB, nFix);
  // Design and equilibrium rates get the same weights, so dSim stays the first-order answer to
  // dDes. With step 0.01 and a gradient of 3, a mode enters both with weight -0.03.
  for (unsigned m = 0; m < aModeSens.size(); ++m) {
    dDes.AddScaled(aModeSens[m], -step * aGrad[m]);
    dSim.AddScaled(aSimSens[m], -step * aGrad[m]);
  }
  // A step that would take the design apart is not taken; the state goes back to where it was.
  std::vector<CCorpel_Ini> aRI_moved = aRI;
  std::vector<CJoint_Fix> aFix_moved = aFix;
  std::vector<CContactPoints_RigidBody3D> aFP_moved = aFP;
  why = MoveDesignWhole(dDes, aRI_moved, aFix_moved, aFP_moved, aFixDir);
  // Only the copies have been moved at this point, so aRI, aFix and aFP need no repair; just the
  // two arrays written by the solve are put back.
  if (!why.empty()) {
    aRD = aRD_start;
    aJFixForce = aJFixForce_start;
    return false;
  }
  // Boxes, joints and contact points go over together, since the anchors in aFix and aFP belong to
  // the moved boxes and would not fit the old ones.
  aRI.swap(aRI_moved);
  aFix.swap(aFix_moved);
  aFP.swap(aFP_moved);
  // The deformation follows by its linear rates, so it is an estimate of the new equilibrium and
  // not a solved one. A caller that needs exact forces has to solve again.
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
// Suggestions.

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Rate of a joint's hinge moment Q = M·H along a mode (N·m per unit t): dM·H + (dr × H)·M, with
// dM the rate of the moment multipliers M and dr the mode's rotation rate of the plank whose
// frame H turns with (irb1).
double HingeMomentRate(const CJoint_Fix_Force& jff, const Com::CVector3D& H, const Com::CVector3D& dM,
                       const Com::CVector3D& dr) {
  // The second term counts even when the moment itself is constant, because the axis turns under
  // it. With dM = 0, dr = (0, 0, 1), H = (1, 0, 0) and M = (0, 2, 0), dr × H is (0, 1, 0) and the
  // rate is 2.
  return Com::Dot(dM, H) + Com::Dot(Com::Cross(dr, H), JointMoment(jff));
}

// Rate of the floor depth of corner ic of a plank along a mode (m per unit t), from the mode's
// design rates ds of that plank and the plank's equilibrium rates pr (displacement, rotation).
double CornerDepthRate(const CCorpel_Ini& ini, const CCorpel_Def& def, const CContactPoints_RigidBody3D& fp,
                       unsigned ic, const CDesignSensPlank& ds, const std::pair<Com::CVector3D, Com::CVector3D>& pr,
                       const CContactProp& floor) {
  const Com::CVector3D dX =
      GetSensitivityCurrentPointOnRigidBody(ds.dpos, ds.drot, ds.dlen, pr.first, pr.second, ini, def,
                                            fp.GetPosContactPoint(ic, ini.len[0], ini.len[1], ini.len[2]),
                                            fp.GetSensMat_ContPointParam(ic));
  // Depth grows against the floor normal, hence the minus: a corner moving 0.2 per unit t along
  // the normal loses 0.2 of depth.
  return -Com::Dot(dX, floor.floor_normal);
}

// The step along rates r (one per item) that brings the farthest violated item to its bound, when
// the violated items agree on its sign and every item stays acceptable there.
bool GetCandidateStep(double& tstar, const CSuggestionTable& table, const std::vector<double>& r) {
  if (table.violated.empty()) return false;
  double tmin = 0, tmax = 0;
  for (unsigned k = 0; k < table.violated.size(); ++k) {
    const std::pair<unsigned, double>& v = table.violated[k];
    // The violated entry holds the signed change its item needs, so dividing by the rate gives the
    // step that just reaches the bound. An item at 5 with upper bound 3 needs -2; at rate 4 that
    // is a step of -0.5.
    const double s = v.second / r[v.first];
    // A direction that does not move a violated item cannot mend it.
    if (!std::isfinite(s)) return false;
    tmin = (k == 0) ? s : std::min(tmin, s);
    tmax = (k == 0) ? s : std::max(tmax, s);
  }
  // Opposite signs mean that mending one violated item makes another worse, so no single step
  // along this direction can serve both.
  if (tmin * tmax < 0) return false;
  // The step of larger magnitude is the one that mends all violated items. Of -0.5 and -0.25 it
  // takes -0.5, and the second item then goes past its bound to the acceptable side.
  const double t = std::fabs(tmin) >= std::fabs(tmax) ? tmin : tmax;
  for (unsigned i = 0; i < table.value.size(); ++i) {
    const double v = table.value[i] + t * r[i];
    // The item that sets t lands on its bound exactly in theory, and rounding could leave it just
    // outside. The allowance scales with the two terms summed, so it suits large and small items
    // alike. Items that were acceptable before are tested as well, as the step may have spoilt
    // them.
    const double tol = kSuggestionAcceptTolerance * (std::fabs(table.value[i]) + std::fabs(t * r[i]));
    if (!(v >= table.lo[i] - tol && v <= table.hi[i] + tol)) return false;
  }
  tstar = t;
  return true;
}

// Rates of every item along the direction Σ_k d[k]·(mode modes[k]), n modes.
void CombineRates(std::vector<double>& r, const CSuggestionTable& table, const unsigned* modes, const double* d,
                  unsigned n) {
  // The size of r sets how many items are combined, so the caller must size it to the table first.
  for (unsigned i = 0; i < r.size(); ++i) {
    double ri = 0;
    for (unsigned k = 0; k < n; ++k) ri += d[k] * table.Rate(i, modes[k]);
    r[i] = ri;
  }
}

// The run of sound samples s_k = lo + k·(hi − lo)/20, k = k_first..20, in scan order: it opens at
// the first sound sample (with a margin eps_factor·(hi − lo) beyond it) and ends at the first
// unsound sample after it.
bool FindSoundRun(double& tmin, double& tmax, double lo, double hi, int k_first, double eps_factor,
                  const std::function<bool(double)>& is_sound) {
  // hi may lie below lo, as it does for a negative step. The sample step and the margin are then
  // negative too, and the scan still runs outward from lo.
  const double step = (hi - lo) / 20;
  const double eps = (hi - lo) * eps_factor;
  bool is_run = false;
  double first = 0, far = 0;
  for (int k = k_first; k <= 20; ++k) {
    const double s = lo + k * step;
    if (is_sound(s)) {
      if (!is_run) {
        is_run = true;
        first = s;
        // The margin gives a run of one sample a width above zero, and a second sound sample
        // replaces it. With lo 0.6, hi 2.5 and factor 1.0e-4, sample 3 alone gives 0.885 to
        // 0.88519; samples 3 to 5 give 0.885 to 1.075.
        far = s + eps;
      } else {
        far = s;
      }
    } else if (is_run) {
      // Later sound samples are ignored, since the range must not span a stretch where a sample
      // failed.
      break;
    }
  }
  if (!is_run) return false;
  // A scan towards negative steps finds its far end below its first one, so the ends are put in
  // order here.
  tmin = std::min(first, far);
  tmax = std::max(first, far);
  return true;
}

// Slot k of a suggestion record.
void SetSlot(CDesModeBound& rec, unsigned k, int iplank, int imode, double weight) {
  int* const aPlank[3] = {&rec.iplank0, &rec.iplank1, &rec.iplank2};
  int* const aMode[3] = {&rec.imode0, &rec.imode1, &rec.imode2};
  double* const aWeight[3] = {&rec.weight0, &rec.weight1, &rec.weight2};
  *aPlank[k] = iplank;
  *aMode[k] = imode;
  *aWeight[k] = weight;
}

// Seconds of processor time since t0.
double SecondsSince(std::clock_t t0) { return static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC; }

}  // namespace

// Turns the table into directions of one, two or three modes, each with the step that mends all
// violated items to first order. Single modes are tried directly; pairs and triples take their
// weights from a least-squares fit of the item changes to table.goal. Larger combinations are
// tried only where no smaller part of them already gave a candidate, which keeps the suggestions
// simple and the set short. The steps are linear predictions, so each still needs the line search.
void GetSuggestionCandidates(std::set<CRayCollide>& cand, const CSuggestionTable& table, bool is_three_mode) {
  cand.clear();
  const unsigned nmode = table.nmode;
  const unsigned nitem = static_cast<unsigned>(table.value.size());
  assert(table.rate.size() == static_cast<size_t>(nitem) * nmode && table.is_rate.size() == nmode);
  // Normal equations of every combination: G(a, b) = Σ_i r_ia·r_ib, h(a) = Σ_i r_ia·goal_i.
  std::vector<double> G(static_cast<size_t>(nmode) * nmode, 0.0), h(nmode, 0.0);
  // A combination x minimises Σ_i (Σ_a x_a·r_ia − goal_i)², which leads to G·x = h on the chosen
  // modes. Computing G for all modes once lets each pair or triple just pick out its entries. G is
  // symmetric, so only b ≥ a is summed.
  for (unsigned a = 0; a < nmode; ++a) {
    for (unsigned i = 0; i < nitem; ++i) h[a] += table.Rate(i, a) * table.goal[i];
    for (unsigned b = a; b < nmode; ++b) {
      double g = 0;
      for (unsigned i = 0; i < nitem; ++i) g += table.Rate(i, a) * table.Rate(i, b);
      G[a * nmode + b] = G[b * nmode + a] = g;
    }
  }
  const auto Gram = [&](unsigned a, unsigned b) { return G[a * nmode + b]; };
  std::vector<double> r(nitem);
  std::vector<bool> is_one(nmode, false);
  std::vector<bool> is_two(static_cast<size_t>(nmode) * nmode, false);
  double t = 0;

  for (unsigned a = 0; a < nmode; ++a) {
    if (!table.is_rate[a]) continue;
    const double d = 1;
    CombineRates(r, table, &a, &d, 1);
    // A single mode has weight 1, so the limit on t is a limit on the design change itself,
    // keeping it within the reach of a linear prediction.
    if (!GetCandidateStep(t, table, r) || std::fabs(t) > 1) continue;
    // insert reports false when the set already holds an equivalent candidate. The mode is then
    // not marked and can still take part in pairs and triples.
    is_one[a] = cand.insert(CRayCollide{t, {1, 0, 0}, {static_cast<int>(a), -1, -1}}).second;
  }

  for (unsigned a = 0; a < nmode; ++a) {
    for (unsigned b = a + 1; b < nmode; ++b) {
      if (is_one[a] || is_one[b] || !table.is_rate[a] || !table.is_rate[b]) continue;
      // Cramer's rule; a singular system gives weights that are not finite.
      const double det = Gram(a, a) * Gram(b, b) - Gram(a, b) * Gram(a, b);
      const double xa = (h[a] * Gram(b, b) - Gram(a, b) * h[b]) / det;
      const double xb = (Gram(a, a) * h[b] - Gram(a, b) * h[a]) / det;
      if (!std::isfinite(xa) || !std::isfinite(xb)) continue;
      // A pair in which one weight is under a tenth of the other is nearly a single mode, and that
      // mode has already been turned down alone. Weights 0.5 and 0.04 fail, since 0.05 > 0.04.
      if (0.1 * std::fabs(xb) > std::fabs(xa) || 0.1 * std::fabs(xa) > std::fabs(xb)) continue;
      // The weights are scaled to a unit direction and the step along it is found anew. For rates
      // (1, 0) and (0, 2) with goals (0.3, 0.4), x is (0.3, 0.2), L is about 0.361 and d is about
      // (0.832, 0.555). The limit of 1 is on the fitted length L, not on the step t that follows.
      const double L = std::sqrt(xa * xa + xb * xb);
      if (!(L > 0) || L > 1) continue;
      const unsigned modes[2] = {a, b};
      const double d[2] = {xa / L, xb / L};
      CombineRates(r, table, modes, d, 2);
      if (!GetCandidateStep(t, table, r)) continue;
      is_two[a * nmode + b] =
          cand.insert(CRayCollide{t, {d[0], d[1], 0}, {static_cast<int>(a), static_cast<int>(b), -1}}).second;
    }
  }
  if (!is_three_mode) return;

  // Only entries with a < b are ever set, so the arguments must be given in rising order, as the
  // triple loop does.
  const auto is_two_of = [&](unsigned a, unsigned b) { return is_two[a * nmode + b]; };
  for (unsigned a = 0; a < nmode; ++a) {
    for (unsigned b = a + 1; b < nmode; ++b) {
      if (is_one[a] || is_one[b]) continue;
      for (unsigned c = b + 1; c < nmode; ++c) {
        if (is_one[c] || is_two_of(a, b) || is_two_of(b, c) || is_two_of(a, c)) continue;
        if (!table.is_rate[a] || !table.is_rate[b] || !table.is_rate[c]) continue;
        const unsigned modes[3] = {a, b, c};
        double inv[9];
        for (unsigned k = 0; k < 3; ++k) {
          for (unsigned l = 0; l < 3; ++l) inv[3 * k + l] = Gram(modes[k], modes[l]);
        }
        int info = 0;
        MatVec::CalcInvMat(inv, 3, info);
        if (info == 1) continue;  // a pivot vanished: the three modes are dependent
        double x[3];
        for (unsigned k = 0; k < 3; ++k) {
          x[k] = inv[3 * k] * h[a] + inv[3 * k + 1] * h[b] + inv[3 * k + 2] * h[c];
        }
        const double L = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
        if (!std::isfinite(L) || !(L > 0) || L > 1) continue;
        // Each of the three modes must carry at least a tenth of the length; a triple with a
        // weaker one is close to a pair.
        if (std::fabs(x[0]) < 0.1 * L || std::fabs(x[1]) < 0.1 * L || std::fabs(x[2]) < 0.1 * L) continue;
        const double d[3] = {x[0] / L, x[1] / L, x[2] / L};
        CombineRates(r, table, modes, d, 3);
        if (!GetCandidateStep(t, table, r)) continue;
        cand.insert(CRayCollide{
            t, {d[0], d[1], d[2]}, {static_cast<int>(a), static_cast<int>(b), static_cast<int>(c)}});
      }
    }
  }
}

// hardware_concurrency may return 0 when the number is not known, so at least one worker is given.
unsigned SuggestionWorkerCount() { return std::max(1u, std::thread::hardware_concurrency()); }

namespace {

// One candidate's scan as a worker leaves it: whether it is done, its record with the range when
// one was found, and what the block-sparse library wrote during the scan.
struct CCandidateScan {
  // Tells a candidate that was scanned without finding a range from one that no worker took before
  // the stop; is_found is false in both.
  bool is_done = false;
  bool is_found = false;
  CDesModeBound rec;
  std::string messages;
};

// The candidates of a line search, smallest step first, and the scan that fills each one's record.
class CCandidateScanner {
public:
  CCandidateScanner(const std::set<CRayCollide>& cand, const std::vector<std::pair<unsigned, unsigned>>& aPlankMode,
                    const std::vector<CDesignSensitivity>& aModeSens, unsigned nRB, unsigned nFix,
                    const CLineSearchRules& rules)
      : aPlankMode_(aPlankMode), aModeSens_(aModeSens), nRB_(nRB), nFix_(nFix), rules_(rules) {
    // A max_candidate of 0 means no limit. The set is ordered, so a limit keeps the candidates at
    // its front.
    for (const CRayCollide& c : cand) {
      if (rules.max_candidate != 0 && aCand_.size() == rules.max_candidate) break;
      // Points into the caller's set and keeps references to its vectors, so all of them must
      // outlive the scanner. Elements of a std::set stay in place, which keeps the pointers valid
      // while the set is not changed.
      aCand_.push_back(&c);
    }
  }

  // Number of candidates searched.
  size_t Size() const { return aCand_.size(); }

  // Fills rec with candidate i's direction and slots and, when some sample is sound by is_sound,
  // its range.
  bool Scan(size_t i, CDesModeBound& rec, const CSoundTest& is_sound) const {
    const CRayCollide& c = *aCand_[i];
    rec.modeSens.Initialize(nRB_, nFix_);
    // Unused slots hold -1 and come last, so the loop ends at the first one: a pair {4, 7, -1}
    // fills slots 0 and 1. The record names plank and mode instead of the index into the mode
    // list, so it can be read without that list.
    for (unsigned k = 0; k < 3 && c.ialive[k] >= 0; ++k) {
      const unsigned a = static_cast<unsigned>(c.ialive[k]);
      rec.modeSens.AddScaled(aModeSens_[a], c.coef[k]);
      SetSlot(rec, k, static_cast<int>(aPlankMode_[a].first), static_cast<int>(aPlankMode_[a].second), c.coef[k]);
    }
    // The range finder works on t alone, and the lambda ties it to this candidate's summed
    // direction. Scan is const and writes only to rec, which lets threads share one scanner.
    return rules_.find_range(rec.tmin, rec.tmax, c.t, [&](double t) { return is_sound(t, rec.modeSens); });
  }

private:
  std::vector<const CRayCollide*> aCand_;
  const std::vector<std::pair<unsigned, unsigned>>& aPlankMode_;
  const std::vector<CDesignSensitivity>& aModeSens_;
  unsigned nRB_, nFix_;
  const CLineSearchRules& rules_;
};

// Scans the candidates on nworker threads, the calling one included, each with its own sound test
// from make_is_sound, taking the next candidate not yet taken. Once the candidates done without a
// gap from the first hold max_result records, no further candidate is taken. The library's
// messages of each scan are kept with it, written with the format flags of the calling thread's
// message stream.
std::vector<CCandidateScan> ScanInParallel(const CCandidateScanner& scanner,
                                           const std::function<CSoundTest()>& make_is_sound, unsigned max_result,
                                           unsigned nworker) {
  const size_t n = scanner.Size();
  std::vector<CCandidateScan> aScan(n);
  // The flags are read on the calling thread before any worker starts, so numbers captured in a
  // worker look as they would if written here.
  const std::ios_base::fmtflags flags = MatVec::MessageStream().flags();
  const std::streamsize precision = MatVec::MessageStream().precision();
  std::mutex mtx;                  // guards everything below and aScan's entries once scanned
  size_t next = 0;                 // the next candidate to take
  size_t ndone_prefix = 0;         // candidates 0 .. ndone_prefix−1 are done
  size_t nfound_prefix = 0;        // records among them
  bool is_stop = false;            // take no further candidate
  std::exception_ptr error;        // the first exception of a scan
  const auto work = [&]() {
    CSoundTest is_sound;
    try {
      // Built once per thread, so that scratch memory held by a test is not shared between
      // threads. A failure is stored because an exception leaving a thread function would end the
      // program.
      is_sound = make_is_sound();
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mtx);
      if (!error) error = std::current_exception();
      is_stop = true;
      return;
    }
    for (;;) {
      size_t i = 0;
      {
        const std::lock_guard<std::mutex> lock(mtx);
        // Checking and taking the next index under one lock gives each candidate to exactly one
        // worker. A stop only prevents new takes; scans already running finish and store their
        // results.
        if (is_stop || next == n) return;
        i = next++;
      }
      CCandidateScan scan;
      try {
        std::ostringstream os;
        os.flags(flags);
        os.precision(precision);
        {
          // The inner block ends the capture before os is read, and os is declared first so that
          // it outlives the capture.
          const MatVec::CMessageCapture capture(os);
          scan.is_found = scanner.Scan(i, scan.rec, is_sound);
        }
        scan.messages = os.str();
        // A scan without a range has still filled in its direction. It is dropped to free the
        // memory, and the merge uses the record only when is_found is set.
        if (!scan.is_found) scan.rec = CDesModeBound();
      } catch (...) {
        const std::lock_guard<std::mutex> lock(mtx);
        if (!error) error = std::current_exception();
        is_stop = true;
        return;
      }
      scan.is_done = true;
      const std::lock_guard<std::mutex> lock(mtx);
      aScan[i] = std::move(scan);
      // Results arrive in no fixed order, so the count advances only over a gapless start. With
      // max_result 2 and candidates 0, 2 and 3 found but 1 still running, the count stays at 1;
      // once 1 is done it passes over all four. Stopping on the plain number of records could
      // leave out an earlier candidate that the serial search would have chosen.
      while (ndone_prefix < n && aScan[ndone_prefix].is_done) {
        if (aScan[ndone_prefix].is_found) ++nfound_prefix;
        ++ndone_prefix;
      }
      if (max_result != 0 && nfound_prefix >= max_result) is_stop = true;
    }
  };
  std::vector<std::thread> threads;
  // The calling thread is one of the workers, so nworker 4 starts at most 3 threads, and no more
  // threads take part than there are candidates.
  const size_t nthread = std::min<size_t>(nworker, n);
  for (size_t k = 1; k < nthread; ++k) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones started and this one share the candidates
    }
  }
  // A scan's exception is stored and not thrown from here, so the joins below are reached.
  // Destroying a std::thread that was not joined would end the program.
  work();
  for (std::thread& th : threads) th.join();
  // Rethrown only after all threads have ended, because they use this function's locals by
  // reference.
  if (error) std::rethrow_exception(error);
  return aScan;
}

}  // namespace

// Gives each candidate the range of steps over which the structure stays sound and returns the
// records with the widest range first. Running it on several threads must give the same records
// and messages as on one, which is why the parallel results are merged in candidate order under
// the same stopping rule. make_is_sound is called once in the serial case and once per worker
// otherwise, and may then be called from several threads at once.
void LineSearchSuggestions(std::vector<CDesModeBound>& out, const std::set<CRayCollide>& cand,
                           const std::vector<std::pair<unsigned, unsigned>>& aPlankMode,
                           const std::vector<CDesignSensitivity>& aModeSens, unsigned nRB, unsigned nFix,
                           const CLineSearchRules& rules, const std::function<CSoundTest()>& make_is_sound,
                           unsigned nworker) {
  out.clear();
  const CCandidateScanner scanner(cand, aPlankMode, aModeSens, nRB, nFix, rules);
  // Returns whether the search should go on. Both branches use it, so the record limit and the
  // failure line behave alike; a max_result of 0 means no limit.
  const auto take = [&](bool is_found, CDesModeBound& rec) {
    if (is_found) {
      out.push_back(std::move(rec));
      return rules.max_result == 0 || out.size() < rules.max_result;
    }
    if (rules.is_tell_failure) std::cout << "there is no stable region " << out.size() << std::endl;
    return true;
  };
  if (nworker <= 1 || scanner.Size() <= 1) {
    const CSoundTest is_sound = make_is_sound();
    for (size_t i = 0; i < scanner.Size(); ++i) {
      CDesModeBound rec;
      const bool is_found = scanner.Scan(i, rec, is_sound);
      if (!take(is_found, rec)) break;
    }
  } else {
    // Merged in candidate order, each scan's messages before its own line, as one thread writes them.
    std::vector<CCandidateScan> aScan = ScanInParallel(scanner, make_is_sound, rules.max_result, nworker);
    for (CCandidateScan& scan : aScan) {
      assert(scan.is_done);
      MatVec::MessageStream() << scan.messages;
      // This break comes before any candidate that was never taken: the workers stop early only
      // when the gapless start already holds max_result records, and the loop ends at the last
      // record needed.
      if (!take(scan.is_found, scan.rec)) break;
    }
  }
  // A stable sort keeps candidates with equal widths in their order from the set, so the result
  // does not depend on the sorting algorithm.
  std::stable_sort(out.begin(), out.end(), [](const CDesModeBound& a, const CDesModeBound& b) {
    return a.tmax - a.tmin > b.tmax - b.tmin;
  });
}

// Scans from a little before the predicted step to about twice as far, since the linear prediction
// may be off on either side. For t = 1 the samples run from 0.6 to 2.5 in steps of 0.095; for t =
// -1 they mirror this. The fixed 0.3 can carry the start across zero: t = 0.2 starts at -0.12.
bool FindSuggestionRange_JointDurable(double& tmin, double& tmax, double t,
                                      const std::function<bool(double)>& is_sound) {
  const double lo = t > 0 ? 0.9 * t - 0.3 : 0.9 * t + 0.3;
  const double hi = t > 0 ? 2 * t + 0.5 : 2 * t - 0.5;
  return FindSoundRun(tmin, tmax, lo, hi, 0, 1.0e-4, is_sound);
}

// Starts close to the predicted step and reaches one unit past it. For t = 1, lo is 0.9 and hi is
// 2.1; sample 0 is skipped, so the first one tested is 0.96. With no fixed offset at the start,
// the samples stay on the side of t.
bool FindSuggestionRange_TopplingStable(double& tmin, double& tmax, double t,
                                        const std::function<bool(double)>& is_sound) {
  const double lo = 0.9 * t;
  const double hi = t > 0 ? 1.1 * t + 1 : 1.1 * t - 1;
  return FindSoundRun(tmin, tmax, lo, hi, 1, 1.0e-5, is_sound);
}

// Returns a maker of sound tests, one test to be made per thread. The makers and tests hold the
// arguments by reference, so the design, loads and nails must outlive them and stay unchanged
// while a search runs.
std::function<CSoundTest()> TopplingSoundTests(const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                                               const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                                               const Com::CVector3D& gravity, const CContactProp& floor,
                                               const std::vector<CContactPoints_RigidBody3D>& aFP,
                                               const std::vector<CExternalForceOnRigidBody>& aExtForce,
                                               const std::vector<CNailJoint>& aNailJoint) {
  // Without its capacity stage the sound-structure test writes only its own copies and its
  // scratch, and prints nothing itself: threads may run it side by side.
  return [&]() {
    // std::function copies what it holds, and a shared pointer lets all copies of one test use the
    // same scratch. For that reason one test must not run on two threads at a time.
    const std::shared_ptr<CSoundTestScratch> scratch = std::make_shared<CSoundTestScratch>();
    return CSoundTest([&, scratch](double t, const CDesignSensitivity& ds) {
      return IsSoundStructure(*scratch, t, ds, aRI, aFix, aFixDir, gravity, floor, aFP, aExtForce, aNailJoint, false);
    });
  };
}

// Makes one item per joint, in joint order, holding its hinge moment and the bounds ±Qmax set by
// nail pull-out. It starts the table afresh, so it has to run before the rates are filled in, and
// aJFixForce must come from a solved equilibrium.
void SetSuggestionItems_JointDurable(CSuggestionTable& table, const std::vector<CCorpel_Ini>& aRI,
                                     const std::vector<CJoint_Fix>& aFix,
                                     const std::vector<CJoint_Fix_Force>& aJFixForce,
                                     const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                                     const std::vector<CNailJoint>& aNailJoint) {
  table = CSuggestionTable();
  for (unsigned j = 0; j < aFix.size(); ++j) {
    const CJoint_Fix& jf = aFix[j];
    const unsigned idir0 = aFixDir[j].first;
    const unsigned idir1 = aFixDir[j].second;
    assert(idir0 == 4 || idir0 == 5);
    const double Q = Com::Dot(JointMoment(aJFixForce[j]), GetJointHingeAxis(aRI[jf.irb1], idir1));
    // A joint of two big faces has no hinge and is not rated; one whose nails cannot hold has no
    // acceptable hinge moment.
    double Qmax = kInfinity;
    // A joint with idir1 of 4 or 5 keeps the infinite bound, so it is never violated and never
    // blocks a step. It still gets an item, because the item index must equal the joint index.
    if (idir1 < 4) {
      const Com::CMatrix3 R1 = aRI[jf.irb1].GetInitialRotMatrix();
      const double* lambda = aJFixForce[j].lambda;
      // Force multipliers 0 to 2 along the outward face normal, with the sign turned; a positive T
      // uses up part of the nails' hold.
      const double T = -Com::Dot(R1 * aFaceNormal[idir1], Com::CVector3D(lambda[0], lambda[1], lambda[2]));
      const CNailJoint& nail = aNailJoint[j];
      // Each nail holds over the length left after the thickness of irb0. Two nails of 0.05
      // through 0.02 with cap_pull 10000 hold 2·0.03·10000 = 600.
      const double hold =
          static_cast<double>(nail.aPosHead.size()) * (nail.len_nail - aRI[jf.irb0].len[2]) * nail.cap_pull;
      // What the hold leaves after T acts at half the thickness of irb1: hold 600, T 100 and
      // thickness 0.02 give 5. When hold is zero or less, the bounds become lo = +∞ and hi = -∞,
      // which no value meets, so GetCandidateStep refuses every step.
      Qmax = hold > 0 ? 0.5 * aRI[jf.irb1].len[2] * (hold - T) : -kInfinity;
    }
    table.value.push_back(Q);
    table.lo.push_back(-Qmax);
    table.hi.push_back(Qmax);
    // The goal is a change and not a target value: -Q would take the moment all the way to zero.
    // The fit thus aims beyond the bound, while the violated entry below asks only to reach it.
    table.goal.push_back(-Q);
    // The nearer bound has the sign of Q. With Qmax 5, Q = 7 needs -2 and Q = -7 needs +2.
    if (std::fabs(Q) > std::fabs(Qmax)) table.violated.emplace_back(j, (Q >= 0 ? Qmax : -Qmax) - Q);
  }
}

// Fills the rate of each hinge moment along each mode, stored item by item with nmode entries per
// row. It relies on the items having been set for the same joints, because row j is taken to be
// joint j.
void SetSuggestionRates_JointDurable(CSuggestionTable& table, const std::vector<CDesignSensitivity>& aModeSens,
                                     const std::vector<CCorpel_Ini>& aRI, const std::vector<CCorpel_Def>& aRD,
                                     const std::vector<CJoint_Fix>& aFix,
                                     const std::vector<CJoint_Fix_Force>& aJFixForce,
                                     const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                                     const std::vector<CExternalForceOnRigidBody>& aExtForce,
                                     const Com::CVector3D& gravity, const CContactProp& floor,
                                     const std::vector<CContactPoints_RigidBody3D>& aFP) {
  const unsigned nFix = static_cast<unsigned>(aFix.size());
  std::vector<Com::CVector3D> aQh;
  aQh.reserve(nFix);
  for (unsigned j = 0; j < nFix; ++j) aQh.push_back(GetJointHingeAxis(aRI[aFix[j].irb1], aFixDir[j].second));
  assert(aQh.size() == aFix.size());
  std::vector<CSimulationSensitivity> aSimSens;
  // The return value is not needed: when the system cannot be made, all is_rate entries are false,
  // the rates stay zero and no candidate comes out.
  GetModeSensitivities(aSimSens, table.is_rate, aModeSens, aRI, aRD, aFix, aJFixForce, aExtForce, gravity, floor,
                       aFP);
  // dQ_ja = dM_j·H_j + (dr × H_j)·M_j, dr the rate of the design rotation of the joint's irb1.
  table.nmode = static_cast<unsigned>(aModeSens.size());
  table.rate.assign(static_cast<size_t>(nFix) * table.nmode, 0.0);
  for (unsigned a = 0; a < table.nmode; ++a) {
    if (!table.is_rate[a]) continue;
    for (unsigned j = 0; j < nFix; ++j) {
      table.rate[j * table.nmode + a] = HingeMomentRate(aJFixForce[j], aQh[j], aSimSens[a].aJointLM[j].second,
                                                        aModeSens[a].aPlank[aFix[j].irb1].drot);
    }
  }
}

// Makes one item per corner whose contact flag is set, with its floor depth kept at zero or above.
// Planks come first and corners within them, and SetSuggestionRates_TopplingStable must walk them
// in the same order.
void SetSuggestionItems_TopplingStable(CSuggestionTable& table, const std::vector<CCorpel_Ini>& aRI,
                                       const std::vector<CCorpel_Def>& aRD, const CContactProp& floor,
                                       const std::vector<CContactPoints_RigidBody3D>& aFP) {
  table = CSuggestionTable();
  for (unsigned irb = 0; irb < aRI.size(); ++irb) {
    for (unsigned ic = 0; ic < 4; ++ic) {
      if (!aFP[irb].aCP[ic].contact) continue;
      const double d = GetCornerFloorDepth(aRI[irb], aRD[irb], aFP[irb], ic, floor);
      // The index is taken before the value is pushed, so it points at the item about to be added.
      // A corner at depth -0.002 is off the floor and needs +0.002.
      if (d < 0) table.violated.emplace_back(static_cast<unsigned>(table.value.size()), -d);
      table.value.push_back(d);
      table.lo.push_back(0);
      table.hi.push_back(kInfinity);
      // A corner already on the floor gets goal 0, so the fit tries to leave its depth unchanged
      // while it lowers the lifted ones.
      table.goal.push_back(d < 0 ? -d : 0);
    }
  }
}

void SetSuggestionRates_TopplingStable(CSuggestionTable& table, const std::vector<CDesignSensitivity>& aModeSens,
                                       const std::vector<CCorpel_Ini>& aRI, const std::vector<CCorpel_Def>& aRD,
                                       const std::vector<CJoint_Fix>& aFix,
                                       const std::vector<CJoint_Fix_Force>& aJFixForce,
                                       const std::vector<CExternalForceOnRigidBody>& aExtForce,
                                       const Com::CVector3D& gravity, const CContactProp& floor,
                                       const std::vector<CContactPoints_RigidBody3D>& aFP) {
  std::vector<CSimulationSensitivity> aSimSens;
  GetModeSensitivities(aSimSens, table.is_rate, aModeSens, aRI, aRD, aFix, aJFixForce, aExtForce, gravity, floor,
                       aFP);
  // dD_ia = −(dX_ia·n), dX_ia the rate of the corner's current position; corners in item order.
  table.nmode = static_cast<unsigned>(aModeSens.size());
  table.rate.assign(table.value.size() * table.nmode, 0.0);
  // Counts contact corners only, so that row i belongs to item i; counting skipped corners would
  // shift every later row. The assert at the end checks that both walks found the same number.
  unsigned i = 0;
  for (unsigned irb = 0; irb < aRI.size(); ++irb) {
    for (unsigned ic = 0; ic < 4; ++ic) {
      if (!aFP[irb].aCP[ic].contact) continue;
      for (unsigned a = 0; a < table.nmode; ++a) {
        if (!table.is_rate[a]) continue;
        table.rate[i * table.nmode + a] = CornerDepthRate(aRI[irb], aRD[irb], aFP[irb], ic, aModeSens[a].aPlank[irb],
                                                          aSimSens[a].aPlankPR[irb], floor);
      }
      ++i;
    }
  }
  assert(i == table.value.size());
}

// Suggests design changes that bring each joint's hinge moment within its nail bound. The result
// is empty when the equilibrium does not converge and also when no joint is violated; only the
// printed line tells the two apart. The design is not changed, but aRD and aJFixForce are left at
// the solved state.
void GetSuggestionModes_JointDurable(std::vector<CDesModeBound>& out, const std::vector<CCorpel_Ini>& aRI,
                                     std::vector<CCorpel_Def>& aRD, const std::vector<CJoint_Fix>& aFix,
                                     std::vector<CJoint_Fix_Force>& aJFixForce,
                                     const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                                     const std::vector<CNailJoint>& aNailJoint,
                                     const std::vector<CExternalForceOnRigidBody>& aExtForce,
                                     const Com::CVector3D& gravity, const CContactProp& floor,
                                     const std::vector<CContactPoints_RigidBody3D>& aFP) {
  out.clear();
  // Must come first: the items read the joint multipliers, and the rates are derivatives taken at
  // equilibrium.
  if (!SolveStaticEquilibrium(aRI, aRD, aFix, aJFixForce, aExtForce, gravity, floor, aFP).is_converged) {
    std::cout << "no suggestion joint durable: the static equilibrium does not converge" << std::endl;
    return;
  }
  const std::clock_t t_generate = std::clock();
  const unsigned nRB = static_cast<unsigned>(aRI.size());
  const unsigned nFix = static_cast<unsigned>(aFix.size());
  std::vector<std::pair<unsigned, unsigned>> aPlankMode;
  std::vector<CDesignSensitivity> aModeSens;
  GetAliveModes(aPlankMode, aModeSens, aRI, aFix, aFixDir, aFP, floor);
  CSuggestionTable table;
  SetSuggestionItems_JointDurable(table, aRI, aFix, aJFixForce, aFixDir, aNailJoint);
  if (table.violated.empty()) {
    std::cout << "no-need suggestion joint durable" << std::endl;
    return;
  }
  std::cout << "generate suggestion joint durable" << std::endl;
  SetSuggestionRates_JointDurable(table, aModeSens, aRI, aRD, aFix, aJFixForce, aFixDir, aExtForce, gravity, floor,
                                  aFP);
  std::set<CRayCollide> cand;
  // Triples are searched only for designs with more than two joints. Each joint is one item, and
  // with two items the rates of three modes are always linearly dependent.
  GetSuggestionCandidates(cand, table, nFix > 2);
  std::cout << "  suggestion candidates" << cand.size() << std::endl;
  std::cout << "  candidate generaiton " << SecondsSince(t_generate) << std::endl;
  const std::clock_t t_search = std::clock();
  LineSearchSuggestions(out, cand, aPlankMode, aModeSens, nRB, nFix, kLineSearch_JointDurable,
                        [&](double t, const CDesignSensitivity& ds) {
                          // The last argument turns on the capacity stage here, so a sample must
                          // also pass that test; the toppling search leaves it off.
                          return IsSoundStructure(t, ds, aRI, aFix, aFixDir, gravity, floor, aFP, aExtForce,
                                                  aNailJoint, true);
                        });
  std::cout << "  line search " << SecondsSince(t_search) << std::endl;
  std::cout << "  # of continuous " << out.size() << " " << nRB << " " << nFix << std::endl;
}

// The same path as for joints, with the depths of the contact corners as items. Its line search
// can use nworker threads, since its sound tests come from TopplingSoundTests with separate
// scratch for each thread. An empty result again means either no convergence or nothing to mend.
void GetSuggestionModes_TopplingStable(std::vector<CDesModeBound>& out, const std::vector<CCorpel_Ini>& aRI,
                                       std::vector<CCorpel_Def>& aRD, const std::vector<CJoint_Fix>& aFix,
                                       std::vector<CJoint_Fix_Force>& aJFixForce,
                                       const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                                       const std::vector<CNailJoint>& aNailJoint,
                                       const std::vector<CExternalForceOnRigidBody>& aExtForce,
                                       const Com::CVector3D& gravity, const CContactProp& floor,
                                       const std::vector<CContactPoints_RigidBody3D>& aFP, unsigned nworker) {
  out.clear();
  if (!SolveStaticEquilibrium(aRI, aRD, aFix, aJFixForce, aExtForce, gravity, floor, aFP).is_converged) {
    std::cout << "no suggestion toppling stable: the static equilibrium does not converge" << std::endl;
    return;
  }
  std::vector<std::pair<unsigned, unsigned>> aPlankMode;
  std::vector<CDesignSensitivity> aModeSens;
  GetAliveModes(aPlankMode, aModeSens, aRI, aFix, aFixDir, aFP, floor);
  CSuggestionTable table;
  SetSuggestionItems_TopplingStable(table, aRI, aRD, floor, aFP);
  if (table.violated.empty()) {
    std::cout << "no-need suggestion toppling stable" << std::endl;
    return;
  }
  std::cout << "generate suggestion toppling stable" << std::endl;
  SetSuggestionRates_TopplingStable(table, aModeSens, aRI, aRD, aFix, aJFixForce, aExtForce, gravity, floor, aFP);
  for (const std::pair<unsigned, unsigned>& pm : aPlankMode) {
    std::cout << "check mode " << pm.first << " " << pm.second << std::endl;
  }
  std::set<CRayCollide> cand;
  // Candidates here combine at most two modes, whatever the number of joints.
  GetSuggestionCandidates(cand, table, false);
  LineSearchSuggestions(out, cand, aPlankMode, aModeSens, static_cast<unsigned>(aRI.size()),
                        static_cast<unsigned>(aFix.size()), kLineSearch_TopplingStable,
                        TopplingSoundTests(aRI, aFix, aFixDir, gravity, floor, aFP, aExtForce, aNailJoint), nworker);
}

// ---------------------------------------------------------------------------------------------
// Force-space tables.

namespace {

constexpr double kForceSpaceStep = 0.015;
// Samples 0 to 20 reach t = ±0.30.
constexpr unsigned kForceSpaceSamples = 21;  // per side, t = 0 included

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
    // A failure ends this side at once, so the samples stay evenly spaced without gaps, and the
    // two sides of a mode may differ in length.
    if (!GetJointForceDepth(aQt, aDt, t, mode, aRI, aFix, aFixDir, gravity, floor, aFP, aExtForce, aNailJoint)) {
      return;
    }
    assert(aDt.size() == nCP);
    std::vector<double> qrow(aQt), drow(aDt);
    // Each row holds the evaluated values first and then the linear predictions from t = 0, so the
    // two can be compared column by column. With Q0 = 4 and rate 2, the prediction at t = 0.03 is
    // 4.06.
    for (unsigned j = 0; j < nFix; ++j) qrow.push_back(aQ0[j] + t * adQ[j * nModes + m]);
    for (unsigned k = 0; k < nCP; ++k) drow.push_back(aD0[k] + t * adD[k * nModes + m]);
    aT.push_back(t);
    aMoment.push_back(qrow);
    aDepth.push_back(drow);
  }
}

// One table into a file: per block its header, its rows scaled by scale, two empty lines.
void WriteForceSpaceTable(FILE* fp, const CForceSpace& fs, bool is_depth) {
  // The rows are printed with six decimals, so small depths would lose their digits. A depth of
  // 0.0000012 would print as 0.000001, and scaled it prints as 0.012000.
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

// Tabulates joint moments and corner depths along each mode. It first changes the box lengths so
// that joints and floor contacts meet, which alters the caller's aRI, and then solves the
// equilibrium in place. On a false return fs is empty, but those changes to the state remain.
bool GetForceSpace(CForceSpace& fs, std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD,
                   std::vector<CJoint_Fix>& aFix, std::vector<CJoint_Fix_Force>& aJFixForce,
                   const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                   const std::vector<CNailJoint>& aNailJoint, const std::vector<CExternalForceOnRigidBody>& aExtForce,
                   const Com::CVector3D& gravity, const CContactProp& floor,
                   std::vector<CContactPoints_RigidBody3D>& aFP) {
  fs = CForceSpace();
  // The fit comes before the solve and the mode list, as both depend on the box lengths it
  // changes.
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
    // A joint of two big faces gets a bound of 0 as a placeholder, which keeps aQmax aligned with
    // the joints. The suggestion table uses an infinite bound for the same case.
    if (idir1 == 4 || idir1 == 5) {
      aQmax.push_back(0);
      continue;
    }
    const Com::CMatrix3 R1 = ini1.GetInitialRotMatrix();
    const Com::CVector3D N = R1 * aFaceNormal[idir1];
    const CNailJoint& nail = aNailJoint[j];
    const double nhead = static_cast<double>(nail.aPosHead.size());
    // The same formula as in SetSuggestionItems_JointDurable, with the face force added here
    // because its sign is not turned first. The value is not limited from below, so it can be
    // negative.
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
      // Remembers which plank and corner stands behind each depth, so the rates below can be
      // filled by the same index k.
      aCorner.push_back(std::make_pair(irb, ic));
      aD0.push_back(GetCornerFloorDepth(aRI[irb], aRD[irb], aFP[irb], ic, floor));
    }
  }
  const unsigned nCP = static_cast<unsigned>(aD0.size());

  // Rates of every mode from one factorisation; the hinge axis turns with the second plank.
  std::vector<double> aGrad;
  std::vector<CSimulationSensitivity> aSimSens;
  // Only the mode rates are used from this call. It fails if one mode lacks them, so the tables
  // below need no check per mode.
  if (!GetJointMomentGradient(aGrad, aSimSens, aModeSens, aRI, aRD, aFix, aJFixForce, aExtForce, gravity, floor,
                              aFP)) {
    return false;
  }
  std::vector<double> adQ(nFix * nModes), adD(nCP * nModes);
  for (unsigned m = 0; m < nModes; ++m) {
    for (unsigned j = 0; j < nFix; ++j) {
      adQ[j * nModes + m] = HingeMomentRate(aJFixForce[j], aQh[j], aSimSens[m].aJointLM[j].second,
                                            aModeSens[m].aPlank[aFix[j].irb1].drot);
    }
    for (unsigned k = 0; k < nCP; ++k) {
      const unsigned irb = aCorner[k].first, ic = aCorner[k].second;
      adD[k * nModes + m] = CornerDepthRate(aRI[irb], aRD[irb], aFP[irb], ic, aModeSens[m].aPlank[irb],
                                            aSimSens[m].aPlankPR[irb], floor);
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
    // The positive side is swept outward from 0 and then turned round before the negative side is
    // appended, which makes t fall through the whole block: 0.30 … 0.015, 0, 0, -0.015 … -0.30
    // when no sample fails. The row at t = 0 appears twice, once from each sweep. All three arrays
    // are reversed, because row i of each belongs to the same t.
    std::reverse(b.aT.begin(), b.aT.end());
    std::reverse(b.aMoment.begin(), b.aMoment.end());
    std::reverse(b.aDepth.begin(), b.aDepth.end());
    SweepMode(b.aT, b.aMoment, b.aDepth, -1.0, aModeSens[m], aQ0, adQ, aD0, adD, nModes, m, aRI, aFix, aFixDir,
              aNailJoint, aExtForce, gravity, floor, aFP);
    out.aBlock.push_back(b);
  }
  // Assigned only at the end, so the caller never gets a partly filled table.
  fs = out;
  return true;
}

// Writes the moment table first and the depth table second, and stops at the first failure. A
// false return can therefore leave a new moment file without a matching depth file.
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

// Computes the tables, prints the bound of each joint and the number of corners, and writes both
// files. It changes the design and state in the way GetForceSpace does, so it is more than a plain
// printout.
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
  // The names have no directory, so the files go to the current working directory.
  return WriteForceSpace(fs, "force.in", "dforce.in");
}

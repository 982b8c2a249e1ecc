/*
 * Finds the static equilibrium of planks held by compliant joints and a penalty floor contact,
 * advances the same model in time by backward Euler, and differentiates the equilibrium by the
 * design. Each solve works on one block system, planks first and joints after them, whose matrix
 * holds minus the derivatives of the residual. Helpers add the terms of weight, contact, loads and
 * joints at the stored state; the solve then overwrites the residual vector with the update, which
 * is written back to poses and multipliers. CStaticSystem keeps layout, elimination order and
 * factor for reuse, so Factorize must follow each change of the matrix before a solve. The
 * sensitivity functions factor the Jacobian at the given state and solve it against the residual's
 * derivative along a design change. The move functions apply such changes to design, anchors and
 * state.
 */
#include "mechanics/jointed_rigidbody_contact.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "mechanics/furniture_utility.h"
#include "mechanics/joint_fix.h"
#include "mechanics/rigid_contact_ls.h"
#include "ostrel/indexed_array.h"
#include "ostrel/matrix3d.h"
#include "ostrel/matvec/matdiafrac_blkcrs.h"
#include "ostrel/matvec/ordering_blk.h"

using Com::CMatrix3;
using Com::CVector3D;

namespace {

// Block pattern of the system: row b lists the off-diagonal blocks of block row b, each joint's
// block coupled with its two planks.
Com::CIndexedArray SystemPattern(unsigned int nRB, const std::vector<CJoint_Fix>& aFix) {
  // Built in compressed-row form by counting, summing and filling. Two planks and one joint
  // between them give three rows: row 0 holds {2}, row 1 holds {2}, and row 2 holds {0, 1}.
  const unsigned int nConst = static_cast<unsigned int>(aFix.size());
  for (unsigned int ifix = 0; ifix < nConst; ++ifix) {
    assert(aFix[ifix].irb0 < nRB);
    assert(aFix[ifix].irb1 < nRB);
    // A joint with the same plank on both sides would enter the same column twice in its own row
    // and in the plank's row.
    assert(aFix[ifix].irb0 != aFix[ifix].irb1);
  }
  const unsigned int n = nRB + nConst;
  Com::CIndexedArray crs;
  crs.InitializeSize(n);
  // Row lengths are counted one slot further on, so that the running sum below turns them into row
  // starts. For two planks and one joint the counts 0, 1, 1, 2 become the starts 0, 1, 2, 4.
  for (unsigned int ifix = 0; ifix < nConst; ++ifix) {
    crs.index[aFix[ifix].irb0 + 1] += 1;
    crs.index[aFix[ifix].irb1 + 1] += 1;
    crs.index[nRB + ifix + 1] += 2;
  }
  for (unsigned int b = 0; b < n; ++b) crs.index[b + 1] += crs.index[b];
  const unsigned int ncrs = crs.index[n];
  crs.entries.resize(ncrs);
  // Each row start serves as the write position of its row and moves on with each entry. Both
  // directions of a coupling are entered, so the pattern is symmetric.
  for (unsigned int ifix = 0; ifix < nConst; ++ifix) {
    const unsigned int e = nRB + ifix;
    crs.entries[crs.index[aFix[ifix].irb0]++] = e;
    crs.entries[crs.index[aFix[ifix].irb1]++] = e;
    crs.entries[crs.index[e]++] = aFix[ifix].irb0;
    crs.entries[crs.index[e]++] = aFix[ifix].irb1;
  }
  // The fill advanced every row start to the next row's start.
  for (unsigned int b = n; b > 0; --b) crs.index[b] = crs.index[b - 1];
  // The shift above ran downwards so that each start was read before it was overwritten. In the
  // two-plank example the advanced values 1, 2, 4, 4 go back to 0, 1, 2, 4.
  crs.index[0] = 0;
  // A joint row still lists its planks in the order the joint names them, so irb0 = 3 and irb1 = 1
  // leaves 3, 1 here.
  crs.Sort();
  assert(crs.index[nRB+nConst] == ncrs);
  return crs;
}

}  // namespace

// Used by the time steps and by the Jacobian that is built into a caller's own matrix. The
// numbering is that of the joint terms: plank i is block i, joint j is block nRB + j.
void SetPatternDynamicSystem(MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& vec, unsigned int nRB,
                             const std::vector<CJoint_Fix>& aFix) {
  const Com::CIndexedArray crs = SystemPattern(nRB, aFix);
  const unsigned int n = nRB + static_cast<unsigned int>(aFix.size());
  // Six rows per block: translation and rotation of a plank, or force and moment multipliers of a
  // joint.
  const std::vector<unsigned int> lens(n, 6);
  mat.Initialize(n, lens, n, lens);
  vec.Initialize(n, lens);
  // Block sizes have to be set before the couplings. Only off-diagonal blocks are listed; the
  // diagonal ones, which the regularisation and the compliances write to, are not part of this
  // pattern.
  mat.AddPattern(crs);
}

// ---------------------------------------------------------------------------------------------
// The static system.

namespace {

unsigned int NumberOfBlocks(unsigned int nRB, const std::vector<CJoint_Fix>& aFix) {
  return nRB + static_cast<unsigned int>(aFix.size());
}

// Elimination groups of the blocks: joints with positive compliances (group 0), then the planks
// and any other joint (group 1), whose own pivot may be zero.
std::vector<unsigned int> EliminationGroups(unsigned int nRB, const std::vector<CJoint_Fix>& aFix) {
  // Group 1 is the default, so planks need no further step and only the joints are looked at.
  std::vector<unsigned int> group(NumberOfBlocks(nRB, aFix), 1);
  for (unsigned int ifix = 0; ifix < aFix.size(); ++ifix) {
    if (aFix[ifix].ct > 0 && aFix[ifix].cr > 0) group[nRB + ifix] = 0;
  }
  return group;
}

// Copies the blocks of from into to, block i of to taking block map(i) of from; blocks of 6.
template <class Map>
void PermuteBlocks(const MatVec::CVector_Blk& from, MatVec::CVector_Blk& to, Map map) {
  // The two vectors must be different objects, because a copy within one vector would overwrite
  // blocks that are still to be read.
  const double* f = from.Values();
  double* t = to.Values();
  for (unsigned int i = 0; i < to.NBlk(); ++i) {
    // Blocks lie one after the other in six values each. With map(0) = 2 the values 12 to 17 of
    // the source go to 0 to 5 of the target.
    const double* src = f + 6 * map(i);
    std::copy(src, src + 6, t + 6 * i);
  }
}

// Largest absolute entry of v.
double MaxAbs(const MatVec::CVector_Blk& v) {
  // An empty vector gives 0. fmax passes over a non-number entry, so the result says nothing about
  // finiteness; SolveRefined tests that through the norms before it calls this.
  double m = 0;
  for (unsigned int i = 0; i < v.TotalLen(); ++i) m = std::fmax(m, std::fabs(v.Values()[i]));
  return m;
}

// |b − mat·x| into res (which holds the residual afterwards).
double ResidualNorm(const MatVec::CMatDia_BlkCrs& mat, const MatVec::CVector_Blk& x, const MatVec::CVector_Blk& b,
                    MatVec::CVector_Blk& res) {
  // The copy comes first because the product is then subtracted in place. res must therefore be
  // neither x nor b.
  res = b;
  mat.MatVec(-1.0, x, 1.0, res);
  return std::sqrt(res.GetSquaredVectorNorm());
}

}  // namespace

// Does the work that depends only on which planks the joints connect and on the elimination
// groups. The work vectors get their size here and are reused by each solve.
CStaticSystem::CStaticSystem(unsigned int nRB, const std::vector<CJoint_Fix>& aFix)
    : mat(NumberOfBlocks(nRB, aFix), 6),
      vec(NumberOfBlocks(nRB, aFix), 6),
      nRB_(nRB),
      aGroup_(EliminationGroups(nRB, aFix)),
      frac_(NumberOfBlocks(nRB, aFix), 6),
      vec_ord_(NumberOfBlocks(nRB, aFix), 6),
      rhs_(NumberOfBlocks(nRB, aFix), 6),
      res_(NumberOfBlocks(nRB, aFix), 6),
      trial_(NumberOfBlocks(nRB, aFix), 6) {
  // The plank pairs are kept so that IsFor can compare a later joint list with the one the pattern
  // came from.
  for (const CJoint_Fix& jf : aFix) aJointPlank_.emplace_back(jf.irb0, jf.irb1);
  const Com::CIndexedArray crs = SystemPattern(nRB, aFix);
  mat.AddPattern(crs);
  // The call stands outside the assertion so that it still runs when assertions are compiled out.
  const bool is_order = order_.SetOrdering_MinimumDegree(crs, aGroup_);
  assert(is_order);
  (void)is_order;
  // The factor's pattern is derived from the matrix pattern and the order, so both must exist by
  // now.
  frac_.MakePattern_Initialize(mat, order_);
  // As in SetUpSystem, −1 asks for the complete block pattern, so the factorisation is not an
  // incomplete one.
  frac_.AddFracPtn(-1);
  frac_.MakePatternFinalize();
  // Callers may add terms straight after construction; the sensitivity by a single parameter does
  // so without clearing the matrix itself.
  mat.SetZero();
  vec.SetVectorZero();
}

// Tells whether this system can be reused for a model. Positions, lengths and loads do not matter,
// since they change values and not the layout. The joints must come in the same order and name
// their planks in the same order.
bool CStaticSystem::IsFor(unsigned int nRB, const std::vector<CJoint_Fix>& aFix) const {
  if (nRB != nRB_ || aFix.size() != aJointPlank_.size()) return false;
  for (unsigned int ifix = 0; ifix < aFix.size(); ++ifix) {
    if (aFix[ifix].irb0 != aJointPlank_[ifix].first || aFix[ifix].irb1 != aJointPlank_[ifix].second) return false;
  }
  // Compliances may change as long as their signs keep each joint in its group. Going from ct =
  // 1e-6 to 2e-6 still matches; dropping to 0 moves the joint to group 1, and the stored
  // elimination order no longer fits.
  return EliminationGroups(nRB, aFix) == aGroup_;
}

// Takes the values mat holds at this moment. Solve keeps using this factor until the next call,
// and SolveRefined also multiplies by mat, so mat must not change between the two.
bool CStaticSystem::Factorize() { return frac_.SetValue(mat, order_); }

// Solves in place with the last factor: v enters as the right-hand side and leaves as the
// solution.
bool CStaticSystem::Solve(MatVec::CVector_Blk& v) {
  assert(v.IsSameLayout(vec));
  // The factor works in elimination order. Position i of the ordered vector takes the block that
  // is eliminated i-th; the second copy is the inverse and puts each block back at its own number.
  PermuteBlocks(v, vec_ord_, [this](unsigned int i) { return order_.NewToOld(i); });
  // On this failure v still holds the right-hand side, because only the ordered copy was worked
  // on.
  if (!frac_.Solve(vec_ord_)) return false;
  PermuteBlocks(vec_ord_, v, [this](unsigned int i) { return order_.OldToNew(i); });
  // One non-number or infinite entry makes the sum of squares non-finite, so a single test covers
  // the whole vector. Here v has already been overwritten, even when the result is false.
  return std::isfinite(v.GetSquaredVectorNorm());
}

// In-place solve followed by iterative refinement. Returns true when the residual is small against
// the right-hand side or, failing that, small against the rounding the solution's size implies.
bool CStaticSystem::SolveRefined(MatVec::CVector_Blk& v, double* rel_res) {
  // Set before anything can fail, so that each early return leaves an infinite residual behind.
  if (rel_res) *rel_res = std::numeric_limits<double>::infinity();
  // Solve overwrites v, and each residual below needs the original right-hand side. v must not be
  // one of the work vectors rhs_, res_ or trial_.
  rhs_ = v;
  const double norm_b = std::sqrt(rhs_.GetSquaredVectorNorm());
  if (!std::isfinite(norm_b) || !Solve(v)) return false;
  double norm_r = ResidualNorm(mat, v, rhs_, res_);
  // The factor has no pivoting: a few corrections recover what its pivots lost.
  for (int k = 0; k < 4 && norm_r > 1.0e-12 * norm_b; ++k) {
    // Solves for the correction with the residual as right-hand side, so res_ now holds the
    // correction and no longer the residual.
    if (!Solve(res_)) break;
    trial_ = v;
    trial_ += res_;
    const double norm_t = ResidualNorm(mat, trial_, rhs_, res_);
    // Written as a negation so that a non-number norm counts as no improvement. A correction that
    // does not lower the residual is dropped and v stays the best solution so far.
    if (!(norm_t < norm_r)) break;
    // res_ already holds the residual of the accepted trial, so the next pass can solve for a
    // further correction at once.
    v = trial_;
    norm_r = norm_t;
  }
  if (!std::isfinite(norm_r)) return false;
  // A zero right-hand side has no relative measure and reports 0.
  if (rel_res) *rel_res = norm_b > 0 ? norm_r / norm_b : 0.0;
  // Acceptance is a hundred times looser than the goal of the refinement loop. With |b| = 100 the
  // loop stops at a residual of 1e-10, and anything up to 1e-8 is accepted here.
  if (norm_r <= 1.0e-10 * norm_b) return true;
  // A residual at the rounding of a large solution (a design held only by the regularisation)
  // is still a sound solve: the backward error decides. res_ may hold a rejected trial's.
  ResidualNorm(mat, v, rhs_, res_);
  // Compares the largest residual entry with the size of the terms that cancel in it. With a
  // matrix norm of 1e6, a largest solution entry of 1e3 and a largest right-hand side entry of 1,
  // the bound is about 1e-3, far above what the relative test would allow.
  return MaxAbs(res_) <= 1.0e-12 * (mat.GetInfinityNorm() * MaxAbs(v) + MaxAbs(rhs_));
}

// ---------------------------------------------------------------------------------------------
// Static equilibrium and backward-Euler time steps.

namespace {

// The model lists must stay parallel, and a load must name a plank, or the assembly reads past
// them.
void AssertModelLists(const std::vector<CCorpel_Ini>& aRI, const std::vector<CCorpel_Def>& aRD,
                      const std::vector<CJoint_Fix>& aFix,
                      const std::vector<CJoint_Fix_Force>& aJFixForce,
                      const std::vector<CExternalForceOnRigidBody>& aExtForce,
                      const std::vector<CContactPoints_RigidBody3D>& aFP) {
  assert(aRD.size() == aRI.size());
  assert(aFP.size() == aRI.size());
  // The multiplier list may be longer than the joint list, since the assembly and update loops run
  // to the number of joints and leave the rest alone. The plank indices of the joints are checked
  // in SystemPattern.
  assert(aJFixForce.size() >= aFix.size());
  for (const CExternalForceOnRigidBody& ef : aExtForce) assert(ef.irb < aRI.size());
}

// Lays out the system, builds the complete block LU pattern of the factor, then zeroes both.
void SetUpSystem(MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& vec,
                 MatVec::CMatDiaFrac_BlkCrs& frac, unsigned int nRB,
                 const std::vector<CJoint_Fix>& aFix) {
  // The matrix must have its pattern before the factor derives its own from it. Unlike
  // CStaticSystem, no elimination order is passed here.
  SetPatternDynamicSystem(mat, vec, nRB, aFix);
  frac.MakePattern_Initialize(mat);
  frac.AddFracPtn(-1);
  frac.MakePatternFinalize();
  mat.SetZero();
  vec.SetVectorZero();
}

// Matrix, vector and factor of one step: the system's layout, the complete block LU pattern of
// the factor, and both zeroed.
struct CStepSystem {
  MatVec::CMatDia_BlkCrs mat;
  MatVec::CVector_Blk vec;
  MatVec::CMatDiaFrac_BlkCrs frac;
  CStepSystem(unsigned int nRB, const std::vector<CJoint_Fix>& aFix) {
    SetUpSystem(mat, vec, frac, nRB, aFix);
  }
};

// Factorises and solves in place; false when either fails or the solution is not finite.
bool FactorAndSolve(MatVec::CMatDiaFrac_BlkCrs& frac, const MatVec::CMatDia_BlkCrs& mat,
                    MatVec::CVector_Blk& vec, double& norm_upd) {
  // vec enters as the residual and leaves as the update. An infinite norm_upd marks a failed
  // factorisation or solve, so the caller does not read an old value.
  if (!frac.SetValue(mat) || !frac.Solve(vec)) {
    norm_upd = std::numeric_limits<double>::infinity();
    return false;
  }
  norm_upd = std::sqrt(vec.GetSquaredVectorNorm());
  return std::isfinite(norm_upd);
}

// The six entries of block iblk of a solved vector.
void GetBlockValues(const MatVec::CVector_Blk& upd, unsigned int iblk, double x[6]) {
  // Entries beyond the block's length read as 0, so a shorter block still fills x completely.
  const unsigned int nlen = upd.Len(iblk);
  assert(nlen <= 6);
  for (unsigned int k = 0; k < 6; ++k) x[k] = (k < nlen) ? upd.GetValue(iblk, k) : 0.0;
}

// Plank-local point of corner ic of plank ini.
Com::CVector3D CornerPoint(const CContactPoints_RigidBody3D& fp, unsigned int ic,
                           const CCorpel_Ini& ini) {
  return fp.GetPosContactPoint(ic, ini.len[0], ini.len[1], ini.len[2]);
}

// eps·I on the translation and on the rotation diagonal of plank irb.
void AddRegularisation(MatVec::CMatDia_BlkCrs& mat, unsigned int irb, double eps) {
  // Joint terms put nothing on the translation diagonal of a plank, so a plank that hangs only on
  // its joints gets its translation pivot from here. Only the matrix is touched, not the residual.
  const Com::CMatrix3 I = Com::CMatrix3::Identity();
  AddMatrix(mat, irb, 0, irb, 0, I, eps, true);
  AddMatrix(mat, irb, 3, irb, 3, I, eps, true);
}

// The rest of a time step once the planks are in: loads and joints, the residual norm, the solve
// and the update of velocities, poses and multipliers.
bool FinishBackwardEulerStep(MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& vec,
                             MatVec::CMatDiaFrac_BlkCrs& frac, double dt,
                             const std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD,
                             const std::vector<CJoint_Fix>& aFix,
                             std::vector<CJoint_Fix_Force>& aJFixForce,
                             const std::vector<CExternalForceOnRigidBody>& aExtForce,
                             double& norm_res, double& norm_upd) {
  const unsigned int nRB = static_cast<unsigned int>(aRI.size());
  // All terms are added at the state before the step. Poses, velocities and multipliers must not
  // change until the solve is done, or later terms would be taken at another state than earlier
  // ones.
  for (const CExternalForceOnRigidBody& ef : aExtForce) {
    AddLinearSystem_ExternalForce_BackwardEular(mat, vec, ef.irb, aRI[ef.irb], aRD[ef.irb], dt,
                                                true, ef.pos_local, ef.force);
  }
  for (unsigned int ij = 0; ij < aFix.size(); ++ij) {
    const CJoint_Fix& joint = aFix[ij];
    AddLinearSystem_JointFix_BackwardEular(mat, vec, nRB, ij, joint, aJFixForce[ij],
                                           aRI[joint.irb0], aRD[joint.irb0], aRI[joint.irb1],
                                           aRD[joint.irb1], dt);
  }
  // Taken now because the solve overwrites vec with the update.
  norm_res = std::sqrt(vec.GetSquaredVectorNorm());
  // On failure the function returns before any update, so poses, velocities and multipliers keep
  // their values from before the step.
  if (!FactorAndSolve(frac, mat, vec, norm_upd)) return false;
  UpdateValueOfRigidSystem_BackwardEular_JointedRigidBodySystem(aRI, aRD, aFix, aJFixForce, vec,
                                                                dt, true);
  return true;
}

}  // namespace

namespace {

// One static Newton step on a system laid out for this model.
bool StaticStep(CStaticSystem& sys, const std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD,
                const std::vector<CJoint_Fix>& aFix, std::vector<CJoint_Fix_Force>& aJFixForce,
                const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
                const CContactProp& contact_prop, const std::vector<CContactPoints_RigidBody3D>& aFP,
                double& norm_res, double& norm_upd) {
  const unsigned int nRB = static_cast<unsigned int>(aRI.size());
  MatVec::CMatDia_BlkCrs& mat = sys.mat;
  MatVec::CVector_Blk& vec = sys.vec;
  // The system is reused from one Newton step to the next and the helpers only add, so the terms
  // of the previous step must be cleared first.
  mat.SetZero();
  vec.SetVectorZero();
  const Com::CVector3D& floor_pos = contact_prop.floor_pos;
  const Com::CVector3D& floor_normal = contact_prop.floor_normal;
  for (unsigned int irb = 0; irb < nRB; ++irb) {
    // The weight acts at the plank's centre: it enters the three force rows and gives no moment.
    AddVector(vec, irb, 0, gravity, aRI[irb].mass);
    // The regularisation appears in the matrix but not in the residual. It shortens the steps
    // without moving the state at which the residual vanishes.
    AddRegularisation(mat, irb, 1.0e-5);
    for (unsigned int ic = 0; ic < 4; ++ic) {
      const CFrictionPoint& cp = aFP[irb].aCP[ic];
      // The contact flags and anchors are read and not changed, so the set of touching corners
      // stays the same through a whole equilibrium solve. A lifted corner adds neither force nor
      // stiffness.
      if (!cp.contact) continue;
      const Com::CVector3D p = CornerPoint(aFP[irb], ic, aRI[irb]);
      AddLinSys_FrictionalContact_Penalty_Static_Contact(
          mat, vec, irb, aRI[irb], aRD[irb], p, floor_pos, floor_normal,
          contact_prop.stiff_contact, contact_prop.stiff_friction, cp);
    }
  }
  for (const CExternalForceOnRigidBody& ef : aExtForce) {
    AddLinearSystem_ExternalForce_Static(mat, vec, ef.irb, aRI[ef.irb], aRD[ef.irb], ef.pos_local,
                                         ef.force);
  }
  for (unsigned int ij = 0; ij < aFix.size(); ++ij) {
    const CJoint_Fix& joint = aFix[ij];
    AddLinearSystem_JointFix_Static(mat, vec, nRB, ij, joint, aJFixForce[ij], aRI[joint.irb0],
                                    aRD[joint.irb0], aRI[joint.irb1], aRD[joint.irb1]);
  }
  // The norm belongs to the state before this step, and it has to be taken before the solve
  // replaces the residual in vec.
  norm_res = std::sqrt(vec.GetSquaredVectorNorm());
  // Stays infinite when the factorisation or the solve fails; the caller then finds poses and
  // multipliers as they were.
  norm_upd = std::numeric_limits<double>::infinity();
  // The plain solve without refinement is used here: the next Newton step measures the residual
  // afresh at the updated state and corrects what this one left.
  if (!sys.Factorize() || !sys.Solve(vec)) return false;
  norm_upd = std::sqrt(vec.GetSquaredVectorNorm());
  // The full step is applied, with no damping or line search.
  UpdateValueOfRigidSystem_JointedRigidBodySystem_Static(aRI, aRD, aFix, aJFixForce, vec);
  return true;
}

}  // namespace

// Builds a system for this one solve. Callers that solve repeatedly for the same joints can pass
// their own to the other overload and spare the pattern and ordering.
CStaticSolveResult SolveStaticEquilibrium(const std::vector<CCorpel_Ini>& aRI,
                                          std::vector<CCorpel_Def>& aRD,
                                          const std::vector<CJoint_Fix>& aFix,
                                          std::vector<CJoint_Fix_Force>& aJFixForce,
                                          const std::vector<CExternalForceOnRigidBody>& aExtForce,
                                          const Com::CVector3D& gravity,
                                          const CContactProp& contact_prop,
                                          const std::vector<CContactPoints_RigidBody3D>& aFP) {
  // The lists are checked before the system is built from them, and again in the overload that
  // does the work.
  AssertModelLists(aRI, aRD, aFix, aJFixForce, aExtForce, aFP);
  CStaticSystem sys(static_cast<unsigned int>(aRI.size()), aFix);
  return SolveStaticEquilibrium(sys, aRI, aRD, aFix, aJFixForce, aExtForce, gravity, contact_prop, aFP);
}

// Newton iteration from the state passed in aRD and aJFixForce, which is also where the result
// ends up. On failure these hold the state after the last step that could be applied, not the
// starting state.
CStaticSolveResult SolveStaticEquilibrium(CStaticSystem& sys, const std::vector<CCorpel_Ini>& aRI,
                                          std::vector<CCorpel_Def>& aRD, const std::vector<CJoint_Fix>& aFix,
                                          std::vector<CJoint_Fix_Force>& aJFixForce,
                                          const std::vector<CExternalForceOnRigidBody>& aExtForce,
                                          const Com::CVector3D& gravity, const CContactProp& contact_prop,
                                          const std::vector<CContactPoints_RigidBody3D>& aFP) {
  AssertModelLists(aRI, aRD, aFix, aJFixForce, aExtForce, aFP);
  // The pattern must come from the same joints in the same order; otherwise joint terms would
  // address blocks that the matrix does not have.
  assert(sys.IsFor(static_cast<unsigned int>(aRI.size()), aFix));
  CStaticSolveResult result = {false, 0, std::numeric_limits<double>::infinity()};
  // Stops after 1000 steps at the latest and then reports is_converged = false with the norm of
  // the last update.
  while (result.nitr < 1000) {
    double norm_res = 0;
    const bool is_applied = StaticStep(sys, aRI, aRD, aFix, aJFixForce, aExtForce, gravity, contact_prop, aFP,
                                       norm_res, result.norm_update);
    // Counted before the failure test, so a system that cannot be factorised at the first step
    // returns nitr = 1 and an infinite norm_update.
    result.nitr++;
    if (!is_applied) return result;
    // The norm runs over displacements, rotation increments and multiplier changes together,
    // without weights. The small update has already been applied, so the returned state includes
    // it.
    if (result.norm_update < 1.0e-10) {
      result.is_converged = true;
      return result;
    }
  }
  return result;
}

// Resets the state to the design pose. The contact flags are kept, so the corners that touch
// afterwards are those that touched before.
void PutAtRest(const std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD, const std::vector<CJoint_Fix>& aFix,
               std::vector<CJoint_Fix_Force>& aJFixForce, std::vector<CContactPoints_RigidBody3D>& aFP) {
  assert(aFP.size() == aRI.size());
  for (unsigned int irb = 0; irb < aRI.size(); ++irb) {
    for (unsigned int ic = 0; ic < 4; ++ic) {
      CFrictionPoint& cp = aFP[irb].aCP[ic];
      // The anchor goes to the corner's place in the design, so that a touching corner starts
      // without stretching its friction spring. Anchors of lifted corners are left as they are.
      if (cp.contact) cp.anchor = aRI[irb].GetInitialPosition(CornerPoint(aFP[irb], ic, aRI[irb]));
    }
  }
  // Assigning also sets the size, so the lists for poses and multipliers may come in with any
  // length.
  aRD.assign(aRI.size(), CCorpel_Def());
  aJFixForce.assign(aFix.size(), CJoint_Fix_Force());
}

CStaticSolveResult SolveStaticEquilibrium_FromRest(const std::vector<CCorpel_Ini>& aRI,
                                                   std::vector<CCorpel_Def>& aRD,
                                                   const std::vector<CJoint_Fix>& aFix,
                                                   std::vector<CJoint_Fix_Force>& aJFixForce,
                                                   const std::vector<CExternalForceOnRigidBody>& aExtForce,
                                                   const Com::CVector3D& gravity,
                                                   const CContactProp& contact_prop,
                                                   std::vector<CContactPoints_RigidBody3D>& aFP) {
  // Must come before the solve, whose list checks would reject pose and multiplier lists of the
  // wrong length. Whatever state the caller passed in is lost.
  PutAtRest(aRI, aRD, aFix, aJFixForce, aFP);
  return SolveStaticEquilibrium(aRI, aRD, aFix, aJFixForce, aExtForce, gravity, contact_prop, aFP);
}

// A single Newton step with contacts and anchors held. Pattern and order are built anew in each
// call, whereas SolveStaticEquilibrium keeps them over all its steps.
bool Static_UntactAnchor_JointedRigidBodyContactSystem(
    const std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD,
    const std::vector<CJoint_Fix>& aFix, std::vector<CJoint_Fix_Force>& aJFixForce,
    const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
    const CContactProp& contact_prop, const std::vector<CContactPoints_RigidBody3D>& aFP,
    double& norm_res, double& norm_upd) {
  AssertModelLists(aRI, aRD, aFix, aJFixForce, aExtForce, aFP);
  CStaticSystem sys(static_cast<unsigned int>(aRI.size()), aFix);
  return StaticStep(sys, aRI, aRD, aFix, aJFixForce, aExtForce, gravity, contact_prop, aFP, norm_res, norm_upd);
}

bool StepTime_BackwardEular_JointedRigidBodyContactSystem(
    double dt, const std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD,
    const std::vector<CJoint_Fix>& aFix, std::vector<CJoint_Fix_Force>& aJFixForce,
    const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
    const CContactProp& contact_prop, double mu_s, double mu_k,
    std::vector<CContactPoints_RigidBody3D>& aFP, double& norm_res, double& norm_upd) {
  AssertModelLists(aRI, aRD, aFix, aJFixForce, aExtForce, aFP);
  const unsigned int nRB = static_cast<unsigned int>(aRI.size());
  // The pattern and the factor's layout are rebuilt for each time step, so planks and joints may
  // differ from one call to the next.
  CStepSystem sys(nRB, aFix);
  MatVec::CMatDia_BlkCrs& mat = sys.mat;
  MatVec::CVector_Blk& vec = sys.vec;
  const Com::CVector3D& floor_pos = contact_prop.floor_pos;
  const Com::CVector3D& floor_normal = contact_prop.floor_normal;
  const double kc = contact_prop.stiff_contact;
  const double kf = contact_prop.stiff_friction;
  for (unsigned int irb = 0; irb < nRB; ++irb) {
    AddLinearSystem_RigidBody_BackwardEular(mat, vec, irb, aRI[irb], aRD[irb], dt, gravity, true);
    for (unsigned int ic = 0; ic < 4; ++ic) {
      // All four corners are passed on, touching or not, together with their contact state and
      // both friction coefficients. The variant with fixed anchors skips the lifted ones instead.
      const Com::CVector3D p = CornerPoint(aFP[irb], ic, aRI[irb]);
      AddLinSys_FrictionalContact_Penalty_NonStatic_BackwardEular(
          mat, vec, irb, aRI[irb], aRD[irb], p, dt, floor_pos, floor_normal, kc, kf, mu_s, mu_k,
          aFP[irb].aCP[ic]);
    }
  }
  // A failed solve returns here with the contact states unchanged as well, so the whole model is
  // still at the beginning of the step.
  if (!FinishBackwardEulerStep(mat, vec, sys.frac, dt, aRI, aRD, aFix, aJFixForce, aExtForce, norm_res,
                               norm_upd)) {
    return false;
  }
  // Contact states are updated last, because they must be judged at the new poses. The step itself
  // was solved with the states from before it.
  for (unsigned int irb = 0; irb < nRB; ++irb) {
    UpdateContact_RigidBody(aRI[irb], aRD[irb], floor_pos, floor_normal, kc, kf, mu_s, mu_k,
                            aFP[irb]);
  }
  return true;
}

// Time step with a fixed contact set: aFP is constant, so corners neither touch down nor lift off
// and anchors do not slip. There are no friction coefficients for the same reason.
bool StepTime_BackwardEular_UntactAnchor_JointedRigidBodyContactSystem(
    double dt, const std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD,
    const std::vector<CJoint_Fix>& aFix, std::vector<CJoint_Fix_Force>& aJFixForce,
    const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
    const CContactProp& contact_prop, const std::vector<CContactPoints_RigidBody3D>& aFP,
    double& norm_res, double& norm_upd) {
  AssertModelLists(aRI, aRD, aFix, aJFixForce, aExtForce, aFP);
  const unsigned int nRB = static_cast<unsigned int>(aRI.size());
  CStepSystem sys(nRB, aFix);
  MatVec::CMatDia_BlkCrs& mat = sys.mat;
  MatVec::CVector_Blk& vec = sys.vec;
  const Com::CVector3D& floor_pos = contact_prop.floor_pos;
  const Com::CVector3D& floor_normal = contact_prop.floor_normal;
  for (unsigned int irb = 0; irb < nRB; ++irb) {
    AddLinearSystem_RigidBody_BackwardEular(mat, vec, irb, aRI[irb], aRD[irb], dt, gravity, true);
    for (unsigned int ic = 0; ic < 4; ++ic) {
      const CFrictionPoint& cp = aFP[irb].aCP[ic];
      if (!cp.contact) continue;
      const Com::CVector3D p = CornerPoint(aFP[irb], ic, aRI[irb]);
      AddLinSys_FrictionalContact_Penalty_NonStatic_BackwardEular_Contact(
          mat, vec, irb, aRI[irb], aRD[irb], p, dt, floor_pos, floor_normal,
          contact_prop.stiff_contact, contact_prop.stiff_friction, cp);
    }
  }
  return FinishBackwardEulerStep(mat, vec, sys.frac, dt, aRI, aRD, aFix, aJFixForce, aExtForce, norm_res,
                                 norm_upd);
}

namespace {

// Joint and load terms of the static Jacobian; the contact terms are the caller's.
void AddStaticJacobianJointsAndLoads(MatVec::CMatDia_BlkCrs& mat, const std::vector<CCorpel_Ini>& aRI,
                                     const std::vector<CCorpel_Def>& aRD, const std::vector<CJoint_Fix>& aFix,
                                     const std::vector<CJoint_Fix_Force>& aJFixForce,
                                     const std::vector<CExternalForceOnRigidBody>& aExtForce) {
  // Shared by the plain Jacobian and by the sensitivity to a single parameter, which differ only
  // in how they form the contact terms.
  const unsigned int nRB = static_cast<unsigned int>(aRI.size());
  for (unsigned int ij = 0; ij < aFix.size(); ++ij) {
    const CJoint_Fix& joint = aFix[ij];
    AddMatrix_StaticJoint(mat, nRB, ij, joint, aJFixForce[ij], aRI[joint.irb0], aRD[joint.irb0], aRI[joint.irb1],
                          aRD[joint.irb1]);
  }
  for (const CExternalForceOnRigidBody& ef : aExtForce) {
    AddMatrix_ExternalForce_Static(mat, ef.irb, aRI[ef.irb], aRD[ef.irb], ef.pos_local, ef.force);
  }
}

// The static Jacobian (regularisation 1e-8) added into a zeroed matrix of the system's layout.
void AddStaticJacobian(MatVec::CMatDia_BlkCrs& mat, const std::vector<CCorpel_Ini>& aRI,
                       const std::vector<CCorpel_Def>& aRD, const std::vector<CJoint_Fix>& aFix,
                       const std::vector<CJoint_Fix_Force>& aJFixForce,
                       const std::vector<CExternalForceOnRigidBody>& aExtForce, const CContactProp& contact_prop,
                       const std::vector<CContactPoints_RigidBody3D>& aFP) {
  for (unsigned int irb = 0; irb < aRI.size(); ++irb) {
    AddMatrix_StaticContact(mat, irb, aRI[irb], aRD[irb], contact_prop.floor_pos, contact_prop.floor_normal,
                            contact_prop.stiff_contact, contact_prop.stiff_friction, aFP[irb]);
    // Smaller than the 1e-5 of the Newton step, because it matters more here. A sensitivity comes
    // from one linear solve, so the regularisation goes straight into its result, while in the
    // Newton iteration it only affects the way to the solution.
    AddRegularisation(mat, irb, 1.0e-8);
  }
  AddStaticJacobianJointsAndLoads(mat, aRI, aRD, aFix, aJFixForce, aExtForce);
}

}  // namespace

// Leaves the factor of the static Jacobian in frac for later solves, and a zeroed vec as room for
// a right-hand side. Gravity is not needed, since the weight does not depend on pose or
// multipliers and so has no derivative here.
bool MakeLinearSystemFrac_JointedRigidBodyContactSystem(
    MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& vec, MatVec::CMatDiaFrac_BlkCrs& frac,
    const std::vector<CCorpel_Ini>& aRI, const std::vector<CCorpel_Def>& aRD,
    const std::vector<CJoint_Fix>& aFix, const std::vector<CJoint_Fix_Force>& aJFixForce,
    const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& /*gravity*/,
    const CContactProp& contact_prop, const std::vector<CContactPoints_RigidBody3D>& aFP) {
  AssertModelLists(aRI, aRD, aFix, aJFixForce, aExtForce, aFP);
  // Lays out all three objects again, so anything the caller had in them is lost.
  SetUpSystem(mat, vec, frac, static_cast<unsigned int>(aRI.size()), aFix);
  AddStaticJacobian(mat, aRI, aRD, aFix, aJFixForce, aExtForce, contact_prop, aFP);
  return frac.SetValue(mat);
}

bool MakeLinearSystemFrac_JointedRigidBodyContactSystem(
    CStaticSystem& sys, const std::vector<CCorpel_Ini>& aRI, const std::vector<CCorpel_Def>& aRD,
    const std::vector<CJoint_Fix>& aFix, const std::vector<CJoint_Fix_Force>& aJFixForce,
    const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& /*gravity*/,
    const CContactProp& contact_prop, const std::vector<CContactPoints_RigidBody3D>& aFP) {
  AssertModelLists(aRI, aRD, aFix, aJFixForce, aExtForce, aFP);
  // Only the number of blocks is compared. The caller must see to it that the joints connect the
  // same planks as when the system was built.
  assert(sys.vec.NBlk() == NumberOfBlocks(static_cast<unsigned int>(aRI.size()), aFix));
  sys.mat.SetZero();
  sys.vec.SetVectorZero();
  AddStaticJacobian(sys.mat, aRI, aRD, aFix, aJFixForce, aExtForce, contact_prop, aFP);
  return sys.Factorize();
}

// Adds a solved static update to the state. The blocks of upd must be numbered as in the assembly,
// planks first and joint j at block nRB + j.
void UpdateValueOfRigidSystem_JointedRigidBodySystem_Static(const std::vector<CCorpel_Ini>& aRI,
                                                            std::vector<CCorpel_Def>& aRD,
                                                            const std::vector<CJoint_Fix>& aFix,
                                                            std::vector<CJoint_Fix_Force>& aJFixForce,
                                                            const MatVec::CVector_Blk& upd) {
  const unsigned int nRB = static_cast<unsigned int>(aRI.size());
  for (unsigned int irb = 0; irb < nRB; ++irb) {
    double x[6];
    GetBlockValues(upd, irb, x);
    // Translations add up in world axes.
    aRD[irb].disp += Com::CVector3D(x[0], x[1], x[2]);
    Com::CMatrix3 rot;
    rot.SetRotMatrix_Cartesian(x + 3);
    // The rotation part is an increment in the plank's own turned frame, so it is multiplied from
    // the right. The joint terms take their derivatives with respect to the same increment;
    // applying it from the left would not match the matrix.
    aRD[irb].AddRotation_IncRight(rot);
  }
  for (unsigned int ij = 0; ij < aFix.size(); ++ij) {
    double x[6];
    GetBlockValues(upd, nRB + ij, x);
    // The static unknowns are the changes of the multipliers themselves. In a time step they are
    // changes of their rates instead.
    for (unsigned int k = 0; k < 6; ++k) aJFixForce[ij].lambda[k] += x[k];
  }
}

void UpdateValueOfRigidSystem_BackwardEular_JointedRigidBodySystem(
    const std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD,
    const std::vector<CJoint_Fix>& aFix, std::vector<CJoint_Fix_Force>& aJFixForce,
    const MatVec::CVector_Blk& upd, double dt, bool is_first_iter) {
  const unsigned int nRB = static_cast<unsigned int>(aRI.size());
  for (unsigned int irb = 0; irb < nRB; ++irb) {
    double x[6];
    GetBlockValues(upd, irb, x);
    // The plank's six values are changes of velocity and angular velocity over the step, not
    // displacements.
    UpdateSolution_BackwardEular(aRD[irb], x, dt, is_first_iter);
  }
  for (unsigned int ij = 0; ij < aFix.size(); ++ij) {
    double x[6];
    GetBlockValues(upd, nRB + ij, x);
    // With dt = 0.01, a multiplier rate of 2 and a solved change of 3, the rate becomes 5 and the
    // multiplier grows by 0.05.
    UpdateLambda_BackwardEular(aJFixForce[ij], x, dt);
  }
}

// ---------------------------------------------------------------------------------------------
// Design moves.

namespace {

CMatrix3 RotCartesian(const CVector3D& w) {
  CMatrix3 m;
  m.SetRotMatrix_Cartesian(w);
  return m;
}

}  // namespace

void CDesignSensitivity::SetZero() {
  for (CDesignSensPlank& p : aPlank) {
    p.dpos.SetZero();
    p.drot.SetZero();
    p.dlen.SetZero();
  }
  for (CVector3D& j : aJoint) j.SetZero();
}

void CDesignSensitivity::AddScaled(const CDesignSensitivity& desSens, double s) {
  // The added direction may have more planks or joints than this one; the surplus is ignored, and
  // the sizes here do not change.
  assert(desSens.aPlank.size() >= aPlank.size());
  assert(desSens.aJoint.size() >= aJoint.size());
  for (unsigned int i = 0; i < aPlank.size(); ++i) {
    aPlank[i].dpos += s * desSens.aPlank[i].dpos;
    aPlank[i].drot += s * desSens.aPlank[i].drot;
    aPlank[i].dlen += s * desSens.aPlank[i].dlen;
  }
  for (unsigned int j = 0; j < aJoint.size(); ++j) aJoint[j] += s * desSens.aJoint[j];
}

// Moves one scalar design parameter by t. Nothing else follows along: joint points stay when a
// plank moves, and contact anchors are left to RelocateAnchors_JointedRigidBodyContactSystem.
void MoveInitialConfig_JointedRigidBodyContactSystem(PARAM_TYPE type, unsigned int iobj_s, unsigned int idim_s,
                                                     double t, std::vector<CCorpel_Ini>& aRI,
                                                     std::vector<CJoint_Fix>& aFix) {
  if (type == PARAM_PLANK_POS) {
    assert(iobj_s < aRI.size());
    aRI[iobj_s].pos[idim_s] += t;
  } else if (type == PARAM_PLANK_ROT) {
    assert(iobj_s < aRI.size());
    CVector3D w;
    // A turn by t about world axis idim_s, multiplied from the left so that the axis is that of
    // the world and not of the plank.
    w[idim_s] = t;
    aRI[iobj_s].AddRotation_IniLeft(RotCartesian(w));
  } else if (type == PARAM_PLANK_LEN) {
    assert(iobj_s < aRI.size());
    if (idim_s > 2) return;
    CCorpel_Ini& ini = aRI[iobj_s];
    double len[3] = {ini.len[0], ini.len[1], ini.len[2]};
    len[idim_s] += t;
    // A change that would bring the length to zero or below is dropped as a whole, not clamped: a
    // length of 0.5 with t = −0.5 stays 0.5. The negated test also rejects a non-number.
    if (!(len[idim_s] > 0)) return;
    SetBoxLength_VolumeRatio(ini, len);
  } else if (type == PARAM_JOINT_POS) {
    assert(iobj_s < aFix.size());
    aFix[iobj_s].pos_joint[idim_s] += t;
  }
}

// Moves the whole design by t along desSens and puts the anchors of touching corners back under
// the new design. The deformed state is not touched; MoveCurrentDeform does that.
void MoveInitialDesignAnchor(const CDesignSensitivity& desSens, double t, std::vector<CCorpel_Ini>& aRI,
                             std::vector<CJoint_Fix>& aFix, std::vector<CContactPoints_RigidBody3D>& aFP) {
  assert(desSens.aPlank.size() == aRI.size());
  assert(desSens.aJoint.size() == aFix.size());
  assert(aFP.size() == aRI.size());
  for (unsigned int i = 0; i < aRI.size(); ++i) {
    CCorpel_Ini& ini = aRI[i];
    const CDesignSensPlank& ds = desSens.aPlank[i];
    ini.pos += t * ds.dpos;
    ini.AddRotation_IniLeft(RotCartesian(t * ds.drot));
    // Length and width never shrink to the thickness; the thickness never to zero.
    const double lz = ini.len[2];
    // Each length keeps its old value unless the new one passes its own test. With lengths 0.40,
    // 0.20 and 0.02, a change of −0.39 along x would give 0.01, which is not above 0.02, so x
    // stays 0.40. The comparison uses the thickness from before this move.
    double len[3] = {ini.len[0], ini.len[1], ini.len[2]};
    if (ini.len[0] + t * ds.dlen.x > lz) len[0] = ini.len[0] + t * ds.dlen.x;
    if (ini.len[1] + t * ds.dlen.y > lz) len[1] = ini.len[1] + t * ds.dlen.y;
    if (lz + t * ds.dlen.z > 0) len[2] = lz + t * ds.dlen.z;
    SetBoxLength_VolumeRatio(ini, len);
    for (unsigned int ic = 0; ic < 4; ++ic) {
      CFrictionPoint& cp = aFP[i].aCP[ic];
      if (!cp.contact) continue;
      // Position, rotation and lengths of the plank must all be final here, since the corner's
      // design position is worked out from them.
      cp.anchor = ini.GetInitialPosition(aFP[i].GetPosContactPoint(ic, len[0], len[1], len[2]));
    }
  }
  for (unsigned int j = 0; j < aFix.size(); ++j) aFix[j].pos_joint += t * desSens.aJoint[j];
}

void RelocateAnchors_JointedRigidBodyContactSystem(std::vector<CContactPoints_RigidBody3D>& aFP, PARAM_TYPE type,
                                                   unsigned int iobj_s, unsigned int idim_s,
                                                   ANCHOR_RELOCATION_TYPE reloc,
                                                   const std::pair<CVector3D, CVector3D>& prSens, double t,
                                                   const std::vector<CCorpel_Ini>& aRI,
                                                   const std::vector<CCorpel_Def>& aRD, const CVector3D& normal) {
  // Joint points carry no contact corners, so moving one leaves every anchor where it is.
  if (type == PARAM_JOINT_POS) return;
  // With any other relocation type the anchors stay fixed in the world while the design moves.
  if (reloc != ANCHOR_FOLLOW && reloc != ANCHOR_INITIAL) return;
  assert(iobj_s < aRI.size());
  assert(iobj_s < aRD.size());
  assert(iobj_s < aFP.size());
  // For ANCHOR_INITIAL the anchor is read from this design, so the design move has to be made
  // before this call.
  const CCorpel_Ini& ini = aRI[iobj_s];
  CContactPoints_RigidBody3D& fp = aFP[iobj_s];
  for (unsigned int ic = 0; ic < 4; ++ic) {
    CFrictionPoint& cp = fp.aCP[ic];
    if (!cp.contact) continue;
    if (reloc == ANCHOR_FOLLOW) {
      // First-order change of the corner's current position per unit of the parameter, including
      // the response of the plank's pose given in prSens.
      const CVector3D s =
          GetSensitivityCurrentPointOnRigidBody(type, iobj_s, idim_s, iobj_s, ini, aRD[iobj_s], ic, fp, prSens);
      const CVector3D d = t * s;
      // Takes out the part along the normal, which must be a unit vector, so the anchor slides
      // within the floor plane. With normal (0, 0, 1), a change of (0.01, 0, 0.002) moves it by
      // (0.01, 0, 0).
      cp.anchor += d - Dot(normal, d) * normal;
    } else {
      cp.anchor = ini.GetInitialPosition(fp.GetPosContactPoint(ic, ini.len[0], ini.len[1], ini.len[2]));
    }
  }
}

// Predicts the equilibrium of a moved design by following the sensitivity for a step t. The result
// is right to first order only, which makes it a starting point for a new solve.
void MoveCurrentDeform(const CSimulationSensitivity& simSens, double t, std::vector<CCorpel_Def>& aRD,
                       std::vector<CJoint_Fix_Force>& aJFixForce) {
  assert(simSens.aPlankPR.size() == aRD .size());
  // Unlike in the solves, the multiplier list may not be longer here, because the loop below runs
  // over all of it.
  assert(simSens.aJointLM.size() == aJFixForce.size());
  for (unsigned int i = 0; i < aRD.size(); ++i) {
    aRD[i].disp += t * simSens.aPlankPR[i].first;
    // The rotational sensitivity uses the same right increment as the unknowns of the static
    // system, so it is applied from the same side.
    aRD[i].AddRotation_IncRight(RotCartesian(t * simSens.aPlankPR[i].second));
  }
  for (unsigned int j = 0; j < aJFixForce.size(); ++j) {
    for (int k = 0; k < 3; ++k) {
      aJFixForce[j].lambda[k] += t * simSens.aJointLM[j].first[k];
      aJFixForce[j].lambda[3 + k] += t * simSens.aJointLM[j].second[k];
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Equilibrium sensitivity.

namespace {

// Plain alias for the list type that the joint functions spell out: first holds rows 0-2 of a
// block, second holds rows 3-5.
typedef std::vector<std::pair<CVector3D, CVector3D> > PairList;

}  // namespace

// Needs a system that has been factorised at the equilibrium, and can be called repeatedly on that
// one factor. At equilibrium r(x, p) = 0, so ∂r/∂x·dx = −∂r/∂p. The matrix holds −∂r/∂x, which
// makes the right-hand side +∂r/∂p, and the residual derivatives go in without a change of sign.
bool SolveSensitivity_JointedRigidBodyContactSystem(CSimulationSensitivity& simSens, CStaticSystem& sys,
                                                    const PairList& aPlankRes, const PairList& aJointRes) {
  const unsigned int nRB = static_cast<unsigned int>(aPlankRes.size());
  const unsigned int nFix = static_cast<unsigned int>(aJointRes.size());
  MatVec::CVector_Blk& vec = sys.vec;
  assert(vec.NBlk() == nRB + nFix);
  vec.SetVectorZero();
  for (unsigned int i = 0; i < nRB; ++i) {
    AddVector(vec, i, 0, aPlankRes[i].first, 1.0);
    AddVector(vec, i, 3, aPlankRes[i].second, 1.0);
  }
  for (unsigned int j = 0; j < nFix; ++j) {
    AddVector(vec, nRB + j, 0, aJointRes[j].first, 1.0);
    AddVector(vec, nRB + j, 3, aJointRes[j].second, 1.0);
  }
  const bool is_solved = sys.SolveRefined(vec);
  // Done after the right-hand side has been copied into vec, and before the failure test, so that
  // the output has the model's size even when the solve fails.
  simSens.Initialize(nRB, nFix);
  if (!is_solved) return false;
  for (unsigned int iblk = 0; iblk < vec.NBlk(); ++iblk) {
    const unsigned int nlen = vec.Len(iblk);
    assert(nlen == 6);
    // Blocks from nRB on belong to joints: with four planks, block 5 is joint 1.
    std::pair<CVector3D, CVector3D>& pr = iblk < nRB ? simSens.aPlankPR[iblk] : simSens.aJointLM[iblk - nRB];
    for (int k = 0; k < 3; ++k) {
      pr.first[k] = vec.GetValue(iblk, k);
      pr.second[k] = vec.GetValue(iblk, 3 + k);
    }
  }
  return true;
}

bool GetSensitivityPRLM_InitialConfigBox_JointedRigidBodyContactSystem(
    CSimulationSensitivity& simSens, PARAM_TYPE type, unsigned int iobj_s, unsigned int idim_s,
    ANCHOR_RELOCATION_TYPE reloc, const std::vector<CCorpel_Ini>& aRI, const std::vector<CCorpel_Def>& aRD,
    const std::vector<CJoint_Fix>& aFix, const std::vector<CJoint_Fix_Force>& aJFixForce,
    const std::vector<CExternalForceOnRigidBody>& aExtForce, const CVector3D& gravity,
    const CContactProp& contact_prop, const std::vector<CContactPoints_RigidBody3D>& aFP) {
  AssertModelLists(aRI, aRD, aFix, aJFixForce, aExtForce, aFP);
  const unsigned int nRB = static_cast<unsigned int>(aRI.size());
  const unsigned int nFix = static_cast<unsigned int>(aFix.size());
  CStaticSystem sys(nRB, aFix);
  for (unsigned int irb = 0; irb < nRB; ++irb) {
    // Here the contact matrix also depends on the parameter and on how the anchors are relocated,
    // which is why the plain static Jacobian is not used.
    AddMatrix_StaticContact_Sensitivity(sys.mat, irb, aRI[irb], aRD[irb], type, static_cast<int>(iobj_s), idim_s,
                                        contact_prop.floor_pos, contact_prop.floor_normal,
                                        contact_prop.stiff_contact, contact_prop.stiff_friction, aFP[irb], reloc);
    AddRegularisation(sys.mat, irb, 1.0e-8);
  }
  AddStaticJacobianJointsAndLoads(sys.mat, aRI, aRD, aFix, aJFixForce, aExtForce);
  if (!sys.Factorize()) {
    simSens.Initialize(nRB, nFix);
    return false;
  }
  PairList aPlankRes(nRB), aJointRes(nFix);
  // A scale of 1 makes the result the derivative per unit of the parameter.
  AddSensitivityResidual_JointedRigidBodyContactSystem(aPlankRes, aJointRes, type, static_cast<int>(iobj_s), idim_s,
                                                       1.0, reloc, aRI, aRD, aFix, aJFixForce, aExtForce, gravity,
                                                       contact_prop, aFP);
  return SolveSensitivity_JointedRigidBodyContactSystem(simSens, sys, aPlankRes, aJointRes);
}

// Derivative along a combined change of all design parameters, from one factorisation and one
// right-hand side.
bool GetSensitivityPRLM_InitialConfigBox_JointedRigidBodyContactSystem(
    CSimulationSensitivity& simSens, const CDesignSensitivity& desSens, const std::vector<CCorpel_Ini>& aRI,
    const std::vector<CCorpel_Def>& aRD, const std::vector<CJoint_Fix>& aFix,
    const std::vector<CJoint_Fix_Force>& aJFixForce, const std::vector<CExternalForceOnRigidBody>& aExtForce,
    const CVector3D& gravity, const CContactProp& contact_prop,
    const std::vector<CContactPoints_RigidBody3D>& aFP) {
  assert(desSens.aPlank.size() == aRI.size());
  assert(desSens.aJoint.size() == aFix.size());
  AssertModelLists(aRI, aRD, aFix, aJFixForce, aExtForce, aFP);
  const unsigned int nRB = static_cast<unsigned int>(aRI.size());
  const unsigned int nFix = static_cast<unsigned int>(aFix.size());
  CStaticSystem sys(nRB, aFix);
  if (!MakeLinearSystemFrac_JointedRigidBodyContactSystem(sys, aRI, aRD, aFix, aJFixForce, aExtForce, gravity,
                                                          contact_prop, aFP)) {
    simSens.Initialize(nRB, nFix);
    return false;
  }
  // Used here only as a container: its two lists have the shape of the residual rows, planks and
  // joints.
  CSimulationSensitivity rhs;
  rhs.Initialize(nRB, nFix);
  // Anchors are taken to follow the design, as MoveInitialDesignAnchor moves them, so that
  // sensitivity and move describe the same change.
  AddSensitivityResidual_JointedRigidBodyContactSystem(rhs.aPlankPR, rhs.aJointLM, desSens, ANCHOR_INITIAL, aRI, aRD,
                                                       aFix, aJFixForce, aExtForce, gravity, contact_prop, aFP);
  return SolveSensitivity_JointedRigidBodyContactSystem(simSens, sys, rhs.aPlankPR, rhs.aJointLM);
}

void AddSensitivityResidual_JointedRigidBodyContactSystem(
    PairList& aPlankRes, PairList& aJointRes, PARAM_TYPE type, int iobj_s, unsigned int idim_s, double scale,
    ANCHOR_RELOCATION_TYPE reloc, const std::vector<CCorpel_Ini>& aRI, const std::vector<CCorpel_Def>& aRD,
    const std::vector<CJoint_Fix>& aFix, const std::vector<CJoint_Fix_Force>& aJFixForce,
    const std::vector<CExternalForceOnRigidBody>& aExtForce, const CVector3D& gravity,
    const CContactProp& contact_prop, const std::vector<CContactPoints_RigidBody3D>& aFP) {
  // Each term added below is linear in the direction, so scaling the axis vector scales the
  // contribution by the same factor.
  CVector3D v;
  v[idim_s] = scale;
  AddSensitivityResidual_JointedRigidBodyContactSystem(aPlankRes, aJointRes, type, iobj_s, v, reloc, aRI, aRD, aFix,
                                                       aJFixForce, aExtForce, gravity, contact_prop, aFP);
}

// Adds the derivative of the static residual by one object's parameter along dir, with pose and
// multipliers held. Depending on the type, dir is a shift, a rotation vector or a change of the
// three lengths.
void AddSensitivityResidual_JointedRigidBodyContactSystem(
    PairList& aPlankRes, PairList& aJointRes, PARAM_TYPE type, int iobj, const CVector3D& dir,
    ANCHOR_RELOCATION_TYPE reloc, const std::vector<CCorpel_Ini>& aRI, const std::vector<CCorpel_Def>& aRD,
    const std::vector<CJoint_Fix>& aFix, const std::vector<CJoint_Fix_Force>& aJFixForce,
    const std::vector<CExternalForceOnRigidBody>& aExtForce, const CVector3D& gravity,
    const CContactProp& contact_prop, const std::vector<CContactPoints_RigidBody3D>& aFP) {
  assert(aPlankRes.size() == aRI.size());
  assert(aJointRes.size() == aFix.size());
  const unsigned int nRB = static_cast<unsigned int>(aRI.size());
  // A negative index becomes a large one and fails the index assertions.
  const unsigned int iobj_s = static_cast<unsigned int>(iobj);
  const unsigned int io = iobj_s;
  if (type == PARAM_PLANK_POS || type == PARAM_PLANK_ROT || type == PARAM_PLANK_LEN) {
    assert(iobj_s < aRI.size());
    // The matrices map a parameter direction to the change of the contact's force and moment rows;
    // only the plank that is moved can have such a change.
    CMatrix3 dForce, dMoment;
    AddSensitivityResidual_StaticContact(io, aRI[io], aRD[io], dForce, dMoment, type, iobj, contact_prop.floor_pos,
                                         contact_prop.floor_normal, contact_prop.stiff_contact,
                                         contact_prop.stiff_friction, aFP[io], reloc);
    aPlankRes[io].first += dForce * dir;
    aPlankRes[io].second += dMoment * dir;
  }
  if (type == PARAM_PLANK_LEN) {
    // The weight grows with the volume at constant density.
    assert(iobj_s < aRI.size());
    const CCorpel_Ini& ini = aRI[io];
    const double lx = ini.len[0], ly = ini.len[1], lz = ini.len[2];
    // Product rule for the volume. A plank of 2 × 1 × 0.1 with mass 8 that grows by 0.5 along x
    // gains 0.05 on a volume of 0.2, hence a mass of 8 / 0.2 · 0.05 = 2 times gravity.
    const double dvol = ly * lz * dir.x + lx * lz * dir.y + lx * ly * dir.z;
    aPlankRes[io].first += (ini.mass / (lx * ly * lz) * dvol) * gravity;
  }
  // The joint residual sees these parameters only through the arms from plank centres to the joint
  // point. Turning or resizing a plank changes neither, so those types add nothing here.
  if (type == PARAM_PLANK_POS || type == PARAM_JOINT_POS) {
    const bool is_plank_pos = type == PARAM_PLANK_POS;
    for (unsigned int ij = 0; ij < aFix.size(); ++ij) {
      if (is_plank_pos) assert(iobj_s < aRI.size());
      else assert(iobj_s < aFix.size());
      const CJoint_Fix& joint = aFix[ij];
      // Called for each joint; the callee itself skips those that do not involve the object.
      AddSensitivityResidual_StaticJoint(aPlankRes, aJointRes, nRB, ij, joint, aJFixForce[ij], aRI[joint.irb0],
                                         aRD[joint.irb0], aRI[joint.irb1], aRD[joint.irb1], is_plank_pos, iobj,
                                         dir);
    }
  }
  if (type == PARAM_PLANK_ROT) {
    assert(iobj_s < aRI.size());
    // A turn of the design turns each load's arm, so its moment changes; its force does not.
    CMatrix3 Rini, Rdef;
    Rini.SetRotMatrix_CRV(aRI[io].crv);
    Rdef.SetRotMatrix_CRV(aRD[io].crv);
    for (const CExternalForceOnRigidBody& ef : aExtForce) {
      if (ef.irb != io) continue;
      const CVector3D qf = Rini * ef.pos_local;
      // The force is brought into the frame of the rotation increment, in which the moment rows
      // are written.
      const CVector3D Ff = Rdef.MatVecTrans(ef.force);
      // The moment is qf × Ff, and a turn changes the arm by dir × qf, so its change is (dir × qf)
      // × Ff = Ff × (qf × dir). With qf = (1, 0, 0), Ff = (1, 0, 0) and dir = (0, 0, 1), that is
      // (0, 0, −1).
      aPlankRes[io].second += CMatrix3::Spin(Ff) * Cross(qf, dir);
    }
  }
}

// The derivative along a combined direction is the sum of those by the single parameters. The
// lists are added to and not cleared, so they must start at zero.
void AddSensitivityResidual_JointedRigidBodyContactSystem(
    PairList& aPlankRes, PairList& aJointRes, const CDesignSensitivity& desSens, ANCHOR_RELOCATION_TYPE reloc,
    const std::vector<CCorpel_Ini>& aRI, const std::vector<CCorpel_Def>& aRD, const std::vector<CJoint_Fix>& aFix,
    const std::vector<CJoint_Fix_Force>& aJFixForce, const std::vector<CExternalForceOnRigidBody>& aExtForce,
    const CVector3D& gravity, const CContactProp& contact_prop, const std::vector<CContactPoints_RigidBody3D>& aFP) {
  assert(desSens.aPlank.size() == aRI.size());
  assert(desSens.aJoint.size() == aFix.size());
  for (unsigned int i = 0; i < aRI.size(); ++i) {
    const CDesignSensPlank& ds = desSens.aPlank[i];
    const int io = static_cast<int>(i);
    AddSensitivityResidual_JointedRigidBodyContactSystem(aPlankRes, aJointRes, PARAM_PLANK_POS, io, ds.dpos, reloc, aRI,
                                                         aRD, aFix, aJFixForce, aExtForce, gravity, contact_prop, aFP);
    AddSensitivityResidual_JointedRigidBodyContactSystem(aPlankRes, aJointRes, PARAM_PLANK_ROT, io, ds.drot, reloc, aRI,
                                                         aRD, aFix, aJFixForce, aExtForce, gravity, contact_prop, aFP);
    AddSensitivityResidual_JointedRigidBodyContactSystem(aPlankRes, aJointRes, PARAM_PLANK_LEN, io, ds.dlen, reloc, aRI,
                                                         aRD, aFix, aJFixForce, aExtForce, gravity, contact_prop, aFP);
  }
  for (unsigned int j = 0; j < aFix.size(); ++j) {
    AddSensitivityResidual_JointedRigidBodyContactSystem(aPlankRes, aJointRes, PARAM_JOINT_POS, static_cast<int>(j),
                                                         desSens.aJoint[j], reloc, aRI, aRD, aFix, aJFixForce,
                                                         aExtForce, gravity, contact_prop, aFP);
  }
}

// Static residual at the given state without building a matrix, with weight, contacts, joints and
// loads as in the Newton step. Planks and joints get their rows in the two lists of res.
void GetResidual_JointedRigidBodyContactSystem(CSimulationSensitivity& res, const std::vector<CCorpel_Ini>& aRI,
                                               const std::vector<CCorpel_Def>& aRD,
                                               const std::vector<CJoint_Fix>& aFix,
                                               const std::vector<CJoint_Fix_Force>& aJFixForce,
                                               const std::vector<CExternalForceOnRigidBody>& aExtForce,
                                               const CVector3D& gravity, const CContactProp& contact_prop,
                                               const std::vector<CContactPoints_RigidBody3D>& aFP) {
  AssertModelLists(aRI, aRD, aFix, aJFixForce, aExtForce, aFP);
  const unsigned int nRB = static_cast<unsigned int>(aRI.size());
  res.Initialize(nRB, static_cast<unsigned int>(aFix.size()));
  for (unsigned int irb = 0; irb < nRB; ++irb) {
    const CCorpel_Ini& ini = aRI[irb];
    const CCorpel_Def& def = aRD[irb];
    res.aPlankPR[irb].first += ini.mass * gravity;
    // Both rotations are formed once per plank and shared by its four corners.
    CMatrix3 Rini, Rdef;
    Rini.SetRotMatrix_CRV(ini.crv);
    Rdef.SetRotMatrix_CRV(def.crv);
    for (unsigned int ic = 0; ic < 4; ++ic) {
      // Lifted corners are passed on as well, together with their contact state, unlike in the
      // Newton step, which skips them beforehand.
      AddResidual_StaticContact(ini.pos, Rini, def.disp, Rdef, CornerPoint(aFP[irb], ic, ini), irb, res.aPlankPR,
                                contact_prop.floor_pos, contact_prop.floor_normal, contact_prop.stiff_contact,
                                contact_prop.stiff_friction, aFP[irb].aCP[ic]);
    }
  }
  for (unsigned int ij = 0; ij < aFix.size(); ++ij) {
    const CJoint_Fix& joint = aFix[ij];
    AddResidual_JointFix(res.aPlankPR, res.aJointLM, nRB, ij, joint, aJFixForce[ij], aRI[joint.irb0],
                         aRD[joint.irb0], aRI[joint.irb1], aRD[joint.irb1]);
  }
  for (const CExternalForceOnRigidBody& ef : aExtForce) {
    AddResidual_ExternalForce_Static(res.aPlankPR[ef.irb].first, res.aPlankPR[ef.irb].second, aRI[ef.irb],
                                     aRD[ef.irb], ef.pos_local, ef.force);
  }
}

// Derives how each joint point has to move when the planks change as desSens says. The two planks
// of a joint are handled one after the other, and their contributions add up.
void SetJointSensitivity(CDesignSensitivity& desSens, const std::vector<CCorpel_Ini>& aRI,
                         const std::vector<CJoint_Fix>& aFix,
                         const std::vector<std::pair<unsigned int, unsigned int> >& aFixDir) {
  assert(desSens.aPlank.size() == aRI.size());
  assert(aFixDir.size() == aFix.size());
  // Per plank the joints on it with the face they use.
  std::vector<std::vector<std::pair<unsigned int, unsigned int> > > aJointFace(aRI.size());
  for (unsigned int j = 0; j < aFix.size(); ++j) {
    assert(aFixDir[j].first < 6 && aFixDir[j].second < 6);
    aJointFace[aFix[j].irb0].push_back(std::make_pair(j, aFixDir[j].first));
    aJointFace[aFix[j].irb1].push_back(std::make_pair(j, aFixDir[j].second));
  }
  // Joint entries that were in desSens before are discarded; only its plank entries are input.
  desSens.aJoint.assign(aFix.size(), CVector3D());
  // Scales a vector of the face frame by the half lengths. With lengths 0.4, 0.2 and 0.02, the
  // normal (1, 0, 0) gives (0.2, 0, 0), the centre of that face seen from the plank's centre.
  const auto half = [](const double len[3], const CVector3D& v) {
    return CVector3D(0.5 * len[0] * v.x, 0.5 * len[1] * v.y, 0.5 * len[2] * v.z);
  };
  for (unsigned int ib = 0; ib < aRI.size(); ++ib) {
    const CCorpel_Ini& ini = aRI[ib];
    const CDesignSensPlank& ds = desSens.aPlank[ib];
    CMatrix3 R;
    R.SetRotMatrix_CRV(ini.crv);
    for (const std::pair<unsigned int, unsigned int>& jf : aJointFace[ib]) {
      const unsigned int j = jf.first, f = jf.second;
      const CVector3D& nf = aFaceFrame[f][0];
      const CVector3D h = half(ini.len, nf);
      if (f < 4) {
        // The joint follows the centre of the face, pos + R·h, so the shift, the turn of the arm
        // and the half growth add up. With R = I, h = (0.2, 0, 0), a turn (0, 0, 1) and a length
        // change of 0.1 along x, the point moves by (0.05, 0.2, 0).
        desSens.aJoint[j] += ds.dpos + Cross(ds.drot, R * h) + R * CVector3D(0.5 * ds.dlen.x * nf.x,
                                                                                0.5 * ds.dlen.y * nf.y,
                                                                                0.5 * ds.dlen.z * nf.z);
        continue;
      }
      // Big face: where the other plank's face mid-line meets this face's plane.
      const bool is_first = aFix[j].irb0 == ib;
      const unsigned int iK = is_first ? aFix[j].irb1 : aFix[j].irb0;
      // The face by which the other plank meets this one, taken from the other half of the
      // direction pair.
      const unsigned int fa = is_first ? aFixDir[j].second : aFixDir[j].first;
      const CCorpel_Ini& iniK = aRI[iK];
      CMatrix3 RK;
      RK.SetRotMatrix_CRV(iniK.crv);
      const CVector3D qf = R * nf;
      const CVector3D Cf = ini.pos + R * h;
      const CVector3D CK = iniK.pos + RK * half(iniK.len, aFaceFrame[fa][0]);
      const CVector3D nK = RK * aFaceFrame[fa][0];
      // Goes from the other face's centre along its normal until the plane of this face is
      // reached. With qf = nK = (0, 0, 1), Cf = (0, 0, 1) and CK = (0, 0, 0.9), the factor is 0.1
      // and X = (0, 0, 1). If the normals are exactly perpendicular, X is not finite and both
      // tests below count as misses.
      const CVector3D X = CK + (Dot(Cf - CK, qf) / Dot(qf, nK)) * nK;
      // Half of the other face's mid-line, so X + eK and X − eK are the two ends of the contact
      // line.
      const CVector3D eK = RK * half(iniK.len, aFaceFrame[fa][1]);
      const CVector3D ua = R * half(ini.len, aFaceFrame[f][1]);
      const CVector3D wa = R * half(ini.len, aFaceFrame[f][2]);
      double r0, r1;
      // The line runs along the face normal, so this asks whether the end, projected onto the
      // face, lies within its half edges. Only the yes or no is used; r0 and r1 are not read.
      const bool is_on0 = IsRayCollideQuad(X + eK, qf, Cf, qf, ua, wa, r0, r1);
      const bool is_on1 = IsRayCollideQuad(X - eK, qf, Cf, qf, ua, wa, r0, r1);
      // With both ends on the face this plank can slide beneath the joint, so its change does not
      // move the joint point.
      if (is_on0 && is_on1) continue;
      // If an end lies off the face, the joint goes along with the plank's shift within the face
      // plane only. With qf = (0, 0, 1), a shift of (0.03, 0, 0.01) adds (0.03, 0, 0); turns and
      // length changes of this plank add nothing.
      desSens.aJoint[j] += ds.dpos - Dot(qf, ds.dpos) * qf;
    }
  }
}

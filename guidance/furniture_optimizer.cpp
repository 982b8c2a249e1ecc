/*
 * Moves the design parameters of a jointed plank model down the gradient of an evaluation function
 * and proposes extra braces where the model deforms or its joints are overloaded. Derivatives come
 * from equilibrium rates: the state is solved or relaxed, a record of gradient and rates is taken
 * per parameter, and then the design, the floor anchors and the current state move along those
 * records. The projected optimisers first pass the wanted steps through a constrained linear
 * system, so that joints stay on their faces and flagged corners near the floor, and they need
 * each joint listed as free on its three axes. The brace searches work on the same model, one from
 * its deviation from a rigid motion, the other by trial solves on copies.
 */
#include "guidance/furniture_optimizer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <utility>

#include "furniture/joint_connectivity.h"
#include "furniture/refit.h"
#include "guidance/nail_bound_furniture.h"
#include "mechanics/furniture_utility.h"
#include "mechanics/rigid_contact.h"
#include "mechanics/rigid_contact_ls.h"
#include "mechanics/rigid_pointset.h"
#include "ostrel/indexed_array.h"
#include "ostrel/matvec/bcflag_blk.h"
#include "ostrel/matvec/matdiafrac_blkcrs.h"
#include "ostrel/quaternion.h"

namespace {

Com::CVector3D Lengths(const CCorpel_Ini& ini) { return Com::CVector3D(ini.len[0], ini.len[1], ini.len[2]); }

// Writes the three diagonal entries of a row-major matrix and relies on a default-constructed
// matrix being zero elsewhere, as the sums in FitRigidMotionToCurrent also do. Multiplying a
// rotation by it scales the rotation's columns, which turns a change of box lengths into a world
// displacement.
Com::CMatrix3 Diag(const Com::CVector3D& d) {
  Com::CMatrix3 M;
  M.mat[0] = d.x;
  M.mat[4] = d.y;
  M.mat[8] = d.z;
  return M;
}

// Faces 0 to 3 are the edge faces, so 4 and 5 are the remaining two of the box's six, the pair
// across the thickness.
bool IsBigFace(unsigned f) { return f == 4 || f == 5; }

// A joint with exactly one big face: the only kind whose edge face can be kept on the big face.
bool IsEdgeOnFaceJoint(unsigned idir0, unsigned idir1) { return IsBigFace(idir0) != IsBigFace(idir1); }

// Unit vector of axis idim; an axis beyond 2 is a broken invariant.
Com::CVector3D UnitAxis(unsigned idim) {
  Com::CVector3D e;
  e[static_cast<int>(idim)] = 1;
  return e;
}

// Joint positions are left out because they have no variables in the projection, whose plank
// blocks hold position, rotation and lengths. Loops over a parameter list use this test to skip
// joint entries before they form a block offset from the type.
bool IsPlankParameter(PARAM_TYPE type) {
  return type == PARAM_PLANK_POS || type == PARAM_PLANK_ROT || type == PARAM_PLANK_LEN;
}

// Offset of a plank parameter in its 9-variable block of the projection.
unsigned PlankVariableOffset(PARAM_TYPE type) {
  // The block holds position at 0 to 2, rotation at 3 to 5 and lengths at 6 to 8, so a rotation
  // about axis 1 is variable 3 + 1 = 4. The order must match the offsets 0, 3 and 6 written into
  // the gradient parts below. Callers filter with IsPlankParameter first.
  if (type == PARAM_PLANK_POS) return 0;
  if (type == PARAM_PLANK_ROT) return 3;
  assert(type == PARAM_PLANK_LEN);
  return 6;
}

constexpr unsigned kPlankVariables = 9;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Joint-connectivity projection.

void SetPattern_JointConnectivity(MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& /*vec*/, unsigned nRB,
                                  const std::vector<CJoint_Fix>& aFix) {
  // Blocks 0 to nRB − 1 are the planks and block nRB + j is the multiplier of joint j. The pattern
  // is built in two passes, first counting per row and then filling. With two planks and one joint
  // the counts 2, 2, 2 sum up to row starts 0, 2, 4 and total 6, and the rows list {1, 2}, {0, 2}
  // and {0, 1}.
  const unsigned nConst = static_cast<unsigned>(aFix.size());
  Com::CIndexedArray crs;
  crs.InitializeSize(nRB + nConst);
  for (unsigned j = 0; j < nConst; ++j) {
    assert(aFix[j].irb0 < nRB && aFix[j].irb1 < nRB);
    // A joint gives each of its planks two off-diagonal entries, the other plank and the
    // multiplier, and gives the multiplier row its two planks. Counts go one place to the right so
    // that the running sum below turns them into row starts.
    crs.index[aFix[j].irb0 + 1] += 2;
    crs.index[aFix[j].irb1 + 1] += 2;
    crs.index[nRB + j + 1] += 2;
  }
  for (unsigned i = 0; i < nRB + nConst; ++i) crs.index[i + 1] += crs.index[i];
  const unsigned ncrs = crs.index[nRB + nConst];
  crs.entries.resize(ncrs);
  // These are moving write positions, copied from the row starts without the final total.
  // Advancing them instead of crs.index keeps the row starts intact for AddPattern.
  std::vector<unsigned> fill(crs.index.begin(), crs.index.end() - 1);
  for (unsigned j = 0; j < nConst; ++j) {
    // The plank-to-plank entries are needed by AddLinSys_JointInside, which couples the two planks
    // directly; the connectivity constraint itself couples them only through block c. Two joints
    // between the same planks list that neighbour twice.
    const unsigned i0 = aFix[j].irb0, i1 = aFix[j].irb1, c = nRB + j;
    crs.entries[fill[i0]++] = i1;
    crs.entries[fill[i0]++] = c;
    crs.entries[fill[i1]++] = i0;
    crs.entries[fill[i1]++] = c;
    crs.entries[fill[c]++] = i0;
    crs.entries[fill[c]++] = i1;
  }
  assert(crs.index[nRB+nConst] == ncrs);
  // The call stands outside the assert so that the pattern is still added when asserts are
  // compiled out.
  const bool is_set = mat.AddPattern(crs);
  assert(is_set);
  (void)is_set;
}

namespace {

// One 3-vector of a constraint gradient: variables offset .. offset+2 of plank block irb.
struct CGradientPart {
  unsigned irb, offset;
  Com::CVector3D grad;
};

// Value g = n·d of the connectivity constraint of a joint with one big face (n half the big
// face's unit normal, d = fc0 − fc1) and its gradient by the two planks' variables.
double ConnectivityConstraint(CGradientPart parts[6], const CJoint_Fix& joint, const std::vector<CCorpel_Ini>& aRI,
                              unsigned idir0, unsigned idir1) {
  // With n half the unit normal, g is half the signed distance of the two face centres along that
  // normal: centres 0.02 apart along it give g of size 0.01, and g is zero when the edge face
  // centre lies in the plane of the big face. Sliding within that plane leaves g unchanged.
  assert(idir0 < 6 && idir1 < 6);
  if (!IsEdgeOnFaceJoint(idir0, idir1)) assert(0);
  const unsigned i0 = joint.irb0, i1 = joint.irb1;
  assert(i0 < aRI.size() && i1 < aRI.size());
  const CCorpel_Ini& ini0 = aRI[i0];
  const CCorpel_Ini& ini1 = aRI[i1];
  const Com::CMatrix3 R0 = ini0.GetInitialRotMatrix(), R1 = ini1.GetInitialRotMatrix();
  const bool is_owner0 = IsBigFace(idir0);
  // The normal is taken from whichever plank owns the big face and is turned into the world by
  // that plank's rotation, so the constraint does not depend on the order in which the joint names
  // its planks, apart from the sign.
  const Com::CVector3D n = is_owner0 ? R0 * (0.5 * aFaceNormal[idir0]) : R1 * (0.5 * aFaceNormal[idir1]);
  // c0 and c1 are world offsets from the plank centres to the face centres, kept apart from pos
  // because they are also the lever arms in the rotation gradients.
  const Com::CVector3D c0 = R0 * GetFaceCentreLocal(ini0, idir0);
  const Com::CVector3D c1 = R1 * GetFaceCentreLocal(ini1, idir1);
  const Com::CVector3D d = (ini0.pos + c0) - (ini1.pos + c1);
  // Columns of M0 and M1 are the world displacement of the face centre per unit of each box
  // length. For a face whose local normal lies along x only the first column is nonzero, so only
  // len[0] moves that face centre, by half its change.
  const Com::CMatrix3 M0 = R0 * Diag(0.5 * aFaceNormal[idir0]);
  const Com::CMatrix3 M1 = R1 * Diag(0.5 * aFaceNormal[idir1]);
  // The big face's normal turns with its plank.
  const Com::CVector3D turn = Com::Cross(n, d);
  // A small left turn w moves c0 by w × c0, and n·(w × c0) = w·(c0 × n), which gives the rotation
  // part of plank 0; plank 1 enters d with a minus sign, hence n × c1. The owner of the big face
  // also turns n, adding d·(w × n) = w·(n × d). The lengths act through the face centres alone.
  parts[0] = CGradientPart{i0, 0, n};
  parts[1] = CGradientPart{i1, 0, -1.0 * n};
  parts[2] = CGradientPart{i0, 3, Com::Cross(c0, n) + (is_owner0 ? turn : Com::CVector3D())};
  parts[3] = CGradientPart{i1, 3, Com::Cross(n, c1) + (is_owner0 ? Com::CVector3D() : turn)};
  parts[4] = CGradientPart{i0, 6, M0.MatVecTrans(n)};
  parts[5] = CGradientPart{i1, 6, -1.0 * M1.MatVecTrans(n)};
  return Com::Dot(n, d);
}

// Whether a free variable can change the joint's constraint: its gradient over the free variables
// is not negligible against the whole gradient (rounding leaves ~1e-17 where it is zero).
bool IsConstraintMovable(const CJoint_Fix& joint, const std::vector<CCorpel_Ini>& aRI, unsigned idir0, unsigned idir1,
                         const MatVec::CBCFlag& bc) {
  // Compares squared gradients, so 1e-20 means a ratio of 1e-10 between the free part and the
  // whole. A constraint without a free variable must not get a free multiplier: its row in the
  // system would be empty after the fixed variables are removed, and the matrix would be singular.
  CGradientPart parts[6];
  ConnectivityConstraint(parts, joint, aRI, idir0, idir1);
  double all = 0, free = 0;
  for (const CGradientPart& part : parts) {
    for (unsigned k = 0; k < 3; ++k) {
      const double g2 = part.grad[static_cast<int>(k)] * part.grad[static_cast<int>(k)];
      all += g2;
      // Flag 0 marks a free variable and 1 a fixed one, as the projection sets them.
      if (bc.GetBCFlag(part.irb, part.offset + k) == 0) free += g2;
    }
  }
  return free > 1.0e-20 * all;
}

}  // namespace

// Adds the linearised constraint grad·x = −g as a Lagrange multiplier row and its transposed
// column. The right side makes the step close the gap the design already has instead of merely
// holding it: with g = 0.01 the planks move so that g changes by −0.01. Nothing is added to the
// multiplier's own diagonal.
void AddLinSys_JointConnectivity(MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& vec, unsigned ifix,
                                 const CJoint_Fix& joint, const std::vector<CCorpel_Ini>& aRI, unsigned idir0,
                                 unsigned idir1) {
  CGradientPart parts[6];
  const double g = ConnectivityConstraint(parts, joint, aRI, idir0, idir1);
  const unsigned c = static_cast<unsigned>(aRI.size()) + ifix;
  for (const CGradientPart& part : parts) {
    // The first call writes three rows by one column into the plank's rows, the second its
    // transpose into the constraint row. Both are needed to keep the system symmetric.
    Add_Vector(mat, part.irb, part.offset, c, 0, part.grad, 1.0, true);
    Add_Vector(mat, c, 0, part.irb, part.offset, part.grad, 1.0, false);
  }
  vec.AddValue(c, 0, -g);
}

// Holds the edge face centre of the edge plank within the length of the plank it meets, as a
// penalty and not as an exact constraint. It acts along the local x of the plank with the big face
// and adds nothing while the centre is inside the limit.
void AddLinSys_JointInside(MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& vec, unsigned /*ifix*/,
                           const CJoint_Fix& joint, const std::vector<CCorpel_Ini>& aRI, unsigned idir0,
                           unsigned idir1, double weight) {
  assert(idir0 < 6 && idir1 < 6);
  // Joints with two big faces or none are passed over quietly, so the projection can call this for
  // its whole joint list.
  if (!IsEdgeOnFaceJoint(idir0, idir1)) return;
  const bool is_big0 = IsBigFace(idir0);
  // A is the plank meeting the joint with its edge and B the one with the big face, whichever
  // comes first in the joint. The limit below is not symmetric in them, so the roles must not be
  // swapped.
  const unsigned irbA = is_big0 ? joint.irb1 : joint.irb0;
  const unsigned irbB = is_big0 ? joint.irb0 : joint.irb1;
  const unsigned faceA = is_big0 ? idir1 : idir0;
  const unsigned faceB = is_big0 ? idir0 : idir1;
  const CCorpel_Ini& iniA = aRI[irbA];
  const CCorpel_Ini& iniB = aRI[irbB];
  // The centre may go as far as half of B's length less A's full thickness. With B 1.0 long and A
  // 0.02 thick the limit is 0.48; when A's thickness runs along B's x, A's outer side is then at
  // 0.49, still 0.01 short of B's end.
  const double limit = 0.5 * iniB.len[0] - iniA.len[2];
  // The vectors (0, 0, −1) and (0.5, 0, 0) are the derivatives of the limit by the lengths of A
  // and of B. They must change together with the formula for the limit, or the length steps would
  // follow a different limit from the one tested.
  AddLynSysJointInsideForce(mat, vec, irbA, irbB, iniA.pos, iniB.pos, iniA.GetInitialRotMatrix(),
                            iniB.GetInitialRotMatrix(), 0.5 * aFaceNormal[faceA], 0.5 * aFaceNormal[faceB],
                            Lengths(iniA), Lengths(iniB), Com::CVector3D(1, 0, 0), limit, Com::CVector3D(0, 0, -1),
                            Com::CVector3D(0.5, 0, 0), weight);
}

// Adds the gradient and an approximate second derivative of ½·weight·e², where e is how far |U|
// exceeds the limit and U is the offset of A's face centre from B's along dirB. The limit moves
// with the box lengths, so lengthening B or thinning A can also reduce the excess.
void AddLynSysJointInsideForce(MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& vec, unsigned irbA, unsigned irbB,
                               const Com::CVector3D& posA, const Com::CVector3D& posB, const Com::CMatrix3& RA,
                               const Com::CMatrix3& RB, const Com::CVector3D& hnA, const Com::CVector3D& hnB,
                               const Com::CVector3D& lenA, const Com::CVector3D& lenB, const Com::CVector3D& dirB,
                               double limit, const Com::CVector3D& dlimit_dlenA, const Com::CVector3D& dlimit_dlenB,
                               double weight) {
  const Com::CVector3D a = RB * dirB;
  const Com::CVector3D cA = RA * Hadamard(hnA, lenA);
  const Com::CVector3D cB = RB * Hadamard(hnB, lenB);
  const Com::CVector3D d = (posA + cA) - (posB + cB);
  const double U = Com::Dot(a, d);
  const double e = std::fabs(U) - limit;
  // Inside the limit the term is absent, matrix included. Exactly on the limit it adds stiffness
  // but no force, because e is zero.
  if (e < 0) return;
  const double V = U < 0 ? -1 : 1;
  const Com::CMatrix3 MA = RA * Diag(hnA);
  const Com::CMatrix3 MB = RB * Diag(hnB);
  // These are gradients of U − V·limit, which is the gradient of e times V. A's rotation turns
  // only its own offset cA; B's rotation turns both the axis a and the offset cB, which together
  // give a × (d + cB).
  const CGradientPart parts[6] = {{irbA, 0, a},
                                  {irbA, 3, Com::Cross(cA, a)},
                                  {irbA, 6, MA.MatVecTrans(a) - V * dlimit_dlenA},
                                  {irbB, 0, -1.0 * a},
                                  {irbB, 3, Com::Cross(a, d + cB)},
                                  {irbB, 6, -1.0 * MB.MatVecTrans(a) - V * dlimit_dlenB}};
  // The factor V turns the gradient back into that of e. With limit 0.48 and U = −0.5, e is 0.02
  // and V is −1, so A's position gets +0.02·weight·a, a push back towards the middle. In the
  // matrix V squared is 1 and drops out. The term with the second derivative of e is left out,
  // which keeps the matrix from turning indefinite for a positive weight.
  for (const auto& row : parts) {
    AddVector(vec, row.irb, row.offset, row.grad, -weight * V * e);
    for (const auto& col : parts) {
      AddMatrix(mat, row.irb, row.offset, col.irb, col.offset, Com::CMatrix3::OuterProduct(row.grad, col.grad),
                weight, true);
    }
  }
}

// Finds the change nearest the wanted steps that keeps the design together, with one linear solve:
// ½|x − step|² plus the floor contact energy and the joint limits is minimised under the
// linearised joint constraints. step and result run parallel to aDof; joint entries are ignored
// and come out zero. On failure result holds zeros, so the return value has to be checked.
bool Projection_JointConnectivity(const std::vector<CCorpel_Ini>& aRI, const std::vector<CCorpel_Def>& /*aRD*/,
                                  const std::vector<CJoint_Fix>& aFix,
                                  const std::vector<CContactPoints_RigidBody3D>& aFP,
                                  const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                                  const std::vector<COptimizationDof>& aDof, const std::vector<double>& step,
                                  std::vector<double>& result, const Com::CVector3D& floor_pos,
                                  const Com::CVector3D& floor_normal, double k) {
  assert(step.size() == aDof.size());
  assert(aFP.size() == aRI.size());
  assert(aFixDir.size() == aFix.size());
  const unsigned nRB = static_cast<unsigned>(aRI.size());
  const unsigned nFix = static_cast<unsigned>(aFix.size());
  const unsigned nBlk = nRB + nFix;
  std::vector<unsigned> lens(nRB, kPlankVariables);
  // The plank blocks keep their nine variables; the added blocks, one per joint, get size 1 for
  // the multiplier.
  lens.resize(nBlk, 1);
  MatVec::CMatDia_BlkCrs mat(nBlk, lens);
  MatVec::CVector_Blk vec;
  vec.Initialize(nBlk, lens);
  SetPattern_JointConnectivity(mat, vec, nRB, aFix);

  // Only the listed plank parameters and the constraints of edge-on-face joints are free.
  MatVec::CBCFlag bc(nBlk, lens);
  // Starting from everything fixed means that a variable absent from aDof stays at zero change,
  // and that the multiplier of a joint outside the bound set drops out of the system.
  bc.SetAllFlag(1);
  for (const COptimizationDof& dof : aDof) {
    if (!IsPlankParameter(dof.type)) continue;
    assert(dof.iobj < nRB && dof.idim < 3);
    bc.SetBC(dof.iobj, PlankVariableOffset(dof.type) + dof.idim, 0);
  }
  // A constraint that no listed parameter changes stays as it is; its multiplier is fixed.
  std::vector<bool> is_bound(nFix, false);
  for (unsigned j = 0; j < nFix; ++j) {
    const unsigned idir0 = aFixDir[j].first, idir1 = aFixDir[j].second;
    is_bound[j] = IsEdgeOnFaceJoint(idir0, idir1) && IsConstraintMovable(aFix[j], aRI, idir0, idir1, bc);
    if (is_bound[j]) bc.SetBC(nRB + j, 0, 0);
  }

  // The factor's pattern depends on the block pattern of mat alone, so it is prepared before any
  // values are assembled; the numbers enter later through SetValue.
  MatVec::CMatDiaFrac_BlkCrs frac;
  frac.MakePattern_Initialize(mat);
  frac.AddFracPtn(-1);
  frac.MakePatternFinalize();

  mat.SetZero();
  vec.SetVectorZero();
  // The wanted steps are set, not added, so for a parameter listed twice the last step counts.
  // This must come before the contact and joint terms, which add to the same vector and would be
  // overwritten.
  for (unsigned i = 0; i < aDof.size(); ++i) {
    if (!IsPlankParameter(aDof[i].type)) continue;
    vec.SetValue(aDof[i].iobj, PlankVariableOffset(aDof[i].type) + aDof[i].idim, step[i]);
  }
  const Com::CMatrix3 I = Com::CMatrix3::Identity();
  for (unsigned irb = 0; irb < nRB; ++irb) {
    // The unit diagonal together with the steps on the right side is the distance term: without
    // contact or joint terms the solution would be the steps themselves. It also gives a free
    // plank variable a nonzero pivot of its own.
    for (unsigned off = 0; off < kPlankVariables; off += 3) AddMatrix(mat, irb, off, irb, off, I, 1.0, true);
  }
  // Floor contact of the design's flagged corners, the box lengths reached through the corner.
  for (unsigned irb = 0; irb < nRB; ++irb) {
    const CCorpel_Ini& ini = aRI[irb];
    const Com::CMatrix3 R = ini.GetInitialRotMatrix();
    const CContactPoints_RigidBody3D& fp = aFP[irb];
    for (unsigned ic = 0; ic < 4; ++ic) {
      if (!fp.aCP[ic].contact) continue;
      const Com::CVector3D p = fp.GetPosContactPoint(ic, ini.len[0], ini.len[1], ini.len[2]);
      // S maps changes of the box lengths to changes of the corner's local position. By the chain
      // rule the gradient by the corner becomes Sᵀ·gp, a mixed block gets S on its length side,
      // and the pure length block becomes Sᵀ·pp·S. The gradients enter with −1 since the system
      // solves for a step that lowers the energy.
      const Com::CMatrix3 S = fp.GetSensMat_ContPointParam(ic);
      Com::CVector3D gx, gr, gp;
      GetDerIni_IniContactEnergy(gx, gr, gp, ini.pos, R, p, floor_pos, floor_normal, k);
      AddVector(vec, irb, 0, gx, -1.0);
      AddVector(vec, irb, 3, gr, -1.0);
      AddVector(vec, irb, 6, S.MatVecTrans(gp), -1.0);
      Com::CMatrix3 xx, xr, xp, rx, rr, rp, px, pr, pp;
      GetDerIniIni_IniContactEnergy(xx, xr, xp, rx, rr, rp, px, pr, pp, ini.pos, R, p, floor_pos, floor_normal, k);
      const Com::CMatrix3 St = S.Trans();
      AddMatrix(mat, irb, 0, irb, 0, xx, 1.0, true);
      AddMatrix(mat, irb, 0, irb, 3, xr, 1.0, true);
      AddMatrix(mat, irb, 0, irb, 6, xp * S, 1.0, true);
      AddMatrix(mat, irb, 3, irb, 0, rx, 1.0, true);
      AddMatrix(mat, irb, 3, irb, 3, rr, 1.0, true);
      AddMatrix(mat, irb, 3, irb, 6, rp * S, 1.0, true);
      AddMatrix(mat, irb, 6, irb, 0, St * px, 1.0, true);
      AddMatrix(mat, irb, 6, irb, 3, St * pr, 1.0, true);
      AddMatrix(mat, irb, 6, irb, 6, St * pp * S, 1.0, true);
    }
  }
  for (unsigned j = 0; j < nFix; ++j) {
    const unsigned idir0 = aFixDir[j].first, idir1 = aFixDir[j].second;
    // An unbound joint has a fixed multiplier and needs no constraint row, but its planks may
    // still slide, so the limit along the length is applied to it as well. Its weight 1 equals
    // that of the distance term.
    if (is_bound[j]) AddLinSys_JointConnectivity(mat, vec, j, aFix[j], aRI, idir0, idir1);
    AddLinSys_JointInside(mat, vec, j, aFix[j], aRI, idir0, idir1, 1.0);
  }
  // Fixed variables are removed after the whole assembly, from the matrix and from the right side
  // alike, so that they solve to zero. Terms added afterwards would write into rows already
  // cleared.
  mat.SetBoundaryCondition(bc);
  bc.SetZeroToBCDof(vec);

  result.assign(aDof.size(), 0.0);
  // Solve replaces vec by the solution, so the right side is kept here for the residual test. It
  // is copied after the fixed entries were zeroed, so that it belongs to the same system as mat.
  MatVec::CVector_Blk rhs(nBlk, lens);
  rhs = vec;
  if (!frac.SetValue(mat) || !frac.Solve(vec)) return false;
  // Without pivoting a singular system can still factorise with a tiny pivot: accept only a
  // solution that solves the system.
  MatVec::CVector_Blk res(nBlk, lens);
  res = rhs;
  mat.MatVec(1.0, vec, -1.0, res);
  // Both norms are squared, so 1e-16 allows a relative residual of 1e-8. A zero right side passes
  // with a zero residual, and the negated comparison also refuses a right side that is not a
  // number.
  const double res2 = res.GetSquaredVectorNorm();
  if (!std::isfinite(res2) || !(res2 <= 1.0e-16 * rhs.GetSquaredVectorNorm())) return false;
  // Two entries naming the same variable read the same solution value, so adding up the results of
  // a list with duplicates would count that variable twice.
  for (unsigned i = 0; i < aDof.size(); ++i) {
    if (!IsPlankParameter(aDof[i].type)) continue;
    result[i] = vec.GetValue(aDof[i].iobj, PlankVariableOffset(aDof[i].type) + aDof[i].idim);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Projected design steps and slave joints.

namespace {

// Per plank, the (joint, face) pairs through which joints use it, in joint order.
std::vector<std::vector<std::pair<unsigned, unsigned>>> JointAttachments(
    unsigned nRB, const std::vector<CJoint_Fix>& aFix, const std::vector<std::pair<unsigned, unsigned>>& aFixDir) {
  assert(aFixDir.size() == aFix.size());
  std::vector<std::vector<std::pair<unsigned, unsigned>>> att(nRB);
  for (unsigned j = 0; j < aFix.size(); ++j) {
    assert(aFix[j].irb0 < nRB && aFix[j].irb1 < nRB);
    // Each plank is stored with its own face of the joint, so callers can tell from the pair alone
    // whether the plank meets the joint with an edge or with a big face.
    att[aFix[j].irb0].push_back(std::make_pair(j, aFixDir[j].first));
    att[aFix[j].irb1].push_back(std::make_pair(j, aFixDir[j].second));
  }
  return att;
}

// Rate of the centre of edge face f of the plank (world) per unit of its parameter (type, axis
// idim): a move, a left turn about the world axis, a change of one box length.
Com::CVector3D EdgeFaceCentreRate(const CCorpel_Ini& ini, unsigned f, PARAM_TYPE type, unsigned idim) {
  const Com::CVector3D e = UnitAxis(idim);
  const Com::CMatrix3 R = ini.GetInitialRotMatrix();
  if (type == PARAM_PLANK_POS) return e;
  // A left turn about a world axis through the plank's centre moves the face centre by e × offset;
  // the offset must therefore be rotated into the world first.
  if (type == PARAM_PLANK_ROT) return Com::Cross(e, R * GetFaceCentreLocal(ini, f));
  assert(type == PARAM_PLANK_LEN);
  // A length change moves the face centre by half of it, since the plank grows about its centre:
  // 0.1 more length moves the +x end by 0.05 along the plank's own x, while a change of width
  // leaves that end's centre where it is.
  return R * Hadamard(0.5 * aFaceNormal[f], e);
}


}  // namespace

// Turns parameter rates into joint point rates by letting a joint follow the centre of the edge
// face that meets it. A plank attached by a big face adds nothing, so a joint between two big
// faces keeps rate zero, while one between two edge faces sums both planks. aJointRate is
// replaced, and contributions of several parameters add up.
void JointSensitivity(const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                      const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                      const std::vector<COptimizationDof>& aDof, const std::vector<double>& aVal,
                      std::vector<Com::CVector3D>& aJointRate) {
  assert(aVal.size() == aDof.size());
  const auto att = JointAttachments(static_cast<unsigned>(aRI.size()), aFix, aFixDir);
  aJointRate.assign(aFix.size(), Com::CVector3D());
  for (unsigned i = 0; i < aDof.size(); ++i) {
    const COptimizationDof& dof = aDof[i];
    if (!IsPlankParameter(dof.type)) continue;
    assert(dof.iobj < aRI.size());
    for (const auto& jf : att[dof.iobj]) {
      if (IsBigFace(jf.second)) continue;
      aJointRate[jf.first] += aVal[i] * EdgeFaceCentreRate(aRI[dof.iobj], jf.second, dof.type, dof.idim);
    }
  }
}

void JointDegeneration(const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                       const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                       const std::vector<COptimizationDof>& aDof, const std::vector<Com::CVector3D>& aJointVec,
                       std::vector<double>& aVal) {
  assert(aVal.size() == aDof.size());
  assert(aJointVec.size() == aFix.size());
  const auto att = JointAttachments(static_cast<unsigned>(aRI.size()), aFix, aFixDir);
  for (unsigned i = 0; i < aDof.size(); ++i) {
    const COptimizationDof& dof = aDof[i];
    if (!IsPlankParameter(dof.type)) continue;
    assert(dof.iobj < aRI.size());
    for (const auto& jf : att[dof.iobj]) {
      if (IsBigFace(jf.second)) continue;
      aVal[i] += Com::Dot(EdgeFaceCentreRate(aRI[dof.iobj], jf.second, dof.type, dof.idim), aJointVec[jf.first]);
    }
  }
}

// Gives the rates of the whole design when plank irb is pushed along dir: the push is used as a
// wanted step and projected, so the other listed planks answer as the joints and the floor
// require. On failure desSens has been sized for the model but receives no rates.
bool GetDesignSensitivity(CDesignSensitivity& desSens, const std::vector<CCorpel_Ini>& aRI,
                          const std::vector<CCorpel_Def>& aRD, const std::vector<CJoint_Fix>& aFix,
                          const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                          const std::vector<COptimizationDof>& aDof, const Com::CVector3D& floor_pos,
                          const Com::CVector3D& floor_normal, const std::vector<CContactPoints_RigidBody3D>& aFP,
                          unsigned irb, const Com::CVector3D& dir) {
  const unsigned nRB = static_cast<unsigned>(aRI.size());
  assert(irb < nRB);
  desSens.Initialize(nRB, static_cast<unsigned>(aFix.size()));
  std::vector<double> full(kPlankVariables * nRB, 0.0);
  // The push reaches the projection only through listed position parameters of plank irb; for an
  // axis missing from aDof that component has no effect.
  for (int k = 0; k < 3; ++k) full[kPlankVariables * irb + k] = dir[k];
  // Index into the flat array of nine variables per plank. The rotation of plank 2 about axis 1 is
  // at 9·2 + 3 + 1 = 22. The parameter must already have passed IsPlankParameter.
  const auto at = [](const COptimizationDof& dof) {
    return kPlankVariables * dof.iobj + PlankVariableOffset(dof.type) + dof.idim;
  };
  std::vector<double> step(aDof.size(), 0.0);
  for (unsigned i = 0; i < aDof.size(); ++i) {
    if (!IsPlankParameter(aDof[i].type)) continue;
    assert(aDof[i].iobj < nRB && aDof[i].idim < 3);
    step[i] = full[at(aDof[i])];
  }
  std::vector<double> result;
  if (!Projection_JointConnectivity(aRI, aRD, aFix, aFP, aFixDir, aDof, step, result, floor_pos, floor_normal,
                                    1000)) {
    return false;
  }
  std::fill(full.begin(), full.end(), 0.0);
  for (unsigned i = 0; i < aDof.size(); ++i) {
    if (IsPlankParameter(aDof[i].type)) full[at(aDof[i])] = result[i];
  }
  // A variable listed twice moves once: only its last entry carries the joints along.
  std::vector<double> once = result;
  std::vector<bool> is_seen(full.size(), false);
  for (unsigned i = static_cast<unsigned>(aDof.size()); i-- > 0;) {
    if (!IsPlankParameter(aDof[i].type)) continue;
    if (is_seen[at(aDof[i])]) once[i] = 0;
    is_seen[at(aDof[i])] = true;
  }
  JointSensitivity(aRI, aFix, aFixDir, aDof, once, desSens.aJoint);
  for (unsigned i = 0; i < nRB; ++i) {
    const double* v = &full[kPlankVariables * i];
    desSens.aPlank[i].dpos = Com::CVector3D(v[0], v[1], v[2]);
    desSens.aPlank[i].drot = Com::CVector3D(v[3], v[4], v[5]);
    desSens.aPlank[i].dlen = Com::CVector3D(v[6], v[7], v[8]);
  }
  return true;
}

// Collects the listed axes of each joint as bits 1, 2 and 4 and requires their sum, 7. A joint
// listed for x and z alone has 1 + 4 = 5 and fails. Repeated entries do no harm, and a model
// without joints passes.
bool IsEveryJointFree(const std::vector<COptimizationDof>& aDof, unsigned nFix) {
  std::vector<unsigned> axes(nFix, 0);
  for (const COptimizationDof& dof : aDof) {
    if (dof.type == PARAM_JOINT_POS && dof.iobj < nFix && dof.idim < 3) axes[dof.iobj] |= 1u << dof.idim;
  }
  for (unsigned mask : axes) {
    if (mask != 7) return false;
  }
  return true;
}

// Applies plank steps and makes the joints follow, in place of steps of their own. That is why
// joints must be listed as free although their entries in step are not read. aRec supplies the
// state rates and must come from the design as it is before this call, entry by entry in the order
// of aDof.
bool EditInitialConfig_JointedRigidBodyContactSystem_SlaveJoint(
    std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD, std::vector<CJoint_Fix>& aFix,
    std::vector<CJoint_Fix_Force>& aJFixForce, std::vector<CContactPoints_RigidBody3D>& aFP,
    const std::vector<std::pair<unsigned, unsigned>>& aFixDir, const std::vector<COptimizationDof>& aDof,
    const std::vector<CEvalGradSensPRLM>& aRec, const std::vector<double>& step, const Com::CVector3D& floor_normal) {
  assert(aRec.size() == aDof.size());
  assert(step.size() == aDof.size());
  assert(aFixDir.size() == aFix.size());
  // Checked before anything moves, so that a refused edit leaves the design whole.
  if (!IsEveryJointFree(aDof, static_cast<unsigned>(aFix.size()))) {
    std::cout << "joint should be free" << std::endl;
    return false;
  }
  for (unsigned i = 0; i < aDof.size(); ++i) {
    const COptimizationDof& dof = aDof[i];
    if (!IsPlankParameter(dof.type)) continue;
    // The rates were taken before the loop started, so each step is a first-order change from the
    // same starting state and is not corrected for the parameters moved before it.
    const CSimulationSensitivity& S = aRec[i].sens;
    assert(dof.iobj < S.aPlankPR.size());
    MoveInitialConfig_JointedRigidBodyContactSystem(dof.type, dof.iobj, dof.idim, step[i], aRI, aFix);
    MoveCurrentDeform(S, step[i], aRD, aJFixForce);
    RelocateAnchors_JointedRigidBodyContactSystem(aFP, dof.type, dof.iobj, dof.idim, ANCHOR_INITIAL,
                                                  S.aPlankPR[dof.iobj], step[i], aRI, aRD, floor_normal);
  }
  // The joint points are set after the last plank has moved; inside the loop above they would be
  // placed on half-moved planks. Joints without exactly one big face are not repositioned here.
  for (unsigned j = 0; j < aFix.size(); ++j) {
    const unsigned idir0 = aFixDir[j].first, idir1 = aFixDir[j].second;
    if (!IsEdgeOnFaceJoint(idir0, idir1)) continue;
    aFix[j].pos_joint = IsBigFace(idir1) ? GetPlankFace(aRI[aFix[j].irb0], idir0).Fc
                                          : GetPlankFace(aRI[aFix[j].irb1], idir1).Fc;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Evaluation function and design-parameter optimisers.

namespace {

// Height of the design position X of a flagged corner above the floor, (X − floor)·n.
double CornerHeight(const CCorpel_Ini& ini, const CContactPoints_RigidBody3D& fp, unsigned ic,
                    const Com::CVector3D& floor_pos, const Com::CVector3D& floor_normal) {
  // The corner is built from the current box lengths, so its height follows length changes too.
  // The value is negative below the floor and is a true distance when the normal has unit length.
  const Com::CVector3D X = ini.GetInitialPosition(fp.GetPosContactPoint(ic, ini.len[0], ini.len[1], ini.len[2]));
  return Com::Dot(X - floor_pos, floor_normal);
}

Com::CVector3D JointMoment(const CJoint_Fix_Force& jff) {
  return Com::CVector3D(jff.lambda[3], jff.lambda[4], jff.lambda[5]);
}

// Says why an optimiser stopped; always false.
bool Stop(const char* who, const std::string& why) {
  // Returning false lets an optimiser report and leave in a single return statement.
  std::cout << who << ": " << why << std::endl;
  return false;
}

bool SolveModel(CJointedRigidBody& jrb) {
  // The solve works on the model's own deformed state and joint forces, so these change even when
  // a later step of the calling optimiser fails.
  return SolveStaticEquilibrium(jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aExtForce, jrb.gravity,
                                jrb.contact_prop, jrb.aFP)
      .is_converged;
}

// Moves one parameter by v: the design, the changed plank's anchors (as anchor says) and the
// current state to first order along sens.
void MoveParameter(CJointedRigidBody& jrb, PARAM_TYPE type, unsigned iobj, unsigned idim, double v,
                   const CSimulationSensitivity& sens, ANCHOR_RELOCATION_TYPE anchor) {
  MoveInitialConfig_JointedRigidBodyContactSystem(type, iobj, idim, v, jrb.aRI, jrb.aFix);
  // A joint parameter relocates no anchor, and its object index is not a plank's.
  const std::pair<Com::CVector3D, Com::CVector3D> none;
  assert(!IsPlankParameter(type) || iobj < sens.aPlankPR.size());
  RelocateAnchors_JointedRigidBodyContactSystem(jrb.aFP, type, iobj, idim, anchor,
                                                IsPlankParameter(type) ? sens.aPlankPR[iobj] : none, v, jrb.aRI,
                                                jrb.aRD, jrb.contact_prop.floor_normal);
  MoveCurrentDeform(sens, v, jrb.aRD, jrb.aJFixForce);
}

// Backward-Euler steps of 0.01 with the anchors held until the update is below 1e-10, at most
// 1000; false when a step fails.
bool Relax(CJointedRigidBody& jrb) {
  for (unsigned itr = 0; itr < 1000; ++itr) {
    // res1 decides when to stop; res0 is not looked at. Reaching 1000 steps without falling below
    // the limit still counts as success, and the state arrived at is kept.
    double res0 = 0, res1 = 0;
    if (!StepTime_BackwardEular_UntactAnchor_JointedRigidBodyContactSystem(0.01, jrb.aRI, jrb.aRD, jrb.aFix,
                                                                          jrb.aJFixForce, jrb.aExtForce, jrb.gravity,
                                                                          jrb.contact_prop, jrb.aFP, res0, res1)) {
      return false;
    }
    if (res1 < 1.0e-10) break;
  }
  return true;
}

// One iteration's move: every listed parameter by −α·grad of its record along the record's rates
// (anchors onto the moved corners), then the state relaxed and the design refitted; false when a
// relaxation step fails.
bool MoveRelaxRefit(CJointedRigidBody& jrb, const std::vector<COptimizationDof>& aDof,
                    const std::vector<CEvalGradSensPRLM>& aRec, double alpha) {
  assert(aRec.size() == aDof.size());
  // With alpha 0.1 and a derivative of 2 a parameter moves by −0.2. The records are not renewed
  // inside the loop, so the parameters move together from one state. Relaxing comes before the
  // refit because the first-order state is not yet in balance on the changed design.
  for (unsigned i = 0; i < aDof.size(); ++i) {
    MoveParameter(jrb, aDof[i].type, aDof[i].iobj, aDof[i].idim, -alpha * aRec[i].grad, aRec[i].sens, ANCHOR_INITIAL);
  }
  if (!Relax(jrb)) return false;
  FindInitialConfiguration_SameFrictionAnchor(jrb);
  return true;
}

// Derivatives and rates of every parameter at the given state and loads, anchors reset on the
// changed design; false at the first parameter without rates.
bool Derivatives(std::vector<CEvalGradSensPRLM>& aRec, const CJointedRigidBody& jrb,
                 const std::vector<CCorpel_Def>& aRD, const std::vector<CJoint_Fix_Force>& aJFixForce,
                 const std::vector<CExternalForceOnRigidBody>& aExtForce, const std::vector<COptimizationDof>& aDof,
                 double w_c, double w_f) {
  // Works on const references, so neither the design nor the state moves between two parameters.
  // After a failure aRec has full length but is filled only up to the failing entry, and callers
  // must not step along it.
  aRec.assign(aDof.size(), CEvalGradSensPRLM());
  for (unsigned i = 0; i < aDof.size(); ++i) {
    double value = 0;
    if (!GetGradEvaluationFunctionAndSens(value, aRec[i].grad, aRec[i].sens, w_c, w_f, aDof[i].type, aDof[i].iobj,
                                          aDof[i].idim, ANCHOR_INITIAL, jrb.aRI, aRD, jrb.aFix, aJFixForce,
                                          jrb.aFixDir, aExtForce, jrb.gravity, jrb.contact_prop, jrb.aFP)) {
      return false;
    }
  }
  return true;
}

// Derivatives of one test load case: the test load alone on plank 0's centre, the case solved on
// a copy of the model's state so that its own state stays.
bool CaseDerivatives(std::vector<CEvalGradSensPRLM>& aRec, const CJointedRigidBody& jrb, const Com::CVector3D& force,
                     const std::vector<COptimizationDof>& aDof, double w_c, double w_f) {
  // The model's own external loads take no part in a case; gravity and the floor stay as the model
  // has them. The derivatives are taken at the solved state and load of the case, not at those of
  // the model.
  std::vector<CExternalForceOnRigidBody> aLoad(1);
  aLoad[0].irb = 0;
  aLoad[0].force = force;
  std::vector<CCorpel_Def> aRD = jrb.aRD;
  std::vector<CJoint_Fix_Force> aJFixForce = jrb.aJFixForce;
  if (!SolveStaticEquilibrium(jrb.aRI, aRD, jrb.aFix, aJFixForce, aLoad, jrb.gravity, jrb.contact_prop, jrb.aFP)
           .is_converged) {
    return false;
  }
  return Derivatives(aRec, jrb, aRD, aJFixForce, aLoad, aDof, w_c, w_f);
}

// Mean of the two cases' records: derivatives and rates.
std::vector<CEvalGradSensPRLM> MeanOfCases(const std::vector<CEvalGradSensPRLM>& aRecA,
                                           const std::vector<CEvalGradSensPRLM>& aRecB) {
  assert(aRecA.size() == aRecB.size());
  std::vector<CEvalGradSensPRLM> aMean = aRecA;
  for (unsigned i = 0; i < aMean.size(); ++i) {
    aMean[i].grad = 0.5 * (aRecA[i].grad + aRecB[i].grad);
    // The record starts as a copy of A, so taking away half of A and adding half of B leaves the
    // mean: with 4 and 2 that is 4 − 2 + 1 = 3.
    aMean[i].sens.AddScaled(aRecA[i].sens, -0.5);
    aMean[i].sens.AddScaled(aRecB[i].sens, 0.5);
  }
  return aMean;
}

// The steps −α·g of the plank entries, the joint-point steps carried onto them, projected onto
// the change that keeps the design together; false when the projection fails.
bool ProjectedStep(std::vector<double>& aStepPrj, const CJointedRigidBody& jrb,
                   const std::vector<COptimizationDof>& aDof, const std::vector<CEvalGradSensPRLM>& aRec,
                   double alpha) {
  assert(aRec.size() == aDof.size());
  std::vector<double> aStep(aDof.size(), 0.0);
  std::vector<Com::CVector3D> aJointStep(jrb.aFix.size());
  for (unsigned i = 0; i < aDof.size(); ++i) {
    // A joint entry keeps a zero plank step and goes into the joint's vector instead, because a
    // slave joint cannot take a step by itself.
    const double s = -aRec[i].grad * alpha;
    if (aDof[i].type != PARAM_JOINT_POS) {
      aStep[i] = s;
    } else {
      assert(aDof[i].iobj < aJointStep.size());
      aJointStep[aDof[i].iobj][static_cast<int>(aDof[i].idim)] = s;
    }
  }
  // Must run before the projection: it adds to the plank steps what the wanted joint movements ask
  // of them, and the projection ignores joint entries, so these wishes would otherwise be lost.
  JointDegeneration(jrb.aRI, jrb.aFix, jrb.aFixDir, aDof, aJointStep, aStep);
  return Projection_JointConnectivity(jrb.aRI, jrb.aRD, jrb.aFix, jrb.aFP, jrb.aFixDir, aDof, aStep, aStepPrj,
                                      jrb.contact_prop.floor_pos, jrb.contact_prop.floor_normal, 1000);
}

// Test load cases of the two-case optimisers, on plank 0's centre (N).
const Com::CVector3D kCaseLoadSmall[2] = {Com::CVector3D(-3, -6, 0), Com::CVector3D(3, -6, 0)};
// As in the smaller pair, the two cases differ only in the sign of the sideways part, so the mean
// derivative weighs a push to either side alike.
const Com::CVector3D kCaseLoadLarge[2] = {Com::CVector3D(-100, -300, 0), Com::CVector3D(100, -300, 0)};

}  // namespace

// Sums w_f times half the squared corner heights, w_c times the connectivity energy, and the joint
// moment energy |M|²/(2·cr) with weight 1. The moments are read from the given joint forces, so
// these must belong to the present state for the value to mean anything. The force list may be
// longer than the joint list; the surplus is not read.
double GetEvaluationFunction(double w_c, double w_f, const std::vector<CRigidBody3D>& aRB,
                             const std::vector<CJoint_Fix>& aFix, const std::vector<CJoint_Fix_Force>& aJFixForce,
                             const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                             const Com::CVector3D& floor_pos, const Com::CVector3D& floor_normal,
                             const std::vector<CContactPoints_RigidBody3D>& aFP) {
  assert(aFP.size() == aRB.size());
  assert(aJFixForce.size() >= aFix.size());
  double eF = 0;
  for (unsigned irb = 0; irb < aRB.size(); ++irb) {
    for (unsigned ic = 0; ic < 4; ++ic) {
      if (!aFP[irb].aCP[ic].contact) continue;
      // The height is squared, so a corner above the floor costs as much as one equally far below:
      // 0.02 either way adds 0.0002.
      const double h = CornerHeight(aRB[irb], aFP[irb], ic, floor_pos, floor_normal);
      eF += 0.5 * h * h;
    }
  }
  const std::vector<CCorpel_Ini> aRI(aRB.begin(), aRB.end());
  const double eC = JointConnectivityEnergy(aRI, aFix, aFixDir);
  double eM = 0;
  for (unsigned j = 0; j < aFix.size(); ++j) eM += 0.5 * JointMoment(aJFixForce[j]).DLength() / aFix[j].cr;
  return eF * w_f + eM + eC * w_c;
}

// Has to stay the term-by-term derivative of GetEvaluationFunction; a term changed there must
// change here too. The floor and connectivity terms depend on the design alone and are
// differentiated directly, while the moment term needs simSens, which must hold the rates of this
// same parameter.
double GetDerivativeEvaluationFunction(PARAM_TYPE type, unsigned iobj, unsigned idim_s,
                                       const CSimulationSensitivity& simSens, double w_c, double w_f,
                                       const std::vector<CCorpel_Ini>& aRI, const std::vector<CCorpel_Def>& /*aRD*/,
                                       const std::vector<CJoint_Fix>& aFix,
                                       const std::vector<CJoint_Fix_Force>& aJFixForce,
                                       const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                                       const Com::CVector3D& floor_pos, const Com::CVector3D& floor_normal,
                                       const std::vector<CContactPoints_RigidBody3D>& aFP) {
  const std::vector<std::pair<Com::CVector3D, Com::CVector3D>>& aSensPR = simSens.aPlankPR;
  const std::vector<std::pair<Com::CVector3D, Com::CVector3D>>& aSensLM = simSens.aJointLM;
  assert(idim_s < 3);
  assert(aSensPR.size() == aRI.size());
  assert(aSensLM.size() == aFix.size());
  assert(aFP.size() == aRI.size());
  assert(aJFixForce.size() >= aFix.size());
  const Com::CVector3D e = UnitAxis(idim_s);
  double dF = 0;
  // Moving a joint point shifts no corner, so the floor term applies to plank parameters alone,
  // and there only to the corners of plank iobj.
  if (IsPlankParameter(type)) {
    assert(iobj < aRI.size());
    const CCorpel_Ini& ini = aRI[iobj];
    for (unsigned ic = 0; ic < 4; ++ic) {
      if (!aFP[iobj].aCP[ic].contact) continue;
      Com::CMatrix3 dPos, dRot, dLen;
      GetSensitivityInitialPointOnRigidBody(ini, ic, aFP[iobj], dPos, dRot, dLen);
      const Com::CMatrix3& M = type == PARAM_PLANK_POS ? dPos : (type == PARAM_PLANK_ROT ? dRot : dLen);
      // Derivative of half the squared height: the height times the normal part of the corner's
      // rate. M is the corner's derivative by position, rotation or lengths, and multiplying by e
      // picks the column of the chosen axis.
      dF += CornerHeight(ini, aFP[iobj], ic, floor_pos, floor_normal) * Com::Dot(floor_normal, M * e);
    }
  }
  std::vector<std::pair<Com::CVector3D, Com::CVector3D>> aDiffPosRot;
  std::vector<Com::CVector3D> aDiffLen, aDiffJoint;
  // The call fills the connectivity derivatives for the planks and joints together, and one
  // component is picked below. The access with at() throws on an index outside the model instead
  // of reading past the end.
  GetSensitivityJCE_InitialConfigBox(aDiffPosRot, aDiffLen, aDiffJoint, aRI, aFix, aFixDir);
  double dC = 0;
  if (type == PARAM_PLANK_POS) dC = aDiffPosRot.at(iobj).first[static_cast<int>(idim_s)];
  else if (type == PARAM_PLANK_ROT) dC = aDiffPosRot.at(iobj).second[static_cast<int>(idim_s)];
  else if (type == PARAM_PLANK_LEN) dC = aDiffLen.at(iobj)[static_cast<int>(idim_s)];
  else if (type == PARAM_JOINT_POS) dC = aDiffJoint.at(iobj)[static_cast<int>(idim_s)];
  double dM = 0;
  // Derivative of |M|²/(2·cr) is M·dM/cr, so a joint carrying no moment adds nothing even when its
  // moment is changing.
  for (unsigned j = 0; j < aFix.size(); ++j) dM += Com::Dot(JointMoment(aJFixForce[j]), aSensLM[j].second) / aFix[j].cr;
  return dM + w_c * dC + w_f * dF;
}

// Obtains the equilibrium rates first and then the derivative that uses them. The first argument
// is not written, so callers get no function value from it. On failure grad is 0, which a caller
// that ignored the return value would take for a stationary point.
bool GetGradEvaluationFunctionAndSens(double& /*value*/, double& grad, CSimulationSensitivity& simSens, double w_c,
                                      double w_f, PARAM_TYPE type, unsigned iobj, unsigned idim,
                                      ANCHOR_RELOCATION_TYPE anchor, const std::vector<CCorpel_Ini>& aRI,
                                      const std::vector<CCorpel_Def>& aRD, const std::vector<CJoint_Fix>& aFix,
                                      const std::vector<CJoint_Fix_Force>& aJFixForce,
                                      const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                                      const std::vector<CExternalForceOnRigidBody>& aExtForce,
                                      const Com::CVector3D& gravity, const CContactProp& floor,
                                      const std::vector<CContactPoints_RigidBody3D>& aFP) {
  if (!GetSensitivityPRLM_InitialConfigBox_JointedRigidBodyContactSystem(simSens, type, iobj, idim, anchor, aRI, aRD,
                                                                         aFix, aJFixForce, aExtForce, gravity, floor,
                                                                         aFP)) {
    grad = 0;
    return false;
  }
  grad = GetDerivativeEvaluationFunction(type, iobj, idim, simSens, w_c, w_f, aRI, aRD, aFix, aJFixForce, aFixDir,
                                         floor.floor_pos, floor.floor_normal, aFP);
  return true;
}

// One gradient step of a single parameter at the present state. The state is carried along to
// first order but not relaxed or refitted, unlike in the iterated optimisers, and the anchors move
// as the caller chooses. When the rates are missing the model is left untouched.
bool OptimizeEvalFunc_Grad(CJointedRigidBody& jrb, PARAM_TYPE type, unsigned iobj, unsigned idim, double w_c,
                           double w_f, double alpha, ANCHOR_RELOCATION_TYPE anchor) {
  double value = 0, grad = 0;
  CSimulationSensitivity sens;
  if (!GetGradEvaluationFunctionAndSens(value, grad, sens, w_c, w_f, type, iobj, idim, anchor, jrb.aRI, jrb.aRD,
                                        jrb.aFix, jrb.aJFixForce, jrb.aFixDir, jrb.aExtForce, jrb.gravity,
                                        jrb.contact_prop, jrb.aFP)) {
    return Stop("OptimizeEvalFunc_Grad", "no equilibrium rates of the parameter");
  }
  MoveParameter(jrb, type, iobj, idim, -grad * alpha, sens, anchor);
  return true;
}

// Ten iterations of plain descent, where joint entries in aDof take steps of their own and nothing
// is projected; the connectivity weight w_c is what discourages joints from leaving their faces. A
// failure part way leaves the model as the earlier iterations and the failing one have changed it.
bool ItrOptimizeEvalFunc_Grad(CJointedRigidBody& jrb, double alpha, const std::vector<COptimizationDof>& aDof,
                              double w_c, double w_f) {
  const char* who = "ItrOptimizeEvalFunc_Grad";
  std::cout << "######################" << std::endl;
  std::cout << who << std::endl;
  FindInitialConfiguration_SameFrictionAnchor(jrb);
  std::vector<CEvalGradSensPRLM> aRec;
  for (unsigned itr = 0; itr < 10; ++itr) {
    // Every derivative is taken before any parameter moves.
    if (!Derivatives(aRec, jrb, jrb.aRD, jrb.aJFixForce, jrb.aExtForce, aDof, w_c, w_f)) {
      return Stop(who, "no equilibrium rates of a parameter");
    }
    if (!MoveRelaxRefit(jrb, aDof, aRec, alpha)) return Stop(who, "a relaxation step failed");
  }
  return true;
}

// Descends along the mean derivative of two test loads instead of the model's own load. The test
// loads serve only to obtain the records; the relaxation after each move runs with the model's own
// external forces.
bool ItrOptimizeEvalFunc_GradMultDir(CJointedRigidBody& jrb, double alpha, const std::vector<COptimizationDof>& aDof,
                                     double w_c, double w_f) {
  const char* who = "ItrOptimizeEvalFunc_GradMultDir";
  // The single-case optimiser's header: the two share their iteration.
  std::cout << "######################" << std::endl;
  std::cout << "ItrOptimizeEvalFunc_Grad" << std::endl;
  // The test loads act on plank 0, so an empty model has to be refused before the cases are built.
  if (jrb.aRI.empty()) return Stop(who, "no plank to put the test loads on");
  FindInitialConfiguration_SameFrictionAnchor(jrb);
  std::vector<CEvalGradSensPRLM> aRecA, aRecB;
  for (unsigned itr = 0; itr < 10; ++itr) {
    if (!CaseDerivatives(aRecA, jrb, kCaseLoadSmall[0], aDof, w_c, w_f) ||
        !CaseDerivatives(aRecB, jrb, kCaseLoadSmall[1], aDof, w_c, w_f)) {
      return Stop(who, "a test load case has no equilibrium or no rates");
    }
    // The state moves once, along the mean of the two cases' rates, as the design follows their
    // mean derivative.
    if (!MoveRelaxRefit(jrb, aDof, MeanOfCases(aRecA, aRecB), alpha)) return Stop(who, "a relaxation step failed");
  }
  return true;
}

// Makes one projected step at the solved equilibrium. Nothing is edited in the design until rates
// and projection have succeeded, but the solve has by then already replaced the deformed state and
// joint forces.
bool OptimizeEvalFunc_GradPrj(CJointedRigidBody& jrb, double alpha, const std::vector<COptimizationDof>& aDof) {
  const char* who = "OptimizeEvalFunc_GradPrj";
  if (!IsEveryJointFree(aDof, static_cast<unsigned>(jrb.aFix.size()))) {
    std::cout << "joint should be free" << std::endl;
    return false;
  }
  if (!SolveModel(jrb)) return Stop(who, "the equilibrium does not converge");
  std::vector<CEvalGradSensPRLM> aRec;
  // Both weights are zero, so the joint moments alone drive the step. Connectivity and floor
  // contact are looked after by the projection.
  if (!Derivatives(aRec, jrb, jrb.aRD, jrb.aJFixForce, jrb.aExtForce, aDof, 0, 0)) {
    return Stop(who, "no equilibrium rates of a parameter");
  }
  std::vector<double> aStepPrj;
  if (!ProjectedStep(aStepPrj, jrb, aDof, aRec, alpha)) return Stop(who, "the projected step has no solution");
  return EditInitialConfig_JointedRigidBodyContactSystem_SlaveJoint(jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce,
                                                                    jrb.aFP, jrb.aFixDir, aDof, aRec, aStepPrj,
                                                                    jrb.contact_prop.floor_normal);
}

// Chooses the design step from the two large test loads, then moves the state along rates taken
// under the model's own loads. Two sets of records are therefore needed: the mean of the cases
// gives the step sizes, and the later aRec gives how the state answers to them.
bool OptimizeEvalFunc_GradMultDirPrj(CJointedRigidBody& jrb, double alpha, const std::vector<COptimizationDof>& aDof,
                                     double w_c, double w_f) {
  const char* who = "OptimizeEvalFunc_GradMultDirPrj";
  if (!IsEveryJointFree(aDof, static_cast<unsigned>(jrb.aFix.size()))) {
    std::cout << "joint should be free" << std::endl;
    return false;
  }
  if (jrb.aRI.empty()) return Stop(who, "no plank to put the test loads on");
  std::vector<CEvalGradSensPRLM> aRecA, aRecB;
  if (!CaseDerivatives(aRecA, jrb, kCaseLoadLarge[0], aDof, w_c, w_f) ||
      !CaseDerivatives(aRecB, jrb, kCaseLoadLarge[1], aDof, w_c, w_f)) {
    return Stop(who, "a test load case has no equilibrium or no rates");
  }
  std::vector<double> aStepPrj;
  if (!ProjectedStep(aStepPrj, jrb, aDof, MeanOfCases(aRecA, aRecB), alpha)) {
    return Stop(who, "the projected step has no solution");
  }
  // The state follows with the rates of the model's own loads.
  if (!SolveModel(jrb)) return Stop(who, "the equilibrium does not converge");
  std::vector<CEvalGradSensPRLM> aRec;
  if (!Derivatives(aRec, jrb, jrb.aRD, jrb.aJFixForce, jrb.aExtForce, aDof, w_c, w_f)) {
    return Stop(who, "no equilibrium rates of a parameter");
  }
  return EditInitialConfig_JointedRigidBodyContactSystem_SlaveJoint(jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce,
                                                                    jrb.aFP, jrb.aFixDir, aDof, aRec, aStepPrj,
                                                                    jrb.contact_prop.floor_normal);
}

// Tabulates how the bending moment at each joint changes per unit of each parameter, one row per
// joint and one column per entry of aDof, on the console and in a file. The model is solved first
// because the rates are valid only at an equilibrium.
bool PrintJointBendForceSensitivty(CJointedRigidBody& jrb, const std::vector<COptimizationDof>& aDof,
                                   const std::string& fname) {
  const char* who = "JointBendingForceSensitivity";
  std::cout << "%%%%%%%%%%%%%%%%%%%%%%%" << std::endl;
  std::cout << who << std::endl;
  if (!SolveModel(jrb)) return Stop(who, "the equilibrium does not converge");
  const unsigned nJoint = static_cast<unsigned>(jrb.aFix.size());
  const unsigned nDof = static_cast<unsigned>(aDof.size());
  // Hinge axis of every joint along its edge face, across the thickness of the edge plank; none
  // (zero) for a joint without exactly one big face.
  std::vector<Com::CVector3D> aQh;
  // The hinge axis comes from the plank that meets the joint with its edge. Pushing a zero vector
  // for other joints keeps aQh aligned with the joint index and gives them a row of zeros in the
  // table.
  for (unsigned k = 0; k < nJoint; ++k) {
    const unsigned idir0 = jrb.aFixDir[k].first, idir1 = jrb.aFixDir[k].second;
    if (IsBigFace(idir0) && !IsBigFace(idir1)) aQh.push_back(GetJointHingeAxis(jrb.aRI[jrb.aFix[k].irb1], idir1));
    else if (!IsBigFace(idir0) && IsBigFace(idir1)) aQh.push_back(GetJointHingeAxis(jrb.aRI[jrb.aFix[k].irb0], idir0));
    else aQh.push_back(Com::CVector3D());
  }
  assert(aQh.size() == jrb.aFix.size());
  std::vector<double> S(static_cast<std::size_t>(nJoint) * nDof);
  for (unsigned j = 0; j < nDof; ++j) {
    CSimulationSensitivity sens;
    if (!GetSensitivityPRLM_InitialConfigBox_JointedRigidBodyContactSystem(
            sens, aDof[j].type, aDof[j].iobj, aDof[j].idim, ANCHOR_INITIAL, jrb.aRI, jrb.aRD, jrb.aFix,
            jrb.aJFixForce, jrb.aExtForce, jrb.gravity, jrb.contact_prop, jrb.aFP)) {
      return Stop(who, "no equilibrium rates of a parameter");
    }
    // The second vector of a joint's rates is its moment, and its component along the hinge axis
    // is the bending part. Rows are stored one after another, so joint k and parameter j are at
    // k·nDof + j.
    for (unsigned k = 0; k < nJoint; ++k) S[k * nDof + j] = Com::Dot(sens.aJointLM[k].second, aQh[k]);
  }
  for (unsigned k = 0; k < nJoint; ++k) {
    for (unsigned j = 0; j < nDof; ++j) std::cout << k << " " << j << "  " << S[k * nDof + j] << std::endl;
  }
  // Writes one matrix assignment with a semicolon after each row: two joints and two parameters
  // give A=[ 1.000000 2.000000 ; 3.000000 4.000000 ; ];. The format keeps six decimals, so a rate
  // of 1e-7 appears as zero in the file. The result of the write is the function's result.
  return WriteFileReplacing(fname, [&](FILE* fp) {
    fprintf(fp, "A=[ ");
    for (unsigned k = 0; k < nJoint; ++k) {
      for (unsigned j = 0; j < nDof; ++j) fprintf(fp, "%lf ", S[k * nDof + j]);
      fprintf(fp, "; ");
    }
    fprintf(fp, "];");
  });
}

// ---------------------------------------------------------------------------------------------
// Points of a plank's mid-plane, shared by the support-material searches.

Com::CVector3D GetMidPlanePoint(const CCorpel_Ini& ini, double a, double b) {
  // a and b run from −1 to 1 across the plank, measured from its centre in half lengths and half
  // widths: for a plank of length 1, a = −0.9 gives x = −0.45. The result is in the plank's own
  // frame and needs GetInitialPosition or GetCurrentPosition to reach the world.
  return Com::CVector3D(0.5 * a * ini.len[0], 0.5 * b * ini.len[1], 0);
}

// ---------------------------------------------------------------------------------------------
// First support-material search.

namespace {

// Points of every plank at which its current state is fitted by one rigid motion.
constexpr double kFitPoint[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
// Points of every plank at which the deviation from that motion is sampled, row by row.
constexpr double kSamplePoint[9][2] = {{-0.9, -0.7}, {0, -0.7}, {0.9, -0.7}, {-0.9, 0}, {0, 0},
                                       {0.9, 0},     {-0.9, 0.7}, {0, 0.7}, {0.9, 0.7}};

// 6×6 row-major block matrix [[uu, ur], [ru, rr]].
void AssembleBlocks(double* A, const Com::CMatrix3& uu, const Com::CMatrix3& ur, const Com::CMatrix3& ru,
                    const Com::CMatrix3& rr) {
  // Places the four 3×3 blocks with shift variables first and turn variables last. The entry of ur
  // in row 0, column 1 goes to A[4], for example. The gradient and the solution below use the same
  // order.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      A[i * 6 + j] = uu.mat[i * 3 + j];
      A[i * 6 + 3 + j] = ur.mat[i * 3 + j];
      A[(3 + i) * 6 + j] = ru.mat[i * 3 + j];
      A[(3 + i) * 6 + 3 + j] = rr.mat[i * 3 + j];
    }
  }
}

}  // namespace

// Finds the rigid motion X → R·X + t that best maps the design onto the deformed model, so that
// what remains is deformation and not common movement. It needs at least one plank and always
// takes five Newton steps, without a convergence test.
void FitRigidMotionToCurrent(Com::CMatrix3& R, Com::CVector3D& t, const std::vector<CCorpel_Ini>& aRI,
                             const std::vector<CCorpel_Def>& aRD) {
  const unsigned n = static_cast<unsigned>(aRI.size());
  assert(n > 0 && aRD.size() == n);
  // Start: the mean rotation increment and the shift of the mass centre.
  double crv[3] = {0, 0, 0};
  for (const CCorpel_Def& def : aRD) {
    Com::CMatrix3 Rd;
    Rd.SetRotMatrix_CRV(def.crv);
    double c[3];
    // Going through the matrix gives equal turns the same vector however they were written, so
    // that averaging the vectors below makes sense.
    Rd.GetCRV_RotMatrix(c);
    for (int k = 0; k < 3; ++k) crv[k] += c[k];
  }
  for (double& c : crv) c /= n;
  R.SetRotMatrix_CRV(crv);
  const Com::CVector3D G0 = Refit::GetGravityCenter(false, aRI, aRD);
  const Com::CVector3D G1 = Refit::GetGravityCenter(true, aRI, aRD);
  t = (G1 - G0) - R * G0;
  // The format stays set on the stream after the call, so numbers that
  // MakeSuggestionSupportMaterial prints afterwards come out in scientific notation too.
  std::cout.setf(std::ios::scientific, std::ios::floatfield);
  // Newton steps on ½·Σ|R·X + t − P|² over the fit points, the motion turned about the origin.
  for (unsigned itr = 0; itr < 5; ++itr) {
    double E = 0;
    Com::CVector3D gu, gr;
    Com::CMatrix3 Kuu, Kur, Kru, Krr;
    for (unsigned k = 0; k < n; ++k) {
      for (const auto& fit : kFitPoint) {
        const Com::CVector3D q = GetMidPlanePoint(aRI[k], fit[0], fit[1]);
        const Com::CVector3D Y = R * aRI[k].GetInitialPosition(q) + t;
        const Com::CVector3D P = GetCurrentPosition(q, aRI[k], aRD[k]);
        E += GetSpringEnergy(Y, P);
        Com::CVector3D du, dr;
        Get1stDer_SpringEnergy(du, dr, Y, P);
        gu += du;
        gr += dr;
        Com::CMatrix3 uu, ur, ru, rr;
        Get2ndDer_SpringEnergy(uu, ur, ru, rr, Y, P);
        Kuu += uu;
        Kur += ur;
        Kru += ru;
        Krr += rr;
      }
    }
    std::cout << "energy " << std::sqrt(2 * E) << std::endl;
    double A[36];
    AssembleBlocks(A, Kuu, Kur, Kru, Krr);
    int info = 0;
    MatVec::CalcInvMat(A, 6, info);
    const double g[6] = {gu.x, gu.y, gu.z, gr.x, gr.y, gr.z};
    double x[6];
    // A holds its own inverse at this point, so x = −A⁻¹·g is the Newton step, with the shift in
    // x[0] to x[2] and the turn in x[3] to x[5].
    for (int i = 0; i < 6; ++i) {
      x[i] = 0;
      for (int j = 0; j < 6; ++j) x[i] -= A[i * 6 + j] * g[j];
    }
    Com::CMatrix3 Rinc;
    Rinc.SetRotMatrix_Cartesian(Com::CVector3D(x[3], x[4], x[5]));
    // The increment acts after the present motion: Rinc·(R·X + t) + u = (Rinc·R)·X + (Rinc·t + u).
    // So t has to be turned as well as shifted, and R is multiplied from the left. Using a
    // rotation matrix for the increment keeps R a rotation.
    t = Rinc * t + Com::CVector3D(x[0], x[1], x[2]);
    R = Rinc * R;
  }
}

// Looks for the sample point that strays farthest from the fitted rigid motion and adds to the
// model, for each other plank, a box from that point to the sample on that plank which strays most
// against it. The braces are placed in the design pose although they are chosen from the deformed
// state.
void MakeSuggestionSupportMaterial(CJointedRigidBody& jrb) {
  // Copies: the braces this call appends are not visited.
  const std::vector<CCorpel_Ini> aRI = jrb.aRI;
  const std::vector<CCorpel_Def> aRD = jrb.aRD;
  const unsigned n = static_cast<unsigned>(aRI.size());
  assert(aRD.size() == n);
  if (n == 0) {
    std::cout << "no plank to brace" << std::endl;
    return;
  }
  Com::CMatrix3 R;
  Com::CVector3D t;
  FitRigidMotionToCurrent(R, t, aRI, aRD);
  // Deviation of the current state from the fitted motion at every sample point.
  std::vector<Com::CVector3D> aDev;
  aDev.reserve(9 * n);
  for (unsigned k = 0; k < n; ++k) {
    for (const auto& smp : kSamplePoint) {
      const Com::CVector3D q = GetMidPlanePoint(aRI[k], smp[0], smp[1]);
      aDev.push_back(GetCurrentPosition(q, aRI[k], aRD[k]) - (R * aRI[k].GetInitialPosition(q) + t));
    }
  }
  // The deviations lie nine per plank, in plank order, so index 23 is sample 5 of plank 2. On a
  // tie the earlier index is kept because the comparison is strict.
  unsigned m = 0;
  for (unsigned i = 1; i < aDev.size(); ++i) {
    if (aDev[i].Length() > aDev[m].Length()) m = i;
  }
  const unsigned kmax = m / 9, smax = m % 9;
  const Com::CVector3D dmax = aDev[m];
  const Com::CVector3D B =
      aRI[kmax].GetInitialPosition(GetMidPlanePoint(aRI[kmax], kSamplePoint[smax][0], kSamplePoint[smax][1]));
  std::cout << m << " " << kmax << " " << smax << "   " << dmax << std::endl;
  for (unsigned k = 0; k < n; ++k) {
    if (k == kmax) continue;
    // The smallest dot product with dmax marks the point moving most against the worst one, or
    // least along with it when none opposes it. Joining two such points is what resists their
    // relative movement.
    unsigned smin = 0;
    for (unsigned s = 1; s < 9; ++s) {
      if (Com::Dot(dmax, aDev[9 * k + s]) < Com::Dot(dmax, aDev[9 * k + smin])) smin = s;
    }
    const double mu = Com::Dot(dmax, aDev[9 * k + smin]);
    const CCorpel_Ini& ini = aRI[k];
    const Com::CVector3D Q =
        ini.GetInitialPosition(GetMidPlanePoint(ini, kSamplePoint[smin][0], kSamplePoint[smin][1]));
    std::cout << smin << " " << mu << " " << Q << std::endl;
    // The brace runs from Q to B, its local x axis along Q → B.
    const double L = (Q - B).Length();
    Com::CMatrix3 Rb = Com::CMatrix3::Identity();
    // When the two points coincide there is no direction to normalise, and the brace keeps the
    // identity rotation.
    if (L > 0) {
      Com::CVector3D dir = B - Q;
      dir.SetNormalizedVector();
      double m9[9];
      Com::CQuaternion(Com::CVector3D(1, 0, 0), dir).RotMatrix33(m9);
      Rb = Com::CMatrix3(m9);
    }
    // The brace takes the density and thickness of the plank it starts from, so that plank's box
    // must have a nonzero volume.
    const double density = ini.mass / (ini.len[0] * ini.len[1] * ini.len[2]);
    jrb.AddRigidBody_Box(L, 0.1, ini.len[2], density, 0.5 * (B + Q), Rb);
  }
}

// ---------------------------------------------------------------------------------------------
// Support-plank suggestions.

namespace {

// Start points of a brace on its first plank, in half length and half width, in the order tried.
constexpr double aJntCand[9][2] = {{0, 0},     {-0.9, 0},    {0.9, 0},    {0, -0.7},  {0, 0.7},
                                   {-0.9, -0.7}, {0.9, 0.7}, {-0.9, 0.7}, {0.9, -0.7}};

// Whether the line through o along d meets plank ini in its design pose.
bool IsLineMeeting(const Com::CVector3D& o, const Com::CVector3D& d, const CCorpel_Ini& ini) {
  // Hits in either direction along the line count. WidenBrace depends on this, as it tests from
  // the middle of the brace with one plank behind and the other ahead. The hit point and the face
  // are not used.
  Com::CVector3D hit;
  unsigned iface = 0;
  return IsRayCollide_Ini(o, d, hit, iface, ini);
}

// Whether every rated joint of the model is within its nails' capacity.
bool IsEveryJointWithinCapacity(const CJointedRigidBody& m) {
  // A joint for which DisplayJointCapacity returns false has no rating and is skipped, so a model
  // without rated joints passes.
  for (unsigned ifix = 0; ifix < m.aFix.size(); ++ifix) {
    double shear = 0, pull = 0;
    if (!DisplayJointCapacity(ifix, shear, pull, m.aRI, m.aRD, m.aFix, m.aJFixForce, m.aFixDir, m.aNailJoint)) {
      continue;
    }
    if (!IsWithinCapacity(shear, pull)) return false;
  }
  return true;
}

// The axis between the centres of A and B, snapped to a world axis when one of its components is
// strictly the largest, without its part along the width axis a; false when nothing is left.
bool BraceDirection(Com::CVector3D& d, const Com::CVector3D& posA, const Com::CVector3D& posB,
                    const Com::CVector3D& a) {
  // An offset of (0.2, 1.5, 0.1) becomes (0, 1, 0), while (1, 1, 0) has no single largest
  // component and stays slanted. Once d is snapped, the remaining passes see a zero component and
  // change nothing.
  d = posB - posA;
  for (unsigned k = 0; k < 3; ++k) {
    const double dk = std::fabs(d[k]);
    if (dk > std::fabs(d[(k + 1) % 3]) && dk > std::fabs(d[(k + 2) % 3])) {
      Com::CVector3D e;
      e[k] = d[k] > 0 ? 1 : -1;
      d = e;
    }
  }
  // The vector a must have unit length for this to remove the whole part along it. If d was
  // snapped onto a itself nothing is left, and the test below refuses the pair; written as a
  // negation, it refuses a direction that is not a number as well.
  d = d - Com::Dot(a, d) * a;
  if (!(d.DLength() > 1.0e-20)) return false;
  d.SetNormalizedVector();
  return true;
}

// Widens brace n from four to 38 thicknesses, its mass following, while both its long edges still
// reach A and B along d; true at the first width with which the solved model holds every joint.
bool WidenBrace(CJointedRigidBody& model, unsigned n, unsigned irbA, unsigned irbB, const Com::CVector3D& d) {
  // The width is 2·s thicknesses: for a brace 0.02 thick it runs from 0.08 to 0.76 in steps of
  // 0.04. The search stops at the first width that no longer fits, since a wider brace would reach
  // out farther still. On false the model keeps the last width tried, and the caller has to
  // restore it.
  for (unsigned s = 2; s <= 19; ++s) {
    CCorpel_Ini& brace = model.aRI[n];
    // The wider brace weighs what its box weighs.
    if (!SetBoxLength_KeepDensity(brace, brace.len[0], 2.0 * s * brace.len[2])) return false;
    const Com::CMatrix3 Rn = brace.GetInitialRotMatrix();
    for (double side : {1.0, -1.0}) {
      // p is the middle of one long edge, half the width from the brace's centre along its local
      // y.
      const Com::CVector3D p = brace.pos + Rn * Com::CVector3D(0, side * 0.5 * brace.len[1], 0);
      if (!IsLineMeeting(p, d, model.aRI[irbA]) || !IsLineMeeting(p, d, model.aRI[irbB])) return false;
    }
    // The nails are placed anew for the changed width before solving, because the capacity test
    // reads them.
    PlaceNailsToJoint(model.aNailJoint, model.aRI, model.aFix, model.aFixDir);
    // A failed solve may leave a partly changed state, so the last good one is kept to restart
    // from.
    const std::vector<CCorpel_Def> aRD = model.aRD;
    const std::vector<CJoint_Fix_Force> aJFixForce = model.aJFixForce;
    if (!SolveStaticEquilibrium(model.aRI, model.aRD, model.aFix, model.aJFixForce, model.aExtForce, model.gravity,
                                model.contact_prop, model.aFP)
             .is_converged) {
      // No equilibrium with this width: the next one starts from the last solved state.
      model.aRD = aRD;
      model.aJFixForce = aJFixForce;
      continue;
    }
    // A solved but overloaded model keeps its new state, which then serves as the starting point
    // for the next width.
    if (IsEveryJointWithinCapacity(model)) return true;
  }
  return false;
}

}  // namespace

// Looks for two planks joined to a common third one where at least one of the two joints is
// overloaded, and tries to brace these two to each other. The model itself stays unchanged; each
// success is appended to out, which is not cleared first.
void MakeSuggestionSupportMaterial2(const CJointedRigidBody& model, std::vector<CJointedRigidBody>& out) {
  std::cout << "adding support material" << std::endl;
  const unsigned nFix = static_cast<unsigned>(model.aFix.size());
  std::vector<bool> aIsOverloaded(nFix, false);
  for (unsigned ifix = 0; ifix < nFix; ++ifix) {
    double shear = 0, pull = 0;
    const bool is_rated = DisplayJointCapacity(ifix, shear, pull, model.aRI, model.aRD, model.aFix,
                                               model.aJFixForce, model.aFixDir, model.aNailJoint);
    // An unrated joint counts as not overloaded and so cannot by itself start an attempt.
    aIsOverloaded[ifix] = is_rated && !IsWithinCapacity(shear, pull);
  }
  std::vector<std::vector<CJointConnection>> aConnection(model.aRI.size());
  for (unsigned ifix = 0; ifix < nFix; ++ifix) {
    const CJoint_Fix& jf = model.aFix[ifix];
    const std::pair<unsigned, unsigned>& dir = model.aFixDir[ifix];
    // Each joint is entered once from either plank's side, with that plank's own face first, so
    // the loop below can treat every plank in turn as the common one.
    aConnection[jf.irb0].push_back(CJointConnection{dir.first, jf.irb1, dir.second, ifix});
    aConnection[jf.irb1].push_back(CJointConnection{dir.second, jf.irb0, dir.first, ifix});
  }
  std::set<std::pair<unsigned, unsigned>> aTried;
  for (const std::vector<CJointConnection>& aJC : aConnection) {
    for (unsigned i = 0; i < aJC.size(); ++i) {
      for (unsigned j = i + 1; j < aJC.size(); ++j) {
        if (!aIsOverloaded[aJC[i].ifix] && !aIsOverloaded[aJC[j].ifix]) continue;
        const unsigned g = aJC[i].irb_other;
        const unsigned h = aJC[j].irb_other;
        // The pair is stored with the smaller index first, so (4, 2) and (2, 4) are one entry. Two
        // planks that share several neighbours are thus tried once, whether or not that attempt
        // succeeds.
        if (!aTried.insert(std::make_pair(std::min(g, h), std::max(g, h))).second) continue;
        std::cout << "try conect " << g << " " << h << std::endl;
        // Each attempt starts from the given model, so one suggestion holds a single new brace and
        // not those of earlier attempts.
        CJointedRigidBody copy = model;
        if (ConnectPlank(g, h, copy)) out.push_back(copy);
      }
    }
  }
}

// Tries to build a brace between planks A and B and to widen it until the rated joints hold.
// Starting points on A are tried in a fixed order and the first success is kept in model, so the
// result is the first brace that works and not the best of all.
bool ConnectPlank(unsigned irbA, unsigned irbB, CJointedRigidBody& model) {
  // A plank cannot be braced to itself: the brace would have no direction.
  if (irbA == irbB || irbA >= model.aRI.size() || irbB >= model.aRI.size()) return false;
  const Com::CVector3D ez(0, 0, 1);
  const Com::CVector3D zA = model.aRI[irbA].GetInitialRotMatrix() * ez;
  const Com::CVector3D zB = model.aRI[irbB].GetInitialRotMatrix() * ez;
  // The limit 0.5 is the cosine of 60 degrees: planks whose normals are farther apart than that
  // are refused, with opposite normals counting as parallel.
  if (std::fabs(Com::Dot(zA, zB)) < 0.5) return false;
  Com::CVector3D a = Com::Cross(zA, zB);
  // For nearly parallel normals the cross product is too short to give a reliable direction: its
  // squared length of 1e-5 corresponds to about 0.18 degrees. The axis is then taken square to
  // both the normal and world z, which makes it horizontal.
  if (a.DLength() < 1.0e-5) a = Com::Cross(zA, ez);
  // Both planks face the world z axis: no width axis across them, and no brace can be built.
  if (a.DLength() < 1.0e-12) return false;
  a.SetNormalizedVector();
  Com::CVector3D d;
  if (!BraceDirection(d, model.aRI[irbA].pos, model.aRI[irbB].pos, a)) return false;

  for (const double* xy : aJntCand) {
    // The reference is taken afresh in each pass, since building a brace and restoring the model
    // both change the plank list it points into.
    const CCorpel_Ini& iniA = model.aRI[irbA];
    const Com::CVector3D o = iniA.GetInitialPosition(GetMidPlanePoint(iniA, xy[0], xy[1]));
    Com::CVector3D q;
    unsigned iface = 0;
    // A line that misses B altogether rules out this starting point before the other planks are
    // examined.
    if (!IsRayCollide_Ini(o, d, q, iface, model.aRI[irbB])) continue;
    // The first plank ahead along the line must be B.
    unsigned inearest = kRefusedPlank;
    double tnearest = 0;
    for (unsigned k = 0; k < model.aRI.size(); ++k) {
      Com::CVector3D X;
      // A is left out because the line starts on its mid-plane and would hit it at once. B takes
      // part like the others, so an obstacle in front of it wins by its smaller distance.
      if (k == irbA || !IsRayCollide_Ini(o, d, X, iface, model.aRI[k])) continue;
      const double t = Com::Dot(X - o, d);
      // d has unit length, so t is the distance from the start, and planks behind it have negative
      // t and cannot block the brace.
      if (t >= 0 && (inearest == kRefusedPlank || t < tnearest)) {
        inearest = k;
        tnearest = t;
      }
    }
    if (inearest != irbB) continue;
    // Building the brace repairs the whole model; a failed attempt takes all of it back.
    const CJointedRigidBody before = model;
    const unsigned n = model.ConnectPlanks(irbA, irbB, o, q);
    if (n == kRefusedPlank) continue;
    // Success returns with the widened and solved model in place. Otherwise the brace and its
    // solves are undone, so that the next starting point sees the planks as they were before this
    // attempt.
    if (WidenBrace(model, n, irbA, irbB, d)) return true;
    model = before;
  }
  return false;
}

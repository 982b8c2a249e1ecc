#include "mechanics/joint_fix.h"

#include <cassert>

#include "mechanics/furniture_utility.h"
#include "ostrel/matrix3d.h"
#include "ostrel/matvec/matdia_blkcrs.h"
#include "ostrel/matvec/vector_blk.h"

namespace {

// Block rows and columns of one joint's terms: its two planks, then the joint itself.
enum { SIDE_RB0 = 0, SIDE_RB1 = 1, SIDE_JOINT = 2 };

// One 3×3 piece of the joint's matrix: block row/column side and the offsets inside the 6-blocks.
struct CJointBlock {
  unsigned int row, roff, col, coff;
  Com::CMatrix3 m;
};

// Residual and matrix of one joint at the stored state, computed once per call.
struct CJointTerms {
  Com::CVector3D res[3][2];  // per side: rows 0-2, rows 3-5
  CJointBlock blk[16];
};

CJointTerms GetJointTerms(const CJoint_Fix& joint, const CJoint_Fix_Force& force,
                          const CCorpel_Ini& ini0, const CCorpel_Def& def0,
                          const CCorpel_Ini& ini1, const CCorpel_Def& def1) {
  using Com::CMatrix3;
  using Com::CVector3D;
  CMatrix3 R[2];
  R[0].SetRotMatrix_CRV(def0.crv);
  R[1].SetRotMatrix_CRV(def1.crv);
  // Joint point from each design centre, and as carried by each plank now.
  const CVector3D q[2] = {joint.pos_joint - ini0.pos, joint.pos_joint - ini1.pos};
  const CVector3D x0 = ini0.pos + def0.disp + R[0] * q[0];
  const CVector3D x1 = ini1.pos + def1.disp + R[1] * q[1];
  CVector3D e[2][3];
  for (int k = 0; k < 2; ++k) {
    for (int j = 0; j < 3; ++j) e[k][j] = R[k] * joint.axis[j];
  }
  // Rotational conditions and their world-rotation gradients (columns of G).
  const CVector3D g(Dot(e[0][1], e[1][2]), Dot(e[0][2], e[1][0]), Dot(e[0][0], e[1][1]));
  const CVector3D mcol[3] = {Cross(e[0][1], e[1][2]), Cross(e[0][2], e[1][0]),
                             Cross(e[0][0], e[1][1])};
  CMatrix3 G;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) G.mat[3 * i + j] = mcol[j][i];
  }
  const CVector3D lt(force.lambda[0], force.lambda[1], force.lambda[2]);
  const CVector3D lr(force.lambda[3], force.lambda[4], force.lambda[5]);
  const CMatrix3 N0 = R[0].Trans() * G;
  const CMatrix3 N1 = R[1].Trans() * G;
  const CVector3D w0 = R[0].MatVecTrans(lt);
  const CVector3D w1 = R[1].MatVecTrans(lt);
  const CMatrix3 Sq0 = CMatrix3::Spin(q[0]);
  const CMatrix3 Sq1 = CMatrix3::Spin(q[1]);
  const CMatrix3 I = CMatrix3::Identity();

  CJointTerms t;
  t.res[SIDE_RB0][0] = lt;
  t.res[SIDE_RB0][1] = Cross(q[0], w0) - N0 * lr;
  t.res[SIDE_RB1][0] = -lt;
  t.res[SIDE_RB1][1] = N1 * lr - Cross(q[1], w1);
  t.res[SIDE_JOINT][0] = x0 - x1 + joint.ct * lt;
  t.res[SIDE_JOINT][1] = joint.cr * lr - g;

  const CJointBlock blk[16] = {
      {SIDE_RB0, 0, SIDE_JOINT, 0, -1.0 * I},
      {SIDE_RB0, 3, SIDE_JOINT, 0, -1.0 * (Sq0 * R[0].Trans())},
      {SIDE_RB0, 3, SIDE_JOINT, 3, N0},
      {SIDE_RB1, 0, SIDE_JOINT, 0, I},
      {SIDE_RB1, 3, SIDE_JOINT, 0, Sq1 * R[1].Trans()},
      {SIDE_RB1, 3, SIDE_JOINT, 3, -1.0 * N1},
      {SIDE_JOINT, 0, SIDE_RB0, 0, -1.0 * I},
      {SIDE_JOINT, 0, SIDE_RB0, 3, R[0] * Sq0},
      {SIDE_JOINT, 3, SIDE_RB0, 3, N0.Trans()},
      {SIDE_JOINT, 0, SIDE_RB1, 0, I},
      {SIDE_JOINT, 0, SIDE_RB1, 3, -1.0 * (R[1] * Sq1)},
      {SIDE_JOINT, 3, SIDE_RB1, 3, -1.0 * N1.Trans()},
      {SIDE_RB0, 3, SIDE_RB0, 3, -1.0 * (Sq0 * CMatrix3::Spin(w0))},
      {SIDE_RB1, 3, SIDE_RB1, 3, Sq1 * CMatrix3::Spin(w1)},
      {SIDE_JOINT, 0, SIDE_JOINT, 0, -joint.ct * I},
      {SIDE_JOINT, 3, SIDE_JOINT, 3, -joint.cr * I},
  };
  for (int i = 0; i < 16; ++i) t.blk[i] = blk[i];
  return t;
}

// Block index of one side of joint ijoint.
unsigned int BlockOf(unsigned int side, const CJoint_Fix& joint, unsigned int nRB, unsigned int ijoint) {
  if (side == SIDE_RB0) return joint.irb0;
  if (side == SIDE_RB1) return joint.irb1;
  return nRB + ijoint;
}

// A joint whose plank index names a joint block, or whose own block is missing, is a broken
// invariant: its terms would land in the wrong rows.
void AssertJointBlocks(const MatVec::CMatDia_BlkCrs& mat, unsigned int nRB, unsigned int ijoint,
                       const CJoint_Fix& joint) {
  const unsigned int irb0 = joint.irb0;
  const unsigned int irb1 = joint.irb1;
  assert(irb0 < nRB);
  assert(irb1 < nRB);
  assert(nRB + ijoint < mat.NBlkMatCol());
}

// Adds the joint's pieces block by block, all pieces of one block in one merge, in the order of
// each block's first piece. The pieces of a joint never share an entry, so every entry still takes
// its one value once, as AddMatrix would give it; the zeros that separate merges would add as well
// change no entry of a matrix that was zeroed and only summed into, since such an entry never
// holds −0 (the only value that adding +0 changes).
void AddJointMatrix(MatVec::CMatDia_BlkCrs& mat, unsigned int nRB, unsigned int ijoint,
                    const CJoint_Fix& joint, const CJointTerms& t, double scale) {
  constexpr unsigned int kPiece = sizeof(t.blk) / sizeof(t.blk[0]);
  bool is_done[kPiece] = {};
  for (unsigned int p = 0; p < kPiece; ++p) {
    if (is_done[p]) continue;
    const unsigned int row = t.blk[p].row, col = t.blk[p].col;
    const unsigned int iblk_r = BlockOf(row, joint, nRB, ijoint);
    const unsigned int iblk_c = BlockOf(col, joint, nRB, ijoint);
    const unsigned int lencol = mat.LenBlkCol(iblk_r);
    const unsigned int lenrow = mat.LenBlkRow(iblk_c);
    assert(lencol * lenrow <= 36);
    double blk[36];
    for (unsigned int i = 0; i < lencol * lenrow; ++i) blk[i] = 0;
    for (unsigned int q = p; q < kPiece; ++q) {
      const CJointBlock& b = t.blk[q];
      if (b.row != row || b.col != col) continue;
      is_done[q] = true;
      assert(b.roff + 3 <= lencol);
      assert(b.coff + 3 <= lenrow);
      for (unsigned int i = 0; i < 3; ++i) {
        for (unsigned int k = 0; k < 3; ++k) blk[(b.roff + i) * lenrow + b.coff + k] += scale * b.m.mat[i * 3 + k];
      }
    }
    mat.Mearge(1, &iblk_r, 1, &iblk_c, lencol * lenrow, blk);
  }
}

void AddJointResidual(MatVec::CVector_Blk& res, unsigned int nRB, unsigned int ijoint,
                      const CJoint_Fix& joint, const Com::CVector3D r[3][2], double scale) {
  for (unsigned int side = 0; side < 3; ++side) {
    const unsigned int iblk = BlockOf(side, joint, nRB, ijoint);
    AddVector(res, iblk, 0, r[side][0], scale);
    AddVector(res, iblk, 3, r[side][1], scale);
  }
}

}  // namespace

void AddLinearSystem_JointFix_Static(MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& res,
                                     unsigned int nRB, unsigned int ijoint,
                                     const CJoint_Fix& joint, const CJoint_Fix_Force& force,
                                     const CCorpel_Ini& ini0, const CCorpel_Def& def0,
                                     const CCorpel_Ini& ini1, const CCorpel_Def& def1) {
  AssertJointBlocks(mat, nRB, ijoint, joint);
  const CJointTerms t = GetJointTerms(joint, force, ini0, def0, ini1, def1);
  AddJointMatrix(mat, nRB, ijoint, joint, t, 1.0);
  AddJointResidual(res, nRB, ijoint, joint, t.res, 1.0);
}

void AddMatrix_StaticJoint(MatVec::CMatDia_BlkCrs& mat, unsigned int nRB, unsigned int ijoint,
                           const CJoint_Fix& joint, const CJoint_Fix_Force& force,
                           const CCorpel_Ini& ini0, const CCorpel_Def& def0,
                           const CCorpel_Ini& ini1, const CCorpel_Def& def1) {
  AssertJointBlocks(mat, nRB, ijoint, joint);
  const CJointTerms t = GetJointTerms(joint, force, ini0, def0, ini1, def1);
  AddJointMatrix(mat, nRB, ijoint, joint, t, 1.0);
}

void AddResidual_JointFix(std::vector<std::pair<Com::CVector3D, Com::CVector3D> >& aResPlank,
                          std::vector<std::pair<Com::CVector3D, Com::CVector3D> >& aResJoint,
                          unsigned int /*nRB*/, unsigned int ijoint,
                          const CJoint_Fix& joint, const CJoint_Fix_Force& force,
                          const CCorpel_Ini& ini0, const CCorpel_Def& def0,
                          const CCorpel_Ini& ini1, const CCorpel_Def& def1) {
  const unsigned int irb0 = joint.irb0;
  const unsigned int irb1 = joint.irb1;
  assert(irb0 < aResPlank.size());
  assert(irb1 < aResPlank.size());
  assert(ijoint < aResJoint.size());
  const CJointTerms t = GetJointTerms(joint, force, ini0, def0, ini1, def1);
  aResPlank[irb0].first += t.res[SIDE_RB0][0];
  aResPlank[irb0].second += t.res[SIDE_RB0][1];
  aResPlank[irb1].first += t.res[SIDE_RB1][0];
  aResPlank[irb1].second += t.res[SIDE_RB1][1];
  aResJoint[ijoint].first += t.res[SIDE_JOINT][0];
  aResJoint[ijoint].second += t.res[SIDE_JOINT][1];
}

void AddLinearSystem_JointFix_BackwardEular(MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& res,
                                            unsigned int nRB, unsigned int ijoint,
                                            const CJoint_Fix& joint, const CJoint_Fix_Force& force,
                                            const CCorpel_Ini& ini0, const CCorpel_Def& def0,
                                            const CCorpel_Ini& ini1, const CCorpel_Def& def1,
                                            double dt) {
  AssertJointBlocks(mat, nRB, ijoint, joint);
  CJointTerms t = GetJointTerms(joint, force, ini0, def0, ini1, def1);
  // Rates of the unknowns of each side: (velo, omega) of a plank, (λ̇t, λ̇r) of the joint.
  const Com::CVector3D rate[3][2] = {
      {def0.velo, def0.omega},
      {def1.velo, def1.omega},
      {Com::CVector3D(force.lambda_rate[0], force.lambda_rate[1], force.lambda_rate[2]),
       Com::CVector3D(force.lambda_rate[3], force.lambda_rate[4], force.lambda_rate[5])}};
  // Static residual extrapolated one step along the rates, to first order through the matrix.
  for (const CJointBlock& b : t.blk) {
    t.res[b.row][b.roff / 3] -= dt * (b.m * rate[b.col][b.coff / 3]);
  }
  AddJointMatrix(mat, nRB, ijoint, joint, t, dt * dt);
  AddJointResidual(res, nRB, ijoint, joint, t.res, dt);
}

void UpdateLambda_BackwardEular(CJoint_Fix_Force& force, const double* val, double dt) {
  for (int i = 0; i < 6; ++i) force.lambda_rate[i] += val[i];
  for (int i = 0; i < 6; ++i) force.lambda[i] += dt * force.lambda_rate[i];
}

// ---------------------------------------------------------------------------------------------
// Design sensitivity of the joint residual.

void AddSensitivityResidual_StaticJoint(std::vector<std::pair<Com::CVector3D, Com::CVector3D> >& aResPlank,
                                        std::vector<std::pair<Com::CVector3D, Com::CVector3D> >& aResJoint,
                                        unsigned int /*nRB*/, unsigned int ijoint, const CJoint_Fix& joint,
                                        const CJoint_Fix_Force& force, const CCorpel_Ini& /*ini0*/,
                                        const CCorpel_Def& def0, const CCorpel_Ini& /*ini1*/,
                                        const CCorpel_Def& def1, bool is_plank_pos, int iobj,
                                        const Com::CVector3D& v) {
  const unsigned int irb0 = joint.irb0;
  const unsigned int irb1 = joint.irb1;
  assert(irb0 < aResPlank.size());
  assert(irb1 < aResPlank.size());
  assert(ijoint < aResJoint.size());
  Com::CMatrix3 R0, R1;
  R0.SetRotMatrix_CRV(def0.crv);
  R1.SetRotMatrix_CRV(def1.crv);
  const Com::CVector3D lt(force.lambda[0], force.lambda[1], force.lambda[2]);
  const Com::CVector3D w0 = R0.MatVecTrans(lt);
  const Com::CVector3D w1 = R1.MatVecTrans(lt);
  if (is_plank_pos) {
    // The arm q_k = p − pos_k shortens as the plank centre moves.
    if (static_cast<int>(irb0) == iobj) {
      aResPlank[irb0].second += Cross(w0, v);
      aResJoint[ijoint].first += v - R0 * v;
    }
    if (static_cast<int>(irb1) == iobj) {
      aResPlank[irb1].second -= Cross(w1, v);
      aResJoint[ijoint].first -= v - R1 * v;
    }
  } else if (static_cast<int>(ijoint) == iobj) {
    aResPlank[irb0].second -= Cross(w0, v);
    aResJoint[ijoint].first += R0 * v;
    aResPlank[irb1].second += Cross(w1, v);
    aResJoint[ijoint].first -= R1 * v;
  }
}

void AddSensitivityResidual_StaticJoint(std::vector<std::pair<Com::CVector3D, Com::CVector3D> >& aResPlank,
                                        std::vector<std::pair<Com::CVector3D, Com::CVector3D> >& aResJoint,
                                        unsigned int nRB, unsigned int ijoint, const CJoint_Fix& joint,
                                        const CJoint_Fix_Force& force, const CCorpel_Ini& ini0,
                                        const CCorpel_Def& def0, const CCorpel_Ini& ini1,
                                        const CCorpel_Def& def1, bool is_plank_pos, int iobj, unsigned int idim,
                                        double s) {
  Com::CVector3D v;
  v[idim] = s;
  AddSensitivityResidual_StaticJoint(aResPlank, aResJoint, nRB, ijoint, joint, force, ini0, def0, ini1, def1,
                                     is_plank_pos, iobj, v);
}

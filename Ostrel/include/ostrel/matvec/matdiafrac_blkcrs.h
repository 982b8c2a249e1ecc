// Block LU factor with fill levels of a square block matrix; with unlimited fill a direct solver.
#ifndef OSTREL_MATVEC_MATDIAFRAC_BLKCRS_H
#define OSTREL_MATVEC_MATDIAFRAC_BLKCRS_H

#include <memory>
#include <vector>

#include "ostrel/matvec/matdia_blkcrs.h"
#include "ostrel/matvec/precond_blk.h"

namespace MatVec {

class CMatFrac_BlkCrs;

// Inverts a (n×n, row-major) in place, no row exchanges; info 1 at a pivot below 1e-30 or non-finite, else −(negative pivots).
void CalcInvMat(double* a, unsigned int n, int& info);

// A = (D + L)·(I + Ũ): m_valDia holds D_i⁻¹, lower blocks L_ik, upper blocks Ũ_ij = D_i⁻¹·U_ij.
// No pivoting: block rows are eliminated in their natural order.
class CMatDiaFrac_BlkCrs : public CMatDia_BlkCrs, public CPrecond_Blk {
public:
  // One stored block of a pattern under construction.
  class CRowLev {
  public:
    CRowLev() : col(0), lev(0) {}
    CRowLev(unsigned int c, int l) : col(c), lev(l) {}
    unsigned int col;  // block column
    int lev;           // fill level: 0 for a block of the matrix
  };
  // Node of the sorted singly linked list of one block row during fill.
  struct SRowLevNext {
    unsigned int col;  // block column
    int lev;           // fill level
    int next;          // node with the next larger column, -1 at the end
  };

  // Unsized factor (pattern state -1).
  CMatDiaFrac_BlkCrs();
  // nblk blocks of the common size len, without pattern (state 0).
  CMatDiaFrac_BlkCrs(unsigned int nblk, unsigned int len);
  // The matrix's layout and off-diagonal pattern without fill (state 2).
  explicit CMatDiaFrac_BlkCrs(const CMatDia_BlkCrs& m);
  // The matrix's pattern with fill up to lev (-1 unlimited), final (state 2).
  CMatDiaFrac_BlkCrs(int lev, const CMatDia_BlkCrs& m);
  // The same for the matrix renumbered by the ordering (common size only).
  CMatDiaFrac_BlkCrs(int lev, const CMatDia_BlkCrs& m, const COrdering_Blk& order);
  ~CMatDiaFrac_BlkCrs() override;

  using CMatDia_BlkCrs::SetValue;

  // Starts the pattern from the matrix's off-diagonal pattern, every level 0 (state 1).
  bool MakePattern_Initialize(const CMatDia_BlkCrs& m);
  // The same from the matrix renumbered by the ordering.
  bool MakePattern_Initialize(const CMatDia_BlkCrs& m, const COrdering_Blk& order);
  // Adds the fill of block elimination up to level lev (-1 unlimited).
  bool AddFracPtn(int lev);
  // The same, with unlimited fill for the listed block indices.
  bool AddFracPtn(int lev, const std::vector<unsigned int>& aBlk);
  // Adds the blocks of the product lower·upper of two coupling factors, both building or both final
  // (false and nothing changed otherwise).
  bool AddFracPtnLowUp(int lev, const CMatFrac_BlkCrs& low, const CMatFrac_BlkCrs& up);
  // Ends pattern building and allocates the values (state 2).
  bool MakePatternFinalize();

  // Renumbered copy and factorisation (common size only).
  bool SetValue(const CMatDia_BlkCrs& m, const COrdering_Blk& order) override;
  // Copies the matrix's values and factorises; false for another layout or pattern, a singular or NaN pivot,
  // or no pattern.
  virtual bool SetValue(const CMatDia_BlkCrs& m);
  // Overwrites vec (right-hand side) with the solution; false without a sound factorisation or for another layout.
  virtual bool Solve(CVector_Blk& vec) const;
  // Solve(vec); the matrix is not used.
  bool SolvePrecond(const CMatDia_BlkCrs& mat, CVector_Blk& vec) const override;

  // Factorises the copied values in place; false at the eleventh singular pivot block.
  bool DoILUDecomp();
  // Subtracts low·up from the copied values (Schur update of a multi-field factorisation).
  bool DoILUDecompLowUp(const CMatFrac_BlkCrs& low, const CMatFrac_BlkCrs& up);
  // Solves (D + L)·y = b in place.
  bool ForwardSubstitution(CVector_Blk& vec) const;
  // Solves (I + Ũ)·x = y in place.
  bool BackwardSubstitution(CVector_Blk& vec) const;

  // Pattern state: -1 unsized, 0 sized without pattern, 1 building with levels, 2 final.
  int PatternState() const { return m_patternState; }
  // True when the last factorisation met no singular or non-finite pivot.
  bool IsFactorized() const { return m_isFactorized; }

protected:
  // Sorts every row, drops repeated and diagonal blocks, and rebuilds m_upperBegin.
  void NormalizePattern();
  // m_upperBegin from the row starts and block columns.
  void BuildUpperBegin();
  // Level pattern from m_colIndBlk with every level 0; releases m_colIndBlk.
  void BuildLevelPatternFromColumns();
  // Reopens a final pattern for more fill (state 2 to 1).
  void ReopenPattern();
  // Shared fill loop; limit gives per block row its fill limit (-1 unlimited) or is empty for one level.
  void FillPattern_Level(int lev, const std::vector<int>& limit);
  // True when the final pattern stores every off-diagonal block of m.
  bool HoldsPatternOf(const CMat_BlkCrs& m) const;
  // True when vec has the factor's block layout.
  bool IsVectorFit(const CVector_Blk& vec) const;
  // Inverts pivot block a (h×h) in place: closed forms for common sizes 1 to 3, else Gauss–Jordan.
  bool InvertPivot(double* a, unsigned int h) const;
  // Eliminates the block rows in order; returns the number of failed pivot blocks, stopped at the eleventh.
  unsigned int EliminateRows(bool& stopped);

  int m_patternState;                                     // -1 unsized, 0 sized, 1 building, 2 final
  std::vector<unsigned int> m_upperBegin;                 // per block row: first stored block right of the diagonal
  std::unique_ptr<std::vector<CRowLev>> m_rowLevPattern;  // columns and levels while building (state 1)
  bool m_isFactorized;                                    // the last factorisation met no failing pivot
};

// Off-diagonal coupling factor of a multi-field block LU.
class CMatFrac_BlkCrs : public CMat_BlkCrs {
public:
  using CMat_BlkCrs::CMat_BlkCrs;
  int m_patternState = 2;                                                  // 1 building with levels, 2 final
  std::unique_ptr<std::vector<CMatDiaFrac_BlkCrs::CRowLev>> m_rowLevPattern;  // columns and levels in state 1
};

}  // namespace MatVec

#endif

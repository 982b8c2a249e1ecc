// The block system of planks and joints, and its solvers.
#ifndef MECHANICS_JOINTED_RIGIDBODY_CONTACT_H
#define MECHANICS_JOINTED_RIGIDBODY_CONTACT_H

#include <vector>

#include "mechanics/rigidbody.h"
#include "ostrel/matvec/matdia_blkcrs.h"
#include "ostrel/matvec/vector_blk.h"

// Lays out mat and vec as nRB plank blocks then one block per joint, all of 6 entries, and
// installs the pattern: every diagonal block, and each joint coupled with its two planks.
// Values are left for the caller to zero.
void SetPatternDynamicSystem(MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& vec, unsigned int nRB,
                             const std::vector<CJoint_Fix>& aFix);

#endif

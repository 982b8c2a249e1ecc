// Nailed joint as a soft constraint: its terms of the block system of the mechanics.
//
// Layout: plank i is block i (rows 0-2 translation, 3-5 right rotation increment), joint j is
// block nRB + j (rows 0-2 force multipliers, 3-5 moment multipliers). Residual rows hold forces
// and constraint values, the matrix holds minus their derivatives by the unknowns.
#ifndef MECHANICS_JOINT_FIX_H
#define MECHANICS_JOINT_FIX_H

#include <utility>
#include <vector>

#include "mechanics/rigidbody.h"
#include "ostrel/vector3d.h"

namespace MatVec {
class CMatDia_BlkCrs;
class CVector_Blk;
}  // namespace MatVec

// Static residual and matrix of joint j between planks irb0 (ini0, def0) and irb1 (ini1, def1);
// asserts both plank indices below nRB.
void AddLinearSystem_JointFix_Static(MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& res,
                                     unsigned int nRB, unsigned int ijoint,
                                     const CJoint_Fix& joint, const CJoint_Fix_Force& force,
                                     const CCorpel_Ini& ini0, const CCorpel_Def& def0,
                                     const CCorpel_Ini& ini1, const CCorpel_Def& def1);

// The static matrix alone (Jacobian of the sensitivity solves); same blocks as the static step.
void AddMatrix_StaticJoint(MatVec::CMatDia_BlkCrs& mat, unsigned int nRB, unsigned int ijoint,
                           const CJoint_Fix& joint, const CJoint_Fix_Force& force,
                           const CCorpel_Ini& ini0, const CCorpel_Def& def0,
                           const CCorpel_Ini& ini1, const CCorpel_Def& def1);

// The static residual alone: plank rows into aResPlank[irb0] and [irb1], joint rows into
// aResJoint[ijoint] (first = rows 0-2, second = rows 3-5). nRB is not used.
void AddResidual_JointFix(std::vector<std::pair<Com::CVector3D, Com::CVector3D> >& aResPlank,
                          std::vector<std::pair<Com::CVector3D, Com::CVector3D> >& aResJoint,
                          unsigned int nRB, unsigned int ijoint,
                          const CJoint_Fix& joint, const CJoint_Fix_Force& force,
                          const CCorpel_Ini& ini0, const CCorpel_Def& def0,
                          const CCorpel_Ini& ini1, const CCorpel_Def& def1);

// Residual and matrix of one linearised backward-Euler step of length dt; the unknowns are the
// changes of velo, omega and lambda_rate over the step.
void AddLinearSystem_JointFix_BackwardEular(MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& res,
                                            unsigned int nRB, unsigned int ijoint,
                                            const CJoint_Fix& joint, const CJoint_Fix_Force& force,
                                            const CCorpel_Ini& ini0, const CCorpel_Def& def0,
                                            const CCorpel_Ini& ini1, const CCorpel_Def& def1,
                                            double dt);

// After a backward-Euler solve: lambda_rate += val[0..5], then lambda += dt·lambda_rate.
void UpdateLambda_BackwardEular(CJoint_Fix_Force& force, const double* val, double dt);

// ---------------------------------------------------------------------------------------------
// Design sensitivity of the joint residual.
//
// Adds ∂(static residual of joint j)/∂(design) along the world direction v into the plank list
// (entry i: force rows, moment rows in the increment frame) and the joint list (entry j:
// translational rows, rotational rows), current state and multipliers held. is_plank_pos: the
// parameter is the design centre of plank iobj; otherwise the point of joint iobj. Only joints
// that involve the object receive anything. nRB is not used.
void AddSensitivityResidual_StaticJoint(std::vector<std::pair<Com::CVector3D, Com::CVector3D> >& aResPlank,
                                        std::vector<std::pair<Com::CVector3D, Com::CVector3D> >& aResJoint,
                                        unsigned int nRB, unsigned int ijoint, const CJoint_Fix& joint,
                                        const CJoint_Fix_Force& force, const CCorpel_Ini& ini0,
                                        const CCorpel_Def& def0, const CCorpel_Ini& ini1,
                                        const CCorpel_Def& def1, bool is_plank_pos, int iobj,
                                        const Com::CVector3D& v);
// The same along s·e_idim, e_idim the unit vector of world axis idim.
void AddSensitivityResidual_StaticJoint(std::vector<std::pair<Com::CVector3D, Com::CVector3D> >& aResPlank,
                                        std::vector<std::pair<Com::CVector3D, Com::CVector3D> >& aResJoint,
                                        unsigned int nRB, unsigned int ijoint, const CJoint_Fix& joint,
                                        const CJoint_Fix_Force& force, const CCorpel_Ini& ini0,
                                        const CCorpel_Def& def0, const CCorpel_Ini& ini1,
                                        const CCorpel_Def& def1, bool is_plank_pos, int iobj, unsigned int idim,
                                        double s);

#endif

// Design searches over the design modes: descent on the joint moments, suggestions of mode
// combinations that make an overloaded or toppling design sound, and the force-space tables.
#ifndef GUIDANCE_OPTIMIZE_FURNITURE_H
#define GUIDANCE_OPTIMIZE_FURNITURE_H

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "furniture/nail.h"
#include "guidance/edit_mode.h"
#include "mechanics/jointed_rigidbody_contact.h"
#include "mechanics/rigidbody.h"

// Equilibrium rates of every design mode at a solved state (anchors reset on the changed design),
// from one factorisation of the static Jacobian, every solve refined against it: one entry per
// mode in both lists, aIsRate[m] false and zero rates where mode m's solve fails, gives a rate
// that is not a number or cannot bring its relative residual to 1e-10. False, every mode
// without rates, when the factorisation fails.
bool GetModeSensitivities(std::vector<CSimulationSensitivity>& aSimSens, std::vector<bool>& aIsRate,
                          const std::vector<CDesignSensitivity>& aModeSens, const std::vector<CCorpel_Ini>& aRI,
                          const std::vector<CCorpel_Def>& aRD, const std::vector<CJoint_Fix>& aFix,
                          const std::vector<CJoint_Fix_Force>& aJFixForce,
                          const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
                          const CContactProp& floor, const std::vector<CContactPoints_RigidBody3D>& aFP);

// At a solved equilibrium, for each design mode: the rates of the equilibrium (aSimSens, anchors
// reset on the changed design) and the derivative of E = ½·Σ_j |M_j|² (N²·m²) by the mode
// parameter (aGrad), M_j the moment multipliers of joint j. One factorisation of the static
// Jacobian serves every mode. False, both lists empty, when the factorisation or a solve fails.
bool GetJointMomentGradient(std::vector<double>& aGrad, std::vector<CSimulationSensitivity>& aSimSens,
                            const std::vector<CDesignSensitivity>& aModeSens, const std::vector<CCorpel_Ini>& aRI,
                            const std::vector<CCorpel_Def>& aRD, const std::vector<CJoint_Fix>& aFix,
                            const std::vector<CJoint_Fix_Force>& aJFixForce,
                            const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
                            const CContactProp& floor, const std::vector<CContactPoints_RigidBody3D>& aFP);

// One steepest-descent step of E over every alive mode of the design: solves the equilibrium in
// place, moves the design by −step·Σ g_m·D_m (anchors on the moved corners) and the state by the
// same combination of the equilibrium rates, its first-order prediction. False, with why the step
// was not taken (empty when it was), when the solve does not converge or a rate cannot be
// computed (the design unchanged, the state what the solve left), or when the moved design would
// have a box length at or below zero or a joint whose faces no longer meet (design and state
// unchanged).
bool Optimize_GradModes(double step, std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD,
                        std::vector<CJoint_Fix>& aFix, std::vector<CJoint_Fix_Force>& aJFixForce,
                        const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                        const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
                        const CContactProp& floor, std::vector<CContactPoints_RigidBody3D>& aFP, std::string& why);

// Solves the equilibrium in place and empties modes: no mode that leaves the joint moments
// unchanged is derived yet.
void GetBendingInvariantModes(std::vector<CDesignSensitivity>& modes, std::vector<CCorpel_Ini>& aRI,
                              std::vector<CCorpel_Def>& aRD, std::vector<CJoint_Fix>& aFix,
                              std::vector<CJoint_Fix_Force>& aJFixForce,
                              const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                              const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
                              const CContactProp& floor, std::vector<CContactPoints_RigidBody3D>& aFP);

// ---------------------------------------------------------------------------------------------
// Suggestions: combinations of up to three alive modes, each with the range of its parameter t
// over which the changed design is sound. Both searches linearise a measured quantity of the
// design (the joints' hinge moments, the active corners' floor depths) along every alive mode,
// form candidate steps, and check the smallest steps first with the sound-structure test.

// One candidate of a search: a step t along a weighted combination of alive modes.
class CRayCollide {
public:
  double t;        // step along the combined direction
  double coef[3];  // weight of each mode; undefined beside an ialive of −1
  int ialive[3];   // index of each mode in the alive-mode list, −1 none; filled from entry 0
  // Candidates are ordered by the size of their step.
  bool operator<(const CRayCollide& rhs) const { return std::fabs(t) < std::fabs(rhs.t); }
};

// The measured quantities of a search, linearised along the alive modes. Item i (a joint or an
// active corner) has the value value[i] and is acceptable while value[i] + t·r_i lies in
// [lo[i], hi[i]]; the least-squares stages drive Σ_m x_m·rate(i, m) towards goal[i]; a violated
// item must change by its target to reach its bound.
class CSuggestionTable {
public:
  // Rate of item i along mode m.
  double Rate(unsigned i, unsigned m) const { return rate[i * nmode + m]; }

  unsigned nmode = 0;                                // number of alive modes
  std::vector<double> value, lo, hi, goal;           // per item
  std::vector<std::pair<unsigned, double>> violated;  // (item, target change), in item order
  std::vector<double> rate;                          // item-major, items × nmode
  std::vector<bool> is_rate;                         // per mode: its rates could be computed
};

// Relative margin of the acceptance: a step is accepted when every item lies within its bounds up
// to 1e-9·(|value| + |t·rate|), so the item the step puts exactly on its bound is not decided by
// rounding.
constexpr double kSuggestionAcceptTolerance = 1.0e-9;

// Candidate steps of the table, one per |t|, the first found kept: one mode (|t| ≤ 1), two modes
// (least-squares weights within a factor 10 of each other, their length at most 1) and, when
// is_three_mode, three modes (each weight at least a tenth of their length, the length at most
// 1); combinations that contain a mode, or for three modes a pair, that already gave a candidate
// are skipped, and so are modes without rates, singular systems and steps that are not finite.
void GetSuggestionCandidates(std::set<CRayCollide>& cand, const CSuggestionTable& table, bool is_three_mode);

// Range of a joint-durability candidate of step t: the run of sound samples among 21 uniform ones
// from 0.9·t ∓ 0.3 to 2·t ± 0.5 (first sample included, margin 1e-4 of the bracket past a lone
// sound sample). False when no sample is sound.
bool FindSuggestionRange_JointDurable(double& tmin, double& tmax, double t,
                                      const std::function<bool(double)>& is_sound);

// Range of a toppling-stability candidate of step t: the run of sound samples among the 20
// uniform ones after 0.9·t up to 1.1·t ± 1 (margin 1e-5 of the bracket). False when none is sound.
bool FindSuggestionRange_TopplingStable(double& tmin, double& tmax, double t,
                                        const std::function<bool(double)>& is_sound);

// How the line search of a mode search runs.
struct CLineSearchRules {
  unsigned max_candidate;  // candidates searched, smallest step first; 0: all
  unsigned max_result;     // the search ends once this many records exist; 0: no limit
  // The range of a candidate of step t from the soundness of samples; false when none is sound.
  bool (*find_range)(double& tmin, double& tmax, double t, const std::function<bool(double)>& is_sound);
  bool is_tell_failure;    // print "there is no stable region " and the record count for a range not found
};

// Worker threads of a line search unless its caller names their number: one per hardware
// thread, at least one.
unsigned SuggestionWorkerCount();

// Whether the design moved by t along a direction is sound.
using CSoundTest = std::function<bool(double t, const CDesignSensitivity& direction)>;

// Replaces out by the records of the candidates, smallest step first, that have a range of sound
// t along Σ coef·(alive mode) by a sound test, ordered widest range first (equal widths keep
// their order). Each record holds the combined direction, sized nRB planks and nFix joints, and
// one slot per mode of its candidate. The candidates are scanned by nworker threads, the calling
// one included; each thread takes its sound test from make_is_sound once (the threads' calls may
// run at once) and uses it for all its samples, so a test may keep scratch between its calls but
// must write nothing the threads share and print nothing. The records, their order and every line
// printed (the block-sparse library's messages during a scan included) are those of nworker 1,
// which scans on the calling thread alone.
void LineSearchSuggestions(std::vector<CDesModeBound>& out, const std::set<CRayCollide>& cand,
                           const std::vector<std::pair<unsigned, unsigned>>& aPlankMode,
                           const std::vector<CDesignSensitivity>& aModeSens, unsigned nRB, unsigned nFix,
                           const CLineSearchRules& rules, const std::function<CSoundTest()>& make_is_sound,
                           unsigned nworker = 1);

// The line search with the one sound test is_sound on every thread.
inline void LineSearchSuggestions(std::vector<CDesModeBound>& out, const std::set<CRayCollide>& cand,
                                  const std::vector<std::pair<unsigned, unsigned>>& aPlankMode,
                                  const std::vector<CDesignSensitivity>& aModeSens, unsigned nRB, unsigned nFix,
                                  const CLineSearchRules& rules, const CSoundTest& is_sound, unsigned nworker = 1) {
  LineSearchSuggestions(out, cand, aPlankMode, aModeSens, nRB, nFix, rules,
                        std::function<CSoundTest()>([&is_sound]() { return is_sound; }), nworker);
}

// The sound tests of the toppling search's line search: IsSoundStructure without its capacity
// stage (which sets standard output's flags), each thread's tests one series with its own
// scratch. The lists are only read and must outlive the tests.
std::function<CSoundTest()> TopplingSoundTests(const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                                               const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                                               const Com::CVector3D& gravity, const CContactProp& floor,
                                               const std::vector<CContactPoints_RigidBody3D>& aFP,
                                               const std::vector<CExternalForceOnRigidBody>& aExtForce,
                                               const std::vector<CNailJoint>& aNailJoint);

// The joint-durability line search: the 20 smallest steps, at most 8 records.
inline constexpr CLineSearchRules kLineSearch_JointDurable = {20, 8, FindSuggestionRange_JointDurable, false};
// The toppling-stability line search: every candidate, every record, a line for each failure.
inline constexpr CLineSearchRules kLineSearch_TopplingStable = {0, 0, FindSuggestionRange_TopplingStable, true};

// Items of the joint-durability search, one per joint at the solved state: the hinge moment
// Q = (lambda 3-5)·H (N·m), H the joint's hinge axis on irb1; bounds ±Qmax, the |Q| at which the
// pull ratio reaches 1 at the joint's present tension (no acceptable Q when its nails cannot hold,
// no bound for a joint of two big faces); least-squares goal −Q; violated when |Q| > |Qmax|,
// target the bound on Q's own side. Rates are left empty.
void SetSuggestionItems_JointDurable(CSuggestionTable& table, const std::vector<CCorpel_Ini>& aRI,
                                     const std::vector<CJoint_Fix>& aFix,
                                     const std::vector<CJoint_Fix_Force>& aJFixForce,
                                     const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                                     const std::vector<CNailJoint>& aNailJoint);

// Rates of the joints' hinge moments along every mode of aModeSens (N·m per unit t), from the
// equilibrium rates and the turn of each joint's hinge axis with its plank irb1.
void SetSuggestionRates_JointDurable(CSuggestionTable& table, const std::vector<CDesignSensitivity>& aModeSens,
                                     const std::vector<CCorpel_Ini>& aRI, const std::vector<CCorpel_Def>& aRD,
                                     const std::vector<CJoint_Fix>& aFix,
                                     const std::vector<CJoint_Fix_Force>& aJFixForce,
                                     const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                                     const std::vector<CExternalForceOnRigidBody>& aExtForce,
                                     const Com::CVector3D& gravity, const CContactProp& floor,
                                     const std::vector<CContactPoints_RigidBody3D>& aFP);

// Items of the toppling-stability search, one per active corner (plank by plank, corners in
// order) at the current state: the floor depth d (m, positive below the floor), acceptable from
// 0 up; least-squares goal −d for a lifted corner (d < 0), 0 for the others; violated when lifted,
// target −d. Rates are left empty.
void SetSuggestionItems_TopplingStable(CSuggestionTable& table, const std::vector<CCorpel_Ini>& aRI,
                                       const std::vector<CCorpel_Def>& aRD, const CContactProp& floor,
                                       const std::vector<CContactPoints_RigidBody3D>& aFP);

// Rates of the active corners' floor depths along every mode of aModeSens (m per unit t), from
// the modes' design rates and the equilibrium rates of the corners' planks.
void SetSuggestionRates_TopplingStable(CSuggestionTable& table, const std::vector<CDesignSensitivity>& aModeSens,
                                       const std::vector<CCorpel_Ini>& aRI, const std::vector<CCorpel_Def>& aRD,
                                       const std::vector<CJoint_Fix>& aFix,
                                       const std::vector<CJoint_Fix_Force>& aJFixForce,
                                       const std::vector<CExternalForceOnRigidBody>& aExtForce,
                                       const Com::CVector3D& gravity, const CContactProp& floor,
                                       const std::vector<CContactPoints_RigidBody3D>& aFP);

// Suggestions that bring the joints' hinge moments back within their nails' capacity, no other
// joint going over it: at most 8, widest range first. aRD and aJFixForce become the design's
// static equilibrium. Prints its progress and timings. Empty when no joint's hinge moment is over
// its bound, when nothing is found, or when the equilibrium does not converge.
void GetSuggestionModes_JointDurable(std::vector<CDesModeBound>& out, const std::vector<CCorpel_Ini>& aRI,
                                     std::vector<CCorpel_Def>& aRD, const std::vector<CJoint_Fix>& aFix,
                                     std::vector<CJoint_Fix_Force>& aJFixForce,
                                     const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                                     const std::vector<CNailJoint>& aNailJoint,
                                     const std::vector<CExternalForceOnRigidBody>& aExtForce,
                                     const Com::CVector3D& gravity, const CContactProp& floor,
                                     const std::vector<CContactPoints_RigidBody3D>& aFP);

// Suggestions of one or two modes that put every lifted active corner back on the floor without
// lifting another, widest range first, every candidate checked (no joint-capacity test). aRD and
// aJFixForce become the design's static equilibrium. Prints its progress. Empty when no corner
// has lifted, when nothing is found, or when the equilibrium does not converge. The line search
// runs on nworker threads, the calling one included; 1 keeps it on the calling thread, with the
// same records and lines.
void GetSuggestionModes_TopplingStable(std::vector<CDesModeBound>& out, const std::vector<CCorpel_Ini>& aRI,
                                       std::vector<CCorpel_Def>& aRD, const std::vector<CJoint_Fix>& aFix,
                                       std::vector<CJoint_Fix_Force>& aJFixForce,
                                       const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                                       const std::vector<CNailJoint>& aNailJoint,
                                       const std::vector<CExternalForceOnRigidBody>& aExtForce,
                                       const Com::CVector3D& gravity, const CContactProp& floor,
                                       const std::vector<CContactPoints_RigidBody3D>& aFP,
                                       unsigned nworker = SuggestionWorkerCount());

// ---------------------------------------------------------------------------------------------
// Force-space tables: how the hinge moments and floor depths of a design respond along each of its
// alive design modes (MODE_MOVE_Y left out), re-solved at sampled mode parameters beside their
// first-order predictions from the equilibrium rates.

// The samples along one mode: t = 0.015·(nf − 1), …, 0.015, 0, then 0, −0.015, …, −0.015·(nb − 1),
// each side ending before the first t whose moved design cannot be evaluated or has lifted (at
// most 21 samples per side).
struct CForceSpaceBlock {
  unsigned irb = 0;                           // plank of the mode
  unsigned imode = 0;                         // its DESIGN_MODE
  std::vector<double> aT;                     // mode parameter of each sample (not written)
  std::vector<std::vector<double>> aMoment;   // per sample: nFix re-solved hinge moments (N·m), then nFix predicted
  std::vector<std::vector<double>> aDepth;    // per sample: nCP re-solved floor depths (m), then nCP predicted
};

// The tables of a design.
struct CForceSpace {
  std::vector<double> aQmax;            // per joint the hinge moment (N·m) at which its nails pull out
  unsigned nCP = 0;                     // number of active floor corners
  std::vector<CForceSpaceBlock> aBlock;  // one per alive mode, in the order of the alive-mode list
};

// Puts joints back on their faces and standing edges on the floor, solves the equilibrium in place,
// then samples every alive mode. False, tables empty, when that solve does not converge or the
// rates cannot be solved; the refit and the state stay either way. A joint that joins two big faces
// has no hinge: its moments, rates and bound are 0.
bool GetForceSpace(CForceSpace& fs, std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD,
                   std::vector<CJoint_Fix>& aFix, std::vector<CJoint_Fix_Force>& aJFixForce,
                   const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                   const std::vector<CNailJoint>& aNailJoint, const std::vector<CExternalForceOnRigidBody>& aExtForce,
                   const Com::CVector3D& gravity, const CContactProp& floor,
                   std::vector<CContactPoints_RigidBody3D>& aFP);

// Writes the moment table into fname_force and then the depth table (×10000) into fname_dforce,
// each by a safe save: a header "# m plank mode" per block, one line of "%lf " values per sample,
// two empty lines after each block. Says on standard output why a file failed ("cannot opn file"
// when it cannot be created) and then writes no further file; false in that case.
bool WriteForceSpace(const CForceSpace& fs, const std::string& fname_force, const std::string& fname_dforce);

// GetForceSpace, its bounds ("bndcap : "), corner count ("depthsize ") and end ("print out stat")
// on standard output, then WriteForceSpace into "force.in" and "dforce.in" of the working
// directory. False when the tables could not be made (said why) or a file could not be written.
bool PrintOutForceSpace(std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD, std::vector<CJoint_Fix>& aFix,
                        std::vector<CJoint_Fix_Force>& aJFixForce,
                        const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                        const std::vector<CNailJoint>& aNailJoint,
                        const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
                        const CContactProp& floor, std::vector<CContactPoints_RigidBody3D>& aFP);

#endif

// The built-in demo problems and the settling that every new or shipped design goes through.
#ifndef APP_DEMO_PROBLEMS_H
#define APP_DEMO_PROBLEMS_H

#include "furniture/furniture.h"

// Number of built-in problems; problem 0 is the empty design.
constexpr unsigned kNumDemoProblems = 5;

// Replaces the contents of jrb by built-in problem iprob (0..4) with the tool's model parameters;
// the design is as built, not yet settled. iprob outside 0..4 stops with an assertion.
void BuildDemoProblem(unsigned iprob, CJointedRigidBody& jrb);

// Lets jrb settle for ten seconds (1000 backward-Euler steps of 0.01 s), refits the design to the
// settled state on its friction anchors and re-places the nails; a design without planks is left
// as it is. False, with a message on standard
// output and the design not refitted, when a time step fails (the state is the last one reached).
bool SettleDesign(CJointedRigidBody& jrb);

#endif

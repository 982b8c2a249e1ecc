// The designs shipped beside the program: the start design and those of the file menu, built with
// the model's builders and settled like the demo problems.
#ifndef APP_SHIPPED_DESIGNS_H
#define APP_SHIPPED_DESIGNS_H

#include "furniture/furniture.h"

// A bookcase with the tool's model parameters: two upright sides of height × depth standing on
// the floor width apart (centre to centre, x = ∓width/2), nboard boards nailed between them at
// even heights, the lowest just above the floor, and load (N, downwards) on the middle of the
// highest board. As built, not settled.
CJointedRigidBody MakeBookcase(unsigned nboard, double height, double width, double depth, double load);

// One design file beside the program: its name and how it is made (built, settled, refitted and
// solved, ready to open).
struct CShippedDesign {
  const char* file_name;
  CJointedRigidBody (*make)();
};

// Number of shipped designs; the first is the start design "example0.dat".
constexpr unsigned kNumShippedDesigns = 5;

// The shipped designs in file order: "example0.dat" (a bookcase, sound), "example1.dat" (a bench),
// "example2.dat" (a chair), "example3.dat" (a table whose load on its overhang topples it) and
// "shelf2.dat" (a tall bookcase whose bracket its load overloads).
const CShippedDesign* ShippedDesigns();

#endif

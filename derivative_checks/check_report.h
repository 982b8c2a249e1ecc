// What a derivative check computes, kept apart from how it is printed, and the random draws
// that every check takes its data from.
#ifndef DERIVATIVE_CHECKS_CHECK_REPORT_H
#define DERIVATIVE_CHECKS_CHECK_REPORT_H

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ostrel/matrix3d.h"
#include "ostrel/vector3d.h"

// A source of uniform draws u in [0, 1).
using CheckDraw = std::function<double()>;

// The program's draw: rand()·2^−31 (rand is never seeded, so every run repeats the sequence).
double DrawRand();
// U = 2u − 1 in [−1, 1).
double DrawSigned(const CheckDraw& draw);
// A vector of three U, filled z first, then y, then x.
Com::CVector3D DrawVector(const CheckDraw& draw);
// Bryant-angle rotation, each angle −3 + 6u, drawn in the order c, b, a.
Com::CMatrix3 DrawRotation(const CheckDraw& draw);
// A stiffness 0.01 + 99.99·u.
double DrawStiffness(const CheckDraw& draw);

// One printed item of a check, in printing order.
struct CCheckLine {
  enum Kind {
    TEXT,          // `label` on a line of its own
    FORCE_MOMENT,  // "F *****   M" with F in `numeric`, M in `analytic`
    ENERGY,        // `label`, then "numeric analytic" of the scalars
    VECTOR         // `label` (none when empty), optional relative difference, numeric row, analytic row
  };
  Kind kind;
  std::string label;
  double numeric_energy = 0;
  double analytic_energy = 0;
  Com::CVector3D numeric;
  Com::CVector3D analytic;
  unsigned indent = 0;     // blanks before each vector row
  bool rel_diff = false;   // print |numeric − analytic| / |numeric| between label and rows
};

// Everything one check prints.
struct CCheckReport {
  std::vector<CCheckLine> lines;

  void AddText(const std::string& text);
  void AddForceMoment(const Com::CVector3D& F, const Com::CVector3D& M);
  // Energy quotients: both differences divided by eps.
  void AddEnergy(const std::string& label, double diff, double predicted, double eps);
  // Vector quotients: both differences multiplied by inv_eps.
  void AddVector(const std::string& label, const Com::CVector3D& diff, const Com::CVector3D& predicted,
                 double inv_eps, unsigned indent, bool rel_diff);
};

// Writes the report line by line with the stream's current number format.
void PrintCheckReport(std::ostream& os, const CCheckReport& report);

#endif

/*
 * Supplies derivative checks with random input and turns their results into text. The draw helpers
 * take their numbers from a caller's source, so a check can run on the program's sequence or on a
 * prescribed one. The Add methods append tagged lines to a report, scaling differences into
 * quotients as they store them, and the printer later walks those lines in the order they were
 * added.
 */
#include "derivative_checks/check_report.h"

#include <cstdlib>
#include <string>

double DrawRand() { return std::rand() * 4.656612873077393e-10; }

double DrawSigned(const CheckDraw& draw) { return 2.0 * draw() - 1.0; }

Com::CVector3D DrawVector(const CheckDraw& draw) {
  Com::CVector3D v;
  // Separate statements fix which draw goes to which component; as arguments of one constructor
  // call their order would be unspecified.
  v.z = DrawSigned(draw);
  v.y = DrawSigned(draw);
  v.x = DrawSigned(draw);
  return v;
}

Com::CMatrix3 DrawRotation(const CheckDraw& draw) {
  const double c = -3.0 + 6.0 * draw();
  const double b = -3.0 + 6.0 * draw();
  const double a = -3.0 + 6.0 * draw();
  Com::CMatrix3 R;
  R.SetRotMatrix_BryantAngle(a, b, c);
  return R;
}

double DrawStiffness(const CheckDraw& draw) { return 0.01 + 99.99 * draw(); }

void CCheckReport::AddText(const std::string& text) {
  CCheckLine line;
  line.kind = CCheckLine::TEXT;
  line.label = text;
  lines.push_back(line);
}

void CCheckReport::AddForceMoment(const Com::CVector3D& F, const Com::CVector3D& M) {
  CCheckLine line;
  line.kind = CCheckLine::FORCE_MOMENT;
  // The line has no fields of its own for force and moment, so they share the two vector slots,
  // and the printer must read them back the same way.
  line.numeric = F;
  line.analytic = M;
  lines.push_back(line);
}

void CCheckReport::AddEnergy(const std::string& label, double diff, double predicted, double eps) {
  CCheckLine line;
  line.kind = CCheckLine::ENERGY;
  line.label = label;
  // Dividing by the step turns a change into a slope: a change of 2e-8 over a step of 1e-8 is
  // stored as 2.
  line.numeric_energy = diff / eps;
  line.analytic_energy = predicted / eps;
  lines.push_back(line);
}

void CCheckReport::AddVector(const std::string& label, const Com::CVector3D& diff,
                             const Com::CVector3D& predicted, double inv_eps, unsigned indent,
                             bool rel_diff) {
  CCheckLine line;
  line.kind = CCheckLine::VECTOR;
  line.label = label;
  // The factor is the reciprocal of the step, so a step of 1e-8 is passed as 1e8, unlike in
  // AddEnergy.
  line.numeric = diff * inv_eps;
  line.analytic = predicted * inv_eps;
  line.indent = indent;
  line.rel_diff = rel_diff;
  lines.push_back(line);
}

namespace {

// Three numbers separated by single blanks, in the stream's current notation (no vector
// operator: that one would switch the stream to scientific).
void PrintRow(std::ostream& os, unsigned indent, const Com::CVector3D& v) {
  os << std::string(indent, ' ') << v.x << " " << v.y << " " << v.z << "\n";
}

}  // namespace

void PrintCheckReport(std::ostream& os, const CCheckReport& report) {
  for (const CCheckLine& line : report.lines) {
    switch (line.kind) {
      case CCheckLine::TEXT:
        os << line.label << "\n";
        break;
      case CCheckLine::FORCE_MOMENT:
        os << line.numeric << " *****   " << line.analytic << "\n";
        break;
      case CCheckLine::ENERGY:
        os << line.label << "\n" << line.numeric_energy << " " << line.analytic_energy << "\n";
        break;
      case CCheckLine::VECTOR:
        if (!line.label.empty()) os << line.label << "\n";
        // The error is relative to the numeric row: (3, 4, 0) against (3, 4, 0.05) gives 0.05 / 5
        // = 0.01. A zero numeric row makes this infinite or NaN.
        if (line.rel_diff) os << (line.numeric - line.analytic).Length() / line.numeric.Length() << "\n";
        PrintRow(os, line.indent, line.numeric);
        PrintRow(os, line.indent, line.analytic);
        break;
    }
  }
}

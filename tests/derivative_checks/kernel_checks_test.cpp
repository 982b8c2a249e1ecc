#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "derivative_checks/check_report.h"
#include "derivative_checks/rigid_contact_test.h"
#include "derivative_checks/rigid_pointset_test.h"
#include "fixtures/finite_difference.h"
#include "fixtures/check_draw.h"
#include "fixtures/text_lines.h"

using Com::CMatrix3;
using Com::CVector3D;

namespace {

using fixtures::Lines;
using fixtures::SeededDraw;

struct CCheck {
  const char* name;
  CCheckReport (*run)(const CheckDraw&);
  unsigned draws;     // numbers one run takes
  unsigned lines;     // lines one run prints
  double rtol;        // agreement of the difference quotient with the prediction
  unsigned normal;    // draw that starts the floor normal
  bool unit_normal;   // the check makes the drawn normal unit before use
};

// Forward differences: the error grows with the step (1e-4 for contact, 1e-8 for friction).
const CCheck kChecks[] = {
    {"TestContact", CheckContact, 19, 41, 5e-3, 12, false},
    {"TestStaticFriction", CheckStaticFriction, 22, 35, 1e-4, 15, true},
    {"TestKineticFriction", CheckKineticFriction, 30, 20, 1e-4, 21, false},
    {"TestContact_RigidPointSet", CheckContact_RigidPointSet, 16, 16, 5e-3, 9, false},
    {"TestStaticFriction_RigidPointSet", CheckStaticFriction_RigidPointSet, 16, 16, 2e-3, 9, true},
};

class KernelChecks : public ::testing::TestWithParam<std::tuple<int, unsigned>> {
 protected:
  const CCheck& check = kChecks[std::get<0>(GetParam())];
  CCheckReport report = check.run(SeededDraw(std::get<1>(GetParam())));
};

TEST_P(KernelChecks, DifferenceQuotientsMatchAnalyticDerivatives) {
  unsigned compared = 0;
  for (const CCheckLine& l : report.lines) {
    if (l.kind == CCheckLine::ENERGY) {
      const double scale = std::fabs(l.numeric_energy) + std::fabs(l.analytic_energy);
      EXPECT_LE(std::fabs(l.numeric_energy - l.analytic_energy), check.rtol * scale + 1e-9) << check.name << " " << l.label;
      ++compared;
    } else if (l.kind == CCheckLine::VECTOR) {
      const double scale = l.numeric.Length() + l.analytic.Length();
      EXPECT_LE((l.numeric - l.analytic).Length(), check.rtol * scale + 1e-6) << check.name << " " << l.label;
      ++compared;
    }
  }
  EXPECT_GT(compared, 5u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, KernelChecks,
                         ::testing::Combine(::testing::Range(0, 5), ::testing::ValuesIn(fd::kSeeds)));

TEST(KernelCheckLayout, EachCheckTakesItsDrawsAndPrintsItsLines) {
  for (const CCheck& c : kChecks) {
    unsigned draws = 0;
    const CheckDraw base = SeededDraw(4);
    const CCheckReport rep = c.run([&]() { ++draws; return base(); });
    EXPECT_EQ(c.draws, draws) << c.name;
    std::ostringstream os;
    PrintCheckReport(os, rep);
    EXPECT_EQ(c.lines, Lines(os.str()).size()) << c.name;
    EXPECT_EQ('\n', os.str().back()) << c.name;
  }
}

std::string Printed(const CCheckReport& rep) {
  std::ostringstream os;
  PrintCheckReport(os, rep);
  return os.str();
}

TEST(KernelCheckLayout, FrictionSpringChecksMakeTheNormalUnitTheOthersUseItAsDrawn) {
  for (const CCheck& c : kChecks) {
    // The same draws but for the normal, drawn once as (0.25, 0.125, −0.0625) and once twice as long.
    std::vector<double> seq;
    const CheckDraw base = SeededDraw(11);
    for (unsigned i = 0; i < c.draws; ++i) seq.push_back(base());
    auto run = [&](const double (&normal)[3]) {
      std::vector<double> s = seq;
      for (unsigned k = 0; k < 3; ++k) s[c.normal + k] = normal[k];
      std::size_t i = 0;
      return Printed(c.run([&]() { return s[i++]; }));
    };
    const double shorter[3] = {0.625, 0.5625, 0.46875}, longer[3] = {0.75, 0.625, 0.4375};
    if (c.unit_normal) EXPECT_EQ(run(shorter), run(longer)) << c.name;
    else EXPECT_NE(run(shorter), run(longer)) << c.name;
  }
}

// The label and title lines of a printed check, in order.
std::vector<std::string> Labels(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& l : Lines(text)) {
    if (l.find('_') != std::string::npos || l == "sensitive" || l.rfind("Test ", 0) == 0) out.push_back(l);
  }
  return out;
}

TEST(KernelCheckLayout, LabelsInOrder) {
  const std::vector<std::vector<std::string>> expected = {
      {"dce_du", "dce_dr", "dce_dudu", "dce_drdu", "dce_dudr", "dce_drdr", "sensitive", "dce_dudd", "dce_drdd",
       "dce_duds", "dce_drds", "dce_dudl", "dce_drdl"},
      {"Test Static Friction", "dfv_du", "dfr_du", "dfv_dr", "dfr_dr", "sensitive", "dfv_dd", "dfr_dd", "dfv_ds",
       "dfr_ds", "dfv_dl", "dfr_dl"},
      {"Test Kinetic Friction", "dfv_dr", "dfr_dr"},
      {"dce_du", "dce_dudu", "dce_drdu", "dce_dr", "dce_dudr", "dce_drdr"},
      {"dfe_du", "dfe_dudu", "dfe_drdu", "dfe_dr", "dfe_dudr", "dfe_drdr"},
  };
  for (unsigned i = 0; i < 5; ++i) {
    std::ostringstream os;
    PrintCheckReport(os, kChecks[i].run(SeededDraw(9)));
    EXPECT_EQ(expected[i], Labels(os.str())) << kChecks[i].name;
  }
}

TEST(KernelCheckLayout, StaticFrictionLines) {
  std::ostringstream os;
  PrintCheckReport(os, CheckStaticFriction(SeededDraw(3)));
  const std::vector<std::string> l = Lines(os.str());
  EXPECT_EQ("Test Static Friction", l[0]);
  EXPECT_NE(std::string::npos, l[1].find(" *****   "));
  EXPECT_EQ("dfv_du", l[2]);
  EXPECT_EQ("    ", l[3].substr(0, 4));
  EXPECT_NE(' ', l[3][4]);
  EXPECT_EQ("sensitive", l[14]);
  // "dfv_dl": label, relative difference without indent, then the two indented rows.
  EXPECT_EQ("dfv_dl", l[27]);
  EXPECT_NE(' ', l[28][0]);
  EXPECT_EQ("    ", l[29].substr(0, 4));
  // Writing the force vector switches the stream to scientific notation for good.
  EXPECT_TRUE(os.flags() & std::ios::scientific);
}

TEST(KernelCheckLayout, ContactRowsAndNotation) {
  std::ostringstream os;
  PrintCheckReport(os, CheckContact(SeededDraw(3)));
  const std::vector<std::string> l = Lines(os.str());
  EXPECT_EQ("dce_du", l[0]);
  EXPECT_EQ(1, std::count(l[1].begin(), l[1].end(), ' '));  // numeric, blank, analytic
  EXPECT_NE(' ', l[5][0]);             // current-pose rows are not indented
  EXPECT_EQ("dce_dudd", l[17]);
  EXPECT_EQ("   ", l[19].substr(0, 3));  // three blanks before the rows of dce_dudd
  EXPECT_NE(' ', l[19][3]);
  EXPECT_EQ("dce_drdd", l[21]);
  EXPECT_EQ("    ", l[23].substr(0, 4));
  // The contact check writes no vector through the vector operator: the notation stays general.
  EXPECT_FALSE(os.flags() & std::ios::scientific);
}

TEST(KernelCheckLayout, KineticFrictionHasTwelveUnlabelledRows) {
  std::ostringstream os;
  PrintCheckReport(os, CheckKineticFriction(SeededDraw(3)));
  const std::vector<std::string> l = Lines(os.str());
  EXPECT_EQ("Test Kinetic Friction", l[0]);
  EXPECT_EQ("dfv_dr", l[14]);
  for (unsigned i = 2; i < 14; ++i) EXPECT_EQ(3u, std::count(l[i].begin(), l[i].end(), 'e')) << l[i];
}

TEST(KernelCheckLayout, RelativeDifferenceOfZeroNumericRowIsNotANumber) {
  CCheckReport rep;
  rep.AddVector("x", CVector3D(), CVector3D(), 1e4, 4, true);
  std::ostringstream os;
  PrintCheckReport(os, rep);
  EXPECT_NE(std::string::npos, Lines(os.str())[1].find("nan"));
}

// Numbers of the printed lines: how many there are and how many are in scientific notation.
struct CNotation {
  unsigned numbers = 0, scientific = 0;
};

// "1.234568e-05": a digit, the point, six digits, an exponent of sign and two or three digits.
bool IsScientific(const std::string& t) {
  const std::size_t b = t[0] == '-' ? 1 : 0;
  if (t.size() < b + 12 || t.size() > b + 13) return false;
  if (!std::isdigit(static_cast<unsigned char>(t[b])) || t[b + 1] != '.' || t[b + 8] != 'e') return false;
  if (t[b + 9] != '+' && t[b + 9] != '-') return false;
  for (std::size_t i = b + 2; i < t.size(); ++i) {
    if (i != b + 8 && i != b + 9 && !std::isdigit(static_cast<unsigned char>(t[i]))) return false;
  }
  return true;
}

bool IsNumber(const std::string& t) {
  const std::size_t b = t[0] == '-' ? 1 : 0;
  return b < t.size() && (std::isdigit(static_cast<unsigned char>(t[b])) || t.compare(b, 3, "nan") == 0 ||
                          t.compare(b, 3, "inf") == 0);
}

CNotation CountNotation(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
  CNotation n;
  for (std::size_t i = from; i < to; ++i) {
    std::istringstream is(lines[i]);
    for (std::string tok; is >> tok;) {
      if (!IsNumber(tok)) continue;
      ++n.numbers;
      if (IsScientific(tok)) ++n.scientific;
    }
  }
  return n;
}

// Key e and key f as the keyboard runs them, on standard output.
std::string PressE() {
  ::testing::internal::CaptureStdout();
  TestContact();
  TestStaticFriction();
  TestKineticFriction();
  return ::testing::internal::GetCapturedStdout();
}

std::string PressF() {
  ::testing::internal::CaptureStdout();
  TestContact_RigidPointSet();
  TestStaticFriction_RigidPointSet();
  return ::testing::internal::GetCapturedStdout();
}

TEST(KernelCheckKeys, NotationFollowsTheFirstVectorWrittenAndDrawsRepeatFromTheStart) {
  const std::ios::fmtflags saved = std::cout.flags(), fresh = std::ostringstream().flags();
  std::cout.flags(fresh);
  std::srand(1);  // a generator that was never seeded
  const std::string f_first = PressF();
  const bool f_left_general = !(std::cout.flags() & std::ios::scientific);
  std::cout.flags(fresh);
  std::srand(1);
  const std::string e_first = PressE(), e_second = PressE();
  std::cout.flags(fresh);
  std::srand(1);
  const std::string e_again = PressE();
  std::cout.flags(saved);

  // Key f writes no vector: general notation throughout, and the flag stays clear.
  const std::vector<std::string> f = Lines(f_first);
  EXPECT_LT(CountNotation(f, 0, f.size()).scientific, CountNotation(f, 0, f.size()).numbers);
  EXPECT_TRUE(f_left_general);
  // Key e: the contact check (its 41 lines) in general notation on the first press, everything
  // from the static friction's force line on in scientific; on the second press all scientific.
  const std::vector<std::string> l1 = Lines(e_first), l2 = Lines(e_second);
  ASSERT_EQ(41u + 35u + 20u, l1.size());
  ASSERT_EQ(l1.size(), l2.size());
  const CNotation first_contact = CountNotation(l1, 0, 41), first_rest = CountNotation(l1, 41, l1.size());
  EXPECT_LT(first_contact.scientific, first_contact.numbers);
  EXPECT_EQ(first_rest.numbers, first_rest.scientific);
  const CNotation second = CountNotation(l2, 0, l2.size());
  EXPECT_GT(second.numbers, 0u);
  EXPECT_EQ(second.numbers, second.scientific);
  // The same start of the sequence prints the same; the next press draws new numbers.
  EXPECT_EQ(e_first, e_again);
  EXPECT_NE(Lines(e_first)[1], Lines(e_second)[1]);
}

TEST(CheckDraws, VectorsFillZFirstAndRotationsDrawCBA) {
  const std::vector<double> seq = {0.0, 0.5, 0.75, 0.25, 0.5, 1.0 / 6};
  std::size_t i = 0;
  const CheckDraw draw = [&]() { return seq[i++]; };
  const CVector3D v = DrawVector(draw);
  EXPECT_EQ(CVector3D(0.5, 0.0, -1.0), v);
  const CMatrix3 R = DrawRotation(draw);  // c = −1.5, b = 0, a = −2
  CMatrix3 E;
  E.SetRotMatrix_BryantAngle(-2.0, 0.0, -1.5);
  EXPECT_TRUE(fd::BlockNear(E, R, 0));
}

TEST(CheckDraws, ProgramDrawRepeatsFromTheUnseededStart) {
  std::srand(1);  // the state of a generator that was never seeded
  const double u0 = DrawRand();
  EXPECT_GE(u0, 0.0);
  EXPECT_LT(u0, 1.0);
  std::srand(1);
  EXPECT_EQ(u0, DrawRand());
}

}  // namespace

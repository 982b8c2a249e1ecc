/*
 * Checks that a furniture design survives being written to a text file and read back, and that the
 * OBJ export matches expected geometry. The tests build a model, write it into a scratch folder,
 * often edit the text as a flat list of tokens, then load it and compare models through
 * DiffModels, where an empty string means no difference. Refused loads must leave the target model
 * as it was and print one explanatory line; failed writes must keep the earlier file. Since the
 * model code reports on stdout, the tests capture that output, and each capture has to be ended
 * before the next one starts.
 */
#include "furniture/furniture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/furniture_fixtures.h"
#include "fixtures/scratch_folder.h"
#include "fuzz/load_check.h"

namespace {

using Com::CVector3D;

using fixtures::ReadText;
using fixtures::ScratchFolder;

// Both fixtures add nothing to ScratchFolder. Two classes are needed because GoogleTest names a
// suite after its fixture, so design-file and OBJ tests can be filtered separately.
class DesignFile : public ScratchFolder {};
class ObjExport : public ScratchFolder {};

// Replaces earlier content, so one path can be reused for case after case. The stream is flushed
// and closed on return, which lets a loader open the complete file straight away. Binary mode
// keeps line ends exactly as given.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Splits at whitespace and so forgets the line structure. The index of a token is then its
// position in the design format, which the corruption tests use to address single fields.
std::vector<std::string> Tokens(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> aTok;
  for (std::string tok; in >> tok;) aTok.push_back(tok);
  return aTok;
}

// Puts sep after the last token too: "1" and "2" joined with a line break give "1\n2\n". The
// loader insists on a line end after the last number, so the joined text stays loadable.
std::string Join(const std::vector<std::string>& aTok, const char* sep) {
  std::string text;
  for (const std::string& tok : aTok) text += tok + sep;
  return text;
}

// The shelf with a current state, corner states and multipliers in every stored field.
CJointedRigidBody MakeSettledShelf() {
  // The values are non-zero and sit at different planks, corners and joints, so a field that is
  // dropped or stored under the wrong index shows up in a comparison.
  CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  jrb.aRD[0].disp = CVector3D(0.001, -0.0005, 0.0002);
  jrb.aRD[1].crv[2] = -0.003;
  jrb.aRD[2].velo = CVector3D(0.1, 0, -0.2);
  jrb.aRD[2].omega = CVector3D(0, 0.3, 0);
  jrb.aFP[0].aCP[0].state = 1;
  jrb.aFP[0].aCP[0].depth = 0.0004;
  jrb.aFP[0].aCP[0].anchor = CVector3D(-0.2, 0, -0.15);
  jrb.aFP[1].aCP[3].state = 2;
  jrb.aJFixForce[1].lambda[2] = 3.25;
  jrb.aJFixForce[0].lambda_rate[5] = -1.5;
  jrb.aNailJoint[1].pitch = 0.03;
  // This load comes after the one the small shelf already has, so the corruption test addresses it
  // as load 1.
  jrb.AddExternalForce(0, CVector3D(0.1, 0.05, 0.006), CVector3D(1, -20, 0.5));
  return jrb;
}

TEST_F(DesignFile, EmptyModelLayout) {
  CJointedRigidBody jrb;
  jrb.SetDefaultModelParameters();
  const std::string path = ScratchPath("empty.dat");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(jrb.writeFile(path));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "CJointedRigidBody::writeFile" + path + "\n");
  // The three zeros are the plank, joint and load counts. With nothing to list, the six parameter
  // lines follow directly: 4 + 3 + 3 + 3 + 2 + 2 = 17 numbers, the count the corruption test
  // relies on.
  EXPECT_EQ(ReadText(path),
            "0\n0\n0\n"
            "300.000000 0.012000 0.000010 0.000010\n"
            "0.000000 -10.000000 0.000000\n"
            "0.000000 0.000000 0.000000\n"
            "0.000000 1.000000 0.000000\n"
            "10000.000000 10000.000000\n"
            "0.500000 0.400000\n");
  // A finished write must not leave its ".tmp" companion behind.
  EXPECT_FALSE(Exists(path + ".tmp"));
}

TEST_F(DesignFile, RoundTripIsExact) {
  const CJointedRigidBody jrb = MakeSettledShelf();
  const std::string path1 = ScratchPath("1.dat"), path2 = ScratchPath("2.dat");
  testing::internal::CaptureStdout();
  ASSERT_TRUE(jrb.writeFile(path1));
  CJointedRigidBody loaded;
  ASSERT_TRUE(loaded.loadFile(path1));
  ASSERT_TRUE(loaded.writeFile(path2));
  // Starts from a filled model rather than an empty one, so the load has to replace existing
  // planks and joints instead of adding to them.
  CJointedRigidBody again = fixtures::MakeSmallShelf();
  ASSERT_TRUE(again.loadFile(path2));
  testing::internal::GetCapturedStdout();
  // Six decimals round a value by at most half a unit in the last place, 5e-7, hence this
  // tolerance for the first trip. The second trip starts from values that are already rounded, so
  // text and model must then match exactly.
  EXPECT_EQ(fixtures::DiffModels(loaded, jrb, 5e-7), "");
  EXPECT_EQ(ReadText(path1), ReadText(path2));
  EXPECT_EQ(fixtures::DiffModels(again, loaded, 0), "");
  // Exact equality holds here because 0.03 is written as 0.030000, which parses to the same
  // double.
  EXPECT_EQ(loaded.aNailJoint[1].pitch, 0.03);
  EXPECT_EQ(loaded.aNailJoint[0].aPosHead.size(), jrb.aNailJoint[0].aPosHead.size());
}

TEST_F(DesignFile, ManyPlanksWithoutJointsLoad) {
  CJointedRigidBody jrb;
  jrb.SetDefaultModelParameters();
  // The file holds 40 * 50 = 2000 plank numbers, followed only by two zero counts and 17
  // parameters. The loader's check of the plank count against the rest of the file must still let
  // this through.
  for (int i = 0; i < 40; ++i) jrb.AddRigidBody_Box(0.4, 0.3, 0.012, 300, CVector3D(i, 1, 0), Com::CMatrix3::Identity());
  const std::string path = ScratchPath("d.dat");
  testing::internal::CaptureStdout();
  jrb.writeFile(path);
  CJointedRigidBody loaded;
  EXPECT_TRUE(loaded.loadFile(path));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(fixtures::DiffModels(loaded, jrb, 5e-7), "");
}

TEST_F(DesignFile, SmallCompliancesAreRoundedAwayAndTheHeadRadiusIsNotStored) {
  CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  jrb.aFix[0].ct = 1e-7;
  jrb.aNailJoint[0].rad_head = 0.01;
  const std::string path = ScratchPath("d.dat");
  testing::internal::CaptureStdout();
  jrb.writeFile(path);
  CJointedRigidBody loaded;
  ASSERT_TRUE(loaded.loadFile(path));
  testing::internal::GetCapturedStdout();
  // 1e-7 is below half of the last stored decimal, so it is written as 0.000000 and comes back as
  // exactly 0.
  EXPECT_EQ(loaded.aFix[0].ct, 0);
  // The radius 0.01 set above never reaches the file; the loaded joint has 0.0045 instead.
  EXPECT_EQ(loaded.aNailJoint[0].rad_head, 0.0045);
}

TEST_F(DesignFile, LoadReportsCornersAndJoints) {
  CJointedRigidBody jrb;
  jrb.SetDefaultModelParameters();
  jrb.AddRigidBody_Box(0.4, 0.3, 0.012, 300, CVector3D(0, 0.2, 0), fixtures::UprightAlongY());
  jrb.AddRigidBody_Box(0.4, 0.3, 0.012, 300, CVector3D(0, 1, 0), fixtures::UprightAlongY());
  jrb.aFP[0].aCP[0].state = 1;
  const std::string path = ScratchPath("d.dat");
  testing::internal::CaptureStdout();
  jrb.writeFile(path);
  testing::internal::GetCapturedStdout();
  // A second capture begins here so that the writer's own message stays out of the text compared
  // below.
  testing::internal::CaptureStdout();
  CJointedRigidBody loaded;
  ASSERT_TRUE(loaded.loadFile(path));
  // One line per corner, four for each plank in file order, then the joint count. The state 1
  // given to the first corner appears as "cp1"; the other seven corners show "cp0".
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "read cp1 1\nread cp0 0\nread cp0 0\nread cp0 1\n"
            "read cp0 0\nread cp0 0\nread cp0 0\nread cp0 0\n"
            "nfix 0\n");
}

TEST_F(DesignFile, LineBreaksDoNotMatter) {
  const std::string canonical = ScratchPath("canonical.dat");
  testing::internal::CaptureStdout();
  MakeSettledShelf().writeFile(canonical);
  const std::vector<std::string> aTok = Tokens(ReadText(canonical));
  const std::string one_line = ScratchPath("one_line.dat"), spread = ScratchPath("spread.dat");
  // Two extremes of layout: the whole design on a single line, and each token separated by blank
  // lines and a tab. Both must give exactly the model of the normal layout, hence the tolerance of
  // 0 below.
  WriteText(one_line, Join(aTok, " ") + "\n");
  WriteText(spread, "\n\n" + Join(aTok, "\n\n\t ") + "\n\n");
  CJointedRigidBody a, b, c;
  ASSERT_TRUE(a.loadFile(canonical));
  ASSERT_TRUE(b.loadFile(one_line));
  ASSERT_TRUE(c.loadFile(spread));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(fixtures::DiffModels(b, a, 0), "");
  EXPECT_EQ(fixtures::DiffModels(c, a, 0), "");
}

// Loads path into a copy of the shelf: the result, whether the model stayed as it was, and the output.
struct LoadOutcome {
  bool loaded;
  std::string diff;
  std::string output;
};
LoadOutcome LoadIntoShelf(const std::string& path) {
  // Built once and copied for each call, since the truncation test loads more than a thousand
  // files. It is also the reference that shows whether a refused load changed anything.
  static const CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  CJointedRigidBody jrb = shelf;
  testing::internal::CaptureStdout();
  const bool loaded = jrb.loadFile(path);
  // Braced initialisers run from left to right, so the comparison is done before the capture ends
  // and its text is moved into the outcome.
  return {loaded, fixtures::DiffModels(jrb, shelf, 0), testing::internal::GetCapturedStdout()};
}

// Cuts the file at each byte, from empty up to one byte short. Many cuts fall inside a number and
// leave a shorter one that still parses, such as 0.400000 cut to 0.4000; the required final line
// end is what exposes these.
TEST_F(DesignFile, EveryTruncationIsRefusedWithTheModelUnchanged) {
  const std::string full = ScratchPath("full.dat"), cut = ScratchPath("cut.dat");
  testing::internal::CaptureStdout();
  MakeSettledShelf().writeFile(full);
  testing::internal::GetCapturedStdout();
  const std::string text = ReadText(full);
  // Guards against a nearly empty file, with which the loop would pass while testing almost
  // nothing.
  ASSERT_GT(text.size(), 1000u);
  for (std::size_t n = 0; n < text.size(); ++n) {
    WriteText(cut, text.substr(0, n));
    const LoadOutcome r = LoadIntoShelf(cut);
    EXPECT_FALSE(r.loaded) << n;
    EXPECT_EQ(r.diff, "") << n;
    // rfind with position 0 only tests whether the output starts with this text. The next check
    // wants the first line break to be the last character, so the message is exactly one line.
    EXPECT_EQ(r.output.rfind("cannot load " + cut + ": ", 0), 0u) << n << ": " << r.output;
    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << n << ": " << r.output;
  }
}

TEST_F(DesignFile, CorruptedFieldsAreRefusedWithTheModelUnchanged) {
  const std::string good = ScratchPath("good.dat"), bad = ScratchPath("bad.dat");
  testing::internal::CaptureStdout();
  MakeSettledShelf().writeFile(good);
  testing::internal::GetCapturedStdout();
  const std::vector<std::string> aTok = Tokens(ReadText(good));
  // A plank takes 50 tokens: 26 up to and including its corner count, then 4 corners of 6. Plank p
  // starts at 1 + 50p, so with three planks the joint count is token 151 and joint 0 starts at
  // token 152.
  const int kPlank = 50, kJoint0 = 1 + 3 * kPlank + 1;  // planks first, then the joint count
  const int n = static_cast<int>(aTok.size());
  // These are counted from the end, so the size of the joint section does not matter. A load takes
  // 7 tokens: its plank, a point and a force.
  const int kParam = n - 17, kLoad1 = kParam - 7;  // six parameter lines; the second load just before
  // An itok equal to the token count means append rather than replace. An empty message means the
  // refusal is checked but not its wording, as for a plank count of 4, where joint data gets read
  // as a fourth plank.
  struct Case { int itok; const char* value; const char* message; };
  // Some values probe number limits: 1e999 overflows to infinity on reading, while 1e200 is finite
  // but its square is not. 0.0000004 is positive yet would be written as 0.000000. Joint 0 links
  // planks 0 and 2, so setting either end to the other's number triggers the same message about
  // the second plank.
  const Case cases[] = {
      {0, "-1", "plank count must be 0 to 2147483647, found '-1'"},
      {0, "1000000", "plank count '1000000' is more than the rest of the file holds"},
      {0, "1.5", "plank count is not an integer: '1.5'"},
      {0, "4", ""},
      {1, "nan", "plank 0 design rotation is not finite: 'nan'"},
      {1 + 2, "1e200", "plank 0 design rotation is too long for a rotation vector"},
      {1 + kPlank + 18, "0.0000001e308", "plank 1 rotation increment is too long for a rotation vector"},
      {1 + kPlank + 3, "inf", "plank 1 centre is not finite: 'inf'"},
      {1 + kPlank + 4, "1e999", "plank 1 centre is not finite: '1e999'"},
      {1 + 6, "0", "plank 0 mass must be at least 0.000001, found '0'"},
      {1 + 6, "0.0000004", "plank 0 mass must be at least 0.000001, found '0.0000004'"},
      {1 + kPlank + 6, "-0.432", "plank 1 mass must be at least 0.000001, found '-0.432'"},
      {1 + 7, "-0.001", "plank 0 inertia must not be negative, found '-0.001'"},
      {1 + 2 * kPlank + 9, "-0.0000001", "plank 2 inertia must not be negative, found '-0.0000001'"},
      {1 + 10, "0", "plank 0 box length must be at least 0.000001, found '0'"},
      {1 + 11, "-0.3", "plank 0 box length must be at least 0.000001, found '-0.3'"},
      {1 + 12, "0.0000004", "plank 0 box length must be at least 0.000001, found '0.0000004'"},
      {1 + 2 * kPlank + 25, "3", "plank 2 corner count must be 4, found '3'"},
      {1 + 2 * kPlank + 25, "5", "plank 2 corner count must be 4, found '5'"},
      {1 + 2 * kPlank + 25, "2", "plank 2 corner count must be 4, found '2'"},
      {1 + 30, "3", "plank 0 corner friction state must be 0 to 2, found '3'"},
      {1 + 30, "-1", "plank 0 corner friction state must be 0 to 2, found '-1'"},
      {1 + 31, "2", "plank 0 corner contact flag must be 0 to 1, found '2'"},
      {1 + 31, "true", "plank 0 corner contact flag is not an integer: 'true'"},
      {kJoint0 - 1, "99999", "joint count '99999' is more than the rest of the file holds"},
      {kJoint0 - 1, "-2", "joint count must be 0 to 2147483647, found '-2'"},
      {kJoint0, "0.1x", "joint 0 translational compliance is not a number: '0.1x'"},
      {kJoint0 + 14, "3", "joint 0 first plank must be 0 to 2, found '3'"},
      {kJoint0 + 15, "-1", "joint 0 second plank must be 0 to 2, found '-1'"},
      {kJoint0 + 15, "0", "joint 0 second plank must differ from the first, found '0'"},
      {kJoint0 + 14, "2", "joint 0 second plank must differ from the first, found '2'"},
      {kJoint0 + 16, "3", "joint 0 first face must be 4 to 5, found '3'"},
      {kJoint0 + 17, "6", "joint 0 second face must be 0 to 5, found '6'"},
      {kJoint0 + 32, "0", "joint 0 nail pitch must be at least 0.000001, found '0'"},
      {kJoint0 + 34, "100000", "joint 0 nail-head count '100000' is more than the rest of the file holds"},
      {kLoad1, "3", "load 1 plank must be 0 to 2, found '3'"},
      {kParam + 11, "2.000000", "parameters: floor normal must have unit length"},
      {kParam + 13, "-1", "parameters: contact stiffness must be at least 0.000001, found '-1'"},
      {kParam + 14, "0.000000", "parameters: friction stiffness must be at least 0.000001, found '0.000000'"},
      {kParam + 15, "-0.5", "parameters: static friction must not be negative, found '-0.5'"},
      {kParam + 16, "-0.000001", "parameters: kinetic friction must not be negative, found '-0.000001'"},
      {n, "x", "unexpected text after the design: 'x'"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> aBad = aTok;
    if (c.itok == n) aBad.push_back(c.value);
    else aBad[c.itok] = c.value;
    WriteText(bad, Join(aBad, "\n"));
    const LoadOutcome r = LoadIntoShelf(bad);
    EXPECT_FALSE(r.loaded) << c.message;
    EXPECT_EQ(r.diff, "") << c.message;
    if (c.message[0] != '\0') {
      EXPECT_EQ(r.output, "cannot load " + bad + ": " + c.message + "\n");
    }
  }
  // The canonical file itself is accepted; without its last line end it counts as cut short.
  EXPECT_TRUE(LoadIntoShelf(good).loaded);
  // An inertia of 0 is a thin bar's smallest one written with six decimals: accepted.
  for (const char* zero : {"0.000000", "0", "-0.000000"}) {
    std::vector<std::string> aZero = aTok;
    // Token 9 of plank 0 is its third inertia value. Negative zero is included because it compares
    // equal to 0 and so must not count as negative.
    aZero[1 + 9] = zero;
    WriteText(bad, Join(aZero, "\n"));
    EXPECT_TRUE(LoadIntoShelf(bad).loaded) << zero;
  }
  // A frictionless floor is a design one may study.
  std::vector<std::string> aSlippery = aTok;
  aSlippery[kParam + 15] = aSlippery[kParam + 16] = "0";
  WriteText(bad, Join(aSlippery, "\n"));
  EXPECT_TRUE(LoadIntoShelf(bad).loaded);
  // The joined text ends with a line break, so 0.4 becomes an extra token without a line end of
  // its own. The complaint about unexpected text has to win over the one about the missing line
  // end.
  WriteText(bad, Join(aTok, "\n") + "0.4");
  EXPECT_EQ(LoadIntoShelf(bad).output, "cannot load " + bad + ": unexpected text after the design: '0.4'\n");
  std::string text = ReadText(good);
  // Drops just the final line break; all numbers are still complete, yet the file is refused.
  text.pop_back();
  WriteText(bad, text);
  EXPECT_EQ(LoadIntoShelf(bad).output,
            "cannot load " + bad + ": the last number is not followed by a line end (file cut short?)\n");
}

TEST_F(DesignFile, JointsAndLoadsWithoutPlanksAreRefused) {
  const std::string shelf_path = ScratchPath("shelf.dat"), empty_path = ScratchPath("empty.dat");
  const std::string bad = ScratchPath("bad.dat");
  CJointedRigidBody empty;
  empty.SetDefaultModelParameters();
  testing::internal::CaptureStdout();
  MakeSettledShelf().writeFile(shelf_path);
  empty.writeFile(empty_path);
  testing::internal::GetCapturedStdout();
  // The shelf's joints with its planks taken out; the empty design given one load.
  std::vector<std::string> aJointsOnly = Tokens(ReadText(shelf_path));
  aJointsOnly[0] = "0";
  // Removes tokens 1 to 150, the three planks, so the joint count directly follows the plank count
  // of 0.
  aJointsOnly.erase(aJointsOnly.begin() + 1, aJointsOnly.begin() + 1 + 3 * 50);
  std::vector<std::string> aLoadOnly = Tokens(ReadText(empty_path));
  // Token 2 of the empty design is the load count. The seven tokens inserted after it are plank 0,
  // a point at the origin and a force of -1 along y.
  aLoadOnly[2] = "1";
  aLoadOnly.insert(aLoadOnly.begin() + 3, {"0", "0.0", "0.0", "0.0", "0.0", "-1.0", "0.0"});
  struct Case { std::vector<std::string> aTok; const char* message; };
  const Case cases[] = {
      {aJointsOnly, "joint 0 needs planks, but the design has none"},
      {aLoadOnly, "load 0 needs planks, but the design has none"},
  };
  for (const Case& c : cases) {
    WriteText(bad, Join(c.aTok, "\n"));
    const LoadOutcome r = LoadIntoShelf(bad);
    EXPECT_FALSE(r.loaded) << c.message;
    EXPECT_EQ(r.diff, "") << c.message;
    EXPECT_EQ(r.output, "cannot load " + bad + ": " + c.message + "\n");
  }
}

TEST_F(DesignFile, VectorLinesReadBackWhatTheyWrite) {
  const std::string path = ScratchPath("v.txt");
  FILE* fp = fopen(path.c_str(), "w");
  ASSERT_NE(fp, nullptr);
  myFPrintf(fp, CVector3D(0.25, -10, 1.0 / 3));
  myFPrintfObj(fp, CVector3D(1, 2, 3));
  fprintf(fp, "7 8\n");
  fclose(fp);
  EXPECT_EQ(ReadText(path), "0.250000 -10.000000 0.333333\nv 1.000000 2.000000 3.000000\n7 8\n");
  fp = fopen(path.c_str(), "r");
  ASSERT_NE(fp, nullptr);
  CVector3D v;
  EXPECT_TRUE(myFScanf(fp, v));
  EXPECT_EQ(v, CVector3D(0.25, -10, 0.333333));
  // A failed read must leave v as it was, so the caller never sees a half-filled vector; the
  // unchanged value is checked after each failure.
  EXPECT_FALSE(myFScanf(fp, v));  // the vertex line starts with its tag
  EXPECT_EQ(v, CVector3D(0.25, -10, 0.333333));
  fclose(fp);
  // The short line gets a file of its own, so this check does not depend on where the failed read
  // above left the stream.
  WriteText(path, "7 8\n");
  fp = fopen(path.c_str(), "r");
  ASSERT_NE(fp, nullptr);
  EXPECT_FALSE(myFScanf(fp, v));  // two numbers only
  EXPECT_EQ(v, CVector3D(0.25, -10, 0.333333));
  fclose(fp);
}

TEST_F(DesignFile, MissingFileLeavesTheModelUnchanged) {
  const std::string path = ScratchPath("none.dat");
  const LoadOutcome r = LoadIntoShelf(path);
  EXPECT_FALSE(r.loaded);
  EXPECT_EQ(r.diff, "");
  EXPECT_EQ(r.output, "cannot open file " + path + "\n");
}

TEST_F(DesignFile, FailedWritesKeepThePreviousFile) {
  const CJointedRigidBody jrb = MakeSettledShelf();
  // A folder that does not exist.
  const std::string nodir = ScratchPath("no_such_folder/d.dat");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(jrb.writeFile(nodir));
  EXPECT_FALSE(jrb.writeFileObj(nodir));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "CJointedRigidBody::writeFile" + nodir + "\ncannot open file " + nodir + "\n" +
                "CJointedRigidBody::writeFile : " + nodir + "\ncannot open file " + nodir + "\n");
  // A target that cannot be replaced.
  const std::string folder = ScratchPath("folder");
  // A directory stands where the file should go. Its parent is writable, so the failure is
  // reported as "cannot write" rather than "cannot open", and no temporary file may remain.
  mkdir(folder.c_str(), 0755);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(jrb.writeFile(folder));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "CJointedRigidBody::writeFile" + folder + "\ncannot write file " + folder + "\n");
  EXPECT_FALSE(Exists(folder + ".tmp"));
  // A disk that fills up half-way: the earlier file stays whole.
  const std::string path = ScratchPath("d.dat");
  testing::internal::CaptureStdout();
  ASSERT_TRUE(jrb.writeFile(path));
  testing::internal::GetCapturedStdout();
  const std::string before = ReadText(path);
  // The design must be well over the 1024-byte limit set below, or the write would succeed and the
  // test would prove nothing.
  ASSERT_GT(before.size(), 2048u);
  CJointedRigidBody changed = jrb;
  // Makes the new content differ from the old, so an overwritten file could not pass for the kept
  // one.
  changed.aRI[0].pos.x = 5;
  struct rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  struct rlimit small = old_limit;
  // Only the soft limit is lowered. The hard limit stays, which allows the process to raise the
  // soft one again afterwards.
  small.rlim_cur = 1024;
  // Exceeding the file size limit raises SIGXFSZ, which ends the process by default. With the
  // signal ignored, the write call returns an error that writeFile can report.
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  testing::internal::CaptureStdout();
  const bool written = changed.writeFile(path);
  const std::string output = testing::internal::GetCapturedStdout();
  // Limit and signal handler apply to the whole process, so both are restored before any
  // expectation runs. An assertion that returned earlier would leave later tests with the small
  // limit.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(written);
  EXPECT_EQ(output, "CJointedRigidBody::writeFile" + path + "\ncannot write file " + path + "\n");
  EXPECT_EQ(ReadText(path), before);
  EXPECT_FALSE(Exists(path + ".tmp"));
}

TEST_F(ObjExport, OnePlankMatchesTheGoldenFile) {
  CJointedRigidBody jrb;
  jrb.SetDefaultModelParameters();
  jrb.AddRigidBody_Box(2, 1, 0.5, 300, CVector3D(0, 0, 0), Com::CMatrix3::Identity());
  // Displacement and rotation are set to clearly visible amounts; if the export used them, the
  // vertices would no longer match the golden file.
  jrb.aRD[0].disp = CVector3D(1, 2, 3);  // the export shows the design pose
  jrb.aRD[0].crv[0] = 0.4;
  const std::string path = ScratchPath("one.obj");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(jrb.writeFileObj(path));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "CJointedRigidBody::writeFile : " + path + "\n");
  EXPECT_EQ(ReadText(path), ReadText(FURNITURE_TEST_DATA_DIR "/one_plank.obj"));
}

TEST_F(ObjExport, SecondPlankCountsVerticesAndNormalsOnwards) {
  CJointedRigidBody jrb;
  jrb.SetDefaultModelParameters();
  jrb.AddRigidBody_Box(2, 1, 0.5, 300, CVector3D(0, 0, 0), Com::CMatrix3::Identity());
  jrb.AddRigidBody_Box(2, 1, 0.5, 300, CVector3D(0, 3, 0), Com::CMatrix3::Identity());
  const std::string path = ScratchPath("two.obj");
  testing::internal::CaptureStdout();
  jrb.writeFileObj(path);
  testing::internal::GetCapturedStdout();
  std::istringstream in(ReadText(path));
  std::vector<std::string> aLine;
  for (std::string line; std::getline(in, line);) aLine.push_back(line);
  // One leading line, then 8 vertices, 6 normals and 12 triangles per plank, 53 lines in all. Each
  // kind is grouped across both planks: 16 vertices, 12 normals, then the faces.
  ASSERT_EQ(aLine.size(), 1u + 2 * (8 + 6 + 12));
  EXPECT_EQ(aLine[1 + 16 + 12 + 12], "f 9//11 12//11 10//11");
  // The first vertex of the second plank: half sizes 1, 0.5 and 0.25 taken from the centre (0, 3,
  // 0) give (-1, 2.5, -0.25).
  EXPECT_EQ(aLine[9], "v -1.000000 2.500000 -0.250000");
}

TEST_F(DesignFile, FuzzCorpusAndFoundInputsKeepTheLoadContract) {
  const std::string dir = ScratchPath("contract");
  std::filesystem::create_directories(dir);
  int nfile = 0;
  for (const char* folder : {"corpus", "regressions"}) {
    for (const auto& entry : std::filesystem::directory_iterator(std::string(FURNITURE_TEST_FUZZ_DIR) + "/" + folder)) {
      if (!entry.is_regular_file()) continue;
      testing::internal::CaptureStdout();
      // Returns a description of the broken rule, or an empty string when the input keeps the
      // contract. The directory gives the check a place for its own files.
      const std::string failure = fuzz::CheckLoadContract(ReadText(entry.path().string()), dir);
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(failure, "") << entry.path();
      ++nfile;
    }
  }
  // Without a minimum count, empty input folders would let the test pass with nothing checked.
  EXPECT_GE(nfile, 3);
}

}  // namespace

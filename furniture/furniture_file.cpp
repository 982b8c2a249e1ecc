// Design file (plain text, six-decimal reals) and OBJ export of the design pose.
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "furniture/furniture.h"
#include "ostrel/regular_file.h"

// Six decimals are all that survives: a compliance of 1.0e-5 is written as 0.000010, and
// magnitudes below 0.0000005 become zero.
void myFPrintf(FILE* fp, const Com::CVector3D& v) { fprintf(fp, "%lf %lf %lf\n", v.x, v.y, v.z); }

void myFPrintfObj(FILE* fp, const Com::CVector3D& v) { fprintf(fp, "v %lf %lf %lf\n", v.x, v.y, v.z); }

bool myFScanf(FILE* fp, Com::CVector3D& v) {
  double x, y, z;
  // Reads into locals so that a line with only one or two numbers leaves v alone. The newline in
  // the format skips any run of white space after the third number.
  if (fscanf(fp, "%lf %lf %lf\n", &x, &y, &z) != 3) return false;
  v = Com::CVector3D(x, y, z);
  return true;
}

// The body goes to a neighbouring temporary file, and fname is touched only by the final rename.
// Until then the previous file remains complete on disk. The callback returns nothing, so write
// errors are picked up from the stream afterwards.
SAVE_RESULT SaveReplacing(const std::string& fname, const std::function<void(FILE*)>& write_body) {
  const std::string tmp = fname + ".tmp";
  FILE* fp = fopen(tmp.c_str(), "w");
  if (fp == nullptr) return SAVE_RESULT::CANNOT_OPEN;
  write_body(fp);
  // The error flag has to be read before fclose, after which the stream may no longer be used.
  bool is_ok = ferror(fp) == 0;
  // fclose stands on the left so that it runs even after a write error. It also flushes the
  // buffer, so a full disk may show up only here.
  is_ok = (fclose(fp) == 0) && is_ok;
  is_ok = is_ok && std::rename(tmp.c_str(), fname.c_str()) == 0;
  if (is_ok) return SAVE_RESULT::SAVED;
  std::remove(tmp.c_str());
  return SAVE_RESULT::CANNOT_WRITE;
}

bool WriteFileReplacing(const std::string& fname, const std::function<void(FILE*)>& write_body) {
  const SAVE_RESULT res = SaveReplacing(fname, write_body);
  if (res == SAVE_RESULT::CANNOT_OPEN) std::cout << "cannot open file " << fname << std::endl;
  if (res == SAVE_RESULT::CANNOT_WRITE) std::cout << "cannot write file " << fname << std::endl;
  return res == SAVE_RESULT::SAVED;
}

namespace {

// The order of these writes is the file format: planks, joints, loads, parameters. ReadDesign and
// its helpers consume the numbers in the same order, so a field added here must be added there and
// to the per-record counts. Line breaks are for people; the reader accepts any white space.
void WriteDesign(FILE* fp, const CJointedRigidBody& jrb) {
  fprintf(fp, "%d\n", static_cast<int>(jrb.aRI.size()));
  for (unsigned irb = 0; irb < jrb.aRI.size(); ++irb) {
    const CCorpel_Ini& ri = jrb.aRI[irb];
    const CCorpel_Def& rd = jrb.aRD[irb];
    fprintf(fp, "%lf %lf %lf\n", ri.crv[0], ri.crv[1], ri.crv[2]);
    myFPrintf(fp, ri.pos);
    fprintf(fp, "%lf %lf %lf %lf\n", ri.mass, ri.inertia[0], ri.inertia[1], ri.inertia[2]);
    fprintf(fp, "%lf %lf %lf\n", ri.len[0], ri.len[1], ri.len[2]);
    myFPrintf(fp, rd.disp);
    fprintf(fp, "%lf %lf %lf\n", rd.crv[0], rd.crv[1], rd.crv[2]);
    myFPrintf(fp, rd.velo);
    myFPrintf(fp, rd.omega);
    const std::vector<CFrictionPoint>& aCP = jrb.aFP[irb].aCP;
    fprintf(fp, "%d\n", static_cast<int>(aCP.size()));
    for (const CFrictionPoint& cp : aCP) {
      fprintf(fp, "%lf\n", cp.depth);
      myFPrintf(fp, cp.anchor);
      // The reader accepts friction states 0 to 2 and contact flags 0 or 1; other values would
      // make the file unloadable.
      fprintf(fp, "%d %d\n", cp.state, cp.contact ? 1 : 0);
    }
  }
  fprintf(fp, "%d\n", static_cast<int>(jrb.aFix.size()));
  for (unsigned ifix = 0; ifix < jrb.aFix.size(); ++ifix) {
    const CJoint_Fix& jf = jrb.aFix[ifix];
    fprintf(fp, "%lf %lf\n", jf.ct, jf.cr);
    myFPrintf(fp, jf.pos_joint);
    for (const Com::CVector3D& axis : jf.axis) myFPrintf(fp, axis);
    fprintf(fp, "%d %d\n", static_cast<int>(jf.irb0), static_cast<int>(jf.irb1));
    fprintf(fp, "%d %d\n", static_cast<int>(jrb.aFixDir[ifix].first), static_cast<int>(jrb.aFixDir[ifix].second));
    const CJoint_Fix_Force& jff = jrb.aJFixForce[ifix];
    fprintf(fp, "%lf %lf %lf %lf %lf %lf\n", jff.lambda[0], jff.lambda[1], jff.lambda[2], jff.lambda[3],
            jff.lambda[4], jff.lambda[5]);
    fprintf(fp, "%lf %lf %lf %lf %lf %lf\n", jff.lambda_rate[0], jff.lambda_rate[1], jff.lambda_rate[2],
            jff.lambda_rate[3], jff.lambda_rate[4], jff.lambda_rate[5]);
    const CNailJoint& nail = jrb.aNailJoint[ifix];
    // The pitch must reach 0.000001 to be read back, while the two capacities and the nail length
    // may be any finite number.
    fprintf(fp, "%lf\n%lf\n%lf\n%lf\n", nail.cap_shear, nail.cap_pull, nail.pitch, nail.len_nail);
    fprintf(fp, "%d\n", static_cast<int>(nail.aPosHead.size()));
    for (const Com::CVector3D& head : nail.aPosHead) myFPrintf(fp, head);
  }
  fprintf(fp, "%d\n", static_cast<int>(jrb.aExtForce.size()));
  for (const CExternalForceOnRigidBody& ef : jrb.aExtForce) {
    fprintf(fp, "%d\n", static_cast<int>(ef.irb));
    myFPrintf(fp, ef.pos_local);
    myFPrintf(fp, ef.force);
  }
  fprintf(fp, "%lf %lf %lf %lf\n", jrb.rho, jrb.thickness, jrb.joint_ct, jrb.joint_cr);
  myFPrintf(fp, jrb.gravity);
  myFPrintf(fp, jrb.contact_prop.floor_pos);
  myFPrintf(fp, jrb.contact_prop.floor_normal);
  fprintf(fp, "%lf %lf\n", jrb.contact_prop.stiff_contact, jrb.contact_prop.stiff_friction);
  fprintf(fp, "%lf %lf\n", jrb.mu_s, jrb.mu_k);
}

bool IsFileSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The value that a six-decimal write of v reads back as.
double RoundedAsStored(double v) {
  // The longest finite double prints as a sign, 309 digits, a point and six decimals, 317
  // characters, so the buffer does not truncate.
  char buf[512];
  snprintf(buf, sizeof(buf), "%lf", v);
  return std::strtod(buf, nullptr);
}

// Smallest positive value the file can hold; positive quantities below it would be stored as 0.
constexpr double kMinStoredPositive = 0.000001;

// Numbers of a design file in order, whatever the white space between them; every read is checked
// and the first problem is kept as a one-line description.
class CDesignReader {
public:
  // Splits the text once into begin and end offsets, which gives Count the number of tokens left.
  // The text "2", line end, space, "0.5", line end yields the pairs (0, 1) and (3, 6). Trailing
  // white space adds no token, because begin then equals i.
  explicit CDesignReader(const std::string& text) : text_(text) {
    std::size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && IsFileSpace(text[i])) ++i;
      const std::size_t begin = i;
      while (i < text.size() && !IsFileSpace(text[i])) ++i;
      if (i > begin) aToken_.push_back(std::make_pair(begin, i));
    }
  }

  // Names the record that the following reads belong to, e.g. "plank 2".
  void SetRecord(const std::string& record) { record_ = record; }

  bool Real(double& v, const char* field) {
    std::string tok;
    if (!Next(tok, field)) return false;
    char* end = nullptr;
    const double x = std::strtod(tok.c_str(), &end);
    // The whole token must be consumed, so "1.5x" is refused rather than read as 1.5.
    if (end != tok.c_str() + tok.size()) return Fail(field, "is not a number: " + Shown(tok));
    // strtod accepts words such as "inf" and "nan" and turns 1e999 into infinity, so finiteness
    // needs its own test.
    if (!std::isfinite(x)) return Fail(field, "is not finite: " + Shown(tok));
    v = x;
    return true;
  }

  // Stops at the first bad component, with earlier ones already stored. That does no harm because
  // loadFile drops the whole parsed model on failure.
  bool Real3(double v[3], const char* field) { return Real(v[0], field) && Real(v[1], field) && Real(v[2], field); }

  bool Vector(Com::CVector3D& v, const char* field) { return Real(v.x, field) && Real(v.y, field) && Real(v.z, field); }

  // A conformal rotation vector; one so long that its matrix overflows would put the plank nowhere.
  bool Rotation(double v[3], const char* field) {
    if (!Real3(v, field)) return false;
    Com::CMatrix3 R;
    R.SetRotMatrix_CRV(v);
    for (double m : R.mat) {
      if (!std::isfinite(m)) return Fail(field, "is too long for a rotation vector");
    }
    return true;
  }

  // A real that must stay positive once stored with six decimals.
  bool Positive(double& v, const char* field) {
    if (!Real(v, field)) return false;
    if (!(v >= kMinStoredPositive)) return Fail(field, "must be at least 0.000001, found " + Shown(last_));
    return true;
  }

  // A real that must not be negative (0 allowed).
  bool NonNegative(double& v, const char* field) {
    if (!Real(v, field)) return false;
    if (!(v >= 0)) return Fail(field, "must not be negative, found " + Shown(last_));
    return true;
  }

  bool Int(int& v, int lo, int hi, const char* field) {
    std::string tok;
    if (!Next(tok, field)) return false;
    // strtol sets errno on overflow but does not reset it on success, so a leftover ERANGE would
    // condemn a good number.
    errno = 0;
    char* end = nullptr;
    const long x = std::strtol(tok.c_str(), &end, 10);
    // Parsing stops at a decimal point, so "3.0" is refused where an integer is expected.
    if (end != tok.c_str() + tok.size() || tok.empty() || errno == ERANGE) {
      return Fail(field, "is not an integer: " + Shown(tok));
    }
    // The range is checked on the long value, before the cast to int could change it.
    if (x < lo || x > hi) {
      const std::string range = (lo == hi) ? std::to_string(lo) : std::to_string(lo) + " to " + std::to_string(hi);
      return Fail(field, "must be " + range + ", found " + Shown(tok));
    }
    v = static_cast<int>(x);
    return true;
  }

  // A count of records of at least per_item numbers each, bounded by what the rest of the file holds.
  bool Count(unsigned& n, unsigned per_item, const char* field) {
    int v = 0;
    if (!Int(v, 0, 2147483647, field)) return false;
    // Computed in 64 bits: the largest accepted count times 50 numbers per plank is about 1.07e11,
    // which would wrap in 32 bits.
    const unsigned long long need = static_cast<unsigned long long>(v) * per_item;
    // The count's own token is already consumed, so only the numbers after it are compared: 3
    // planks need at least 150. This bounds later loops and allocations by the file's real size.
    // The subtraction cannot go below zero, since itoken_ advances only while tokens remain.
    if (need > aToken_.size() - itoken_) return Fail(field, Shown(last_) + " is more than the rest of the file holds");
    n = static_cast<unsigned>(v);
    return true;
  }

  // After the last record: nothing but white space may follow, and the file must not end inside a number.
  bool Finish() {
    if (itoken_ < aToken_.size()) {
      const std::pair<std::size_t, std::size_t>& t = aToken_[itoken_];
      return Fail("", "unexpected text after the design: " + Shown(text_.substr(t.first, t.second - t.first)));
    }
    // A file cut inside its last number can still parse, as when "0.400000" becomes "0.4". The
    // writer ends with a line end, so its absence reveals the cut.
    if (!text_.empty() && !IsFileSpace(text_.back())) {
      return Fail("", "the last number is not followed by a line end (file cut short?)");
    }
    return true;
  }

  // Returns false so that a check can report and leave in one statement. Record, field and reason
  // are joined into one line, for example: plank 2 mass must be at least 0.000001, found '0'. An
  // empty field name is left out.
  bool Fail(const char* field, const std::string& what) {
    std::string where = record_;
    if (field[0] != '\0') where += where.empty() ? field : std::string(" ") + field;
    error = where.empty() ? what : where + " " + what;
    return false;
  }

  std::string error;

private:
  // The single place where a token is consumed. It also keeps the raw text in last_, so range
  // messages can quote what the file said rather than the converted value.
  bool Next(std::string& tok, const char* field) {
    if (itoken_ >= aToken_.size()) return Fail(field, "is missing: the file ends early");
    const std::pair<std::size_t, std::size_t>& t = aToken_[itoken_++];
    tok = text_.substr(t.first, t.second - t.first);
    last_ = tok;
    return true;
  }

  // A token as it may appear in a one-line message: shortened, control bytes replaced.
  static std::string Shown(const std::string& tok) {
    std::string s = tok.substr(0, 24);
    for (char& c : s) {
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
    }
    if (tok.size() > 24) s += "...";
    return "'" + s + "'";
  }

  // A reference, not a copy: the string given to the constructor must outlive the reader and stay
  // unchanged, since the tokens are offsets into it.
  const std::string& text_;
  std::vector<std::pair<std::size_t, std::size_t>> aToken_;
  std::size_t itoken_ = 0;
  std::string record_;
  std::string last_;
};

// Numbers per record, for bounding the counts: a plank with its four corners, a joint without its
// nail heads, one nail head, one load.
constexpr unsigned kNumPerPlank = 25 + 1 + 4 * 6;
// In write order: compliances, joint point, three axes, plank indices, faces, six multipliers with
// six rates, four nail values and the head count, 35 in all. Too large a value here would refuse
// valid files.
constexpr unsigned kNumPerJoint = 2 + 3 + 9 + 2 + 2 + 12 + 4 + 1;
constexpr unsigned kNumPerHead = 3;
constexpr unsigned kNumPerLoad = 1 + 3 + 3;

// Fills local records and appends them to the three plank lists only after the last check, so
// those lists keep equal lengths even when a plank is refused.
bool ReadPlank(CDesignReader& in, CJointedRigidBody& jrb) {
  CCorpel_Ini ri;
  CCorpel_Def rd;
  // A plank without mass, or with negative mass or inertia, makes every time step run away.
  // An inertia may be 0: a thin bar's smallest one is stored as 0.000000.
  if (!in.Rotation(ri.crv, "design rotation") || !in.Vector(ri.pos, "centre") || !in.Positive(ri.mass, "mass")) {
    return false;
  }
  for (double& inertia : ri.inertia) {
    if (!in.NonNegative(inertia, "inertia")) return false;
  }
  for (double& len : ri.len) {
    if (!in.Positive(len, "box length")) return false;
  }
  if (!in.Vector(rd.disp, "displacement") || !in.Rotation(rd.crv, "rotation increment") ||
      !in.Vector(rd.velo, "velocity") || !in.Vector(rd.omega, "angular velocity")) {
    return false;
  }
  int ncp = 0;
  // Only 4 is accepted because the loop below runs over the corners that fp already has, not over
  // the number read.
  if (!in.Int(ncp, 4, 4, "corner count")) return false;
  CContactPoints_RigidBody3D fp;
  for (CFrictionPoint& cp : fp.aCP) {
    int state = 0, contact = 0;
    if (!in.Real(cp.depth, "corner depth") || !in.Vector(cp.anchor, "corner anchor") ||
        !in.Int(state, 0, 2, "corner friction state") || !in.Int(contact, 0, 1, "corner contact flag")) {
      return false;
    }
    cp.state = state;
    cp.contact = contact == 1;
  }
  jrb.aRI.push_back(ri);
  jrb.aRD.push_back(rd);
  jrb.aFP.push_back(fp);
  return true;
}

bool ReadJoint(CDesignReader& in, CJointedRigidBody& jrb) {
  if (jrb.aRI.empty()) return in.Fail("", "needs planks, but the design has none");
  // The check above ensures this is at least 0. The upper limit makes a joint refer only to planks
  // already read.
  const int irb_max = static_cast<int>(jrb.aRI.size()) - 1;
  CJoint_Fix jf;
  int irb0 = 0, irb1 = 0, idir0 = 0, idir1 = 0;
  if (!in.Real(jf.ct, "translational compliance") || !in.Real(jf.cr, "rotational compliance") ||
      !in.Vector(jf.pos_joint, "joint point") || !in.Vector(jf.axis[0], "axis") || !in.Vector(jf.axis[1], "axis") ||
      !in.Vector(jf.axis[2], "axis") || !in.Int(irb0, 0, irb_max, "first plank") ||
      !in.Int(irb1, 0, irb_max, "second plank")) {
    return false;
  }
  // A joint of a plank with itself has no block system.
  if (irb1 == irb0) return in.Fail("second plank", "must differ from the first, found '" + std::to_string(irb1) + "'");
  // The same rule that AddFixJoint asserts: the first plank is joined at a big face, 4 or 5, the
  // second at any of its six.
  if (!in.Int(idir0, 4, 5, "first face") || !in.Int(idir1, 0, 5, "second face")) return false;
  jf.irb0 = irb0;
  jf.irb1 = irb1;
  CJoint_Fix_Force jff;
  for (double& lambda : jff.lambda) {
    if (!in.Real(lambda, "multiplier")) return false;
  }
  for (double& rate : jff.lambda_rate) {
    if (!in.Real(rate, "multiplier rate")) return false;
  }
  CNailJoint nail;
  unsigned nhead = 0;
  if (!in.Real(nail.cap_shear, "nail shear capacity") || !in.Real(nail.cap_pull, "nail pull-out capacity") ||
      !in.Positive(nail.pitch, "nail pitch") || !in.Real(nail.len_nail, "nail length") ||
      !in.Count(nhead, kNumPerHead, "nail-head count")) {
    return false;
  }
  // Count has already confirmed that three numbers per head remain, so a false count cannot
  // trigger a huge allocation.
  nail.aPosHead.resize(nhead);
  for (Com::CVector3D& head : nail.aPosHead) {
    if (!in.Vector(head, "nail head")) return false;
  }
  // The four joint lists grow together, and only once the entire record has been accepted. The
  // nails are taken from the file, not placed anew.
  jrb.aFix.push_back(jf);
  jrb.aFixDir.push_back(std::make_pair(static_cast<unsigned>(idir0), static_cast<unsigned>(idir1)));
  jrb.aJFixForce.push_back(jff);
  jrb.aNailJoint.push_back(nail);
  return true;
}

bool ReadLoad(CDesignReader& in, CJointedRigidBody& jrb) {
  if (jrb.aRI.empty()) return in.Fail("", "needs planks, but the design has none");
  CExternalForceOnRigidBody ef;
  int irb = 0;
  // The index is checked against the planks read so far, which is why loads come after planks in
  // the file.
  if (!in.Int(irb, 0, static_cast<int>(jrb.aRI.size()) - 1, "plank") || !in.Vector(ef.pos_local, "point") ||
      !in.Vector(ef.force, "force")) {
    return false;
  }
  ef.irb = irb;
  jrb.aExtForce.push_back(ef);
  return true;
}

bool ReadParameters(CDesignReader& in, CJointedRigidBody& jrb) {
  in.SetRecord("parameters:");
  CContactProp& cp = jrb.contact_prop;
  if (!in.Real(jrb.rho, "density") || !in.Real(jrb.thickness, "thickness") ||
      !in.Real(jrb.joint_ct, "joint compliance") || !in.Real(jrb.joint_cr, "joint compliance") ||
      !in.Vector(jrb.gravity, "gravity") || !in.Vector(cp.floor_pos, "floor point") ||
      !in.Vector(cp.floor_normal, "floor normal")) {
    return false;
  }
  // Judged as stored, so that a file written back from this model is accepted again.
  const Com::CVector3D n(RoundedAsStored(cp.floor_normal.x), RoundedAsStored(cp.floor_normal.y),
                         RoundedAsStored(cp.floor_normal.z));
  // The tolerance leaves room for six-decimal rounding: three components of 0.577350 give a length
  // of about 0.9999995 and pass, while (1, 1, 0) with length 1.414 is refused. The negated form
  // also refuses NaN.
  if (!(std::fabs(n.Length() - 1) <= 1.0e-5)) return in.Fail("floor normal", "must have unit length");
  return in.Positive(cp.stiff_contact, "contact stiffness") && in.Positive(cp.stiff_friction, "friction stiffness") &&
         in.NonNegative(jrb.mu_s, "static friction") && in.NonNegative(jrb.mu_k, "kinetic friction");
}

// Planks must come first, because joints and loads are checked against the plank list as they are
// read. Each record is named before it is read so that an error points to it; the name is cleared
// before each later count, whose message then carries the field alone.
bool ReadDesign(CDesignReader& in, CJointedRigidBody& jrb) {
  unsigned nrb = 0, nfix = 0, nload = 0;
  if (!in.Count(nrb, kNumPerPlank, "plank count")) return false;
  for (unsigned irb = 0; irb < nrb; ++irb) {
    in.SetRecord("plank " + std::to_string(irb));
    if (!ReadPlank(in, jrb)) return false;
  }
  in.SetRecord("");
  if (!in.Count(nfix, kNumPerJoint, "joint count")) return false;
  for (unsigned ifix = 0; ifix < nfix; ++ifix) {
    in.SetRecord("joint " + std::to_string(ifix));
    if (!ReadJoint(in, jrb)) return false;
  }
  in.SetRecord("");
  if (!in.Count(nload, kNumPerLoad, "load count")) return false;
  for (unsigned iload = 0; iload < nload; ++iload) {
    in.SetRecord("load " + std::to_string(iload));
    if (!ReadLoad(in, jrb)) return false;
  }
  if (!ReadParameters(in, jrb)) return false;
  in.SetRecord("");
  return in.Finish();
}

// Largest design file read: far more than any design needs, and a bound on the memory a file
// named by mistake (a disk image, a log) can take.
constexpr std::size_t kMaxDesignFileBytes = 16u << 20;

}  // namespace

bool CJointedRigidBody::writeFile(const std::string& fname) const {
  std::cout << "CJointedRigidBody::writeFile" << fname << std::endl;
  // WriteDesign walks planks and joints with one index each and reads the companion lists at that
  // index, so unequal lengths would read past an end.
  assert(aRD.size() == aRI.size() && aFP.size() == aRI.size());
  assert(aFixDir.size() == aFix.size() && aJFixForce.size() == aFix.size() && aNailJoint.size() == aFix.size());
  return WriteFileReplacing(fname, [this](FILE* fp) { WriteDesign(fp, *this); });
}

bool CJointedRigidBody::loadFile(const std::string& fname) {
  // A FIFO would block the open and a device such as /dev/zero never ends: only a regular file is
  // read.
  std::string text;
  // The limit of 16u << 20 is 16777216 bytes. Each failure prints its own reason and returns
  // before the model is touched.
  switch (Com::ReadRegularFile(fname, kMaxDesignFileBytes, text)) {
    case Com::FILE_READ::READ:
      break;
    case Com::FILE_READ::CANNOT_OPEN:
      std::cout << "cannot open file " << fname << std::endl;
      return false;
    case Com::FILE_READ::NOT_REGULAR:
      std::cout << "cannot load " << fname << ": not a regular file" << std::endl;
      return false;
    case Com::FILE_READ::READ_ERROR:
      std::cout << "cannot load " << fname << ": read error" << std::endl;
      return false;
    case Com::FILE_READ::TOO_LARGE:
      std::cout << "cannot load " << fname << ": more than " << kMaxDesignFileBytes
                << " bytes, too large for a design file" << std::endl;
      return false;
  }
  // Parsed into a separate model: only a fully valid file replaces this one.
  CJointedRigidBody loaded;
  CDesignReader in(text);
  // A failure can leave loaded half filled. It is a local model, so it simply disappears while the
  // current one stays as it was.
  if (!ReadDesign(in, loaded)) {
    std::cout << "cannot load " << fname << ": " << in.error << std::endl;
    return false;
  }
  for (const CContactPoints_RigidBody3D& fp_rb : loaded.aFP) {
    for (const CFrictionPoint& cp : fp_rb.aCP) std::cout << "read cp" << cp.state << " " << (cp.contact ? 1 : 0) << std::endl;
  }
  std::cout << "nfix " << loaded.aFix.size() << std::endl;
  *this = loaded;
  return true;
}

bool CJointedRigidBody::writeFileObj(const std::string& fname) const {
  std::cout << "CJointedRigidBody::writeFile : " << fname << std::endl;
  // Vertex k = 1–8 of a box at the signs (sx, sy, sz); normals −x, +x, −y, +y, −z, +z.
  static const double aSign[8][3] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                                     {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};
  static const double aNormal[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
  // Twelve triangles (vertex, vertex, vertex, normal), counter-clockwise seen from outside.
  static const int aTri[12][4] = {{1, 4, 2, 5}, {1, 3, 4, 5}, {5, 6, 8, 6}, {5, 8, 7, 6}, {1, 2, 6, 3}, {1, 6, 5, 3},
                                  {4, 3, 8, 4}, {3, 7, 8, 4}, {1, 7, 3, 1}, {1, 5, 7, 1}, {2, 4, 8, 2}, {2, 8, 6, 2}};
  // OBJ numbers vertices and normals from 1 across the entire file. Writing all vertices, then all
  // normals, then the faces lets a plank's indices follow from its position alone: 8 vertices and
  // 6 normals for each plank before it.
  return WriteFileReplacing(fname, [this](FILE* fp) {
    fprintf(fp, "g furniture\n");
    for (const CCorpel_Ini& ri : aRI) {
      // The x sign changes fastest, then y, then z, so vertex 4 is (+, +, -). The triangle table
      // depends on this order.
      for (const double* sg : aSign) {
        myFPrintfObj(fp, ri.GetInitialPosition(
                             Com::CVector3D(0.5 * sg[0] * ri.len[0], 0.5 * sg[1] * ri.len[1], 0.5 * sg[2] * ri.len[2])));
      }
    }
    for (const CCorpel_Ini& ri : aRI) {
      const Com::CMatrix3 R = ri.GetInitialRotMatrix();
      for (const double* nm : aNormal) {
        // Directions take the rotation only; the plank's position must not enter them.
        const Com::CVector3D n = R * Com::CVector3D(nm[0], nm[1], nm[2]);
        fprintf(fp, "vn %lf %lf %lf\n", n.x, n.y, n.z);
      }
    }
    for (unsigned irb = 0; irb < aRI.size(); ++irb) {
      // Offsets of this plank's block. For plank 1 they are 8 and 6, so the first triangle {1, 4,
      // 2, 5} is written as f 9//11 12//11 10//11.
      const int iv = 8 * irb, in = 6 * irb;
      for (const int* t : aTri) {
        fprintf(fp, "f %d//%d %d//%d %d//%d\n", iv + t[0], in + t[3], iv + t[1], in + t[3], iv + t[2], in + t[3]);
      }
    }
  });
}

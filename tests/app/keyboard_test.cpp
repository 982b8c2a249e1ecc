// Keyboard commands, camera keys and window sizes, without a window: each key's decision runs on
// the application's globals from one start state.
#include "app/keyboard.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/display.h"
#include "app/display_layout.h"
#include "fixtures/app_fixtures.h"
#include "fixtures/cout_format.h"
#include "fixtures/furniture_fixtures.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/text_lines.h"
#include "furniture/joint_connectivity.h"
#include "guidance/edit_furniture.h"
#include "guidance/edit_mode.h"
#include "guidance/nail_bound_furniture.h"

using Com::CVector3D;

namespace {

// ---------------------------------------------------------------------------------------------
// The state a key may change, and what differs between two of them.

struct CKeyState {
  CJointedRigidBody jrb, jrb_pre;
  std::vector<CJointedRigidBody> aSggJRB;
  std::vector<CDesModeBound> aDesModeBound;
  CDesModeBound desModeBound;
  CSimulationSensitivity simSens;
  int imode_system, imode_userstudy, isgg_hover, ind_picked_obj, rigid_edit_mode, nPosAddPlank;
  bool is_animation, is_show_feedback;
  Com::View::CCamera_2DH camera_des, camera_sim;
  std::map<std::string, std::string> files;  // name and content of each file in the working directory
};

CKeyState Capture() {
  CKeyState s{jrb, jrb_pre, aSggJRB, aDesModeBound, desModeBound, simSens, imode_system, imode_userstudy,
              isgg_hover, ind_picked_obj, rigid_edit_mode, nPosAddPlank, is_animation, is_show_feedback,
              camera_des, camera_sim, {}};
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    s.files[entry.path().filename()] = fixtures::ReadText(entry.path());
  }
  return s;
}

// The design part of a model: everything but the current state and the floor corners.
std::string DiffDesign(CJointedRigidBody a, CJointedRigidBody b) {
  for (CJointedRigidBody* m : {&a, &b}) {
    m->aRD.assign(m->aRI.size(), CCorpel_Def());
    m->aJFixForce.assign(m->aFix.size(), CJoint_Fix_Force());
    m->aFP.assign(m->aRI.size(), CContactPoints_RigidBody3D());
  }
  return fixtures::DiffModels(a, b, 0);
}

bool SameState(const CJointedRigidBody& a, const CJointedRigidBody& b) {
  if (a.aRD.size() != b.aRD.size() || a.aJFixForce.size() != b.aJFixForce.size()) return false;
  for (unsigned i = 0; i < a.aRD.size(); ++i) {
    if (a.aRD[i].disp != b.aRD[i].disp || std::memcmp(a.aRD[i].crv, b.aRD[i].crv, sizeof(a.aRD[i].crv)) != 0) {
      return false;
    }
  }
  for (unsigned j = 0; j < a.aJFixForce.size(); ++j) {
    if (std::memcmp(a.aJFixForce[j].lambda, b.aJFixForce[j].lambda, sizeof(a.aJFixForce[j].lambda)) != 0) return false;
  }
  return true;
}

bool SameCorners(const CJointedRigidBody& a, const CJointedRigidBody& b) {
  if (a.aFP.size() != b.aFP.size()) return false;
  for (unsigned i = 0; i < a.aFP.size(); ++i) {
    for (unsigned k = 0; k < 4; ++k) {
      const CFrictionPoint &p = a.aFP[i].aCP[k], &q = b.aFP[i].aCP[k];
      if (p.anchor != q.anchor || p.contact != q.contact || p.state != q.state || p.depth != q.depth) return false;
    }
  }
  return true;
}

bool SameModels(const std::vector<CJointedRigidBody>& a, const std::vector<CJointedRigidBody>& b) {
  if (a.size() != b.size()) return false;
  for (unsigned i = 0; i < a.size(); ++i) {
    if (!fixtures::DiffModels(a[i], b[i], 0).empty()) return false;
  }
  return true;
}

bool SameSlots(const CDesModeBound& a, const CDesModeBound& b) {
  return a.iplank0 == b.iplank0 && a.imode0 == b.imode0 && a.iplank1 == b.iplank1 && a.iplank2 == b.iplank2 &&
         a.tmin == b.tmin && a.tmax == b.tmax && a.modeSens.aPlank.size() == b.modeSens.aPlank.size() &&
         a.modeSens.aJoint.size() == b.modeSens.aJoint.size();
}

bool SameCamera(const Com::View::CCamera_2DH& a, const Com::View::CCamera_2DH& b) {
  return a.theta == b.theta && a.phi == b.phi && a.rot_mode == b.rot_mode && a.inv_scale == b.inv_scale &&
         a.obj_center == b.obj_center && a.half_view_height == b.half_view_height && a.obj_w == b.obj_w &&
         a.obj_h == b.obj_h && a.obj_d == b.obj_d && a.is_pers == b.is_pers && a.win_aspect == b.win_aspect;
}

// The Suggestion Window's cells after those of the mode suggestions, which follow the design
// (ExpectModeCellsFollowTheDesign); all of them when the lists do not pair up.
std::vector<CJointedRigidBody> StoredDesigns(const CKeyState& s) {
  const std::size_t n = s.aDesModeBound.size() <= s.aSggJRB.size() ? s.aDesModeBound.size() : 0;
  return std::vector<CJointedRigidBody>(s.aSggJRB.begin() + static_cast<std::ptrdiff_t>(n), s.aSggJRB.end());
}

// Every mode suggestion's cell holds the design of s moved to the middle of its range.
void ExpectModeCellsFollowTheDesign(const CKeyState& s) {
  for (std::size_t k = 0; k < s.aDesModeBound.size() && k < s.aSggJRB.size(); ++k) {
    if (!IsModeOfDesign(s.aDesModeBound[k].modeSens, s.jrb)) continue;
    EXPECT_EQ("", fixtures::DiffModels(s.aSggJRB[k], fixtures::ModeSuggestionCell(s.jrb, s.aDesModeBound[k]), 0))
        << "mode cell " << k;
  }
}

// Names of what differs: design, state, corners, jrb_pre, the suggestion lists, the edited mode,
// the rates, each int and bool global, the cameras, and "file <name>" for each new or rewritten file.
std::set<std::string> Changed(const CKeyState& a, const CKeyState& b) {
  std::set<std::string> c;
  if (!DiffDesign(a.jrb, b.jrb).empty()) c.insert("design");
  if (!SameState(a.jrb, b.jrb)) c.insert("state");
  if (!SameCorners(a.jrb, b.jrb)) c.insert("corners");
  if (!fixtures::DiffModels(a.jrb_pre, b.jrb_pre, 0).empty()) c.insert("jrb_pre");
  if (!SameModels(StoredDesigns(a), StoredDesigns(b))) c.insert("aSggJRB");
  if (a.aDesModeBound.size() != b.aDesModeBound.size()) c.insert("aDesModeBound");
  if (!SameSlots(a.desModeBound, b.desModeBound)) c.insert("desModeBound");
  if (a.simSens.aPlankPR.size() != b.simSens.aPlankPR.size() || a.simSens.aJointLM.size() != b.simSens.aJointLM.size()) {
    c.insert("simSens");
  }
  const std::pair<const char*, bool> flags[] = {
      {"imode_system", a.imode_system != b.imode_system},
      {"imode_userstudy", a.imode_userstudy != b.imode_userstudy},
      {"isgg_hover", a.isgg_hover != b.isgg_hover},
      {"ind_picked_obj", a.ind_picked_obj != b.ind_picked_obj},
      {"rigid_edit_mode", a.rigid_edit_mode != b.rigid_edit_mode},
      {"nPosAddPlank", a.nPosAddPlank != b.nPosAddPlank},
      {"is_animation", a.is_animation != b.is_animation},
      {"is_show_feedback", a.is_show_feedback != b.is_show_feedback},
      {"camera_des", !SameCamera(a.camera_des, b.camera_des)},
      {"camera_sim", !SameCamera(a.camera_sim, b.camera_sim)},
  };
  for (const auto& f : flags) {
    if (f.second) c.insert(f.first);
  }
  for (const auto& f : b.files) {
    const auto was = a.files.find(f.first);
    if (was == a.files.end() || was->second != f.second) c.insert("file " + f.first);
  }
  return c;
}

std::string Join(const std::set<std::string>& s) {
  std::string out;
  for (const std::string& x : s) out += (out.empty() ? "" : ", ") + x;
  return out;
}

// Design position of corner ic of plank irb: the plank-local 0.5 · (lx · cx, ly · cy, 0).
CVector3D DesignCorner(const CJointedRigidBody& m, unsigned irb, unsigned ic) {
  const CCorpel_Ini& ini = m.aRI[irb];
  const double* c = CContactPoints_RigidBody3D::corner[ic];
  return ini.GetInitialPosition(CVector3D(0.5 * ini.len[0] * c[0], 0.5 * ini.len[1] * c[1], 0));
}

// A pipe holding text, closed for writing: the read end, to be closed by the caller.
int PipeWith(const std::string& text) {
  int fd[2];
  if (pipe(fd) != 0) return -1;
  if (!text.empty() && write(fd[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) return -1;
  close(fd[1]);
  return fd[0];
}

// ---------------------------------------------------------------------------------------------
// One start state for every key: the small shelf settled on its corners (anchors on their design
// positions, sticking) with the board nudged off its equilibrium, so that any solve shows; two
// mode suggestions and one stored alternative; the board picked; a plank being added. The folder
// holds "hoge.dat" (the shelf with a back panel) and "other.dat" (the small table). Standard
// output has a fresh stream's number format.

class KeyTest : public fixtures::ScratchFolder {
protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    fixtures::CoutFormat::SetFresh();
    cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(ScratchPath(""));
    testing::internal::CaptureStdout();
    fixtures::MakeShelfWithBack().writeFile("hoge.dat");
    fixtures::MakeSmallTable().writeFile("other.dat");
    testing::internal::GetCapturedStdout();

    jrb = StartDesign();
    jrb_pre = CJointedRigidBody();
    CDesModeBound mode;
    mode.modeSens.Initialize(static_cast<unsigned>(jrb.aRI.size()), static_cast<unsigned>(jrb.aFix.size()));
    mode.iplank0 = 2;
    mode.imode0 = MODE_MOVE_Z;
    mode.weight0 = 1;
    aDesModeBound = {mode, mode};
    aSggJRB = {jrb, jrb, fixtures::MakeSmallBench()};
    desModeBound = mode;
    simSens.Initialize(static_cast<unsigned>(jrb.aRI.size()), static_cast<unsigned>(jrb.aFix.size()));
    imode_system = SYSTEM_ADD;
    imode_userstudy = FEEDBACK_FULL;
    isgg_hover = 1;
    ind_picked_obj = 2;
    rigid_edit_mode = HANDLE_SET_MOVE;
    nPosAddPlank = 2;
    is_animation = true;
    is_show_feedback = false;
    camera_des = Com::View::CCamera_2DH();
    camera_des.rot_mode = 1;
    camera_des.theta = 0.5235833333333334;
    camera_des.phi = 0.34905555555555556;
    camera_des.Fit(jrb.GetBoundingBox(false));
    camera_sim = camera_des;
    DeriveSuggestionCells();  // as every callback leaves them
  }
  void TearDown() override {
    std::filesystem::current_path(cwd_);
    ScratchFolder::TearDown();
  }

  static CJointedRigidBody StartDesign() {
    CJointedRigidBody shelf = fixtures::MakeSmallShelf();
    for (unsigned irb = 0; irb < shelf.aRI.size(); ++irb) {
      for (unsigned ic = 0; ic < 4; ++ic) {
        CFrictionPoint& cp = shelf.aFP[irb].aCP[ic];
        if (!cp.contact) continue;
        cp.anchor = DesignCorner(shelf, irb, ic);
        cp.state = 1;
      }
    }
    SolveStaticEquilibrium(shelf.aRI, shelf.aRD, shelf.aFix, shelf.aJFixForce, shelf.aExtForce, shelf.gravity,
                           shelf.contact_prop, shelf.aFP);
    shelf.aRD[2].disp.y += 1e-3;
    return shelf;
  }

  // Presses the key; what it printed.
  static std::string Press(unsigned char key, KEY_FOLLOW_UP& follow_up, int name_fd = -1) {
    testing::internal::CaptureStdout();
    follow_up = KeyCommand(key, name_fd);
    return testing::internal::GetCapturedStdout();
  }
  static std::string Press(unsigned char key) {
    KEY_FOLLOW_UP f;
    return Press(key, f);
  }

private:
  std::filesystem::path cwd_;
  fixtures::CoutFormat cout_format_;
};

struct CKeyCase {
  unsigned char key;
  KEY_FOLLOW_UP follow_up;
  std::set<std::string> changes;  // must change
  std::set<std::string> may;      // may change (a solve or repair of a state that is already one)
  std::function<void(const CKeyState& before, const CKeyState& after, const std::string& out)> check;
};

// A replaced design takes the mode suggestions, the hover and the edited mode with its rates along.
const std::set<std::string> kModeSuggestionsGone = {"aDesModeBound", "isgg_hover", "desModeBound", "simSens"};

std::set<std::string> With(std::set<std::string> a, const std::set<std::string>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Every key of the table, with what it changes from the start state and a check of how.
const std::vector<CKeyCase>& KeyCases() {
  static const std::vector<CKeyCase> cases = {
      {27, KEY_FOLLOW_UP::NONE, {"nPosAddPlank"}, {}, [](const CKeyState&, const CKeyState& a, const std::string&) {
         EXPECT_EQ(0, a.nPosAddPlank);
       }},
      {' ', KEY_FOLLOW_UP::NEW_PROBLEM, {}, {}, nullptr},
      {'-', KEY_FOLLOW_UP::NONE, {"file hoge.obj"}, {}, [](const CKeyState&, const CKeyState&, const std::string& out) {
         EXPECT_EQ("CJointedRigidBody::writeFile : hoge.obj\n", out);
       }},
      {'0', KEY_FOLLOW_UP::NONE, {"is_show_feedback", "state"}, {}, [](const CKeyState&, const CKeyState& a, const std::string&) {
         EXPECT_TRUE(a.is_show_feedback);
         EXPECT_NEAR(0, a.jrb.aRD[2].disp.y, 1e-3);  // solved back
       }},
      {'1', KEY_FOLLOW_UP::NONE, {}, {}, [](const CKeyState& b, const CKeyState&, const std::string& out) {
         std::istringstream is(out);
         std::string line;
         std::getline(is, line);
         std::ostringstream first;
         first << "0 " << b.jrb.aRI[0].len[0] << " " << b.jrb.aRI[0].len[1];
         EXPECT_EQ(first.str(), line);
         std::size_t nheads = 0;
         for (const CNailJoint& n : b.jrb.aNailJoint) nheads += n.aPosHead.size();
         EXPECT_EQ(3 + 2 + nheads, static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')));
         EXPECT_NE(std::string::npos, out.find("0   irb0:0   irb1 2\n"));
       }},
      {'2', KEY_FOLLOW_UP::NONE, {"file hoge.dat"}, {}, [](const CKeyState&, const CKeyState& a, const std::string& out) {
         EXPECT_EQ("CJointedRigidBody::writeFilehoge.dat\n", out);
         CJointedRigidBody saved;
         testing::internal::CaptureStdout();
         EXPECT_TRUE(saved.loadFile("hoge.dat"));
         testing::internal::GetCapturedStdout();
         EXPECT_EQ("", fixtures::DiffModels(a.jrb, saved, 1e-6));
       }},
      {'3', KEY_FOLLOW_UP::NONE, With(kModeSuggestionsGone, {"design", "state", "corners"}), {},
       [](const CKeyState& b, const CKeyState& a, const std::string&) {
         EXPECT_EQ(4u, a.jrb.aRI.size());  // the shelf with its back
         ASSERT_EQ(1u, a.aSggJRB.size());  // the stored alternative stays
         EXPECT_EQ("", fixtures::DiffModels(b.aSggJRB[2], a.aSggJRB[0], 0));
         EXPECT_EQ(-1, a.isgg_hover);
       }},
      {'5', KEY_FOLLOW_UP::NONE, {"state", "file force.in", "file dforce.in"}, {"design", "corners"},
       [](const CKeyState&, const CKeyState&, const std::string& out) {
         EXPECT_NE(std::string::npos, out.find("depthsize 4\nprint out stat\n"));
       }},
      {'6', KEY_FOLLOW_UP::NONE, {"design"}, {}, [](const CKeyState&, const CKeyState& a, const std::string& out) {
         EXPECT_EQ("make the plank thick\n", out);
         EXPECT_EQ(0.018, a.jrb.thickness);
       }},
      {'7', KEY_FOLLOW_UP::NONE, {}, {}, [](const CKeyState&, const CKeyState&, const std::string& out) {
         EXPECT_EQ("", out);  // the start design has the thin preset already
       }},
      {'9', KEY_FOLLOW_UP::NONE, With(kModeSuggestionsGone, {"design", "state", "imode_userstudy"}), {},
       [](const CKeyState&, const CKeyState& a, const std::string&) {
         EXPECT_TRUE(a.jrb.aFix.empty() && a.jrb.aFixDir.empty() && a.jrb.aNailJoint.empty() && a.jrb.aJFixForce.empty());
         EXPECT_EQ(FEEDBACK_DYNAMIC, a.imode_userstudy);
         EXPECT_EQ(1u, a.aSggJRB.size());
       }},
      {'q', KEY_FOLLOW_UP::QUIT, {}, {}, nullptr},
      {'Q', KEY_FOLLOW_UP::QUIT, {}, {}, nullptr},
      {'a', KEY_FOLLOW_UP::NONE, {"is_animation"}, {}, nullptr},
      {'b', KEY_FOLLOW_UP::NONE, {"state"}, {}, [](const CKeyState&, const CKeyState& a, const std::string&) {
         for (const CCorpel_Def& d : a.jrb.aRD) EXPECT_EQ(CVector3D(), d.disp);
       }},
      {'c', KEY_FOLLOW_UP::NONE, With(kModeSuggestionsGone, {"design", "state", "corners"}), {},
       [](const CKeyState& b, const CKeyState& a, const std::string&) {
         EXPECT_TRUE(a.jrb.aRI.empty());
         EXPECT_EQ(b.jrb.mu_s, a.jrb.mu_s);  // the model parameters stay
         EXPECT_EQ(1u, a.aSggJRB.size());
       }},
      {'d', KEY_FOLLOW_UP::NONE,
       With(kModeSuggestionsGone, {"design", "state", "corners", "aSggJRB", "ind_picked_obj"}), {},
       [](const CKeyState&, const CKeyState& a, const std::string&) {
         EXPECT_EQ(4u, a.jrb.aRI.size());
         EXPECT_EQ(4u, a.jrb.aFix.size());
         EXPECT_EQ(3, a.ind_picked_obj);
         EXPECT_EQ(-1, a.desModeBound.iplank0);
         EXPECT_TRUE(a.aSggJRB.empty());
         EXPECT_EQ(4u, a.simSens.aPlankPR.size());
         EXPECT_EQ(-1, a.isgg_hover);
       }},
      {'e', KEY_FOLLOW_UP::NONE, {}, {}, [](const CKeyState&, const CKeyState&, const std::string& out) {
         EXPECT_TRUE(StartsWith(out, "dce_du\n"));
         EXPECT_NE(std::string::npos, out.find("Test Kinetic Friction\n"));
       }},
      {'f', KEY_FOLLOW_UP::NONE, {}, {}, [](const CKeyState&, const CKeyState&, const std::string& out) {
         EXPECT_TRUE(StartsWith(out, "dce_du\n"));
         EXPECT_NE(std::string::npos, out.find("dfe_drdr\n"));
       }},
      {'g', KEY_FOLLOW_UP::NONE, {"design"}, {}, [](const CKeyState& b, const CKeyState& a, const std::string& out) {
         EXPECT_TRUE(StartsWith(out, "##########################\nTest Sensitivity Residual\nmoving 3 1 0  2\n"));
         EXPECT_NEAR(b.jrb.aFix[1].pos_joint.x + 1e-5, a.jrb.aFix[1].pos_joint.x, 1e-15);
       }},
      {'i', KEY_FOLLOW_UP::NONE, {"design"}, {}, [](const CKeyState&, const CKeyState&, const std::string& out) {
         EXPECT_NE(std::string::npos, out.find("moving 3 1 0  0\n"));
       }},
      {'j', KEY_FOLLOW_UP::NONE, {"design"}, {}, [](const CKeyState&, const CKeyState&, const std::string& out) {
         EXPECT_NE(std::string::npos, out.find("moving 3 1 0  1\n"));
       }},
      {'h', KEY_FOLLOW_UP::NONE, {"state"}, {"corners"}, nullptr},
      {'k', KEY_FOLLOW_UP::NONE, {}, {"design", "corners"}, nullptr},
      {'l', KEY_FOLLOW_UP::NONE, {}, {"design"}, nullptr},
      {'m', KEY_FOLLOW_UP::NONE, {}, {}, [](const CKeyState&, const CKeyState&, const std::string& out) {
         EXPECT_TRUE(StartsWith(out, "TestSensitivity_JointConnectivityEnergy\n"));
       }},
      {'n', KEY_FOLLOW_UP::NONE, {}, {}, nullptr},  // both joints lie where their planks meet
      {'o', KEY_FOLLOW_UP::NONE, {"design", "state"}, {"corners"}, [](const CKeyState&, const CKeyState&, const std::string& out) {
         EXPECT_EQ("", out);
       }},
      {'p', KEY_FOLLOW_UP::NONE, {"jrb_pre", "imode_system"}, {}, [](const CKeyState& b, const CKeyState& a, const std::string&) {
         EXPECT_EQ(SYSTEM_OPTIMIZE, a.imode_system);
         EXPECT_EQ("", fixtures::DiffModels(b.jrb, a.jrb_pre, 0));
       }},
      {'r', KEY_FOLLOW_UP::NONE, {}, {}, [](const CKeyState&, const CKeyState&, const std::string& out) {
         EXPECT_TRUE(StartsWith(out, "0   shear : ")) << out;
         EXPECT_NE(std::string::npos, out.find("\n1   shear : "));
         EXPECT_NE(std::string::npos, out.find("    pull : "));
       }},
      {'s', KEY_FOLLOW_UP::NONE, {}, {}, [](const CKeyState&, const CKeyState&, const std::string& out) {
         EXPECT_EQ("adding support material\n", out);  // every joint holds: nothing to brace
       }},
      {'t', KEY_FOLLOW_UP::NONE, {"design", "state", "corners"}, {}, [](const CKeyState&, const CKeyState&, const std::string& out) {
         for (const char* moving : {"moving 0 1 1\n", "moving 1 1 2\n", "moving 2 1 0\n", "moving 3 1 0\n"}) {
           EXPECT_NE(std::string::npos, out.find(moving)) << moving;
         }
       }},
      {'u', KEY_FOLLOW_UP::NONE, {"design", "state", "corners"}, {}, [](const CKeyState&, const CKeyState&, const std::string& out) {
         EXPECT_TRUE(StartsWith(out, "##################\nTest Sensitive PRLJ\n#################\n")) << out;
         EXPECT_EQ(std::string::npos, out.find("moving"));
       }},
      {'v', KEY_FOLLOW_UP::NONE, {"design", "state"}, {"corners"}, nullptr},
  };
  return cases;
}

TEST_F(KeyTest, EachKeyChangesItsStateFromTheStartState) {
  for (const CKeyCase& c : KeyCases()) {
    SCOPED_TRACE(std::string("key ") + (c.key == 27 ? std::string("Esc") : std::string(1, static_cast<char>(c.key))));
    TearDown();  // the start state again, in a fresh folder
    SetUp();
    const CKeyState before = Capture();
    KEY_FOLLOW_UP follow_up = KEY_FOLLOW_UP::NONE;
    const std::string out = Press(c.key, follow_up);
    const CKeyState after = Capture();
    EXPECT_EQ(c.follow_up, follow_up);
    std::set<std::string> changed = Changed(before, after);
    for (const std::string& must : c.changes) EXPECT_EQ(1u, changed.count(must)) << must << " did not change";
    for (const std::string& m : c.may) changed.erase(m);
    for (const std::string& must : c.changes) changed.erase(must);
    EXPECT_TRUE(changed.empty()) << "also changed: " << Join(changed);
    ExpectModeCellsFollowTheDesign(after);
    if (c.check) c.check(before, after, out);
  }
}

// The repair keys undo what was disturbed: k puts a moved joint back where its planks meet and a
// raised side back onto the floor, l closes a joint's gap by one descent step (not at once), h puts
// the flagged corners' anchors back on their design corners before it solves, and v refits the
// design onto anchors moved aside, rigidly.
TEST_F(KeyTest, RepairKeysUndoWhatWasDisturbed) {
  const CVector3D aside(0.02, 0, 0.01);
  const auto move_anchors_aside = [aside] {
    for (CContactPoints_RigidBody3D& fp : jrb.aFP) {
      for (CFrictionPoint& cp : fp.aCP) {
        if (cp.contact) cp.anchor += aside;
      }
    }
  };
  const auto gap = [](const CJointedRigidBody& m) { return JointConnectivityEnergy(m.aRI, m.aFix, m.aFixDir); };
  const struct {
    unsigned char key;
    std::function<void()> disturb;
    std::function<void(const CJointedRigidBody& start, const CJointedRigidBody& disturbed)> check;
  } cases[] = {
      {'k',
       [] {
         jrb.aFix[0].pos_joint += CVector3D(0, 0.05, 0.03);
         jrb.aRI[0].pos.y += 0.01;
       },
       [gap](const CJointedRigidBody& start, const CJointedRigidBody&) {
         EXPECT_NEAR(0, (jrb.aFix[0].pos_joint - start.aFix[0].pos_joint).Length(), 1e-12);
         EXPECT_NEAR(0, gap(jrb), 1e-20);
         EXPECT_NEAR(0.41, jrb.aRI[0].len[0], 1e-12);  // side 0 reaches down to the floor again
         for (unsigned ic : {0u, 3u}) {
           EXPECT_NEAR(0, DesignCorner(jrb, 0, ic).y, 1e-12) << "corner " << ic;
           EXPECT_EQ(DesignCorner(jrb, 0, ic), jrb.aFP[0].aCP[ic].anchor) << "corner " << ic;
         }
       }},
      {'l', [] { jrb.aFix[0].pos_joint += CVector3D(0, 0.05, 0.03); },
       [gap](const CJointedRigidBody&, const CJointedRigidBody& disturbed) {
         EXPECT_LT(gap(jrb), 0.5 * gap(disturbed));
         EXPECT_GT(gap(jrb), 0.1 * gap(disturbed));
       }},
      {'h', move_anchors_aside,
       [](const CJointedRigidBody& start, const CJointedRigidBody&) {
         for (unsigned irb = 0; irb < jrb.aRI.size(); ++irb) {
           for (unsigned ic = 0; ic < 4; ++ic) {
             const CFrictionPoint& cp = jrb.aFP[irb].aCP[ic];
             EXPECT_EQ(cp.contact ? DesignCorner(jrb, irb, ic) : start.aFP[irb].aCP[ic].anchor, cp.anchor)
                 << "plank " << irb << " corner " << ic;
           }
         }
         // Solved on the anchors put back: the board's nudge is gone.
         EXPECT_NEAR(start.aRD[2].disp.y - 1e-3, jrb.aRD[2].disp.y, 1e-9);
       }},
      {'v', move_anchors_aside,
       [aside](const CJointedRigidBody& start, const CJointedRigidBody& disturbed) {
         for (unsigned irb = 0; irb < jrb.aRI.size(); ++irb) {
           EXPECT_NEAR(0, (jrb.aRI[irb].pos - start.aRI[irb].pos - aside).Length(), 1e-9) << "plank " << irb;
           const Com::CMatrix3 R0 = start.aRI[irb].GetInitialRotMatrix(), R = jrb.aRI[irb].GetInitialRotMatrix();
           for (unsigned k = 0; k < 9; ++k) EXPECT_NEAR(R0.mat[k], R.mat[k], 1e-9) << "plank " << irb;
           for (unsigned ic = 0; ic < 4; ++ic) {
             if (!jrb.aFP[irb].aCP[ic].contact) continue;
             EXPECT_NEAR(0, (DesignCorner(jrb, irb, ic) - disturbed.aFP[irb].aCP[ic].anchor).Length(), 1e-9)
                 << "plank " << irb << " corner " << ic;
           }
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("key ") + static_cast<char>(c.key));
    TearDown();  // the start state again, in a fresh folder
    SetUp();
    const CJointedRigidBody start = jrb;
    c.disturb();
    const CJointedRigidBody disturbed = jrb;
    Press(c.key);
    c.check(start, disturbed);
  }
}

// The format flags of standard output accumulate over the process: once the capacity check of key
// r has set fixed point, key 1 lists the plank sizes with six decimals.
TEST_F(KeyTest, Key1AfterKeyRListsInFixedPoint) {
  EXPECT_EQ("0 0.4 0.3", fixtures::Lines(Press('1')).at(0));
  Press('r');
  EXPECT_EQ("0 0.400000 0.300000", fixtures::Lines(Press('1')).at(0));
}

// Key 4 reads the file name from its input: the named design replaces this one, the suggestions
// go and the Design camera is fitted to it; the Design window's projection is left to the callback.
TEST_F(KeyTest, Key4LoadsTheNamedDesign) {
  const CKeyState before = Capture();
  KEY_FOLLOW_UP follow_up = KEY_FOLLOW_UP::NONE;
  const int fd = PipeWith("other.dat\n");
  const std::string out = Press('4', follow_up, fd);
  close(fd);
  const CKeyState after = Capture();
  EXPECT_EQ(KEY_FOLLOW_UP::LOAD_DESIGN_PROJECTION, follow_up);
  EXPECT_EQ(With(kModeSuggestionsGone, {"design", "state", "corners", "aSggJRB", "camera_des"}), Changed(before, after));
  EXPECT_TRUE(after.aSggJRB.empty());
  EXPECT_EQ(5u, jrb.aRI.size());
  Com::View::CCamera_2DH fitted = before.camera_des;
  fitted.Fit(jrb.GetBoundingBox(false));
  EXPECT_TRUE(SameCamera(fitted, camera_des));
  EXPECT_TRUE(StartsWith(out, "type the name of the design file to load\n")) << out;
}

// A name that cannot be had or loaded changes nothing and says why, once.
TEST_F(KeyTest, Key4WithoutALoadableNameChangesNothing) {
  const struct {
    const char* input;  // nullptr: an invalid descriptor
    const char* said;
  } cases[] = {
      {"", "no file name: standard input is closed\n"},
      {"   \n", "no file name given\n"},
      {"missing.dat\n", "cannot open file missing.dat\n"},
      {nullptr, "no file name: standard input is closed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input == nullptr ? "no descriptor" : c.input);
    const CKeyState before = Capture();
    const int fd = c.input == nullptr ? -1 : PipeWith(c.input);
    KEY_FOLLOW_UP follow_up = KEY_FOLLOW_UP::QUIT;
    const std::string out = Press('4', follow_up, fd);
    if (fd >= 0) close(fd);
    EXPECT_EQ(KEY_FOLLOW_UP::NONE, follow_up);
    EXPECT_TRUE(Changed(before, Capture()).empty());
    EXPECT_EQ("type the name of the design file to load\n" + std::string(c.said), out);
  }
}

// A line over the bound is refused whole: no part of it, neither its first word nor its tail, is
// loaded by this key 4 or the next.
TEST_F(KeyTest, Key4RefusesAnOverLongLineWhole) {
  const CKeyState before = Capture();
  const int fd = PipeWith("missing.dat" + std::string(5000, ' ') + "other.dat\n");
  KEY_FOLLOW_UP follow_up = KEY_FOLLOW_UP::QUIT;
  const std::string first = Press('4', follow_up, fd);
  EXPECT_EQ(KEY_FOLLOW_UP::NONE, follow_up);
  const std::string second = Press('4', follow_up, fd);
  close(fd);
  EXPECT_EQ("type the name of the design file to load\nfile name line longer than 4096 characters\n", first);
  EXPECT_EQ("type the name of the design file to load\nno file name: standard input is closed\n", second);
  EXPECT_TRUE(Changed(before, Capture()).empty());
}

// The first word of one line, bounded; the line is read to its end, and no further: what follows is
// left for the next read. A line over 4096 characters is refused whole, however its word looks.
TEST(ReadFileNameWord, OneBoundedWordOfOneLine) {
  const std::string long_name(256, 'a'), blanks(5000, ' ');
  const struct {
    std::string input;
    NAME_READ result;
    const char* name;
    std::string rest;  // left unread
  } cases[] = {
      {"hoge.dat\n", NAME_READ::WORD, "hoge.dat", ""},
      {"  shelf2.dat   rest of the line\nnext\n", NAME_READ::WORD, "shelf2.dat", "next\n"},
      {"\tlast-line-without-end", NAME_READ::WORD, "last-line-without-end", ""},
      {std::string(255, 'b') + "\n", NAME_READ::WORD, nullptr, ""},
      {long_name + "\nnext\n", NAME_READ::TOO_LONG, nullptr, "next\n"},
      {"\n", NAME_READ::NO_WORD, nullptr, ""},
      {"", NAME_READ::END_OF_INPUT, nullptr, ""},
      {"a.dat" + std::string(4091, ' ') + "\nnext\n", NAME_READ::WORD, "a.dat", "next\n"},  // 4096 characters
      {"a.dat" + std::string(4092, ' ') + "\nnext\n", NAME_READ::LINE_TOO_LONG, nullptr, "next\n"},
      {blanks + "late.dat\nnext\n", NAME_READ::LINE_TOO_LONG, nullptr, "next\n"},
      {"early.dat" + blanks + "tail.dat\nnext\n", NAME_READ::LINE_TOO_LONG, nullptr, "next\n"},
      {std::string(5000, 'x'), NAME_READ::LINE_TOO_LONG, nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 40) + " (" + std::to_string(c.input.size()) + " characters)");
    const int fd = PipeWith(c.input);
    ASSERT_GE(fd, 0);
    std::string name = "unchanged";
    EXPECT_EQ(c.result, ReadFileNameWord(fd, 1000, name));
    std::string rest;
    char buf[256];
    for (ssize_t n; (n = read(fd, buf, sizeof(buf))) > 0;) rest.append(buf, static_cast<std::size_t>(n));
    close(fd);
    EXPECT_EQ(c.rest, rest);
    if (c.result != NAME_READ::WORD) EXPECT_EQ("unchanged", name);
    else if (c.name != nullptr) EXPECT_EQ(c.name, name);
    else EXPECT_EQ(c.input.substr(0, 255), name);
  }
}

// An input that stays open without a line gives up when the wait is over.
TEST(ReadFileNameWord, OpenInputWithoutALineTimesOut) {
  int fd[2];
  ASSERT_EQ(0, pipe(fd));
  ASSERT_EQ(4, write(fd[1], "part", 4));
  std::string name = "unchanged";
  EXPECT_EQ(NAME_READ::TIMED_OUT, ReadFileNameWord(fd[0], 0, name));
  EXPECT_EQ("unchanged", name);
  close(fd[0]);
  close(fd[1]);
}

// Key 2 then key 3: the design comes back from "hoge.dat" exactly (a design read from a file,
// whose numbers the file holds exactly).
TEST_F(KeyTest, Key2ThenKey3RoundTripsTheDesign) {
  testing::internal::CaptureStdout();
  ASSERT_TRUE(jrb.loadFile("other.dat"));
  testing::internal::GetCapturedStdout();
  const CJointedRigidBody saved = jrb;
  EXPECT_EQ("CJointedRigidBody::writeFilehoge.dat\n", Press('2'));
  Press('c');
  ASSERT_TRUE(jrb.aRI.empty());
  Press('3');
  EXPECT_EQ("", fixtures::DiffModels(saved, jrb, 0));
  EXPECT_FALSE(std::filesystem::exists("hoge.dat.tmp"));
}

// Key 2 into a place it cannot write: said, and the file there stays as it was.
TEST_F(KeyTest, Key2ThatCannotWriteKeepsTheOldFile) {
  std::filesystem::create_directory("hoge.dat.tmp");
  const std::string old = fixtures::ReadText("hoge.dat");
  const std::string out = Press('2');
  EXPECT_NE(std::string::npos, out.find("cannot open file hoge.dat\n")) << out;
  EXPECT_EQ(old, fixtures::ReadText("hoge.dat"));
}

// Key 7 right after key 6 restores every preset number exactly and prints nothing.
TEST_F(KeyTest, ThickThenThinPresets) {
  const CJointedRigidBody thin = jrb;
  Press('6');
  const struct {
    double value, thick;
  } thick[] = {{jrb.aNailJoint[1].cap_shear, 300}, {jrb.aNailJoint[1].cap_pull, 4500},
               {jrb.aNailJoint[1].pitch, 0.028999999999999998}, {jrb.aNailJoint[1].len_nail, 0.045},
               {jrb.aNailJoint[1].rad_head, 0.0058}, {jrb.aRI[0].len[2], 0.018}, {jrb.thickness, 0.018}};
  for (const auto& t : thick) EXPECT_EQ(t.thick, t.value);
  EXPECT_EQ(thin.aRI[0].mass, jrb.aRI[0].mass);  // masses are not recomputed
  EXPECT_EQ(thin.aNailJoint[1].aPosHead, jrb.aNailJoint[1].aPosHead);
  EXPECT_EQ("", Press('7'));
  EXPECT_EQ("", fixtures::DiffModels(thin, jrb, 0));
}

// Key p twice: the optimisation starts and stops; both presses take the undo snapshot.
TEST_F(KeyTest, KeyPTwice) {
  imode_system = SYSTEM_EDIT;
  Press('p');
  EXPECT_EQ(SYSTEM_OPTIMIZE, imode_system);
  EXPECT_EQ(HANDLE_SET_MOVE, rigid_edit_mode);
  jrb.aRI[0].pos.x += 0.1;
  Press('p');
  EXPECT_EQ(SYSTEM_EDIT, imode_system);
  EXPECT_EQ(HANDLE_NONE, rigid_edit_mode);
  EXPECT_EQ("", fixtures::DiffModels(jrb, jrb_pre, 0));
}

// Key 0 off at feedback level 4 changes nothing else; at level 0 it clears the joint multipliers.
TEST_F(KeyTest, Key0OffByFeedbackLevel) {
  for (const int level : {FEEDBACK_FULL, FEEDBACK_NONE}) {
    SCOPED_TRACE(level);
    TearDown();
    SetUp();
    imode_userstudy = level;
    is_show_feedback = true;
    const CKeyState before = Capture();
    Press('0');
    const std::set<std::string> changed = Changed(before, Capture());
    EXPECT_FALSE(is_show_feedback);
    if (level == FEEDBACK_FULL) {
      EXPECT_EQ(std::set<std::string>{"is_show_feedback"}, changed);
    } else {
      EXPECT_EQ((std::set<std::string>{"is_show_feedback", "state"}), changed);
      for (const CJoint_Fix_Force& f : jrb.aJFixForce) {
        for (double l : f.lambda) EXPECT_EQ(0, l);
      }
    }
  }
}

// Esc abandons a plank being added, and only then.
TEST_F(KeyTest, EscOnlyWhileAddingAPlank) {
  imode_system = SYSTEM_WEIGHT;
  Press(27);
  EXPECT_EQ(2, nPosAddPlank);
  imode_system = SYSTEM_ADD;
  Press(27);
  EXPECT_EQ(0, nPosAddPlank);
}

// Key d: the board's copy lies three thicknesses towards the viewer, joined to both sides at the
// board's joint points moved with it, and becomes the picked plank.
TEST_F(KeyTest, KeyDDuplicatesTheBoardTowardsTheViewer) {
  const CJointedRigidBody start = jrb;
  CVector3D org, dir;
  camera_des.GetRayVerticalScreen(0, 0, org, dir);
  Press('d');
  ASSERT_EQ(4u, jrb.aRI.size());
  const CCorpel_Ini& copy = jrb.aRI[3];
  const CCorpel_Ini& board = start.aRI[2];
  const CVector3D offset = copy.pos - board.pos;
  EXPECT_NEAR(3 * board.len[2], offset.Length(), 1e-12);
  EXPECT_NEAR(3 * board.len[2], std::fabs(offset.y), 1e-12);  // along the board's normal, world y
  EXPECT_GT(Com::Dot(offset, dir), 0);                         // towards the viewer
  for (int k = 0; k < 3; ++k) EXPECT_EQ(board.crv[k], copy.crv[k]);
  EXPECT_EQ(board.len[0], copy.len[0]);
  ASSERT_EQ(4u, jrb.aFix.size());
  for (unsigned j : {2u, 3u}) {
    const unsigned side = j - 2;
    EXPECT_EQ(side, jrb.aFix[j].irb0);
    EXPECT_EQ(3u, jrb.aFix[j].irb1);
    EXPECT_EQ(start.aFixDir[side], jrb.aFixDir[j]);
    EXPECT_NEAR(start.aFix[side].pos_joint.y + offset.y, jrb.aFix[j].pos_joint.y, 1e-12);
    EXPECT_FALSE(jrb.aNailJoint[j].aPosHead.empty());
  }
  EXPECT_EQ(3, ind_picked_obj);
  for (const CFrictionPoint& cp : jrb.aFP[3].aCP) EXPECT_FALSE(cp.contact);  // off the floor
}

TEST_F(KeyTest, KeyDWithoutAPickedPlankDoesNothing) {
  for (const int picked : {-1, -2, 3}) {
    ind_picked_obj = picked;
    const CKeyState before = Capture();
    Press('d');
    EXPECT_TRUE(Changed(before, Capture()).empty()) << picked;
  }
}

// The keys that name plank 1 or joint 1 on a design without it: one line, nothing else.
TEST_F(KeyTest, CheckKeysWithoutObjectOne) {
  testing::internal::CaptureStdout();
  CJointedRigidBody one_joint = fixtures::MakeSmallTable();
  one_joint.DeleteRigidBody(4);
  one_joint.DeleteRigidBody(3);
  one_joint.DeleteRigidBody(2);  // the top and one leg: two planks, one joint
  testing::internal::GetCapturedStdout();
  const CJointedRigidBody one_plank = fixtures::MakeBoardOnEdge(0);
  const struct {
    unsigned char key;
    const CJointedRigidBody* design;
    const char* said;
  } cases[] = {
      {'g', &one_joint, "key g needs joint 1: the design has 2 planks and 1 joint\n"},
      {'i', &one_plank, "key i needs joint 1: the design has 1 plank and 0 joints\n"},
      {'j', &one_joint, "key j needs joint 1: the design has 2 planks and 1 joint\n"},
      {'t', &one_joint, "key t needs plank 1 and joint 1: the design has 2 planks and 1 joint\n"},
      {'u', &one_plank, "key u needs plank 1: the design has 1 plank and 0 joints\n"},
  };
  for (const auto& c : cases) {
    jrb = *c.design;
    const CKeyState before = Capture();
    EXPECT_EQ(c.said, Press(c.key));
    EXPECT_TRUE(Changed(before, Capture()).empty()) << c.key;
  }
  // Key u needs no joint.
  jrb = one_joint;
  EXPECT_TRUE(StartsWith(Press('u'), "##################\n"));
}

// Key n flips the joints that have left where their planks meet, and only those: with side 0
// lowered below the board, joint 0 goes onto the board's underside, joint 1 stays.
TEST_F(KeyTest, KeyNFlipsTheJointsOutsideTheirPlanks) {
  jrb.aRI[0].pos.y -= 0.3;
  ASSERT_FALSE(CheckJointInside(0, jrb.aRI, jrb.aFix, jrb.aFixDir));
  ASSERT_TRUE(CheckJointInside(1, jrb.aRI, jrb.aFix, jrb.aFixDir));
  CJointedRigidBody flipped = jrb;
  FlipJoint(0, flipped.aRI, flipped.aFix, flipped.aFixDir);
  const CKeyState before = Capture();
  EXPECT_EQ("", Press('n'));
  EXPECT_EQ(std::set<std::string>{"design"}, Changed(before, Capture()));
  EXPECT_EQ("", fixtures::DiffModels(flipped, jrb, 0));
  EXPECT_EQ(2u, jrb.aFix[0].irb0);
  EXPECT_EQ(0u, jrb.aFix[0].irb1);
  EXPECT_EQ(before.jrb.aFixDir[1], jrb.aFixDir[1]);
}

// Key o that takes no step says why in one line: after a failed solve the design stays and the
// state is what the solve left; a step that would take the design apart changes nothing at all.
TEST_F(KeyTest, KeyOWithoutAStepSaysWhy) {
  const struct {
    const char* name;
    CJointedRigidBody (*make)();
    const char* said;
    std::set<std::string> may;
  } cases[] = {
      {"no equilibrium",
       [] {  // a board held by nothing above the shelf
         CJointedRigidBody shelf = StartDesign();
         shelf.AddRigidBody_Box(0.4, 0.3, shelf.thickness, shelf.rho, CVector3D(0, 2, 0), fixture::LyingFlat());
         return shelf;
       },
       "no descent step: the design's equilibrium cannot be solved\n", {"state"}},
      {"thrown apart", fixtures::MakeHeavyBench, "no descent step: joint 1 would leave its planks\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    jrb = c.make();
    const CKeyState before = Capture();
    EXPECT_EQ(c.said, Press('o'));
    std::set<std::string> changed = Changed(before, Capture());
    for (const std::string& m : c.may) changed.erase(m);
    EXPECT_TRUE(changed.empty()) << "changed: " << Join(changed);
  }
}

// Key s on an overloaded shelf unit appends braced copies after the suggestions there are, each
// with one plank more and every joint within its nails' capacity.
TEST_F(KeyTest, KeySAppendsSupportPlankSuggestions) {
  jrb = fixtures::MakeShelfUnit(3);
  jrb.aExtForce[0].force.y = -2200;
  SolveStaticEquilibrium(jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aExtForce, jrb.gravity, jrb.contact_prop,
                         jrb.aFP);
  const CKeyState before = Capture();
  Press('s');
  const CKeyState after = Capture();
  EXPECT_EQ(std::set<std::string>{"aSggJRB"}, Changed(before, after));
  ASSERT_GT(aSggJRB.size(), before.aSggJRB.size());
  ExpectModeCellsFollowTheDesign(after);
  for (unsigned i = static_cast<unsigned>(aDesModeBound.size()); i < before.aSggJRB.size(); ++i) {
    EXPECT_EQ("", fixtures::DiffModels(before.aSggJRB[i], aSggJRB[i], 0)) << i;
  }
  for (unsigned i = static_cast<unsigned>(before.aSggJRB.size()); i < aSggJRB.size(); ++i) {
    const CJointedRigidBody& braced = aSggJRB[i];
    EXPECT_EQ(jrb.aRI.size() + 1, braced.aRI.size()) << i;
    for (unsigned ifix = 0; ifix < braced.aFix.size(); ++ifix) {
      double shear = 0, pull = 0;
      DisplayJointCapacity(ifix, shear, pull, braced.aRI, braced.aRD, braced.aFix, braced.aJFixForce, braced.aFixDir,
                           braced.aNailJoint);
      EXPECT_TRUE(IsWithinCapacity(shear, pull)) << i << " joint " << ifix;
    }
  }
}

// Keys outside the table do nothing.
TEST_F(KeyTest, OtherKeysDoNothing) {
  const unsigned char keys[] = {'8', 'w', 'x', 'y', 'z', 'A', 'P', 'Z', '\t', '\r', 200};
  for (const unsigned char key : keys) {
    const CKeyState before = Capture();
    KEY_FOLLOW_UP follow_up = KEY_FOLLOW_UP::QUIT;
    EXPECT_EQ("", Press(key, follow_up));
    EXPECT_EQ(KEY_FOLLOW_UP::NONE, follow_up);
    EXPECT_TRUE(Changed(before, Capture()).empty()) << static_cast<int>(key);
  }
}

TEST(KeyboardDeathTest, QuitKeysEndTheProgramWithStatusZero) {
  EXPECT_EXIT(myGlutKeyboard('q', 0, 0), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(myGlutKeyboard('Q', 10, 20), testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------------------------
// Camera keys.

Com::View::CCamera_2DH FittedCamera() {
  Com::View::CCamera_2DH camera;
  camera.rot_mode = 1;
  camera.theta = 0.5;
  camera.phi = 0.25;
  camera.Fit(Com::CBoundingBox3D(-1, 1, -1, 1, -1, 1));
  return camera;
}

TEST(SpecialKeys, ArrowsTurnAndPagesZoom) {
  const double a = 0.17452777777777778;
  const struct {
    int key;
    bool can_turn, used;
    double theta, phi, inv_scale;
  } cases[] = {
      {GLUT_KEY_LEFT, true, true, 0.5 + a, 0.25, 1},
      {GLUT_KEY_RIGHT, true, true, 0.5 - a, 0.25, 1},
      {GLUT_KEY_UP, true, true, 0.5, 0.25 + a, 1},
      {GLUT_KEY_DOWN, true, true, 0.5, 0.25 - a, 1},
      {GLUT_KEY_PAGE_UP, true, true, 0.5, 0.25, 1 / 0.9},
      {GLUT_KEY_PAGE_DOWN, true, true, 0.5, 0.25, 1 / 1.1111},
      {GLUT_KEY_LEFT, false, false, 0.5, 0.25, 1},  // the Simulation camera does not turn
      {GLUT_KEY_UP, false, false, 0.5, 0.25, 1},
      {GLUT_KEY_PAGE_UP, false, true, 0.5, 0.25, 1 / 0.9},
      {GLUT_KEY_HOME, true, false, 0.5, 0.25, 1},
      {GLUT_KEY_F1, true, false, 0.5, 0.25, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Com::View::CCamera_2DH camera = FittedCamera();
    EXPECT_EQ(c.used, SpecialKeyCommand(c.key, camera, c.can_turn));
    EXPECT_DOUBLE_EQ(c.theta, camera.theta);
    EXPECT_DOUBLE_EQ(c.phi, camera.phi);
    EXPECT_DOUBLE_EQ(c.inv_scale, camera.inv_scale);
  }
}

TEST(SpecialKeys, TwentyUpArrowsTiltPastTheVertical) {
  Com::View::CCamera_2DH camera = FittedCamera();
  camera.phi = 0;
  for (int i = 0; i < 20; ++i) SpecialKeyCommand(GLUT_KEY_UP, camera, true);
  EXPECT_NEAR(20 * 0.17452777777777778, camera.phi, 1e-12);
  EXPECT_GT(camera.phi, 1.5707963);
}

TEST(SpecialKeys, PagesZoomWithinTheCameraLimits) {
  Com::View::CCamera_2DH camera = FittedCamera();
  for (int i = 0; i < 100; ++i) SpecialKeyCommand(GLUT_KEY_PAGE_DOWN, camera, true);
  EXPECT_DOUBLE_EQ(0.01, camera.inv_scale);
  for (int i = 0; i < 200; ++i) SpecialKeyCommand(GLUT_KEY_PAGE_UP, camera, true);
  EXPECT_DOUBLE_EQ(100, camera.inv_scale);
}

TEST(SpecialKeys, DemoCameraKeys) {
  const struct {
    int key;
    bool modifier, pers;
    double fov_degrees, inv_scale;
    bool pers_after;
  } cases[] = {
      {GLUT_KEY_PAGE_UP, false, false, 30, 1 / 0.9, false},
      {GLUT_KEY_PAGE_DOWN, false, true, 30, 1 / 1.111, true},
      {GLUT_KEY_PAGE_UP, true, true, 40, 1, true},
      {GLUT_KEY_PAGE_DOWN, true, true, 20, 1, true},
      {GLUT_KEY_PAGE_UP, true, false, 30, 1, false},  // orthographic: the modifier does nothing
      {GLUT_KEY_END, false, false, 30, 1, true},
      {GLUT_KEY_END, true, true, 30, 1, false},
      {GLUT_KEY_LEFT, false, false, 30, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + (c.modifier ? " with modifier" : ""));
    Com::View::CCamera_2DH camera = FittedCamera();
    camera.SetIsPers(true);
    camera.SetFovY(30);
    camera.SetIsPers(c.pers);
    DemoChangeCamera(c.key, c.modifier, camera);
    EXPECT_NEAR(c.fov_degrees, 180 * camera.fov_y / 3.1415926, 1e-9);
    EXPECT_DOUBLE_EQ(c.inv_scale, camera.inv_scale);
    EXPECT_EQ(c.pers_after, camera.is_pers);
  }
}

// ---------------------------------------------------------------------------------------------
// Window sizes and the frame-rate text.

// A window squeezed to no height keeps a finite aspect.
TEST(WindowAspect, HeightBelowOneCountsAsOne) {
  const struct {
    int w, h;
    double aspect;
  } cases[] = {{600, 600, 1}, {300, 600, 0.5}, {400, 600, 400.0 / 600}, {600, 0, 600}, {600, -3, 600}, {0, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(WindowAspect(c.w, c.h), c.aspect) << c.w << " x " << c.h;
    EXPECT_TRUE(std::isfinite(WindowAspect(c.w, c.h)));
  }
}

// The frame-rate text never runs past its buffer, however large the rate.
TEST(FrameRate, TextIsCutToItsBuffer) {
  char buf[16];
  std::memset(buf, 'x', sizeof(buf));
  FormatFrameRate(buf, 10, 120, 1000);
  EXPECT_STREQ(buf, "FPS:120.0");
  EXPECT_EQ(buf[10], 'x');
  FormatFrameRate(buf, 10, 2147483647, 1);
  EXPECT_STREQ(buf, "FPS:21474");
  EXPECT_EQ(buf[10], 'x');
  FormatFrameRate(buf, sizeof(buf), 30, 500);
  EXPECT_STREQ(buf, "FPS:60.00");
}

}  // namespace

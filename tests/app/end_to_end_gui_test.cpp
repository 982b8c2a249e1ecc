// The tool driven from outside as a user drives it: the program started on the X display in a
// scratch folder with a bookcase whose bracket holds a light load, and xdotool moving and clicking
// the pointer at the screen points the Design camera puts the bracket and its handles at. Select
// the bracket, cycle to its resize arrows, drag the +x arrow until the bracket's joint is
// overloaded, release for suggestions, hover the first thumbnail, adopt it and undo. The state is
// read back from what the program prints and from the windows' pixels.
// The test framework before Xlib, whose None macro would clash with it.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/demo_problems.h"
#include "app/shipped_designs.h"
#include "app/start_up.h"
#include "fixtures/app_fixtures.h"
#include "guidance/edit_mode.h"
#include "guidance/nail_bound_furniture.h"
#include "mechanics/jointed_rigidbody_contact.h"
#include "ostrel/camera.h"
#include "ostrel/ppm_image.h"

namespace {

using Com::CVector3D;

// Polls pred every 20 ms for at most seconds; whether it came true.
bool WaitFor(const std::function<bool()>& pred, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string Output(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[256];
  while (std::fgets(buf, sizeof(buf), p) != nullptr) out += buf;
  pclose(p);
  return out;
}

bool Xdo(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0; }

// The program's window of that title; 0 until it exists. The test runs alone on the display.
Window FindWindow(const std::string& title) {
  std::istringstream ids(Output("xdotool search --name '^" + title + "$' 2>/dev/null"));
  unsigned long id = 0;
  return (ids >> id) ? static_cast<Window>(id) : 0;
}

// A window's pixels, rows from the top.
struct CShot {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* At(int x, int y) const { return &rgb[3 * (static_cast<std::size_t>(y) * w + x)]; }
  bool IsRed(int x, int y) const {
    const unsigned char* p = At(x, y);
    return p[0] > 180 && p[1] < 90 && p[2] < 90;
  }
  bool IsWhite(int x, int y) const {
    const unsigned char* p = At(x, y);
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
  }
};

// A bookcase with a bracket board (plank 7) nailed at its −x end to the right side's outer face,
// a 20 N load near its free end: sound, with its length's valid range reaching a quarter up.
CJointedRigidBody BracketBookcase() {
  CJointedRigidBody jrb = MakeBookcase(5, 1.5, 0.8, 0.3, 200);
  const double t = jrb.thickness, lx = 0.2;
  const Com::CMatrix3 flat =
      Com::CMatrix3::FromColumns(CVector3D(1, 0, 0), CVector3D(0, 0, -1), CVector3D(0, 1, 0));
  const unsigned bracket = jrb.AddRigidBody_BoxLeg(lx, 0.3, t, jrb.rho, CVector3D(0.4 + 0.5 * t + 0.5 * lx, 1.0, 0),
                                                   flat, 1, 4);
  jrb.AddExternalForce(bracket, CVector3D(0.5 * lx - 0.02, 0, 0), CVector3D(0, -20, 0));
  SettleDesign(jrb);
  SolveStaticEquilibrium(jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aExtForce, jrb.gravity, jrb.contact_prop,
                         jrb.aFP);
  return jrb;
}

constexpr unsigned kBracket = 7;

class EndToEndTest : public testing::Test {
protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') GTEST_SKIP() << "no X display: run the GUI tests under xvfb-run";
    if (std::system("xdotool version >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    dir_ = testing::TempDir() + "app_end_to_end_" + std::to_string(getpid());
    std::filesystem::create_directories(dir_);
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
  }

  void TearDown() override {
    if (pid_ > 0) {
      // q over the Design window ends the program; a program that does not end is stopped.
      if (des_ != 0) {
        Xdo("mousemove --window " + std::to_string(des_) + " 10 300");
        Xdo("key q");
      }
      if (!WaitFor([this] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 5)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    if (display_ != nullptr) XCloseDisplay(display_);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Starts the program in the folder, its output going to a file there.
  void Launch() {
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      const int fd = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) _exit(126);
      dup2(fd, 1);
      dup2(fd, 2);
      // The program is quit from outside; leaks are looked for by the tests that own a GL context.
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      execl(APP_PROGRAM, APP_PROGRAM, static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  std::string Printed() const {
    std::ifstream in(dir_ + "/out.txt");
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
  }
  unsigned Count(const std::string& what) const {
    const std::string out = Printed();
    unsigned n = 0;
    for (std::size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) ++n;
    return n;
  }

  CShot Grab(Window w) const {
    CShot shot;
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, w, &a)) return shot;
    XImage* image = XGetImage(display_, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (image == nullptr) return shot;
    shot.w = a.width;
    shot.h = a.height;
    shot.rgb.resize(3 * static_cast<std::size_t>(shot.w) * shot.h);
    for (int y = 0; y < shot.h; ++y) {
      for (int x = 0; x < shot.w; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        unsigned char* q = &shot.rgb[3 * (static_cast<std::size_t>(y) * shot.w + x)];
        q[0] = static_cast<unsigned char>((p & image->red_mask) >> 16);
        q[1] = static_cast<unsigned char>((p & image->green_mask) >> 8);
        q[2] = static_cast<unsigned char>(p & image->blue_mask);
      }
    }
    XDestroyImage(image);
    return shot;
  }

  // Writes the shot as "<name>.ppm" into the folder named by APP_GUI_SHOT_DIR, when that is set, for
  // looking at what the test saw.
  static void Keep(const CShot& shot, const std::string& name) {
    const char* dir = std::getenv("APP_GUI_SHOT_DIR");
    if (dir == nullptr || dir[0] == '\0' || shot.w == 0) return;
    Com::View::WritePlainPPM(std::string(dir) + "/end_to_end_" + name + ".ppm", shot.w, shot.h, shot.rgb);
  }

  // The same picture twice in a row: the program has drawn what its state shows.
  CShot Settled(Window w) const {
    CShot last = Grab(w);
    WaitFor(
        [&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          CShot now = Grab(w);
          const bool same = now.rgb == last.rgb;
          last = std::move(now);
          return same;
        },
        10);
    return last;
  }

  // Red pixels of the status banner, under the file strip: the mark of an unsound design.
  unsigned BannerRed(const CShot& shot) const {
    unsigned n = 0;
    for (int y = 41; y < 111 && y < shot.h; ++y) {
      for (int x = 0; x < 450 && x < shot.w; ++x) n += shot.IsRed(x, y) ? 1 : 0;
    }
    return n;
  }

  // Moves the pointer to pixel (px, py) of window w, then presses, releases or clicks.
  void MoveTo(Window w, int px, int py) const {
    ASSERT_TRUE(Xdo("mousemove --window " + std::to_string(w) + " " + std::to_string(px) + " " + std::to_string(py)));
  }
  // A click at (px, py) of the Design window, waiting until the program said what it picked.
  void ClickDesign(int px, int py, const std::string& said) {
    const unsigned before = Count(said);
    MoveTo(des_, px, py);
    ASSERT_TRUE(Xdo("click 1"));
    ASSERT_TRUE(WaitFor([&] { return Count(said) > before; }, 10)) << "no \"" << said << "\" after a click at " << px
                                                                  << " " << py << ":\n"
                                                                  << Printed().substr(Printed().size() > 2000 ? Printed().size() - 2000 : 0);
  }

  // The Design camera as start-up leaves it for design in a window w × h pixels.
  static Com::View::CCamera_2DH StartCamera(const CJointedRigidBody& design, int w, int h) {
    Com::View::CCamera_2DH camera;
    camera.rot_mode = 1;
    camera.theta = 0.5235833333333334;
    camera.phi = 0.34905555555555556;
    camera.Fit(DesignViewBox(design));
    camera.win_aspect = static_cast<double>(w) / h;
    return camera;
  }

  // Pixel of the world point p, and the normalised cursor the program computes from that pixel.
  struct CPixel {
    int px, py;
    double x, y;
  };
  CPixel PixelOf(const CVector3D& p) const {
    double x = 0, y = 0;
    fixtures::ScreenOf(camera_, p, x, y);
    CPixel c{};
    c.px = static_cast<int>(std::lround(0.5 * (x + 1) * w_));
    c.py = static_cast<int>(std::lround(0.5 * (1 - y) * h_));
    c.x = (2.0 * c.px - w_) / w_;
    c.y = (h_ - 2.0 * c.py) / h_;
    return c;
  }

  void Line(const CPixel& c, CVector3D& o, CVector3D& d) const { camera_.GetRayVerticalScreen(c.x, c.y, o, d); }
  double ViewSize() const { return camera_.half_view_height * camera_.inv_scale; }

  // A point of the bracket's top face where a click hits the bracket and none of its move arrows
  // or rotation rings.
  bool FindBodyPoint(CPixel& body) const {
    const CCorpel_Ini& ini = design_.aRI[kBracket];
    for (double u = -0.8; u <= 0.8; u += 0.1) {
      for (double w = -0.8; w <= 0.8; w += 0.1) {
        const CPixel c = PixelOf(ini.GetInitialPosition(CVector3D(0.5 * u * ini.len[0], 0.5 * w * ini.len[1], 0.5 * ini.len[2])));
        CVector3D o, d, hit;
        Line(c, o, d);
        unsigned face = 0;
        if (PickBox_Ini(o, -d, hit, face, design_.aRI) != static_cast<int>(kBracket)) continue;
        std::ostringstream quiet;  // the ring pick reports every sample
        std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
        const int move = PickRigidBodyEditMode(o, d, design_.aRI, design_.aFP[kBracket], kBracket, design_.aFix,
                                               design_.aFixDir, PARAM_PLANK_POS, ViewSize());
        const int ring = PickRigidBodyEditMode(o, d, design_.aRI, design_.aFP[kBracket], kBracket, design_.aFix,
                                               design_.aFixDir, PARAM_PLANK_ROT, ViewSize());
        std::cout.rdbuf(old);
        if (move == HANDLE_SET_MOVE && ring == HANDLE_SET_ROT) {
          body = c;
          return true;
        }
      }
    }
    return false;
  }

  std::string dir_;
  Display* display_ = nullptr;
  pid_t pid_ = -1;
  Window des_ = 0, sgg_ = 0;
  int w_ = 0, h_ = 0;
  CJointedRigidBody design_;
  Com::View::CCamera_2DH camera_;
};

TEST_F(EndToEndTest, DragToOverloadThenAdoptASuggestionAndUndo) {
  ASSERT_TRUE(BracketBookcase().writeFile(dir_ + "/example0.dat"));
  std::filesystem::copy_file(std::string(APP_DATA_DIR) + "/notations.pnm", dir_ + "/notations.pnm");
  ASSERT_TRUE(design_.loadFile(dir_ + "/example0.dat"));
  ASSERT_EQ(GetStatus(design_, -1), STATUS_SOUND);
  Launch();
  ASSERT_TRUE(WaitFor([&] { return (des_ = FindWindow("Design window")) != 0 && (sgg_ = FindWindow("Suggestion Window")) != 0; }, 20))
      << "the windows did not open:\n"
      << Printed();
  XWindowAttributes a;
  ASSERT_TRUE(WaitFor([&] { return XGetWindowAttributes(display_, des_, &a) && a.map_state == IsViewable; }, 10));
  w_ = a.width;
  h_ = a.height;
  camera_ = StartCamera(design_, w_, h_);

  // Empty space: a click that picks no plank and keeps no arrow, the picture to come back to.
  CPixel empty{};
  bool is_found = false;
  for (int px = w_ - 40; px > w_ / 2 && !is_found; px -= 10) {
    empty = PixelOf(CVector3D());
    empty.px = px;
    empty.py = h_ / 2 + 120;
    empty.x = (2.0 * empty.px - w_) / w_;
    empty.y = (h_ - 2.0 * empty.py) / h_;
    CVector3D o, d, hit;
    Line(empty, o, d);
    unsigned face = 0;
    // At start plank 0 is picked with its x arrow active, which a click near its axis line keeps.
    Com::CMatrix3 R0;
    R0.SetRotMatrix_CRV(design_.aRI[0].crv);
    const double axis = Com::GetMinDist_LineLine(design_.aRI[0].pos, R0 * CVector3D(1, 0, 0), o, d);
    is_found = PickBox_Ini(o, -d, hit, face, design_.aRI) < 0 && axis > 0.03 * ViewSize();
  }
  ASSERT_TRUE(is_found);
  ClickDesign(empty.px, empty.py, "picked irb mode -1 -2");
  const CShot start = Settled(des_);
  Keep(start, "1_start");
  EXPECT_EQ(BannerRed(start), 0u) << "the bracket holds its load";

  // Select the bracket and cycle to its resize arrows.
  CPixel body{};
  ASSERT_TRUE(FindBodyPoint(body));
  ClickDesign(body.px, body.py, "picked irb mode 7 -2");
  ClickDesign(body.px, body.py, "picked irb mode 7 -3");
  ClickDesign(body.px, body.py, "picked irb mode 7 -4");

  // Press the +x resize arrow and drag it outwards along the bracket's screen direction.
  const CCorpel_Ini& bracket = design_.aRI[kBracket];
  const CPixel tip = PixelOf(GetResizeHandleTip(bracket, 1));
  {
    CVector3D o, d;
    Line(tip, o, d);
    ASSERT_EQ(PickRigidBodyEditMode(o, d, design_.aRI, design_.aFP[kBracket], kBracket, design_.aFix, design_.aFixDir,
                                    PARAM_PLANK_LEN, ViewSize()),
              7);
  }
  const unsigned presses = Count("picked irb mode 7 7");
  MoveTo(des_, tip.px, tip.py);
  ASSERT_TRUE(Xdo("mousedown 1"));
  ASSERT_TRUE(WaitFor([&] { return Count("picked irb mode 7 7") > presses; }, 30)) << Printed();
  Com::CMatrix3 R;
  R.SetRotMatrix_CRV(bracket.crv);
  const CPixel ahead = PixelOf(GetResizeHandleTip(bracket, 1) + 0.1 * (R * CVector3D(1, 0, 0)));
  const double dx = ahead.px - tip.px, dy = ahead.py - tip.py, len = std::sqrt(dx * dx + dy * dy);
  for (int step = 1; step <= 14; ++step) {
    const unsigned drags = Count("mode drag7 7 ");
    MoveTo(des_, tip.px + static_cast<int>(std::lround(5 * step * dx / len)),
           tip.py + static_cast<int>(std::lround(5 * step * dy / len)));
    ASSERT_TRUE(WaitFor([&] { return Count("mode drag7 7 ") > drags; }, 10)) << "step " << step;
  }
  ASSERT_TRUE(WaitFor([&] { return BannerRed(Grab(des_)) > 50; }, 20)) << "the lengthened bracket is not overloaded";
  Keep(Grab(des_), "2_dragged");
  ASSERT_TRUE(Xdo("mouseup 1"));
  ASSERT_TRUE(WaitFor([&] { return Count("\ntotal: ") > 0; }, 120)) << Printed();
  const std::string searched = Printed();
  EXPECT_LT(searched.find("\nstart\n"), searched.find("\ncontinuous ")) << searched;
  EXPECT_LT(searched.find("\ncontinuous "), searched.find("\ndiscrete "));

  // The suggestions appear as thumbnails from the top left of the Suggestion Window.
  ASSERT_TRUE(WaitFor([&] { const CShot s = Grab(sgg_); return s.w > 0 && !s.IsWhite(20, 20); }, 20))
      << "no thumbnail:\n"
      << searched.substr(searched.find("\nstart\n"));
  Keep(Settled(sgg_), "3_thumbnails");
  // Hovering the first one frames it and previews it in the Design window, whose banner says so.
  MoveTo(sgg_, 20, 30);
  ASSERT_TRUE(WaitFor([&] { const CShot s = Grab(sgg_); return s.IsRed(1, 30) && s.IsRed(20, 1); }, 10))
      << "the hovered thumbnail is not framed";
  EXPECT_TRUE(WaitFor([&] { return BannerRed(Grab(des_)) == 0; }, 10)) << "the Design window does not preview";
  Keep(Grab(sgg_), "4_hovered");
  Keep(Settled(des_), "4_preview");

  // A click adopts it: the Suggestion Window empties.
  ASSERT_TRUE(Xdo("click 1"));
  ASSERT_TRUE(WaitFor([&] {
    const CShot s = Grab(sgg_);
    for (std::size_t i = 0; i < s.rgb.size(); ++i) {
      if (s.rgb[i] != 255) return false;
    }
    return s.w > 0;
  }, 10)) << "the Suggestion Window still shows thumbnails";
  const CShot adopted = Settled(des_);
  Keep(adopted, "5_adopted");
  EXPECT_EQ(BannerRed(adopted), 0u) << "the adopted design is sound";

  // Undo brings back the design of the handle press and drops the adopted mode, which belonged to
  // the design undone: the next click on empty space is an ordinary pick, and the Design window
  // shows what it showed at the start.
  MoveTo(des_, static_cast<int>(0.3 * w_), static_cast<int>(0.95 * h_));
  ASSERT_TRUE(Xdo("click 1"));
  ClickDesign(empty.px, empty.py, "picked irb mode -1 ");
  EXPECT_EQ(Count("check des bound picked"), 0u) << "the press went to an adopted mode of the design undone";
  const CShot end = Settled(des_);
  Keep(end, "6_undone");
  ASSERT_EQ(end.rgb.size(), start.rgb.size());
  std::size_t differ = 0, differ_adopted = 0;
  for (std::size_t i = 0; i < end.rgb.size(); i += 3) {
    differ += (end.rgb[i] != start.rgb[i] || end.rgb[i + 1] != start.rgb[i + 1] || end.rgb[i + 2] != start.rgb[i + 2]);
    differ_adopted += (adopted.rgb[i] != start.rgb[i] || adopted.rgb[i + 1] != start.rgb[i + 1] ||
                       adopted.rgb[i + 2] != start.rgb[i + 2]);
  }
  EXPECT_EQ(differ, 0u) << "pixels that differ from the start after undo";
  EXPECT_GT(differ_adopted, 100u) << "the adopted design looks like the start";
}

}  // namespace

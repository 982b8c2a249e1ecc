/*
 * Draws a furniture model in immediate mode, from the whole design down to single boxes, nails,
 * weights, joints and the floor. Draw is the main path: it marks floor corners, asks
 * DisplayJointCapacity how loaded each joint is, and passes nails, planks and weights to their own
 * routines, with both plank routines ending in DrawBox. What they share is the OpenGL state, above
 * all the lighting switch, which selects between materials and plain colours. DrawContactForce
 * differs from the rest in emitting only colours and vertices, so its caller must have opened a
 * line batch.
 */
#include "app/gl_drawer_furniture.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cassert>
#include <cmath>

#include "guidance/nail_bound_furniture.h"
#include "ostrel/matrix3d.h"

// The alpha of 0.7 shows only while blending is on, which DrawRigidBody_Ini sees to for the design
// configuration.
const float colorDef[4] = {1, 1, 1, 0.7f};

namespace {

using Com::CMatrix3;
using Com::CVector3D;

// Rotation increment Rdef of a plank's current state.
CMatrix3 DeformRotation(const CCorpel_Def& def) {
  CMatrix3 R;
  R.SetRotMatrix_CRV(def.crv);
  return R;
}

bool IsBigFace(unsigned int f) { return f == 4 || f == 5; }

// Box of lengths len centred at c with rotation R: black wire frame, then the solid in color
// (as material when lighting was on), back faces culled.
void DrawBox(const CVector3D& c, const CMatrix3& R, const double len[3], const float* color) {
  const bool is_lighting = glIsEnabled(GL_LIGHTING);
  glPushMatrix();
  // OpenGL applies these to the cube's vertices in reverse: the unit cube is first stretched to
  // len, then turned by R, then moved to c. Another order would shear the box or shift its centre.
  glTranslated(c.x, c.y, c.z);
  double m[16];
  R.GetAffineTransMatElements(m);
  glMultMatrixd(m);
  glScaled(len[0], len[1], len[2]);
  // The frame is drawn unlit because glColor has to set it black; under lighting the material
  // would normally decide.
  glDisable(GL_LIGHTING);
  glLineWidth(1);
  glColor3d(0, 0, 0);
  glutWireCube(1);
  if (is_lighting) {
    glEnable(GL_LIGHTING);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, color);
    glMaterialf(GL_FRONT, GL_SHININESS, 0);
    // The scaling above also distorts the normals, so they must be brought back to unit length for
    // the shading to be right.
    glEnable(GL_NORMALIZE);
  } else {
    glColor4fv(color);
  }
  // Only the faces turned to the viewer are filled, so with blending the far sides do not show
  // through.
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glutSolidCube(1);
  glDisable(GL_CULL_FACE);
  glPopMatrix();
}

}  // namespace

void myGlVertex3d(const CVector3D& p) { glVertex3d(p.x, p.y, p.z); }

void myGLVertex3d(const CVector3D& p) { myGlVertex3d(p); }

void DrawPickedPlank(const CDesignSensitivity& /*mode*/, const CSimulationSensitivity& /*rates*/, double /*t*/,
                     unsigned int /*irb*/, const CCorpel_Ini& /*ini*/, const CCorpel_Def& /*def*/,
                     const CContactPoints_RigidBody3D& /*fp*/) {}

void Draw(const CJointedRigidBody& jrb, bool is_current, std::vector<unsigned int> aIndPlank, const float* color,
          const CVector3D& dir_view) {
  assert(jrb.aRI.size() == jrb.aFP.size());
  assert(jrb.aRI.size() == jrb.aRD.size());
  const bool is_lighting = glIsEnabled(GL_LIGHTING);
  glDisable(GL_LIGHTING);
  if (!is_current) {
    glPointSize(5);
    glColor3d(1, 0, 0);
    glBegin(GL_POINTS);
    for (unsigned int irb = 0; irb < jrb.aRI.size(); ++irb) {
      const CCorpel_Ini& ini = jrb.aRI[irb];
      for (unsigned int ic = 0; ic < 4; ++ic) {
        if (!jrb.aFP[irb].aCP[ic].contact) continue;
        myGlVertex3d(ini.GetInitialPosition(jrb.aFP[irb].GetPosContactPoint(ic, ini.len[0], ini.len[1], ini.len[2])));
      }
    }
    glEnd();
  }
  // Restored before the nails and planks, because DrawBox asks whether lighting is on to choose
  // between material and plain colour.
  if (is_lighting) glEnable(GL_LIGHTING);

  for (unsigned int ifix = 0; ifix < jrb.aFix.size(); ++ifix) {
    assert(ifix < jrb.aFixDir.size());
    assert(ifix < jrb.aNailJoint.size());
    // Ratios of load to capacity, so 1 is the limit in each; for example shear 0.4 with pull 1.2
    // colours the whole joint red.
    double shear = 0, pull = 0;
    // A joint of two big faces has no rated nails to show.
    if (!DisplayJointCapacity(ifix, shear, pull, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aFixDir,
                              jrb.aNailJoint)) {
      continue;
    }
    // Exactly at capacity, or not a number, shows as overloaded.
    const bool is_within = shear < 1 && pull < 1;
    DrawNails(jrb.aFix[ifix], jrb.aFixDir[ifix].first, jrb.aFixDir[ifix].second, jrb.aRI, jrb.aRD, is_current,
              jrb.aNailJoint[ifix], is_within);
  }

  // The planks follow the nails so that the translucent solids of the design configuration blend
  // over what is already in the frame. An index listed twice changes nothing.
  for (unsigned int irb = 0; irb < jrb.aRI.size(); ++irb) {
    const bool is_listed = std::find(aIndPlank.begin(), aIndPlank.end(), irb) != aIndPlank.end();
    const float* c = is_listed ? color : colorDef;
    if (is_current) {
      DrawRigidBody_Def(jrb.aRI[irb], jrb.aRD[irb], c);
    } else {
      DrawRigidBody_Ini(jrb.aRI[irb], c);
    }
  }

  for (const CExternalForceOnRigidBody& ef : jrb.aExtForce) {
    assert(ef.irb < jrb.aRI.size());
    DrawExternalForce(jrb.aRI[ef.irb], jrb.aRD[ef.irb], ef, is_current, dir_view);
  }
}

void DrawRigidBody_Ini(const CCorpel_Ini& ini, const float* color) {
  // Remembered so that a caller that already had blending on keeps it.
  const bool is_blend = glIsEnabled(GL_BLEND);
  glEnable(GL_BLEND);
  DrawBox(ini.pos, ini.GetInitialRotMatrix(), ini.len, color);
  if (!is_blend) glDisable(GL_BLEND);
}

void DrawRigidBody_Def(const CCorpel_Ini& ini, const CCorpel_Def& def, const float* color) {
  // The increment multiplies from the left, so it turns the already oriented plank about its
  // centre, in world axes.
  DrawBox(ini.pos + def.disp, DeformRotation(def) * ini.GetInitialRotMatrix(), ini.len, color);
}

void DrawNails(const CJoint_Fix& jf, unsigned int idir0, unsigned int idir1, const std::vector<CCorpel_Ini>& aRI,
               const std::vector<CCorpel_Def>& aRD, bool is_current, const CNailJoint& nail, bool is_within_capacity) {
  assert(jf.irb0 < aRI.size() && jf.irb0 < aRD.size());
  assert(jf.irb1 < aRI.size() && jf.irb1 < aRD.size());
  DrawNails(idir0, idir1, aRI[jf.irb0], aRD[jf.irb0], aRI[jf.irb1], aRD[jf.irb1], is_current, nail,
            is_within_capacity);
}

void DrawNails(unsigned int idir0, unsigned int idir1, const CCorpel_Ini& /*ini0*/, const CCorpel_Def& /*def0*/,
               const CCorpel_Ini& ini1, const CCorpel_Def& def1, bool is_current, const CNailJoint& nail,
               bool is_within_capacity) {
  assert(idir0==4 || idir0==5);
  if (IsBigFace(idir1)) return;
  // Direction and heads both follow the second plank's motion, so in the current configuration the
  // nails stay fixed in that plank even if the first one has shifted against it. That is why the
  // first plank's state goes unused here.
  const CVector3D dir_design = ini1.GetInitialRotMatrix() * aFaceNormal[idir1];
  const CMatrix3 Rdef1 = DeformRotation(def1);
  const bool is_lighting = glIsEnabled(GL_LIGHTING);
  const bool is_cull = glIsEnabled(GL_CULL_FACE);
  glDisable(GL_LIGHTING);
  // The head disks are flat, so culling would make them vanish when seen from one side.
  glDisable(GL_CULL_FACE);
  glLineWidth(3);
  if (is_within_capacity) {
    glColor3d(0, 0, 0);
  } else {
    glColor3d(1, 0, 0);
  }
  const CVector3D dir = is_current ? Rdef1 * dir_design : dir_design;
  // A nail's head on the plank's face, world, in the configuration drawn.
  auto at = [&](const CVector3D& head) { return is_current ? Rdef1 * (head - ini1.pos) + ini1.pos + def1.disp : head; };
  // The top of its head: 5% of the plank's thickness out of the face.
  auto top = [&](const CVector3D& head) { return at(head) + (0.05 * ini1.len[2]) * dir; };
  // Every shaft of the joint, then every head: one batch of each primitive, since a primitive
  // switched at every nail costs the renderer a draw call each time.
  glBegin(GL_LINES);
  for (const CVector3D& head : nail.aPosHead) {
    // The shaft begins at the raised head, so disk and line meet. For a plank 0.02 thick the head
    // stands 0.001 above the face, and the line is len_nail + 0.001 long.
    myGlVertex3d(top(head));
    myGlVertex3d(at(head) - nail.len_nail * dir);
  }
  glEnd();
  CVector3D u, v;
  // u and v span the plane perpendicular to the nail, in which rim traces the edge of the head.
  Com::GetVertical2Vector(dir, u, v);
  const double r = nail.rad_head;
  glBegin(GL_TRIANGLES);
  for (const CVector3D& head : nail.aPosHead) {
    const CVector3D o = top(head);
    auto rim = [&](double a) { return o + r * (std::cos(a) * v + std::sin(a) * u); };
    // Twenty slices of 0.31415 make 6.283, a full turn to within 0.0002. Each slice is a separate
    // triangle from the centre, so all heads fit into one batch.
    for (unsigned int k = 0; k < 20; ++k) {
      const double a = 0.31415 * k;
      myGlVertex3d(o);
      myGlVertex3d(rim(a));
      myGlVertex3d(rim(a + 0.31415));
    }
  }
  glEnd();
  if (is_cull) glEnable(GL_CULL_FACE);
  if (is_lighting) glEnable(GL_LIGHTING);
}

void DrawExternalForce(const CCorpel_Ini& ini, const CCorpel_Def& def, const CExternalForceOnRigidBody& ef,
                       bool is_current, const CVector3D& /*dir_view*/) {
  const double fl = ef.force.Length();
  // The negated test also catches a length that is not a number. It comes before the state
  // changes, so nothing needs restoring, and before the division by fl.
  if (!(fl > 0) || !std::isfinite(fl)) return;  // a force without a direction has no glyph
  const bool is_lighting = glIsEnabled(GL_LIGHTING);
  glDisable(GL_LIGHTING);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glColor4d(0, 0, 0, 0.8);
  const CVector3D p = is_current ? GetCurrentPosition(ef.pos_local, ini, def) : ini.GetInitialPosition(ef.pos_local);
  // The root makes the glyph's silhouette area grow in proportion to the force: 100 gives s = 0.05
  // and 400 gives 0.1.
  const double s = 0.005 * std::sqrt(fl);
  // Points against the force, so a load pressing down has its body standing up from the point of
  // application.
  const CVector3D d = (-1.0 / fl) * ef.force;
  CVector3D u, v;
  Com::GetVertical2Vector(d, u, v);
  // 24 steps make 6.283, a full turn to within 0.0002.
  const double step = 0.2617916666666667;
  auto dir = [&](double a) { return std::sin(a) * u + std::cos(a) * v; };
  // Knob profile: (radius factor, height factor) from the body's top rim up to the cap.
  double f[14], g[14];
  // The first two points share a height and form the flat shoulder, and the next makes a straight
  // neck of half the body's radius.
  f[0] = 1, g[0] = 1;
  f[1] = 0.5, g[1] = 1;
  f[2] = 0.5, g[2] = 1.1;
  for (unsigned int j = 0; j <= 10; ++j) {
    // e runs from -0.1 to 0.1, so the radius factor swells from 0.5 to 0.7 at j = 5 and returns to
    // 0.5, while the height goes from 1.1 to 1.3. The last index written is 13, the end of both
    // arrays.
    const double e = 0.02 * j - 0.1;
    f[3 + j] = 0.5 + 0.2 * (0.01 - e * e) / 0.01;
    g[3 + j] = 1.1 + 0.02 * j;
  }
  glBegin(GL_QUADS);
  for (unsigned int i = 0; i < 24; ++i) {
    const CVector3D P0 = p + (0.5 * s) * dir(step * i), P1 = p + (0.5 * s) * dir(step * (i + 1));
    // Culling keeps one side only, so vertex order matters. Body, knob and cap run along their
    // shared rings in opposite directions, which puts the front on the same side all over;
    // reversing one of them would make it disappear.
    myGlVertex3d(P0 + s * d);
    myGlVertex3d(P1 + s * d);
    myGlVertex3d(P1);
    myGlVertex3d(P0);
  }
  for (unsigned int i = 0; i < 24; ++i) {
    for (unsigned int k = 0; k < 13; ++k) {
      auto at = [&](unsigned int ia, unsigned int kk) { return p + (0.5 * s * f[kk]) * dir(step * ia) + (s * g[kk]) * d; };
      myGlVertex3d(at(i + 1, k));
      myGlVertex3d(at(i, k));
      myGlVertex3d(at(i, k + 1));
      myGlVertex3d(at(i + 1, k + 1));
    }
  }
  glEnd();
  glBegin(GL_TRIANGLES);
  // Height 1.3 and radius 0.25 s are those of the last profile ring (0.5 · 0.5 s), so the fan
  // closes the knob without a gap.
  const CVector3D top = p + (1.3 * s) * d;
  for (unsigned int i = 0; i < 24; ++i) {
    myGlVertex3d(top + (0.25 * s) * dir(step * (i + 1)));
    myGlVertex3d(top + (0.25 * s) * dir(step * i));
    myGlVertex3d(top);
  }
  glEnd();
  glDisable(GL_CULL_FACE);
  if (is_lighting) glEnable(GL_LIGHTING);
}

void DrawFloor(const CContactProp& floor, float r, float g, float b) {
  const bool is_lighting = glIsEnabled(GL_LIGHTING);
  // Under lighting the colour has to go in as a material; the specular part is black, so the floor
  // has no highlight.
  if (is_lighting) {
    const float diffuse[4] = {r, g, b, 1};
    const float specular[4] = {0, 0, 0, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 125);
  } else {
    glColor3f(r, g, b);
  }
  const CVector3D& O = floor.floor_pos;
  const CVector3D& n = floor.floor_normal;
  CVector3D u, v;
  Com::GetVertical2Vector(n, u, v);
  // Half the side of the quad, measured from floor_pos in each direction.
  const CVector3D U = 10.0 * u, V = 10.0 * v;
  glBegin(GL_QUADS);
  glNormal3d(n.x, n.y, n.z);
  myGlVertex3d(O + U + V);
  myGlVertex3d(O - U + V);
  myGlVertex3d(O - U - V);
  myGlVertex3d(O + U - V);
  glEnd();
  // The grid and its grey are plain colours, so lighting goes off once the quad is done.
  glDisable(GL_LIGHTING);
  glLineWidth(1);
  glColor3d(0.5, 0.5, 0.5);
  glBegin(GL_LINES);
  // Each pass adds one line along u and one along v, both at offset i from the centre; i = -10
  // lies on the edge of the quad.
  for (int i = -10; i < 10; ++i) {
    myGlVertex3d(O + U + i * v);
    myGlVertex3d(O - U + i * v);
    myGlVertex3d(O + V + i * u);
    myGlVertex3d(O - V + i * u);
  }
  glEnd();
  if (is_lighting) glEnable(GL_LIGHTING);
}

void DrawFixJoint(bool is_design, bool is_highlight, const CJoint_Fix& jf, const CJoint_Fix_Force& force,
                  const std::vector<CCorpel_Ini>& aRI, const std::vector<CCorpel_Def>& aRD) {
  assert(jf.irb0 < aRI.size() && jf.irb1 < aRI.size() && jf.irb0 < aRD.size() && jf.irb1 < aRD.size());
  const CCorpel_Ini& ini0 = aRI[jf.irb0];
  const CCorpel_Ini& ini1 = aRI[jf.irb1];
  const CMatrix3 Rdef0 = DeformRotation(aRD[jf.irb0]);
  CVector3D c0 = ini0.pos, c1 = ini1.pos, c = jf.pos_joint;
  if (!is_design) {
    c0 = ini0.pos + aRD[jf.irb0].disp;
    c1 = ini1.pos + aRD[jf.irb1].disp;
    // The joint point is carried along by the first plank: its offset from that plank's centre is
    // turned by the plank's rotation and added to the moved centre.
    c = c0 + Rdef0 * (jf.pos_joint - ini0.pos);
  }
  const bool is_lighting = glIsEnabled(GL_LIGHTING);
  const float magenta[4] = {1, 0, 1, 1}, cyan[4] = {0, 1, 1, 1};
  const float* color = is_highlight ? magenta : cyan;
  if (is_lighting) {
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, color);
  } else {
    glColor4fv(color);
  }
  glPushMatrix();
  glTranslated(c.x, c.y, c.z);
  glutSolidSphere(0.03, 10, 5);
  glPopMatrix();
  // The sphere may be lit, but the lines below are told apart by glColor alone.
  glDisable(GL_LIGHTING);
  glLineWidth(2);
  CVector3D moment;
  for (unsigned int k = 0; k < 3; ++k) moment += force.lambda[3 + k] * (Rdef0 * jf.axis[k]);
  const CVector3D f(force.lambda[0], force.lambda[1], force.lambda[2]);
  glBegin(GL_LINES);
  glColor3d(1, 1, 1);
  myGlVertex3d(c);
  myGlVertex3d(c0);
  myGlVertex3d(c);
  myGlVertex3d(c1);
  glColor3d(1, 0, 0);
  myGlVertex3d(c);
  myGlVertex3d(c + 0.1 * moment);
  glColor3d(0, 0, 1);
  myGlVertex3d(c);
  myGlVertex3d(c + 0.001 * f);
  glEnd();
  if (is_lighting) glEnable(GL_LIGHTING);
}

void DrawContactForce(const CCorpel_Ini& ini, const CCorpel_Def& def, const CContactPoints_RigidBody3D& fp,
                      const CContactProp& floor) {
  const CVector3D& n = floor.floor_normal;
  for (unsigned int ic = 0; ic < 4; ++ic) {
    const CFrictionPoint& cp = fp.aCP[ic];
    if (!cp.contact) continue;
    const CVector3D x = GetCurrentPosition(fp.GetPosContactPoint(ic, ini.len[0], ini.len[1], ini.len[2]), ini, def);
    const CVector3D a = cp.anchor - x;
    // Removing the part along n leaves the slip within the floor plane, from the corner back
    // towards its anchor.
    const CVector3D t = a - Com::Dot(a, n) * n;
    const double e = Com::Dot(floor.floor_pos - x, n);
    glColor3d(1, 1, 0);
    myGlVertex3d(x);
    myGlVertex3d(x + (0.001 * floor.stiff_friction) * t);
    glColor3d(1, 0, 1);
    myGlVertex3d(x);
    myGlVertex3d(x + (0.001 * floor.stiff_contact * e) * n);
  }
}

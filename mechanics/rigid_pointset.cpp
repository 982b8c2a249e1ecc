/*
 * Evaluates three quadratic energies of one point, with their gradients and second-derivative
 * blocks, from the arguments alone. Each rotational gradient is the arm crossed with the
 * translational gradient gc. The second derivatives then follow from turning the arm by a small φ,
 * which changes it by φ × r = −Spin(r)·φ; this is where the Spin factors and their signs come
 * from.
 */
#include "mechanics/rigid_pointset.h"

using Com::CMatrix3;
using Com::CVector3D;

namespace {

// [v]× and a·bᵀ under short names: the formulas below read as written on paper.
CMatrix3 Spin(const CVector3D& v) { return CMatrix3::Spin(v); }
CMatrix3 Outer(const CVector3D& a, const CVector3D& b) { return CMatrix3::OuterProduct(a, b); }

}  // namespace

double GetContactEnergy(const CVector3D& c, const CVector3D& r, const CVector3D& f,
                        const CVector3D& n, double kc) {
  const double s = Dot(c + r - f, n);
  return 0.5 * kc * s * s;
}

void Get1stDer_ContactEnergy(CVector3D& gc, CVector3D& gr, const CVector3D& c, const CVector3D& r,
                             const CVector3D& f, const CVector3D& n, double kc) {
  // Below the floor s is negative and gc points against n: s = −0.01 with kc = 1000 gives gc =
  // −10·n, so the force −gc pushes the point back out.
  const double s = Dot(c + r - f, n);
  gc = (kc * s) * n;
  gr = Cross(r, gc);
}

void Get2ndDer_ContactEnergy(CMatrix3& Hcc, CMatrix3& Hcr, CMatrix3& Hrr, const CVector3D& c,
                             const CVector3D& r, const CVector3D& f, const CVector3D& n,
                             double kc) {
  const double s = Dot(c + r - f, n);
  const CVector3D rn = Cross(r, n);
  Hcc = kc * Outer(n, n);
  Hcr = kc * Outer(n, rn);
  // The second term is the turning arm under the present force; it vanishes at s = 0 and changes
  // sign with s.
  Hrr = kc * Outer(rn, rn) + (kc * s) * (Spin(n) * Spin(r));
}

double GetStaticFrictionEnergy(const CVector3D& c, const CVector3D& r, const CVector3D& a,
                               const CVector3D& n, double kf) {
  const CVector3D v = c + r - a;
  // Dropping the normal part keeps height changes from stretching the friction spring.
  const CVector3D t = v - Dot(v, n) * n;
  return 0.5 * kf * t.DLength();
}

void Get1stDer_StaticFrictionEnergy(CVector3D& gc, CVector3D& gr, const CVector3D& c,
                                    const CVector3D& r, const CVector3D& a, const CVector3D& n,
                                    double kf) {
  const CVector3D v = c + r - a;
  gc = kf * (v - Dot(v, n) * n);
  gr = Cross(r, gc);
}

void Get2ndDer_StaticFrictionEnergy(CMatrix3& Hcc, CMatrix3& Hcr, CMatrix3& Hrc, CMatrix3& Hrr,
                                    const CVector3D& c, const CVector3D& r, const CVector3D& a,
                                    const CVector3D& n, double kf) {
  const CMatrix3 Pn = CMatrix3::Identity() - Outer(n, n);
  const CVector3D gc = kf * (Pn * (c + r - a));
  Hcc = kf * Pn;
  Hcr = -kf * (Pn * Spin(r));
  Hrc = kf * (Spin(r) * Pn);
  // First the change of gc seen through the arm, then the change of the arm under a fixed gc.
  Hrr = -kf * (Spin(r) * Pn * Spin(r)) + Spin(gc) * Spin(r);
}

double GetSpringEnergy(const CVector3D& b, const CVector3D& y) { return 0.5 * (b - y).DLength(); }

void Get1stDer_SpringEnergy(CVector3D& gc, CVector3D& gr, const CVector3D& b, const CVector3D& y) {
  gc = b - y;
  gr = Cross(b, b - y);
}

void Get2ndDer_SpringEnergy(CMatrix3& Hcc, CMatrix3& Hcr, CMatrix3& Hrc, CMatrix3& Hrr,
                            const CVector3D& b, const CVector3D& y) {
  Hcc = CMatrix3::Identity();
  Hcr = -1.0 * Spin(b);
  Hrc = Spin(b);
  // Since b × b = 0, gr equals y × b, so only y and the turned b remain here.
  Hrr = -1.0 * (Spin(y) * Spin(b));
}

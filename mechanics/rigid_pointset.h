// Floor contact, friction-spring and unit-spring energies of one point of a rigid point set.
//
// The point is x = c + r: c is the set's reference point (translated by δc), r the arm that a
// rotation φ about the world axes turns, r ← Rot(φ)·r. Floor: point f, unit normal n; the
// height s = (x − f)·n is the depth with the opposite sign. Gradients: gc by c, gr by φ.
// Blocks J[i][j] = ∂aᵢ/∂bⱼ; ∂gr/∂φ is the change of gr re-evaluated at the turned arm and is
// not symmetrised. Outputs come first and are overwritten completely.
#ifndef MECHANICS_RIGID_POINTSET_H
#define MECHANICS_RIGID_POINTSET_H

#include "ostrel/matrix3d.h"
#include "ostrel/vector3d.h"

// Penalty contact energy ½·kc·s², on both sides of the floor (J).
double GetContactEnergy(const Com::CVector3D& c, const Com::CVector3D& r, const Com::CVector3D& f,
                        const Com::CVector3D& n, double kc);
// Gradient of the contact energy (gc world, gr about the reference point).
void Get1stDer_ContactEnergy(Com::CVector3D& gc, Com::CVector3D& gr, const Com::CVector3D& c,
                             const Com::CVector3D& r, const Com::CVector3D& f,
                             const Com::CVector3D& n, double kc);
// ∂gc/∂c, ∂gc/∂φ, ∂gr/∂φ of the contact energy (∂gr/∂c is the transpose of ∂gc/∂φ).
void Get2ndDer_ContactEnergy(Com::CMatrix3& Hcc, Com::CMatrix3& Hcr, Com::CMatrix3& Hrr,
                             const Com::CVector3D& c, const Com::CVector3D& r,
                             const Com::CVector3D& f, const Com::CVector3D& n, double kc);

// Friction-spring energy ½·kf·|Pn·(x − a)|² towards the anchor a (J).
double GetStaticFrictionEnergy(const Com::CVector3D& c, const Com::CVector3D& r,
                               const Com::CVector3D& a, const Com::CVector3D& n, double kf);
// Gradient of the friction-spring energy.
void Get1stDer_StaticFrictionEnergy(Com::CVector3D& gc, Com::CVector3D& gr, const Com::CVector3D& c,
                                    const Com::CVector3D& r, const Com::CVector3D& a,
                                    const Com::CVector3D& n, double kf);
// ∂gc/∂c, ∂gc/∂φ, ∂gr/∂c, ∂gr/∂φ of the friction-spring energy.
void Get2ndDer_StaticFrictionEnergy(Com::CMatrix3& Hcc, Com::CMatrix3& Hcr, Com::CMatrix3& Hrc,
                                    Com::CMatrix3& Hrr, const Com::CVector3D& c,
                                    const Com::CVector3D& r, const Com::CVector3D& a,
                                    const Com::CVector3D& n, double kf);

// Unit-stiffness spring ½·|b − y|² between the arm b and the other end y, both relative to the
// reference point; a translation δc moves y by −δc.
double GetSpringEnergy(const Com::CVector3D& b, const Com::CVector3D& y);
// Gradient of the spring energy.
void Get1stDer_SpringEnergy(Com::CVector3D& gc, Com::CVector3D& gr, const Com::CVector3D& b,
                            const Com::CVector3D& y);
// ∂gc/∂c, ∂gc/∂φ, ∂gr/∂c, ∂gr/∂φ of the spring energy.
void Get2ndDer_SpringEnergy(Com::CMatrix3& Hcc, Com::CMatrix3& Hcr, Com::CMatrix3& Hrc,
                            Com::CMatrix3& Hrr, const Com::CVector3D& b, const Com::CVector3D& y);

#endif

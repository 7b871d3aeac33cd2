// Inline arithmetic on point records, for geometric routines here and in
// the subsystems above. It stays in its own namespace (not a public vector
// algebra): a file takes in what it uses by using-declarations.
#pragma once

#include <cmath>

#include "containers/points.h"

namespace pm {

inline DPoint3 operator+(const DPoint3& a, const DPoint3& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline DPoint3 operator-(const DPoint3& a, const DPoint3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline DPoint3 operator*(double s, const DPoint3& a) {
  return {s * a.x, s * a.y, s * a.z};
}
inline double dot(const DPoint3& a, const DPoint3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline DPoint3 cross(const DPoint3& a, const DPoint3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double norm(const DPoint3& a) {
  return std::sqrt(dot(a, a));
}
inline double get(const DPoint3& a, int k) {
  return k == 0 ? a.x : (k == 1 ? a.y : a.z);
}

inline DPoint2 operator+(const DPoint2& a, const DPoint2& b) {
  return {a.x + b.x, a.y + b.y};
}
inline DPoint2 operator-(const DPoint2& a, const DPoint2& b) {
  return {a.x - b.x, a.y - b.y};
}
inline DPoint2 operator*(double s, const DPoint2& a) {
  return {s * a.x, s * a.y};
}
inline double dot(const DPoint2& a, const DPoint2& b) {
  return a.x * b.x + a.y * b.y;
}
inline double cross(const DPoint2& a, const DPoint2& b) {
  return a.x * b.y - a.y * b.x;
}
inline double norm(const DPoint2& a) {
  return std::sqrt(dot(a, a));
}

}  // namespace pm

/*
 * Turns the ways of giving a view into one form and computes the eye point from it. The setters
 * record their input and a mode; resolve then derives the missing values from the data box, places
 * the eye and leaves mode 1. It works with eye_distance, whereas eye_from_box scales the box
 * diagonal by distance_factor and leaves eye_distance and mode alone. Angles are stored in
 * radians, though the setters take degrees.
 */
#include "drawing/view_point.h"

#include <cmath>

namespace {
constexpr double kPi = 3.141592653589793;

void place_eye(ViewPoint& v, const DBounds& box, double e) {
  v.eye_x = box.reference.x + e * std::cos(v.azimuth);
  v.eye_y = box.reference.y + e * std::sin(v.azimuth);
  v.eye_z = box.reference.z + e * std::cos(v.tilt);
}
}  // namespace

ViewPoint::ViewPoint() {
  set_default();
  // Must follow set_default, which leaves mode 1.
  mode = 0;
}

void ViewPoint::set_default() {
  distance_factor = 3;
  tilt = kPi / 3;
  azimuth = 1.375 * kPi;
  eye_distance = 3 * std::cos(kPi / 3);
  eye_x = eye_y = eye_z = 0;
  mode = 1;
}

void ViewPoint::set_angles(double tilt_deg, double azimuth_deg) {
  tilt = tilt_deg * kDegree;
  azimuth = azimuth_deg * kDegree;
  mode = 1;
}

void ViewPoint::set_view(double distance, double tilt_deg, double azimuth_deg) {
  distance_factor = distance;
  set_angles(tilt_deg, azimuth_deg);
}

void ViewPoint::set_eye(double x, double y, double z) {
  eye_x = x;
  eye_y = y;
  eye_z = z;
  mode = 2;
}

void ViewPoint::set_eye_elevation(double x, double y, double elevation_deg) {
  eye_x = x;
  eye_y = y;
  tilt = kPi / 2 - elevation_deg * kDegree;
  mode = 3;
}

void ViewPoint::resolve(const DBounds& box) {
  const DPoint3& c = box.reference;
  switch (mode) {
    case 2: {
      azimuth = std::atan2(eye_y - c.y, eye_x - c.x);
      if (azimuth > kPi) azimuth -= 2 * kPi;
      double dx = eye_x - c.x, dy = eye_y - c.y, dz = eye_z - c.z;
      double r = std::sqrt(dx * dx + dy * dy + dz * dz);
      double u = std::sqrt(box.range.x * box.range.x + box.range.y * box.range.y);
      // The eye is kept at least one x-y diagonal away: ranges 3 and 4 give u = 5, so an eye at r
      // = 2 moves out to 5. As eye_distance is never below |dz|, the acos argument stays within -1
      // to 1.
      eye_distance = std::fmax(u, r);
      distance_factor = u > 0 ? eye_distance / u : 3;
      tilt = eye_distance > 0 ? std::acos(dz / eye_distance) : kPi / 3;
      break;
    }
    case 3: {
      double az = std::atan2(eye_y - c.y, eye_x - c.x);
      // Snaps the azimuth to steps of pi/128: 1 radian is 40.74 steps, plus 0.49 and truncated 41,
      // hence 1.006.
      azimuth = std::trunc(128 * az / kPi + 0.49) * kPi / 128;
      eye_distance = std::sqrt((eye_x - c.x) * (eye_x - c.x) + (eye_y - c.y) * (eye_y - c.y));
      distance_factor = 3;
      break;
    }
    case 1:
      break;
    default:
      tilt = kPi / 3;
      azimuth = 1.375 * kPi;
      distance_factor = 3;
      eye_distance = 3;
      break;
  }
  mode = 1;
  place_eye(*this, box, eye_distance);
}

void ViewPoint::eye_from_box(const DBounds& box, bool with_z) {
  double d2 = box.range.x * box.range.x + box.range.y * box.range.y;
  if (with_z) d2 += box.range.z * box.range.z;
  place_eye(*this, box, distance_factor * std::sqrt(d2));
}

void ViewPoint::print(FILE* file, const char* prefix) const {
  std::fprintf(file, "%s VIEWPOINT=(%g,%g,%g) ANGLE=(%g,%g,%g)\n", prefix ? prefix : "", eye_x,
               eye_y, eye_z, distance_factor, tilt, azimuth);
}

// ViewPoint: where the eye of a 3-D view stands, given as angles (mode 1),
// an eye point (mode 2) or an eye x, y with an elevation (mode 3); resolve
// turns every form into tilt, azimuth and distance against a data box.
// A plain record held by 3-D plots, status views and debug views.
#pragma once

#include <cstdint>
#include <cstdio>

#include "numerics/bounds.h"

class ViewPoint {
 public:
  static constexpr double kDegree = 0.017453292519943295;

  // Defaults, mode 0 (unset).
  ViewPoint();
  // The defaults, mode 1.
  void set_default();
  void set_angles(double tilt_deg, double azimuth_deg);
  void set_view(double distance, double tilt_deg, double azimuth_deg);
  void set_eye(double x, double y, double z);
  // Tilt = 90 degrees minus the elevation above the horizontal.
  void set_eye_elevation(double x, double y, double elevation_deg);
  // Every mode to mode 1 against the box's centre and ranges; the eye point
  // follows.
  void resolve(const DBounds& box);
  // Eye = centre + distance factor * diagonal * (cos az, sin az, cos tilt);
  // the diagonal includes z when with_z.
  void eye_from_box(const DBounds& box, bool with_z);
  // "%s VIEWPOINT=(%g,%g,%g) ANGLE=(%g,%g,%g)\n".
  void print(FILE* file, const char* prefix) const;

  // Fields, in order.
  double distance_factor;
  double tilt;
  double azimuth;
  double eye_distance;
  double eye_x, eye_y, eye_z;
  int32_t mode;
};

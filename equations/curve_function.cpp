#include "equations/curve_function.h"

#include "equations/evaluator.h"

CurveFunction curve_function(Evaluator* ev, const Tree* f, const Tree* fx, const Tree* fy) {
  return [ev, f, fx, fy](double x, double y, double out[3]) {
    out[2] = ev->eval_root_p2(fy, x, y);
    out[1] = ev->eval_root_p2(fx, x, y);
    out[0] = ev->eval_root_p2(f, x, y);
  };
}

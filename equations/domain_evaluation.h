// The domain geometry's point evaluation (geometry/domain_evaluation.h)
// over the evaluator: mesh-control sizes, surface functions and gradients,
// periodic maps and history points.
#pragma once

// Registers the functions; once at start-up.
void register_domain_evaluation_setup();

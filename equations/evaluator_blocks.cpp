// The whole-rule form of the volume residual and Jacobian.
#include "equations/evaluator.h"

bool Evaluator::block_volume_jacobian(DMatrix&, const Tree*) { return false; }
bool Evaluator::block_volume_galerkin(DVector&, const Tree*) { return false; }

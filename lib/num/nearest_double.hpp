#pragma once
// The double nearest to an exact fraction.

#include <gmpxx.h>

namespace kelvaran::num {

// The nearest double of an exact fraction (correctly rounded, ties to even), subnormals, zero and
// the infinities beyond the largest double included.
double nearestDouble(const mpq_class& value);

}  // namespace kelvaran::num

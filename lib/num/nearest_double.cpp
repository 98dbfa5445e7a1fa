#include "lib/num/nearest_double.hpp"

#include <algorithm>
#include <cmath>

namespace kelvaran::num {

double nearestDouble(const mpq_class& value) {
    const int sign = sgn(value);
    if (sign == 0) return 0.0;
    mpz_class n = abs(value.get_num());
    mpz_class d = value.get_den();
    // Scale so that the quotient has 55 or 56 bits: 53 kept, the rest and the remainder decide
    // the rounding.
    const long shift = 55 - (static_cast<long>(mpz_sizeinbase(n.get_mpz_t(), 2)) -
                             static_cast<long>(mpz_sizeinbase(d.get_mpz_t(), 2)));
    if (shift > 0) {
        n <<= static_cast<mp_bitcnt_t>(shift);
    } else if (shift < 0) {
        d <<= static_cast<mp_bitcnt_t>(-shift);
    }
    mpz_class q, r;
    mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), n.get_mpz_t(), d.get_mpz_t());
    // 53 bits are kept, fewer when the result is subnormal: its last bit is then worth 2^-1074,
    // and rounding once to 53 bits and again in ldexp could round a value just above a tie down.
    const long drop = std::max(static_cast<long>(mpz_sizeinbase(q.get_mpz_t(), 2)) - 53, shift - 1074);
    mpz_class kept = q >> static_cast<mp_bitcnt_t>(drop);
    const mpz_class rest = q - (kept << static_cast<mp_bitcnt_t>(drop));
    const mpz_class half = mpz_class(1) << static_cast<mp_bitcnt_t>(drop - 1);
    if (rest > half || (rest == half && (r != 0 || mpz_odd_p(kept.get_mpz_t())))) ++kept;
    const double mantissa = kept.get_d();  // at most 2^53: exact
    return sign * std::ldexp(mantissa, static_cast<int>(drop - shift));
}

}  // namespace kelvaran::num

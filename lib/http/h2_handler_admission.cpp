/*
 * Weighs each new handler against the limit and counts refusals as strikes; an admission clears
 * them, but not `calm_`.
 */
#include "lib/http/h2_handler_admission.hpp"

namespace kelvaran::http {

bool HandlerAdmission::admit(std::size_t running, std::size_t closedEarly) {
    if (running < h2MaxHandlers) {
        strikes_ = 0;
        return true;
    }
    if (2 * closedEarly >= running && ++strikes_ >= strikesForCalm) calm_ = true;
    return false;
}

}  // namespace kelvaran::http

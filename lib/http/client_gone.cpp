#include "lib/http/client_gone.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

namespace kelvaran::http {

bool clientGone(const std::exception_ptr& failure, const boost::asio::cancellation_state& state) {
    // The state first: for a coroutine that was not cancelled, the failure is not rethrown.
    if (!failure || state.cancelled() == boost::asio::cancellation_type::none) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const boost::system::system_error& e) {
        return e.code() == boost::asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}

}  // namespace kelvaran::http

#include "service/run_server.hpp"

#include "lib/http/listen.hpp"
#include "lib/http/server.hpp"
#include "service/routes.hpp"

#include <cstdlib>

namespace kelvaran::service {

void runServer(const Env& env, const Addr& addr) {
    http::Router router = routes(env);
    http::raiseOpenFilesLimit();
    int listenFd = http::listenOn(addr.addrHost, addr.addrPort);
    http::Server server(listenFd, std::move(router));
    server.run();
    // Nothing stops the server from inside; should it ever return, the process ends.
    std::_Exit(0);
}

}  // namespace kelvaran::service

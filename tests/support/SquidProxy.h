#pragma once
// Debian's squid for tests: started on 127.0.0.1 with a configuration written for this run
// into a temporary folder (Basic authentication through basic_ncsa_auth and a password file
// made with "openssl passwd -apr1", no cache, the logs and pid file in the folder), waited
// for until its port accepts, and stopped by the destructor. Squid takes no port 0, so a
// free port is found by binding port 0 first, and another is tried when squid loses it.
// Run as root, squid works as the "proxy" user, which then owns the folder.

#include "tests/support/ChildProcess.h"

#include <memory>
#include <string>

namespace testsupport {

class SquidProxy {
public:
    static constexpr const char* kUser = "alice";
    static constexpr const char* kPassword = "s3cr%t-p4ss";
    static constexpr const char* kSquid = "/usr/sbin/squid";

    // Throws std::runtime_error (with squid's last words) when it cannot be started.
    SquidProxy();
    ~SquidProxy();
    SquidProxy(const SquidProxy&) = delete;
    SquidProxy& operator=(const SquidProxy&) = delete;

    static bool Installed();

    int Port() const { return port_; }
    // "http://alice:s3cr%25t-p4ss@127.0.0.1:PORT" with the password given (percent-encoded
    // as an address needs it); without credentials when user is empty.
    std::string Address(const std::string& user = kUser, const std::string& password = kPassword) const;
    // The lines squid logged for the requests it served, so far.
    std::string AccessLog() const;
    // Waits until the access log holds `text` after its first `from` bytes (a tunnel is
    // logged only once it closes); false after timeoutMs.
    bool WaitForLog(const std::string& text, std::size_t from, int timeoutMs = 10000) const;

private:
    bool Start(); // false: the port was taken meanwhile

    std::string dir_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
    std::string lastWords_;
};

} // namespace testsupport

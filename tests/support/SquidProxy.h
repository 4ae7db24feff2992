#pragma once
// Debian's squid for tests, with Basic authentication for one user, started on 127.0.0.1 by
// tests/support/squid_proxy.py (which writes its configuration and password file into a
// temporary folder and finds it a free port; the Windows tests and the benchmark start it
// the same way), waited for until its port accepts, and stopped by the destructor.

#include "tests/support/ChildProcess.h"

#include <memory>
#include <string>

namespace testsupport {

class SquidProxy {
public:
    static constexpr const char* kUser = "alice";
    static constexpr const char* kPassword = "s3cr%t-p4ss";
    static constexpr const char* kSquid = "/usr/sbin/squid";
    // How long squid may take to listen (it starts its helpers first).
    static constexpr int kStartTimeoutMs = 30000;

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
    std::string log_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

} // namespace testsupport

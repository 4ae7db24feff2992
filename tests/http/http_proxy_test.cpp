// The client through a real proxy: Debian's squid on 127.0.0.1 with Basic authentication,
// started by the test, and origins on 127.0.0.2, so that a bypass rule and the proxy path
// can be told apart. The proxy comes from an environment (the curl rules) given to the
// resolver as a table, not from this process's own. Every case also checks that the
// proxy's password shows in no status text and no error.

#include "http/IdException.h"
#include "http/IdHTTP.h"
#include "platform/posix/OpenSslTls.h"
#include "platform/proxy/EnvironmentProxy.h"
#include "platform/runtime/MemoryStream.h"
#include "tests/support/TestData.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeSystem.h"
#include "tests/support/SquidProxy.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

using testsupport::ChildProcess;
using testsupport::SquidProxy;

namespace {

using testsupport::Pattern;
using testsupport::SourceDir;

// A server of tests/http that prints "... port N" first; on 127.0.0.2.
class Origin {
public:
    explicit Origin(std::vector<std::string> argv) : process_(argv)
    {
        const std::string line = process_.ReadLine(10000);
        const auto at = line.find(" port ");
        port_ = at == std::string::npos ? 0 : std::atoi(line.c_str() + at + 6);
    }
    std::string Url(const std::string& scheme, const std::string& path) const
    {
        return scheme + "://127.0.0.2:" + std::to_string(port_) + path;
    }
    int Port() const { return port_; }

private:
    ChildProcess process_;
    int port_ = 0;
};

// A port on 127.0.0.1 that refuses connections for as long as the object lives: bound,
// never listening.
class RefusingPort {
public:
    RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~RefusingPort() { ::close(fd_); }
    int Port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

// The environment rules over a table instead of the process's environment.
class TableResolver : public platform::ProxyResolver {
public:
    explicit TableResolver(std::map<std::string, std::string> env) : env_(std::move(env)) {}
    platform::ProxyRoute RouteFor(const std::string& url) override
    {
        asked.push_back(url);
        return platform::RouteFromEnvironment(url, [this](const std::string& name) -> std::optional<std::string> {
            const auto it = env_.find(name);
            if (it == env_.end())
                return std::nullopt;
            return it->second;
        });
    }
    std::vector<std::string> asked;

private:
    std::map<std::string, std::string> env_;
};

struct Outcome {
    std::string body;   // of the last Get
    std::string error;  // "CLASS: MESSAGE" of the first failure
    int code = 0;       // its status code, for a protocol exception
    std::string events; // every status text, one a line
};

class Proxy : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        certs_ = new std::string(
            (std::filesystem::temp_directory_path() / ("updater-proxy-" + std::to_string(::getpid()))).string());
        ChildProcess make({"bash", SourceDir() + "/tests/http/make_tls_certs.sh", *certs_});
        made_ = make.Wait(60000) == 0;
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        std::filesystem::remove_all(*certs_, ignored);
        delete certs_;
    }
    void SetUp() override
    {
        if (!SquidProxy::Installed())
            GTEST_SKIP() << "squid is not installed (scripts/install-deps.sh installs it)";
        ASSERT_TRUE(made_);
        squid = std::make_unique<SquidProxy>();
        plain = std::make_unique<Origin>(
            std::vector<std::string>{"python3", "-u", SourceDir() + "/tests/http/real_http_server.py", "127.0.0.2"});
        secure = std::make_unique<Origin>(TlsArgs("good"));
        untrusted = std::make_unique<Origin>(TlsArgs("other"));
        ASSERT_NE(plain->Port(), 0);
        ASSERT_NE(secure->Port(), 0);
    }

    static std::vector<std::string> TlsArgs(const std::string& cert)
    {
        return {"python3",
                "-u",
                SourceDir() + "/tests/http/tls_http_server.py",
                *certs_ + "/" + cert + ".pem",
                *certs_ + "/" + cert + ".key",
                "--bind",
                "127.0.0.2"};
    }

    // Gets the addresses in order with one client, as the updater's two downloads do.
    Outcome Fetch(TableResolver& resolver, const std::vector<std::string>& urls)
    {
        FakeSystem system;
        platform::OpenSslTls tls;
        TIdHTTP http(nullptr, system);
        http.SetTls(&tls);
        http.SetCAFile(*certs_ + "/ca.pem");
        http.SetProxyResolver(&resolver);
        Outcome out;
        http.OnStatus = [&out](TComponent*, TIdStatus, const std::string& text) { out.events += text + "\n"; };
        for (const auto& url : urls) {
            TMemoryStream body;
            try {
                http.Get(url, body);
            } catch (const EIdHTTPProtocolException& e) {
                out.error = std::string(e.ClassName()) + ": " + e.Message();
                out.code = e.ReplyErrorCode();
                break;
            } catch (const Exception& e) {
                out.error = std::string(e.ClassName()) + ": " + e.Message();
                break;
            }
            out.body = body.ToString();
        }
        return out;
    }

    static int Count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    std::string ProxyText(const std::string& source) const
    {
        return "proxy 127.0.0.1:" + std::to_string(squid->Port()) + " (from " + source + ")";
    }

    std::unique_ptr<SquidProxy> squid;
    std::unique_ptr<Origin> plain;
    std::unique_ptr<Origin> secure;
    std::unique_ptr<Origin> untrusted;

    static inline std::string* certs_ = nullptr;
    static inline bool made_ = false;
};

constexpr std::size_t kBig = 3 * 1024 * 1024 + 17;

TEST_F(Proxy, EveryWayThroughSquidAndAround)
{
    const RefusingPort down;
    const std::string wrong = squid->Address(SquidProxy::kUser, "wrong");
    const std::string downProxy =
        "http://alice:" + std::string("pw-of-down") + "@127.0.0.1:" + std::to_string(down.Port());
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::string url;
        std::string body = {};  // when no error is expected
        std::string error = {}; // "CLASS: MESSAGE"
        int code = 0;
        std::string connecting = {}; // the hsConnecting text; empty: none checked
        std::string logged = {};     // a line squid must have logged; empty: nothing logged
        int denied = 0;              // squid's 407 answers
    } cases[] = {
        {.name = "http through the proxy, sized",
         .env = {{"http_proxy", squid->Address()}},
         .url = plain->Url("http", "/sized/" + std::to_string(kBig)),
         .body = Pattern(kBig),
         .connecting = "Connecting to " + ProxyText("http_proxy") + ".",
         .logged = "GET " + plain->Url("http", "/sized/" + std::to_string(kBig)) + " alice"},
        {.name = "http through the proxy, chunked",
         .env = {{"all_proxy", squid->Address()}},
         .url = plain->Url("http", "/chunked/300000/4096"),
         .body = Pattern(300000),
         .connecting = "Connecting to " + ProxyText("all_proxy") + ".",
         .logged = "GET " + plain->Url("http", "/chunked/300000/4096") + " alice"},
        {.name = "https through a CONNECT tunnel",
         .env = {{"HTTPS_PROXY", squid->Address()}},
         .url = secure->Url("https", "/sized/" + std::to_string(kBig)),
         .body = Pattern(kBig),
         .connecting = "Connecting to " + ProxyText("HTTPS_PROXY") + ".",
         .logged = "CONNECT 127.0.0.2:" + std::to_string(secure->Port()) + " alice"},
        {.name = "https: the origin's certificate is still checked inside the tunnel",
         .env = {{"https_proxy", squid->Address()}},
         .url = untrusted->Url("https", "/sized/10"),
         .error = "EIdTLSCertificateRejected: The certificate of 127.0.0.2 was rejected: unable to get local "
                  "issuer certificate (subject: CN=localhost,O=Other CA)",
         .connecting = "Connecting to " + ProxyText("https_proxy") + ".",
         .logged = "CONNECT 127.0.0.2:" + std::to_string(untrusted->Port()) + " alice"},
        {.name = "http, wrong password: one 407, no loop",
         .env = {{"http_proxy", wrong}},
         .url = plain->Url("http", "/sized/10"),
         .error = "EIdHTTPProtocolException: The " + ProxyText("http_proxy") +
                  " answered: HTTP/1.1 407 Proxy Authentication Required",
         .code = 407,
         .connecting = "Connecting to " + ProxyText("http_proxy") + ".",
         .logged = "TCP_DENIED/407",
         .denied = 1},
        {.name = "https, wrong password: the CONNECT refused once",
         .env = {{"https_proxy", wrong}},
         .url = secure->Url("https", "/sized/10"),
         .error = "EIdHTTPProtocolException: The " + ProxyText("https_proxy") +
                  " answered: HTTP/1.1 407 Proxy Authentication Required",
         .code = 407,
         .connecting = "Connecting to " + ProxyText("https_proxy") + ".",
         .logged = "TCP_DENIED/407",
         .denied = 1},
        {.name = "no credentials at all",
         .env = {{"http_proxy", squid->Address("")}},
         .url = plain->Url("http", "/sized/10"),
         .error = "EIdHTTPProtocolException: The " + ProxyText("http_proxy") +
                  " answered: HTTP/1.1 407 Proxy Authentication Required",
         .code = 407,
         .connecting = "Connecting to " + ProxyText("http_proxy") + ".",
         .logged = "TCP_DENIED/407",
         .denied = 1},
        {.name = "no_proxy goes direct",
         .env = {{"http_proxy", squid->Address()}, {"no_proxy", "localhost, .example.com,127.0.0.2"}},
         .url = plain->Url("http", "/sized/1000"),
         .body = Pattern(1000),
         .connecting = "Connecting to 127.0.0.2:" + std::to_string(plain->Port()) + " (direct, from no_proxy)."},
        {.name = "NO_PROXY with a range and a port goes direct for https",
         .env = {{"https_proxy", squid->Address()}, {"NO_PROXY", "127.0.0.0/8:" + std::to_string(secure->Port())}},
         .url = secure->Url("https", "/sized/1000"),
         .body = Pattern(1000),
         .connecting = "Connecting to 127.0.0.2:" + std::to_string(secure->Port()) + " (direct, from NO_PROXY)."},
        {.name = "HTTP_PROXY in capitals is not read for http",
         .env = {{"HTTP_PROXY", downProxy}},
         .url = plain->Url("http", "/sized/1000"),
         .body = Pattern(1000),
         .connecting = "Connecting to 127.0.0.2."},
        {.name = "a proxy that is down fails, naming it",
         .env = {{"http_proxy", downProxy}},
         .url = plain->Url("http", "/sized/10"),
         .error = "EIdProxyConnectError: Cannot connect to proxy 127.0.0.1:" + std::to_string(down.Port()) +
                  " (from http_proxy): Socket Error # 10061\r\nConnection refused.",
         .connecting = "Connecting to proxy 127.0.0.1:" + std::to_string(down.Port()) + " (from http_proxy)."},
        {.name = "a SOCKS proxy is refused, not bypassed",
         .env = {{"all_proxy", "socks5://alice:pw-of-socks@127.0.0.1:1080"}},
         .url = plain->Url("http", "/sized/10"),
         .error = "EIdProxyError: The proxy set by all_proxy cannot be used: its scheme \"socks5\" is not "
                  "supported (only http:// proxies are)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string logBefore = squid->AccessLog();
        TableResolver resolver(c.env);
        const Outcome out = Fetch(resolver, {c.url});
        EXPECT_EQ(out.error, c.error);
        EXPECT_EQ(out.code, c.code);
        if (c.error.empty()) {
            EXPECT_TRUE(out.body == c.body) << "body of " << out.body.size() << " bytes";
        }
        if (!c.connecting.empty()) {
            EXPECT_NE(out.events.find(c.connecting + "\n"), std::string::npos) << out.events;
        }
        // Squid logs a request once it is done with it, a tunnel once it closes: waiting
        // for each case's line keeps it out of the next case's share of the log.
        if (!c.logged.empty()) {
            EXPECT_TRUE(squid->WaitForLog(c.logged, logBefore.size())) << squid->AccessLog();
        }
        const std::string logged = squid->AccessLog().substr(logBefore.size());
        if (c.logged.empty()) {
            EXPECT_EQ(logged, "");
        }
        EXPECT_EQ(Count(logged, "TCP_DENIED/407"), c.denied) << logged;
        for (const std::string& secret : {std::string(SquidProxy::kPassword), std::string("s3cr%25t"),
                                          std::string("wrong"), std::string("pw-of-")}) {
            EXPECT_EQ(out.events.find(secret), std::string::npos) << out.events;
            EXPECT_EQ(out.error.find(secret), std::string::npos) << out.error;
        }
    }
}

// The installer download reuses the check's connection only for the same proxy and origin;
// each address is resolved once per Get.
TEST_F(Proxy, ConnectionsAreKeptPerProxyAndOrigin)
{
    const auto other = std::make_unique<Origin>(
        std::vector<std::string>{"python3", "-u", SourceDir() + "/tests/http/real_http_server.py", "127.0.0.2"});
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::vector<std::string> urls;
        int connections;
    } cases[] = {
        {.name = "http, same origin: one connection",
         .env = {{"http_proxy", squid->Address()}},
         .urls = {plain->Url("http", "/sized/100"), plain->Url("http", "/sized/200")},
         .connections = 1},
        {.name = "https, same origin: one tunnel",
         .env = {{"https_proxy", squid->Address()}},
         .urls = {secure->Url("https", "/sized/100"), secure->Url("https", "/sized/200")},
         .connections = 1},
        {.name = "http, another origin through the same proxy: a new connection",
         .env = {{"http_proxy", squid->Address()}},
         .urls = {plain->Url("http", "/sized/100"), other->Url("http", "/sized/200")},
         .connections = 2},
        {.name = "the same origin, first through the proxy, then bypassing it",
         .env = {{"http_proxy", squid->Address()}, {"no_proxy", "127.0.0.2:" + std::to_string(other->Port())}},
         .urls = {plain->Url("http", "/sized/100"), other->Url("http", "/sized/200")},
         .connections = 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TableResolver resolver(c.env);
        const Outcome out = Fetch(resolver, c.urls);
        EXPECT_EQ(out.error, "");
        EXPECT_EQ(out.body, Pattern(200));
        EXPECT_EQ(Count(out.events, "Connecting to"), c.connections) << out.events;
        EXPECT_EQ(resolver.asked.size(), c.urls.size());
    }
}

} // namespace

// The whole update run through a proxy, with the real window on the offscreen platform:
// Debian's squid with Basic authentication, the local update server signing its offer, the
// check and the installer over http and over https (a CONNECT tunnel), the proxy taken from
// the environment and from "update.ini" (which overrides the environment). Nothing the run
// reports, in its status texts or its boxes, carries the proxy's password.

#include "E2eSupport.h"

#include "platform/ui/Application.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QtBoxAnswerer.h"
#include "tests/support/SquidProxy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using namespace e2e;
using namespace platform;
using testsupport::SquidProxy;

namespace {

constexpr const char* kProxyVariables[] = {"http_proxy",  "https_proxy", "all_proxy", "no_proxy",
                                           "HTTPS_PROXY", "ALL_PROXY",   "NO_PROXY"};

struct ProxyRun : ::testing::Test {
    InstallFolder folder;
    fs::path record = folder.root / "installer-record.txt";
    fs::path certs = folder.root / "certs";
    Publisher publisher{folder.root, "publisher"};
    std::unique_ptr<SquidProxy> squid;

    void SetUp() override
    {
        if (!SquidProxy::Installed())
            GTEST_SKIP() << "squid is not installed (scripts/install-deps.sh installs it)";
        setenv("UPDATER_DEMO_RECORD", record.c_str(), 1);
        setenv("UPDATER_DEMO_INSTALL_SECONDS", "0.1", 1);
        for (const char* v : kProxyVariables)
            unsetenv(v);
        testsupport::ChildProcess make(
            {"bash", (SourceDir() / "tests/http/make_tls_certs.sh").string(), certs.string()});
        ASSERT_EQ(make.Wait(60000), 0) << make.Stderr();
        fs::copy_file(certs / "ca.pem", folder.app / "company-ca.pem");
        squid = std::make_unique<SquidProxy>();
    }
    std::vector<std::string> ServerArgs(bool https) const
    {
        std::vector<std::string> args{"--size",      "300000",        "--rate", "0",
                                      "--signoffer", SignOfferTool(), "--key",  publisher.pem.string()};
        if (https)
            args.insert(args.end(),
                        {"--tls-cert", (certs / "good.pem").string(), "--tls-key", (certs / "good.key").string()});
        return args;
    }
    void Ini(const std::string& server, const std::string& proxy)
    {
        folder.WriteIni("[Current]\nAppName=My App\nVersion=1.0\nbuildId=2012\nUpdateServer=" + server +
                        "\nHomePage=http://127.0.0.1:1/product\nCAFile=company-ca.pem\nPublicKey=" +
                        publisher.PublicKey() + "\n" + (proxy.empty() ? "" : "Proxy=" + proxy + "\n"));
    }
    fs::path Update() const { return folder.UpdateFolder("My App"); }
};

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST_F(ProxyRun, TheCheckAndASignedInstallerComeThroughSquid)
{
    // A proxy variable that would fail the run if it were followed: update.ini overrides it.
    const std::string deadProxy = "http://alice:dead-pass@127.0.0.1:9";
    struct Case {
        const char* name;
        bool https;
        bool fromIni;
    } cases[] = {
        {.name = "http, proxy from the environment", .https = false, .fromIni = false},
        {.name = "https, proxy from the environment", .https = true, .fromIni = false},
        {.name = "http, proxy from update.ini", .https = false, .fromIni = true},
        {.name = "https, proxy from update.ini", .https = true, .fromIni = true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Update());
        fs::remove(record);
        const char* variable = c.https ? "https_proxy" : "http_proxy";
        setenv(variable, (c.fromIni ? deadProxy : squid->Address()).c_str(), 1);
        const std::string logBefore = squid->AccessLog();
        UpdateServer server(ServerArgs(c.https));
        Ini(server.Base(), c.fromIni ? squid->Address() : "");
        std::string statuses;
        std::string shown;
        {
            Updater u(folder, {}, [] { return true; });
            QtBoxAnswerer boxes({IDYES, IDOK});
            u.Create();
            u.form->IdHTTP1->OnStatus = [&statuses](TComponent*, TIdStatus, const std::string& text) {
                statuses += text + "\n";
            };
            ASSERT_TRUE(u.RunUntilTerminated()) << Describe(boxes);
            ASSERT_EQ(boxes.Boxes().size(), 2u) << Describe(boxes);
            EXPECT_EQ(u.form->LastVerdict().Check, OfferCheck::Accepted);
            shown = Describe(boxes);
        } // the window goes, and its connection with it
        EXPECT_EQ(fs::file_size(Update() / "setup.exe"), 300000u);
        EXPECT_NE(Slurp(record).find("arguments: /update\n"), std::string::npos);

        const std::string source = c.fromIni ? "update.ini" : variable;
        EXPECT_NE(statuses.find("Connecting to proxy 127.0.0.1:" + std::to_string(squid->Port()) + " (from " + source +
                                ").\n"),
                  std::string::npos)
            << statuses;
        const std::string origin = "127.0.0.1:" + std::to_string(server.port);
        if (c.https) {
            // One tunnel carries both downloads (same proxy, same origin); squid logs it
            // once it closes.
            EXPECT_TRUE(squid->WaitForLog("CONNECT " + origin + " alice", logBefore.size())) << squid->AccessLog();
            EXPECT_EQ(Count(squid->AccessLog().substr(logBefore.size()), "CONNECT "), 1);
        } else {
            // Squid logs the address without its query.
            EXPECT_TRUE(squid->WaitForLog("GET http://" + origin + "/update/index.php? alice", logBefore.size()));
            EXPECT_TRUE(squid->WaitForLog("GET http://" + origin + "/update/setup.exe alice", logBefore.size()))
                << squid->AccessLog();
        }
        EXPECT_EQ(server.Requests().size(), 2u);
        for (const std::string& secret : {std::string(SquidProxy::kPassword), std::string("dead-pass")}) {
            EXPECT_EQ(statuses.find(secret), std::string::npos) << statuses;
            EXPECT_EQ(shown.find(secret), std::string::npos) << shown;
        }
    }
}

TEST_F(ProxyRun, AWrongPasswordOrADeadProxyEndsTheCheckWithoutAQuestion)
{
    struct Case {
        const char* name;
        std::string proxy;
        bool hidden;
    } cases[] = {
        {.name = "wrong password", .proxy = squid->Address(SquidProxy::kUser, "wrong-pass"), .hidden = false},
        {.name = "wrong password, hidden", .proxy = squid->Address(SquidProxy::kUser, "wrong-pass"), .hidden = true},
        {.name = "proxy down", .proxy = "http://alice:dead-pass@127.0.0.1:9", .hidden = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Update());
        UpdateServer server(ServerArgs(false));
        Ini(server.Base(), c.proxy);
        Updater u(folder, c.hidden ? std::vector<std::string>{"/hidden"} : std::vector<std::string>{},
                  [] { return true; });
        QtBoxAnswerer boxes({IDOK});
        u.Create();
        std::string statuses;
        u.form->IdHTTP1->OnStatus = [&statuses](TComponent*, TIdStatus, const std::string& text) {
            statuses += text + "\n";
        };
        if (c.hidden) {
            // Nobody is there: the run ends by itself, having asked nothing.
            ASSERT_TRUE(u.RunUntilTerminated()) << Describe(boxes);
            EXPECT_TRUE(boxes.Boxes().empty()) << Describe(boxes);
        } else {
            EXPECT_TRUE(u.StaysOpenOnce([&] { return !boxes.Boxes().empty(); }));
            ASSERT_EQ(boxes.Boxes().size(), 1u) << Describe(boxes);
            EXPECT_EQ(boxes.Boxes()[0].Type, MB_ICONINFORMATION);
        }
        EXPECT_TRUE(server.Requests().empty());
        EXPECT_FALSE(fs::exists(Update() / "webinfo.ini"));
        for (const std::string& secret : {std::string("wrong-pass"), std::string("dead-pass")}) {
            EXPECT_EQ(statuses.find(secret), std::string::npos) << statuses;
            EXPECT_EQ(Describe(boxes).find(secret), std::string::npos) << Describe(boxes);
        }
    }
}

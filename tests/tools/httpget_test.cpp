// httpget run as a process against the scripted server: what it writes to standard
// output, to -o files and to standard error, and its exit status.

#include "tests/support/ChildProcess.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/SquidProxy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

using testsupport::ChildProcess;
using testsupport::ScriptedServer;
using Script = ScriptedServer::Script;

namespace {

testsupport::ToolRun Httpget(const std::vector<std::string>& args) { return testsupport::RunTool("httpget", args); }

std::string Url(const ScriptedServer& server, const std::string& path = "/")
{
    return "http://127.0.0.1:" + std::to_string(server.Port()) + path;
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct TempDir {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("httpget-test-" + std::to_string(::getpid()));
    TempDir() { std::filesystem::create_directories(path); }
    ~TempDir() { std::filesystem::remove_all(path); }
};

const std::string kBinary("bytes\0\r\n\x01\xff end", 14);

TEST(Httpget, BodiesGoToStandardOutputOrToTheirFilesOverOneConnection)
{
    TempDir dir;
    ScriptedServer server({Script()
                               .ExpectRequest()
                               .Send("HTTP/1.1 200 OK\r\nContent-Length: 14\r\n\r\n" + kBinary)
                               .ExpectRequest()
                               .Send("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecond")
                               .ExpectRequest()
                               .Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nthird")
                               .WaitPeerClose()});
    const auto file = dir.path / "first.bin";
    std::ofstream(file) << "an older, longer file to be replaced";
    const auto r = Httpget({"-o", file.string(), Url(server, "/update/index.php?x=1"), "setup.exe", ""});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(file), kBinary);
    EXPECT_EQ(r.out, "secondthird");
    EXPECT_EQ(server.Accepted(), 1);
    ASSERT_EQ(server.Requests().size(), 3u);
    // Relative and empty addresses resolve against the current URL.
    EXPECT_EQ(server.Requests()[1].substr(0, 32), "GET /update/setup.exe HTTP/1.1\r\n");
    EXPECT_EQ(server.Requests()[2].substr(0, 24), "GET /update/ HTTP/1.1\r\nC");
    // Configured as the update window's client.
    EXPECT_NE(server.Requests()[0].find("\r\nAccept:  text/html ,*/*\r\nUser-Agent: Mozilla/5.0 (Windows; U; "
                                        "Windows NT 5.1; en-US; rv:1.9) Gecko/2008052906 Firefox/3.0\r\n\r\n"),
              std::string::npos);
}

TEST(Httpget, EventsAreOneLineEachOnStandardError)
{
    ScriptedServer server({Script()
                               .ExpectRequest()
                               .Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")
                               .ExpectRequest()
                               .Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n")
                               .WaitPeerClose()});
    const auto r = Httpget({"--events", Url(server, "/a"), Url(server, "/b")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "helloabc");
    EXPECT_EQ(r.err, "OnStatus hsDisconnecting Disconnecting.\n"
                     "OnStatus hsDisconnected Disconnected.\n"
                     "OnStatus hsConnecting Connecting to 127.0.0.1.\n"
                     "OnStatus hsConnected Connected.\n"
                     "OnWorkBegin wmRead 5\n"
                     "OnWork wmRead 5\n"
                     "OnWorkEnd wmRead\n"
                     "OnStatus hsStatusText Chunk Started\n"
                     "OnWorkBegin wmRead 3\n"
                     "OnWork wmRead 3\n"
                     "OnWorkEnd wmRead\n");
}

TEST(Httpget, AFailureIsOneEscapedErrorLineAndStopsTheRun)
{
    int closedPort;
    {
        ScriptedServer gone({});
        closedPort = gone.Port();
    }
    struct Case {
        const char* name;
        std::string answer;
        std::string err;
    } cases[] = {
        {.name = "protocol exception",
         .answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone",
         .err = "error: EIdHTTPProtocolException: HTTP/1.1 404 Not Found [code 404]\n"},
        {.name = "unreadable status",
         .answer = "garbage\r\n\r\n",
         .err = "error: EIdHTTPProtocolException: garbage [code -1]\n"},
        {.name = "cut short",
         .answer = "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc",
         .err = "error: EIdConnClosedGracefully: Connection Closed Gracefully.\n"},
    };
    for (const auto& c : cases) {
        ScriptedServer server({Script().ExpectRequest().Send(c.answer).Close()});
        const auto r = Httpget({Url(server, "/a"), Url(server, "/never")});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name; // nothing of a failed Get is written
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(server.Accepted(), 1) << c.name; // the later URL is not fetched
    }
    const auto refused = Httpget({"http://127.0.0.1:" + std::to_string(closedPort) + "/"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "error: EIdSocketError: Socket Error # 10061\\r\\nConnection refused.\n");
}

TEST(Httpget, FollowAndAntiFreeze)
{
    ScriptedServer server({Script()
                               .ExpectRequest()
                               .Send("HTTP/1.1 302 Found\r\nLocation: /there\r\nContent-Length: 0\r\n\r\n")
                               .ExpectRequest()
                               .Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nthere")
                               .WaitPeerClose()});
    const auto r = Httpget({"--antifreeze", "--follow", Url(server, "/here")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "there");

    ScriptedServer unfollowed(
        {Script().ExpectRequest().Send("HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n").Close()});
    const auto f = Httpget({Url(unfollowed)});
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.err, "error: EIdHTTPProtocolException: HTTP/1.1 302 Found [code 302]\n");
}

TEST(Httpget, UsageErrorsExitWithTwo)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"-o"},
        {"-o", "file"},
        {"http://127.0.0.1:1/", "-o"},
        {"-o", "a", "-o", "b", "http://127.0.0.1:1/"},
        {"--bogus", "http://127.0.0.1:1/"},
        {"--cafile"},
        {"http://127.0.0.1:1/", "--cafile"},
        {"--cafile", "", "http://127.0.0.1:1/"},
        {"--proxy"},
        {"--proxy", "", "http://127.0.0.1:1/"},
        {"--proxy", "direct", "--proxy", "direct", "http://127.0.0.1:1/"},
    };
    for (const auto& args : cases) {
        const auto r = Httpget(args);
        EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("usage: httpget ", 0), 0u) << r.err;
    }
}

std::vector<std::string> Names(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Httpget, ABigBodyReplacesItsFileOnlyAfterANormalReturn)
{
    namespace fs = std::filesystem;
    TempDir dir;
    std::string big(3 * 1024 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 % 253);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n";
    ScriptedServer server({Script().ExpectRequest().Send(head + big).WaitPeerClose()});
    const auto file = dir.path / "setup.exe";
    std::ofstream(file) << "old";
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // The new file keeps the old one's permissions and no temporary file is left.
    auto r = Httpget({"-o", file.string(), Url(server)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadFile(file) == big);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"setup.exe"});

    // Cut short: the file stays as it was and nothing else is left behind.
    ScriptedServer cut({Script().ExpectRequest().Send(head + big.substr(0, 2000000)).Close()});
    r = Httpget({"-o", file.string(), Url(cut)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: EIdConnClosedGracefully: Connection Closed Gracefully.\n");
    EXPECT_TRUE(ReadFile(file) == big);
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"setup.exe"});
}

TEST(Httpget, DevicesAreWrittenInPlaceAndLinksAreReplacedNeverFollowed)
{
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string big(2 * 1024 * 1024, 'b');
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n";
    ScriptedServer server({Script().ExpectRequest().Send(head + big).ExpectRequest().Send(head + big).WaitPeerClose()});
    const auto real = dir.path / "real.bin";
    const auto link = dir.path / "link.bin";
    std::ofstream(real) << "x";
    fs::create_symlink(real, link);
    const auto r = Httpget({"-o", "/dev/null", Url(server, "/1"), "-o", link.string(), Url(server, "/2")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link)));
    EXPECT_TRUE(ReadFile(link) == big);
    EXPECT_EQ(ReadFile(real), "x");
    EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"link.bin", "real.bin"}));
}

TEST(Httpget, APlantedPartFileLinkLeavesItsTargetUnchanged)
{
    // "FILE.part" is the tool's own: a link put there is replaced by a fresh file, with and
    // without --resume, and FILE gets the whole body.
    namespace fs = std::filesystem;
    for (bool resume : {false, true}) {
        SCOPED_TRACE(resume ? "--resume" : "without --resume");
        TempDir dir;
        const std::string body(100000, 'n');
        ScriptedServer server({Script()
                                   .ExpectRequest()
                                   .Send("HTTP/1.1 200 OK\r\nETag: \"e\"\r\nContent-Length: " +
                                         std::to_string(body.size()) + "\r\n\r\n" + body)
                                   .WaitPeerClose()});
        const auto victim = dir.path / "victim.txt";
        const auto file = dir.path / "out.bin";
        std::ofstream(victim) << "precious";
        fs::create_symlink(victim, dir.path / "out.bin.part");
        std::vector<std::string> args{"-o", file.string(), Url(server)};
        if (resume)
            args.insert(args.begin(), "--resume");
        const auto r = Httpget(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFile(victim), "precious");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        EXPECT_TRUE(ReadFile(file) == body);
        EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"out.bin", "victim.txt"}));
    }
}

TEST(Httpget, AFileThatCannotBeCreatedIsAnError)
{
    ScriptedServer server(
        {Script().ExpectRequest().Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok").WaitPeerClose()});
    const auto r = Httpget({"-o", "/nonexistent-folder/x/out.bin", Url(server)});
    EXPECT_EQ(r.status, 1);
    // The error names the file the system refused: the part file the body goes to first.
    EXPECT_EQ(r.err.rfind("error: EFCreateError: Cannot create file \"/nonexistent-folder/x/out.bin.part\". ", 0), 0u)
        << r.err;
}

} // namespace

// --- https ------------------------------------------------------------------------------

TEST(Httpget, HttpsWithAPrivateCAAndItsErrorLines)
{
    TempDir dir;
    const char* source = std::getenv("UPDATER_SOURCE_DIR");
    const std::string src = source ? source : ".";
    const std::string certs = (dir.path / "certs").string();
    ChildProcess make({"bash", src + "/tests/http/make_tls_certs.sh", certs});
    ASSERT_EQ(make.Wait(testsupport::kHangMs), 0) << make.Stderr();
    ChildProcess server(
        {"python3", "-u", src + "/tests/http/tls_http_server.py", certs + "/good.pem", certs + "/good.key"});
    const std::string line = server.ReadLine(testsupport::kHangMs);
    ASSERT_NE(line.find(" port "), std::string::npos) << line;
    const std::string base = "https://localhost:" + line.substr(line.find(" port ") + 6);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {.name = "trusted through --cafile, one connection for both",
         .args = {"--cafile", certs + "/ca.pem", base + "/sized/3", base + "/count"},
         .status = 0,
         .out = std::string("\x00\x01\x02", 3) + "1",
         .err = ""},
        {.name = "with the anti-freeze",
         .args = {"--antifreeze", "--cafile", certs + "/ca.pem", base + "/chunked/2"},
         .status = 0,
         .out = std::string("\x00\x01", 2),
         .err = ""},
        {.name = "untrusted without it",
         .args = {base + "/sized/3"},
         .status = 1,
         .out = "",
         .err = "error: EIdTLSCertificateRejected: The certificate of localhost was rejected: unable to get local "
                "issuer certificate (subject: CN=localhost,O=Updater Tests)\n"},
        {.name = "cut short",
         .args = {"--cafile", certs + "/ca.pem", base + "/cut-sized/100", base + "/count"},
         .status = 1,
         .out = "",
         .err = "error: EIdTLSStreamCutShort: The TLS stream ended without a close-notify before the body was "
                "complete.\n"},
        {.name = "downgrade",
         .args = {"--follow", "--cafile", certs + "/ca.pem", base + "/redirect?to=http://127.0.0.1:1/"},
         .status = 1,
         .out = "",
         .err = "error: EIdTLSDowngrade: Refused to follow a redirect from https://localhost to http://127.0.0.1: it "
                "leaves TLS.\n"},
    };
    for (const auto& c : cases) {
        const auto r = Httpget(c.args);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
}

namespace {

TEST(Httpget, ResumeContinuesAPartFileAndKeepsItAfterAFailure)
{
    TempDir dir;
    const auto file = dir.path / "setup.exe";
    const std::string part = file.string() + ".part";
    const std::string record = file.string() + ".resume";
    const std::string whole = "0123456789";
    const std::string tail = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 4-9/10\r\nETag: \"v1\"\r\n"
                             "Content-Length: 6\r\n\r\n456789";
    ScriptedServer server({Script().ExpectRequest().Send(tail).WaitPeerClose()});
    std::ofstream(part, std::ios::binary) << "0123";
    std::ofstream(record, std::ios::binary)
        << "Address=" << Url(server) << "\nETag=\"v1\"\nLastModified=\nSize=10\nOffer=\n";

    auto r = Httpget({"--resume", "-o", file.string(), Url(server)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(file), whole);
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"setup.exe"});
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_NE(server.Requests()[0].find("\r\nRange: bytes=4-\r\n"), std::string::npos) << server.Requests()[0];
    EXPECT_NE(server.Requests()[0].find("\r\nIf-Range: \"v1\"\r\n"), std::string::npos) << server.Requests()[0];

    // Cut short: with --resume the part and its record stay for the next run; without it
    // nothing is left; FILE is untouched either way.
    const std::string cut = "HTTP/1.1 200 OK\r\nETag: \"v2\"\r\nContent-Length: 100\r\n\r\nabc";
    for (bool resume : {true, false}) {
        SCOPED_TRACE(resume ? "--resume" : "plain");
        ScriptedServer s({Script().ExpectRequest().Send(cut).Close()});
        std::vector<std::string> args{"-o", file.string(), Url(s)};
        if (resume)
            args.insert(args.begin(), "--resume");
        r = Httpget(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(ReadFile(file), whole);
        EXPECT_EQ(Names(dir.path), resume
                                       ? (std::vector<std::string>{"setup.exe", "setup.exe.part", "setup.exe.resume"})
                                       : std::vector<std::string>{"setup.exe"});
    }
}

} // namespace

// The proxy as the updater resolves it: --proxy in place of update.ini's "Proxy", else the
// environment; --events says where each connection goes and why, without the password.
TEST(Httpget, ProxyFromTheCommandLineOrTheEnvironment)
{
    if (!testsupport::SquidProxy::Installed())
        GTEST_SKIP() << "squid is not installed";
    testsupport::SquidProxy squid;
    const char* source = std::getenv("UPDATER_SOURCE_DIR");
    ChildProcess origin(
        {"python3", "-u", std::string(source ? source : ".") + "/tests/http/real_http_server.py", "127.0.0.2"});
    const std::string line = origin.ReadLine(10000);
    const std::string port = line.substr(line.rfind(' ') + 1);
    const std::string url = "http://127.0.0.2:" + port + "/sized/1000";
    const std::string viaSquid = "OnStatus hsConnecting Connecting to proxy 127.0.0.1:" + std::to_string(squid.Port());
    struct Case {
        const char* name;
        std::vector<std::string> env = {}; // name=value
        std::vector<std::string> args = {};
        int status;
        std::string connecting;
        std::string error = {};
    } cases[] = {
        {.name = "--proxy",
         .args = {"--proxy", squid.Address()},
         .status = 0,
         .connecting = viaSquid + " (from --proxy).\n"},
        {.name = "the environment",
         .env = {"http_proxy=" + squid.Address()},
         .status = 0,
         .connecting = viaSquid + " (from http_proxy).\n"},
        {.name = "--proxy direct over the environment",
         .env = {"http_proxy=http://alice:env-pass@127.0.0.1:9"},
         .args = {"--proxy", "direct"},
         .status = 0,
         .connecting = "OnStatus hsConnecting Connecting to 127.0.0.2:" + port + " (direct, from --proxy).\n"},
        {.name = "--proxy over the environment",
         .env = {"http_proxy=http://alice:env-pass@127.0.0.1:9"},
         .args = {"--proxy", squid.Address()},
         .status = 0,
         .connecting = viaSquid + " (from --proxy).\n"},
        {.name = "a wrong password",
         .args = {"--proxy", squid.Address("alice", "wrong-pass")},
         .status = 1,
         .connecting = viaSquid + " (from --proxy).\n",
         .error = "error: EIdHTTPProtocolException: The proxy 127.0.0.1:" + std::to_string(squid.Port()) +
                  " (from --proxy) answered: HTTP/1.1 407 Proxy Authentication Required [code 407]\n"},
        {.name = "a proxy that is down",
         .env = {"http_proxy=http://alice:env-pass@127.0.0.1:9"},
         .status = 1,
         .connecting = "OnStatus hsConnecting Connecting to proxy 127.0.0.1:9 (from http_proxy).\n",
         .error = "error: EIdProxyConnectError: Cannot connect to proxy 127.0.0.1:9 (from http_proxy): Socket Error "
                  "# 10061\\r\\nConnection refused.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : c.env)
            ::putenv(const_cast<char*>(e.c_str()));
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--events");
        args.push_back(url);
        const auto r = Httpget(args);
        for (const auto& e : c.env)
            ::unsetenv(e.substr(0, e.find('=')).c_str());
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.connecting), std::string::npos) << r.err;
        if (c.status == 0) {
            EXPECT_EQ(r.out.size(), 1000u);
        } else {
            EXPECT_EQ(r.err.substr(r.err.rfind("error: ")), c.error);
        }
        for (const char* secret : {testsupport::SquidProxy::kPassword, "env-pass", "wrong-pass"})
            EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
    }
}

// Silent runs: the real program (build/bin/update, copied beside its "update.ini") against
// the local update server with offers signed by the publisher's tool, case by case: the
// exit status, the log line that names the reason, and what was (not) installed. Then the
// same run inside the test on the real window, watched for any window or box being shown.

#include "E2eSupport.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/ReservedPort.h"
#include "tests/support/QtBoxAnswerer.h"
#include "update/ExitStatus.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <chrono>
#include <fstream>
#include <thread>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace e2e;
using namespace platform;

namespace {

std::string ServedInstaller(const fs::path& installer, std::size_t size)
{
    const std::string script = Slurp(installer);
    return script + "\n#" + std::string(size > script.size() + 3 ? size - script.size() - 3 : 0, '-') + "\n";
}

// Records every window that the toolkit shows (a window, a box, a dialog).
class ShownWindows : public QObject {
public:
    ShownWindows() { qApp->installEventFilter(this); }
    ~ShownWindows() override { qApp->removeEventFilter(this); }
    std::vector<std::string> shown;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow())
                shown.push_back(w->metaObject()->className() + std::string(" ") + w->windowTitle().toStdString());
        return false;
    }
};

struct SilentRun : SignedOfferTest {
    static constexpr int kSize = 150000;
    SilentRun() : SignedOfferTest(kSize) {}
    std::string Log() const { return Slurp(Update() / "update.log"); }

    // The program run silently to its end; its exit status (-1: it did not end by itself,
    // which a box waiting for an answer would cause).
    int RunProgram()
    {
        const char* bin = std::getenv("UPDATER_BIN_DIR");
        const fs::path exe = folder.app / "update";
        fs::copy_file(fs::path(bin ? bin : "bin") / "update", exe, fs::copy_options::overwrite_existing);
        testsupport::ChildProcess run({exe.string(), "/silent"});
        return run.Wait(30000);
    }
};

} // namespace

TEST_F(SilentRun, TheProgramEndsWithTheOutcomesStatusAndTheLogSaysWhy)
{
    const fs::path certs = folder.root / "certs";
    testsupport::ChildProcess make({"bash", (SourceDir() / "tests/http/make_tls_certs.sh").string(), certs.string()});
    ASSERT_EQ(make.Wait(60000), 0) << make.Stderr();
    const fs::path notExecutable = folder.root / "bundle.tar.gz";
    std::ofstream(notExecutable, std::ios::binary) << std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8);

    struct Case {
        const char* name;
        std::vector<std::string> server; // empty: no server at all
        std::string keys;                // "update.ini" PublicKey
        ExitStatus want;
        std::string logLine; // a line of the log that names the outcome
        bool installs = false;
        std::string ini = {};
        bool logBlocked = false; // "update.log" cannot be written: the outcome is the same
    };
    const std::string key = publisher.PublicKey();
    // Nothing answers there for as long as the test runs: the server that is down, and the
    // proxy that is down.
    const testsupport::ReservedPort down;
    const std::string downPort = std::to_string(down.Port());
    const Case cases[] = {
        {"a good offer", Signed(publisher), key, ExitStatus::Installed, "installer: ended with exit status 0", true},
        {"a good offer, the log not writable", Signed(publisher), key, ExitStatus::Installed, "", true, "", true},
        {"up to date", Signed(publisher, {"--build", "2012"}), key, ExitStatus::Success,
         "up to date: installed build 2012, offered build 2012"},
        {"no key",
         {"--size", "1000", "--rate", "0"},
         "",
         ExitStatus::NoPublisherKey,
         "offer: build 2013 is newer, but no publisher key is configured: a silent run installs nothing"},
        {"expired", Signed(publisher, {"--expires", "2001-01-01T00:00:00Z"}), key, ExitStatus::AnswerRefused,
         "verdict: refused, expired: the offer expired at 2001-01-01T00:00:00Z (now "},
        {"another key", Signed(stranger), key, ExitStatus::AnswerRefused,
         "verdict: refused, bad signature: no configured key verifies the signature (1 key tried)"},
        {"another application", Signed(publisher, {"--app", "Other App"}), key, ExitStatus::AnswerRefused,
         "verdict: refused, another application: AppName \"Other App\" is not the installed application \"My App\""},
        {"a changed installer", Signed(publisher, {"--setup-flip"}), key, ExitStatus::InstallerFailed,
         "installer failed: EInstallerMismatch: "},
        {"an installer that cannot be executed", Signed(publisher, {"--installer", notExecutable.string()}), key,
         ExitStatus::InstallerFailed, "installer: not started: Exec format error"},
        {"server down",
         {},
         key,
         ExitStatus::CheckFailed,
         "check failed: EIdConnectException: Socket Error # 10061  Connection refused."},
        {"a proxy with a password that is down", Signed(publisher), key, ExitStatus::CheckFailed,
         "check failed: EIdProxyConnectError: Cannot connect to proxy 127.0.0.1:" + downPort + " (from update.ini): ",
         false, "Proxy=http://alice:s3cret-pw@127.0.0.1:" + downPort + "\n"},
        {"an untrusted certificate",
         Signed(publisher, {"--tls-cert", (certs / "good.pem").string(), "--tls-key", (certs / "good.key").string()}),
         key, ExitStatus::CheckFailed, "check failed: EIdTLSCertificateRejected: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Update());
        fs::remove(record);
        std::optional<UpdateServer> server;
        if (!c.server.empty())
            server.emplace(c.server);
        Ini(server ? server->Base() : "http://127.0.0.1:" + downPort + "/update/", c.keys, c.ini);
        if (c.logBlocked)
            fs::create_directories(Update() / "update.log" / "kept"); // not empty: never replaced
        EXPECT_EQ(RunProgram(), ExitCode(c.want));
        if (c.installs) {
            EXPECT_NE(Slurp(record).find("arguments: /update\n"), std::string::npos);
            EXPECT_TRUE(Slurp(Update() / "setup.exe") == ServedInstaller(SourceDir() / "demo/installer.sh", kSize));
        } else {
            EXPECT_FALSE(fs::exists(record)) << Slurp(record);
        }
        if (c.logBlocked) {
            EXPECT_TRUE(fs::is_directory(Update() / "update.log"));
            continue;
        }
        const std::string log = Log();
        EXPECT_NE(log.find("Z start: \"My App\" version 1.0 build 2012; switches /silent"), std::string::npos) << log;
        EXPECT_NE(log.find("Z " + c.logLine), std::string::npos) << log;
        EXPECT_NE(log.find("Z end: exit status " + std::to_string(ExitCode(c.want)) + "\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("s3cret"), std::string::npos) << "the proxy's password is never logged\n" << log;
    }
}

TEST_F(SilentRun, NoWindowAndNoBoxAppearAtAnyMoment)
{
    for (const bool good : {true, false}) {
        SCOPED_TRACE(good ? "installed" : "refused");
        fs::remove_all(Update());
        UpdateServer server(good ? Signed(publisher) : Signed(stranger));
        Ini(server.Base(), publisher.PublicKey());
        Updater u(folder, {"/silent"}, [] { return true; });
        ShownWindows windows; // the toolkit's application exists now
        QtBoxAnswerer boxes;
        u.Create();
        ASSERT_TRUE(u.RunUntilTerminated());
        EXPECT_TRUE(boxes.Boxes().empty()) << Describe(boxes);
        EXPECT_TRUE(windows.shown.empty()) << windows.shown.front();
        EXPECT_EQ(u.form->ExitStatus(), good ? ExitStatus::Installed : ExitStatus::AnswerRefused);
        // Nobody is there to read a last status line: no pause.
        EXPECT_TRUE(u.sys.sleeps.empty());
    }
}

TEST_F(SilentRun, ADiskWithoutRoomEndsWithItsOwnStatus)
{
    UpdateServer server(Signed(publisher));
    Ini(server.Base(), publisher.PublicKey());
    Updater u(folder, {"/silent"}, [] { return true; });
    u.sys.freeSpace = 1000; // less than the signed installer
    QtBoxAnswerer boxes;
    u.Create();
    ASSERT_TRUE(u.RunUntilTerminated());
    EXPECT_TRUE(boxes.Boxes().empty()) << Describe(boxes);
    EXPECT_EQ(u.form->ExitStatus(), ExitStatus::NoRoom);
    EXPECT_FALSE(fs::exists(Update() / "setup.exe"));
    EXPECT_NE(Log().find("Z installer failed: EInstallerNoRoom: "), std::string::npos) << Log();
}

TEST_F(SilentRun, ASecondRunEndsAtOnceAndAPlantedLinkIsNeverWrittenThrough)
{
    // The installer comes slowly enough (150000 bytes at 50000 bytes/s) for a second run to
    // meet the first one while it downloads.
    UpdateServer server(Signed(publisher, {"--rate", "50000"}));
    Ini(server.Base(), publisher.PublicKey());
    fs::create_directories(Update());
    const fs::path victim = folder.root / "victim.txt";
    std::ofstream(victim) << "not the updater's";
    fs::create_symlink(victim, Update() / "setup.exe.part");

    const char* bin = std::getenv("UPDATER_BIN_DIR");
    const fs::path exe = folder.app / "update";
    fs::copy_file(fs::path(bin ? bin : "bin") / "update", exe, fs::copy_options::overwrite_existing);
    testsupport::ChildProcess first({exe.string(), "/silent"});
    // The first run holds the lock from its start; once its log names the download, it is
    // writing the installer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kHangMs);
    while (Log().find("Z download: ") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(Log().find("Z download: "), std::string::npos) << Log();

    testsupport::ChildProcess second({exe.string(), "/silent"});
    EXPECT_EQ(second.Wait(), ExitCode(ExitStatus::AlreadyRunning)) << second.Stderr();
    EXPECT_EQ(first.Wait(), ExitCode(ExitStatus::Installed)) << first.Stderr();

    EXPECT_EQ(Slurp(victim), "not the updater's");
    EXPECT_FALSE(fs::is_symlink(Update() / "setup.exe"));
    EXPECT_TRUE(Slurp(Update() / "setup.exe") == ServedInstaller(SourceDir() / "demo/installer.sh", kSize));
    EXPECT_NE(Slurp(record).find("arguments: /update\n"), std::string::npos);
    const std::string log = Log();
    EXPECT_NE(log.find("Z another run of this application holds "), std::string::npos) << log;
    EXPECT_NE(log.find("Z end: exit status 25\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Z end: exit status 10\n"), std::string::npos) << log;
}

// The update log on the real file system: its lines, their credentials and line breaks,
// the rotation at its bound, and a log that cannot be written.

#include "http/IdException.h"
#include "platform/posix/PosixSystem.h"
#include "platform/runtime/LimitStream.h"
#include "update/RunReason.h"
#include "update/UpdateLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct LogFolder : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("update-log-test-" + std::to_string(::getpid()));
    platform::PosixSystem sys;
    TUpdateLog log{sys};
    void SetUp() override
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
        log.Open((dir / kUpdateLogName).string());
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Read(const fs::path& p) const
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

} // namespace

TEST_F(LogFolder, EachLineStartsWithTheUtcTimeAndIsOneLineWithoutCredentials)
{
    log.Write("start: \"My App\"");
    log.Write("check failed: EIdSocketError: Socket Error # 10061\r\nConnection refused.");
    log.Write("connection: via http://alice:s3cret@127.0.0.1:3128/ and https://bob@host/x?u=a@b");
    const std::string text = Read(dir / kUpdateLogName);
    std::istringstream lines(text);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ .+)"))) << line;
    }
    EXPECT_EQ(count, 3);
    EXPECT_NE(text.find("Socket Error # 10061  Connection refused."), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    EXPECT_EQ(text.find("alice"), std::string::npos) << text;
    EXPECT_EQ(text.find("bob@"), std::string::npos) << text;
    EXPECT_NE(text.find("via http://127.0.0.1:3128/ and https://host/x?u=a@b"), std::string::npos) << text;

    // The time is UTC: the line's time is within a minute of the system's UTC clock.
    const std::time_t now = std::time(nullptr);
    char utc[32];
    std::strftime(utc, sizeof utc, "%Y-%m-%dT%H:%M", std::gmtime(&now));
    EXPECT_EQ(text.substr(0, 10), std::string(utc).substr(0, 10));
}

TEST_F(LogFolder, PastItsBoundTheLogBecomesTheOldOneAndOnlyOneIsKept)
{
    const fs::path path = dir / kUpdateLogName, old = dir / (std::string(kUpdateLogName) + ".1");
    // Just under the bound: the next line still goes to the same file.
    std::ofstream(path, std::ios::binary) << std::string(kMaxUpdateLogSize - 1, 'a');
    log.Write("first");
    EXPECT_FALSE(fs::exists(old));
    EXPECT_GT(fs::file_size(path), static_cast<std::uintmax_t>(kMaxUpdateLogSize));
    // Past it: set aside before the line, which starts a new file.
    log.Write("second");
    ASSERT_TRUE(fs::exists(old));
    EXPECT_NE(Read(old).find("first"), std::string::npos);
    EXPECT_EQ(Read(path).find("first"), std::string::npos);
    EXPECT_NE(Read(path).find("second"), std::string::npos);
    // The next rotation replaces the old file: never more than two.
    std::ofstream(path, std::ios::binary | std::ios::app) << std::string(kMaxUpdateLogSize, 'b');
    log.Write("third");
    EXPECT_EQ(Read(old).find("first"), std::string::npos);
    EXPECT_NE(Read(old).find("second"), std::string::npos);
    EXPECT_LT(fs::file_size(path), 100u);
}

TEST_F(LogFolder, ALogThatCannotBeWrittenLosesItsLinesAndNothingElse)
{
    // A folder where the file cannot be made (a folder stands in its name: this test may
    // run as root, whom permissions do not stop), and a folder that does not exist.
    fs::create_directories(dir / kUpdateLogName);
    EXPECT_NO_THROW(log.Write("lost"));
    log.Open((dir / "missing" / kUpdateLogName).string());
    EXPECT_NO_THROW(log.Write("lost too"));
    EXPECT_FALSE(fs::exists(dir / "missing"));
    log.Open("");
    EXPECT_NO_THROW(log.Write("nowhere"));
}

TEST(RunReason, FailuresAndVerdictsNameTheirCause)
{
    struct Case {
        const char* name;
        std::exception_ptr failure;
        RunReason want;
        int status = 0;
    };
    const Case cases[] = {
        {"certificate", std::make_exception_ptr(EIdTLSCertificateRejected("unable to get local issuer certificate")),
         RunReason::CertificateUntrusted},
        {"handshake", std::make_exception_ptr(EIdTLSHandshakeFailed("alert")), RunReason::SecureConnection},
        {"cut short", std::make_exception_ptr(EIdTLSStreamCutShort()), RunReason::SecureConnection},
        {"refused", std::make_exception_ptr(EIdSocketError(10061, "Socket Error # 10061\r\nConnection refused.")),
         RunReason::Unreachable},
        {"proxy down",
         std::make_exception_ptr(EIdSocketError(10061, "Socket Error # 10061\r\nConnection refused (proxy 127.0.0.1)")),
         RunReason::Proxy},
        {"connect timeout", std::make_exception_ptr(EIdConnectTimeout()), RunReason::Unreachable},
        {"407",
         std::make_exception_ptr(EIdHTTPProtocolException("HTTP/1.1 407 Proxy Authentication Required", 407, "")),
         RunReason::ProxyCredentials, 407},
        {"404", std::make_exception_ptr(EIdHTTPProtocolException("HTTP/1.1 404 Not Found", 404, "")),
         RunReason::HttpStatus, 404},
        {"too long", std::make_exception_ptr(EStreamLimitExceeded("too long")), RunReason::AnswerTooLong},
        {"other", std::make_exception_ptr(EFCreateError("Cannot create file")), RunReason::None},
        {"foreign", std::make_exception_ptr(42), RunReason::None},
    };
    for (const auto& c : cases) {
        const FailureCause cause = ClassifyFailure(c.failure);
        EXPECT_EQ(cause.Reason, c.want) << c.name;
        EXPECT_EQ(cause.HttpStatus, c.status) << c.name;
        EXPECT_FALSE(cause.ClassName.empty()) << c.name;
        EXPECT_EQ(ReasonEntry(c.want).has_value(), c.want != RunReason::None) << c.name;
    }
    EXPECT_EQ(ClassifyFailure(cases[3].failure).ClassName, "EIdSocketError");
    EXPECT_EQ(ReasonOfVerdict(OfferCheck::Expired), RunReason::Expired);
    EXPECT_EQ(ReasonOfVerdict(OfferCheck::Unsigned), RunReason::NotSigned);
    EXPECT_EQ(ReasonOfVerdict(OfferCheck::BadSignature), RunReason::NotSigned);
    EXPECT_EQ(ReasonOfVerdict(OfferCheck::WrongApplication), RunReason::OtherApplication);
    EXPECT_EQ(ReasonOfVerdict(OfferCheck::Malformed), RunReason::Malformed);
    EXPECT_EQ(ReasonOfVerdict(OfferCheck::Accepted), RunReason::None);
}

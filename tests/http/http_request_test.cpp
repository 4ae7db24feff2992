// Preparing a request against the client's current URL, and the exact request bytes.

#include "http/IdBasicAuthentication.h"
#include "http/IdException.h"
#include "http/IdHTTPRequest.h"
#include "http/IdProxyConnectionInfo.h"
#include "http/IdURI.h"
#include "platform/runtime/MemoryStream.h"
#include "tests/support/FakeSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A client's current URL as it stands after construction: empty but for port 80.
TIdURI FreshURL()
{
    TIdURI url;
    url.Port = "80";
    return url;
}

struct Sequence {
    const char* name;
    std::vector<const char*> addresses; // handed to Get one after the other
    const char* target;                 // of the last one
    const char* host;                   // its "Host" value
    const char* port;                   // the current URL's port afterwards
};

TEST(PrepareRequest, ResolvesAgainstTheCurrentURL)
{
    const std::string check = "http://h/update/index.php?checkupdate&app=x";
    const Sequence cases[] = {
        {.name = "host only", .addresses = {"http://host"}, .target = "/", .host = "host", .port = "80"},
        {.name = "host and slash", .addresses = {"http://host/"}, .target = "/", .host = "host", .port = "80"},
        {.name = "every field",
         .addresses = {"HTTP://Host:8080/a/b.php?x=1#top"},
         .target = "/a/b.php?x=1",
         .host = "Host:8080",
         .port = "8080"},
        {.name = "backslashes",
         .addresses = {"http://host\\dir\\file.exe"},
         .target = "/dir/file.exe",
         .host = "host",
         .port = "80"},
        {.name = "relative document",
         .addresses = {check.c_str(), "setup.exe"},
         .target = "/update/setup.exe",
         .host = "h",
         .port = "80"},
        {.name = "relative directory",
         .addresses = {check.c_str(), "files/setup.exe"},
         .target = "/update/files/setup.exe",
         .host = "h",
         .port = "80"},
        {.name = "relative parent",
         .addresses = {check.c_str(), "../setup.exe"},
         .target = "/setup.exe",
         .host = "h",
         .port = "80"},
        {.name = "empty address asks for the directory again",
         .addresses = {check.c_str(), ""},
         .target = "/update/",
         .host = "h",
         .port = "80"},
        {.name = "port 080 is written as given",
         .addresses = {"http://host:080/"},
         .target = "/",
         .host = "host:080",
         .port = "080"},
        {.name = "port 80 is left out", .addresses = {"http://host:80/"}, .target = "/", .host = "host", .port = "80"},
        {.name = "a port carries over to an address that names none",
         .addresses = {"http://a:8080/x", "http://b/y"},
         .target = "/y",
         .host = "b:8080",
         .port = "8080"},
        {.name = "https takes 443", .addresses = {"https://s/p"}, .target = "/p", .host = "s:443", .port = "443"},
        {.name = "protocol compared without regard to case",
         .addresses = {"HtTpS://s/p", "HTTP://s/q"},
         .target = "/q",
         .host = "s",
         .port = "80"},
        {.name = "bytes pass unchanged",
         .addresses = {"http://h/a b/%zz\xE9.exe?q=%20"},
         .target = "/a b/%zz\xE9.exe?q=%20",
         .host = "h",
         .port = "80"},
        {.name = "bookmark is never sent",
         .addresses = {"http://h/d/p.html#part"},
         .target = "/d/p.html",
         .host = "h",
         .port = "80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TIdURI url = FreshURL();
        TIdHTTPRequest request;
        for (const char* a : c.addresses) {
            request.URL = a;
            PrepareRequest(url, request, pv1_1);
        }
        EXPECT_EQ(request.URL, c.target);
        EXPECT_EQ(request.Host, c.host);
        EXPECT_EQ(url.Port, c.port);
    }
}

TEST(PrepareRequest, TakesCredentialsFromTheAddressAndKeepsThem)
{
    TIdURI url = FreshURL();
    TIdHTTPRequest request;
    request.URL = "http://me:pw@h/a";
    PrepareRequest(url, request, pv1_1);
    EXPECT_EQ(request.Username, "me");
    EXPECT_EQ(request.Password, "pw");
    EXPECT_EQ(url.Username, "me");
    request.URL = "http://h/b";
    PrepareRequest(url, request, pv1_1);
    EXPECT_EQ(request.Username, "me");
    EXPECT_EQ(url.Password, "pw");
    // An empty user part before ":" gives neither.
    TIdHTTPRequest other;
    other.URL = "http://:pw@h/a";
    PrepareRequest(url, other, pv1_1);
    EXPECT_EQ(other.Username + other.Password, "");
}

TEST(PrepareRequest, RefusesUnknownProtocolsAndOldVersionMethods)
{
    {
        TIdURI url = FreshURL();
        TIdHTTPRequest request;
        request.URL = "ftp://h/file";
        try {
            PrepareRequest(url, request, pv1_1);
            ADD_FAILURE();
        } catch (const EIdUnknownProtocol& e) {
            EXPECT_EQ(e.Message(), "");
            EXPECT_STREQ(e.ClassName(), "EIdUnknownProtocol");
        }
        // With a port no protocol test is made.
        request.URL = "ftp://h:21/file";
        PrepareRequest(url, request, pv1_1);
        EXPECT_EQ(request.Host, "h:21");
        // And a port other than 0, 80 or 443 carries over without a test.
        request.URL = "gopher://h/x";
        PrepareRequest(url, request, pv1_1);
        EXPECT_EQ(request.URL, "/x");
    }
    for (TIdHTTPMethod m : {hmOptions, hmTrace, hmPut, hmDelete}) {
        TIdURI url = FreshURL();
        TIdHTTPRequest request;
        request.Method = m;
        request.URL = "http://h/x";
        EXPECT_NO_THROW(PrepareRequest(url, request, pv1_1));
        request.URL = "http://h/x";
        try {
            PrepareRequest(url, request, pv1_0);
            ADD_FAILURE() << MethodWord(m);
        } catch (const EIdException& e) {
            EXPECT_EQ(e.Message(), "This request method is supported in HTTP 1.1");
        }
    }
    TIdURI url = FreshURL();
    TIdHTTPRequest options;
    options.Method = hmOptions;
    options.URL = "http://h/*";
    PrepareRequest(url, options, pv1_1);
    EXPECT_EQ(options.URL, "*");
}

TEST(PrepareRequest, ContentLengthFollowsTheMethod)
{
    TMemoryStream body;
    body.Write("12345");
    TIdURI url = FreshURL();
    TIdHTTPRequest request;
    request.Source = &body;
    request.ContentLength = 99;
    request.URL = "http://h/";
    PrepareRequest(url, request, pv1_1);
    EXPECT_EQ(request.ContentLength, -1); // GET
    request.Method = hmPost;
    request.URL = "http://h/";
    PrepareRequest(url, request, pv1_1);
    EXPECT_EQ(request.ContentLength, 5);
}

// The update window's request settings.
void ConfigureLikeTheUpdateWindow(TIdHTTPRequest& r)
{
    r.Accept = " text/html ,*/*";
    r.UserAgent = "Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.9) Gecko/2008052906 Firefox/3.0";
}

std::string Compose(TIdHTTPRequest& request, TIdURI& url, const char* address, const std::string& cookie,
                    FakeSystem& system, TIdHTTPProtocolVersion version = pv1_1)
{
    TIdProxyConnectionInfo proxy;
    request.URL = address;
    PrepareRequest(url, request, version);
    ApplyConnectionType(request, version);
    return RequestBytes(BuildRequestLines(request, version, proxy, cookie, system));
}

TEST(BuildRequestLines, CheckDownloadWithTheUpdateWindowSettings)
{
    FakeSystem system;
    TIdURI url = FreshURL();
    TIdHTTPRequest request;
    ConfigureLikeTheUpdateWindow(request);
    const std::string bytes =
        Compose(request, url,
                "http://updates.example/update/index.php?checkupdate&app=x&version=1.0&updatemode=appupdater&langid=0",
                "", system);
    EXPECT_EQ(bytes, "GET /update/index.php?checkupdate&app=x&version=1.0&updatemode=appupdater&langid=0 HTTP/1.1\r\n"
                     "Content-Type: text/html\r\n"
                     "Host: updates.example\r\n"
                     "Accept:  text/html ,*/*\r\n"
                     "User-Agent: Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.9) Gecko/2008052906 "
                     "Firefox/3.0\r\n"
                     "\r\n");

    // The installer download: relative address, same host, the first answer's cookie last.
    const std::string second = Compose(request, url, "setup.exe", "lang=fr", system);
    EXPECT_EQ(second, "GET /update/setup.exe HTTP/1.1\r\n"
                      "Content-Type: text/html\r\n"
                      "Host: updates.example\r\n"
                      "Accept:  text/html ,*/*\r\n"
                      "User-Agent: Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.9) Gecko/2008052906 "
                      "Firefox/3.0\r\n"
                      "Cookie: lang=fr\r\n"
                      "\r\n");
}

TEST(BuildRequestLines, DefaultPropertiesAndHttp10KeepAlive)
{
    FakeSystem system;
    TIdURI url = FreshURL();
    TIdHTTPRequest request;
    EXPECT_EQ(Compose(request, url, "http://h:8080/", "", system),
              "GET / HTTP/1.1\r\n"
              "Content-Type: text/html\r\n"
              "Host: h:8080\r\n"
              "Accept: text/html, */*\r\n"
              "User-Agent: Mozilla/3.0 (compatible; HTTP client)\r\n"
              "\r\n");
    TIdHTTPRequest old;
    TIdURI url2 = FreshURL();
    EXPECT_EQ(Compose(old, url2, "http://h/", "", system, pv1_0),
              "GET / HTTP/1.0\r\n"
              "Connection: keep-alive\r\n"
              "Content-Type: text/html\r\n"
              "Host: h\r\n"
              "Accept: text/html, */*\r\n"
              "User-Agent: Mozilla/3.0 (compatible; HTTP client)\r\n"
              "\r\n");
}

TEST(BuildRequestLines, EveryRowInItsOrder)
{
    FakeSystem system;
    system.biasMinutes = -60; // UTC+1
    TIdHTTPRequest r;
    r.Method = hmHead;
    r.URL = "/x";
    r.Connection = "close";
    r.ContentVersion = "1";
    r.ContentEncoding = "gzip";
    r.ContentLanguage = "fr";
    r.ContentLength = 0;
    r.CacheControl = "no-cache";
    r.Date = 44356.5;          // Wed 9 Jun 2021 12:00:00
    r.Expires = 44357.0;       // Thu 10 Jun 2021 00:00:00
    r.LastModified = 44355.25; // Tue 8 Jun 2021 06:00:00
    r.Pragma = "no-cache";
    r.CustomHeaders.Add("X-First: 1");
    r.CustomHeaders.Add("Content-Type: custom"); // matches an earlier row: stays as a second line
    r.CustomHeaders.Add("User-Agent: custom");   // matches a later row: replaced in place
    r.ProxyConnection = "keep-alive";
    r.Host = "h";
    r.AcceptCharSet = "utf-8";
    r.AcceptEncoding = "identity";
    r.AcceptLanguage = "fr";
    r.From = "me@h";
    r.Referer = "http://h/";
    r.ContentRangeStart = 10;
    r.BasicAuthentication = true;
    r.Username = "Aladdin";
    r.Password = "open sesame";
    TIdProxyConnectionInfo proxy;
    proxy.BasicAuthentication = true;
    proxy.ProxyUsername = "p";
    proxy.ProxyPassword = "q";
    const auto lines = BuildRequestLines(r, pv1_1, proxy, "a=1", system);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "HEAD /x HTTP/1.1",
                         "Connection: close",
                         "Content-Version: 1",
                         "Content-Encoding: gzip",
                         "Content-Language: fr",
                         "Content-Type: text/html",
                         "Content-Length: 0",
                         "Cache-control: no-cache",
                         "Date: Wed, 9 Jun 2021 12:00:00 +0100",
                         "Expires: Thu, 10 Jun 2021 00:00:00 +0100",
                         "Pragma: no-cache",
                         "X-First: 1",
                         "Content-Type: custom",
                         "User-Agent: Mozilla/3.0 (compatible; HTTP client)",
                         "Proxy-Connection: keep-alive",
                         "Host: h",
                         "Accept: text/html, */*",
                         "Accept-Charset: utf-8",
                         "Accept-Encoding: identity",
                         "Accept-Language: fr",
                         "From: me@h",
                         "Referer: http://h/",
                         "If-Modified-Since: Tue, 8 Jun 2021 06:00:00 +0100",
                         "Range: bytes=10-",
                         "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==",
                         "Proxy-Authorization: Basic cDpx",
                         "Cookie: a=1",
                         "",
                     }));
    // The Basic objects made from the flags are kept for later requests.
    ASSERT_TRUE(r.Authentication);
    EXPECT_EQ(r.Authentication->Username, "Aladdin");
    ASSERT_TRUE(proxy.Authentication);
}

TEST(BuildRequestLines, RangeEndAndLongValues)
{
    FakeSystem system;
    TIdHTTPRequest r;
    r.URL = "/";
    r.ContentRangeStart = 0;
    r.ContentRangeEnd = 99;
    TIdProxyConnectionInfo proxy;
    std::string cookie;
    for (int i = 0; cookie.size() < 1500; ++i)
        cookie += "c" + std::to_string(i) + "=value; ";
    cookie.pop_back();
    const auto lines = BuildRequestLines(r, pv1_1, proxy, cookie, system);
    EXPECT_EQ(lines[4], "Range: bytes=0-99");
    // The long cookie goes out on several lines, each continuation beginning with a blank.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[5].rfind("Cookie: c0=value;", 0), 0u);
    EXPECT_LE(lines[5].size(), 1024u);
    EXPECT_EQ(lines[6][0], ' ');
    EXPECT_EQ(lines[5] + lines[6], "Cookie: " + cookie);
    EXPECT_EQ(lines[7], "");
}

TEST(BuildRequestLines, RefusesLineBreaksThatWouldInjectHeaders)
{
    FakeSystem system;
    TIdProxyConnectionInfo proxy;
    TIdHTTPRequest r;
    r.URL = "/a\r\nX-Injected: 1";
    EXPECT_THROW(BuildRequestLines(r, pv1_1, proxy, "", system), EIdException);
    TIdHTTPRequest c;
    c.URL = "/";
    EXPECT_THROW(BuildRequestLines(c, pv1_1, proxy, "a=1\rX: 2", system), EIdException);
}

TEST(ApplyConnectionType, KeepAliveUnder10AndNoConnectionOverTls)
{
    struct Case {
        TIdHTTPConnectionType type;
        TIdHTTPProtocolVersion version;
        const char* connection; // before
        const char* wantConnection;
        const char* wantProxyConnection;
    } cases[] = {
        {ctNormal, pv1_1, "", "", ""},
        {ctNormal, pv1_0, "", "keep-alive", ""},
        {ctNormal, pv1_0, "close", "close", ""},
        {ctProxy, pv1_0, "", "", "keep-alive"},
        {ctProxy, pv1_0, "close", "close", ""},
        {ctSSL, pv1_0, "close", "", ""},
        {ctSSLProxy, pv1_1, "keep-alive", "", ""},
    };
    for (const auto& c : cases) {
        TIdHTTPRequest r;
        r.UseProxy = c.type;
        r.Connection = c.connection;
        ApplyConnectionType(r, c.version);
        EXPECT_EQ(r.Connection, c.wantConnection) << c.type << " " << c.version;
        EXPECT_EQ(r.ProxyConnection, c.wantProxyConnection) << c.type << " " << c.version;
    }
}

TEST(BasicAuthentication, EncodesWithFillCharacters)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodeBase64(c.in), c.out) << c.in;
    TIdBasicAuthentication none;
    EXPECT_EQ(none.Authentication(), "Basic Og==");
    EXPECT_EQ(none.Next(), wnAskTheProgram);
    EXPECT_EQ(TIdBasicAuthentication("u", "").Next(), wnDoRequest);
    EXPECT_NE(CreateAuthentication("bAsIc"), nullptr);
    EXPECT_EQ(CreateAuthentication("Digest"), nullptr);
}

} // namespace

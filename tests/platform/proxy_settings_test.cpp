// The readers of proxy settings: proxy addresses, the environment as curl reads it with its
// bypass list, the proxy and bypass lists of the Windows settings, and the updater's own
// override with its one answer per address. Portable, so the Windows build runs them too.

#include "platform/proxy/EnvironmentProxy.h"
#include "platform/proxy/NoProxy.h"
#include "platform/proxy/ProxyAddress.h"
#include "platform/proxy/WindowsProxyList.h"
#include "update/UpdateProxyResolver.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using platform::ProxyRoute;
using platform::TargetAddress;

namespace {

void ExpectRoute(const ProxyRoute& got, const ProxyRoute& want)
{
    EXPECT_EQ(got.Host, want.Host);
    EXPECT_EQ(got.Port, want.Port);
    EXPECT_EQ(got.Username, want.Username);
    EXPECT_EQ(got.Password, want.Password);
    EXPECT_EQ(got.Source, want.Source);
    EXPECT_EQ(got.Problem, want.Problem);
}

TEST(ProxyAddress, ReadsWhatUsersWrite)
{
    struct Case {
        const char* text;
        ProxyRoute want;
    } cases[] = {
        {"http://proxy.corp:3128", {.Host = "proxy.corp", .Port = 3128, .Source = "s"}},
        {"proxy.corp:3128/", {.Host = "proxy.corp", .Port = 3128, .Source = "s"}},
        {"  HTTP://Proxy:80  ", {.Host = "Proxy", .Port = 80, .Source = "s"}},
        {"http://proxy", {.Host = "proxy", .Port = 1080, .Source = "s"}},
        {"http://al%69ce:p%40ss%3Aw@proxy:8080",
         {.Host = "proxy", .Port = 8080, .Username = "alice", .Password = "p@ss:w", .Source = "s"}},
        {"http://user@proxy:1", {.Host = "proxy", .Port = 1, .Username = "user", .Source = "s"}},
        {"http://a:b@c@proxy:2", {.Host = "proxy", .Port = 2, .Username = "a", .Password = "b@c", .Source = "s"}},
        {"http://[::1]:3128", {.Host = "::1", .Port = 3128, .Source = "s"}},
        {"http://p:100%",
         {.Source = "s", .Problem = "The proxy set by s cannot be used: the port of p is not a port number."}},
        {"http://p:65536",
         {.Source = "s", .Problem = "The proxy set by s cannot be used: the port of p is not a port number."}},
        {"http://u:secret@:8080", {.Source = "s", .Problem = "The proxy set by s cannot be used: it names no host."}},
        {"socks5h://u:secret@p:1080",
         {.Source = "s",
          .Problem = "The proxy set by s cannot be used: its scheme \"socks5h\" is not supported (only http:// proxies "
                     "are)."}},
        {"https://p:443",
         {.Source = "s",
          .Problem = "The proxy set by s cannot be used: its scheme \"https\" is not supported (only http:// proxies "
                     "are)."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ExpectRoute(platform::ParseProxyAddress(c.text, "s"), c.want);
    }
    EXPECT_NE(platform::ParseProxyAddress(std::string(platform::kMaxProxyAddressLength + 1, 'a'), "s").Problem, "");
    EXPECT_EQ(platform::ParseProxyAddress(std::string(platform::kMaxProxyAddressLength, 'a'), "s").Problem, "");
    EXPECT_EQ(platform::PercentDecode("%41%4a%zz%4"), "AJ%zz%4");
}

TEST(NoProxy, MatchesAsCurlDoesPlusPorts)
{
    struct Case {
        const char* list;
        const char* host;
        int port;
        bool bypass;
    } cases[] = {
        {"*", "anything", 80, true},
        {" * ", "anything", 80, true},
        {"*.example.com", "www.example.com", 80, false}, // a star is only the whole value
        {"example.com", "example.com", 80, true},
        {"example.com", "www.example.com", 80, true},
        {".example.com", "example.com", 80, true},
        {".example.com", "a.b.example.com", 80, true},
        {"example.com", "nonexample.com", 80, false},
        {"EXAMPLE.com.", "www.Example.COM.", 80, true},
        {"a.test, b.test  c.test,,d.test", "c.test", 80, true},
        {"a.test, b.test  c.test,,d.test", "e.test", 80, false},
        {"127.0.0.2", "127.0.0.2", 80, true},
        {"127.0.0.2", "127.0.0.20", 80, false},
        {"10.0.0.0/8", "10.200.3.4", 80, true},
        {"10.0.0.0/8", "11.0.0.1", 80, false},
        {"127.0.0.0/33", "127.0.0.1", 80, false},
        {"0.0.0.0/0", "192.0.2.1", 80, true},
        {"127.0.0.1", "localhost", 80, false}, // names are not looked up
        {"::1", "::1", 80, true},
        {"[::1]", "::1", 80, true},
        {"example.com:8080", "example.com", 8080, true},
        {"example.com:8080", "example.com", 80, false},
        {"[::1]:443", "::1", 443, true},
        {"127.0.0.0/8:8443", "127.0.0.2", 8443, true},
        {"", "example.com", 80, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.host);
        EXPECT_EQ(platform::NoProxyMatches(c.list, {.Scheme = "http", .Host = c.host, .Port = c.port}), c.bypass);
    }
}

TEST(EnvironmentProxy, VariablesInCurlsOrder)
{
    using Env = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        Env env;
        const char* url;
        ProxyRoute want;
    } cases[] = {
        {"nothing set", {}, "http://h/", {}},
        {"http_proxy for http",
         {{"http_proxy", "p:1"}},
         "http://h/x",
         {.Host = "p", .Port = 1, .Source = "http_proxy"}},
        {"HTTP_PROXY is never read", {{"HTTP_PROXY", "p:1"}}, "http://h/", {}},
        {"HTTP_PROXY ignored, all_proxy used",
         {{"HTTP_PROXY", "p:1"}, {"all_proxy", "q:2"}},
         "http://h/",
         {.Host = "q", .Port = 2, .Source = "all_proxy"}},
        {"https_proxy before HTTPS_PROXY",
         {{"https_proxy", "p:1"}, {"HTTPS_PROXY", "q:2"}},
         "https://h/",
         {.Host = "p", .Port = 1, .Source = "https_proxy"}},
        {"HTTPS_PROXY", {{"HTTPS_PROXY", "q:2"}}, "https://h/", {.Host = "q", .Port = 2, .Source = "HTTPS_PROXY"}},
        {"http_proxy does not serve https", {{"http_proxy", "p:1"}}, "https://h/", {}},
        {"an empty variable is unset",
         {{"https_proxy", ""}, {"ALL_PROXY", "q:2"}},
         "https://h/",
         {.Host = "q", .Port = 2, .Source = "ALL_PROXY"}},
        {"no_proxy first", {{"http_proxy", "p:1"}, {"no_proxy", "h"}}, "http://h:81/", {.Source = "no_proxy"}},
        {"no_proxy before NO_PROXY",
         {{"http_proxy", "p:1"}, {"no_proxy", "other"}, {"NO_PROXY", "h"}},
         "http://h/",
         {.Host = "p", .Port = 1, .Source = "http_proxy"}},
        {"NO_PROXY", {{"http_proxy", "p:1"}, {"NO_PROXY", "h"}}, "http://h/", {.Source = "NO_PROXY"}},
        {"no_proxy with the default port",
         {{"https_proxy", "p:1"}, {"no_proxy", "h:443"}},
         "https://h/x",
         {.Source = "no_proxy"}},
        {"credentials decoded",
         {{"http_proxy", "http://u%20v:p%25@p:1"}},
         "http://h/",
         {.Host = "p", .Port = 1, .Username = "u v", .Password = "p%", .Source = "http_proxy"}},
        {"an unusable value is a problem, not direct",
         {{"http_proxy", "socks4://p:1"}},
         "http://h/",
         {.Source = "http_proxy",
          .Problem = "The proxy set by http_proxy cannot be used: its scheme \"socks4\" is not supported (only "
                     "http:// proxies are)."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Env& env = c.env;
        ExpectRoute(platform::RouteFromEnvironment(c.url,
                                                   [&env](const std::string& name) -> std::optional<std::string> {
                                                       const auto it = env.find(name);
                                                       if (it == env.end())
                                                           return std::nullopt;
                                                       return it->second;
                                                   }),
                    c.want);
    }
}

TEST(WindowsProxyList, PicksTheSchemesEntryAndHonoursTheBypassList)
{
    struct Case {
        const char* list;
        const char* scheme;
        ProxyRoute want;
    } cases[] = {
        {"proxy:8080", "https", {.Host = "proxy", .Port = 8080, .Source = "w"}},
        {"proxy", "http", {.Host = "proxy", .Port = 80, .Source = "w"}},
        {"http=a:1;https=b:2", "https", {.Host = "b", .Port = 2, .Source = "w"}},
        {"HTTP=a:1 https=b:2", "http", {.Host = "a", .Port = 1, .Source = "w"}},
        {"ftp=a:1;c:3", "http", {.Host = "c", .Port = 3, .Source = "w"}},
        {"http=a:1", "https", {.Source = "w"}},
        {"http=http://a:1", "http", {.Host = "a", .Port = 1, .Source = "w"}},
        {"a:1;b:2", "http", {.Host = "a", .Port = 1, .Source = "w"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        ExpectRoute(platform::PickFromProxyList(c.list, {.Scheme = c.scheme, .Host = "h", .Port = 80}, "w"), c.want);
    }
    struct Bypass {
        const char* list;
        const char* host;
        int port;
        bool bypass;
    } bypasses[] = {
        {"<local>", "intranet", 80, true},
        {"<local>", "www.example.com", 80, false},
        {"<local>", "127.0.0.2", 80, false},
        {"*.example.com", "www.EXAMPLE.com", 80, true},
        {"*.example.com", "example.com", 80, false},
        {"10.*;192.168.*", "192.168.1.1", 80, true},
        {"127.0.0.?", "127.0.0.2", 80, true},
        {"h:8080", "h", 8080, true},
        {"h:8080", "h", 80, false},
        {"http://h", "h", 80, true},
        {"a, b ;c", "c", 80, true},
        {"", "h", 80, false},
    };
    for (const auto& b : bypasses) {
        SCOPED_TRACE(std::string(b.list) + " / " + b.host);
        EXPECT_EQ(platform::BypassListMatches(b.list, {.Scheme = "http", .Host = b.host, .Port = b.port}), b.bypass);
    }
}

// The system's answer, counting the questions.
class CountingResolver : public platform::ProxyResolver {
public:
    ProxyRoute RouteFor(const std::string&) override
    {
        ++asked;
        return {.Host = "system", .Port = 3128, .Source = "http_proxy"};
    }
    int asked = 0;
};

TEST(UpdateProxyResolver, ItsOwnSettingFirstAndOneAnswerPerAddress)
{
    struct Case {
        const char* setting;
        ProxyRoute want;
        int systemAsked;
    } cases[] = {
        {"", {.Host = "system", .Port = 3128, .Source = "http_proxy"}, 2},
        {"direct", {.Source = "update.ini"}, 0},
        {" DIRECT ", {.Source = "update.ini"}, 0},
        {"http://u:p@ini:8080",
         {.Host = "ini", .Port = 8080, .Username = "u", .Password = "p", .Source = "update.ini"},
         0},
        {"ftp://ini:21",
         {.Source = "update.ini",
          .Problem = "The proxy set by update.ini cannot be used: its scheme \"ftp\" is not supported (only http:// "
                     "proxies are)."},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        CountingResolver system;
        UpdateProxyResolver resolver(&system, c.setting, "update.ini");
        for (const char* url : {"http://a/x", "http://a/x", "http://b/y"})
            ExpectRoute(resolver.RouteFor(url), c.want);
        EXPECT_EQ(system.asked, c.systemAsked);
    }
    ExpectRoute(UpdateProxyResolver(nullptr, "", "update.ini").RouteFor("http://a/"), {});
}

} // namespace

// Address splitting, full-address composition and path resolution.

#include "http/IdException.h"
#include "http/IdURI.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
    const char* name;
    const char* uri;
    const char* protocol = "";
    const char* username = "";
    const char* password = "";
    const char* host = "";
    const char* port = "";
    const char* path = "";
    const char* document = "";
    const char* params = "";
    const char* bookmark = "";
};

TEST(TIdURI, SplitsAddressesIntoTheirFields)
{
    const SplitCase cases[] = {
        {.name = "empty", .uri = ""},
        {.name = "host only", .uri = "http://host", .protocol = "http", .host = "host", .path = "/"},
        {.name = "host and slash", .uri = "http://host/", .protocol = "http", .host = "host", .path = "/"},
        {.name = "every field",
         .uri = "HTTP://Host:8080/a/b.php?x=1#top",
         .protocol = "HTTP",
         .host = "Host",
         .port = "8080",
         .path = "/a/",
         .document = "b.php",
         .params = "?x=1",
         .bookmark = "top"},
        {.name = "backslashes",
         .uri = "http://host\\dir\\file.exe",
         .protocol = "http",
         .host = "host",
         .path = "/dir/",
         .document = "file.exe"},
        {.name = "user and password",
         .uri = "http://me:secret@host/x",
         .protocol = "http",
         .username = "me",
         .password = "secret",
         .host = "host",
         .path = "/",
         .document = "x"},
        {.name = "user without password",
         .uri = "http://me@host:81/",
         .protocol = "http",
         .username = "me",
         .host = "host",
         .port = "81",
         .path = "/"},
        {.name = "empty user empties password",
         .uri = "http://:secret@host/",
         .protocol = "http",
         .host = "host",
         .path = "/"},
        {.name = "equals without question mark",
         .uri = "http://host/a/b=c/d",
         .protocol = "http",
         .host = "host",
         .path = "/a/",
         .document = "b",
         .params = "=c/d"},
        {.name = "slash inside the query",
         .uri = "http://host/a/b.php?next=/c/d",
         .protocol = "http",
         .host = "host",
         .path = "/a/",
         .document = "b.php",
         .params = "?next=/c/d"},
        {.name = "query right after the host",
         .uri = "http://host?x",
         .protocol = "http",
         .host = "host?x",
         .path = "/"},
        {.name = "query at the root",
         .uri = "http://host/?x=1",
         .protocol = "http",
         .host = "host",
         .path = "/",
         .params = "?x=1"},
        {.name = "bookmark after the query",
         .uri = "http://host/p?q#frag#more",
         .protocol = "http",
         .host = "host",
         .path = "/",
         .document = "p",
         .params = "?q",
         .bookmark = "frag#more"},
        {.name = "relative document", .uri = "setup.exe", .document = "setup.exe"},
        {.name = "relative path", .uri = "files/setup.exe", .path = "files/", .document = "setup.exe"},
        {.name = "relative parent", .uri = "../setup.exe", .path = "../", .document = "setup.exe"},
        {.name = "relative keeps its hash in the document",
         .uri = "dir/file#top",
         .path = "dir/",
         .document = "file#top"},
        {.name = "relative query bookmark", .uri = "a?b#c", .document = "a", .params = "?b", .bookmark = "c"},
        {.name = "bytes pass unchanged",
         .uri = "http://h/a b/%41\xC3\xA9.exe",
         .protocol = "http",
         .host = "h",
         .path = "/a b/",
         .document = "%41\xC3\xA9.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TIdURI u(c.uri);
        EXPECT_EQ(u.Protocol, c.protocol);
        EXPECT_EQ(u.Username, c.username);
        EXPECT_EQ(u.Password, c.password);
        EXPECT_EQ(u.Host, c.host);
        EXPECT_EQ(u.Port, c.port);
        EXPECT_EQ(u.Path, c.path);
        EXPECT_EQ(u.Document, c.document);
        EXPECT_EQ(u.Params, c.params);
        EXPECT_EQ(u.Bookmark, c.bookmark);
    }
}

TEST(TIdURI, SettingAnotherAddressClearsEveryField)
{
    TIdURI u("ftp://u:p@h:1/a/b?c#d");
    u.SetURI("x\\y");
    EXPECT_EQ(u.URI(), "x/y");
    EXPECT_EQ(u.Protocol + u.Username + u.Password + u.Host + u.Port + u.Params + u.Bookmark, "");
    EXPECT_EQ(u.Path, "x/");
    EXPECT_EQ(u.Document, "y");
}

TEST(TIdURI, ComposesFullAddressOnRequestParts)
{
    const TIdURI u("http://me:pw@host:8080/a/b.php?x=1#top");
    EXPECT_EQ(u.GetFullURI(), "http://host:8080/a/b.php?x=1");
    EXPECT_EQ(u.GetFullURI(true, true), "http://me:pw@host:8080/a/b.php?x=1#top");
    EXPECT_EQ(TIdURI("http://h/").GetFullURI(true, true), "http://h/");

    struct Failure {
        const char* uri;
        const char* message;
    } failures[] = {
        {"relative/path", "Protocol field is empty"},
        {"http:///nohost", "Host field is empty"},
    };
    for (const auto& f : failures) {
        try {
            TIdURI(f.uri).GetFullURI();
            ADD_FAILURE() << f.uri;
        } catch (const EIdURIException& e) {
            EXPECT_EQ(e.Message(), f.message);
            EXPECT_STREQ(e.ClassName(), "EIdURIException");
        }
    }
}

TEST(TIdURI, ResolvesPathsAgainstTheCurrentOne)
{
    struct Case {
        const char* current;
        const char* path;
        const char* want;
    } cases[] = {
        {.current = "/update/", .path = "", .want = "/update/"},
        {.current = "/update/", .path = "files/", .want = "/update/files/"},
        {.current = "/update/", .path = "../", .want = "/"},
        {.current = "/update/", .path = "/abs/", .want = "/abs/"},
        {.current = "/a/b/", .path = "../../c/", .want = "/c/"},
        {.current = "/a/", .path = "../../../x/", .want = "/x/"},
        {.current = "/a", .path = "b/", .want = "/a/b/"},
        {.current = "", .path = "", .want = ""},
        {.current = "", .path = "x/", .want = "x/"},
        {.current = "/a//b/", .path = "c//", .want = "/a/b/c/"},
        {.current = "/a/", .path = "./b/", .want = "/a/./b/"},
        // Without a trailing "/" in the new path, the result loses its final "/".
        {.current = "/a/", .path = "b/..", .want = "/a"},
        {.current = "/", .path = "..", .want = ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TIdURI::ResolvePath(c.current, c.path), c.want) << c.current << " + " << c.path;
}

} // namespace

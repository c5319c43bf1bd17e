/*
 * Tests UtilWget, which runs wget to download a URL into a file. The downloads come from a local
 * HTTP server serving a 200000-byte binary payload. The fixture template starts one server per
 * suite, and the Auth policy type decides whether it requires basic authentication. Each test
 * writes into its own temporary directory. The tests check the downloaded bytes and failure on a
 * missing file, a missing directory or wrong credentials. They also check that URLs are not read
 * as options and that credentials travel through a temporary configuration file, kept off the
 * command line and removed afterwards.
 */
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CmdFixtures.h"
#include "HttpServer.h"
#include "UtilWget.h"

using cmdtest::ReadFile;
using cmdtest::TempDir;
using cmdtest::WriteFile;
namespace fs = std::filesystem;

namespace {

// Deterministic content whose bytes cycle through 0 to 250 (i * 7 % 251; for example i = 36 gives
// 252 % 251 = 1), so any truncation or byte change in transit breaks the comparison.
std::string payload()
{
    std::string s;
    for (int i = 0; i < 200000; ++i)
        s.push_back(static_cast<char>(i * 7 % 251));
    return s;
}

// True when any argument contains text as a substring, so a password embedded in a longer option
// such as a --password= form is also caught.
bool mentions(const std::vector<std::string>& args, const std::string& text)
{
    return std::any_of(args.begin(), args.end(),
                       [&](const std::string& a) { return a.find(text) != std::string::npos; });
}

}  // namespace

// One server per suite: starting it costs more than the downloads. Auth gives the server's
// basic-authentication user and password, if any.
template <class Auth>
class UtilWgetServed : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Kept in static raw pointers so the server and its root outlive the individual tests.
        // TearDownTestSuite deletes the server before the directory it serves.
        root = new TempDir;
        WriteFile(*root / "data.bin", payload());
        server = new HttpServer({root->Path(), Auth::User(), Auth::Password()});
        server->Start();
    }
    static void TearDownTestSuite()
    {
        delete server;
        delete root;
    }
    // A port of 0 or less means the server did not start; the assertion stops each test and shows
    // the server's last error.
    void SetUp() override { ASSERT_GT(server->Port(), 0) << server->LastError(); }

    static inline TempDir* root = nullptr;
    static inline HttpServer* server = nullptr;
    // Per-test download directory, kept separate from the served root.
    TempDir out;
};

// Blanks, "#", quotes, "=" and a backslash inside must survive the trip.
constexpr const char* kUser = "gw user";
constexpr const char* kPassword = "s3cr#t \"pa=ss\\n";

struct OpenServer {
    // No user means the server runs without authentication, so the password is not used.
    static std::optional<std::string> User() { return std::nullopt; }
    static std::string Password() { return ""; }
};
struct AuthServer {
    static std::optional<std::string> User() { return std::string(kUser); }
    static std::string Password() { return kPassword; }
};

using UtilWgetOpen = UtilWgetServed<OpenServer>;
using UtilWgetAuth = UtilWgetServed<AuthServer>;

TEST_F(UtilWgetOpen, OnlyURLDownloads)
{
    UtilWget w;
    w.OnlyURL(server->Url("data.bin"), out / "got.bin");
    ASSERT_TRUE(w.WaitDone()) << w.Error();
    EXPECT_EQ(ReadFile(out / "got.bin"), payload());
}

TEST_F(UtilWgetOpen, MissingFileOrDirectoryFails)
{
    UtilWget w;
    w.OnlyURL(server->Url("nothing-here"), out / "got.bin");
    // A missing file on the server must make WaitDone fail.
    EXPECT_FALSE(w.WaitDone());

    UtilWget w2;
    w2.OnlyURL(server->Url("data.bin"), out / "no-dir/got.bin");
    // A destination inside a directory that does not exist must also fail.
    EXPECT_FALSE(w2.WaitDone());
}

// A URL from a request is never read as an option ("--version" would
// otherwise succeed without downloading anything).
TEST_F(UtilWgetOpen, UrlStartingWithDashIsAUrl)
{
    UtilWget w;
    w.OnlyURL("--version", out / "got.bin");
    EXPECT_FALSE(w.WaitDone());
    // Also checks the output, because a failure status alone would not show that wget did not
    // print its version banner.
    EXPECT_EQ(w.Output().find("Wget"), std::string::npos);
}

TEST(UtilWget, UseCertFileArguments)
{
    UtilWget w;
    w.UseCertFile("/c/client.pem", "http://127.0.0.1:1/x", "/d/x");
    // WaitDone only finishes the command; its result is ignored because nothing serves port 1. The
    // point is Args, where the certificate option precedes "-O" and the URL follows "--".
    w.WaitDone();
    EXPECT_EQ(w.Args(), (std::vector<std::string>{"wget", "--certificate=/c/client.pem", "-O", "/d/x", "--",
                                                  "http://127.0.0.1:1/x"}));
}

TEST_F(UtilWgetAuth, RightCredentialsDownloadWithoutPasswordOnCommandLine)
{
    UtilWget w;
    w.UseUsrPasswd(kUser, kPassword, server->Url("data.bin"), out / "got.bin");
    // Checked before WaitDone, so this is the argument list wget runs with. Both the whole
    // password and a fragment of it must be absent.
    EXPECT_FALSE(mentions(w.Args(), kPassword));
    EXPECT_FALSE(mentions(w.Args(), "pa=ss"));
    ASSERT_FALSE(w.ConfigFile().empty());
    EXPECT_TRUE(mentions(w.Args(), "--config=" + w.ConfigFile()));
    ASSERT_TRUE(w.WaitDone()) << w.Error();
    EXPECT_EQ(ReadFile(out / "got.bin"), payload());
    // After completion, both the configuration file and the directory it was in must be gone.
    EXPECT_FALSE(fs::exists(w.ConfigFile()));
    EXPECT_FALSE(fs::exists(fs::path(w.ConfigFile()).parent_path()));
}

TEST_F(UtilWgetAuth, WrongCredentialsOrNoneFail)
{
    struct Case {
        const char* name;
        std::string user, password;
    } cases[] = {
        {"wrong password", kUser, "wrong"},
        {"wrong user", "other", kPassword},
        {"empty password", kUser, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UtilWget w;
        w.UseUsrPasswd(c.user, c.password, server->Url("data.bin"), out / "got.bin");
        EXPECT_FALSE(w.WaitDone());
        // Each failed attempt must also remove its configuration file.
        EXPECT_FALSE(fs::exists(w.ConfigFile()));
    }
    UtilWget plain;
    plain.OnlyURL(server->Url("data.bin"), out / "got.bin");
    // Without credentials, the protected server refuses the download.
    EXPECT_FALSE(plain.WaitDone());
}

// A password the configuration file cannot carry unchanged is refused: a line
// break would smuggle in another setting, and outer blanks would be trimmed.
TEST_F(UtilWgetAuth, UnrepresentablePasswordsAreRefused)
{
    // Cases: a line break followed by another setting, a carriage return, a leading blank and a
    // trailing tab.
    for (std::string pw : {std::string(kPassword) + "\noutput_document = /tmp/x", std::string("a\rb"),
                           std::string(" ") + kPassword, std::string(kPassword) + "\t"}) {
        SCOPED_TRACE(pw);
        UtilWget w;
        w.UseUsrPasswd(kUser, pw, server->Url("data.bin"), out / "refused.bin");
        EXPECT_FALSE(w.WaitDone());
        // Refusal comes before any configuration file is written, and no output file is created.
        EXPECT_TRUE(w.ConfigFile().empty());
        EXPECT_FALSE(fs::exists(out / "refused.bin"));
    }
}

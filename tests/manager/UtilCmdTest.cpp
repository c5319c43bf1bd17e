#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CmdFixtures.h"
#include "UtilChecksum.h"
#include "UtilCmd.h"

using cmdtest::ReadFile;
using cmdtest::RecordingStandIn;
using cmdtest::ScopedCwd;
using cmdtest::ScopedEnv;
using cmdtest::TempDir;
using cmdtest::WriteFile;
namespace fs = std::filesystem;

namespace {

std::string joinLines(const std::vector<std::string>& args)
{
    std::string out;
    for (const auto& a : args)
        out += a + "\n";
    return out;
}

}  // namespace

TEST(UtilCmd, CopyOfMissingSourceFails)
{
    TempDir d;
    UtilCmd c;
    // Copy reports failure by its return value, and the destination must not be created when the
    // source is absent.
    EXPECT_FALSE(c.Copy(d / "missing", d / "dest"));
    EXPECT_FALSE(fs::exists(d / "dest"));
}

TEST(UtilCmd, MkDirCopyRemoveWorkOnTrees)
{
    TempDir d;
    UtilCmd mk;
    // The blank and the "*" check that the path reaches the program as one argument: the directory
    // must exist under exactly that name.
    mk.MkDir(d / "a b/c*d");
    ASSERT_TRUE(mk.WaitDone());
    WriteFile(d / "a b/c*d/f", "content");

    UtilCmd cp;
    // Copying a directory is recursive: the nested file appears under copy with the same content.
    EXPECT_TRUE(cp.Copy(d / "a b", d / "copy"));
    EXPECT_EQ(ReadFile(d / "copy/c*d/f"), "content");

    UtilCmd rm;
    // Removal is recursive and must leave the copy untouched, which shows the two trees share
    // nothing.
    rm.Remove(d / "a b");
    EXPECT_TRUE(rm.WaitDone());
    EXPECT_FALSE(fs::exists(d / "a b"));
    EXPECT_TRUE(fs::exists(d / "copy/c*d/f"));
}

// Names from requests may start with "-": they must be taken as names, never
// as options (without the end-of-options marker "--help" would print help and
// succeed without touching anything).
TEST(UtilCmd, NamesStartingWithDashAreNames)
{
    TempDir d;
    // Relative names resolve inside the temporary directory, so the names below can keep their
    // leading dash with no path prefix to hide it.
    ScopedCwd cwd(d.Path());

    UtilCmd mk;
    mk.MkDir("--help");
    ASSERT_TRUE(mk.WaitDone());
    EXPECT_TRUE(fs::is_directory(d / "--help"));

    WriteFile(d / "-v", "dash");
    UtilCmd cp;
    // Copying into an existing directory places the file inside it, as --help/-v.
    EXPECT_TRUE(cp.Copy("-v", "--help"));
    EXPECT_EQ(ReadFile(d / "--help/-v"), "dash");

    UtilCmd rm;
    rm.Remove("--help");
    EXPECT_TRUE(rm.WaitDone());
    EXPECT_FALSE(fs::exists(d / "--help"));
    // Removing the directory named --help must not touch the file -v beside it.
    EXPECT_TRUE(fs::exists(d / "-v"));

    UtilCmd rm2;
    rm2.Remove("-v");
    EXPECT_TRUE(rm2.WaitDone());
    EXPECT_FALSE(fs::exists(d / "-v"));
}

// The commands that change the system run against recording stand-ins found
// first in PATH; each stand-in writes the arguments it received.
class SystemCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* p : {"systemctl", "chown", "chmod", "groupadd", "useradd", "userdel"})
            RecordingStandIn(bin.Path(), p);
        RecordingStandIn(bin.Path(), "checksum", 0, "Success");
        path = std::make_unique<ScopedEnv>("PATH", bin.Path());
    }
    std::string recorded(const std::string& program) { return ReadFile(bin / (program + ".args")); }

    TempDir bin;
    std::unique_ptr<ScopedEnv> path;
};

// Each case runs one UtilCmd method and compares the recorded arguments. User-supplied values must
// follow "--", so "-dir" and "-f" are taken as operands, and "ftp user:share_group" and "/srv/x y"
// must each stay a single argument despite their blanks.
TEST_F(SystemCommands, UtilCmdArgumentLists)
{
    struct Case {
        const char* name;
        std::function<void(UtilCmd&)> op;
        std::string program;
        std::vector<std::string> args;
    } cases[] = {
        {"StartFtp", [](UtilCmd& c) { c.StartFtp(); }, "systemctl", {"restart", "vsftpd"}},
        {"StopFtp", [](UtilCmd& c) { c.StopFtp(); }, "systemctl", {"stop", "vsftpd"}},
        {"StartSmb", [](UtilCmd& c) { c.StartSmb(); }, "systemctl", {"restart", "smbd"}},
        {"StopSmb", [](UtilCmd& c) { c.StopSmb(); }, "systemctl", {"stop", "smbd"}},
        {"Chown", [](UtilCmd& c) { c.Chown("ftp user", "share_group", "/srv/x y"); }, "chown",
         {"-R", "--", "ftp user:share_group", "/srv/x y"}},
        {"Chmod", [](UtilCmd& c) { c.Chmod("0775", "-dir"); }, "chmod", {"-R", "--", "0775", "-dir"}},
        {"GroupAdd", [](UtilCmd& c) { c.GroupAdd("share_group"); }, "groupadd", {"--", "share_group"}},
        {"Userdel", [](UtilCmd& c) { c.Userdel("-f"); }, "userdel", {"--", "-f"}},
        {"Useradd", [](UtilCmd& c) { c.Useradd("-o", "share_group"); }, "useradd",
         {"-m", "-g", "share_group", "-s", "/bin/bash", "--", "-o"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UtilCmd u;
        c.op(u);
        EXPECT_TRUE(u.WaitDone());
        EXPECT_EQ(recorded(c.program), joinLines(c.args));
    }
}

TEST_F(SystemCommands, FailingSystemCommandIsReported)
{
    RecordingStandIn(bin.Path(), "systemctl", 5);
    UtilCmd u;
    u.StartSmb();
    EXPECT_FALSE(u.WaitDone());
}

// Every digest method hands the file and the expected value to the same checksum program, and the
// methods differ only in the -t type. Output returns what the tool printed.
TEST_F(SystemCommands, UtilChecksumArgumentLists)
{
    struct Case {
        std::function<void(UtilChecksum&)> op;
        const char* type;
    } cases[] = {
        {[](UtilChecksum& c) { c.Md5Sum("/d/f", "abc"); }, "md5"},
        {[](UtilChecksum& c) { c.Sha224Sum("/d/f", "abc"); }, "sha224"},
        {[](UtilChecksum& c) { c.Sha256Sum("/d/f", "abc"); }, "sha256"},
        {[](UtilChecksum& c) { c.Sha384Sum("/d/f", "abc"); }, "sha384"},
        {[](UtilChecksum& c) { c.Sha512Sum("/d/f", "abc"); }, "sha512"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        UtilChecksum u;
        c.op(u);
        EXPECT_TRUE(u.WaitDone());
        EXPECT_EQ(u.Output(), "Success");
        EXPECT_EQ(recorded("checksum"), joinLines({"-t", c.type, "-f", "/d/f", "-e", "abc"}));
    }
}

// With the real tool (built next to the tests) and the real digest programs.
TEST(UtilChecksum, VerifiesWithTheBuiltTool)
{
    // TEST_BINARY_DIR is a string literal joined to the suffix at compile time. The test is
    // skipped rather than failed when the tool has not been built.
    std::string toolDir = TEST_BINARY_DIR "/checksum";
    if (!fs::exists(toolDir + "/checksum"))
        GTEST_SKIP() << "checksum tool not built";
    const char* old = std::getenv("PATH");
    // The tool directory goes before the existing PATH so that the digest programs are still
    // found. When PATH is unset, a minimal default is used.
    ScopedEnv path("PATH", toolDir + ":" + (old ? old : "/usr/bin:/bin"));

    TempDir d;
    WriteFile(d / "f", "hello\n");
    struct Case {
        const char* expected;
        bool success;
    } cases[] = {
        {"b1946ac92492d2347c6235b4d2611184", true},
        {"00000000000000000000000000000000", false},
    };
    // The first expected value should match the file and the second should not. WaitDone must
    // succeed in both cases, so a mismatch shows up only in the tool's output, judged by whether
    // it contains Success.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        UtilChecksum u;
        u.Md5Sum(d / "f", c.expected);
        ASSERT_TRUE(u.WaitDone());
        EXPECT_EQ(u.Output().find("Success") != std::string::npos, c.success);
    }
}

/*
 * Tests JoinPath and StdFile. JoinPath joins path elements, skips empty ones and cleans the result
 * lexically. StdFile takes the working directory and the first command-line word, and from them
 * works out the program's directory, parent directory, name and tree root. Its getters build fixed
 * paths under that root, or relative paths when no root was found. InitFrom takes both inputs
 * directly, so the cases need no real filesystem, while Init reads the real working directory and
 * arguments and ends the process when either is missing.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "StdFile.h"

namespace {

namespace fs = std::filesystem;

struct JoinCase {
    std::vector<std::string> elems;
    std::string want;
};

TEST(JoinPathTest, JoinsAndCleansLexically) {
    // Each case shows a cleaning rule. ".." at "/" stays at "/", a leading ".." on a relative path
    // is kept, and "a/.." reduces to ".". A trailing slash is dropped except on "/" itself, and a
    // list that is all empty, or empty, gives "" rather than ".".
    const JoinCase cases[] = {
        {{"/mnt", "/qorvan_iot"}, "/mnt/qorvan_iot"},
        {{"", "", ""}, ""},
        {{}, ""},
        {{"", "a", "", "b"}, "a/b"},
        {{"/a/b", "../c"}, "/a/c"},
        {{"/..", "x"}, "/x"},
        {{"/", "..", "..", "x"}, "/x"},
        {{"..", "a"}, "../a"},
        {{"a/../../b"}, "../b"},
        {{"a//b/./c/"}, "a/b/c"},
        {{"a", ".."}, "."},
        {{"/"}, "/"},
        {{"/a/", "", "b/"}, "/a/b"},
        {{"/r/qorvan_iot", "hard_manage", "update", ""}, "/r/qorvan_iot/hard_manage/update"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JoinPath(c.elems), c.want) << ::testing::PrintToString(c.elems);
    }
    // A leading slash on a later element does not restart the path; the element is joined like any
    // other.
    EXPECT_EQ(JoinPath({"/mnt", "", "/qorvan_iot/"}), "/mnt/qorvan_iot");
}

// Inputs are the working directory and the first word; the other fields are the expected results,
// with an empty rootDir meaning no root.
struct ResolveCase {
    std::string workDir;
    std::string word;
    std::string myDir;
    std::string parentDir;
    std::string myName;
    std::string rootDir;
};

TEST(StdFileTest, ResolvesRootFromWorkingDirOrProgramPath) {
    // The expectations show a relative word resolved against workDir. When the working directory
    // contains the root name anywhere, it decides: the program directory is the working directory,
    // and the root needs a slash after the name. That is why "/opt/qorvan_iotx/a" ignores the
    // absolute word and ends up with no root. Otherwise the root is searched in the program's own
    // directory, and the innermost match wins.
    const ResolveCase cases[] = {
        // Inside the tree: the working directory decides.
        {"/qorvan_iot/service_manage/manage", "./manager", "/qorvan_iot/service_manage/manage",
         "/qorvan_iot/service_manage", "manager", "/qorvan_iot"},
        // Outside: the program's own path decides.
        {"/home/user", "/data/qorvan_iot/service_manage/manage/manager", "/data/qorvan_iot/service_manage/manage",
         "/data/qorvan_iot/service_manage", "manager", "/data/qorvan_iot"},
        // Exactly at the root: no slash follows the name, so no root.
        {"/qorvan_iot", "manager", "/qorvan_iot", "/", "manager", ""},
        // Innermost root wins.
        {"/a/qorvan_iot/b/qorvan_iot/c", "x", "/a/qorvan_iot/b/qorvan_iot/c", "/a/qorvan_iot/b/qorvan_iot", "x",
         "/a/qorvan_iot/b/qorvan_iot"},
        // "_qorvan_iot" is not "/qorvan_iot": the relative program path is resolved.
        {"/srv/x_qorvan_iot/y", "../bin/qorvan_iot/m/prog", "/srv/x_qorvan_iot/bin/qorvan_iot/m",
         "/srv/x_qorvan_iot/bin/qorvan_iot", "prog", "/srv/x_qorvan_iot/bin/qorvan_iot"},
        {"/srv/x_qorvan_iot/y", "prog", "/srv/x_qorvan_iot/y", "/srv/x_qorvan_iot", "prog", ""},
        // The test of the working directory has no trailing slash.
        {"/opt/qorvan_iotx/a", "/qorvan_iot/b/prog", "/opt/qorvan_iotx/a", "/opt/qorvan_iotx", "prog", ""},
        {"/home/u", "bin/../rovezev", "/home/u", "/home", "rovezev", ""},
        {"/home/u", "/manager", "/", "/", "manager", ""},
    };
    for (const auto& c : cases) {
        StdFile sf;
        auto err = sf.InitFrom(c.workDir, c.word);
        // A false result means success; otherwise *err holds the message.
        ASSERT_FALSE(err) << *err;
        SCOPED_TRACE(c.workDir + " + " + c.word);
        EXPECT_EQ(sf.GetMyDir(), c.myDir);
        EXPECT_EQ(sf.GetParentDir(), c.parentDir);
        EXPECT_EQ(sf.GetMyName(), c.myName);
        EXPECT_EQ(sf.GetRootDir(), c.rootDir);
    }
}

TEST(StdFileTest, MissingFirstWordIsAnError) {
    StdFile sf;
    // A missing word and an empty word are both reported as errors.
    EXPECT_TRUE(sf.InitFrom("/home/u", std::nullopt));
    EXPECT_TRUE(sf.InitFrom("/home/u", std::string()));
}

TEST(StdFileTest, GettersUnderRootAndWithoutRoot) {
    StdFile sf;
    ASSERT_FALSE(sf.InitFrom("/r/qorvan_iot/service_manage/manage", "./manager"));
    const std::string r = "/r/qorvan_iot";
    // Each getter appends a fixed subpath to the root; an empty file or level argument yields the
    // directory itself.
    const std::pair<std::string, std::string> rooted[] = {
        {sf.GetManageCfgDir(), r + "/service_manage/manage/cfg"},
        {sf.GetManageListSubFile(), r + "/service_manage/manage/cfg/List_Sub.json"},
        {sf.GetManageRouteFile(), r + "/service_manage/manage/cfg/Route.json"},
        {sf.GetManageUpdateFile("pkg.tar"), r + "/service_manage/manage/update/pkg.tar"},
        {sf.GetManageUpdateFile(""), r + "/service_manage/manage/update"},
        {sf.GetEquipmentDir(), r + "/service_manage/equipment_manage"},
        {sf.GetEquipmentCfgDir("dev7"), r + "/service_manage/equipment_manage/dev7/cfg"},
        {sf.GetDrvManageDir(), r + "/service_manage/driver_manage"},
        {sf.GetAppManageDir(), r + "/service_manage/traffic_manage"},
        {sf.GetHwUpdateFile(""), r + "/hard_manage/update"},
        {sf.GetHwUpdateFile("fw.bin"), r + "/hard_manage/update/fw.bin"},
        {sf.GetProdUpdateFile(""), r + "/prod_manage/update"},
        {sf.GetHwDevCfgFile(), r + "/hard_manage/cfg/Device_Cfg.json"},
        {sf.GetHwInfFacFile(), r + "/hard_manage/cfg/fac.json"},
        {sf.GetProdConnFile(), r + "/prod_manage/cfg/Prod_connect.json"},
        {sf.GetProdCfgFile("gotty.conf"), r + "/prod_manage/cfg/gotty.conf"},
        {sf.GetResetFile("reset"), r + "/reset_manage/reset"},
        {sf.GetLogFile(""), r + "/service_manage/ftp/log_storage/manager.log"},
        {sf.GetLogFile("svc"), r + "/service_manage/ftp/log_storage/svc/manager.log"},
        {sf.GetLogDir(""), r + "/service_manage/ftp/log_storage"},
        {sf.GetHwCfgDir(), r + "/hard_manage/cfg"},
        {sf.GetProdCfgDir(), r + "/prod_manage/cfg"},
    };
    for (const auto& [got, want] : rooted) {
        EXPECT_EQ(got, want);
    }

    StdFile none;
    ASSERT_FALSE(none.InitFrom("/qorvan_iot", "manager"));
    // Without a root, the same subpaths come back relative.
    EXPECT_EQ(none.GetManageRouteFile(), "service_manage/manage/cfg/Route.json");
    EXPECT_EQ(none.GetHwUpdateFile(""), "hard_manage/update");
    EXPECT_EQ(none.GetLogFile(""), "service_manage/ftp/log_storage/manager.log");
    // An empty level is skipped, not doubled into "//".
    EXPECT_EQ(none.GetEquipmentCfgDir(""), "service_manage/equipment_manage/cfg");
}

// Runs the body with the working directory set to dir, then goes back.
class CwdGuard {
public:
    // The old directory is captured before the change and restored in the destructor, even when an
    // ASSERT leaves the test body early.
    explicit CwdGuard(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~CwdGuard() { fs::current_path(old_); }

private:
    fs::path old_;
};

class StdFileInitTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/stdfile-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // canonical resolves symlinks in /tmp, so expected paths match the physical path that
        // getcwd reports.
        tmp_ = fs::canonical(tmpl).string();
    }
    void TearDown() override { fs::remove_all(tmp_); }
    std::string tmp_;
};

TEST_F(StdFileInitTest, RealWorkingDirectoryInsideTree) {
    const std::string dir = tmp_ + "/qorvan_iot/service_manage/manage";
    fs::create_directories(dir);
    CwdGuard cwd(dir);
    char arg0[] = "./manager";
    char* argv[] = {arg0, nullptr};
    StdFile sf;
    // Init returns the StdFile itself; "./manager" is resolved against the real working directory.
    EXPECT_EQ(sf.Init(1, argv), &sf);
    EXPECT_EQ(sf.GetMyDir(), dir);
    EXPECT_EQ(sf.GetRootDir(), tmp_ + "/qorvan_iot");
    EXPECT_EQ(sf.GetParentDir(), tmp_ + "/qorvan_iot/service_manage");
    EXPECT_EQ(sf.GetMyName(), "manager");
}

TEST_F(StdFileInitTest, RealRelativeProgramPathOutsideTree) {
    fs::create_directories(tmp_ + "/home");
    CwdGuard cwd(tmp_ + "/home");
    StdFile sf;
    // A single string is taken as the program word and resolved against the real working
    // directory.
    sf.Init("../data/qorvan_iot/service_manage/manage/manager");
    EXPECT_EQ(sf.GetMyDir(), tmp_ + "/data/qorvan_iot/service_manage/manage");
    EXPECT_EQ(sf.GetRootDir(), tmp_ + "/data/qorvan_iot");
}

TEST_F(StdFileInitTest, OwnCommandLineWord) {
    CwdGuard cwd(tmp_);
    StdFile sf;
    // With no arguments, Init uses this process's own invocation name.
    sf.Init();
    EXPECT_EQ(sf.GetMyName(), fs::path(program_invocation_name).filename().string());
    // A relative invocation name is resolved against tmp_ on both sides, since the working
    // directory was changed first.
    EXPECT_EQ(sf.GetMyDir(), fs::absolute(fs::path(program_invocation_name).parent_path()).lexically_normal().string());
}

TEST_F(StdFileInitTest, FatalWithoutFirstWord) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    StdFile sf;
    // No arguments at all is fatal, with exit status 1 and "no program name" on stderr.
    EXPECT_EXIT(sf.Init(0, nullptr), ::testing::ExitedWithCode(1), R"(\[fatal\] .*\[StdFile\.cpp:[0-9]+\] no program name)");
}

TEST_F(StdFileInitTest, FatalWhenWorkingDirectoryIsGone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string gone = tmp_ + "/gone";
    // The child deletes its own working directory, so reading it fails and Init ends the process.
    EXPECT_EXIT(
        {
            fs::create_directory(gone);
            fs::current_path(gone);
            fs::remove(gone);
            StdFile sf;
            sf.Init("manager");
        },
        ::testing::ExitedWithCode(1), R"(\[fatal\] .*getwd: No such file or directory)");
}

// The working directory exactly at "/qorvan_iot", for real, in a child confined
// to a private root so the machine's own "/" is untouched.
TEST_F(StdFileInitTest, WorkingDirectoryExactlyAtRoot) {
    // chroot needs root privileges, so the test is skipped for other users.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root for chroot";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fs::create_directories(tmp_ + "/qorvan_iot");
    EXPECT_EXIT(
        {
            if (chroot(tmp_.c_str()) != 0 || chdir("/qorvan_iot") != 0) {
                // Status 3 marks a failed setup, kept apart from 2 for wrong results.
                _exit(3);
            }
            StdFile sf;
            sf.Init("manager");
            const bool ok = sf.GetMyDir() == "/qorvan_iot" && sf.GetRootDir().empty() &&
                            sf.GetManageRouteFile() == "service_manage/manage/cfg/Route.json";
            _exit(ok ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

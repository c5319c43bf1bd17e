/*
 * Checks that configuration saves replace a file through a temporary file in the same directory
 * followed by a rename. SetAtomicWriteHook installs a callback that receives the target and the
 * temporary path once the temporary is complete. Returning false from it aborts the save, and
 * calling _exit from it stands in for a killed writer. The tests also cover permission bits,
 * symbolic links and the message given for a path that cannot be written.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "AtomicFile.h"
#include "ConsoleFixture.h"
#include "Model.h"

using namespace console_test;

namespace {

class AtomicFileTest : public TempRoot {
protected:
    // Clears any hook a test installed, so later tests in the same process save normally.
    void TearDown() override {
        SetAtomicWriteHook({});
        TempRoot::TearDown();
    }
    std::string Dir() const { return root + "/hard_manage/cfg"; }
};

mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Keeps the permission bits plus setuid, setgid and sticky, and drops the file type.
    return st.st_mode & 07777;
}

TEST_F(AtomicFileTest, InterruptedWriteLeavesTheOldFileAndNoTemporary) {
    WriteFile(DevCfg(), "{\"version\":1}");
    Model m;
    m.Init(Paths());
    m.Hwc.Cfg.Version = 2;
    std::string seenTmp;
    SetAtomicWriteHook([&](const std::string& target, const std::string& tmp) {
        seenTmp = tmp;
        EXPECT_EQ(target, DevCfg());
        EXPECT_NE(ReadFile(tmp).find("\"version\": 2"), std::string::npos);  // complete before rename
        // Returning false fails the save: the message names the target, the old content stays, and
        // the directory listing shows the temporary was removed.
        return false;
    });
    auto r = m.Hwc.writeConfig();
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Msg, "Can not write to " + DevCfg());
    EXPECT_EQ(seenTmp.rfind(Dir() + "/", 0), 0u);  // same directory, so rename is atomic
    EXPECT_EQ(ReadFile(DevCfg()), "{\"version\":1}");
    EXPECT_EQ(List(Dir()), std::vector<std::string>{"Device_Cfg.json"});

    SetAtomicWriteHook({});
    ASSERT_TRUE(m.Hwc.writeConfig().Ok);
    EXPECT_NE(ReadFile(DevCfg()).find("\"version\": 2"), std::string::npos);
    EXPECT_EQ(List(Dir()), std::vector<std::string>{"Device_Cfg.json"});
}

// A writer killed just before the rename (as a power cut would stop it) leaves the old file
// whole; only a stray temporary file can remain.
TEST_F(AtomicFileTest, KilledWriterLeavesTheOldFileWhole) {
    const std::string old = "{\n  \"hwSN\": \"OLD\"\n}";
    WriteFile(FacFile(), old);
    // The child runs the save and dies inside the hook; exit status 9 in the parent proves the
    // hook ran, so the old file survived a writer stopped at that point.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        SetAtomicWriteHook([](const std::string&, const std::string&) -> bool { ::_exit(9); });
        MFacCfg f;
        f.Init(FacFile());
        f.SetFac("NEW", "M", "V", "");
        f.writeConfig();
        ::_exit(0);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 9);
    EXPECT_EQ(ReadFile(FacFile()), old);
    MFacCfg again;
    again.Init(FacFile());
    EXPECT_EQ(again.Cfg.HwSN, "OLD");
}

TEST_F(AtomicFileTest, PermissionBitsOfNewAndReplacedFiles) {
    // The mask belongs to the whole process, so each change is undone before the test goes on.
    const mode_t oldMask = ::umask(022);
    const std::string fresh = Dir() + "/fresh";
    EXPECT_FALSE(WriteFileAtomic(fresh, "a", 0666).has_value());
    EXPECT_EQ(modeOf(fresh), 0644u);  // the process mask applies to a new file

    const std::string kept = Dir() + "/kept";
    WriteFile(kept, "old");
    ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
    EXPECT_FALSE(WriteFileAtomic(kept, "new", 0644).has_value());
    EXPECT_EQ(ReadFile(kept), "new");
    EXPECT_EQ(modeOf(kept), 0640u);  // a replaced file keeps its bits

    ::umask(oldMask);
    Model m;
    m.Init(Paths());
    ::umask(0);
    // With the mask cleared, the saved Prod_connect.json still comes out 0644.
    ASSERT_TRUE(m.Prodc.writeConfig().Ok);
    ::umask(oldMask);
    EXPECT_EQ(modeOf(ProdFile()), 0644u);
}

TEST_F(AtomicFileTest, SymbolicLinkIsFollowed) {
    const std::string real = Dir() + "/real.json";
    WriteFile(real, "old");
    // The link's target is relative, so it resolves inside the same cfg directory; after the save
    // the link is still a link and real.json holds the new text.
    ASSERT_EQ(::symlink("real.json", DevCfg().c_str()), 0);
    EXPECT_FALSE(WriteFileAtomic(DevCfg(), "new", 0644).has_value());
    struct stat st {};
    ASSERT_EQ(::lstat(DevCfg().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFile(real), "new");
}

TEST_F(AtomicFileTest, WriteFailuresNameThePath) {
    Model m;
    const std::string missing = root + "/nowhere/cfg";
    // All four paths sit under a directory that does not exist, so every save fails and each
    // message names its own file.
    m.Init(ModelPaths{missing + "/Device_Cfg.json", missing + "/fac.json", missing + "/Prod_connect.json",
                      missing + "/gotty.conf"});
    const SaveResult results[] = {m.Hwc.writeConfig(), m.Fac.writeConfig(), m.Prodc.writeConfig(),
                                  m.Gottyc.writeConfig()};
    const std::string names[] = {"Device_Cfg.json", "fac.json", "Prod_connect.json", "gotty.conf"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_FALSE(results[i].Ok);
        EXPECT_EQ(results[i].Msg, "Can not write to " + missing + "/" + names[i]);
    }
    EXPECT_FALSE(Exists(root + "/nowhere"));  // no directory is created

    // A directory in the file's place.
    std::filesystem::create_directories(DevCfg());
    MHwCfg hw;
    hw.Init(DevCfg());
    EXPECT_EQ(hw.writeConfig().Msg, "Can not write to " + DevCfg());
    // The directory is left in place and no temporary remains beside it.
    EXPECT_EQ(List(Dir()), std::vector<std::string>{"Device_Cfg.json"});
}

}  // namespace

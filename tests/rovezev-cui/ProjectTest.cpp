/*
 * Runs the console binary through RunConsole with bin under the temporary root as its directory.
 * The tests check its output and exit status: 0 for help or a finished project, 2 for bad flags or
 * a bad or unreadable project file, 3 when no project is given, and 1 when applying a line fails.
 * A project line holds comma-separated fields in this order: sn, mode, version, product host,
 * port, user, password, auth mode and ntp host. After those come optional dlp url, frpc address
 * and frpc port. The line is chosen by -S, or the first line is used when -S is absent. The
 * helpers parse the written factory and product files back into their structs.
 */
#include <gtest/gtest.h>

#include "ConsoleFixture.h"
#include "Model.h"

using namespace console_test;

namespace {

class ProjectTest : public TempRoot {
protected:
    std::string Bin() const { return root + "/bin"; }
    // Every call writes to the same bin/p.csv, so a later call replaces the earlier project.
    std::string Project(const std::string& text) {
        const std::string p = Bin() + "/p.csv";
        WriteFile(p, text);
        return p;
    }
    RunResult Run(const std::vector<std::string>& args) { return RunConsole(args, Bin()); }
    // Fields missing from the file keep their default values after Unmarshal.
    facInfoF Fac() {
        facInfoF f;
        Unmarshal(ReadFile(FacFile()), f);
        return f;
    }
    prodConnect Prod() {
        prodConnect p;
        Unmarshal(ReadFile(ProdFile()), p);
        return p;
    }
};

TEST_F(ProjectTest, UsageAndExitStatuses) {
    // Usage goes to stderr, and the same text follows the error line for an unknown flag.
    const std::string options = "  -S string\n    \tsn\n  -project string\n    \tProject file\n";
    for (const char* help : {"-h", "--help", "-help"}) {
        auto r = Run({help});
        EXPECT_EQ(r.status, 0) << help;
        // The version banner goes to stdout, separately from the usage text.
        EXPECT_EQ(r.out.rfind("rovezev-cui branch=", 0), 0u) << r.out;
        EXPECT_NE(r.out.find(" commit="), std::string::npos);
        EXPECT_EQ(r.err, options);
    }
    auto bad = Run({"-x"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "flag provided but not defined: -x\n" + options);
    // A -project with no value is a flag error, just like an unknown flag.
    EXPECT_EQ(Run({"-project"}).status, 2);  // missing value

    // No project: the interactive console is not part of this build yet.
    for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"-S", "SN1"}}) {
        auto r = Run(args);
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.err.find("interactive console is not available"), std::string::npos);
    }
    // Neither run without a project may create the factory or product file.
    EXPECT_FALSE(Exists(FacFile()));
    EXPECT_FALSE(Exists(ProdFile()));
}

TEST_F(ProjectTest, NineFieldsWithoutSerialNumber) {
    WriteFile(ProdFile(), R"({"version":4,"dlp":{"url":"old"},"frpc":{"server_addr":"a","server_port":"1"}})");
    // The spaces around "SN1 " and " R4x" are trimmed.
    const std::string p = Project("SN1 , R4x, 1.0,host.example,1883,P|D|1,key,1,ntp.example\n");
    // A final line feed only matters when nothing matched before it.
    auto r = Run({"-project=" + p});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Project " + p + " done.\n");
    EXPECT_EQ(r.err, "");
    auto f = Fac();
    EXPECT_EQ(f.HwSN, "SN1");
    EXPECT_EQ(f.HwMode, "R4x");
    EXPECT_EQ(f.HwVer, "1.0");
    // PD was empty, so it is filled with a 19-character timestamp.
    EXPECT_EQ(f.PD.size(), 19u);
    auto pc = Prod();
    // The version comes from the existing product file, but dlp and frpc are cleared because the
    // line has no columns for them.
    EXPECT_EQ(pc.Version, 4u);  // kept from the file read at start
    EXPECT_EQ(pc.Prod.Host, "host.example");
    EXPECT_EQ(pc.Prod.Port, "1883");
    EXPECT_EQ(pc.Prod.User, "P|D|1");
    EXPECT_EQ(pc.Prod.Passwd, "key");
    EXPECT_EQ(pc.Prod.AuthMode, 1);
    EXPECT_EQ(pc.NTP->Host, "ntp.example");
    EXPECT_EQ(pc.DLP.Url, "");
    EXPECT_EQ(pc.Frpc.ServerAddr, "");
    EXPECT_EQ(pc.Frpc.ServerPort, "");
    // A project touches only the factory and product files.
    EXPECT_FALSE(Exists(DevCfg()));
    EXPECT_FALSE(Exists(GottyFile()));
}

// Which line is applied, or why none is.
TEST_F(ProjectTest, LineSelection) {
    struct Case {
        const char* name;
        std::string text;
        std::string sn;
        int status;
        std::string appliedHost;  // empty: nothing written
        std::string out;          // besides the done line
        std::string err;
    } cases[] = {
        {"crlf", "A,m,v,h1,1,a|b|c,k,0,n\r\nB,m,v,h2,2,a|b|c,k,0,n\r\n", "B", 0, "h2", "", ""},
        {"blanks", " B , m , v , h 3 ,1,a | b | c,k,x,n,d,fa,fp", "B", 0, "h3", "", ""},
        {"fifteen fields", "B,m,v,h4,1,a|b|c,k,1,n,d,fa,fp,x,y,z", "", 0, "h4", "", ""},
        {"first duplicate", "B,m,v,h5,1,a|b|c,k,1,n\nB,m,v,h6,1,a|b|c,k,1,n", "B", 0, "h5", "", ""},
        {"short line after match", "B,m,v,h7,1,a|b|c,k,1,n\nshort", "B", 0, "h7", "", ""},
        {"letter case", "b,m,v,h,1,a|b|c,k,1,n", "B", 0, "", "No project found for SN B\n", ""},
        {"no match", "A,m,v,h,1,a|b|c,k,1,n", "Z", 0, "", "No project found for SN Z\n", ""},
        {"final line feed, no match", "A,m,v,h,1,a|b|c,k,1,n\n", "Z", 2, "", "", "is not right"},
        {"eight fields before match", "A,m,v,h,1,a|b|c,k,1,n\nC,m,v,h,1,a|b|c,k\nB,m,v,h,1,a|b|c,k,1,n",
         "B", 2, "", "", "is not right"},
        {"empty file", "", "", 2, "", "", "is not right"},
        {"blank line first", "\nB,m,v,h,1,a|b|c,k,1,n", "", 2, "", "", "is not right"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(FacFile().c_str());
        ::unlink(ProdFile().c_str());
        const std::string p = Project(c.text);
        std::vector<std::string> args{"-project", p};
        // Cases with no sn run without -S, so the first line is applied.
        if (!c.sn.empty()) args.insert(args.end(), {"-S", c.sn});
        auto r = Run(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) {
            EXPECT_EQ(r.out, c.out + "Project " + p + " done.\n");
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "File " + p + " is not right\n");
        }
        // "crlf" strips the \r. In "blanks" the text "h 3" becomes "h3" and the auth text "x"
        // becomes 0. Lines after a match are never checked, so a later duplicate or short line is
        // ignored. A line that does not match, with a final line feed, leaves an empty last line,
        // and that empty line gives status 2.
        EXPECT_EQ(Exists(ProdFile()), !c.appliedHost.empty());
        EXPECT_EQ(Exists(FacFile()), !c.appliedHost.empty());
        if (!c.appliedHost.empty()) {
            EXPECT_EQ(Prod().Prod.Host, c.appliedHost);
        }
    }
    // Blanks inside fields go too, and the tail columns land in their places.
    Run({"-project", Project(" B , m , v , h 3 ,1,a | b | c,k,x,n,d,fa,fp"), "-S", "B"});
    auto pc = Prod();
    EXPECT_EQ(pc.Prod.User, "a|b|c");
    EXPECT_EQ(pc.Prod.AuthMode, 0);
    EXPECT_EQ(pc.DLP.Url, "d");
    EXPECT_EQ(pc.Frpc.ServerAddr, "fa");
    EXPECT_EQ(pc.Frpc.ServerPort, "fp");
}

// Both a missing path and a directory give status 2. The error names the path, and no files are
// written.
TEST_F(ProjectTest, UnreadableProjectFile) {
    std::filesystem::create_directories(Bin() + "/dir.csv");
    for (const std::string& p : {Bin() + "/missing.csv", Bin() + "/dir.csv"}) {
        auto r = Run({"-project", p});
        EXPECT_EQ(r.status, 2) << p;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(p), std::string::npos) << r.err;
        EXPECT_FALSE(Exists(FacFile()));
        EXPECT_FALSE(Exists(ProdFile()));
    }
}

// A failure is reported, not hidden behind the done line.
TEST_F(ProjectTest, FailuresEndWithStatusOne) {
    WriteFile(ProdFile(), R"({"frpc":{"server_addr":"keep","server_port":"7000"}})");
    // The user field "a|b" has only two parts, so the user check fails.
    const std::string p = Project("B,m,v,h,1,a|b,k,1,n,d,fa,fp");
    auto r = Run({"-project", p});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Product user name is not right.\n");
    // Written anyway, with the frpc values that were there before.
    auto pc = Prod();
    EXPECT_EQ(pc.Prod.User, "a|b");
    EXPECT_EQ(pc.DLP.Url, "d");
    // The project's frpc values were not applied; the address from before the run is kept.
    EXPECT_EQ(pc.Frpc.ServerAddr, "keep");
    EXPECT_EQ(Fac().HwSN, "B");

    // Both files unwritable: each failure is named.
    ::unlink(FacFile().c_str());
    ::unlink(ProdFile().c_str());
    // Directories at the two file paths make both writes fail. The factory error is printed before
    // the product error.
    std::filesystem::create_directories(FacFile());
    std::filesystem::create_directories(ProdFile());
    r = Run({"-project", Project("B,m,v,h,1,a|b|c,k,1,n")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Can not write to " + FacFile() + "\nCan not write to " + ProdFile() + "\n");
}

TEST_F(ProjectTest, InProcessProjectKeepsUnsetMembers) {
    WriteFile(FacFile(), R"({"hwSN":"X","PD":"2000-01-01 00:00:00"})");
    WriteFile(ProdFile(), R"({"version":12,"product":{"host":"old"}})");
    Model m;
    m.Init(Paths());
    std::ostringstream out, err;
    // In-process, success prints nothing; the done line comes only from the console program.
    EXPECT_EQ(m.Project(Project("N,m,v,h,1,a|b|c,k,1,n"), "N", out, err), 0);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(Prod().Version, 12u);
    // The project's empty date replaces the stored PD with the current time.
    EXPECT_NE(Fac().PD, "2000-01-01 00:00:00");
    EXPECT_EQ(Fac().HwSN, "N");
}

}  // namespace

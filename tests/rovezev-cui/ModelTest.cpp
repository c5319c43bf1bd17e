/*
 * Tests the configuration model. Model::Init loads the factory, product, device and gotty parts
 * from the paths it is given. Each part then reads and edits its own Cfg, and writeConfig saves
 * that Cfg back to its file. Factory and product records round-trip through JSON. The gotty part
 * keeps the raw file text and finds the credential by scanning that text. Tests that need input
 * files write them first under the TempRoot directory.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "ConsoleFixture.h"
#include "Model.h"
#include "StdFile.h"

using namespace console_test;

namespace {

// "YYYY-MM-DD hh:mm:ss"
bool looksLikeNow(const std::string& pd) {
    // Each 'd' must be a digit and every other character must match exactly, so "2024-01-02
    // 03:04:05" passes and "2024-1-02 03:04:05" fails on length.
    const std::string shape = "dddd-dd-dd dd:dd:dd";
    if (pd.size() != shape.size()) return false;
    for (size_t i = 0; i < pd.size(); ++i) {
        // The cast to unsigned char keeps std::isdigit defined for bytes above 127.
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(pd[i])) : pd[i] != shape[i]) return false;
    }
    // The year must start with "20", so an all-digit value such as "0000-00-00 00:00:00" still
    // fails.
    return pd.rfind("20", 0) == 0;
}

using ModelTest = TempRoot;

TEST_F(ModelTest, InitFromTheInstallationRoot) {
    WriteFile(FacFile(), R"({"HWSN":"A1","hwMode":"R4","hwVer":"2","PD":"2024-01-02 03:04:05"})");
    WriteFile(ProdFile(), R"({"version":3,"product":{"host":"p.example","port":"8883"}})");
    WriteFile(GottyFile(), "credential = \"root:pw\"");
    StdFile files;
    // An empty optional means the paths were resolved; the device config is expected at DevCfg()
    // even though no such file was written.
    ASSERT_FALSE(files.InitFrom(root + "/bin", std::string("./rovezev")).has_value());
    Model m;
    m.Init(files);
    EXPECT_EQ(m.Hwc.Path(), DevCfg());
    // With no device file, WAN still reads "lan_0", so the device part falls back to defaults.
    EXPECT_EQ(m.Hwc.Cfg.WAN->WAN, "lan_0");
    EXPECT_EQ(m.Fac.GetFac(), std::make_tuple("A1", "R4", "2", "2024-01-02 03:04:05"));
    EXPECT_EQ(m.Prodc.Cfg.Version, 3u);
    EXPECT_EQ(m.Prodc.Cfg.Prod.Host, "p.example");
    ASSERT_TRUE(m.Prodc.Cfg.NTP.has_value());  // completed as an empty record
    EXPECT_EQ(m.Prodc.Cfg.NTP->Host, "");
    EXPECT_EQ(m.Gottyc.GetCredential(), std::make_pair(std::string("root"), std::string("pw")));
}

// An empty PD is not filled on load. GetFac fills it with the current time and stores it back into
// Cfg.
TEST_F(ModelTest, FactoryDateFilledWhenEmpty) {
    Model m;
    m.Init(Paths());
    EXPECT_EQ(m.Fac.Cfg.PD, "");
    auto [sn, mode, ver, pd] = m.Fac.GetFac();
    EXPECT_TRUE(looksLikeNow(pd)) << pd;
    EXPECT_EQ(m.Fac.Cfg.PD, pd);  // GetFac changes the model

    EXPECT_TRUE(m.Fac.SetFac("S<1>", "M", "V", "1999-12-31 23:59:59").Ok);
    EXPECT_EQ(m.Fac.Cfg.PD, "1999-12-31 23:59:59");
    // An empty date passed to SetFac is also replaced by the current time.
    EXPECT_TRUE(m.Fac.SetFac("S<1>", "M", "V", "").Ok);
    EXPECT_TRUE(looksLikeNow(m.Fac.Cfg.PD));
    ASSERT_TRUE(m.Fac.writeConfig().Ok);
    EXPECT_EQ(ReadFile(FacFile()), "{\n  \"hwSN\": \"S\\u003c1\\u003e\",\n  \"hwMode\": \"M\",\n"
                                   "  \"hwVer\": \"V\",\n  \"PD\": \"" + m.Fac.Cfg.PD + "\"\n}");
}

TEST_F(ModelTest, SetProdStoresInOrderAndChecksTheUserName) {
    // The "ntp": null and the unknown key are read without error. The written file at the end has
    // an ntp object and no unknown key.
    WriteFile(ProdFile(), R"({"version":9,"product":{"auth_mode":1},"ntp":null,
        "frpc":{"server_addr":"old.example","server_port":"7000"},"unknown":true})");
    MProdCfg p;
    p.Init(ProdFile());

    // The texts go in this order: host, port, user, password, auth mode, ntp host, dlp url, frpc
    // address and frpc port.
    auto r = p.SetProd({"h", "1883", "a|b|c|d", "key", "1", "ntp.example", "http://dlp", "f", "1"});
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Msg, "Product user name is not right.");
    EXPECT_EQ(p.Cfg.Prod.Host, "h");
    EXPECT_EQ(p.Cfg.Prod.Port, "1883");
    EXPECT_EQ(p.Cfg.Prod.User, "a|b|c|d");
    EXPECT_EQ(p.Cfg.Prod.Passwd, "key");
    EXPECT_EQ(p.Cfg.Prod.AuthMode, 1);
    EXPECT_EQ(p.Cfg.NTP->Host, "ntp.example");
    EXPECT_EQ(p.Cfg.DLP.Url, "http://dlp");
    EXPECT_EQ(p.Cfg.Frpc.ServerAddr, "old.example");  // untouched by the failed step
    EXPECT_EQ(p.Cfg.Frpc.ServerPort, "7000");

    struct AuthCase {
        const char* text;
        int64_t want;
    } auth[] = {{"x", 0}, {"", 0}, {"1", 1}, {"+1", 1}, {"-2", -2}, {"1.0", 0}, {"99999999999999999999", 0}};
    for (const auto& c : auth) {
        EXPECT_TRUE(p.SetProd({"h", "p", "a|b|c", "k", c.text}).Ok);
        EXPECT_EQ(p.Cfg.Prod.AuthMode, c.want) << c.text;
    }
    // Texts past the end count as empty, frpc included.
    EXPECT_EQ(p.Cfg.NTP->Host, "");
    EXPECT_EQ(p.Cfg.Frpc.ServerAddr, "");
    // The user must split on '|' into exactly three parts. "a|b" gives two parts and "||||" gives
    // five, so both fail.
    for (const char* user : {"ab", "a|b", "||||", ""}) {
        EXPECT_FALSE(p.SetProd({"h", "p", user}).Ok) << user;
    }
    EXPECT_TRUE(p.SetProd({"h", "p", "||"}).Ok);  // three empty parts are three parts

    // The tenth text has no field and is dropped.
    ASSERT_TRUE(p.SetProd({"h", "8883", "P|D|1", "k", "0", "n", "u", "fa", "fp", "ignored"}).Ok);
    ASSERT_TRUE(p.writeConfig().Ok);
    // Keys come out in a fixed order: version, product, ntp, dlp, frpc.
    EXPECT_EQ(ReadFile(ProdFile()), R"({
  "version": 9,
  "product": {
    "host": "h",
    "port": "8883",
    "user": "P|D|1",
    "password": "k",
    "auth_mode": 0
  },
  "ntp": {
    "host": "n"
  },
  "dlp": {
    "url": "u"
  },
  "frpc": {
    "server_addr": "fa",
    "server_port": "fp"
  }
})");
}

TEST(GottyCfg, Credential) {
    struct Case {
        const char* text;
        const char* user;
        const char* pass;
    } cases[] = {
        {"credential = \"root:ab:cd\"", "root", "ab"},
        {"port = \"8000\"\ncredential=\"admin:pw\"\n", "admin", "pw"},
        {"credential = \"\"root:x\"\"", "root", "x"},
        {"credential = \"  root:x \"", "  root", "x "},  // only white space outside the quotes goes
        {"credential = rootnocolon\ncredential = \"u:p\"", "u", "p"},  // first qualifying line
        {"credential\ncredential = \"u:p\"", "u", "p"},
        {"credential = \"u:p=q\"", "u", "p"},  // the value ends at the next "="
        {"# credential = \"a:b\"", "a", "b"},
        {"permit_write = true", "", ""},
        {"", "", ""},
    };
    // The first line naming credential with '=' and a colon-separated value gives the pair. The
    // first ':' splits user from password, and the password stops at the next ':'. A doubled pair
    // of quotes is stripped as one.
    for (const auto& c : cases) {
        MGottyCfg g;
        g.Cfg = c.text;
        EXPECT_EQ(g.GetCredential(), std::make_pair(std::string(c.user), std::string(c.pass))) << c.text;
    }
}

TEST(GottyCfg, ComposedFileReadsBack) {
    // Compose puts the credential last, so reading it back goes through the same scan as a
    // hand-written file.
    const std::string text = MGottyCfg::Compose("root", "s3cret");
    EXPECT_EQ(text,
              "title_format = \"Dravonel R4x Configuration\"\npermit_write = true\n"
              "enable_basic_auth = true\nenable_tls = false\nmax_connection = 1\n"
              "environment = {\"TERM\" = \"xterm-256color\"}\naddress = \"0.0.0.0\"\n"
              "port = \"8000\"\ncredential = \"root:s3cret\"");
    MGottyCfg g;
    g.Cfg = text;
    EXPECT_EQ(g.GetCredential(), std::make_pair(std::string("root"), std::string("s3cret")));
}

TEST_F(ModelTest, GottyKeepsBytesAndIsWrittenPrivately) {
    // CRLF line ends, a high byte and trailing blank lines must all survive a load and save
    // unchanged.
    const std::string bytes = "a = 1\r\n\xff\ncredential = \"root:x\"\n\n";
    WriteFile(GottyFile(), bytes);
    MGottyCfg g;
    g.Init(GottyFile());
    EXPECT_EQ(g.Cfg, bytes);
    ASSERT_TRUE(g.writeConfig().Ok);
    EXPECT_EQ(ReadFile(GottyFile()), bytes);

    // A new file holds a password in the clear: owner only.
    ::unlink(GottyFile().c_str());
    ASSERT_TRUE(g.writeConfig().Ok);
    struct stat st {};
    ASSERT_EQ(::stat(GottyFile().c_str(), &st), 0);
    // The mask 077 keeps only group and other bits, so 0 means only the owner can read or write
    // the file.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

}  // namespace

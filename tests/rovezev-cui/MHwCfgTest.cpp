/*
 * Exercises MHwCfg, the model of Device_Cfg.json. Init loads the file leniently and fills defaults
 * only where members are absent. The setters SetWAN, SetLanX and AddRoute validate their input and
 * store it into Cfg, and writeConfig writes the whole record in indented form. File tests use the
 * TempRoot installation, while the rest work on an instance never given a file. Failed setters
 * report through the result's Ok and Msg.
 */
#include <gtest/gtest.h>

#include "ConsoleFixture.h"
#include "MHwCfg.h"
#include "STHWSysPara.h"

using namespace console_test;

namespace {

using HwCfgTest = TempRoot;

// What a save writes when the console started without Device_Cfg.json: every carried member
// null, the defaults, and the LAN list rebuilt lan_0 then lan_1.
TEST_F(HwCfgTest, FileWrittenAfterStartingWithoutAFile) {
    // Init on a missing file leaves only the wan and mobile defaults; resetting the LAN list makes
    // the two SetLanX calls build it afresh in call order.
    MHwCfg hw;
    hw.Init(DevCfg());
    // Both DNS entries are global unicast, one IPv4 and one IPv6, so the WAN change succeeds.
    ASSERT_TRUE(hw.SetWAN("lan_1", "8.8.8.8,2001:4860:4860::8888").Ok);
    hw.Cfg.LAN.reset();
    hw.SetLanX("lan_0", 0, 1, "192.168.1.1", "255.255.255.0", "");
    hw.SetLanX("lan_1", 4, 0, "10.0.0.2", "255.0.0.0", "10.0.0.1");
    ASSERT_TRUE(hw.writeConfig().Ok);
    const char* want = R"({
  "type": null,
  "version": 0,
  "wan": {
    "wansel": "lan_1",
    "dns": [
      "8.8.8.8",
      "2001:4860:4860::8888"
    ]
  },
  "mobile": {
    "config": {
      "mode": "SYS",
      "apn": "",
      "user": "",
      "password": "",
      "netmode": 0,
      "watchdog": 1
    },
    "state": null
  },
  "LTE": null,
  "lan": [
    {
      "config": {
        "port": "lan_0",
        "speed": 0,
        "dhcp": 1,
        "ipaddr": "192.168.1.1",
        "netmask": "255.255.255.0",
        "gateway": ""
      },
      "state": null
    },
    {
      "config": {
        "port": "lan_1",
        "speed": 4,
        "dhcp": 0,
        "ipaddr": "10.0.0.2",
        "netmask": "255.0.0.0",
        "gateway": "10.0.0.1"
      },
      "state": null
    }
  ],
  "route": null,
  "bridge": null,
  "position": null,
  "cpu": null,
  "mem": null,
  "disk": null,
  "io": null,
  "power": null,
  "server": null
})";
    // The written text uses each member's own spelling (LTE keeps its capitals), two-space
    // indentation and no final newline.
    EXPECT_EQ(ReadFile(DevCfg()), want);
}

TEST_F(HwCfgTest, DefaultsOnlyWhereAbsent) {
    WriteFile(DevCfg(), R"({"wan":{"wansel":"mobile","dns":["1.1.1.1"]},
        "mobile":{"config":{"mode":"USER","apn":"cmnet","watchdog":0}}})");
    MHwCfg hw;
    hw.Init(DevCfg());
    // Members present in the file are kept, even where they differ from the defaults.
    EXPECT_EQ(hw.Cfg.WAN->WAN, "mobile");
    EXPECT_EQ(hw.Cfg.WAN->DNS, std::vector<std::string>{"1.1.1.1"});
    EXPECT_EQ(hw.Cfg.Mobile->Config.Mode, "USER");
    EXPECT_EQ(hw.Cfg.Mobile->Config.Watchdog, 0);

    // Broken JSON: an empty record plus the two defaults.
    WriteFile(DevCfg(), R"({"wan":)");
    MHwCfg broken;
    // readConfig reports the parse failure; the second Init then loads the same file to see what
    // the model holds afterwards.
    EXPECT_FALSE(broken.Init(DevCfg())->readConfig());
    broken.Init(DevCfg());
    EXPECT_EQ(broken.Cfg.WAN->WAN, "lan_0");
    EXPECT_FALSE(broken.Cfg.WAN->DNS.has_value());
    EXPECT_EQ(broken.Cfg.Mobile->Config.Mode, "SYS");
    EXPECT_EQ(broken.Cfg.Mobile->Config.Watchdog, 1);
    EXPECT_FALSE(broken.Cfg.LAN.has_value());
}

// Keys match without regard to case and are written back in their own spelling; unknown
// members disappear; carried members come back unchanged; a wrong-typed member is skipped
// while its siblings load.
TEST_F(HwCfgTest, ReadingIsLenientAndWriteBackNormalises) {
    WriteFile(DevCfg(), R"({"Wan":{"WANSEL":"lan_1","dns":[]},"extra":{"a":1},"version":7,
        "lte":{"rssi":-60,"smr":3},"server":"s<1>&",
        "lan":[{"config":{"port":"lan_0","speed":7,"dhcp":"yes","ipaddr":"1.2.3.4"},"state":{"carrier":1}}],
        "cpu":{"usage":12.5},"io":{"in_1":1,"IN_2":2,"IN_3":3},"power":"on"})");
    MHwCfg hw;
    EXPECT_FALSE(hw.Init(DevCfg())->readConfig());  // a member had the wrong type
    hw.Init(DevCfg());
    EXPECT_EQ(hw.Cfg.WAN->WAN, "lan_1");
    EXPECT_EQ(hw.Cfg.Version, 7u);
    // GetLanX returns speed, dhcp, address, mask and gateway for the first entry of the port.
    auto [speed, dhcp, ip, mask, gw] = hw.GetLanX("lan_0");
    EXPECT_EQ(speed, 7);  // not interpreted on reading
    EXPECT_EQ(dhcp, 0);   // "yes" skipped
    EXPECT_EQ(ip, "1.2.3.4");
    ASSERT_TRUE(hw.writeConfig().Ok);
    const std::string text = ReadFile(DevCfg());
    // An empty DNS list is kept and written as [], and the key is written in its own lowercase
    // spelling.
    EXPECT_NE(text.find("\"wan\": {\n    \"wansel\": \"lan_1\",\n    \"dns\": []"), std::string::npos) << text;
    EXPECT_EQ(text.find("Wan"), std::string::npos);
    EXPECT_EQ(text.find("extra"), std::string::npos);
    EXPECT_NE(text.find("\"LTE\": {\n    \"rssi\": -60,\n    \"smr\": 3\n  }"), std::string::npos);
    // Text carried through is escaped on writing like any other string.
    EXPECT_NE(text.find("\"server\": \"s\\u003c1\\u003e\\u0026\""), std::string::npos);
    EXPECT_NE(text.find("\"state\": {\n        \"carrier\": 1\n      }"), std::string::npos);
    EXPECT_NE(text.find("\"usage\": 12.5"), std::string::npos);
    // in_1 matched the member IN_1 without regard to case and comes back spelled IN_1.
    EXPECT_NE(text.find("\"IN_1\": 1,\n    \"IN_2\": 2,\n    \"IN_3\": 3"), std::string::npos);
    EXPECT_NE(text.find("\"power\": {\n    \"state\": 0\n  }"), std::string::npos);  // "on" skipped
    // The file ends with the closing brace, with no newline after it.
    EXPECT_EQ(text.back(), '}');
}

// Private ranges and fc00:: unique-local addresses count as global here; loopback, unspecified,
// broadcast, multicast and link-local addresses fail, an IPv4-mapped address follows its IPv4
// part, and any text that is not a bare address fails.
TEST(HwCfgDns, GlobalUnicastCheck) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"8.8.8.8", true},       {"192.168.1.1", true},   {"10.0.0.1", true},
        {"172.16.0.1", true},    {"2001:db8::1", true},   {"fc00::1", true},
        {"::ffff:8.8.8.8", true}, {"127.0.0.1", false},   {"0.0.0.0", false},
        {"255.255.255.255", false}, {"224.0.0.1", false}, {"239.1.1.1", false},
        {"169.254.1.1", false},  {"::", false},           {"::1", false},
        {"ff02::1", false},      {"fe80::1", false},      {"febf::1", false},
        {"::ffff:127.0.0.1", false}, {" 8.8.8.8", false}, {"8.8.8.8 ", false},
        {"08.8.8.8", false},     {"8.8.8", false},        {"dns.google", false},
        {"fe80::1%eth0", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsGlobalUnicastText(c.text), c.ok) << c.text;
    // The nine bytes include an embedded NUL, and the whole string is judged, not just the part
    // before the NUL.
    EXPECT_FALSE(IsGlobalUnicastText(std::string("8.8.8.8\0x", 9)));
}

TEST(HwCfgWan, NamesAndDnsLists) {
    struct Case {
        const char* name;
        const char* dns;
        bool ok;
        const char* msg;
        std::vector<std::string> stored;
    } cases[] = {
        {"lan_0", "", true, "", {}},
        {"mobile", "8.8.8.8,,1.1.1.1", true, "", {"8.8.8.8", "1.1.1.1"}},
        {"lan_1", ",192.168.1.1,10.0.0.1,", true, "", {"192.168.1.1", "10.0.0.1"}},
        {"lan_0", "8.8.8.8, 1.1.1.1", false, "DNS is not valid", {"8.8.8.8"}},
        {"lan_0", "1.1.1.1,127.0.0.1,8.8.8.8", false, "DNS is not valid", {"1.1.1.1"}},
    };
    for (const auto& c : cases) {
        MHwCfg hw;
        hw.Cfg.WAN.emplace();
        hw.Cfg.WAN->DNS = std::vector<std::string>{"9.9.9.9"};
        auto r = hw.SetWAN(c.name, c.dns);
        EXPECT_EQ(r.Ok, c.ok) << c.dns;
        EXPECT_EQ(r.Msg, c.msg);
        EXPECT_EQ(hw.Cfg.WAN->WAN, c.name);
        ASSERT_TRUE(hw.Cfg.WAN->DNS.has_value());
        EXPECT_EQ(*hw.Cfg.WAN->DNS, c.stored) << c.dns;
    }
    EXPECT_NE(MarshalIndent(STHWSysWAN{"lan_0", std::vector<std::string>{}}).find("\"dns\": []"),
              std::string::npos);

    // A refused name changes neither the WAN name nor the DNS list, unlike a refused DNS entry.
    for (const char* bad : {"LAN_0", "eth0", "", "lan_2", "br0"}) {
        MHwCfg hw;
        hw.Cfg.WAN = STHWSysWAN{"lan_1", std::vector<std::string>{"8.8.8.8"}};
        auto r = hw.SetWAN(bad, "1.1.1.1");
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.Msg, "WAN name must be lan_0/lan_1/mobile or bridge name.");
        EXPECT_EQ(hw.Cfg.WAN->WAN, "lan_1");  // nothing changed
        EXPECT_EQ(hw.Cfg.WAN->DNS->size(), 1u);
    }
}

TEST(HwCfgLan, SetAndGet) {
    MHwCfg hw;
    // With no LAN list, GetLanX gives zeros and empty strings.
    auto [s0, d0, ip0, m0, g0] = hw.GetLanX("lan_0");  // no list at all
    EXPECT_EQ(std::tie(s0, d0, ip0, m0, g0), std::make_tuple(0, 0, "", "", ""));

    struct Case {
        int64_t speed, dhcp, wantSpeed, wantDhcp;
    } cases[] = {{1, 1, 1, 1}, {4, 0, 4, 0}, {5, 2, 0, 0}, {-1, -1, 0, 0}, {0, 1, 0, 1}};
    for (const auto& c : cases) {
        MHwCfg m;
        EXPECT_TRUE(m.SetLanX("lan_1", c.speed, c.dhcp, "a", "b", "c").Ok);
        auto [speed, dhcp, ip, mask, gw] = m.GetLanX("lan_1");
        EXPECT_EQ(speed, c.wantSpeed);
        EXPECT_EQ(dhcp, c.wantDhcp);
        EXPECT_EQ(ip + mask + gw, "abc");
        ASSERT_TRUE(m.Cfg.LAN->at(0).Config.Speed.has_value());
        ASSERT_TRUE(m.Cfg.LAN->at(0).Config.DHCP.has_value());
        // Each stored entry has speed and dhcp present and no state.
        EXPECT_FALSE(m.Cfg.LAN->at(0).State.has_value());
    }

    // The first entry of a port wins; entries for the same port are kept.
    hw.SetLanX("lan_0", 2, 0, "1.1.1.1", "", "");
    hw.SetLanX("lan_0", 3, 1, "2.2.2.2", "", "");
    // A second SetLanX for lan_0 appends rather than replacing, yet GetLanX still reads the first
    // entry.
    EXPECT_EQ(hw.Cfg.LAN->size(), 2u);
    EXPECT_EQ(std::get<2>(hw.GetLanX("lan_0")), "1.1.1.1");
    EXPECT_EQ(std::get<2>(hw.GetLanX("lan_1")), "");
}

TEST(HwCfgRoute, AddClearAndText) {
    MHwCfg hw;
    EXPECT_EQ(hw.GetRouteStr(), "[]");
    // Metric text is a decimal integer with an optional sign, so -3 and +0 pass; hex, fractions,
    // spaces, a lone or doubled sign and a 20-digit value fail, and a failed add appends nothing.
    EXPECT_TRUE(hw.AddRoute("lan_0", "10.1.0.0", "192.168.1.254", "255.255.0.0", "10").Ok);
    EXPECT_TRUE(hw.AddRoute("lan_0", "10.1.0.0", "192.168.1.254", "255.255.0.0", "-3").Ok);  // duplicate allowed
    EXPECT_TRUE(hw.AddRoute("", "", "", "", "+0").Ok);
    for (const char* bad : {"", "x", "1.5", " 1", "1 ", "+-1", "-", "0x10", "99999999999999999999"}) {
        auto r = hw.AddRoute("lan_1", "d", "g", "m", bad);
        EXPECT_FALSE(r.Ok) << bad;
        EXPECT_EQ(r.Msg, "Metric must be a decimal integer.");
    }
    ASSERT_EQ(hw.Cfg.Route->size(), 3u);
    EXPECT_EQ(hw.Cfg.Route->at(1).Metric, -3);
    // The list text is indented two spaces, and each route's keys start with port, dest and
    // gateway.
    EXPECT_EQ(hw.GetRouteStr().rfind(
                  "[\n  {\n    \"port\": \"lan_0\",\n    \"dest\": \"10.1.0.0\",\n    \"gateway\"", 0),
              0u);
    EXPECT_NE(hw.GetRouteStr().find("\"metric\": 10\n  },"), std::string::npos);

    hw.ClearRoute();
    EXPECT_EQ(hw.GetRouteStr(), "[]");
    // ClearRoute sets the list to null, and GetRouteStr gives [] both for null and for an empty
    // list.
    EXPECT_NE(MarshalIndent(hw.Cfg).find("\"route\": null"), std::string::npos);
    hw.Cfg.Route.emplace();
    EXPECT_EQ(hw.GetRouteStr(), "[]");
}

}  // namespace

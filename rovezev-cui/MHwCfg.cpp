/*
 * Holds the hardware record read from one JSON file and edits it in memory. Init reads the file
 * and adds a WAN and a mobile record when either is absent. The Set and Add methods change the
 * record and return a SaveResult, and nothing reaches the file until writeConfig is called.
 * IsGlobalUnicastText checks the DNS texts given to SetWAN.
 */
#include "MHwCfg.h"

#include <arpa/inet.h>
#include <cstring>

#include "JsonConfigFile.h"
#include "TextUtil.h"

namespace {

bool isV4GlobalUnicast(const uint8_t a[4]) {
    if (a[0] == 255 && a[1] == 255 && a[2] == 255 && a[3] == 255) return false;  // broadcast
    if (a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0) return false;          // unspecified
    if (a[0] == 127) return false;                                               // loopback
    if ((a[0] & 0xf0) == 0xe0) return false;                                     // multicast
    if (a[0] == 169 && a[1] == 254) return false;                                // link-local
    return true;
}

}  // namespace

bool IsGlobalUnicastText(const std::string& text) {
    if (text.find('\0') != std::string::npos) return false;
    uint8_t a4[4];
    if (inet_pton(AF_INET, text.c_str(), a4) == 1) return isV4GlobalUnicast(a4);
    uint8_t a6[16];
    if (inet_pton(AF_INET6, text.c_str(), a6) != 1) return false;
    static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(a6, mapped, 12) == 0) return isV4GlobalUnicast(a6 + 12);
    static const uint8_t zero[16] = {};
    if (std::memcmp(a6, zero, 16) == 0) return false;                     // ::
    if (std::memcmp(a6, zero, 15) == 0 && a6[15] == 1) return false;      // ::1
    if (a6[0] == 0xff) return false;                                      // multicast
    // The top ten bits are 1111111010, so addresses fe80 to febf are refused.
    if (a6[0] == 0xfe && (a6[1] & 0xc0) == 0x80) return false;            // fe80::/10
    return true;
}

// The result of readConfig is ignored. Defaults are added only for a missing WAN or mobile record
// and never overwrite values read from the file.
MHwCfg* MHwCfg::Init(const std::string& cfgPath) {
    path = cfgPath;
    readConfig();
    if (!Cfg.WAN) {
        Cfg.WAN.emplace();
        Cfg.WAN->WAN = LanPort0;
    }
    if (!Cfg.Mobile) {
        Cfg.Mobile.emplace();
        Cfg.Mobile->Config.Mode = MobileModeSys;
        Cfg.Mobile->Config.Watchdog = WatchdogOn;
    }
    return this;
}

bool MHwCfg::readConfig() { return ReadJsonConfig(path, Cfg); }

SaveResult MHwCfg::writeConfig() { return WriteJsonConfig(path, Cfg); }

// Returns the first entry whose port matches. A missing speed or DHCP value reads as 0, and no
// match gives zeros and empty texts.
std::tuple<int64_t, int64_t, std::string, std::string, std::string> MHwCfg::GetLanX(
    const std::string& port) const {
    if (Cfg.LAN) {
        for (const auto& lan : *Cfg.LAN) {
            const auto& c = lan.Config;
            if (c.Port != port) continue;
            return {c.Speed.value_or(0), c.DHCP.value_or(0), c.IPaddr, c.Netmask, c.Gateway};
        }
    }
    return {0, 0, "", "", ""};
}

SaveResult MHwCfg::SetWAN(const std::string& name, const std::string& dns) {
    if (name != LanPort0 && name != LanPort1 && name != "mobile") {
        return SaveResult::Fail("WAN name must be lan_0/lan_1/mobile or bridge name.");
    }
    if (!Cfg.WAN) Cfg.WAN.emplace();
    Cfg.WAN->WAN = name;
    Cfg.WAN->DNS.emplace();
    for (auto& piece : SplitText(dns, ',')) {
        if (piece.empty()) continue;
        if (!IsGlobalUnicastText(piece)) return SaveResult::Fail("DNS is not valid");
        Cfg.WAN->DNS->push_back(std::move(piece));
    }
    return SaveResult::Success();
}

SaveResult MHwCfg::SetLanX(const std::string& port, int64_t speed, int64_t dhcp, const std::string& ip,
                           const std::string& mask, const std::string& gateway) {
    STHWSysLAN lan;
    lan.Config.Port = port;
    // Speeds outside the named range fall back to auto, and any dhcp value but dynamic becomes
    // static; the addresses are stored unchecked. Each call appends, while GetLanX reads the first
    // entry for a port.
    lan.Config.Speed = (speed >= LanSpeed10MHalf && speed <= LanSpeed100MFull) ? speed : LanSpeedAuto;
    lan.Config.DHCP = dhcp == LanDHCPDynamic ? LanDHCPDynamic : LanDHCPStatic;
    lan.Config.IPaddr = ip;
    lan.Config.Netmask = mask;
    lan.Config.Gateway = gateway;
    if (!Cfg.LAN) Cfg.LAN.emplace();
    Cfg.LAN->push_back(std::move(lan));
    return SaveResult::Success();
}

SaveResult MHwCfg::AddRoute(const std::string& port, const std::string& dest, const std::string& gateway,
                            const std::string& mask, const std::string& metric) {
    // "+5" gives 5, while "", "5 " or "1.5" fail before the route list is touched.
    auto m = ParseDecimal(metric);
    if (!m) return SaveResult::Fail("Metric must be a decimal integer.");
    if (!Cfg.Route) Cfg.Route.emplace();
    Cfg.Route->push_back(STHWSysRoute{port, dest, gateway, mask, *m});
    return SaveResult::Success();
}

// Resetting makes the list absent, so GetRouteStr gives "[]" until AddRoute creates the list
// again.
void MHwCfg::ClearRoute() { Cfg.Route.reset(); }

std::string MHwCfg::GetRouteStr() const {
    if (!Cfg.Route) return "[]";
    return record::DumpIndent(ToJson(*Cfg.Route));
}

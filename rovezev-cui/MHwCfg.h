#pragma once
// Model of the hardware configuration, Device_Cfg.json.

#include <cstdint>
#include <string>
#include <tuple>

#include "STHWSysPara.h"
#include "SaveResult.h"

class MHwCfg {
public:
    STHWSysPara Cfg;

    // Reads path and completes the record with a default WAN and mobile record when absent.
    MHwCfg* Init(const std::string& path);

    // True when the file was read and decoded without a problem; a missing or broken file
    // leaves the record empty, a wrong-typed member is skipped and the rest kept.
    bool readConfig();
    SaveResult writeConfig();

    // Speed, DHCP mode, address, net mask and gateway of the first LAN entry for port.
    std::tuple<int64_t, int64_t, std::string, std::string, std::string> GetLanX(
        const std::string& port) const;
    // name: "lan_0", "lan_1" or "mobile"; dns: addresses separated by ",".
    SaveResult SetWAN(const std::string& name, const std::string& dns);
    SaveResult SetLanX(const std::string& port, int64_t speed, int64_t dhcp, const std::string& ip,
                       const std::string& mask, const std::string& gateway);
    SaveResult AddRoute(const std::string& port, const std::string& dest, const std::string& gateway,
                        const std::string& mask, const std::string& metric);
    void ClearRoute();
    std::string GetRouteStr() const;

    const std::string& Path() const { return path; }

private:
    std::string path;
};

// True for an IPv4 or IPv6 address text that is a global unicast address (private ranges count).
bool IsGlobalUnicastText(const std::string& text);

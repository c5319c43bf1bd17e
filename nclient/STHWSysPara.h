/*
 * Plain records for each JSON object of the configuration. Each record names its members' JSON
 * keys in a static Fields() tuple of Field entries, and the nesting follows the file, with
 * STHWSysPara at the top holding the sections. Sections that describe a device split into a Config
 * member and an optional State member. Enumerations are plain aliases with named constants, so an
 * integer or text that no constant names can still be held.
 */
#pragma once
// The gateway's hardware configuration (Device_Cfg.json). The console edits WAN, mobile, LAN and
// routes; every other member is read and written back unchanged, so the hardware manager that
// owns the rest of the file keeps what it wrote.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Record.h"

// Enumerations kept as integers.
using EUHWSysLanSpeed = int64_t;
// The values the console names for STHWSysLANConfig::Speed. The alias is a plain int64_t, so a
// value outside 0 to 4 can still be stored.
inline constexpr EUHWSysLanSpeed LanSpeedAuto = 0;
inline constexpr EUHWSysLanSpeed LanSpeed10MHalf = 1;
inline constexpr EUHWSysLanSpeed LanSpeed10MFull = 2;
inline constexpr EUHWSysLanSpeed LanSpeed100MHalf = 3;
inline constexpr EUHWSysLanSpeed LanSpeed100MFull = 4;

using EUHWSysLanDHCP = int64_t;
// Values of STHWSysLANConfig::DHCP; the member is optional, so a LAN entry may hold neither.
inline constexpr EUHWSysLanDHCP LanDHCPStatic = 0;
inline constexpr EUHWSysLanDHCP LanDHCPDynamic = 1;

using EUHWSysWatchdogMode = int64_t;
// Values of STHWSysMobileConfig::Watchdog, whose default 0 equals WatchdogOff.
inline constexpr EUHWSysWatchdogMode WatchdogOff = 0;
inline constexpr EUHWSysWatchdogMode WatchdogOn = 1;

// Not interpreted by the console.
using EUHWSysMobileNetMode = int64_t;
using EUHWSysLanCarrier = int64_t;
using EUHWSysBridgeMode = int64_t;
using EUHWPositionMode = int64_t;

// Enumerations kept as text.
using EUHWSysMobileMode = std::string;
// Values of STHWSysMobileConfig::Mode. Mode has no default, so a record built without one holds an
// empty text, which matches neither constant.
inline const EUHWSysMobileMode MobileModeSys = "SYS";
inline const EUHWSysMobileMode MobileModeUser = "USER";

using EUHWSysLanPort = std::string;
// Port names for STHWSysLANConfig::Port; the same texts select a wired uplink in STHWSysWAN::WAN.
inline const EUHWSysLanPort LanPort0 = "lan_0";
inline const EUHWSysLanPort LanPort1 = "lan_1";

// The uplink choice and the DNS servers. Because DNS is optional, a missing list is a different
// value from an empty list.
struct STHWSysWAN {
    std::string WAN;                              // "lan_0", "lan_1" or "mobile"
    std::optional<std::vector<std::string>> DNS;  // DNS server addresses

    static constexpr auto Fields() {
        // The key for WAN is "wansel", not "wan"; "wan" is the key of this whole section in
        // STHWSysPara.
        return std::make_tuple(Field("wansel", &STHWSysWAN::WAN), Field("dns", &STHWSysWAN::DNS));
    }
};

// Settings of the mobile link; Apn, User and Password are free text with no check in this record.
struct STHWSysMobileConfig {
    EUHWSysMobileMode Mode;
    std::string Apn;
    std::string User;
    // The password is held as plain text in the record.
    std::string Password;
    // NetMode and Watchdog default to 0, so a default-built record holds a defined value for both.
    EUHWSysMobileNetMode NetMode = 0;
    EUHWSysWatchdogMode Watchdog = 0;

    static constexpr auto Fields() {
        return std::make_tuple(Field("mode", &STHWSysMobileConfig::Mode),
                               Field("apn", &STHWSysMobileConfig::Apn),
                               Field("user", &STHWSysMobileConfig::User),
                               Field("password", &STHWSysMobileConfig::Password),
                               Field("netmode", &STHWSysMobileConfig::NetMode),
                               Field("watchdog", &STHWSysMobileConfig::Watchdog));
    }
};

// Identity and signal data of the mobile link; every member defaults to 0 or to empty text.
struct STHWSysMobileState {
    int64_t State = 0;
    std::string ICCID;
    std::string IMEI;
    std::string IMSI;
    std::string Model;
    std::string Soft;
    int64_t Rssi = 0;

    static constexpr auto Fields() {
        return std::make_tuple(Field("state", &STHWSysMobileState::State),
                               Field("iccid", &STHWSysMobileState::ICCID),
                               Field("imei", &STHWSysMobileState::IMEI),
                               Field("imsi", &STHWSysMobileState::IMSI),
                               Field("model", &STHWSysMobileState::Model),
                               Field("soft", &STHWSysMobileState::Soft),
                               Field("rssi", &STHWSysMobileState::Rssi));
    }
};

// Pairs the mobile settings with the optional reported state under the keys "config" and "state".
struct STHWSysMobile {
    STHWSysMobileConfig Config;               // always written
    std::optional<STHWSysMobileState> State;  // reported by the hardware manager

    static constexpr auto Fields() {
        return std::make_tuple(Field("config", &STHWSysMobile::Config),
                               Field("state", &STHWSysMobile::State));
    }
};

// Two integer readings under the top-level key "LTE", which is upper case unlike the other section
// keys.
struct STHWSysLTE {
    int64_t RSSI = 0;
    int64_t SMR = 0;

    static constexpr auto Fields() {
        return std::make_tuple(Field("rssi", &STHWSysLTE::RSSI), Field("smr", &STHWSysLTE::SMR));
    }
};

// Addressing of one LAN port. Speed and DHCP are optional, while Port and the three address texts
// are always present and empty when unset.
struct STHWSysLANConfig {
    EUHWSysLanPort Port;
    std::optional<EUHWSysLanSpeed> Speed;
    std::optional<EUHWSysLanDHCP> DHCP;
    std::string IPaddr;
    std::string Netmask;
    std::string Gateway;

    static constexpr auto Fields() {
        return std::make_tuple(Field("port", &STHWSysLANConfig::Port),
                               Field("speed", &STHWSysLANConfig::Speed),
                               Field("dhcp", &STHWSysLANConfig::DHCP),
                               Field("ipaddr", &STHWSysLANConfig::IPaddr),
                               Field("netmask", &STHWSysLANConfig::Netmask),
                               Field("gateway", &STHWSysLANConfig::Gateway));
    }
};

struct STHWSysLANState {
    EUHWSysLanCarrier Carrier = 0;

    static constexpr auto Fields() {
        return std::make_tuple(Field("carrier", &STHWSysLANState::Carrier));
    }
};

// One entry of STHWSysPara::LAN. Entries are told apart only by Config.Port, since the vector
// keeps no key of its own.
struct STHWSysLAN {
    STHWSysLANConfig Config;
    std::optional<STHWSysLANState> State;

    static constexpr auto Fields() {
        return std::make_tuple(Field("config", &STHWSysLAN::Config),
                               Field("state", &STHWSysLAN::State));
    }
};

// One static route. Dest, Gateway and Mask are texts, not parsed addresses, and Metric defaults to
// 0.
struct STHWSysRoute {
    std::string Port;
    std::string Dest;
    std::string Gateway;
    std::string Mask;
    int64_t Metric = 0;

    static constexpr auto Fields() {
        return std::make_tuple(Field("port", &STHWSysRoute::Port), Field("dest", &STHWSysRoute::Dest),
                               Field("gateway", &STHWSysRoute::Gateway),
                               Field("mask", &STHWSysRoute::Mask),
                               Field("metric", &STHWSysRoute::Metric));
    }
};

// One bridge entry with its own addressing and the two port texts Port0 and Port1. Mode is an
// integer that the console does not interpret.
struct STHWSysBridge {
    std::string Port;
    EUHWSysBridgeMode Mode = 0;
    std::string IPaddr;
    std::string Gateway;
    std::string Netmask;
    std::string Port0;
    std::string Port1;

    static constexpr auto Fields() {
        return std::make_tuple(Field("port", &STHWSysBridge::Port), Field("mode", &STHWSysBridge::Mode),
                               Field("ipaddr", &STHWSysBridge::IPaddr),
                               Field("gateway", &STHWSysBridge::Gateway),
                               Field("netmask", &STHWSysBridge::Netmask),
                               Field("port0", &STHWSysBridge::Port0),
                               Field("port1", &STHWSysBridge::Port1));
    }
};

struct STHWSysPositionConfig {
    EUHWPositionMode Mode = 0;

    static constexpr auto Fields() {
        return std::make_tuple(Field("mode", &STHWSysPositionConfig::Mode));
    }
};

struct STHWSysPositionState {
    // Coordinates are held as text, not as numbers.
    std::string Longitude;
    std::string Latitude;

    static constexpr auto Fields() {
        return std::make_tuple(Field("longitude", &STHWSysPositionState::Longitude),
                               Field("latitude", &STHWSysPositionState::Latitude));
    }
};

struct STHWSysPosition {
    STHWSysPositionConfig Config;
    std::optional<STHWSysPositionState> State;

    static constexpr auto Fields() {
        return std::make_tuple(Field("config", &STHWSysPosition::Config),
                               Field("state", &STHWSysPosition::State));
    }
};

struct STHWSysCpu {
    // Usage is the only floating-point member in these records.
    double Usage = 0;

    static constexpr auto Fields() { return std::make_tuple(Field("usage", &STHWSysCpu::Usage)); }
};

struct STHWSysMem {
    std::string Used;
    std::string Total;

    static constexpr auto Fields() {
        return std::make_tuple(Field("used", &STHWSysMem::Used), Field("total", &STHWSysMem::Total));
    }
};

struct STHWSysDisk {
    std::string Used;
    std::string Total;

    static constexpr auto Fields() {
        return std::make_tuple(Field("used", &STHWSysDisk::Used), Field("total", &STHWSysDisk::Total));
    }
};

// Three input readings; their keys "IN_1" to "IN_3" are upper case and spelled like the members.
struct STHHWSYSIO {
    int64_t IN_1 = 0;
    int64_t IN_2 = 0;
    int64_t IN_3 = 0;

    static constexpr auto Fields() {
        return std::make_tuple(Field("IN_1", &STHHWSYSIO::IN_1), Field("IN_2", &STHHWSYSIO::IN_2),
                               Field("IN_3", &STHHWSYSIO::IN_3));
    }
};

struct STHWSysPower {
    int64_t State = 0;

    static constexpr auto Fields() { return std::make_tuple(Field("state", &STHWSysPower::State)); }
};

// The whole file. Every top-level member is optional except Version.
struct STHWSysPara {
    std::optional<std::string> Type;
    // Version is the only non-optional top-level member and defaults to 0.
    uint64_t Version = 0;
    std::optional<STHWSysWAN> WAN;
    std::optional<STHWSysMobile> Mobile;
    std::optional<STHWSysLTE> LTE;
    // LAN, Route and Bridge are lists; an absent list and an empty list are different values of
    // the optional.
    std::optional<std::vector<STHWSysLAN>> LAN;
    std::optional<std::vector<STHWSysRoute>> Route;
    std::optional<std::vector<STHWSysBridge>> Bridge;
    std::optional<STHWSysPosition> Position;
    std::optional<STHWSysCpu> Cpu;
    std::optional<STHWSysMem> Mem;
    std::optional<STHWSysDisk> Disk;
    std::optional<STHHWSYSIO> IO;
    std::optional<STHWSysPower> Power;
    std::optional<std::string> Server;

    static constexpr auto Fields() {
        // Keys are lower case except "LTE", and the tuple lists them in member order.
        return std::make_tuple(
            Field("type", &STHWSysPara::Type), Field("version", &STHWSysPara::Version),
            Field("wan", &STHWSysPara::WAN), Field("mobile", &STHWSysPara::Mobile),
            Field("LTE", &STHWSysPara::LTE), Field("lan", &STHWSysPara::LAN),
            Field("route", &STHWSysPara::Route), Field("bridge", &STHWSysPara::Bridge),
            Field("position", &STHWSysPara::Position), Field("cpu", &STHWSysPara::Cpu),
            Field("mem", &STHWSysPara::Mem), Field("disk", &STHWSysPara::Disk),
            Field("io", &STHWSysPara::IO), Field("power", &STHWSysPara::Power),
            Field("server", &STHWSysPara::Server));
    }
};

/*
 * Declares the records of the product-connection file. Each Fields() tuple pairs a JSON member
 * name with the member it fills, and prodConnect nests the other records under "product", "ntp",
 * "dlp" and "frpc". Only the NTP record is optional; the others are always present with their
 * defaults.
 */
#pragma once
// Parameters of the gateway's connection to the product platform (Prod_connect.json).

#include <cstdint>
#include <optional>
#include <string>

#include "Record.h"

using EUProdAuthMode = int64_t;
inline constexpr EUProdAuthMode ProdAuthNone = 0;   // "None"
inline constexpr EUProdAuthMode ProdAuthTlsCa = 1;  // "SSL/TLS CA"

struct prodCfg {
    std::string Host;
    std::string Port;    // decimal digits, not checked
    std::string User;    // "ProductID|DeviceID|1"
    std::string Passwd;  // the user key
    EUProdAuthMode AuthMode = ProdAuthNone;

    // These names are the file's keys. The member Passwd, for example, is stored under "password"
    // and AuthMode under "auth_mode".
    static constexpr auto Fields() {
        return std::make_tuple(Field("host", &prodCfg::Host), Field("port", &prodCfg::Port),
                               Field("user", &prodCfg::User), Field("password", &prodCfg::Passwd),
                               Field("auth_mode", &prodCfg::AuthMode));
    }
};

struct ntpCfg {
    std::string Host;

    static constexpr auto Fields() { return std::make_tuple(Field("host", &ntpCfg::Host)); }
};

struct dlpCfg {
    std::string Url;

    static constexpr auto Fields() { return std::make_tuple(Field("url", &dlpCfg::Url)); }
};

struct frpcCfg {
    std::string ServerAddr;
    std::string ServerPort;

    static constexpr auto Fields() {
        return std::make_tuple(Field("server_addr", &frpcCfg::ServerAddr),
                               Field("server_port", &frpcCfg::ServerPort));
    }
};

struct prodConnect {
    // Stored under "version"; it stays 0 until it is read from the file.
    uint64_t Version = 0;
    prodCfg Prod;
    // Optional, so it may be absent after reading; MProdCfg adds an empty one in that case.
    std::optional<ntpCfg> NTP;
    dlpCfg DLP;
    frpcCfg Frpc;

    static constexpr auto Fields() {
        return std::make_tuple(Field("version", &prodConnect::Version),
                               Field("product", &prodConnect::Prod), Field("ntp", &prodConnect::NTP),
                               Field("dlp", &prodConnect::DLP), Field("frpc", &prodConnect::Frpc));
    }
};

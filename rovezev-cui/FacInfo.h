#pragma once
// Factory information of the gateway (fac.json).

#include <string>

#include "Record.h"

struct facInfoF {
    std::string HwSN;    // hardware serial number
    std::string HwMode;  // hardware type
    std::string HwVer;   // hardware version
    std::string PD;      // production date, local time, "YYYY-MM-DD hh:mm:ss"

    static constexpr auto Fields() {
        return std::make_tuple(Field("hwSN", &facInfoF::HwSN), Field("hwMode", &facInfoF::HwMode),
                               Field("hwVer", &facInfoF::HwVer), Field("PD", &facInfoF::PD));
    }
};

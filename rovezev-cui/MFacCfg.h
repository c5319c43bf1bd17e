#pragma once
// Model of the factory information, fac.json.

#include <string>
#include <tuple>

#include "FacInfo.h"
#include "SaveResult.h"

class MFacCfg {
public:
    facInfoF Cfg;

    MFacCfg* Init(const std::string& path);
    bool readConfig();
    SaveResult writeConfig();

    // Serial number, type, version and production date; an empty date is first set to now.
    std::tuple<std::string, std::string, std::string, std::string> GetFac();
    // Stores the four texts unchecked; an empty date becomes now.
    SaveResult SetFac(const std::string& sn, const std::string& mode, const std::string& ver,
                      const std::string& pd);

    const std::string& Path() const { return path; }

private:
    std::string path;
};

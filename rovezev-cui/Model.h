#pragma once
// The console's configuration model: the four files, loaded once at start, and batch
// provisioning from a project file.

#include <ostream>
#include <string>

#include "MFacCfg.h"
#include "MGottyCfg.h"
#include "MHwCfg.h"
#include "MProdCfg.h"
#include "MSysUsr.h"

class StdFile;

// Where the model's files live.
struct ModelPaths {
    std::string HwDevCfg;  // Device_Cfg.json
    std::string HwInfFac;  // fac.json
    std::string ProdConn;  // Prod_connect.json
    std::string Gotty;     // gotty.conf

    static ModelPaths From(const StdFile& files);
};

class Model {
public:
    MHwCfg Hwc;
    MFacCfg Fac;
    MProdCfg Prodc;
    MGottyCfg Gottyc;
    MSysUsr SysUsr;

    // Reads all four files; nothing read is reported, a missing or broken file gives an empty
    // record (the hardware record completed with its defaults).
    Model* Init(const StdFile& files);
    Model* Init(const ModelPaths& paths);

    // Applies the first line of the project file at path whose serial number is sn (the first
    // line when sn is empty): factory information to fac.json, product connection to
    // Prod_connect.json. Messages go to out and err. Returns the exit status: 0 done (also when
    // no line matched), 1 when a file could not be written or the user name is malformed (the
    // files are still written), 2 when the project file is unreadable or a line before the
    // match is short (nothing written).
    int Project(const std::string& path, const std::string& sn, std::ostream& out, std::ostream& err);

    // The process-wide model; it lives until the process ends.
    static Model* Instance();
};

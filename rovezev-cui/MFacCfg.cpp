/*
 * Holds the factory record in Cfg. Init reads it once, GetFac and SetFac change only memory, and
 * nothing reaches the file until writeConfig.
 */
#include "MFacCfg.h"

#include "JsonConfigFile.h"
#include "TextUtil.h"

MFacCfg* MFacCfg::Init(const std::string& cfgPath) {
    path = cfgPath;
    // A failed read is ignored here and leaves Cfg empty.
    readConfig();
    return this;
}

bool MFacCfg::readConfig() { return ReadJsonConfig(path, Cfg); }

SaveResult MFacCfg::writeConfig() { return WriteJsonConfig(path, Cfg); }

std::tuple<std::string, std::string, std::string, std::string> MFacCfg::GetFac() {
    // This fills the date in memory only; it is saved with the next writeConfig.
    if (Cfg.PD.empty()) Cfg.PD = NowLocalText();
    return {Cfg.HwSN, Cfg.HwMode, Cfg.HwVer, Cfg.PD};
}

SaveResult MFacCfg::SetFac(const std::string& sn, const std::string& mode, const std::string& ver,
                           const std::string& pd) {
    Cfg.HwSN = sn;
    Cfg.HwMode = mode;
    Cfg.HwVer = ver;
    Cfg.PD = pd.empty() ? NowLocalText() : pd;
    return SaveResult::Success();
}

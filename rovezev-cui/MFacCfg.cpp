#include "MFacCfg.h"

#include "AtomicFile.h"
#include "TextUtil.h"

MFacCfg* MFacCfg::Init(const std::string& cfgPath) {
    path = cfgPath;
    readConfig();
    return this;
}

bool MFacCfg::readConfig() {
    Cfg = facInfoF{};
    auto text = ReadWholeFile(path);
    if (!text) return false;
    return !Unmarshal(*text, Cfg).has_value();
}

SaveResult MFacCfg::writeConfig() {
    if (WriteFileAtomic(path, MarshalIndent(Cfg), 0644)) return SaveResult::Fail("Can not write to " + path);
    return SaveResult::Success();
}

std::tuple<std::string, std::string, std::string, std::string> MFacCfg::GetFac() {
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

/*
 * Holds the product-connection record of one JSON file. Init reads it, SetProd fills it from a
 * list of texts, and writeConfig stores it.
 */
#include "MProdCfg.h"

#include "JsonConfigFile.h"
#include "TextUtil.h"

MProdCfg* MProdCfg::Init(const std::string& cfgPath) {
    path = cfgPath;
    readConfig();
    return this;
}

bool MProdCfg::readConfig() {
    const bool ok = ReadJsonConfig(path, Cfg);
    // The connection page and SetProd always store an NTP host.
    if (!Cfg.NTP) Cfg.NTP.emplace();
    return ok;
}

SaveResult MProdCfg::writeConfig() { return WriteJsonConfig(path, Cfg); }

SaveResult MProdCfg::SetProd(const std::vector<std::string>& vals) {
    // Indexes past the end read as empty, so a short list clears the later fields.
    auto at = [&](size_t i) -> std::string { return i < vals.size() ? vals[i] : std::string(); };
    Cfg.Prod.Host = at(0);
    Cfg.Prod.Port = at(1);
    Cfg.Prod.User = at(2);
    Cfg.Prod.Passwd = at(3);
    // A mode that is not a decimal becomes ProdAuthNone; a number is kept without a range check.
    Cfg.Prod.AuthMode = ParseDecimal(at(4)).value_or(ProdAuthNone);
    if (!Cfg.NTP) Cfg.NTP.emplace();
    Cfg.NTP->Host = at(5);
    Cfg.DLP.Url = at(6);
    // "P|D|1" passes, while "P|D", "a|b|c|d" or an empty user fail.
    if (SplitText(Cfg.Prod.User, '|').size() != 3) return SaveResult::Fail("Product user name is not right.");
    Cfg.Frpc.ServerAddr = at(7);
    Cfg.Frpc.ServerPort = at(8);
    return SaveResult::Success();
}

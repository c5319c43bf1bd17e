#pragma once
// Model of the web terminal's configuration, gotty.conf, kept as one text.

#include <string>
#include <utility>

#include "SaveResult.h"

class MGottyCfg {
public:
    std::string Cfg;

    MGottyCfg* Init(const std::string& path);
    bool readConfig();
    // Writes Cfg unchanged. The file holds the root password in the clear, so a new file is
    // readable by its owner only; a replaced file keeps its bits.
    SaveResult writeConfig();

    // User and password of the first line that carries a credential; two empty texts if none.
    std::pair<std::string, std::string> GetCredential() const;

    // The whole file for the given credential: the fixed settings and the credential line.
    static std::string Compose(const std::string& user, const std::string& password);

    const std::string& Path() const { return path; }

private:
    std::string path;
};

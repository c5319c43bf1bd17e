#pragma once

#include <string>

#include "ExCmd.h"

// Downloads one URL into a file with wget. The caller waits with WaitDone.
class UtilWget : public ExCmd {
public:
    UtilWget() = default;
    ~UtilWget() override;

    void OnlyURL(const std::string& url, const std::string& destination);
    // The password never goes on the command line, where every local user
    // could read it: it is handed to wget in a private configuration file that
    // is removed as soon as wget has ended. A password that such a file cannot
    // carry unchanged (control characters, leading or trailing blanks) makes
    // the run fail without starting wget.
    void UseUsrPasswd(const std::string& user, const std::string& password, const std::string& url,
                      const std::string& destination);
    void UseCertFile(const std::string& certificate, const std::string& url,
                     const std::string& destination);

    // Configuration file of the last UseUsrPasswd run ("" when none was made).
    const std::string& ConfigFile() const { return configFile_; }

private:
    void removeConfig();

    std::string configDir_;
    std::string configFile_;
};

#pragma once
// Model of the product connection, Prod_connect.json.

#include <string>
#include <vector>

#include "ProdConnect.h"
#include "SaveResult.h"

class MProdCfg {
public:
    prodConnect Cfg;

    // Reads path; a missing NTP record is completed as an empty one.
    MProdCfg* Init(const std::string& path);
    bool readConfig();
    SaveResult writeConfig();

    // host, port, user, key, auth mode, NTP host, DLP URL, frpc address, frpc port; texts past
    // the end of vals count as empty. A user name that is not three "|"-separated parts fails
    // after the first seven were stored, leaving frpc as it was.
    SaveResult SetProd(const std::vector<std::string>& vals);

    const std::string& Path() const { return path; }

private:
    std::string path;
};

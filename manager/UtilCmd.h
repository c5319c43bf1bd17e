#pragma once

#include <string>

#include "ExCmd.h"

// System commands of the manager. Each operation prepares and starts one run;
// the caller then calls WaitDone (Copy waits itself). "--" ends the options
// wherever the program accepts it, so a name from a request that starts with
// "-" is always taken as a name.
class UtilCmd : public ExCmd {
public:
    void MkDir(const std::string& path);
    // Copies recursively and waits; true when cp succeeded.
    bool Copy(const std::string& source, const std::string& destination);
    void Remove(const std::string& path);
    void StartFtp();
    void StopFtp();
    void StartSmb();
    void StopSmb();
    void Chown(const std::string& user, const std::string& group, const std::string& path);
    void Chmod(const std::string& mode, const std::string& path);
    void GroupAdd(const std::string& name);
    void Userdel(const std::string& name);
    void Useradd(const std::string& name, const std::string& group);

private:
    void run(const std::string& program, const std::vector<std::string>& args);
};

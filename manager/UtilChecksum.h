#pragma once

#include <string>

#include "ExCmd.h"

// Runs the checksum tool on a file against an expected digest. The caller
// waits with WaitDone and looks for "Success" in Output.
class UtilChecksum : public ExCmd {
public:
    void Md5Sum(const std::string& file, const std::string& expected);
    void Sha224Sum(const std::string& file, const std::string& expected);
    void Sha256Sum(const std::string& file, const std::string& expected);
    void Sha384Sum(const std::string& file, const std::string& expected);
    void Sha512Sum(const std::string& file, const std::string& expected);

private:
    void run(const char* type, const std::string& file, const std::string& expected);
};

/*
 * Starts the external checksum tool with the digest type, file and expected value as its -t, -f
 * and -e arguments. Each public method only picks the type name and leaves waiting for the result
 * to the caller.
 */
#include "UtilChecksum.h"

void UtilChecksum::run(const char* type, const std::string& file, const std::string& expected)
{
    Init("checksum", {"-t", type, "-f", file, "-e", expected});
    Exec();
}

void UtilChecksum::Md5Sum(const std::string& file, const std::string& expected)
{
    run("md5", file, expected);
}

void UtilChecksum::Sha224Sum(const std::string& file, const std::string& expected)
{
    run("sha224", file, expected);
}

void UtilChecksum::Sha256Sum(const std::string& file, const std::string& expected)
{
    run("sha256", file, expected);
}

void UtilChecksum::Sha384Sum(const std::string& file, const std::string& expected)
{
    run("sha384", file, expected);
}

void UtilChecksum::Sha512Sum(const std::string& file, const std::string& expected)
{
    run("sha512", file, expected);
}

#pragma once

#include <string>
#include <vector>

// The digest checker's own process runner: one outside program at a time, with
// a fixed environment, its standard output collected and its error output dropped.
class ExCmd {
public:
    // A child process as prepared by Make: resolved program, arguments, environment.
    struct Child {
        std::string path;               // empty when the program was not found
        std::vector<std::string> argv;  // argv[0] is the program name as given
        std::vector<std::string> env;
    };

    // Prepares `name` with `args`; the name is looked up in this process's PATH.
    void Make(const std::string& name, const std::vector<std::string>& args);

    // Runs the prepared child and returns everything it wrote to standard output
    // (empty when it could not be started). Its exit status is not looked at.
    std::string Output();

    const Child& Prepared() const { return cmd_; }

    bool Md5Sum(const std::string& file, const std::string& exp);
    bool Sha224Sum(const std::string& file, const std::string& exp);
    bool Sha256Sum(const std::string& file, const std::string& exp);
    bool Sha384Sum(const std::string& file, const std::string& exp);
    bool Sha512Sum(const std::string& file, const std::string& exp);

private:
    bool sum(const std::string& program, const std::string& file, const std::string& exp);

    Child cmd_;
};

// True when the first blank-separated piece of a digest program's output is
// exactly `exp`; output with fewer than two pieces never matches.
bool DigestMatches(const std::string& output, const std::string& exp);

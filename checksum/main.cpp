/*
 * Command-line digest checker: parses -t, -f and -e, runs the matching digest program through
 * ExCmd and prints Success or Failed on standard output. The exit status is 2 only for a parse
 * error; every verdict, including a failed check, exits 0.
 */
#include <iostream>
#include <string>

#include "ExCmd.h"
#include "OptParse.h"

namespace {

// The version line goes to standard output, the option descriptions to standard error.
void usage(const OptParse& opts) {
    std::cout << "checksum version v1.0.0\n" << std::flush;
    opts.PrintDefaults(std::cerr);
}

void say(const char* line) { std::cout << line << '\n'; }

}  // namespace

int main(int argc, char** argv) {
    OptParse opts;
    opts.AddString("t", "md5", "checksum type: md5, sha224, sha256, sha384, sha512");
    opts.AddString("f", "", "check file");
    opts.AddString("e", "", "expect value");

    auto res = opts.Parse(argc, argv);
    if (res.status == OptParse::Status::Help) {
        usage(opts);
        return 0;
    }
    if (res.status == OptParse::Status::Error) {
        std::cerr << res.message << '\n';
        usage(opts);
        return 2;
    }

    const std::string type = opts.Get("t");
    const std::string file = opts.Get("f");
    const std::string exp = opts.Get("e");
    // Both the file and the expected digest are required; missing either still exits 0.
    if (file.empty() || exp.empty()) {
        say("Wrong file or exp.");
        return 0;
    }

    ExCmd cmd;
    bool ok = false;
    if (type == "md5") {
        ok = cmd.Md5Sum(file, exp);
    } else if (type == "sha224") {
        ok = cmd.Sha224Sum(file, exp);
    } else if (type == "sha256") {
        ok = cmd.Sha256Sum(file, exp);
    } else if (type == "sha384") {
        ok = cmd.Sha384Sum(file, exp);
    } else if (type == "sha512") {
        ok = cmd.Sha512Sum(file, exp);
    } else {
        // An unknown type leaves ok false, so Failed is printed after this message.
        say("Wrong type.");
    }
    say(ok ? "Success" : "Failed");
    return 0;
}

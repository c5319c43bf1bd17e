#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

// Command-line options shared by the gateway's programs.
//
// Options are declared with a name, a default and a help text, and all take a
// text value. On the command line an option is written with one or two dashes,
// its value following as the next argument or after "=". Parsing stops at the
// first argument that is not an option ("-" counts as one; "--" is consumed);
// what follows is kept in Rest().
class OptParse {
public:
    enum class Status { Ok, Help, Error };

    struct Result {
        Status status = Status::Ok;
        std::string message;  // set for Status::Error
    };

    // Declares a text option; declaring a name again replaces it.
    void AddString(const std::string& name, const std::string& def, const std::string& help);

    // args excludes the program name.
    Result Parse(const std::vector<std::string>& args);
    // Skips argv[0].
    Result Parse(int argc, const char* const* argv);

    // Current value of a declared option (its default until parsed); empty if undeclared.
    std::string Get(const std::string& name) const;
    // True when the option was given on the command line.
    bool IsSet(const std::string& name) const;
    // Arguments left after the options stopped.
    const std::vector<std::string>& Rest() const { return rest_; }

    // The option list, sorted by name, two lines per option.
    void PrintDefaults(std::ostream& os) const;
    std::string Defaults() const;

private:
    struct Opt {
        std::string def;
        std::string help;
        std::string value;
        bool set = false;
    };
    std::map<std::string, Opt> opts_;  // std::less<std::string> is byte order
    std::vector<std::string> rest_;
};

/*
 * Parses command-line arguments against options declared in opts_, keyed by name. Parse(argc,
 * argv) drops the program name and passes the rest to the vector overload. That overload walks the
 * arguments until they stop being options, writes each value into its Opt and keeps the unread
 * arguments in rest_. Get and IsSet then read those results, and PrintDefaults formats the
 * declared options in map order.
 */
#include "OptParse.h"

#include <sstream>

void OptParse::AddString(const std::string& name, const std::string& def, const std::string& help) {
    // The value starts as the default, so Get returns the default before any Parse and whenever
    // the option is not given.
    opts_[name] = Opt{def, help, def, false};
}

OptParse::Result OptParse::Parse(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return Parse(args);
}

OptParse::Result OptParse::Parse(const std::vector<std::string>& args) {
    // rest_ is cleared so a second Parse does not keep leftovers from the first one.
    rest_.clear();
    size_t i = 0;
    while (i < args.size()) {
        const std::string& arg = args[i];
        // A plain word or a lone "-" ends the options without being consumed, so it becomes the
        // first element of Rest().
        if (arg.size() < 2 || arg[0] != '-') break;
        size_t dashes = 1;
        if (arg[1] == '-') {
            if (arg.size() == 2) {  // "--" ends the options and is not kept
                ++i;
                break;
            }
            dashes = 2;
        }
        std::string name = arg.substr(dashes);
        // Names such as "---x" or "-=v" are rejected, and because i has not moved yet, rest_
        // starts at the bad argument itself.
        if (name.empty() || name[0] == '-' || name[0] == '=') {
            rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            return {Status::Error, "bad flag syntax: " + arg};
        }
        // The flag is consumed before the lookup, so after an unknown flag rest_ begins with the
        // argument that follows it.
        ++i;
        std::string value;
        bool hasValue = false;
        // "--port=80" yields name "port" and value "80". "-port=" yields an empty value that still
        // counts as given, so the next argument is not taken as the value.
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            hasValue = true;
        }
        auto it = opts_.find(name);
        if (it == opts_.end()) {
            rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            // -h and -help are treated as a help request only when no option with that name was
            // declared.
            if (name == "h" || name == "help") return {Status::Help, {}};
            return {Status::Error, "flag provided but not defined: -" + name};
        }
        if (!hasValue) {
            // The next argument is the value even when it starts with a dash.
            if (i >= args.size()) return {Status::Error, "flag needs an argument: -" + name};
            value = args[i++];
        }
        it->second.value = std::move(value);
        it->second.set = true;
    }
    rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    return {};
}

std::string OptParse::Get(const std::string& name) const {
    auto it = opts_.find(name);
    return it == opts_.end() ? std::string() : it->second.value;
}

bool OptParse::IsSet(const std::string& name) const {
    auto it = opts_.find(name);
    return it != opts_.end() && it->second.set;
}

void OptParse::PrintDefaults(std::ostream& os) const {
    for (const auto& [name, opt] : opts_) {
        // Every option is shown as "string" because only text options can be declared; the help
        // text goes on an indented second line after a tab.
        os << "  -" << name << " string\n    \t" << opt.help;
        if (!opt.def.empty()) os << " (default \"" << opt.def << "\")";
        os << '\n';
    }
}

std::string OptParse::Defaults() const {
    std::ostringstream os;
    PrintDefaults(os);
    return os.str();
}

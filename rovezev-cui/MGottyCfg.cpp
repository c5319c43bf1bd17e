/*
 * Keeps the web terminal's configuration as raw text. readConfig loads it, GetCredential scans it
 * line by line, Compose builds a whole replacement text, and writeConfig stores Cfg as it is.
 */
#include "MGottyCfg.h"

#include "AtomicFile.h"
#include "TextUtil.h"

namespace {

std::string trimSpace(const std::string& s) {
    const char* ws = " \t\n\v\f\r";
    const size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Strips every leading and trailing quote, so "\"\"a\"" becomes "a" and a text of only quotes
// becomes empty.
std::string trimQuotes(const std::string& s) {
    const size_t b = s.find_first_not_of('"');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of('"') - b + 1);
}

}  // namespace

MGottyCfg* MGottyCfg::Init(const std::string& cfgPath) {
    path = cfgPath;
    readConfig();
    return this;
}

bool MGottyCfg::readConfig() {
    auto text = ReadWholeFile(path);
    // A missing or unreadable file leaves Cfg empty.
    Cfg = text ? std::move(*text) : std::string();
    return text.has_value();
}

SaveResult MGottyCfg::writeConfig() {
    if (WriteFileAtomic(path, Cfg, 0600)) return SaveResult::Fail("Can not write to " + path);
    return SaveResult::Success();
}

std::pair<std::string, std::string> MGottyCfg::GetCredential() const {
    for (const auto& line : SplitText(Cfg, '\n')) {
        // The first line that contains "credential" anywhere is taken, including lines where it is
        // part of a longer key.
        if (line.find("credential") == std::string::npos) continue;
        auto parts = SplitText(line, '=');
        if (parts.size() < 2) continue;
        // Only parts[1] is read, and of the credential only its first two ':' pieces. For example,
        // credential = "root:pw" gives root and pw.
        auto cred = SplitText(trimQuotes(trimSpace(parts[1])), ':');
        if (cred.size() >= 2) return {cred[0], cred[1]};
    }
    return {};
}

std::string MGottyCfg::Compose(const std::string& user, const std::string& password) {
    // User and password are inserted without escaping, and the text ends after the credential line
    // with no newline.
    return "title_format = \"Dravonel R4x Configuration\"\n"
           "permit_write = true\n"
           "enable_basic_auth = true\n"
           "enable_tls = false\n"
           "max_connection = 1\n"
           "environment = {\"TERM\" = \"xterm-256color\"}\n"
           "address = \"0.0.0.0\"\n"
           "port = \"8000\"\n"
           "credential = \"" + user + ":" + password + "\"";
}

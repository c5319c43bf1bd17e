/*
 * Works out where the running program lives and, from that, the install root, then builds each
 * configuration, update and log path beneath that root. Init finds the working directory and the
 * program's first command-line word. InitFrom derives myDir, myName, parentDir and rootDir from
 * them. The getters only join rootDir with fixed segments, so they reflect whatever InitFrom last
 * set. Path text is normalised lexically by CleanPath, without touching the filesystem.
 */
#include "StdFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "Loger.h"

namespace {

const std::string kRootName = "qorvan_iot";

// The first command-line word of this process, if it has one.
std::optional<std::string> selfFirstWord() {
    // The file holds the arguments separated by NUL bytes, so reading it whole and cutting at the
    // first NUL yields argv[0].
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (all.empty()) {
        return std::nullopt;
    }
    return std::string(all.c_str());
}

std::optional<std::string> workingDir(std::string& err) {
    // getcwd fails with ERANGE when the buffer is short, so the buffer doubles from 4096 until the
    // path fits; any other error is returned as text.
    std::vector<char> buf(4096);
    for (;;) {
        if (getcwd(buf.data(), buf.size()) != nullptr) {
            return std::string(buf.data());
        }
        if (errno != ERANGE) {
            err = std::string("getwd: ") + std::strerror(errno);
            return std::nullopt;
        }
        buf.resize(buf.size() * 2);
    }
}

}  // namespace

std::string CleanPath(std::string_view path) {
    if (path.empty()) {
        return "";
    }
    // A rooted path can't climb above "/", while a relative one keeps leading ".." elements.
    const bool rooted = path.front() == '/';
    std::vector<std::string_view> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        std::string_view el = path.substr(pos, end - pos);
        pos = end + 1;
        if (el.empty() || el == ".") {
            continue;
        }
        if (el == "..") {
            // Examples: "a/../../b" gives "../b", "/../x" gives "/x", and "./" collapses to ".".
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!rooted) {
                parts.push_back(el);
            }
            continue;
        }
        parts.push_back(el);
    }
    std::string out = rooted ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out += '/';
        }
        out += parts[i];
    }
    if (out.empty()) {
        out = ".";
    }
    return out;
}

namespace {
template <class It>
std::string joinRange(It begin, It end) {
    std::string joined;
    for (It it = begin; it != end; ++it) {
        std::string_view el = *it;
        if (el.empty()) {
            continue;
        }
        if (!joined.empty()) {
            joined += '/';
        }
        joined += el;
    }
    // Elements that are all empty give "" rather than "."; otherwise the joined text is cleaned,
    // so JoinPath({"/opt", "x/../y"}) gives "/opt/y". An empty rootDir is skipped, so the getters
    // then return relative paths.
    return joined.empty() ? std::string() : CleanPath(joined);
}
}  // namespace

std::string JoinPath(std::initializer_list<std::string_view> elems) {
    return joinRange(elems.begin(), elems.end());
}

std::string JoinPath(const std::vector<std::string>& elems) {
    return joinRange(elems.begin(), elems.end());
}

StdFile* StdFile::Init(int argc, char** argv) {
    if (argc < 1 || argv == nullptr || argv[0] == nullptr) {
        // Without a usable argv[0] an empty word is passed, which InitFrom rejects.
        return Init(std::string());
    }
    return Init(std::string(argv[0]));
}

StdFile* StdFile::Init() {
    return Init(selfFirstWord().value_or(std::string()));
}

StdFile* StdFile::Init(const std::string& firstWord) {
    std::string err;
    std::optional<std::string> wd = workingDir(err);
    if (!wd) {
        LOG_FATAL("{}", err);
    }
    std::optional<std::string> word;
    if (!firstWord.empty()) {
        word = firstWord;
    }
    if (auto e = InitFrom(*wd, word)) {
        LOG_FATAL("{}", *e);
    }
    return this;
}

std::optional<std::string> StdFile::InitFrom(const std::string& workDir, const std::optional<std::string>& firstWord) {
    if (!firstWord || firstWord->empty()) {
        return std::string("no program name: the command line has no first word");
    }
    if (workDir.empty() || workDir.front() != '/') {
        return "working directory is not absolute: " + workDir;
    }
    const std::string& word = *firstWord;
    const size_t slash = word.rfind('/');

    std::string dir;
    // A working directory containing "/" followed by kRootName, anywhere and even as the start of
    // a longer name, is taken as the program's directory regardless of argv[0].
    if (workDir.find("/" + kRootName) != std::string::npos) {
        dir = workDir;
    } else if (slash == std::string::npos) {
        dir = ".";
    } else {
        // The trailing slash is kept here and removed by the clean-up below; with working
        // directory "/opt/w" and word "bin/app", myDir becomes "/opt/w/bin", myName "app" and
        // parentDir "/opt/w".
        dir = word.substr(0, slash + 1);
    }

    std::string abs = dir.front() == '/' ? CleanPath(dir) : JoinPath({workDir, dir});
    myDir = abs;
    myName = slash == std::string::npos ? word : word.substr(slash + 1);
    parentDir = JoinPath({myDir, ".."});

    const std::string marker = "/" + kRootName + "/";
    const size_t at = myDir.rfind(marker);
    // The marker needs a slash on both sides, so rootDir is found only when myDir lies below a
    // kRootName directory. With kRootName written R, "/opt/R/svc/bin" gives "/opt/R", while a
    // myDir equal to "/opt/R" itself gives an empty rootDir.
    rootDir = at == std::string::npos ? std::string() : JoinPath({myDir.substr(0, at), "/" + kRootName});
    return std::nullopt;
}

std::string StdFile::GetManageCfgDir() const {
    return JoinPath({rootDir, "service_manage", "manage", "cfg"});
}

std::string StdFile::GetManageListSubFile() const {
    return JoinPath({rootDir, "service_manage", "manage", "cfg", "List_Sub.json"});
}

std::string StdFile::GetManageRouteFile() const {
    return JoinPath({rootDir, "service_manage", "manage", "cfg", "Route.json"});
}

std::string StdFile::GetManageUpdateFile(const std::string& name) const {
    return JoinPath({rootDir, "service_manage", "manage", "update", name});
}

std::string StdFile::GetEquipmentDir() const {
    return JoinPath({rootDir, "service_manage", "equipment_manage"});
}

std::string StdFile::GetEquipmentCfgDir(const std::string& id) const {
    return JoinPath({rootDir, "service_manage", "equipment_manage", id, "cfg"});
}

std::string StdFile::GetDrvManageDir() const {
    return JoinPath({rootDir, "service_manage", "driver_manage"});
}

std::string StdFile::GetAppManageDir() const {
    return JoinPath({rootDir, "service_manage", "traffic_manage"});
}

std::string StdFile::GetHwUpdateFile(const std::string& name) const {
    return JoinPath({rootDir, "hard_manage", "update", name});
}

std::string StdFile::GetProdUpdateFile(const std::string& name) const {
    return JoinPath({rootDir, "prod_manage", "update", name});
}

std::string StdFile::GetHwDevCfgFile() const {
    return JoinPath({rootDir, "hard_manage", "cfg", "Device_Cfg.json"});
}

std::string StdFile::GetHwInfFacFile() const {
    return JoinPath({rootDir, "hard_manage", "cfg", "fac.json"});
}

std::string StdFile::GetProdConnFile() const {
    return JoinPath({rootDir, "prod_manage", "cfg", "Prod_connect.json"});
}

std::string StdFile::GetProdCfgFile(const std::string& name) const {
    return JoinPath({rootDir, "prod_manage", "cfg", name});
}

std::string StdFile::GetResetFile(const std::string& name) const {
    return JoinPath({rootDir, "reset_manage", name});
}

std::string StdFile::GetLogFile(const std::string& name) const {
    // The file is named after the running program, so each program logs to its own myName.log
    // within the named folder.
    return JoinPath({rootDir, "service_manage", "ftp", "log_storage", name, myName + ".log"});
}

std::string StdFile::GetHwCfgDir() const {
    return JoinPath({rootDir, "hard_manage", "cfg"});
}

std::string StdFile::GetProdCfgDir() const {
    return JoinPath({rootDir, "prod_manage", "cfg"});
}

std::string StdFile::GetLogDir(const std::string& name) const {
    return JoinPath({rootDir, "service_manage", "ftp", "log_storage", name});
}

#pragma once

// Runs a program for the tests: argument list, optional environment and working
// directory; standard output, error output and exit status collected.

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace progrun {

struct Result {
    std::string out;
    std::string err;
    int status = -1;  // exit status, -1 when it did not exit normally
};

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// path may be a bare program name. env == nullptr keeps this process's environment; cwd empty
// keeps the directory.
inline Result Run(const std::string& path, const std::vector<std::string>& args,
                  const std::vector<std::string>* env = nullptr, const std::string& cwd = {}) {
    Result r;
    char outName[] = "/tmp/progrun-out-XXXXXX";
    char errName[] = "/tmp/progrun-err-XXXXXX";
    int outFd = mkstemp(outName);
    int errFd = mkstemp(errName);
    if (outFd < 0 || errFd < 0) return r;

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, outFd, 1);
    posix_spawn_file_actions_adddup2(&fa, errFd, 2);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());

    std::vector<std::string> argvS{path};
    argvS.insert(argvS.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argvS) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> envS = env ? *env : std::vector<std::string>{};
    std::vector<char*> envp;
    for (auto& s : envS) envp.push_back(s.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    // A bare name is looked up in this process's PATH.
    auto spawn = path.find('/') == std::string::npos ? posix_spawnp : posix_spawn;
    int rc = spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), env ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&fa);
    close(outFd);
    close(errFd);
    if (rc == 0) {
        int st = 0;
        if (waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
    }
    r.out = slurp(outName);
    r.err = slurp(errName);
    unlink(outName);
    unlink(errName);
    return r;
}

}  // namespace progrun

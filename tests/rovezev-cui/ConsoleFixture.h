#pragma once
// A throw-away installation root for the console's tests, and a runner for the built program.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ProgRun.h"
#include "Model.h"

extern char** environ;

namespace console_test {

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// <tmp>/qorvan_iot with the two configuration directories and a bin directory to run from.
class TempRoot : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/rovezev-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        base = tmpl;
        root = base + "/qorvan_iot";
        std::filesystem::create_directories(root + "/hard_manage/cfg");
        std::filesystem::create_directories(root + "/prod_manage/cfg");
        std::filesystem::create_directories(root + "/bin");
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
    }

    std::string DevCfg() const { return root + "/hard_manage/cfg/Device_Cfg.json"; }
    std::string FacFile() const { return root + "/hard_manage/cfg/fac.json"; }
    std::string ProdFile() const { return root + "/prod_manage/cfg/Prod_connect.json"; }
    std::string GottyFile() const { return root + "/prod_manage/cfg/gotty.conf"; }
    ModelPaths Paths() const { return {DevCfg(), FacFile(), ProdFile(), GottyFile()}; }

    // Names of the entries of a directory, for spotting leftover temporary files.
    static std::vector<std::string> List(const std::string& dir) {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string base;
    std::string root;
};

using RunResult = progrun::Result;

// Runs the built console with args in directory cwd.
inline RunResult RunConsole(const std::vector<std::string>& args, const std::string& cwd) {
    return progrun::Run(TEST_BINARY_DIR "/rovezev-cui/rovezev", args, nullptr, cwd);
}

}  // namespace console_test

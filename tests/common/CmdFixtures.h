/*
 * Test helpers that change process-wide state and undo it: TempDir makes a fresh directory under
 * the system temp path and removes it recursively when destroyed, while ScopedEnv and ScopedCwd
 * set one environment variable or the working directory and restore the previous value at scope
 * end. WriteFile and ReadFile move whole files as raw bytes, and RecordingStandIn uses WriteFile
 * to produce an executable shell script that logs its arguments. Because the scoped classes touch
 * global state, several of them unwind correctly only in reverse order, which the destruction of
 * locals gives.
 */
#pragma once

// Small helpers for tests that run outside programs: a temporary directory,
// scoped environment and working-directory changes, and file helpers.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace cmdtest {

class TempDir {
public:
    TempDir()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "cmdtest-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, which is why the template is a writable
        // string that then becomes the path.
        if (::mkdtemp(templ.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = templ;
    }
    ~TempDir()
    {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Sets (or with nullopt unsets) one variable and restores it on destruction.
class ScopedEnv {
public:
    ScopedEnv(const std::string& name, const std::optional<std::string>& value) : name_(name)
    {
        // The old value is captured before the change, so restoring tells an unset variable from
        // one set to empty.
        if (const char* old = std::getenv(name.c_str()))
            old_ = old;
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    ~ScopedEnv()
    {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir) : old_(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~ScopedCwd()
    {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
    }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    std::filesystem::path old_;
};

inline void WriteFile(const std::string& path, const std::string& content, mode_t mode = 0644)
{
    {
        // The inner scope closes the stream so the content is written out before chmod.
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << content;
    }
    ::chmod(path.c_str(), mode);
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Writes an executable stand-in for `program` into dir: it records its
// arguments, one per line, in dir/<program>.args and exits with `status`.
inline void RecordingStandIn(const std::string& dir, const std::string& program, int status = 0,
                             const std::string& output = "")
{
    // The script first empties the .args file with ': >', so each run keeps only its own
    // arguments, then appends each argument on its own line.
    std::string script = "#!/bin/sh\n: > '" + dir + "/" + program + ".args'\n" +
                         "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + dir + "/" + program +
                         ".args'; done\n";
    if (!output.empty())
        script += "printf '%s' '" + output + "'\n";
    script += "exit " + std::to_string(status) + "\n";
    WriteFile(dir + "/" + program, script, 0755);
}

}  // namespace cmdtest

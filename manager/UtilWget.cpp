#include "UtilWget.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

// wgetrc values are one line each and trimmed at both ends.
bool fitsWgetrc(const std::string& v)
{
    for (unsigned char c : v)
        if (c < 0x20 || c == 0x7f)
            return false;
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    return v.empty() || (!blank(v.front()) && !blank(v.back()));
}

bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Creates a 0700 directory holding a 0600 wgetrc with the password; returns
// the directory and file, or empty strings on failure.
std::pair<std::string, std::string> writeConfig(const std::string& password)
{
    std::error_code ec;
    std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    if (ec)
        tmp = "/tmp";
    std::string templ = (tmp / "wget-XXXXXX").string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr)
        return {};
    std::string dir(buf.data());
    std::string file = dir + "/wgetrc";
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::filesystem::remove_all(dir, ec);
        return {};
    }
    bool ok = writeAll(fd, "password = " + password + "\n");
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        std::filesystem::remove_all(dir, ec);
        return {};
    }
    return {dir, file};
}

}  // namespace

UtilWget::~UtilWget()
{
    // The run may still be using the file; remove it only once wget is gone.
    JoinWorker();
    removeConfig();
}

void UtilWget::removeConfig()
{
    if (configDir_.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(configDir_, ec);
    configDir_.clear();
}

void UtilWget::OnlyURL(const std::string& url, const std::string& destination)
{
    Init("wget", {"-O", destination, "--", url});
    Exec();
}

void UtilWget::UseUsrPasswd(const std::string& user, const std::string& password, const std::string& url,
                            const std::string& destination)
{
    removeConfig();
    configFile_.clear();
    if (!fitsWgetrc(password)) {
        Init("wget", {"--user=" + user, "-O", destination, "--", url});
        Refuse();
        Exec();
        return;
    }
    auto [dir, file] = writeConfig(password);
    // --config replaces the system and user wgetrc files, so nothing else is read.
    Init("wget", {"--config=" + file, "--user=" + user, "-O", destination, "--", url});
    if (file.empty()) {
        Refuse();
    } else {
        configDir_ = dir;
        configFile_ = file;
        SetAfterRun([dir = dir] {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        });
    }
    Exec();
}

void UtilWget::UseCertFile(const std::string& certificate, const std::string& url,
                           const std::string& destination)
{
    Init("wget", {"--certificate=" + certificate, "-O", destination, "--", url});
    Exec();
}

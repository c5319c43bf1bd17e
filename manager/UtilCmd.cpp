/*
 * Wraps common system commands: each method fixes the program and its arguments and starts one run
 * through run, which calls Init and then Exec.
 */
#include "UtilCmd.h"

void UtilCmd::run(const std::string& program, const std::vector<std::string>& args)
{
    Init(program, args);
    Exec();
}

void UtilCmd::MkDir(const std::string& path)
{
    run("mkdir", {"-p", "--", path});
}

// WaitDone blocks until cp ends, so the copy is complete when Copy returns true.
bool UtilCmd::Copy(const std::string& source, const std::string& destination)
{
    run("cp", {"-rf", "--", source, destination});
    return WaitDone();
}

void UtilCmd::Remove(const std::string& path)
{
    run("rm", {"-rf", "--", path});
}

// systemctl restart also starts a stopped service, so StartFtp applies a changed configuration to
// a running one as well.
void UtilCmd::StartFtp()
{
    run("systemctl", {"restart", "vsftpd"});
}

void UtilCmd::StopFtp()
{
    run("systemctl", {"stop", "vsftpd"});
}

void UtilCmd::StartSmb()
{
    run("systemctl", {"restart", "smbd"});
}

void UtilCmd::StopSmb()
{
    run("systemctl", {"stop", "smbd"});
}

void UtilCmd::Chown(const std::string& user, const std::string& group, const std::string& path)
{
    // Owner and group go to chown as one "user:group" argument.
    run("chown", {"-R", "--", user + ":" + group, path});
}

void UtilCmd::Chmod(const std::string& mode, const std::string& path)
{
    // chmod still reads a mode such as "-w" after "--".
    run("chmod", {"-R", "--", mode, path});
}

void UtilCmd::GroupAdd(const std::string& name)
{
    run("groupadd", {"--", name});
}

void UtilCmd::Userdel(const std::string& name)
{
    run("userdel", {"--", name});
}

void UtilCmd::Useradd(const std::string& name, const std::string& group)
{
    run("useradd", {"-m", "-g", group, "-s", "/bin/bash", "--", name});
}

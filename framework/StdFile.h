#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Joins path elements with "/" and cleans the result lexically: empty elements
// are skipped, "." disappears, ".." eats the element before it (dropped at the
// start of an absolute path, kept at the start of a relative one), no trailing
// "/" remains. An element that starts with "/" does not restart the path.
// All elements empty gives "".
std::string JoinPath(std::initializer_list<std::string_view> elems);
std::string JoinPath(const std::vector<std::string>& elems);

// Lexical clean of one path with the rules of JoinPath.
std::string CleanPath(std::string_view path);

// Resolves the installation root ("qorvan_iot") from where the program runs and
// builds every fixed path below it. Filled in once by Init, read-only after.
class StdFile {
public:
    // Each Init fills in this resolver and returns it. A missing first
    // command-line word or an unreadable working directory ends the program.
    StdFile* Init(int argc, char** argv);
    StdFile* Init(const std::string& firstWord);
    // Takes the first command-line word of this process from /proc/self/cmdline,
    // for library code that has no argv at hand.
    StdFile* Init();

    // The resolving step on its own: working directory and first word given.
    // Returns the error text instead of ending the program.
    std::optional<std::string> InitFrom(const std::string& workDir, const std::optional<std::string>& firstWord);

    std::string GetRootDir() const { return rootDir; }
    std::string GetMyDir() const { return myDir; }
    std::string GetParentDir() const { return parentDir; }
    std::string GetMyName() const { return myName; }

    std::string GetManageCfgDir() const;
    std::string GetManageListSubFile() const;
    std::string GetManageRouteFile() const;
    std::string GetManageUpdateFile(const std::string& name) const;
    std::string GetEquipmentDir() const;
    std::string GetEquipmentCfgDir(const std::string& id) const;
    std::string GetDrvManageDir() const;
    std::string GetAppManageDir() const;
    std::string GetHwUpdateFile(const std::string& name) const;
    std::string GetProdUpdateFile(const std::string& name) const;
    std::string GetHwDevCfgFile() const;
    std::string GetHwInfFacFile() const;
    std::string GetProdConnFile() const;
    std::string GetProdCfgFile(const std::string& name) const;
    std::string GetResetFile(const std::string& name) const;
    // service_manage/ftp/log_storage/<name>/<program name>.log; the name level is
    // left out when name is empty.
    std::string GetLogFile(const std::string& name) const;

    // Directories that hold the files of the getters above.
    std::string GetHwCfgDir() const;
    std::string GetProdCfgDir() const;
    std::string GetLogDir(const std::string& name) const;

private:
    std::string rootDir;
    std::string myDir;
    std::string parentDir;
    std::string myName;
};

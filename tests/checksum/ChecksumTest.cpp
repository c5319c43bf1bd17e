// Runs the built checksum program on real files with the real digest programs.

#include "ProgRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The checksum program under test, taken from the build directory.
const std::string kTool = TEST_BINARY_DIR "/checksum/checksum";
// The tool prints this on standard output both for help and for option errors.
const std::string kBanner = "checksum version v1.0.0\n";
// The option list sorted by name. Only -t shows a default, because the other two options default
// to empty.
const std::string kOptionList =
    "  -e string\n    \texpect value\n"
    "  -f string\n    \tcheck file\n"
    "  -t string\n    \tchecksum type: md5, sha224, sha256, sha384, sha512 (default \"md5\")\n";
// Each type needs /usr/bin/<type>sum on the test machine, since realDigest asks that program for
// the expected values.
const std::vector<std::string> kTypes = {"md5", "sha224", "sha256", "sha384", "sha512"};

// Binary mode keeps the content byte for byte, so the computed digests match what the tool reads.
void writeFile(const fs::path& p, const std::string& content) {
    std::ofstream out(p, std::ios::binary);
    out << content;
}

// mkdtemp replaces the X characters in place. An empty result means failure, which the setups
// assert against.
std::string makeTempDir() {
    std::string tmpl = (fs::temp_directory_path() / "checksum-test-XXXXXX").string();
    return mkdtemp(tmpl.data()) ? tmpl : std::string();
}

// Digest of `file` as the system's own program reports it.
std::string realDigest(const std::string& type, const fs::path& file) {
    // "--" makes names such as "-x" and "-" count as files and not as options or standard input.
    // The digest is the text before the first space.
    auto r = progrun::Run("/usr/bin/" + type + "sum", {"--", file.string()});
    return r.out.substr(0, r.out.find(' '));
}

// Casting to unsigned char keeps toupper defined for bytes above 127.
std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Files and their digests shared by the cases; the tool runs inside dir.
class ChecksumTool : public ::testing::Test {
protected:
    // Runs once per suite. The expected digests come from the system programs, so every case
    // compares the tool against them.
    static void SetUpTestSuite() {
        dir_ = makeTempDir();
        ASSERT_FALSE(dir_.empty());
        std::string blob;
        // 5000 numbered lines give a file well over one read buffer. other.bin adds one byte, so
        // both files have digests of equal length but different content.
        for (int i = 0; i < 5000; ++i) blob += "gateway firmware block " + std::to_string(i) + "\n";
        writeFile(fs::path(dir_) / "data.bin", blob);
        writeFile(fs::path(dir_) / "other.bin", blob + "x");
        writeFile(fs::path(dir_) / "with space.bin", "spaced\n");
        // The files "-x" and "-" check that names that look like options still reach the digest
        // program as file names.
        writeFile(fs::path(dir_) / "-x", "dashed\n");
        writeFile(fs::path(dir_) / "-", "lone dash\n");
        fs::create_directory(fs::path(dir_) / "subdir");
        for (const auto& t : kTypes) {
            vars_["{" + t + "}"] = realDigest(t, fs::path(dir_) / "data.bin");
            vars_["{" + t + "-other}"] = realDigest(t, fs::path(dir_) / "other.bin");
        }
        vars_["{MD5}"] = upper(vars_["{md5}"]);
        vars_["{md5-space}"] = realDigest("md5", fs::path(dir_) / "with space.bin");
        vars_["{md5-dashx}"] = realDigest("md5", fs::path(dir_) / "-x");
        vars_["{md5-dash}"] = realDigest("md5", fs::path(dir_) / "-");
        // The well-known MD5 of empty input. It checks that a missing file or a directory is not
        // digested as empty.
        vars_["{md5-empty}"] = "d41d8cd98f00b204e9800998ecf8427e";
        vars_["{file}"] = (fs::path(dir_) / "data.bin").string();
    }
    static void TearDownTestSuite() {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // Replaces every {name} placeholder known to the suite.
    static std::string subst(std::string s) {
        // Each key is replaced until none is left. No key occurs inside another, because each ends
        // with its own closing brace, so the map order does not change the result.
        for (const auto& [k, v] : vars_) {
            for (size_t at; (at = s.find(k)) != std::string::npos;) s.replace(at, k.size(), v);
        }
        return s;
    }

    // Placeholders are filled in every argument, and the tool runs with dir_ as its working
    // directory, so relative names resolve inside it.
    static progrun::Result run(const std::vector<std::string>& args) {
        std::vector<std::string> real;
        for (const auto& a : args) real.push_back(subst(a));
        return progrun::Run(kTool, real, nullptr, dir_);
    }

    // Static members shared by every case of the suite and filled in by SetUpTestSuite.
    static inline std::string dir_;
    static inline std::map<std::string, std::string> vars_;
};

TEST_F(ChecksumTool, EveryTypeMatchesItsDigestOnly) {
    for (const auto& t : kTypes) {
        SCOPED_TRACE(t);
        // Equal lengths make the failing run differ from the passing one only in content.
        ASSERT_EQ(vars_["{" + t + "}"].size(), vars_["{" + t + "-other}"].size());
        auto ok = run({"-t", t, "-f", "data.bin", "-e", "{" + t + "}"});
        EXPECT_EQ(ok.out, "Success\n");
        EXPECT_EQ(ok.err, "");
        EXPECT_EQ(ok.status, 0);
        auto bad = run({"-t", t, "-f", "data.bin", "-e", "{" + t + "-other}"});
        EXPECT_EQ(bad.out, "Failed\n");
        // A mismatch still exits with 0; only the printed word tells the two results apart.
        EXPECT_EQ(bad.status, 0);
    }
}

struct VerdictCase {
    const char* what;
    std::vector<std::string> args;
    std::string out;
};

// Test names show the case, not the bytes of the record.
void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.what; }

// Inherits the fixture, so this parameterised suite runs the same setup again for itself.
class ChecksumVerdict : public ChecksumTool, public ::testing::WithParamInterface<VerdictCase> {};

// Every row expects empty error output and status 0, including wrong types and missing files.
TEST_P(ChecksumVerdict, PrintsVerdict) {
    const auto& c = GetParam();
    auto r = run(c.args);
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(r.status, 0) << c.what;
}

// Rows to note: a type in capitals is refused; with -e missing, the empty check reports before the
// type check; a lone dash names a file and not standard input; a stray word or "--" stops option
// parsing, so the later -f and -e are never seen.
const VerdictCase kVerdicts[] = {
    {"type omitted means md5", {"-f", "data.bin", "-e", "{md5}"}, "Success\n"},
    {"type omitted rejects a sha256 digest", {"-f", "data.bin", "-e", "{sha256}"}, "Failed\n"},
    {"digest of another type", {"-t", "sha256", "-f", "data.bin", "-e", "{sha512}"}, "Failed\n"},
    {"absolute path", {"-t", "sha384", "-f", "{file}", "-e", "{sha384}"}, "Success\n"},
    {"type in capitals", {"-t", "MD5", "-f", "data.bin", "-e", "{md5}"}, "Wrong type.\nFailed\n"},
    {"unknown type", {"-t", "sha1", "-f", "data.bin", "-e", "{md5}"}, "Wrong type.\nFailed\n"},
    {"empty type", {"-t", "", "-f", "data.bin", "-e", "{md5}"}, "Wrong type.\nFailed\n"},
    {"upper-case digest", {"-f", "data.bin", "-e", "{MD5}"}, "Failed\n"},
    {"digest with trailing space", {"-f", "data.bin", "-e", "{md5} "}, "Failed\n"},
    {"digest with trailing newline", {"-f", "data.bin", "-e", "{md5}\n"}, "Failed\n"},
    {"later -e wins, one character too long", {"-f", "data.bin", "-e", "{md5}", "-e", "{md5}0"}, "Failed\n"},
    {"file without expected value", {"-f", "data.bin"}, "Wrong file or exp.\n"},
    {"expected value without file", {"-e", "{md5}"}, "Wrong file or exp.\n"},
    {"empty file name", {"-f", "", "-e", "{md5}"}, "Wrong file or exp.\n"},
    {"empty checks come before the type", {"-t", "MD5", "-f", "data.bin"}, "Wrong file or exp.\n"},
    {"missing file", {"-f", "nothing-here.bin", "-e", "{md5}"}, "Failed\n"},
    {"missing file, empty-input digest", {"-f", "nothing-here.bin", "-e", "{md5-empty}"}, "Failed\n"},
    {"directory", {"-f", "subdir", "-e", "{md5-empty}"}, "Failed\n"},
    {"file name with a space", {"-f", "with space.bin", "-e", "{md5-space}"}, "Success\n"},
    {"file name starting with a dash", {"-f", "-x", "-e", "{md5-dashx}"}, "Success\n"},
    {"file named by a lone dash is the file", {"-f", "-", "-e", "{md5-dash}"}, "Success\n"},
    {"lone dash is not standard input", {"-f", "-", "-e", "{md5-empty}"}, "Failed\n"},
    {"stray word before -f", {"-t", "sha256", "stray", "-f", "data.bin", "-e", "{sha256}"},
     "Wrong file or exp.\n"},
    {"options after -- are ignored", {"--", "-f", "data.bin", "-e", "{md5}"}, "Wrong file or exp.\n"},
    {"two dashes and =", {"--t=sha256", "--f=data.bin", "--e={sha256}"}, "Success\n"},
    {"one dash and =", {"-t=sha224", "-f=data.bin", "-e={sha224}"}, "Success\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, ChecksumVerdict, ::testing::ValuesIn(kVerdicts));

// Help wins wherever it appears before a non-option word, even after -f. The tool then prints no
// verdict and exits with 0.
TEST_F(ChecksumTool, HelpPrintsBannerAndOptionList) {
    for (const char* h : {"-h", "-help", "--help", "--h"}) {
        SCOPED_TRACE(h);
        auto r = run({"-f", "data.bin", h, "-e", "{md5}"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kBanner);
        EXPECT_EQ(r.err, kOptionList);
    }
}

// Option errors print the banner on standard output, the message and then the option list on
// standard error, and exit with 2. Names are reported with one dash, so "--type=md5" reads
// "-type".
TEST_F(ChecksumTool, OptionErrorsExitWithTwo) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-x"}, "flag provided but not defined: -x\n"},
        {{"-f", "data.bin", "--type=md5"}, "flag provided but not defined: -type\n"},
        {{"-t", "md5", "-f"}, "flag needs an argument: -f\n"},
        {{"-f", "data.bin", "-e"}, "flag needs an argument: -e\n"},
        {{"---f", "data.bin"}, "bad flag syntax: ---f\n"},
        {{"-=x"}, "bad flag syntax: -=x\n"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(message);
        auto r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, kBanner);
        EXPECT_EQ(r.err, message + kOptionList);
    }
}

// A recording stand-in for md5sum, found through the tool's own PATH.
class ChecksumStandIn : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = makeTempDir();
        ASSERT_FALSE(dir_.empty());
        fs::create_directory(fs::path(dir_) / "bin");
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // The script records its arguments, one per line, in args and its environment in env, then
    // runs body. The 0755 mode makes it executable.
    void standIn(const std::string& body) {
        fs::path p = fs::path(dir_) / "bin" / "md5sum";
        writeFile(p, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir_ + "/args'\n/usr/bin/env > '" + dir_ +
                         "/env'\n" + body + "\n");
        chmod(p.c_str(), 0755);
    }

    progrun::Result run(const std::vector<std::string>& args) {
        std::vector<std::string> env = {"PATH=" + dir_ + "/bin", "CHECKSUM_TEST_MARKER=1"};
        return progrun::Run(kTool, args, &env, dir_);
    }

    std::string dir_;
};

TEST_F(ChecksumStandIn, GetsFixedEnvironmentAndFileAfterDoubleDash) {
    standIn("echo 'abc123  -f'");
    // The value of -f is the text "-f". The args file shows it passed after "--", so it reaches
    // the digest program as a file name.
    auto r = run({"-f", "-f", "-e", "abc123"});
    EXPECT_EQ(r.out, "Success\n");
    EXPECT_EQ(progrun::slurp(dir_ + "/args"), "--\n-f\n");

    // The shell running the stand-in rebuilds the environment in its own order and
    // adds PWD, so compare the set here; the order is checked against env itself.
    std::vector<std::string> got;
    std::istringstream lines(progrun::slurp(dir_ + "/env"));
    for (std::string line; std::getline(lines, line);) {
        // PWD is dropped because the shell adds it and its value is the test directory.
        if (line.rfind("PWD=", 0) != 0) got.push_back(line);
    }
    std::sort(got.begin(), got.end());
    // The same fixed environment that ExCmdTest checks in order.
    std::vector<std::string> want = {
        "USER=root", "HOME=/home/root", "SHELL=/bin/sh", "SHLVL=1", "LOGNAME=root", "XDG_RUNTIME_DIR=/run/user/0",
        "PATH=/usr/local/bin:/usr/bin:/bin:/xt/scripts:/usr/local/sbin:/usr/sbin:/sbin:/xt/scripts"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

TEST_F(ChecksumStandIn, ReadsOnlyTheFirstPieceOfStandardOutput) {
    // The verdict depends only on the piece before the first blank of standard output. The exit
    // status and standard error are not read.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"echo 'abc  name'", "Success\n"},
        {"echo 'abc '", "Success\n"},
        {"echo 'abc  name'; exit 3", "Success\n"},          // exit status is not looked at
        {"echo abc", "Failed\n"},                            // no blank: a single piece
        {"printf 'abc\\tname\\n'", "Failed\n"},              // only blanks separate
        {"echo 'abc  name' >&2", "Failed\n"},                // error output is dropped
        {"echo ' abc  name'", "Failed\n"},                   // empty first piece
        {"head -c 300000 /dev/zero | tr '\\0' a", "Failed\n"},  // long output, no blank
    };
    for (const auto& [body, out] : cases) {
        SCOPED_TRACE(body);
        standIn(body);
        auto r = run({"-f", "file", "-e", "abc"});
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(ChecksumStandIn, ProgramNotFoundFails) {
    auto r = run({"-t", "sha256", "-f", "file", "-e", "abc"});
    EXPECT_EQ(r.out, "Failed\n");
    EXPECT_EQ(r.status, 0);
}

}  // namespace

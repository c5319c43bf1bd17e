/*
 * Loads the model's parts from their file paths and runs batch provisioning. Project reads a
 * comma-separated project file, picks one line by serial number, passes its fields to the factory
 * and product models and writes both of their files.
 */
#include "Model.h"

#include <algorithm>
#include <vector>

#include "AtomicFile.h"
#include "StdFile.h"
#include "TextUtil.h"

namespace {

// A line needs fields 0 to 8; any shorter line ends the run.
constexpr size_t kMinFields = 9;
// Fields 0 to 2 go to the factory record, and fields 3 to 11 become SetProd's nine values.
constexpr size_t kUsedFields = 12;

// Strips only CR and LF at both ends, so "a,b\r" from a CRLF file becomes "a,b", and a line of
// only line-end characters becomes empty.
std::string trimLineEnds(const std::string& s) {
    const size_t b = s.find_first_not_of("\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of("\r\n") - b + 1);
}

}  // namespace

ModelPaths ModelPaths::From(const StdFile& files) {
    return {files.GetHwDevCfgFile(), files.GetHwInfFacFile(), files.GetProdConnFile(),
            files.GetProdCfgFile("gotty.conf")};
}

Model* Model::Init(const StdFile& files) { return Init(ModelPaths::From(files)); }

Model* Model::Init(const ModelPaths& paths) {
    Hwc.Init(paths.HwDevCfg);
    Fac.Init(paths.HwInfFac);
    Prodc.Init(paths.ProdConn);
    Gottyc.Init(paths.Gotty);
    SysUsr.Init();
    return this;
}

Model* Model::Instance() {
    static Model* model = new Model();  // never destroyed: pages may use it until exit
    return model;
}

int Model::Project(const std::string& path, const std::string& sn, std::ostream& out, std::ostream& err) {
    std::string readErr;
    auto text = ReadWholeFile(path, &readErr);
    if (!text) {
        err << readErr << '\n';
        return 2;
    }
    // Every space is removed, inside values too, before the text is split into lines.
    text->erase(std::remove(text->begin(), text->end(), ' '), text->end());

    for (const auto& rawLine : SplitText(*text, '\n')) {
        auto fields = SplitText(trimLineEnds(rawLine), ',');
        // An empty line, such as the one after a final newline, has one field. It gives status 2
        // when no earlier line matched.
        if (fields.size() < kMinFields) {
            err << "File " << path << " is not right\n";
            return 2;
        }
        if (!sn.empty() && fields[0] != sn) continue;
        // Pads a line of 9 to 11 fields with empty texts. A line of 10 fields therefore leaves the
        // frpc address and port empty.
        fields.resize(std::max(fields.size(), kUsedFields));

        // Every step runs as it always did; failures are collected and reported at the end.
        std::vector<std::string> failures;
        Fac.SetFac(fields[0], fields[1], fields[2], "");
        if (auto r = Fac.writeConfig(); !r.Ok) failures.push_back(r.Msg);
        std::vector<std::string> prod(fields.begin() + 3, fields.begin() + kUsedFields);
        if (auto r = Prodc.SetProd(prod); !r.Ok) failures.push_back(r.Msg);
        // The record is written even when SetProd failed, so a partly updated record is stored.
        if (auto r = Prodc.writeConfig(); !r.Ok) failures.push_back(r.Msg);
        for (const auto& f : failures) err << f << '\n';
        return failures.empty() ? 0 : 1;
    }
    out << "No project found for SN " << sn << '\n';
    return 0;
}

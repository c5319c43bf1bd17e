// rovezev: the gateway's configuration console; with -project it provisions the gateway from a
// line of a project file and ends.

#include <iostream>

#include "Model.h"
#include "OptParse.h"
#include "StdFile.h"
#include "Version.h"

namespace {

void usage(const OptParse& opts) {
    std::cout << "rovezev-cui branch=" << ROVEZEV_GIT_BRANCH << " commit=" << ROVEZEV_GIT_COMMIT
              << std::endl;
    opts.PrintDefaults(std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
    static StdFile stdFile;
    stdFile.Init(argc, argv);
    // The model is read before the command line, in both modes.
    Model* model = Model::Instance()->Init(stdFile);

    OptParse opts;
    opts.AddString("project", "", "Project file");
    opts.AddString("S", "", "sn");
    const auto parsed = opts.Parse(argc, argv);
    if (parsed.status == OptParse::Status::Help) {
        usage(opts);
        return 0;
    }
    if (parsed.status == OptParse::Status::Error) {
        std::cerr << parsed.message << '\n';
        usage(opts);
        return 2;
    }

    const std::string project = opts.Get("project");
    if (!project.empty()) {
        const int status = model->Project(project, opts.Get("S"), std::cout, std::cerr);
        if (status == 0) std::cout << "Project " << project << " done." << std::endl;
        return status;
    }

    std::cerr << "rovezev: the interactive console is not available in this build; use -project"
              << std::endl;
    return 3;
}

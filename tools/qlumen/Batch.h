// Several renders in one run: which output each input gets, and running
// them on several threads with one progress display, each file's messages
// in input order and a summary. A file that fails does not stop the others.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/qlumen/RenderOptions.h"
#include "tools/qlumen/Status.h"

namespace qlumen::cli {

struct RenderJob {
    std::string inputPath;
    std::string outputPath;
};

// Without a target the names are INPUT OUTPUT. With one (-o) every name is
// an input, and the target is a folder (an existing one, or any name ending
// in '/', which is created), a pattern with {name}, {ext} or {dir}, or for a
// single input the output file itself. Refuses two inputs that would write
// the same output, and an output that is another job's input.
[[nodiscard]] Status planJobs(const std::vector<std::string>& names, const std::optional<std::string>& target,
                              std::vector<RenderJob>& jobs);

struct RunSettings {
    RenderOptions options;  // the paths are each job's
    int parallelFiles = 1;
    bool noClobber = false;  // an existing output is left alone and the file skipped
};

struct RunOutcome {
    int rendered = 0;
    int failed = 0;
    int skipped = 0;
    bool usageFailure = false;  // a lone job refused for what the command line asked
};

// Verbose summaries go to stdout, errors and the batch summary to stderr.
RunOutcome runJobs(const std::vector<RenderJob>& jobs, const RunSettings& settings);

// "{name}-loud.flac" with "takes/a.wav" gives "a-loud.flac"; a placeholder
// other than {name}, {ext} and {dir} is refused.
[[nodiscard]] Status expandPattern(const std::string& pattern, const std::string& inputPath, std::string& output);

}  // namespace qlumen::cli

/*
 * Turns input names and an output target into render jobs, then runs them on one or more threads.
 * planJobs settles every output path, refuses clashes in a batch and makes the folders for a
 * folder or pattern target; runJobs takes the finished list and does none of this again, so
 * planning comes first. Each job runs in runJob, which prints nothing itself but returns its text
 * in a JobReport. Workers draw job indexes from one atomic counter and hand in their reports under
 * a mutex, which also guards the totals and keeps the printing in job order.
 */
#include "tools/qlumen/Batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "tools/qlumen/AudioStats.h"
#include "tools/qlumen/FileReport.h"
#include "tools/qlumen/Progress.h"
#include "tools/qlumen/Render.h"
#include "tools/qlumen/SoundFile.h"

namespace qlumen::cli {
namespace {
namespace fs = std::filesystem;

// The same file however it is spelled, for telling two jobs apart.
std::string identity(const std::string& path) {
    std::error_code error;
    // The weak form also works for an output that does not exist yet: it resolves the part of the
    // path that does and tidies up the rest. If that fails, the comparison falls back to the
    // spelling alone.
    const fs::path canonical = fs::weakly_canonical(fs::absolute(path, error), error);
    return error ? fs::absolute(path).lexically_normal().string() : canonical.string();
}

// "1=0.2" left over from "--param 0=0.1 1=0.2".
bool looksLikeSetting(const std::string& name) {
    const std::size_t equals = name.find('=');
    // The text before '=' must be digits and not empty: in "1=0.2" both the '=' and the first
    // non-digit are at 1. A '/' anywhere marks a path.
    return equals > 0 && equals != std::string::npos && name.find('/') == std::string::npos &&
           name.find_first_not_of("0123456789") == equals;
}

bool endsWithSlash(const std::string& text) {
    return !text.empty() && text.back() == '/';
}

// Compares jobs by identity, so different spellings of one path still clash. Inputs a/x.wav and
// b/x.wav sent to one folder both become x.wav there and are refused.
[[nodiscard]] Status checkDistinct(const std::vector<RenderJob>& jobs) {
    if (jobs.size() < 2) return Status::success();  // render itself refuses output == input
    std::map<std::string, const RenderJob*> inputs;
    std::map<std::string, const RenderJob*> outputs;
    // All inputs are gathered before any output is tested, because an output may replace the input
    // of a later job. The same input may appear twice, as long as the outputs differ.
    for (const RenderJob& job : jobs)
        inputs.emplace(identity(job.inputPath), &job);
    for (const RenderJob& job : jobs) {
        const std::string output = identity(job.outputPath);
        if (const auto [it, added] = outputs.emplace(output, &job); !added)
            return Status::usageFailure("'" + it->second->inputPath + "' and '" + job.inputPath +
                                        "' would both write '" + job.outputPath + "'");
        if (const auto input = inputs.find(output); input != inputs.end())
            return Status::usageFailure("the output for '" + job.inputPath + "' would replace the input '" +
                                        input->second->inputPath + "'");
    }
    return Status::success();
}

[[nodiscard]] Status makeFolder(const std::string& folder) {
    std::error_code error;
    // The return value is no use here, as it is also false for a folder that already exists; error
    // tells the two apart.
    fs::create_directories(folder, error);
    if (error) return Status::failure("cannot create the folder '" + folder + "': " + error.message());
    return Status::success();
}

// A name or a status's reason without a path gets the input's name in front.
std::string errorLine(const RenderJob& job, const std::string& reason, bool named) {
    // A reason that already names either file is left as it is, so the path does not appear twice.
    const bool mentionsFile =
        reason.find(job.inputPath) != std::string::npos || reason.find(job.outputPath) != std::string::npos;
    return "qlumen: " + (named && !mentionsFile ? job.inputPath + ": " : std::string()) + reason + "\n";
}

// What one job has to say, held back until its turn to be printed. The result starts as failed, so
// a path through runJob has to state that it was skipped or rendered.
struct JobReport {
    enum class Result { rendered, failed, skipped } result = Result::failed;
    bool usageFailure = false;
    std::string out;  // for stdout
    std::string err;  // for stderr
};

// Runs one job from start to finish and turns every outcome into a report. It may run on several
// threads at once, so it writes to its own report and observer and reads settings without changing
// them.
JobReport runJob(const RenderJob& job, const RunSettings& settings, ProgressObserver& observer, bool named) {
    JobReport report;
    const RenderOptions& base = settings.options;
    if (settings.noClobber && job.outputPath != kStandardStream) {
        struct stat existing {};
        // lstat looks at the link rather than its target, so a link that points nowhere also
        // counts as existing and is left in place.
        if (lstat(job.outputPath.c_str(), &existing) == 0) {
            report.result = JobReport::Result::skipped;
            if (!base.quiet) report.err = "qlumen: '" + job.outputPath + "' exists; left as it is (--no-clobber)\n";
            return report;
        }
    }
    RenderOptions options = base;
    options.inputPath = job.inputPath;
    options.outputPath = job.outputPath;
    RenderResult result;
    Status rendered = Status::success();
    // An exception that left a worker thread would end the whole program; caught here, it fails
    // this job and the others go on.
    try {
        bool started = false;
        rendered = render(
            options,
            [&observer, &started](std::int64_t done, std::int64_t total, double sampleRateHz) {
                // The total and the rate are known only from the first callback, so the observer
                // is started there, once, and before its first advance.
                if (!started) observer.started(total, sampleRateHz);
                started = true;
                observer.advanced(done);
            },
            result);
    } catch (const std::exception& error) {
        rendered = Status::failure(error.what());
    }
    if (!rendered) {
        // Kept apart from other failures so that runJobs can pass it on in the outcome.
        report.usageFailure = rendered.isUsageFailure();
        report.err = errorLine(job, rendered.reason(), named);
        return report;
    }
    report.result = JobReport::Result::rendered;
    const bool toStandardOutput = job.outputPath == kStandardStream;
    if (!result.inputNote.empty() && !base.quiet)
        report.err += "qlumen: " + (job.inputPath == kStandardStream ? std::string("standard input") : job.inputPath) +
                      ": " + result.inputNote + "\n";
    if (result.clippedSamples > 0 && !base.quiet) {
        const std::string shown = toStandardOutput ? "standard output" : job.outputPath;
        std::string line = "qlumen: " + shown + ": " + std::to_string(result.clippedSamples) + " sample" +
                           (result.clippedSamples == 1 ? "" : "s") + " clipped";
        if (base.verbose) line += " (peak " + decibelText(result.peak) + " dBFS)";
        report.err += line + "\n";
    }
    if (!base.verbose) return report;
    std::string summary;
    for (const std::string& line : result.summary)
        summary += line + "\n";
    // Measuring reads both files again, which a stream cannot give.
    if (job.inputPath != kStandardStream && !toStandardOutput) {
        FileLevels before;
        FileLevels after;
        if (Status measured = measureFile(job.inputPath, before); !measured)
            report.err += errorLine(job, "cannot measure the loudness: " + measured.reason(), named);
        else if (measured = measureFile(job.outputPath, after); !measured)
            report.err += errorLine(job, "cannot measure the loudness: " + measured.reason(), named);
        else
            summary += "loudness " + loudnessChange(before, after) + "\n";
    }
    // Samples on standard output must not mix with the summary.
    (toStandardOutput ? report.err : report.out) += summary;
    return report;
}

// Gives one entry per job in job order, so that an index means the same in both lists. An input
// that cannot be examined or is not a regular file, such as a pipe, counts as 0.
std::vector<double> fileSizes(const std::vector<RenderJob>& jobs) {
    std::vector<double> sizes;
    for (const RenderJob& job : jobs) {
        struct stat file {};
        sizes.push_back(
            stat(job.inputPath.c_str(), &file) == 0 && S_ISREG(file.st_mode) ? static_cast<double>(file.st_size) : 0.0);
    }
    return sizes;
}

}  // namespace

// Copies the pattern and replaces each {key} on the way: "out/{name}.{ext}" with the input
// "a/b.wav" gives "out/b.wav". On failure output holds what was built so far.
Status expandPattern(const std::string& pattern, const std::string& inputPath, std::string& output) {
    const fs::path input(inputPath);
    const std::string extension = input.extension().string();
    // The extension loses its dot, so a pattern has to supply one. An input without a folder gives
    // "." for {dir}, which keeps "{dir}/x" from becoming the absolute "/x".
    const std::map<std::string, std::string> values{
        {"name", input.stem().string()},
        {"ext", extension.empty() ? std::string() : extension.substr(1)},
        {"dir", input.has_parent_path() ? input.parent_path().string() : std::string(".")},
    };
    output.clear();
    for (std::size_t at = 0; at < pattern.size();) {
        const std::size_t open = pattern.find('{', at);
        // With no further brace, open is npos and the count is so large that substr takes all the
        // rest.
        output += pattern.substr(at, open - at);
        if (open == std::string::npos) break;
        const std::size_t close = pattern.find('}', open);
        // An unclosed brace gives an empty key, which is not in the table, so it fails in the same
        // way as {} or an unknown name.
        const std::string key = close == std::string::npos ? std::string() : pattern.substr(open + 1, close - open - 1);
        const auto value = values.find(key);
        if (value == values.end())
            return Status::usageFailure("-o '" + pattern + "': use {name}, {ext} or {dir} in an output pattern");
        output += value->second;
        // The search goes on in the pattern and not in the inserted text, so braces in an input's
        // name are copied as they are.
        at = close + 1;
    }
    return Status::success();
}

// Without a target exactly two names are taken, as input and output. With one, the target is read
// as a pattern, a folder or a single file, in that order, and each name becomes a job.
Status planJobs(const std::vector<std::string>& names, const std::optional<std::string>& target,
                std::vector<RenderJob>& jobs) {
    jobs.clear();
    if (!target.has_value()) {
        if (names.size() == 2) {
            jobs.push_back(RenderJob{names[0], names[1]});
            return Status::success();
        }
        // The more helpful message for a misplaced setting comes first among the errors for three
        // or more names.
        if (names.size() < 2) return Status::usageFailure("render needs INPUT OUTPUT, or INPUT... -o FOLDER|PATTERN");
        for (const std::string& name : names)
            if (looksLikeSetting(name))
                return Status::usageFailure(
                    "'" + name + "' is not a file name; give --param once for each setting, as in -p 0=0.7 -p 1=1");
        return Status::usageFailure("several inputs need -o FOLDER or -o PATTERN for their outputs");
    }
    if (names.empty()) return Status::usageFailure("render -o needs at least one INPUT");

    const std::string& where = *target;
    std::error_code error;
    const bool pattern = where.find('{') != std::string::npos;
    // A trailing '/' makes it a folder even if it does not exist yet; without one, it must already
    // be a directory. A brace takes precedence, so "{dir}/" is a pattern.
    const bool folder = !pattern && (endsWithSlash(where) || fs::is_directory(where, error));
    if (!pattern && !folder && names.size() > 1)
        return Status::usageFailure(
            "-o '" + where +
            "' is not a folder; several inputs need a folder (a new one ends in '/') or a pattern with {name}");
    // Standard input has no name to give an output.
    if ((pattern || folder) && std::find(names.begin(), names.end(), std::string(kStandardStream)) != names.end())
        return Status::usageFailure("standard input ('-') has no name for -o FOLDER|PATTERN: give it as INPUT OUTPUT");
    for (const std::string& input : names) {
        // The output starts out as the target itself, which is what a single input with a plain
        // file target keeps.
        RenderJob job{input, where};
        if (pattern) {
            if (Status expanded = expandPattern(where, input, job.outputPath); !expanded) return expanded;
        } else if (folder) {
            // Only the last part of the input's path is used: "a/b.wav" into "out/" gives
            // "out/b.wav".
            job.outputPath = (fs::path(where) / fs::path(input).filename()).string();
        }
        jobs.push_back(std::move(job));
    }
    if (Status distinct = checkDistinct(jobs); !distinct) return distinct;

    // Folders are made only once the plan holds together.
    if (folder) return makeFolder(where);
    if (pattern) {
        // Each job is looked at on its own, since {dir} or {name} can put every output into a
        // different folder. A bare file name has no parent and needs none.
        for (const RenderJob& job : jobs) {
            const fs::path parent = fs::path(job.outputPath).parent_path();
            if (!parent.empty())
                if (Status made = makeFolder(parent.string()); !made) return made;
        }
    }
    return Status::success();
}

// Runs all jobs and returns the totals. A failed job does not stop the others.
RunOutcome runJobs(const std::vector<RenderJob>& jobs, const RunSettings& settings) {
    const bool named = jobs.size() > 1;
    const auto started = std::chrono::steady_clock::now();
    RenderProgress progress(fileSizes(jobs), !settings.options.quiet);

    // Each file's lines are printed once every earlier file's are, so the
    // output reads the same whatever the number of threads.
    std::mutex orderMutex;
    std::vector<std::optional<JobReport>> reports(jobs.size());
    std::size_t nextToPrint = 0;
    RunOutcome outcome;
    std::vector<std::string> failedInputs;
    // Called by a worker when its job is done. The report is stored under its index, and then as
    // many reports are printed as follow on without a gap: if job 1 ends before job 0, it waits,
    // and the worker that ends job 0 prints both. The totals and failedInputs change only in here,
    // under the lock, so failed names are listed in job order.
    auto complete = [&](std::size_t index, JobReport report) {
        progress.finished(index, report.result == JobReport::Result::failed);
        const std::lock_guard<std::mutex> lock(orderMutex);
        reports[index] = std::move(report);
        for (; nextToPrint < jobs.size() && reports[nextToPrint].has_value(); ++nextToPrint) {
            JobReport& ready = *reports[nextToPrint];
            if (!ready.out.empty()) progress.print(stdout, ready.out);
            if (!ready.err.empty()) progress.print(stderr, ready.err);
            switch (ready.result) {
                case JobReport::Result::rendered:
                    ++outcome.rendered;
                    break;
                case JobReport::Result::skipped:
                    ++outcome.skipped;
                    break;
                case JobReport::Result::failed:
                    ++outcome.failed;
                    outcome.usageFailure = outcome.usageFailure || ready.usageFailure;
                    failedInputs.push_back(jobs[nextToPrint].inputPath);
                    break;
            }
            ready = JobReport{};  // its text is out; keep memory flat over long batches
        }
    };

    std::atomic<std::size_t> nextJob{0};
    auto work = [&] {
        // fetch_add gives each index to one worker alone. A worker stops when its number is past
        // the end, so a slow file does not hold up the rest.
        for (std::size_t index; (index = nextJob.fetch_add(1)) < jobs.size();)
            complete(index, runJob(jobs[index], settings, progress.observer(index), named));
    };
    // No more threads than jobs: 8 allowed for 3 files gives 3, and a setting of 0 or less counts
    // as 1.
    const std::size_t threads =
        std::clamp<std::size_t>(static_cast<std::size_t>(std::max(settings.parallelFiles, 1)), 1, jobs.size());
    if (threads <= 1) {
        work();
    } else {
        std::vector<std::thread> workers;
        for (std::size_t i = 0; i < threads; ++i)
            workers.emplace_back(work);
        // The workers use this function's locals by reference, so all of them must have ended
        // before the totals are read and the locals go away.
        for (std::thread& worker : workers)
            worker.join();
    }

    if (named && !settings.options.quiet) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        char line[160];
        // The fixed buffer takes just the numbers; file names, which can be of any length, are
        // added to the string afterwards.
        std::snprintf(line, sizeof line, "qlumen: %zu files in %.1f s: %d rendered, %d failed", jobs.size(), seconds,
                      outcome.rendered, outcome.failed);
        std::string text = line;
        if (outcome.skipped > 0) text += ", " + std::to_string(outcome.skipped) + " skipped";
        constexpr std::size_t kNamesShown = 5;
        // Seven failures show as five names followed by ", ...", and the bracket opened by the
        // first name is closed below only if there was one.
        for (std::size_t i = 0; i < failedInputs.size() && i < kNamesShown; ++i)
            text += (i == 0 ? " (" : ", ") + failedInputs[i];
        if (failedInputs.size() > kNamesShown) text += ", ...";
        if (!failedInputs.empty()) text += ")";
        progress.print(stderr, text + "\n");
    }
    return outcome;
}

}  // namespace qlumen::cli

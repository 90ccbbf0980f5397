// What `qlumen response` writes: the tables as text, the data file and the
// gnuplot script that draws it, and the run of gnuplot.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "tools/qlumen/Response.h"
#include "tools/qlumen/Status.h"

namespace qlumen::cli {

// The files in the output folder, by their fixed names.
struct ResponseFiles {
    std::filesystem::path folder;
    std::filesystem::path data() const { return folder / "preset-responses.tsv"; }
    std::filesystem::path script() const { return folder / "preset-responses.gp"; }
    std::filesystem::path svg() const { return folder / "preset-responses.svg"; }
    std::filesystem::path png() const { return folder / "preset-responses.png"; }
};

// The description, both tables and the static gains, as plain text.
void writeResponseText(const ResponseTable& table, std::FILE* out);

// Creates the folder when missing, then writes the data file (tab-separated,
// one header row, a row per frequency) and the gnuplot script beside it.
[[nodiscard]] Status writeResponseData(const ResponseTable& table, const ResponseFiles& files);

// The program to run for the gnuplot option: a name containing '/' is
// taken as it is, any other is looked for on PATH. Empty when not found.
std::string findGnuplot(const std::string& option);

// Removes the pictures, so that data without a plot never sits beside an
// older run's plot.
[[nodiscard]] Status removeResponsePlot(const ResponseFiles& files);

// Runs gnuplot on the script, in the output folder, with its standard
// output and error on this process's standard error, and checks that both
// pictures came out. Stale pictures are removed first, so a failed run
// leaves none behind.
[[nodiscard]] Status drawResponsePlot(const std::string& gnuplot, const ResponseFiles& files);

}  // namespace qlumen::cli

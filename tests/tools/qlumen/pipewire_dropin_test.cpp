// qlumen pipewire: the drop-in's values for every preset in the LV2 bundle's
// port units, where it goes (XDG_CONFIG_HOME, else ~/.config), and what is
// refused or replaced.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ToolTestSupport.h"
#include "effect/Programs.h"

namespace qlumen::tooltest {
namespace {

// The number a drop-in gives a control port, or none. (No std::regex: GCC
// 12 warns inside it under AddressSanitizer.)
std::optional<double> controlValue(const std::string& text, const std::string& symbol) {
    // The quotes are part of the key, so eq cannot match inside a longer symbol. Only the first
    // match in the text is read.
    const std::string key = "\"" + symbol + "\" = ";
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return std::nullopt;
    // Points into text's own buffer, so it is valid only as long as text is.
    const char* start = text.c_str() + at + key.size();
    char* end = nullptr;
    const double value = std::strtod(start, &end);
    // strtod returns 0 when it finds no number; an unmoved end pointer tells that from a real 0.
    if (end == start) return std::nullopt;
    return value;
}

// Sets an environment variable for the test's children and puts it back.
class ScopedEnvironment {
public:
    // A null value unsets the variable. The name is kept as a pointer, so it must outlive this
    // object, as a string literal does; the value is not kept, since setenv copies it.
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        // Copied into a string because the pointer from getenv may not survive the change below.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value == nullptr) {
            unsetenv(name);
        } else {
            setenv(name, value, 1);
        }
    }
    // A variable that was not set before is unset again, not left empty.
    ~ScopedEnvironment() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    // A copy would restore the variable a second time, perhaps in the middle of another scope.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    // None means the variable was not set; a variable set to nothing is kept as an empty string.
    std::optional<std::string> old_;
};

TEST(PipeWireDropIn, EveryPresetCarriesItsValuesInThePortUnits) {
    TemporaryDirectory dir;
    // Presets are chosen by their index here, and the index names the file too, so each run writes
    // its own.
    for (int program = 0; program < kProgramCount; ++program) {
        const BuiltInProgram& expected = kBuiltInPrograms[static_cast<std::size_t>(program)];
        const std::string path = (dir / (std::to_string(program) + ".conf")).string();
        const RunResult run = runQlumen({"pipewire", "--preset", std::to_string(program), "-o", path});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string text = fileBytes(path);
        SCOPED_TRACE(expected.name);
        EXPECT_NE(text.find("plugin = \"http://q-lumen.org/lv2/enhancer\""), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("node.description = \"Q-lumen (") + expected.name + ")\""), std::string::npos);
        EXPECT_NE(text.find("node.name = \"qlumen\""), std::string::npos);
        // A missing port becomes 1e9, which fails the comparison instead of passing as a plausible
        // number. A normalised width of 0.7 has to appear as 40.
        EXPECT_NEAR(controlValue(text, "width").value_or(1e9), (expected.width - 0.5) * 200.0, 1e-3);
        EXPECT_NEAR(controlValue(text, "eq").value_or(1e9), (expected.eqAmount - 0.5) * 200.0, 1e-3);
        // The port is in dB: a normalised 0.55 has to appear as 2.
        EXPECT_NEAR(controlValue(text, "boost").value_or(1e9), expected.boost * 40.0 - 20.0, 1e-4);
        // The port is a switch, so the normalised value is split at 0.5. A missing port is an
        // empty optional, which equals neither 1 nor 0.
        EXPECT_EQ(controlValue(text, "mode"), expected.musicVoice >= 0.5f ? 1.0 : 0.0);
        EXPECT_EQ(controlValue(text, "enabled"), 1.0);
        // The steps name the sink as the drop-in does.
        EXPECT_NE(run.out.find("pw-play --target qlumen"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("PIPEWIRE_NODE=qlumen"), std::string::npos);
        EXPECT_NE(run.out.find("wpctl set-default"), std::string::npos);
    }
}

TEST(PipeWireDropIn, GoesIntoTheUsersPipeWireFolder) {
    TemporaryDirectory dir;
    struct Case {
        const char* what;
        // An empty string selects the relative path formed in the loop.
        std::optional<std::string> xdgConfig;  // relative to dir; none: unset
        std::string expected;                  // relative to dir
    };
    const std::vector<Case> cases{
        {"XDG_CONFIG_HOME", "xdg", "xdg/pipewire/pipewire.conf.d/living-room.conf"},
        {"no XDG_CONFIG_HOME", std::nullopt, "home/.config/pipewire/pipewire.conf.d/living-room.conf"},
        {"a relative XDG_CONFIG_HOME is ignored", "", "home/.config/pipewire/pipewire.conf.d/living-room.conf"},
    };
    // HOME points into the temporary directory, so the cases that fall back to it do not write to
    // the real user's configuration.
    const ScopedEnvironment home("HOME", (dir / "home").c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two cases expect the same path, so a file left by one could satisfy the next. Removing
        // the folders also means that the tool has to create them.
        std::filesystem::remove_all(dir / "home");
        std::filesystem::remove_all(dir / "xdg");
        // Held in a named string because the c_str() pointer is used in the next statement.
        const std::string xdg = !c.xdgConfig           ? std::string()
                                : c.xdgConfig->empty() ? "relative/config"
                                                       : (dir / *c.xdgConfig).string();
        // Lives for one pass of the loop, so the variable is put back before the next case sets
        // it.
        const ScopedEnvironment config("XDG_CONFIG_HOME", c.xdgConfig ? xdg.c_str() : nullptr);
        const RunResult run = runQlumen({"pipewire", "--name", "living-room", "--preset", "cinema"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::filesystem::path expected = dir / c.expected;
        EXPECT_TRUE(std::filesystem::is_regular_file(expected)) << run.out;
        // The tool has to tell the user where the file went.
        EXPECT_NE(run.out.find(expected.string()), std::string::npos) << run.out;
        EXPECT_NE(fileBytes(expected).find("node.name = \"living-room\""), std::string::npos);
        EXPECT_EQ(controlValue(fileBytes(expected), "mode"), 0.0) << "Cinema is a Voice preset";
    }
}

TEST(PipeWireDropIn, RefusesWhatPipeWireOrAShellWouldMisread) {
    TemporaryDirectory dir;
    const std::string path = (dir / "sink.conf").string();
    // The name of 65 characters is one over the limit; 64 are accepted below.
    const std::vector<std::vector<std::string>> refused{
        {"--name", ""},
        {"--name", "two words"},
        {"--name", "-dash-first"},
        {"--name", "quote\"d"},
        {"--name", "semi;colon"},
        {"--name", std::string(65, 'a')},
        {"--preset", "no-such-preset"},
        {"--preset", "11"},
        {"--preset", "rock", "--preset", "jazz"},
    };
    for (const std::vector<std::string>& extra : refused) {
        std::vector<std::string> args{"pipewire", "-o", path};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult run = runQlumen(args);
        EXPECT_EQ(run.exitCode, 2) << extra.back() << ": " << run.err;
        // A refusal must come before the output is opened, or an empty file would be left.
        EXPECT_FALSE(std::filesystem::exists(path)) << extra.back();
    }
    // Must follow the loop: this run creates the file whose absence the loop checks.
    EXPECT_EQ(runQlumen({"pipewire", "--name", std::string(64, 'a'), "-o", path}).exitCode, 0);
    // A folder that is not there is not made for a file named with -o.
    EXPECT_EQ(runQlumen({"pipewire", "-o", (dir / "missing" / "sink.conf").string()}).exitCode, 1);
}

TEST(PipeWireDropIn, ReplacesAnEarlierOneWholeAndWritesToStandardOutput) {
    TemporaryDirectory dir;
    const std::string path = (dir / "qlumen.conf").string();
    // The first run only puts a file in place for the second to replace.
    ASSERT_EQ(runQlumen({"pipewire", "--preset", "rock", "-o", path}).exitCode, 0);
    ASSERT_EQ(runQlumen({"pipewire", "--preset", "soft", "-o", path}).exitCode, 0);
    // Soft's normalised boost of 0.8 gives 0.8 x 40 - 20 = 12 dB.
    EXPECT_NEAR(controlValue(fileBytes(path), "boost").value_or(1e9), 12.0, 1e-4) << "Soft's, not Rock's";
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"qlumen.conf"}) << "no temporary file left beside it";

    // A dash as the output name selects standard output.
    const RunResult piped = runQlumenPiped({"pipewire", "--preset", "soft", "-o", "-"}, "");
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    // Equal to the file byte for byte, so nothing but the drop-in may go to standard output.
    EXPECT_EQ(piped.out, fileBytes(path));
    EXPECT_NE(piped.err.find("wpctl set-default"), std::string::npos) << "the steps go to stderr";
}

}  // namespace
}  // namespace qlumen::tooltest

/*
 * Turns one preset of the effect into the text of a PipeWire configuration and puts that text on
 * disk or standard output. sinkForPreset reads the normalised values from the effect, converts
 * them to port units and fills a PipeWireSink; dropInText and nextStepsText then build their
 * strings from that struct alone. Neither of them escapes the node name, so they rely on
 * checkNodeName having accepted it. writeDropIn sends the finished text through an OutputFile,
 * which has to be created, written, closed and committed in that order.
 */
#include "tools/qlumen/PipeWireSink.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "hosting/EffectHost.h"
#include "tools/qlumen/OutputFile.h"
#include "tools/qlumen/RenderOptions.h"

namespace qlumen::cli {
namespace {

constexpr std::size_t kMaxNodeNameLength = 64;

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

// The editor's readings of the normalised values, which are the bundle's
// port units: width and EQ (value - 0.5) x 200, the boost 40 x value - 20 dB,
// Music from 0.5 up.
double centredPort(float normalised) {
    // 0.25 gives -50, 0.5 gives 0 and 1.0 gives 100.
    return (static_cast<double>(normalised) - 0.5) * 200.0;
}
double boostPortDb(float normalised) {
    // 0.0 gives -20 dB, 0.5 gives 0 dB and 0.65 gives 6 dB.
    return static_cast<double>(normalised) * 40.0 - 20.0;
}

// Short and exact enough for a float port: at most six significant digits,
// no exponent in the range the ports take.
std::string number(double value) {
    // Negative zero compares equal to zero, so this assignment drops its sign.
    if (value == 0.0) value = 0.0;  // no "-0"
    char text[32];
    // Six digits hide the float's rounding: a stored 0.6f becomes 20.0000048 in centredPort and is
    // printed as "20".
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// A description PipeWire shows in mixers: quoted, so no quote may be inside.
std::string quotedDescription(const PipeWireSink& sink) {
    std::string description = "Q-lumen (" + sink.presetName + ")";
    // Runs before the outer quotes are added, so only quotes and backslashes from the preset name
    // are replaced; a trailing backslash would otherwise escape the closing quote.
    for (char& c : description)
        if (c == '"' || c == '\\') c = '\'';
    return "\"" + description + "\"";
}

// Loops because write may take only part of the text, as a pipe can; an interrupted call is
// repeated from the same place. The descriptor stays open on success and on failure, and closing
// it is the caller's part.
[[nodiscard]] Status writeAll(int descriptor, const std::string& text, const std::string& shownPath) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(descriptor, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return Status::failure("cannot write '" + shownPath + "': " + std::strerror(errno));
        done += static_cast<std::size_t>(written);
    }
    return Status::success();
}

}  // namespace

Status checkNodeName(const std::string& name) {
    // The empty test comes first because front() on an empty string is undefined. A leading '-'
    // would read as an option in the commands nextStepsText prints.
    bool usable = !name.empty() && name.size() <= kMaxNodeNameLength && name.front() != '.' && name.front() != '-' &&
                  name.front() != '_';
    for (const char c : name)
        usable = usable && isNameCharacter(c);
    if (!usable)
        return Status::usageFailure("--name '" + name + "' is not a node name: use up to " +
                                    std::to_string(kMaxNodeNameLength) +
                                    " letters, digits, '.', '-' and '_', starting with a letter or digit");
    return Status::success();
}

// The sink is assigned only after every step that can fail, so on failure the caller's object is
// left as it was.
Status sinkForPreset(const std::optional<std::string>& preset, const std::string& nodeName, PipeWireSink& sink) {
    if (Status checked = checkNodeName(nodeName); !checked) return checked;
    EffectHost effect(nullptr);
    if (!effect.open()) return Status::failure("cannot create the effect (out of memory)");
    std::vector<std::string> names;
    for (int program = 0; program < effect.programCount(); ++program)
        names.push_back(effect.programName(program));
    // Stays 0, the first program, when no preset is given.
    int program = 0;
    if (preset.has_value()) {
        if (Status parsed = parseProgram(*preset, names, program); !parsed) return parsed;
    }
    effect.selectProgram(program);
    sink = PipeWireSink{};
    sink.nodeName = nodeName;
    sink.presetName = names[static_cast<std::size_t>(program)];
    // The parameter indexes are fixed here: 0 width, 1 EQ, 2 boost, 3 mode. They have to follow
    // the effect's own order, or values land in the wrong ports.
    sink.widthPort = centredPort(effect.parameter(0));
    sink.eqPort = centredPort(effect.parameter(1));
    sink.boostDb = boostPortDb(effect.parameter(2));
    sink.music = effect.parameter(3) >= 0.5f;
    return Status::success();
}

std::string dropInText(const PipeWireSink& sink) {
    const std::string& name = sink.nodeName;
    std::string text;
    text += "# The Q-lumen enhancer as a virtual sink: what is played into \"" + name + "\" is\n";
    text += "# enhanced and goes on to the default output. Written by qlumen pipewire with\n";
    text += "# the values of the preset " + sink.presetName + "; change them here, or live with\n";
    text += "#   pw-cli set-param " + name + " Props '{ params = [ \"" + kChainNodeName + ":boost\" 6.0 ] }'\n";
    text += "# width and eq: -100..100, boost: -20..20 dB, mode: 1 Music, 0 Voice,\n";
    text += "# enabled: 1 on, 0 bypassed.\n";
    text += "context.modules = [\n";
    text += "  { name = libpipewire-module-filter-chain\n";
    text += "    args = {\n";
    text += "      node.description = " + quotedDescription(sink) + "\n";
    text += "      media.name = " + quotedDescription(sink) + "\n";
    text += "      filter.graph = {\n";
    text += "        nodes = [\n";
    text += "          { type = lv2\n";
    // The std::string wrapper is needed where a literal meets kChainNodeName, since two character
    // pointers cannot be added.
    text += std::string("            name = ") + kChainNodeName + "\n";
    text += std::string("            plugin = \"") + kLv2PluginUri + "\"\n";
    // The keys below are matched with the plug-in's port symbols, so they change only together
    // with the bundle.
    text += "            control = {\n";
    text += "              \"width\" = " + number(sink.widthPort) + "\n";
    text += "              \"eq\" = " + number(sink.eqPort) + "\n";
    text += "              \"boost\" = " + number(sink.boostDb) + "\n";
    text += std::string("              \"mode\" = ") + (sink.music ? "1" : "0") + "\n";
    text += "              \"enabled\" = 1\n";
    text += "            }\n";
    text += "          }\n";
    text += "        ]\n";
    // Left comes before right in both lists, matching the FL FR order of audio.position below;
    // swapping one list alone would exchange the channels.
    text += std::string("        inputs = [ \"") + kChainNodeName + ":in_l\" \"" + kChainNodeName + ":in_r\" ]\n";
    text += std::string("        outputs = [ \"") + kChainNodeName + ":out_l\" \"" + kChainNodeName + ":out_r\" ]\n";
    text += "      }\n";
    text += "      audio.channels = 2\n";
    text += "      audio.position = [ FL FR ]\n";
    text += "      capture.props = {\n";
    // The capture side carries the plain node name, because it is the sink programs play into and
    // the one the printed commands address.
    text += "        node.name = \"" + name + "\"\n";
    text += "        media.class = Audio/Sink\n";
    text += "      }\n";
    text += "      playback.props = {\n";
    // The playback side needs a name of its own, so that the plain name still means the sink
    // alone.
    text += "        node.name = \"" + name + ".output\"\n";
    text += "        node.passive = true\n";
    text += "      }\n";
    text += "    }\n";
    text += "  }\n";
    text += "]\n";
    return text;
}

// An empty XDG_CONFIG_HOME falls through to HOME as well, as its first character is not '/'. With
// HOME=/home/user and the name qlumen the result is
// /home/user/.config/pipewire/pipewire.conf.d/qlumen.conf. The name is not checked here: one with
// a '/' would lead to another folder. On failure path is unchanged.
Status defaultDropInPath(const std::string& nodeName, std::string& path) {
    std::filesystem::path config;
    const char* xdgConfig = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // As the XDG rules say, a relative XDG_CONFIG_HOME is ignored.
    if (xdgConfig != nullptr && xdgConfig[0] == '/') {
        config = xdgConfig;
    } else if (home != nullptr && home[0] != '\0') {
        config = std::filesystem::path(home) / ".config";
    } else {
        return Status::failure("neither XDG_CONFIG_HOME nor HOME is set: name the drop-in with -o FILE");
    }
    path = (config / "pipewire" / "pipewire.conf.d" / (nodeName + ".conf")).string();
    return Status::success();
}

Status writeDropIn(const std::string& path, const std::string& text, bool createFolders) {
    // Has to come before create, which opens its temporary file in this same folder.
    if (createFolders) {
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        std::filesystem::create_directories(folder, error);
        if (error) return Status::failure("cannot create '" + folder.string() + "': " + error.message());
    }
    OutputFile output;
    if (Status created = output.create(path); !created) return created;
    // From here the descriptor belongs to this function and OutputFile no longer closes it; the
    // temporary file is still removed by output's destructor if a return comes before commit.
    const int descriptor = output.releaseDescriptor();
    const std::string shown = path == "-" ? std::string("standard output") : path;
    Status written = writeAll(descriptor, text, shown);
    // close runs whether or not the write succeeded, but its error is reported only after a good
    // write, so the first cause is the one kept. It is checked because some file systems report a
    // failed write only at close.
    if (::close(descriptor) != 0 && written)
        written = Status::failure("cannot write '" + shown + "': " + std::strerror(errno));
    if (!written) return written;
    return output.commit();
}

std::string nextStepsText(const PipeWireSink& sink, const std::string& path) {
    const std::string& name = sink.nodeName;
    std::string text;
    // With "-" there is no file to name, so the text begins with the loading step.
    if (path != "-") text += "wrote " + path + ": the sink \"" + name + "\" with the preset " + sink.presetName + "\n";
    text += "Load it (the LV2 bundle must be in ~/.lv2, /usr/lib/lv2 (the package puts it there) or on LV2_PATH):\n";
    text += "  systemctl --user restart pipewire\n";
    text += "Make it the default output:\n";
    // wpctl takes a numeric id, so the printed command looks it up by node name; awk stops at the
    // first "id:" line.
    text += "  wpctl set-default \"$(pw-cli info " + name + " | awk '$1 == \"id:\" { print $2; exit }')\"\n";
    text += "Or send one program to it:\n";
    text += "  pw-play --target " + name + " FILE.wav\n";
    text += "  PIPEWIRE_NODE=" + name + " PROGRAM\n";
    text += "Change a value live (width, eq, boost, mode, enabled):\n";
    text += "  pw-cli set-param " + name + " Props '{ params = [ \"" + kChainNodeName + ":boost\" 6.0 ] }'\n";
    return text;
}

}  // namespace qlumen::cli

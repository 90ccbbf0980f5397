// The built bundle as hosts see it: valid against LV2's own vocabularies,
// described by lv2info as the port table says, the eleven programs as
// presets, a binary that exports the descriptor only and needs nothing
// beyond the C and C++ runtimes, and its latency read from the port by a
// host of our own through lilv.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/presets/presets.h>
#include <lv2/units/units.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Lv2TestSupport.h"
#include "effect/Programs.h"
#include "lv2/BundleText.h"
#include "hosting/EffectHost.h"

namespace qlumen::lv2test {
namespace {

namespace fs = std::filesystem;

// The LV2 standard's own bundles (lv2-dev), not the plug-ins that may be
// installed beside them: each declares itself (in LV2's own terms) a
// lv2:Specification or an owl:Ontology in its manifest.
std::vector<std::string> vocabularyTtl() {
    std::vector<std::string> files;
    for (const auto& bundle : fs::directory_iterator("/usr/lib/lv2")) {
        // A folder without a manifest leaves the stream unopened and the text empty, so the search
        // below finds neither term and the folder is skipped.
        std::ifstream manifest(bundle.path() / "manifest.ttl");
        const std::string text((std::istreambuf_iterator<char>(manifest)), std::istreambuf_iterator<char>());
        // This is a plain text search, not a Turtle parse, so it relies on the manifests using the
        // usual lv2: and owl: prefixes.
        if (text.find("lv2:Specification") == std::string::npos && text.find("owl:Ontology") == std::string::npos)
            continue;
        for (const auto& entry : fs::directory_iterator(bundle.path()))
            if (entry.path().extension() == ".ttl") files.push_back(entry.path().string());
    }
    // Directory iteration has no defined order; sorting gives the validator the same command line
    // on each run.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> bundleTtl() {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(bundleFolder()))
        if (entry.path().extension() == ".ttl") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(Bundle, HoldsTheBinaryAndItsThreeTtlFiles) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(bundleFolder()))
        names.insert(entry.path().filename().string());
    // Comparing whole sets makes a stray file in the bundle fail just as a missing one does.
    EXPECT_EQ(names, (std::set<std::string>{"manifest.ttl", "presets.ttl", "qlumen.so", "qlumen.ttl"}));
}

TEST(Bundle, ValidatesAgainstLv2sVocabularies) {
    const std::vector<std::string> vocabularies = vocabularyTtl();
    // Stops here when the vocabularies are absent, because the validator's report on our files
    // would mean little without the definitions they refer to.
    ASSERT_GT(vocabularies.size(), 20u) << "the LV2 standard's TTL files (lv2-dev) are missing";
    std::vector<std::string> argv{"sord_validate"};
    argv.insert(argv.end(), vocabularies.begin(), vocabularies.end());
    const std::vector<std::string> ours = bundleTtl();
    ASSERT_EQ(ours.size(), 3u);
    argv.insert(argv.end(), ours.begin(), ours.end());
    const RunResult run = runProgram(argv);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // Both streams are joined so that the checks do not depend on which one carries the summary. A
    // warning fails the test even when the error count is zero.
    const std::string report = run.out + run.err;
    EXPECT_NE(report.find("Found 0 errors"), std::string::npos) << report;
    EXPECT_EQ(report.find("warning"), std::string::npos) << report;
}

// lv2info (lilv's own reading of the bundle) shows each port of the table
// with its range and default, the latency port, the bypass designation,
// hard-RT capability and the eleven presets.
TEST(Bundle, Lv2infoShowsThePortsAndPresets) {
    const RunResult run = runProgram({"lv2info", lv2::kPluginUri});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string& info = run.out;
    // These checks match lv2info's printed text, spacing included, so a change in its output
    // format would fail them with the bundle unchanged.
    EXPECT_NE(info.find("Has latency:       yes, reported by port 9"), std::string::npos) << info;
    EXPECT_NE(info.find("http://lv2plug.in/ns/lv2core#hardRTCapable"), std::string::npos) << info;
    EXPECT_NE(info.find("Designation: http://lv2plug.in/ns/lv2core#enabled"), std::string::npos) << info;
    EXPECT_NE(info.find("http://lv2plug.in/ns/lv2core#reportsLatency"), std::string::npos) << info;
    EXPECT_NE(info.find("1.0 = \"Music\""), std::string::npos) << info;
    EXPECT_NE(info.find("0.0 = \"Voice\""), std::string::npos) << info;

    struct Shown {
        std::uint32_t index;
        const char* symbol;
        const char* name;
        const char* range;  // minimum, maximum and default as lv2info prints them; empty for audio
    };
    // Ranges are spelled as lv2info prints them, with six decimals and its line breaks and tabs.
    // The mode port defaults to 1.0, the scale point checked above as Music. The latency row ends
    // at its maximum and expects no default.
    for (const Shown port : {
             Shown{0, "in_l", "Left in", ""},
             Shown{3, "out_r", "Right out", ""},
             Shown{4, "width", "Q-lumen3D",
                   "Minimum:     -100.000000\n\t\tMaximum:     100.000000\n\t\tDefault:     0.000000"},
             Shown{5, "eq", "Q-lumenEQ",
                   "Minimum:     -100.000000\n\t\tMaximum:     100.000000\n\t\tDefault:     0.000000"},
             Shown{6, "boost", "Q-lumenBoost",
                   "Minimum:     -20.000000\n\t\tMaximum:     20.000000\n\t\tDefault:     0.000000"},
             Shown{7, "mode", "Music/Voice",
                   "Minimum:     0.000000\n\t\tMaximum:     1.000000\n\t\tDefault:     1.000000"},
             Shown{8, "enabled", "Enabled",
                   "Minimum:     0.000000\n\t\tMaximum:     1.000000\n\t\tDefault:     1.000000"},
             Shown{9, "latency", "Latency", "Minimum:     0.000000\n\t\tMaximum:     65535.000000"},
         }) {
        // The colon closes the number, so a search for port 1 could not stop at port 10.
        const std::string heading = "Port " + std::to_string(port.index) + ":";
        const std::size_t at = info.find(heading);
        ASSERT_NE(at, std::string::npos) << heading;
        // Cuts out this port's text, up to the next port heading or the end of the output.
        // Searching all of it would let one port pass on another's lines: width and eq, for
        // example, share the same range.
        const std::size_t next = info.find("\tPort ", at + heading.size());
        const std::string block = info.substr(at, next == std::string::npos ? std::string::npos : next - at);
        EXPECT_NE(block.find(std::string("Symbol:      ") + port.symbol + "\n"), std::string::npos) << block;
        EXPECT_NE(block.find(std::string("Name:        ") + port.name + "\n"), std::string::npos) << block;
        EXPECT_NE(block.find(port.range), std::string::npos) << block;
    }
    // The indent and the line end tie the match to a whole listed line, so a program name that
    // merely occurs inside other text does not count.
    for (const BuiltInProgram& program : kBuiltInPrograms)
        EXPECT_NE(info.find(std::string("\t         ") + program.name + "\n"), std::string::npos) << program.name;
}

TEST(Bundle, TheBinaryExportsOnlyTheDescriptorAndNeedsOnlyTheRuntimes) {
    const std::string binary = (bundleFolder() / lv2::kBinaryName).string();
    const RunResult dynamic = runProgram({"readelf", "--dynamic", "--wide", binary});
    ASSERT_EQ(dynamic.exitCode, 0) << dynamic.err;
    std::set<std::string> needed;
    std::istringstream entries(dynamic.out);
    for (std::string line; std::getline(entries, line);) {
        // Takes the name between the brackets of a NEEDED entry: a line ending in [libm.so.6]
        // yields libm.so.6. Other dynamic entries give npos and are passed over.
        const std::size_t name = line.find("(NEEDED)") == std::string::npos ? std::string::npos : line.find('[');
        if (name != std::string::npos) needed.insert(line.substr(name + 1, line.find(']', name) - name - 1));
    }
    // A sanitizer build links the sanitizer's runtimes too.
    std::erase_if(needed, [](const std::string& library) {
        // Sanitizer libraries are forgiven only when the build names a sanitizer runtime; in an
        // ordinary build they stay in the set and fail the comparison.
        return !std::string(QLUMEN_SANITIZER_RUNTIME).empty() &&
               (library.starts_with("libasan.") || library.starts_with("libubsan.") || library.starts_with("libtsan."));
    });
    // The match is exact in both directions: an additional library fails, and so does one of these
    // three no longer being needed.
    EXPECT_EQ(needed, (std::set<std::string>{"libc.so.6", "libm.so.6", "libstdc++.so.6"})) << dynamic.out;

    const RunResult symbols = runProgram({"nm", "--dynamic", "--defined-only", binary});
    ASSERT_EQ(symbols.exitCode, 0) << symbols.err;
    std::istringstream lines(symbols.out);
    std::vector<std::string> exported;
    for (std::string line; std::getline(lines, line);)
        exported.push_back(line.substr(line.rfind(' ') + 1));
    // nm prints the symbol name last on each line, after the final space. A list rather than a set
    // is compared, so any further exported symbol fails, such as a C++ function left visible.
    EXPECT_EQ(exported, std::vector<std::string>{"lv2_descriptor"}) << symbols.out;
}

// A small host on lilv: the bundle as a host loads it.
class LilvHost : public ::testing::Test {
protected:
    // Loads just this one bundle into a fresh world, so plug-ins installed on the machine cannot
    // affect the results. If the plug-in is not found, the fatal assertion keeps the test body
    // from running, but TearDown still cleans up.
    void SetUp() override {
        world_ = lilv_world_new();
        // lilv expects the bundle's URI to name the directory with a trailing slash.
        const std::string folder = "file://" + bundleFolder().string() + "/";
        LilvNode* bundle = lilv_new_uri(world_, folder.c_str());
        lilv_world_load_bundle(world_, bundle);
        lilv_node_free(bundle);
        LilvNode* uri = lilv_new_uri(world_, lv2::kPluginUri);
        plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
        lilv_node_free(uri);
        ASSERT_NE(plugin_, nullptr);
    }
    // Nodes go before the world they were made in, because freeing a node still uses that world.
    // The plug-in pointer belongs to the world and is not freed separately.
    void TearDown() override {
        for (LilvNode* made : nodes_)
            lilv_node_free(made);
        lilv_world_free(world_);
    }

    // The fixture owns the returned node, so callers must not free it. It stays valid until
    // TearDown, even when the vector grows, since only the stored pointers move.
    LilvNode* node(const char* uri) {
        nodes_.push_back(lilv_new_uri(world_, uri));
        return nodes_.back();
    }

    LilvWorld* world_ = nullptr;
    const LilvPlugin* plugin_ = nullptr;
    std::vector<LilvNode*> nodes_;
};

TEST_F(LilvHost, PortsAreThePortTablesWithTheirUnits) {
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin_), lv2::kPortCount);
    LilvNode* unit = node(LV2_UNITS__unit);
    for (const lv2::PortSpec& spec : lv2::kPorts) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, spec.index);
        ASSERT_NE(port, nullptr);
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin_, port)), spec.symbol);
        LilvNodes* units = lilv_port_get_value(plugin_, port, unit);
        // The URI is copied into a string before the nodes holding it are freed. A port without a
        // unit gives an empty string.
        const std::string shown = units == nullptr || lilv_nodes_size(units) == 0
                                      ? ""
                                      : lilv_node_as_uri(lilv_nodes_get(units, lilv_nodes_begin(units)));
        lilv_nodes_free(units);
        // The decibel flag is looked at first, then the latency role, whose unit is frames; the
        // remaining ports must declare no unit.
        const char* expected = spec.decibels                         ? LV2_UNITS__db
                               : spec.role == lv2::PortRole::latency ? LV2_UNITS__frame
                                                                     : "";
        EXPECT_EQ(shown, expected) << spec.symbol;
    }
    EXPECT_EQ(lilv_plugin_get_latency_port_index(plugin_), static_cast<std::uint32_t>(lv2::kPortLatency));
}

// The presets hold each program's values in the ports' units, read back
// by lilv to the same floats the port table gives.
TEST_F(LilvHost, PresetsAreTheElevenPrograms) {
    LilvNodes* presets = lilv_plugin_get_related(plugin_, node(LV2_PRESETS__Preset));
    ASSERT_NE(presets, nullptr);
    std::map<std::string, std::map<std::string, float>> found;
    LILV_FOREACH(nodes, i, presets) {
        const LilvNode* preset = lilv_nodes_get(presets, i);
        // Discovery alone need not read a preset's own data. This loads the files its rdfs:seeAlso
        // names, and has to come before the label and port queries.
        lilv_world_load_resource(world_, preset);
        LilvNodes* labels =
            lilv_world_find_nodes(world_, preset, node("http://www.w3.org/2000/01/rdf-schema#label"), nullptr);
        ASSERT_EQ(lilv_nodes_size(labels), 1u);
        const std::string label = lilv_node_as_string(lilv_nodes_get(labels, lilv_nodes_begin(labels)));
        lilv_nodes_free(labels);
        // The preset's URI must be the one derived from its label, so renaming a program also
        // changes the URI by which hosts refer to the preset.
        EXPECT_EQ(lilv_node_as_uri(preset), lv2::presetUri(label.c_str()));
        LilvNodes* ports = lilv_world_find_nodes(world_, preset, node(LV2_CORE__port), nullptr);
        LILV_FOREACH(nodes, p, ports) {
            const LilvNode* port = lilv_nodes_get(ports, p);
            // lilv_world_get hands over a new node that the caller frees, unlike the predicate
            // nodes, which the fixture keeps.
            LilvNode* symbol = lilv_world_get(world_, port, node(LV2_CORE__symbol), nullptr);
            LilvNode* value = lilv_world_get(world_, port, node(LV2_PRESETS__value), nullptr);
            ASSERT_NE(symbol, nullptr);
            ASSERT_NE(value, nullptr);
            // Values are grouped by label and then by port symbol, so presets sharing a label
            // would fall into one entry.
            found[label][lilv_node_as_string(symbol)] = lilv_node_as_float(value);
            lilv_node_free(symbol);
            lilv_node_free(value);
        }
        lilv_nodes_free(ports);
    }
    lilv_nodes_free(presets);

    ASSERT_EQ(found.size(), kBuiltInPrograms.size());
    for (const BuiltInProgram& program : kBuiltInPrograms) {
        ASSERT_EQ(found.count(program.name), 1u) << program.name;
        const std::map<std::string, float>& values = found[program.name];
        // With the count fixed here and each parameter's port looked up below, a preset can
        // neither omit a parameter nor set an additional port.
        EXPECT_EQ(values.size(), static_cast<std::size_t>(kNumParams)) << program.name;
        for (const lv2::PortSpec& spec : lv2::kPorts) {
            // A negative parameter marks a port that no program value drives, so presets are not
            // expected to hold it.
            if (spec.parameter < 0) continue;
            // The program's normalised value goes through the port conversion and must equal the
            // parsed number exactly, so the preset text needs enough digits to restore the same
            // float.
            const float expected =
                lv2::normalisedToPort(spec.parameter, lv2::programParameterValue(program, spec.parameter));
            ASSERT_EQ(values.count(spec.symbol), 1u) << program.name << " " << spec.symbol;
            EXPECT_EQ(values.at(spec.symbol), expected) << program.name << " " << spec.symbol;
        }
    }
}

// lv2apply shows no output control, so the latency is read here: the
// plug-in instantiated through lilv, as a host does, reports on its
// latency port the latency the effect itself reports at that rate.
TEST_F(LilvHost, LatencyPortReportsTheEffectsLatency) {
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        LilvInstance* instance = lilv_plugin_instantiate(plugin_, rate, nullptr);
        ASSERT_NE(instance, nullptr) << rate;
        std::vector<float> audio[4];
        for (auto& buffer : audio)
            buffer.assign(256, 0.0f);
        // Sized once and not resized afterwards, because the plug-in keeps the addresses of these
        // elements once they are connected.
        std::vector<float> controls(lv2::kPortCount, 0.0f);
        for (const lv2::PortSpec& spec : lv2::kPorts) {
            // Ports 0 to 3 are audio and each get a buffer of their own; from 4 on, a port points
            // to a single float, set to its default before connection.
            void* where = spec.index < 4 ? static_cast<void*>(audio[spec.index].data()) : &controls[spec.index];
            if (spec.index >= 4) controls[spec.index] = lv2::defaultPortValue(spec);
            lilv_instance_connect_port(instance, spec.index, where);
        }
        // Set after the loop, which has just stored a default here. A latency cannot be negative,
        // so if the plug-in leaves the port unwritten, the -1 remains and the comparison below
        // fails.
        controls[lv2::kPortLatency] = -1.0f;
        lilv_instance_activate(instance);
        // The frame count matches the 256 samples in each buffer; a larger one would run past
        // their ends. The ports must be connected before this call.
        lilv_instance_run(instance, 256);
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);

        // The reference is the effect itself, opened without the LV2 layer and resumed at the same
        // rate.
        EffectHost host(nullptr);
        ASSERT_TRUE(host.open());
        host.resumeAt(static_cast<std::uint32_t>(rate), EffectHost::Resume::always);
        EXPECT_EQ(controls[lv2::kPortLatency], static_cast<float>(host.latencyFrames())) << rate;
        // Rules out agreement by accident, where the port and the effect both report zero.
        EXPECT_GT(host.latencyFrames(), 0u);
    }
}

}  // namespace
}  // namespace qlumen::lv2test

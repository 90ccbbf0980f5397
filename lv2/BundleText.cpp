/*
 * Builds the Turtle text of the manifest, the plug-in description and the presets as strings, from
 * kPorts and kBuiltInPrograms. Each document starts with the same prefix block and is then
 * appended to piece by piece, with uri, literal and turtleNumber giving values their Turtle form.
 * The manifest and the presets document both name a preset through presetUri, which keeps their
 * statements on the same subject. The separators between statements are written by hand, so
 * whoever adds a property must keep the ";", "," and "." in step.
 */
#include "lv2/BundleText.h"

#include <cctype>
#include <charconv>
#include <string_view>

#include "effect/Programs.h"
#include "lv2/PortTable.h"

namespace qlumen::lv2 {
namespace {

// A prefixed name whose prefix is not declared makes a Turtle document unreadable, so a new
// vocabulary has to be added here before it is used below. Declaring one that a document does not
// use does no harm.
constexpr std::string_view kPrefixes =
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n";

// Appends the pieces in order. (Building with `"text" + string` trips a
// false -Wrestrict in GCC 12.)
template <class... Pieces>
void put(std::string& out, const Pieces&... pieces) {
    (out.append(std::string_view(pieces)), ...);
}

// Nothing is escaped here, so the text must already be valid between angle brackets. A relative
// name is resolved by the reader against the document's own address.
std::string uri(std::string_view text) {
    std::string bracketed;
    put(bracketed, "<", text, ">");
    return bracketed;
}

// A Turtle string literal; names and labels hold no quote or backslash,
// but escape them anyway.
std::string literal(std::string_view text) {
    // The text must be a single line, as a Turtle string in simple quotes cannot contain a raw
    // line break.
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// The comma gives one subject two types, so the result can follow the "a" in writePort directly.
const char* portClasses(PortKind kind) {
    switch (kind) {
        case PortKind::audioInput:
            return "lv2:InputPort , lv2:AudioPort";
        case PortKind::audioOutput:
            return "lv2:OutputPort , lv2:AudioPort";
        case PortKind::controlInput:
            return "lv2:InputPort , lv2:ControlPort";
        case PortKind::controlOutput:
            return "lv2:OutputPort , lv2:ControlPort";
    }
    return "";
}

bool isControl(PortKind kind) {
    return kind == PortKind::controlInput || kind == PortKind::controlOutput;
}

// Writes one port as a bracketed blank node and leaves the separator after it to the caller. After
// the name, each optional property brings its own " ;" in front, so any of them can be left out
// without a stray separator.
void writePort(std::string& out, const PortSpec& port, const BundleFacts& facts) {
    // A negative parameter marks a port with no effect parameter behind it; such a port uses the
    // name from the table.
    const std::string name =
        port.parameter >= 0 ? facts.parameterNames[static_cast<std::size_t>(port.parameter)] : std::string(port.name);
    out += "    [\n";
    put(out, "        a ", portClasses(port.kind), " ;\n");
    put(out, "        lv2:index ", std::to_string(port.index), " ;\n");
    put(out, "        lv2:symbol ", literal(port.symbol), " ;\n");
    put(out, "        lv2:name ", literal(name));
    if (isControl(port.kind)) {
        switch (port.role) {
            case PortRole::enabled:
                out += " ;\n        lv2:designation lv2:enabled";
                break;
            case PortRole::latency:
                out += " ;\n        lv2:designation lv2:latency";
                break;
            default:
                break;
        }
        // Collected first because the predicate may only be written if at least one value follows.
        // An integer latency port yields "lv2:integer , lv2:reportsLatency , pprops:notOnGUI".
        std::string properties;
        const auto addProperty = [&properties](const char* property) {
            if (!properties.empty()) properties += " , ";
            properties += property;
        };
        if (port.integer) addProperty("lv2:integer");
        if (port.role == PortRole::enumeration) addProperty("lv2:enumeration");
        if (port.role == PortRole::enabled) addProperty("lv2:toggled");
        if (port.role == PortRole::latency) {
            addProperty("lv2:reportsLatency");
            addProperty("pprops:notOnGUI");
        }
        if (!properties.empty()) put(out, " ;\n        lv2:portProperty ", properties);
        // Only inputs get a default, since it is the value a host should feed in; the range below
        // is given for outputs too.
        if (port.kind == PortKind::controlInput)
            put(out, " ;\n        lv2:default ", turtleNumber(defaultPortValue(port)));
        put(out, " ;\n        lv2:minimum ", turtleNumber(port.minimum));
        put(out, " ;\n        lv2:maximum ", turtleNumber(port.maximum));
        if (port.decibels) out += " ;\n        units:unit units:db";
        if (port.role == PortRole::latency) out += " ;\n        units:unit units:frame";
        // The first point writes the predicate and later ones continue its list after a comma; a
        // port without points writes nothing.
        for (std::size_t i = 0; i < port.scalePoints.size(); ++i) {
            out += i == 0 ? " ;\n        lv2:scalePoint " : " ,\n            ";
            put(out, "[ rdfs:label ", literal(port.scalePoints[i].label), " ; rdf:value ",
                turtleNumber(port.scalePoints[i].value), " ]");
        }
    }
    out += "\n    ]";
}

}  // namespace

// The value must be finite, as infinity and NaN have no decimal notation.
std::string turtleNumber(float value) {
    // Also catches negative zero, which compares equal to 0 and would otherwise be written with a
    // minus sign.
    if (value == 0.0f) return "0.0";
    char text[64];
    // Without a precision, to_chars gives the shortest digits that read back to the same float.
    // The fixed format avoids an exponent, and even the smallest floats then need only about 50
    // characters, so the buffer suffices.
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    std::string number(text, written.ptr);
    // Turtle reads "40" as an integer but "40.0" as a decimal.
    if (number.find('.') == std::string::npos) number += ".0";
    return number;
}

// Letters and digits are lowered and kept, and a run of anything else becomes one hyphen, written
// only when another letter or digit follows. " Rock & Pop!" thus gives "preset-rock-pop": the
// leading space is absorbed by the hyphen already there and the "!" is dropped. Names that differ
// only in case or punctuation would share a URI, so programs need names that differ in more.
std::string presetUri(const char* programName) {
    std::string fragment = "preset-";
    bool gap = false;
    for (const char* c = programName; *c != 0; ++c) {
        // isalnum and tolower are undefined for negative values, which a plain char may hold.
        const auto byte = static_cast<unsigned char>(*c);
        if (std::isalnum(byte) != 0) {
            if (gap && fragment.back() != '-') fragment += '-';
            fragment += static_cast<char>(std::tolower(byte));
            gap = false;
        } else {
            gap = true;
        }
    }
    std::string presetAddress;
    put(presetAddress, kPluginUri, "#", fragment);
    return presetAddress;
}

// The manifest is what a host reads to discover the bundle, so it only names the plug-in and
// presets and points to the documents with the details.
std::string manifestTtl() {
    std::string out(kPrefixes);
    put(out, "\n", uri(kPluginUri), "\n");
    out += "    a lv2:Plugin ;\n";
    put(out, "    lv2:binary ", uri(kBinaryName), " ;\n");
    put(out, "    rdfs:seeAlso ", uri(kPluginTtlName), " .\n");
    for (const BuiltInProgram& program : kBuiltInPrograms) {
        put(out, "\n", uri(presetUri(program.name)), "\n");
        out += "    a pset:Preset ;\n";
        put(out, "    lv2:appliesTo ", uri(kPluginUri), " ;\n");
        put(out, "    rdfs:seeAlso ", uri(kPresetsTtlName), " .\n");
    }
    return out;
}

std::string pluginTtl(const BundleFacts& facts) {
    std::string out(kPrefixes);
    put(out, "\n", uri(kPluginUri), "\n");
    out += "    a lv2:Plugin , lv2:UtilityPlugin ;\n";
    out += "    doap:name \"Q-lumen\" ;\n";
    out += "    rdfs:comment " +
           literal(
               "Audio enhancer: stereo width, a six-band equaliser curve, an RMS compressor with a level gate "
               "and a boost into a look-ahead peak limiter, in double precision.") +
           " ;\n";
    put(out, "    lv2:project ", uri(kProjectUri), " ;\n");
    put(out, "    lv2:minorVersion ", std::to_string(facts.minorVersion), " ;\n");
    put(out, "    lv2:microVersion ", std::to_string(facts.microVersion), " ;\n");
    out += "    lv2:optionalFeature lv2:hardRTCapable ;\n";
    out += "    lv2:port\n";
    for (const PortSpec& port : kPorts) {
        writePort(out, port, facts);
        // The end of the list is recognised by index and not by position, so the port with index
        // kPortCount - 1 must be last in kPorts; otherwise the full stop would land in mid-list.
        out += port.index + 1 < kPortCount ? " ,\n" : " .\n";
    }
    // The plug-in refers to its project by URI only, so the name and maintainer are stated here
    // under that URI as a separate subject.
    put(out, "\n", uri(kProjectUri), "\n");
    out += "    a doap:Project ;\n";
    out += "    doap:name \"Q-lumen\" ;\n";
    put(out, "    doap:maintainer [ foaf:name ", literal(facts.vendor), " ] .\n");
    return out;
}

std::string presetsTtl() {
    std::string out(kPrefixes);
    for (const BuiltInProgram& program : kBuiltInPrograms) {
        put(out, "\n", uri(presetUri(program.name)), "\n");
        out += "    a pset:Preset ;\n";
        put(out, "    lv2:appliesTo ", uri(kPluginUri), " ;\n");
        put(out, "    rdfs:label ", literal(program.name), " ;\n");
        out += "    lv2:port";
        bool first = true;
        for (const PortSpec& port : kPorts) {
            // Ports without an effect parameter are skipped, so a preset says nothing about them.
            // The separator therefore depends on a flag and not on the port's index.
            if (port.parameter < 0) continue;
            out += first ? " [\n" : " , [\n";
            put(out, "        lv2:symbol ", literal(port.symbol), " ;\n");
            // The program's value is normalised, while pset:value must be in the port's own units,
            // the ones in which pluginTtl states the range and default.
            const float value = normalisedToPort(port.parameter, programParameterValue(program, port.parameter));
            put(out, "        pset:value ", turtleNumber(value), "\n    ]");
            first = false;
        }
        out += " .\n";
    }
    return out;
}

}  // namespace qlumen::lv2

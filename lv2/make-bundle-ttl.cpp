// Writes the bundle's TTL files at build time: manifest.ttl, the plug-in's
// description and its presets, from the port table and from the effect
// itself (its parameter names, vendor and program table).
//
//   qlumen-lv2-ttl BUNDLE_FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "lv2/BundleText.h"
#include "lv2/PortTable.h"
#include "hosting/EffectHost.h"

namespace {

bool writeFile(const std::filesystem::path& path, const std::string& text) {
    // Binary mode keeps the line ends as the text has them, and truncation replaces what an
    // earlier run left.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing before the test flushes the buffered text, so a write that fails only at this point
    // is still reported.
    out.close();
    if (!out) {
        std::fprintf(stderr, "qlumen-lv2-ttl: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

std::string vendorOf(AEffect* effect) {
    // Zero-filled, so an effect that writes nothing yields an empty vendor string.
    char text[256] = {};
    effect->dispatcher(effect, effGetVendorString, 0, 0, text, 0.0f);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qlumen-lv2-ttl BUNDLE_FOLDER\n");
        return 2;
    }
    qlumen::EffectHost host(nullptr);
    if (!host.open()) {
        std::fprintf(stderr, "qlumen-lv2-ttl: cannot create the effect\n");
        return 1;
    }
    qlumen::lv2::BundleFacts facts;
    for (VstInt32 index = 0; index < qlumen::kNumParams; ++index)
        facts.parameterNames[static_cast<std::size_t>(index)] = host.parameterName(index);
    facts.vendor = vendorOf(host.effect());
    facts.minorVersion = QLUMEN_VERSION_MINOR;
    facts.microVersion = QLUMEN_VERSION_PATCH;

    const std::filesystem::path folder = argv[1];
    // The error_code overload does not throw. A folder that could not be made shows up below, when
    // the first file fails to open.
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    // The chain stops at the first file that fails: later ones are not attempted, and those
    // already written stay. Either way the exit code is 1, while 2 is kept for a wrong argument
    // count.
    const bool written = writeFile(folder / "manifest.ttl", qlumen::lv2::manifestTtl()) &&
                         writeFile(folder / qlumen::lv2::kPluginTtlName, qlumen::lv2::pluginTtl(facts)) &&
                         writeFile(folder / qlumen::lv2::kPresetsTtlName, qlumen::lv2::presetsTtl());
    return written ? 0 : 1;
}

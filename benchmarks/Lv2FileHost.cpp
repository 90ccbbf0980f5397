// A small file host for the LV2 benchmark: loads the plug-in through lilv
// and runs a sound file through it in runs of a given length, reading and
// writing in large chunks. With --block 1 it asks of the plug-in what
// lv2apply asks (one frame per run) without lv2apply's file access per
// frame; with a larger block it is a host as real-time hosts call it.
//
//   qlumen-lv2-file-host --block N IN.wav OUT.wav
#include <lilv/lilv.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lv2/PortTable.h"

namespace {

constexpr sf_count_t kChunkFrames = 65536;

int fail(const std::string& message) {
    std::fprintf(stderr, "qlumen-lv2-file-host: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || std::string(argv[1]) != "--block" || std::atoi(argv[2]) < 1) {
        std::fprintf(stderr, "usage: qlumen-lv2-file-host --block N IN.wav OUT.wav\n");
        return 2;
    }
    const auto block = static_cast<sf_count_t>(std::atoi(argv[2]));

    SF_INFO inInfo{};
    SNDFILE* in = sf_open(argv[3], SFM_READ, &inInfo);
    if (in == nullptr || inInfo.channels != 2) return fail(std::string("cannot read a stereo file from ") + argv[3]);
    SF_INFO outInfo = inInfo;
    SNDFILE* out = sf_open(argv[4], SFM_WRITE, &outInfo);
    if (out == nullptr) return fail(std::string("cannot write ") + argv[4]);

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);  // LV2_PATH
    LilvNode* uri = lilv_new_uri(world, qlumen::lv2::kPluginUri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
    if (plugin == nullptr) return fail("the plug-in is not on LV2_PATH");
    LilvInstance* instance = lilv_plugin_instantiate(plugin, inInfo.samplerate, nullptr);
    if (instance == nullptr) return fail("cannot instantiate the plug-in");

    std::vector<float> controls(qlumen::lv2::kPortCount);
    for (const qlumen::lv2::PortSpec& port : qlumen::lv2::kPorts) {
        controls[port.index] = qlumen::lv2::defaultPortValue(port);
        lilv_instance_connect_port(instance, port.index, &controls[port.index]);
    }
    std::vector<float> interleaved(static_cast<std::size_t>(2 * kChunkFrames));
    std::vector<float> channels[4];
    for (auto& channel : channels)
        channel.resize(static_cast<std::size_t>(kChunkFrames));
    lilv_instance_activate(instance);
    for (sf_count_t got; (got = sf_readf_float(in, interleaved.data(), kChunkFrames)) > 0;) {
        for (sf_count_t i = 0; i < got; ++i) {
            channels[0][static_cast<std::size_t>(i)] = interleaved[static_cast<std::size_t>(2 * i)];
            channels[1][static_cast<std::size_t>(i)] = interleaved[static_cast<std::size_t>(2 * i + 1)];
        }
        for (sf_count_t done = 0; done < got; done += block) {
            for (std::uint32_t port = 0; port < 4; ++port)
                lilv_instance_connect_port(instance, port, channels[port].data() + done);
            lilv_instance_run(instance, static_cast<std::uint32_t>(std::min(block, got - done)));
        }
        for (sf_count_t i = 0; i < got; ++i) {
            interleaved[static_cast<std::size_t>(2 * i)] = channels[2][static_cast<std::size_t>(i)];
            interleaved[static_cast<std::size_t>(2 * i + 1)] = channels[3][static_cast<std::size_t>(i)];
        }
        if (sf_writef_float(out, interleaved.data(), got) != got) return fail("cannot write the output");
    }
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
    lilv_world_free(world);
    sf_close(in);
    return sf_close(out) == 0 ? 0 : fail("cannot finish the output");
}

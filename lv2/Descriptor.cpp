// The plug-in's C entry: the LV2 descriptor and its thin trampolines onto
// EnhancerPlugin. Nothing here throws: every operation below is noexcept.
#include <lv2/core/lv2.h>

#include "lv2/EnhancerPlugin.h"
#include "lv2/PortTable.h"

namespace qlumen::lv2 {
namespace {

EnhancerPlugin* pluginOf(LV2_Handle handle) noexcept {
    return static_cast<EnhancerPlugin*>(handle);
}

// Needs no host feature: hosts without any (a command-line host) work too.
LV2_Handle instantiate(const LV2_Descriptor*, double sampleRateHz, const char*, const LV2_Feature* const*) noexcept {
    return EnhancerPlugin::create(sampleRateHz).release();
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) noexcept {
    pluginOf(handle)->connectPort(port, data);
}
void activate(LV2_Handle handle) noexcept {
    pluginOf(handle)->activate();
}
void run(LV2_Handle handle, uint32_t frames) noexcept {
    pluginOf(handle)->run(frames);
}
void deactivate(LV2_Handle handle) noexcept {
    pluginOf(handle)->deactivate();
}
void cleanup(LV2_Handle handle) noexcept {
    delete pluginOf(handle);
}
const void* extensionData(const char*) noexcept {
    return nullptr;
}

const LV2_Descriptor kDescriptor = {
    kPluginUri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData,
};

}  // namespace
}  // namespace qlumen::lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? &qlumen::lv2::kDescriptor : nullptr;
}

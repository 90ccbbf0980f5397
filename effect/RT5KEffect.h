// The effect class the plug-in hosts: the enhancer with its own identity
// texts, whose parameter changes also move its editor's controls.
#pragma once

#include "effect/EnhancerEffect.h"

namespace qlumen {

class RT5KEffect : public EnhancerEffect {
 public:
  // Never throws; the host creates it with new (std::nothrow).
  explicit RT5KEffect(audioMasterCallback audioMaster);
  ~RT5KEffect() override;

  // [any thread] The effect's change, then the editor's controls follow.
  void setParameter(VstInt32 index, float value) override;
  bool getEffectName(char* name) override;
  bool getProductString(char* text) override;
  VstInt32 getVendorVersion() override;
};

}  // namespace qlumen

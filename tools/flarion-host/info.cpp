/*
 * Loads one plug-in module, prints what it declares about itself and then what it answers to
 * global set-up. A module with a general entry ends after its property list; any other goes on
 * through its registration and property list to one PF_Cmd_GLOBAL_SETUP call on an effect bound to
 * a host made for this run. A failed load or a set-up error gives status 1.
 */
#include <cstdio>
#include <string>

#include "host/effect.h"
#include "host/host.h"
#include "host/module.h"
#include "tools/flarion-host/verbs.h"

namespace flhost {

int info(const char* modulePath) {
  host::Host h;
  std::string error;
  auto module = host::Module::load(modulePath, error);
  if (!module) {
    std::fprintf(stderr, "flarion-host: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", module->path().c_str());
  if (module->generalEntry()) {  // a general plug-in: only its property list is read
    std::printf("property list (%zu properties)\n%s", module->pipl().properties.size(),
                host::describePipl(module->pipl()).c_str());
    return 0;
  }
  const host::Registration& r = module->registration();
  std::printf("registration\n");
  std::printf("  name        \"%s\"\n", r.name.c_str());
  std::printf("  match name  \"%s\"\n", r.matchName.c_str());
  std::printf("  category    \"%s\"\n", r.category.c_str());
  std::printf("  entry       \"%s\"\n", r.entryName.c_str());
  std::printf("  kind        '%s'\n", host::fourCCText(uint32_t(r.kind)).c_str());
  std::printf("  interface   %d.%d\n", r.apiMajor, r.apiMinor);
  std::printf("  reserved    %d\n", r.reservedInfo);
  std::printf("  support     \"%s\"\n", r.supportUrl.c_str());
  std::printf("property list (%zu properties)\n%s", module->pipl().properties.size(),
              host::describePipl(module->pipl()).c_str());

  host::Effect effect(h, *module);
  const PF_Err err = effect.call(PF_Cmd_GLOBAL_SETUP);
  // Version and flags are read after the call because set-up is what fills them. They are printed
  // whatever the result, so a failed set-up still shows its code.
  std::printf("global set-up\n  result      %d\n  version     0x%08X\n  out flags   0x%08X\n  out flags2  0x%08X\n",
              err, effect.version(), unsigned(effect.outFlags()), unsigned(effect.outFlags2()));
  for (const auto& reg : h.registrations())
    std::printf("  registered  \"%s\" as plug-in %d\n", reg.name.c_str(), reg.id);
  return err == PF_Err_NONE ? 0 : 1;
}

}  // namespace flhost

/*
 * Loads a plug-in in fixed steps: its PiPL properties are read, the library is opened, and the
 * entry point they name is resolved. A general plug-in is finished at that point; an effect may
 * also export a registration function, which is called at once and reports back through
 * recordRegistration. A failed step gives null with the reason in `error`, and dropping the
 * half-built module closes the library if it was opened.
 */
#include "host/module.h"

#include <dlfcn.h>

#include "host/host.h"

namespace host {
namespace {

constexpr uint32_t kGeneralPluginKind = 0x41456778;  // 'AEgx'

PF_Err recordRegistration(PF_PluginDataPtr ptr, const A_u_char* name, const A_u_char* matchName,
                          const A_u_char* category, const A_u_char* entryName, A_long kind, A_long apiMajor,
                          A_long apiMinor, A_long reserved, const A_u_char* url) {
  // `ptr` is the module's registration_, as load passes it. A later call overwrites the fields of
  // an earlier one, and `calls` tells how many came.
  auto* r = static_cast<Registration*>(ptr);
  auto s = [](const A_u_char* t) { return t ? std::string(reinterpret_cast<const char*>(t)) : std::string(); };
  r->name = s(name);
  r->matchName = s(matchName);
  r->category = s(category);
  r->entryName = s(entryName);
  r->kind = kind;
  r->apiMajor = apiMajor;
  r->apiMinor = apiMinor;
  r->reservedInfo = reserved;
  r->supportUrl = s(url);
  ++r->calls;
  return PF_Err_NONE;
}

}  // namespace

std::unique_ptr<Module> Module::load(const std::string& path, std::string& error) {
  std::unique_ptr<Module> m(new Module);
  m->path_ = path;
  // Read before dlopen, so a file without readable properties is refused before its initializers
  // can run.
  auto pipl = readPipl(path, error);
  if (!pipl) return nullptr;
  m->pipl_ = std::move(*pipl);
  // A bare file name would send dlopen searching the library path for another file.
  const std::string loadPath = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW makes a missing symbol fail here instead of at a later call; RTLD_LOCAL keeps the
  // plug-in's symbols from resolving those of libraries loaded afterwards.
  m->handle_ = dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m->handle_) {
    // dlerror clears its message when read, so it is called once and kept.
    const char* e = dlerror();
    error = e ? e : ("cannot load " + path);
    return nullptr;
  }
  const PiplProperty* entry = m->pipl_.find("8664");
  const PiplProperty* kind = m->pipl_.find("kind");
  // The length is checked first so that u32 is asked only of four bytes.
  if (kind && kind->data.size() == 4 && kind->u32() == kGeneralPluginKind) {
    const std::string entryName = entry ? entry->text() : AEGP_ENTRY_POINT_NAME;
    m->generalEntry_ = reinterpret_cast<AEGP_EntryPointFunc>(dlsym(m->handle_, entryName.c_str()));
    if (!m->generalEntry_) {
      error = path + " does not export " + entryName;
      return nullptr;
    }
    return m;
  }
  const std::string entryName = entry ? entry->text() : "EffectMain";
  m->effectMain_ = reinterpret_cast<PF_EffectMainFunc>(dlsym(m->handle_, entryName.c_str()));
  if (!m->effectMain_) {
    error = path + " does not export " + entryName;
    return nullptr;
  }
  // The export is optional: without it the effect still loads and registration_ stays as
  // constructed.
  if (auto reg = reinterpret_cast<PF_PluginDataEntryFunc2>(dlsym(m->handle_, "PluginDataEntryFunction2"))) {
    // A module can be loaded with no host running; the plug-in then gets a null suite pointer.
    SPBasicSuite* basic = Host::exists() ? Host::current().basicSuite() : nullptr;
    const PF_Err err = reg(&m->registration_, recordRegistration, basic, "flarion-host", "1.0");
    if (err != PF_Err_NONE) {
      error = path + ": registration entry failed with " + std::to_string(err);
      return nullptr;
    }
  }
  return m;
}

Module::~Module() {
  // Null when loading stopped before dlopen succeeded. Entry pointers taken from this module must
  // not be called after this.
  if (handle_) dlclose(handle_);
}

}  // namespace host

// A deliverable loaded into the host: its entry points and what it registered.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "host/pipl_reader.h"
#include "aegp_panel.h"
#include "pf_effect.h"

namespace host {

// The arguments of the registration entry's callback, in order.
struct Registration {
  std::string name, matchName, category, entryName;
  int32_t kind = 0, apiMajor = 0, apiMinor = 0, reservedInfo = 0;
  std::string supportUrl;
  int calls = 0;
};

class Module {
 public:
  // Loads with RTLD_LOCAL, so each deliverable keeps its own globals; reads the
  // property list and calls the registration entry. Null with a reason on failure.
  static std::unique_ptr<Module> load(const std::string& path, std::string& error);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const std::string& path() const { return path_; }
  PF_EffectMainFunc effectMain() const { return effectMain_; }
  // A general plug-in's entry (property list kind 'AEgx'); null for effects.
  AEGP_EntryPointFunc generalEntry() const { return generalEntry_; }
  const Registration& registration() const { return registration_; }
  const Pipl& pipl() const { return pipl_; }

 private:
  Module() = default;
  std::string path_;
  void* handle_ = nullptr;
  PF_EffectMainFunc effectMain_ = nullptr;
  AEGP_EntryPointFunc generalEntry_ = nullptr;
  Registration registration_;
  Pipl pipl_;
};

}  // namespace host

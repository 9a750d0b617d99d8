// One effect instance driven by the host: the records of each call and its results.
#pragma once
#include <cstdint>
#include <string>

#include "host/module.h"
#include "host/params.h"
#include "pf_effect.h"

namespace host {

class Host;

class Effect {
 public:
  Effect(Host& host, const Module& module);
  // Frees the parameter values through the effect; the module must still be loaded.
  ~Effect();
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  // The in-data every call starts from; tests change times, ids and the like here.
  PF_InData& inData() { return in_; }

  // Sends one command with fresh PF_OutData; the result stays readable in out().
  PF_Err call(PF_Cmd cmd, void* extra = nullptr, PF_ParamDef** params = nullptr, PF_LayerDef* output = nullptr);
  const PF_OutData& out() const { return out_; }
  std::string message() const { return out_.return_msg; }

  // What global set-up reported.
  int32_t outFlags() const { return globalFlags_; }
  int32_t outFlags2() const { return globalFlags2_; }
  uint32_t version() const { return version_; }

  const Module& module() const { return module_; }

  // The parameters the effect added and their values.
  ParamStore& params() { return params_; }

 private:
  Host& host_;
  const Module& module_;
  PF_InData in_{};
  PF_OutData out_{};
  int32_t globalFlags_ = 0, globalFlags2_ = 0;
  uint32_t version_ = 0;
  ParamStore params_{*this};
};

}  // namespace host

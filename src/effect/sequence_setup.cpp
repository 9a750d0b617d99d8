#include "effect/sequence_setup.h"

#include <string>

#include "aegp_utility.h"
#include "hostapi/script.h"
#include "hostapi/suite_set.h"
#include "hostapi/suites.h"
#include "platform/text.h"
#include "platform/threads.h"

namespace fl {
namespace {

// The functions every node-creation script shares: the membership rule of a main effect's
// range for Emitters and Particles, the layer's last main effect without nodes, writing a node
// parameter by its disk id, and adding the pair in one undo group.
constexpr const char* kPrelude =
    "var MAIN='VXFL Flarion',EM='VXFL Emitter',FL='VXFL Particle';"
    "function mn(fx,i){try{return fx.property(i).matchName;}catch(e){return '';}}"
    "function hasNodes(fx,own){var n=fx.numProperties,i,first=0,end=n+1;for(i=1;i<=n;i++){if(mn(fx,i)==MAIN){first=i;break;}}for(i=own+1;i<=n;i++){if(mn(fx,i)==MAIN){end=i;break;}}for(i=(own==first?1:own+1);i<end;i++){var m=mn(fx,i);if(i!=own&&(m==EM||m==FL))return true;}return false;}"
    "function lastBare(fx){for(var i=fx.numProperties;i>=1;i--){if(mn(fx,i)==MAIN)return hasNodes(fx,i)?0:i;}return 0;}"
    "function put(f,id,v){try{var q=f.property(f.matchName+'-'+id);if(q)q.setValue(v);}catch(e){}}"
    "function addNodes(L,own){var fx=null;try{fx=L.property('ADBE Effect Parade');}catch(e){}if(!fx)return false;if(own<1||own>fx.numProperties||mn(fx,own)!=MAIN)own=lastBare(fx);if(own<1||hasNodes(fx,own))return false;app.beginUndoGroup('Flarion: Emitter and Particle');try{var e=fx.addProperty(EM);if(e.propertyIndex!=own+1)e.moveTo(own+1);var p=fx.addProperty(FL);if(p.propertyIndex!=own+2)p.moveTo(own+2);e=fx.property(own+1);p=fx.property(own+2);put(e,'0022',1);put(e,'0024',130);put(e,'0025',92);put(p,'0047',2);put(p,'0048',1);put(p,'0049',136);put(p,'0050',228);}catch(e2){}app.endUndoGroup();return true;}";

// The instance's own layer by comp and layer id (the recorded index when the id is not found),
// and the effect at its own place or, when that is not a main effect, the last bare one.
std::string instancePart(const InstanceId& id) {
  const std::string n = std::to_string(int64_t(id.layerIndex) + 1);
  const std::string e = std::to_string(id.ownIndex >= 0 ? int64_t(id.ownIndex) + 1 : 0);
  return "var C=null,L=null;try{C=app.project.itemByID(" + std::to_string(id.compItemId) +
         ");}catch(e){}if(C&&C instanceof CompItem){var k;for(k=1;k<=C.numLayers&&!L;k++){try{if(C.layer(k).id===" +
         std::to_string(id.layerId) + ")L=C.layer(k);}catch(e){}}if(!L&&" + n + "<=C.numLayers)L=C.layer(" + n +
         ");}if(L){addNodes(L," + e + ");return;}";
}

constexpr const char* kActiveCompPart =
    "var A=app.project.activeItem;if(!(A&&A instanceof CompItem))return;var S=A.selectedLayers;"
    "for(var j=0;j<S.length;j++)addNodes(S[j],0);})();";

// The host's main window runs on the calling thread.
bool onMainThread(PF_InData* in) {
  ScopedSuite<AEGP_UtilitySuite13> utility(in, kAEGPUtilitySuite, kAEGPUtilitySuiteVersion13);
  if (!utility || !utility->AEGP_GetMainHWND) return false;
  const AEGP_PlatformWindow* window = nullptr;
  if (utility->AEGP_GetMainHWND(&window) != A_Err_NONE || !window) return false;
  return windowThreadId(window) == currentThreadId();
}

}  // namespace

std::string nodeCreationScript(const InstanceId* instance) {
  std::string script = "(function(){";
  script += kPrelude;
  if (instance) script += instancePart(*instance);
  script += kActiveCompPart;
  return script;
}

PF_Err sequenceSetup(PF_InData* in) {
  if (!in || !in->pica_basicP || !onMainThread(in)) return PF_Err_NONE;
  SuiteSet suites(in);
  InstanceId id;
  // The own index is asked for, so that an instance inserted above another bare main effect
  // gets the nodes itself.
  const bool known = suites.complete() && suites.readInstanceId(id, true) && id.compItemId != 0 && id.layerId != 0;
  runScript(in, "app.scheduleTask(" + jsonQuote(nodeCreationScript(known ? &id : nullptr)) + ",0,false);", nullptr,
            nullptr);
  return PF_Err_NONE;
}

}  // namespace fl

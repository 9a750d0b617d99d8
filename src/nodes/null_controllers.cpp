/*
 * Builds script text that makes a null layer for an Emitter or a Motion Path, and hands it to the
 * host. createNullController finds the effect's place in the project, picks one of two script
 * builders and schedules the result. Since the script runs later, it looks the effect up again and
 * gives up when the effect found has another match name. The joined fragments share the script
 * variables C, L, F and nm, so their order matters.
 */
#include "nodes/null_controllers.h"

#include <cinttypes>
#include <cstdio>

#include "hostapi/registration.h"
#include "hostapi/script.h"
#include "hostapi/suite_set.h"
#include "platform/text.h"

namespace fl {
namespace {

constexpr std::size_t kMaxErrorBytes = 200;

// Declares C, L and F for the fragments that follow. Scripting counts layers and effects from 1,
// hence the + 1: layer 0, effect 2 becomes layer(1) and property(3). A layer that is gone leaves F
// null, which both builders test.
std::string locator(int32_t compItemId, int32_t layerIndex, int32_t effectIndex) {
  char text[256];
  std::snprintf(text, sizeof text,
                "var C=app.project.itemByID(%ld),L=null,F=null;try{L=C.layer(%d);"
                "F=L.property('ADBE Effect Parade').property(%d);}catch(e){}",
                long(compItemId), layerIndex + 1, effectIndex + 1);
  return text;
}

// The script's q(s): s as a double-quoted expression literal. Line terminators are escaped
// too, so a layer name holding one still gives expressions that compile.
constexpr char kQuote[] =
    "'\"'+String(s).replace(/\\\\/g,'\\\\\\\\').replace(/\"/g,'\\\\\"').replace(/\\n/g,'\\\\u000A')"
    ".replace(/\\r/g,'\\\\u000D').replace(/\\u2028/g,'\\\\u2028').replace(/\\u2029/g,'\\\\u2029')+'\"'";

// The null's name: the effect's name and `suffix`, then " 2", " 3", ... until no layer has it.
std::string uniqueName(const char* suffix) {
  // Reads F.name and C when the script runs, so it must stand after locator and the test of F; it
  // leaves the free name in nm.
  return std::string("var base=F.name+'") + suffix +
         "',nm=base,k=2,taken=function(n){for(var i=1;i<=C.numLayers;i++)if(C.layer(i).name==n)return true;"
         "return false;};while(taken(nm)){nm=base+' '+k;k++;}";
}

}  // namespace

std::string emitterControllerScript(int32_t compItemId, int32_t layerIndex, int32_t effectIndex) {
  // The null is moved to the emitter's position before the expressions are set, so the emitter
  // stays where it was. The expressions refer to the null by its unique name, not its index, so
  // reordering layers does not break them. The catch lets endUndoGroup run after an error.
  return "(function(){" + locator(compItemId, layerIndex, effectIndex) + "if(!F||F.matchName!=" +
         jsonQuote("VXFL Emitter") + ")return;function P(id){return F.property(" + jsonQuote("VXFL Emitter-") +
         "+id);}function q(s){return " + kQuote +
         ";}app.beginUndoGroup('Create Null Object');try{" + uniqueName(" Controller") +
         "var o=P('0004').value,oz=P('0005').value;var N=C.layers.addNull();N.name=nm;N.threeDLayer=true;"
         "N.label=9;N.property('ADBE Transform Group').property('ADBE Position').setValue([o[0],o[1],oz]);"
         "N.moveBefore(L);var r='thisComp.layer('+q(nm)+')';"
         "P('0004').expression='var n='+r+';var p=n.toWorld(n.anchorPoint);[p[0],p[1]];';"
         "P('0005').expression='var n='+r+';n.toWorld(n.anchorPoint)[2];';"
         "P('0012').expression='var n='+r+';n.transform.orientation[0]+n.transform.xRotation;';"
         "P('0013').expression='var n='+r+';n.transform.orientation[1]+n.transform.yRotation;';"
         "P('0014').expression='var n='+r+';n.transform.orientation[2]+n.transform.zRotation;';"
         "P('0026').expression=r+'.transform.scale[0];';P('0027').expression=r+'.transform.scale[1];';"
         "P('0028').expression=r+'.transform.scale[2];';}catch(e){}app.endUndoGroup();})();";
}

std::string pathNullScript(int32_t compItemId, int32_t layerIndex, int32_t effectIndex) {
  // N.index is read after moveBefore, because the move changes it. The four keys spread over d
  // seconds, normally the comp's length up to 2 but at least two frames: d = 2 puts them at 0,
  // 0.67, 1.33 and 2 seconds after the in point.
  return "(function(){" + locator(compItemId, layerIndex, effectIndex) + "if(!F||F.matchName!=" +
         jsonQuote("VXFL Motion Path") + ")return;app.beginUndoGroup('Create Null Object');try{" +
         uniqueName(" Null") +
         "var N=C.layers.addNull();N.name=nm;N.threeDLayer=true;N.label=9;"
         "var P=N.property('ADBE Transform Group').property('ADBE Position'),w=C.width,h=C.height,"
         "d=Math.max(C.frameDuration*2,Math.min(2,C.duration)),t0=N.inPoint;"
         "var K=[[0.2,0.62],[0.4,0.38],[0.6,0.62],[0.8,0.38]];"
         "for(var j=0;j<K.length;j++)P.setValueAtTime(t0+d*j/(K.length-1),[w*K[j][0],h*K[j][1],0]);"
         "N.moveBefore(L);F.property(" +
         jsonQuote("VXFL Motion Path-0001") + ").setValue(N.index);}catch(e){}app.endUndoGroup();})();";
}

void createNullController(NodeKind kind, PF_InData* in, PF_OutData* out) {
  const bool emitter = kind == NodeKind::Emitter;
  SuiteSet s(in);
  InstanceId id;
  if (!s.complete() || !s.readInstanceId(id, true) || id.ownIndex < 0) {
    showMessage(in, out, emitter ? "Could not find this Emitter on its layer." : "Could not find this Motion Path on its layer.");
    return;
  }
  const std::string script = emitter ? emitterControllerScript(id.compItemId, id.layerIndex, id.ownIndex)
                                     : pathNullScript(id.compItemId, id.layerIndex, id.ownIndex);
  std::string error;
  // The script travels as a string literal inside the outer call; 30 is the delay in milliseconds
  // and false means it runs once. The message therefore concerns the scheduling.
  if (!runScript(in, "app.scheduleTask(" + jsonQuote(script) + ",30,false);", nullptr, &error))
    showMessage(in, out, "Create Null Object failed: " + cutUtf8(error, kMaxErrorBytes));
}

}  // namespace fl

// Keys the Emitter's controller null: from the emitter's origin to the upper right over one second.
var C = app.project.itemByID(2), N = null;
for (var i = 1; i <= C.numLayers; i++) if (C.layer(i).name == 'Emitter Controller 2') N = C.layer(i);
var P = N.property('ADBE Transform Group').property('ADBE Position');
P.setValueAtTime(0, [960, 540, 0]);
P.setValueAtTime(1, [1360, 340, -200]);
'keyed ' + N.name;

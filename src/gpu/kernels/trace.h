/* ---- passes that come with 3D instances, shadow maps and volumes ------------------------ */
/* The g-buffer, occlusion, blur, shadow-map and volume passes are filled in with ray tracing,
   lighting and the volume grid; until then the build never asks for them and they leave
   their pixels alone. */


/* ---- cameras ---------------------------------------------------------------------------- */

/* The 13 floats of sample s: camera-to-world R by rows, position, zoom. */
FL_FN FL_G const float* fl_cam(FL_G const FLFrame* F, int s) { return F->cam + 13 * s; }

FL_FN void fl_ray(FL_G const FLFrame* F, int s, float px, float py, FL_T fv3* o, FL_T fv3* d) {
  FL_G const float* c = fl_cam(F, s);
  float cx = px / F->dsx + F->offX, cy = py / F->dsy + F->offY;
  fv3 k = fv((cx - F->compW * 0.5f) / c[12], (cy - F->compH * 0.5f) / c[12], 1.0f);
  *o = fv(c[9], c[10], c[11]);
  *d = vnorm(fv(c[0] * k.x + c[1] * k.y + c[2] * k.z, c[3] * k.x + c[4] * k.y + c[5] * k.z,
                c[6] * k.x + c[7] * k.y + c[8] * k.z));
}

FL_FN float fl_camz(FL_G const FLFrame* F, int s, fv3 p) {
  FL_G const float* c = fl_cam(F, s);
  return c[2] * (p.x - c[9]) + c[5] * (p.y - c[10]) + c[8] * (p.z - c[11]);
}

/* 0 for a point 0.001 or less in front of the camera (outputs untouched); else 1. */
FL_FN int fl_project(FL_G const FLFrame* F, int s, fv3 p, FL_T float* x, FL_T float* y, FL_T float* z) {
  FL_G const float* c = fl_cam(F, s);
  fv3 v = vsub(p, fv(c[9], c[10], c[11]));
  float qx = c[0] * v.x + c[3] * v.y + c[6] * v.z;
  float qy = c[1] * v.x + c[4] * v.y + c[7] * v.z;
  float qz = c[2] * v.x + c[5] * v.y + c[8] * v.z;
  if (qz <= 0.001f) return 0;
  *x = ((qx / qz) * c[12] + F->compW * 0.5f - F->offX) * F->dsx;
  *y = ((qy / qz) * c[12] + F->compH * 0.5f - F->offY) * F->dsy;
  *z = qz;
  return 1;
}
/* fl_project of four points: every lane's outputs are written, and the mask says which lanes
   lie more than 0.001 in front of the camera. */
FL_FN fl_i4 fl_project4(FL_G const FLFrame* F, int s, fl_f4 px, fl_f4 py, fl_f4 pz, FL_T fl_f4* x, FL_T fl_f4* y,
                        FL_T fl_f4* z) {
  FL_G const float* c = fl_cam(F, s);
  fl_f4 vx = px - c[9], vy = py - c[10], vz = pz - c[11];
  fl_f4 qx = c[0] * vx + c[3] * vy + c[6] * vz;
  fl_f4 qy = c[1] * vx + c[4] * vy + c[7] * vz;
  fl_f4 qz = c[2] * vx + c[5] * vy + c[8] * vz;
  *x = ((qx / qz) * c[12] + F->compW * 0.5f - F->offX) * F->dsx;
  *y = ((qy / qz) * c[12] + F->compH * 0.5f - F->offY) * F->dsy;
  *z = qz;
  return qz > 0.001f;
}

/* The world point at camera depth z under output pixel (px, py), reference sample. */
FL_FN fv3 fl_unproject(FL_G const FLFrame* F, float px, float py, float z) {
  FL_G const float* c = fl_cam(F, F->refSample);
  fv3 k = fv(((px / F->dsx + F->offX) - F->compW * 0.5f) / c[12] * z,
             ((py / F->dsy + F->offY) - F->compH * 0.5f) / c[12] * z, z);
  return fv(c[0] * k.x + c[1] * k.y + c[2] * k.z + c[9], c[3] * k.x + c[4] * k.y + c[5] * k.z + c[10],
            c[6] * k.x + c[7] * k.y + c[8] * k.z + c[11]);
}
/* fl_unproject of four pixels and depths. */
FL_FN void fl_unproject4(FL_G const FLFrame* F, fl_f4 px, fl_f4 py, fl_f4 z, FL_T fl_f4* x, FL_T fl_f4* y,
                         FL_T fl_f4* wz) {
  FL_G const float* c = fl_cam(F, F->refSample);
  fl_f4 kx = ((px / F->dsx + F->offX) - F->compW * 0.5f) / c[12] * z;
  fl_f4 ky = ((py / F->dsy + F->offY) - F->compH * 0.5f) / c[12] * z;
  *x = c[0] * kx + c[1] * ky + c[2] * z + c[9];
  *y = c[3] * kx + c[4] * ky + c[5] * z + c[10];
  *wz = c[6] * kx + c[7] * ky + c[8] * z + c[11];
}

FL_FN int fl_alive(FL_G const FLItem* it, int s) {
  return s < 32 ? (int)((it->aliveLo >> s) & 1u) : (int)((it->aliveHi >> (s - 32)) & 1u);
}

/* ---- entry points: one pixel (or shadow-map texel) per work item, rows from y0 ---------- */
#if FL_ENTRY_POINTS
/* By work-groups of FL_GROUP_W x FL_GROUP_H from a y0 on their grid, which then lie inside one
   tile each; pixel by pixel under any other launch. */
FL_KERNEL void fl_k_composite(FL_G const FLFrame* F, FL_G const uint* A, FL_G const float* T, FL_G const float* OB,
                              FL_G const float* ZB, FL_G const float* W, FL_G float* O, int y0) {
  FL_SHARED FLGroupItem L[FL_GROUP_CHUNK];
  FL_SHARED FLGroupMarks M;
  if (FL_LW == FL_GROUP_W && FL_LH == FL_GROUP_H && y0 >= 0 && y0 % FL_GROUP_H == 0)
    fl_composite_group(FL_CX, FL_CY + y0, FL_LX, FL_LY, L, &M, F, A, T, OB, ZB, W, O);
  else
    fl_composite_px(FL_CX, FL_CY + y0, F, A, T, OB, ZB, W, O);
}
FL_KERNEL void fl_k_gbuffer(FL_G const FLFrame* F, FL_G const uint* A, FL_G float* W, int y0) {
  fl_gbuffer_px(FL_CX, FL_CY + y0, F, A, W);
}
FL_KERNEL void fl_k_ao(FL_G const FLFrame* F, FL_G const uint* A, FL_G float* W, int y0) {
  fl_ao_px(FL_CX, FL_CY + y0, F, A, W);
}
FL_KERNEL void fl_k_blur(FL_G const FLFrame* F, FL_G float* W, int horizontal, int y0) {
  fl_blur_px(FL_CX, FL_CY + y0, F, W, horizontal);
}
FL_KERNEL void fl_k_shadowmap(FL_G const FLFrame* F, FL_G const uint* A, FL_G float* W, int mi, int y0) {
  fl_shadowmap_px(FL_CX, FL_CY + y0, F, A, W, mi);
}
FL_KERNEL void fl_k_volume(FL_G const FLFrame* F, FL_G const uint* A, FL_G float* O, int y0) {
  fl_volume_px(FL_CX, FL_CY + y0, F, A, O);
}
#endif


FL_FN void fl_shadowmap_px(int x, int y, FL_G const FLFrame* F, FL_G const uint* A, FL_G float* W, int mi) {
  (void)x;
  (void)y;
  (void)F;
  (void)A;
  (void)W;
  (void)mi;
}

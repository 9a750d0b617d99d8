FL_FN void fl_gbuffer_px(int x, int y, FL_G const FLFrame* F, FL_G const uint* A, FL_G float* W) {
  (void)x;
  (void)y;
  (void)F;
  (void)A;
  (void)W;
}
FL_FN void fl_ao_px(int x, int y, FL_G const FLFrame* F, FL_G const uint* A, FL_G float* W) {
  (void)x;
  (void)y;
  (void)F;
  (void)A;
  (void)W;
}
FL_FN void fl_blur_px(int x, int y, FL_G const FLFrame* F, FL_G float* W, int horizontal) {
  (void)x;
  (void)y;
  (void)F;
  (void)W;
  (void)horizontal;
}

FL_FN void fl_volume_px(int x, int y, FL_G const FLFrame* F, FL_G const uint* A, FL_G float* O) {
  (void)x;
  (void)y;
  (void)F;
  (void)A;
  (void)O;
}


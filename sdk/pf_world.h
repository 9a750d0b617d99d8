/* Pixel worlds: the image records effects read and write, their pixel types and formats,
   and the suites that describe and copy them. Our own declaration of what the plug-ins
   call. */
#pragma once
#include <stdint.h>
#include "pf_params.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PF_Pixel16 { uint16_t alpha, red, green, blue; } PF_Pixel16;
typedef struct PF_PixelFloat { float alpha, red, green, blue; } PF_PixelFloat;

/* PF_LayerDef::world_flags */
enum { PF_WorldFlag_DEEP = 0x1, PF_WorldFlag_WRITEABLE = 0x2 };

/* One image: `height` rows of `width` pixels, `rowbytes` apart from `data`. A GPU world
   keeps its pixels on the device (data is null; the GPU Device Suite gives the buffer). */
struct PF_LayerDef {
  int32_t world_flags;
  void* data;
  int32_t rowbytes;
  int32_t width;
  int32_t height;
  PF_Rect extent_hint;
  PF_RationalScale pix_aspect_ratio;
  int32_t origin_x;
  int32_t origin_y;
};
typedef PF_LayerDef PF_EffectWorld;

typedef int32_t PF_PixelFormat;
enum {
  PF_PixelFormat_ARGB32 = 0x20386561,  /* 8 bits a channel */
  PF_PixelFormat_ARGB64 = 0x36316561,  /* 16 bits a channel */
  PF_PixelFormat_ARGB128 = 0x32336561, /* 32-bit float */
  PF_PixelFormat_GPU_BGRA128 = 0x41524742,
  PF_PixelFormat_INVALID = 0x21414e55
};

#define kPFWorldSuite "PF World Suite"
#define kPFWorldSuiteVersion2 2
typedef struct PF_WorldSuite2 {
  PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* world, PF_PixelFormat* pixel_format);
} PF_WorldSuite2;

#define kPFWorldTransformSuite "PF World Transform Suite"
#define kPFWorldTransformSuiteVersion1 1
typedef struct PF_WorldTransformSuite1 {
  /* Copies src_r of src onto dst_r of dst (null rects: the whole worlds); the rectangles
     must have the same size. */
  PF_Err (*copy)(PF_ProgPtr effect_ref, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_r, PF_Rect* dst_r);
} PF_WorldTransformSuite1;

#ifdef __cplusplus
}
#endif

/* The host's drawing suites for custom UIs: a draw reference of the current drawing gives
   its supplier (maker of images and paths) and its surface (what is drawn on). Our own
   declaration of what the plug-ins call. */
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t DRAWBOT_Err;
typedef uint8_t DRAWBOT_Boolean;
enum { kDRAWBOT_Err_NONE = 0, kDRAWBOT_Err_GENERIC = 1, kDRAWBOT_Err_BAD_PARAMETER = 2 };

typedef struct _DRAWBOT_Draw* DRAWBOT_DrawRef;
typedef struct _DRAWBOT_Supplier* DRAWBOT_SupplierRef;
typedef struct _DRAWBOT_Surface* DRAWBOT_SurfaceRef;
typedef struct _DRAWBOT_Object* DRAWBOT_ObjectRef;
typedef DRAWBOT_ObjectRef DRAWBOT_ImageRef;
typedef DRAWBOT_ObjectRef DRAWBOT_PathRef;
typedef DRAWBOT_ObjectRef DRAWBOT_PenRef;
typedef DRAWBOT_ObjectRef DRAWBOT_BrushRef;
typedef DRAWBOT_ObjectRef DRAWBOT_FontRef;

typedef struct DRAWBOT_PointF32 { float x, y; } DRAWBOT_PointF32;
typedef struct DRAWBOT_RectF32 { float left, top, width, height; } DRAWBOT_RectF32;
typedef struct DRAWBOT_Rect32 { int32_t left, top, width, height; } DRAWBOT_Rect32;
/* Channels 0..1. */
typedef struct DRAWBOT_ColorRGBA { float red, green, blue, alpha; } DRAWBOT_ColorRGBA;

typedef int32_t DRAWBOT_FillType;
enum { kDRAWBOT_FillType_EvenOdd = 0, kDRAWBOT_FillType_Winding = 1 };
typedef int32_t DRAWBOT_TextAlignment;
enum { kDRAWBOT_TextAlignment_Left = 0, kDRAWBOT_TextAlignment_Center = 1, kDRAWBOT_TextAlignment_Right = 2 };
typedef int32_t DRAWBOT_TextTruncation;
enum { kDRAWBOT_TextTruncation_None = 0, kDRAWBOT_TextTruncation_End = 1 };
/* x' = a x + c y + tx, y' = b x + d y + ty */
typedef struct DRAWBOT_MatrixF32 { float a, b, c, d, tx, ty; } DRAWBOT_MatrixF32;

/* Byte order of the pixels handed to NewImageFromBuffer. */
typedef int32_t DRAWBOT_PixelLayout;
enum {
  kDRAWBOT_PixelLayout_32ARGB_Straight = 4, /* bytes alpha, red, green, blue */
  kDRAWBOT_PixelLayout_32BGRA_Straight = 6  /* bytes blue, green, red, alpha */
};

#define kDRAWBOT_DrawSuite "DRAWBOT Draw Suite"
#define kDRAWBOT_DrawSuite_Version1 1
typedef struct DRAWBOT_DrawbotSuite1 {
  DRAWBOT_Err (*GetSupplier)(DRAWBOT_DrawRef drawer, DRAWBOT_SupplierRef* supplier);
  DRAWBOT_Err (*GetSurface)(DRAWBOT_DrawRef drawer, DRAWBOT_SurfaceRef* surface);
} DRAWBOT_DrawbotSuite1;

#define kDRAWBOT_SupplierSuite "DRAWBOT Supplier Suite"
#define kDRAWBOT_SupplierSuite_Version1 1
typedef struct DRAWBOT_SupplierSuite1 {
  /* Copies the pixels; rows top-down, row_bytes apart. */
  DRAWBOT_Err (*NewImageFromBuffer)(DRAWBOT_SupplierRef supplier, int32_t width, int32_t height, int32_t row_bytes,
                                    DRAWBOT_PixelLayout layout, const void* data, DRAWBOT_ImageRef* image);
  DRAWBOT_Err (*NewPath)(DRAWBOT_SupplierRef supplier, DRAWBOT_PathRef* path);
  DRAWBOT_Err (*SupportsPixelLayoutBGRA)(DRAWBOT_SupplierRef supplier, DRAWBOT_Boolean* supports);
  DRAWBOT_Err (*PrefersPixelLayoutBGRA)(DRAWBOT_SupplierRef supplier, DRAWBOT_Boolean* prefers);
  DRAWBOT_Err (*SupportsPixelLayoutARGB)(DRAWBOT_SupplierRef supplier, DRAWBOT_Boolean* supports);
  DRAWBOT_Err (*PrefersPixelLayoutARGB)(DRAWBOT_SupplierRef supplier, DRAWBOT_Boolean* prefers);
  /* Releases an image, a path, a pen, a brush or a font. */
  DRAWBOT_Err (*ReleaseObject)(DRAWBOT_ObjectRef object);
  /* A pen strokes lines of its width; a brush fills. */
  DRAWBOT_Err (*NewPen)(DRAWBOT_SupplierRef supplier, const DRAWBOT_ColorRGBA* color, float size, DRAWBOT_PenRef* pen);
  DRAWBOT_Err (*NewBrush)(DRAWBOT_SupplierRef supplier, const DRAWBOT_ColorRGBA* color, DRAWBOT_BrushRef* brush);
  /* The size of the host's interface text, in drawing units. */
  DRAWBOT_Err (*GetDefaultFontSize)(DRAWBOT_SupplierRef supplier, float* size);
  /* The host's interface font at a size. */
  DRAWBOT_Err (*NewDefaultFont)(DRAWBOT_SupplierRef supplier, float size, DRAWBOT_FontRef* font);
} DRAWBOT_SupplierSuite1;

#define kDRAWBOT_SurfaceSuite "DRAWBOT Surface Suite"
#define kDRAWBOT_SurfaceSuite_Version1 1
#define kDRAWBOT_SurfaceSuite_Version2 2
typedef struct DRAWBOT_SurfaceSuite1 {
  DRAWBOT_Err (*PushStateStack)(DRAWBOT_SurfaceRef surface);
  DRAWBOT_Err (*PopStateStack)(DRAWBOT_SurfaceRef surface);
  /* Narrows the clip to the rectangle, in the current coordinates. */
  DRAWBOT_Err (*Clip)(DRAWBOT_SurfaceRef surface, const DRAWBOT_RectF32* rect);
  /* Multiplies the current transform by the matrix. */
  DRAWBOT_Err (*Transform)(DRAWBOT_SurfaceRef surface, const DRAWBOT_MatrixF32* matrix);
  DRAWBOT_Err (*DrawImage)(DRAWBOT_SurfaceRef surface, DRAWBOT_ImageRef image, const DRAWBOT_PointF32* origin,
                           float opacity);
  DRAWBOT_Err (*PaintRect)(DRAWBOT_SurfaceRef surface, const DRAWBOT_ColorRGBA* color, const DRAWBOT_RectF32* rect);
  DRAWBOT_Err (*FillPath)(DRAWBOT_SurfaceRef surface, DRAWBOT_BrushRef brush, DRAWBOT_PathRef path,
                          DRAWBOT_FillType fill);
  DRAWBOT_Err (*StrokePath)(DRAWBOT_SurfaceRef surface, DRAWBOT_PenRef pen, DRAWBOT_PathRef path);
  /* The clip's bounds in whole drawing units; it may reach left of the window's frame. */
  DRAWBOT_Err (*GetClipBounds)(DRAWBOT_SurfaceRef surface, DRAWBOT_Rect32* bounds);
  /* A zero-terminated UTF-16 text with its baseline starting at (or centred on) the origin. */
  DRAWBOT_Err (*DrawString)(DRAWBOT_SurfaceRef surface, DRAWBOT_BrushRef brush, DRAWBOT_FontRef font,
                            const uint16_t* text, const DRAWBOT_PointF32* origin, DRAWBOT_TextAlignment alignment,
                            DRAWBOT_TextTruncation truncation, float truncation_width);
} DRAWBOT_SurfaceSuite1;

/* Version 2 adds the scale from drawing units to screen pixels (2 on a high-density screen). */
typedef struct DRAWBOT_SurfaceSuite2 {
  DRAWBOT_Err (*PushStateStack)(DRAWBOT_SurfaceRef surface);
  DRAWBOT_Err (*PopStateStack)(DRAWBOT_SurfaceRef surface);
  DRAWBOT_Err (*Clip)(DRAWBOT_SurfaceRef surface, const DRAWBOT_RectF32* rect);
  DRAWBOT_Err (*Transform)(DRAWBOT_SurfaceRef surface, const DRAWBOT_MatrixF32* matrix);
  DRAWBOT_Err (*DrawImage)(DRAWBOT_SurfaceRef surface, DRAWBOT_ImageRef image, const DRAWBOT_PointF32* origin,
                           float opacity);
  DRAWBOT_Err (*PaintRect)(DRAWBOT_SurfaceRef surface, const DRAWBOT_ColorRGBA* color, const DRAWBOT_RectF32* rect);
  DRAWBOT_Err (*FillPath)(DRAWBOT_SurfaceRef surface, DRAWBOT_BrushRef brush, DRAWBOT_PathRef path,
                          DRAWBOT_FillType fill);
  DRAWBOT_Err (*StrokePath)(DRAWBOT_SurfaceRef surface, DRAWBOT_PenRef pen, DRAWBOT_PathRef path);
  DRAWBOT_Err (*GetClipBounds)(DRAWBOT_SurfaceRef surface, DRAWBOT_Rect32* bounds);
  DRAWBOT_Err (*DrawString)(DRAWBOT_SurfaceRef surface, DRAWBOT_BrushRef brush, DRAWBOT_FontRef font,
                            const uint16_t* text, const DRAWBOT_PointF32* origin, DRAWBOT_TextAlignment alignment,
                            DRAWBOT_TextTruncation truncation, float truncation_width);
  DRAWBOT_Err (*GetTransformToScreenScale)(DRAWBOT_SurfaceRef surface, float* scale);
} DRAWBOT_SurfaceSuite2;

#define kDRAWBOT_PathSuite "DRAWBOT Path Suite"
#define kDRAWBOT_PathSuite_Version1 1
typedef struct DRAWBOT_PathSuite1 {
  DRAWBOT_Err (*MoveTo)(DRAWBOT_PathRef path, float x, float y);
  DRAWBOT_Err (*LineTo)(DRAWBOT_PathRef path, float x, float y);
  DRAWBOT_Err (*BezierTo)(DRAWBOT_PathRef path, const DRAWBOT_PointF32* c1, const DRAWBOT_PointF32* c2,
                          const DRAWBOT_PointF32* end);
  DRAWBOT_Err (*AddRect)(DRAWBOT_PathRef path, const DRAWBOT_RectF32* rect);
  DRAWBOT_Err (*Close)(DRAWBOT_PathRef path);
  /* An arc around a centre, angles in degrees, clockwise on screen from the +x axis. */
  DRAWBOT_Err (*AddArc)(DRAWBOT_PathRef path, const DRAWBOT_PointF32* center, float radius, float start_angle,
                        float sweep);
} DRAWBOT_PathSuite1;

#ifdef __cplusplus
}
#endif

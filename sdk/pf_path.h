/* The effect's view of its layer's paths (masks) and of any path outline the host hands out:
   "PF Path Query Suite" finds and checks out paths, "PF Path Data Suite" measures and
   evaluates them segment by segment. Our own declaration, grown with what the plug-ins call. */
#pragma once
#include "pf_effect.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef double PF_PathFpLong;
typedef uint8_t PF_PathBoolean;
/* The host's id of one path of the effect's layer; 0 is no path. */
typedef uint32_t PF_PathID;
/* An outline checked out of the host (or handed out with text outlines). */
typedef struct _PF_PathOutline* PF_PathOutlinePtr;
/* One segment's arc-length table, made by PF_PathPrepareSegLength, freed by PF_PathCleanupSegLength. */
typedef struct _PF_PathSegPrep* PF_PathSegPrepPtr;

#define kPFPathQuerySuite "PF Path Query Suite"
#define kPFPathQuerySuiteVersion1 1

typedef struct PF_PathQuerySuite1 {
  A_Err (*PF_NumPaths)(PF_ProgPtr effect_ref, A_long* num_pathsPL);
  A_Err (*PF_PathInfo)(PF_ProgPtr effect_ref, A_long indexL, PF_PathID* unique_idP);
  /* The path at a layer time, in the pixels of the call's downsampling; null when the id names
     no path. Every outline checked out is checked in. */
  A_Err (*PF_CheckoutPath)(PF_ProgPtr effect_ref, PF_PathID unique_id, A_long what_time, A_long time_step,
                           A_u_long time_scale, PF_PathOutlinePtr* pathPP);
  A_Err (*PF_CheckinPath)(PF_ProgPtr effect_ref, PF_PathID unique_id, PF_PathBoolean changedB,
                          PF_PathOutlinePtr pathP);
} PF_PathQuerySuite1;

#define kPFPathDataSuite "PF Path Data Suite"
#define kPFPathDataSuiteVersion1 1

typedef struct PF_PathDataSuite1 {
  A_Err (*PF_PathIsOpen)(PF_ProgPtr effect_ref, PF_PathOutlinePtr pathP, PF_PathBoolean* openPB);
  /* A closed path of n vertices has n segments, an open one n - 1. */
  A_Err (*PF_PathNumSegments)(PF_ProgPtr effect_ref, PF_PathOutlinePtr pathP, A_long* num_segmentsPL);
  /* Measures a segment; the frequency is a hint of how finely. */
  A_Err (*PF_PathPrepareSegLength)(PF_ProgPtr effect_ref, PF_PathOutlinePtr pathP, A_long which_segL,
                                   A_long frequencyL, PF_PathSegPrepPtr* lengthPrepPP);
  A_Err (*PF_PathGetSegLength)(PF_ProgPtr effect_ref, PF_PathOutlinePtr pathP, A_long which_segL,
                               PF_PathSegPrepPtr* lengthPrepPP, PF_PathFpLong* lengthPF);
  /* The point at an arc length along the prepared segment. */
  A_Err (*PF_PathEvalSegLength)(PF_ProgPtr effect_ref, PF_PathOutlinePtr pathP, PF_PathSegPrepPtr* lengthPrepPP,
                                A_long which_segL, PF_PathFpLong lengthF, PF_PathFpLong* xPF, PF_PathFpLong* yPF);
  A_Err (*PF_PathCleanupSegLength)(PF_ProgPtr effect_ref, PF_PathOutlinePtr pathP, A_long which_segL,
                                   PF_PathSegPrepPtr* lengthPrepPP);
} PF_PathDataSuite1;

#ifdef __cplusplus
}
#endif

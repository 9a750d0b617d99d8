/* The records the host shares byte for byte with the kernels: one FLFrame and one arena of
   32-bit words per frame. Valid as C, C++, OpenCL C and CUDA; every field is 4 bytes wide, so
   no compiler inserts padding and the byte offsets below are a binary format. This header is
   the first part of the kernel program text (FLKernels.h) and is inlined into its embedded
   copy. */
#ifndef FL_KERNEL_TYPES_H
#define FL_KERNEL_TYPES_H

#if !defined(__OPENCL_C_VERSION__) && !defined(FL_OPENCL)
typedef unsigned int uint;
#endif

#include "geometry/bvh_node.h"

#define FL_TILE 16
/* The GPU composite's work-group: a tile's list is walked once for this many pixels of it,
   FL_GROUP_CHUNK entries at a time. The chunk's set-ups and marks take about 23 KB of local
   memory: within the 32 KB every OpenCL device has. */
#define FL_GROUP_W 16
#define FL_GROUP_H 16
#define FL_GROUP_CHUNK 64
#define FL_MAX_LIGHTS 16
#define FL_MAX_SAMPLES 64
#define FL_MAX_SMAPS 24
#define FL_MAX_TEX 9

/* Item kinds; kinds from FL_IT_CUBE on are ray-traced 3D instances, the others sprites. */
#define FL_IT_CIRCLE 0
#define FL_IT_RECT 1
#define FL_IT_TEXTURE 2
#define FL_IT_FADED 3
#define FL_IT_FEATHERED 4
#define FL_IT_SHADOW 5
#define FL_IT_CUBE 6
#define FL_IT_QUAD 7
#define FL_IT_SPHERE 8
#define FL_IT_CYLINDER 9
#define FL_IT_PYRAMID 10
#define FL_IT_MESH 11
#define FL_IT_TRI 12
#define FL_IS_INST(k) ((k) >= FL_IT_CUBE)

#define FL_BL_NORMAL 0
#define FL_BL_ADD 1
#define FL_BL_SCREEN 2
#define FL_BL_OVERLAY 3
#define FL_BL_DODGE 4
#define FL_BL_TINT 5 /* a shadow under Preserve Transparency: darkens, adds no alpha */

#define FL_OUT_RENDER 0
#define FL_OUT_AO 1
#define FL_OUT_ZDEPTH 2
#define FL_OUT_SHADOWS 3
#define FL_OUT_VOLUME 4

/* One draw item: a sprite, or the screen side of a 3D instance. Positions in output px,
   depths in comp px, colours straight. */
typedef struct FLItem {
  float x, y;       /* centre at the reference sample */
  float depth;      /* camera z of the centre */
  float rad;        /* screen radius, half the width */
  float cr, cg, cb; /* straight colour */
  float ca;         /* opacity with clipping, gain and birth chance applied */
  float rot;        /* screen rotation, radians */
  float aspect;     /* height / width */
  float feather;    /* 0..1 */
  int kind;
  int blend;
  int mb;                   /* first (x, y) pair of its motion positions at oMb; -1 static */
  int mbn;                  /* motion samples stored */
  uint aliveLo;             /* bit s: alive at sample s (s < 32) */
  uint aliveHi;             /* samples 32..63 */
  int inst;                 /* its FLInst, -1 for sprites */
  float wx, wy, wz;         /* world centre, the shading point of lit sprites */
  float fog;                /* 0..1 towards fogColor */
  float wrad;               /* world radius */
  int tex;                  /* textured cards: texture 0..8; negative none */
  float h[9];               /* cards: (dx, dy, 1) -> (s w, t w, w), by rows */
  float brad;               /* cards: bounding radius */
  float lx0, ly0, lx1, ly1; /* box any sample can touch; pixels outside skip the item */
  int still;                /* all motion samples at one place */
  float dof;                /* circle of confusion radius; negative in front of the focus plane */
  float dofGain;            /* round sprites: height of the blurred image that keeps their light */
} FLItem;

/* One 3D instance. */
typedef struct FLInst {
  float r, g, b, a;
  int kind;
  int xf;  /* float offset from oXf of its 12-float transforms */
  int nxf; /* transforms stored; sample k uses min(k, nxf - 1) */
  int item;
  float cx, cy, cz; /* world centre at the reference sample */
  float wrad;
  int mesh;
  int pad0;
} FLInst;

/* A triangle mesh in object space; all offsets are arena word offsets. */
typedef struct FLMesh {
  int oNodes, nNodes;
  int oTris, nTris;   /* three uint vertex indices a triangle, in BVH leaf order */
  int oVerts, nVerts; /* three floats a vertex */
  int oNorms;         /* three floats a vertex; -1 flat shading */
  int pad0;
} FLMesh;

typedef struct FLLight {
  int type; /* 0 parallel, 1 spot, 2 point, 3 ambient */
  float px, py, pz;
  float dx, dy, dz;
  float r, g, b; /* colour times intensity */
  float cosOuter, cosInner;
  int falloff; /* 0 none, 1 smooth, 2 inverse square clamped */
  float radius;
  float falloffDist;
  int shadows;
  float darkness;
  float diffusion;
  int sm;      /* first shadow map, -1 none */
  int smCount; /* 1, or 6 around a point */
} FLLight;

typedef struct FLShadowMap {
  float m[12];      /* world to light view, 3 x 4 by rows */
  float focal;      /* texels; 0 orthographic */
  float orthoScale; /* texels per comp px */
  float cx, cy;
  int res;
  int offset; /* float offset of its res x res depths in the work buffer */
  float pad0, pad1;
} FLShadowMap;

/* Everything a pass needs for one frame. The build zeroes it before filling it. */
typedef struct FLFrame {
  int outW, outH, outPitch; /* pitch in floats, 4 a pixel (BGRA) */
  int tilesX, tilesY;
  int outMode;
  int bandY0, bandY1; /* read by no pass */
  float dsx, dsy;     /* output px per comp px */
  float offX, offY;   /* comp px of output pixel (0, 0) */
  float compW, compH;
  int camCount, refSample;
  float cam[13 * FL_MAX_SAMPLES]; /* per sample: camera-to-world R by rows, position, zoom */
  int aaRays;
  float mbGain;
  int oItems, nItems;
  int oMb;
  int oInst, nInst;
  int oXf;
  int oTileStart, oTileItems;
  int oLights, nLights;
  int oBvh, nBvh, oBvhIdx;
  int oVol;
  float ambient[3];
  int hdri;
  float sh[27];
  float envRot[9];
  int defaultLight;
  int aoOn, aoType, aoSamples, aoBlur;
  float aoRadius, aoStrength, aoGamma;
  float aoColor[3];
  int shadowsOn, shadowType, rtSamples;
  float smBias, smSoftness;
  int nSm;
  FLShadowMap smap[FL_MAX_SMAPS];
  int sssOn;
  float sssColor[3];
  float sssRadius;
  int obsOn, obsW, obsH, obsPitch;
  float obsInv[12];
  float obsN[3];
  float obsD;
  int zbOn, zbW, zbH, zbPitch;
  float zbBlack, zbWhite, zbScaleX, zbScaleY;
  int texOn, texW, texH, texPitch, nTex;
  int texY0[FL_MAX_TEX], texWs[FL_MAX_TEX], texHs[FL_MAX_TEX];
  int oMesh, nMesh;
  int wDepth, wNormal, wInst, wAo, wAoTmp; /* work-buffer float offsets */
  int volOn, volNx, volNy, volNz;
  float volMin[3], volCell[3];
  float volStep;
  float volLight[3], volAmbient[3];
  float volDensityScale;
  float zdBlack, zdWhite;
  float fogColor[3];
  int zbOffX, zbOffY;
  int dofOn, dofSides, dofRays;
  float dofFocus, dofLens, dofK, dofMax, dofRot, dofRound, dofAspect, dofExt;
  int texMips[FL_MAX_TEX], texMipY0[FL_MAX_TEX];
  int maskOn;
  int oMask;
} FLFrame;

/* clang-format off */
/* Every record's size and every field's offset, once. The host and CUDA builds check them at
   compile time (below); a test checks them again inside an OpenCL kernel. */
#define FL_RECORD_SIZES(X) \
  X(FLItem, 164) X(FLInst, 56) X(FLMesh, 32) X(FLLight, 80) X(FLBVHNode, 32) X(FLShadowMap, 80) \
  X(FLFrame, 6116)

#define FL_RECORD_OFFSETS(X) \
  X(FLItem, x, 0) X(FLItem, y, 4) X(FLItem, depth, 8) X(FLItem, rad, 12) X(FLItem, cr, 16) \
  X(FLItem, cg, 20) X(FLItem, cb, 24) X(FLItem, ca, 28) X(FLItem, rot, 32) X(FLItem, aspect, 36) \
  X(FLItem, feather, 40) X(FLItem, kind, 44) X(FLItem, blend, 48) X(FLItem, mb, 52) X(FLItem, mbn, 56) \
  X(FLItem, aliveLo, 60) X(FLItem, aliveHi, 64) X(FLItem, inst, 68) X(FLItem, wx, 72) X(FLItem, wy, 76) \
  X(FLItem, wz, 80) X(FLItem, fog, 84) X(FLItem, wrad, 88) X(FLItem, tex, 92) X(FLItem, h, 96) \
  X(FLItem, brad, 132) X(FLItem, lx0, 136) X(FLItem, ly0, 140) X(FLItem, lx1, 144) X(FLItem, ly1, 148) \
  X(FLItem, still, 152) X(FLItem, dof, 156) X(FLItem, dofGain, 160) \
  X(FLInst, r, 0) X(FLInst, g, 4) X(FLInst, b, 8) X(FLInst, a, 12) X(FLInst, kind, 16) X(FLInst, xf, 20) \
  X(FLInst, nxf, 24) X(FLInst, item, 28) X(FLInst, cx, 32) X(FLInst, cy, 36) X(FLInst, cz, 40) \
  X(FLInst, wrad, 44) X(FLInst, mesh, 48) X(FLInst, pad0, 52) \
  X(FLMesh, oNodes, 0) X(FLMesh, nNodes, 4) X(FLMesh, oTris, 8) X(FLMesh, nTris, 12) X(FLMesh, oVerts, 16) \
  X(FLMesh, nVerts, 20) X(FLMesh, oNorms, 24) X(FLMesh, pad0, 28) \
  X(FLLight, type, 0) X(FLLight, px, 4) X(FLLight, py, 8) X(FLLight, pz, 12) X(FLLight, dx, 16) \
  X(FLLight, dy, 20) X(FLLight, dz, 24) X(FLLight, r, 28) X(FLLight, g, 32) X(FLLight, b, 36) \
  X(FLLight, cosOuter, 40) X(FLLight, cosInner, 44) X(FLLight, falloff, 48) X(FLLight, radius, 52) \
  X(FLLight, falloffDist, 56) X(FLLight, shadows, 60) X(FLLight, darkness, 64) X(FLLight, diffusion, 68) \
  X(FLLight, sm, 72) X(FLLight, smCount, 76) \
  X(FLBVHNode, bmin, 0) X(FLBVHNode, bmax, 12) X(FLBVHNode, left, 24) X(FLBVHNode, count, 28) \
  X(FLShadowMap, m, 0) X(FLShadowMap, focal, 48) X(FLShadowMap, orthoScale, 52) X(FLShadowMap, cx, 56) \
  X(FLShadowMap, cy, 60) X(FLShadowMap, res, 64) X(FLShadowMap, offset, 68) X(FLShadowMap, pad0, 72) \
  X(FLShadowMap, pad1, 76) \
  X(FLFrame, outW, 0) X(FLFrame, outH, 4) X(FLFrame, outPitch, 8) X(FLFrame, tilesX, 12) \
  X(FLFrame, tilesY, 16) X(FLFrame, outMode, 20) X(FLFrame, bandY0, 24) X(FLFrame, bandY1, 28) \
  X(FLFrame, dsx, 32) X(FLFrame, dsy, 36) X(FLFrame, offX, 40) X(FLFrame, offY, 44) X(FLFrame, compW, 48) \
  X(FLFrame, compH, 52) X(FLFrame, camCount, 56) X(FLFrame, refSample, 60) X(FLFrame, cam, 64) \
  X(FLFrame, aaRays, 3392) X(FLFrame, mbGain, 3396) X(FLFrame, oItems, 3400) X(FLFrame, nItems, 3404) \
  X(FLFrame, oMb, 3408) X(FLFrame, oInst, 3412) X(FLFrame, nInst, 3416) X(FLFrame, oXf, 3420) \
  X(FLFrame, oTileStart, 3424) X(FLFrame, oTileItems, 3428) X(FLFrame, oLights, 3432) \
  X(FLFrame, nLights, 3436) X(FLFrame, oBvh, 3440) X(FLFrame, nBvh, 3444) X(FLFrame, oBvhIdx, 3448) \
  X(FLFrame, oVol, 3452) X(FLFrame, ambient, 3456) X(FLFrame, hdri, 3468) X(FLFrame, sh, 3472) \
  X(FLFrame, envRot, 3580) X(FLFrame, defaultLight, 3616) X(FLFrame, aoOn, 3620) X(FLFrame, aoType, 3624) \
  X(FLFrame, aoSamples, 3628) X(FLFrame, aoBlur, 3632) X(FLFrame, aoRadius, 3636) \
  X(FLFrame, aoStrength, 3640) X(FLFrame, aoGamma, 3644) X(FLFrame, aoColor, 3648) \
  X(FLFrame, shadowsOn, 3660) X(FLFrame, shadowType, 3664) X(FLFrame, rtSamples, 3668) \
  X(FLFrame, smBias, 3672) X(FLFrame, smSoftness, 3676) X(FLFrame, nSm, 3680) X(FLFrame, smap, 3684) \
  X(FLFrame, sssOn, 5604) X(FLFrame, sssColor, 5608) X(FLFrame, sssRadius, 5620) X(FLFrame, obsOn, 5624) \
  X(FLFrame, obsW, 5628) X(FLFrame, obsH, 5632) X(FLFrame, obsPitch, 5636) X(FLFrame, obsInv, 5640) \
  X(FLFrame, obsN, 5688) X(FLFrame, obsD, 5700) X(FLFrame, zbOn, 5704) X(FLFrame, zbW, 5708) \
  X(FLFrame, zbH, 5712) X(FLFrame, zbPitch, 5716) X(FLFrame, zbBlack, 5720) X(FLFrame, zbWhite, 5724) \
  X(FLFrame, zbScaleX, 5728) X(FLFrame, zbScaleY, 5732) X(FLFrame, texOn, 5736) X(FLFrame, texW, 5740) \
  X(FLFrame, texH, 5744) X(FLFrame, texPitch, 5748) X(FLFrame, nTex, 5752) X(FLFrame, texY0, 5756) \
  X(FLFrame, texWs, 5792) X(FLFrame, texHs, 5828) X(FLFrame, oMesh, 5864) X(FLFrame, nMesh, 5868) \
  X(FLFrame, wDepth, 5872) X(FLFrame, wNormal, 5876) X(FLFrame, wInst, 5880) X(FLFrame, wAo, 5884) \
  X(FLFrame, wAoTmp, 5888) X(FLFrame, volOn, 5892) X(FLFrame, volNx, 5896) X(FLFrame, volNy, 5900) \
  X(FLFrame, volNz, 5904) X(FLFrame, volMin, 5908) X(FLFrame, volCell, 5920) X(FLFrame, volStep, 5932) \
  X(FLFrame, volLight, 5936) X(FLFrame, volAmbient, 5948) X(FLFrame, volDensityScale, 5960) \
  X(FLFrame, zdBlack, 5964) X(FLFrame, zdWhite, 5968) X(FLFrame, fogColor, 5972) X(FLFrame, zbOffX, 5984) \
  X(FLFrame, zbOffY, 5988) X(FLFrame, dofOn, 5992) X(FLFrame, dofSides, 5996) X(FLFrame, dofRays, 6000) \
  X(FLFrame, dofFocus, 6004) X(FLFrame, dofLens, 6008) X(FLFrame, dofK, 6012) X(FLFrame, dofMax, 6016) \
  X(FLFrame, dofRot, 6020) X(FLFrame, dofRound, 6024) X(FLFrame, dofAspect, 6028) X(FLFrame, dofExt, 6032) \
  X(FLFrame, texMips, 6036) X(FLFrame, texMipY0, 6072) X(FLFrame, maskOn, 6108) X(FLFrame, oMask, 6112)

/* clang-format on */

#if defined(__cplusplus)
#define FL_CHECK_SIZE(T, n) static_assert(sizeof(T) == n, "size of " #T);
#define FL_CHECK_OFFSET(T, f, o) static_assert(offsetof(T, f) == o, "offset of " #T "." #f);
FL_RECORD_SIZES(FL_CHECK_SIZE)
FL_RECORD_OFFSETS(FL_CHECK_OFFSET)
#undef FL_CHECK_SIZE
#undef FL_CHECK_OFFSET
#endif

#endif

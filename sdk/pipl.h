/* The plug-in property list: what the host reads of a deliverable without running it.

   Layout (all numbers little-endian):
     int16 version = 1, int32 reserved = 0, int32 property count,
     then per property: int32 vendor '8BIM', int32 key, int32 id = 0, int32 data length,
     the data, padded with zeros to a multiple of four bytes.
   Four-character codes are stored as 32-bit numbers ('eFKT' = 0x65464B54); strings carry
   a leading length byte. The data length counts the bytes before padding.

   On Linux the list lives in the module's ELF section FL_PIPL_SECTION. */
#pragma once

#define FL_PIPL_SECTION ".fl_pipl"
#define FL_PIPL_RESOURCE_ID 16000
#define FL_PIPL_LANGUAGE 1033
